/*
 * Encodes raw samples as JPEG through libjpeg-turbo and as zlib streams through libdeflate. Each
 * call makes and frees its own encoder or compressor, and any failure gives an empty vector.
 */
#include "image/image_encode.h"

#include <libdeflate.h>
#include <turbojpeg.h>

#include <climits>
#include <memory>

namespace folivex {
namespace {

// These deleters let unique_ptr release the library objects on every return path.
struct TurboJpegCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegHandle = std::unique_ptr<void, TurboJpegCloser>;

struct TurboJpegBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* samples, int width, int height, int channels, int quality,
                                     bool halve_chroma) {
  // JPEG dimensions stop at 65535, and the row pitch (width times channels) must fit the int that
  // tjCompress2 takes.
  if (samples == nullptr || width <= 0 || height <= 0 || (channels != 1 && channels != 3) || quality < 1 ||
      quality > 100 || width > 65535 || height > 65535 || static_cast<long long>(width) * channels > INT_MAX) {
    return {};
  }
  TurboJpegHandle encoder(tjInitCompress());
  if (!encoder) return {};
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  const bool grey = channels == 1;
  // The buffer is allocated by the library, sized as it goes.
  const int failed =
      tjCompress2(encoder.get(), samples, width, width * channels, height, grey ? TJPF_GRAY : TJPF_RGB, &raw, &size,
                  grey           ? TJSAMP_GRAY
                  : halve_chroma ? TJSAMP_420
                                 : TJSAMP_444,
                  quality, 0);
  // Ownership is taken before the result is checked, so a buffer allocated by the library is freed
  // even when compression failed.
  std::unique_ptr<unsigned char, TurboJpegBufferFree> owned(raw);
  if (failed != 0 || !owned) return {};
  return std::vector<std::uint8_t>(owned.get(), owned.get() + size);
}

std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* data, std::size_t size, int level) {
  if (level < 1 || level > 12) return {};
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(level));
  if (!compressor) return {};
  // The output is sized to the library's bound, so compression cannot run out of room; a returned
  // length of 0 means failure.
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), size));
  const std::size_t length = libdeflate_zlib_compress(compressor.get(), data, size, out.data(), out.size());
  if (length == 0) return {};
  out.resize(length);
  return out;
}

}  // namespace folivex
