// The pixels of decoded pictures in the forms the PDF tests compare them in.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "platform/picture.h"

namespace folivex {

// Any picture as RGBA, grey spread over the three colours, opaque where it
// has no alpha.
inline std::vector<std::uint8_t> AsRgba(const DecodedPicture& picture) {
  std::vector<std::uint8_t> out;
  const std::size_t count = std::size_t(picture.width) * picture.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &picture.pixels[i * picture.channels];
    const bool grey = picture.channels <= 2;
    const bool alpha = picture.channels == 2 || picture.channels == 4;
    out.insert(out.end(),
               {p[0], grey ? p[0] : p[1], grey ? p[0] : p[2], alpha ? p[picture.channels - 1] : std::uint8_t{255}});
  }
  return out;
}

// What a picture shows on white paper, as RGB: its alpha blended with white.
inline std::vector<std::uint8_t> OnWhite(const DecodedPicture& picture) {
  const std::vector<std::uint8_t> rgba = AsRgba(picture);
  std::vector<std::uint8_t> out;
  out.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const int alpha = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      out.push_back(static_cast<std::uint8_t>((rgba[i + c] * alpha + 255 * (255 - alpha) + 127) / 255));
    }
  }
  return out;
}

// The peak signal-to-noise ratio of `got` against `expected`, in dB, over
// all samples; 99 for equal samples, 0 when the sizes differ.
inline double Psnr(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected) {
  if (got.size() != expected.size() || got.empty()) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double d = double(got[i]) - double(expected[i]);
    squares += d * d;
  }
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(got.size()) / squares);
}

// A JPEG decoded by libjpeg-turbo to grey (one channel) or RGB, as its
// components say; nothing when it does not decode.
inline std::optional<DecodedPicture> DecodeJpegBytes(const std::string& jpeg) {
  struct Closer {
    void operator()(void* handle) const { tjDestroy(handle); }
  };
  std::unique_ptr<void, Closer> decoder(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colours = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  if (!decoder || tjDecompressHeader3(decoder.get(), data, size, &width, &height, &subsampling, &colours) != 0) {
    return std::nullopt;
  }
  DecodedPicture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = colours == TJCS_GRAY ? 1 : 3;
  picture.pixels.resize(std::size_t(width) * height * picture.channels);
  if (tjDecompress2(decoder.get(), data, size, picture.pixels.data(), width, 0, height,
                    picture.channels == 1 ? TJPF_GRAY : TJPF_RGB, 0) != 0) {
    return std::nullopt;
  }
  return picture;
}

// The colour samples of a picture without its alpha: grey or RGB.
inline std::vector<std::uint8_t> ColourOnly(const DecodedPicture& picture) {
  const int colours = picture.channels == 2 || picture.channels == 4 ? picture.channels - 1 : picture.channels;
  std::vector<std::uint8_t> out;
  const std::size_t count = std::size_t(picture.width) * picture.height;
  out.reserve(count * colours);
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < colours; ++c) out.push_back(picture.pixels[i * picture.channels + c]);
  }
  return out;
}

}  // namespace folivex
