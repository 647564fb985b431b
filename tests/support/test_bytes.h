// Bytes the suites share: the pictures they feed the program, and bytes
// turned into text to compare or to print in a failure.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/jpeg_maker.h"
#include "text/text.h"

namespace folivex {

// The smallest file taken for a JPEG by its marks: start, a JFIF header and
// the end. It is never decoded.
inline Bytes SmallJpeg() {
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
          0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
}

// A whole JPEG of the test encoder, which every decoder reads.
inline Bytes RealJpeg(int width = 40, int height = 24, int page = 3) {
  const std::string file = MakeJpeg({.width = width, .height = height, .page = page});
  return Bytes(file.begin(), file.end());
}

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "E4 B8 AD": each byte as two upper-case hex digits, separated by spaces.
inline std::string ToHex(std::string_view bytes) {
  std::string hex;
  char buffer[4];
  for (const unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, hex.empty() ? "%02X" : " %02X", c);
    hex += buffer;
  }
  return hex;
}

// "4E2D 0041": each UTF-16 unit as four upper-case hex digits.
inline std::string ToHex(std::u16string_view units) {
  std::string hex;
  char buffer[6];
  for (const char16_t c : units) {
    std::snprintf(buffer, sizeof buffer, hex.empty() ? "%04X" : " %04X", static_cast<unsigned>(c));
    hex += buffer;
  }
  return hex;
}

}  // namespace folivex
