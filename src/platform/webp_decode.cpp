/*
 * Decodes a still WebP image into packed RGB or RGBA rows. Damaged, animated or oversized input is
 * refused before any pixel buffer is allocated.
 */
#include <webp/decode.h>

#include "platform/picture.h"

namespace folivex {

PictureDecode DecodeWebp(const std::uint8_t* data, std::size_t size) {
  WebPBitstreamFeatures features;
  if (data == nullptr || WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
    return DecodeFailed(FailureKind::DamagedImage, "damaged WebP");
  }
  if (features.has_animation) return DecodeFailed(FailureKind::UnsupportedImage, "animated WebP");
  // The product is taken in 64 bits, so a claimed 50000 x 50000 image cannot overflow int before
  // the bound check.
  const std::uint64_t pixels = std::uint64_t(features.width) * std::uint64_t(features.height);
  if (features.width <= 0 || features.height <= 0 || pixels > kMaxDecodedPixels) {
    return DecodeFailed(FailureKind::TooLarge, "WebP of " + std::to_string(features.width) + " x " +
                                                   std::to_string(features.height) + " pixels");
  }
  DecodedPicture picture;
  picture.width = features.width;
  picture.height = features.height;
  picture.channels = features.has_alpha ? 4 : 3;
  // Format 1 marks lossy VP8 data, whose chroma is stored at half resolution.
  picture.chroma_halved = features.format == 1;  // VP8: YUV 4:2:0
  const int stride = picture.width * picture.channels;
  // For example, 100 x 50 RGB gives 15000 bytes in rows of 300. The decoders are given this exact
  // size and stride.
  picture.pixels.resize(pixels * static_cast<std::size_t>(picture.channels));
  std::uint8_t* decoded = features.has_alpha
                              ? WebPDecodeRGBAInto(data, size, picture.pixels.data(), picture.pixels.size(), stride)
                              : WebPDecodeRGBInto(data, size, picture.pixels.data(), picture.pixels.size(), stride);
  if (decoded == nullptr) return DecodeFailed(FailureKind::DamagedImage, "damaged WebP");
  PictureDecode result;
  result.picture = std::move(picture);
  return result;
}

}  // namespace folivex
