// Decoded pictures: 8-bit samples, rows top to bottom, channels
// interleaved. What the PDF writer embeds when a page file cannot go in as
// it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/failure.h"

namespace folivex {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; alpha is straight (not
  // premultiplied), 255 opaque.
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // width * height * channels bytes
  // The file kept its colour at half the resolution both ways (a lossy
  // WebP does), so an encoder may halve it again without losing anything.
  bool chroma_halved = false;
};

struct PictureDecode {
  std::optional<DecodedPicture> picture;
  // Why there is no picture: DamagedImage (the file breaks its format),
  // UnsupportedImage (a kind of file or a feature this build cannot
  // decode), NoDecoder (the system has none for the format) or TooLarge
  // (more pixels than a page is allowed to hold in memory).
  std::optional<Failure> failure;
};

inline PictureDecode DecodeFailed(FailureKind kind, std::string detail) {
  return PictureDecode{std::nullopt, Failure{kind, std::move(detail)}};
}

// The largest picture decoded to pixels: 100 million pixels, 400 MB as
// RGBA. Pages are far smaller; a header claiming more is refused before any
// memory is taken.
inline constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

// Decodes a still WebP picture to RGB, or RGBA when it has alpha (an
// animation is Unsupported: pages are still pictures), with libwebp on
// every system. Safe to call from several threads at once.
PictureDecode DecodeWebp(const std::uint8_t* data, std::size_t size);

}  // namespace folivex
