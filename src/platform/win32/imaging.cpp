/*
 * Decodes picture bytes through the system's imaging component into an RGB or RGBA pixel buffer. A
 * factory opens a stream over the caller's bytes, a decoder reads its first frame, the size is
 * checked, and a converter yields 32-bit BGRA that is then repacked in RGB order, without alpha
 * when every pixel is opaque. Each failing step returns DecodeFailed with a kind: NoDecoder when
 * the component or a codec is missing, TooLarge, UnsupportedImage or DamagedImage.
 */
#include "platform/win32/imaging.h"

#include <windows.h>
#include <wincodec.h>

#include <climits>

#include "platform/win32/com.h"

namespace folivex {
PictureDecode DecodeWithImagingComponent(const std::uint8_t* data, std::size_t size) {
  // The stream takes a DWORD length, so a larger size would be cut short by the cast below.
  if (data == nullptr || size == 0 || size > UINT_MAX) {
    return DecodeFailed(FailureKind::DamagedImage, "no picture bytes");
  }
  ComScope com;
  IWICImagingFactory* raw_factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&raw_factory)))) {
    return DecodeFailed(FailureKind::NoDecoder, "the system's imaging component is missing");
  }
  ComPtr<IWICImagingFactory> factory(raw_factory);
  IWICStream* raw_stream = nullptr;
  if (FAILED(factory->CreateStream(&raw_stream))) {
    return DecodeFailed(FailureKind::NoDecoder, "the system's imaging component is missing");
  }
  ComPtr<IWICStream> stream(raw_stream);
  // The stream reads the caller's bytes in place; they outlive it.
  if (FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size)))) {
    return DecodeFailed(FailureKind::DamagedImage, "unreadable picture");
  }
  IWICBitmapDecoder* raw_decoder = nullptr;
  const HRESULT opened =
      factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, &raw_decoder);
  // Only this result means no installed codec knows the format; any other failure is taken as
  // damage.
  if (opened == WINCODEC_ERR_COMPONENTNOTFOUND) {
    return DecodeFailed(FailureKind::NoDecoder, "this system has no decoder for the format");
  }
  if (FAILED(opened)) return DecodeFailed(FailureKind::DamagedImage, "damaged picture");
  ComPtr<IWICBitmapDecoder> decoder(raw_decoder);
  IWICBitmapFrameDecode* raw_frame = nullptr;
  // Only the first frame is decoded; further frames of a multi-frame file are ignored.
  if (FAILED(decoder->GetFrame(0, &raw_frame))) {
    return DecodeFailed(FailureKind::DamagedImage, "damaged picture");
  }
  ComPtr<IWICBitmapFrameDecode> frame(raw_frame);
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height)) || width == 0 || height == 0) {
    return DecodeFailed(FailureKind::DamagedImage, "damaged picture");
  }
  const unsigned long long pixels = 1ULL * width * height;
  // The stride and the buffer size must also fit the UINT arguments of CopyPixels: 40000 x 30000
  // needs 4.8e9 bytes, above UINT_MAX (about 4.29e9), and is refused whatever the pixel bound.
  if (pixels > kMaxDecodedPixels || 4ULL * width > UINT_MAX || 4ULL * pixels > UINT_MAX) {
    return DecodeFailed(FailureKind::TooLarge,
                        "picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  // 32-bit BGRA with straight alpha exists on every Windows since 7; the
  // samples are put in RGB order below.
  IWICFormatConverter* raw_converter = nullptr;
  if (FAILED(factory->CreateFormatConverter(&raw_converter))) {
    return DecodeFailed(FailureKind::NoDecoder, "the system's imaging component is missing");
  }
  ComPtr<IWICFormatConverter> converter(raw_converter);
  if (FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return DecodeFailed(FailureKind::UnsupportedImage, "pixel format the system cannot convert");
  }
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(pixels) * 4);
  // Rows are packed with no padding, and a null rectangle copies the whole frame.
  if (FAILED(converter->CopyPixels(nullptr, 4 * width, static_cast<UINT>(bgra.size()), bgra.data()))) {
    return DecodeFailed(FailureKind::DamagedImage, "damaged picture");
  }
  bool opaque = true;
  // Alpha sits at every fourth byte from index 3; the scan stops at the first value below 255.
  for (std::size_t i = 3; i < bgra.size() && opaque; i += 4) opaque = bgra[i] == 255;
  DecodedPicture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.channels = opaque ? 3 : 4;
  picture.pixels.resize(static_cast<std::size_t>(pixels) * picture.channels);
  std::uint8_t* out = picture.pixels.data();
  // BGRA byte 2 is red, 1 green, 0 blue; a 2 x 2 opaque picture ends as 12 bytes.
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    *out++ = bgra[i + 2];
    *out++ = bgra[i + 1];
    *out++ = bgra[i];
    if (!opaque) *out++ = bgra[i + 3];
  }
  PictureDecode result;
  result.picture = std::move(picture);
  return result;
}

}  // namespace folivex
