// Decoded pictures written in the codings a PDF carries: JPEG (baseline,
// 8-bit Huffman, what every reader decodes) and zlib-wrapped deflate (PDF's
// Flate filter).
//
// Pure: samples in, bytes out; safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace folivex {

// `samples` are width * height * channels bytes, rows top to bottom, with
// channels 1 (grey) or 3 (RGB); `quality` 1..100 as libjpeg counts it.
// Colour is stored as YCbCr, its chroma halved both ways (4:2:0, as
// cameras and cjpeg store it) when `halve_chroma`, else at full resolution
// (4:4:4); grey as one component. Empty on failure (allocation, or sizes
// out of range).
std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* samples, int width, int height, int channels, int quality,
                                     bool halve_chroma);

// The bytes as one zlib stream (RFC 1950) compressed at `level` 1..12
// (libdeflate's levels; 6 is its default). Empty on failure.
std::vector<std::uint8_t> ZlibCompress(const std::uint8_t* data, std::size_t size, int level);

}  // namespace folivex
