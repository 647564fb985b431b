/*
 * Decodes PNG in two stages. ReadPngLayout walks the chunks of the whole file, checking each CRC
 * and the IHDR fields, and gathers the header values, the palette, the tRNS bytes and the joined
 * IDAT payload into a PngLayout. DecodePng takes that layout and inflates the payload with zlib
 * into filtered rows, whose total size it works out beforehand from the pass geometry. It then
 * undoes each row's filter and spreads the pixels through SampleReader into an 8-bit picture.
 * DecodePng relies on the depth, colour type and dimensions that ReadPngLayout has already
 * checked.
 */
#include "image/png_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace folivex {
namespace {

// Every PNG starts with these eight bytes; ReadPngLayout refuses anything whose first eight bytes
// differ.
constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The inflated rows of one picture may not exceed this; a 16-bit RGBA page
// at the pixel limit would need 800 MB.
constexpr std::uint64_t kMaxRawBytes = 1ull << 30;

// Reads four bytes as a big-endian number, the way PNG stores chunk lengths, CRCs and IHDR sizes;
// the caller must make sure the four bytes are there.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A PngRead that carries only a failure and no layout.
PngRead Refused(FailureKind kind, std::string detail) {
  PngRead read;
  read.failure = Failure{kind, std::move(detail)};
  return read;
}

// Palette samples stop at 8 bits because they index at most 256 entries; the colour types that
// store colour (2) or alpha (4, 6) allow only 8 or 16 bits; any other colour type is refused.
bool ValidDepth(int colour_type, int depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// One pass of the picture: where its pixels sit in the full picture.
struct Pass {
  // x0 and y0 are the first column and row the pass covers; dx and dy are the steps between its
  // columns and between its rows.
  int x0, y0, dx, dy;
};
// A non-interlaced picture is treated as one pass over every pixel, so DecodePng runs the same
// loop either way.
constexpr Pass kWhole[] = {{0, 0, 1, 1}};
// Adam7's seven passes.
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Columns covered, rounded up: for width 10 and the second Adam7 pass (x0 4, dx 8), (10 - 4 + 7) /
// 8 = 1, which is column 4 only. The result is zero when the picture is no wider than x0.
std::uint64_t PassColumns(const Pass& p, int width) {
  return width > p.x0 ? (std::uint64_t(width) - p.x0 + p.dx - 1) / p.dx : 0;
}
// Rows are counted by the same rounding: height 3 with the last pass (y0 1, dy 2) gives (3 - 1 +
// 1) / 2 = 1, which is row 1.
std::uint64_t PassRows(const Pass& p, int height) {
  return height > p.y0 ? (std::uint64_t(height) - p.y0 + p.dy - 1) / p.dy : 0;
}

// Predicts from left (a), above (b) and upper-left (c) by taking whichever is closest to a + b -
// c, with ties going to a, then b. Example: a 10, b 20, c 15 gives p 15 and distances 5, 5, 0, so
// c wins.
std::uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `previous` is the row above after its
// own unfiltering, or null for a pass's first row.
bool Unfilter(int filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length, std::size_t bpp) {
  // Filter 0 is none, 1 left, 2 up, 3 average and 4 Paeth. bpp is at least 1, so for depths below
  // 8 "left" is the byte before. A missing neighbour counts as 0, and every sum wraps modulo 256.
  switch (filter) {
    case 0: return true;
    case 1:
      // Going left to right matters: row[i - bpp] is already unfiltered by the time byte i adds
      // it.
      for (std::size_t i = bpp; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      // With no row above, adding zero leaves the row as stored.
      if (previous) {
        for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
      }
      return true;
    case 3:
      for (std::size_t i = 0; i < length; ++i) {
        int left = i >= bpp ? row[i - bpp] : 0;
        int up = previous ? previous[i] : 0;
        // The sum is taken in int before the shift, so left 200 and up 100 give 150 instead of
        // wrapping at 8 bits.
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < length; ++i) {
        int left = i >= bpp ? row[i - bpp] : 0;
        int up = previous ? previous[i] : 0;
        int up_left = previous && i >= bpp ? previous[i - bpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + Paeth(left, up, up_left));
      }
      return true;
    default: return false;
  }
}

// Reads stored samples of one row and writes 8-bit output pixels.
class SampleReader {
 public:
  // Picks up a tRNS colour key, one 16-bit big-endian sample for grey or three for RGB; a shorter
  // tRNS leaves keyed_ false. The key is compared with samples at their stored depth, before any
  // scaling to 8 bits.
  SampleReader(const PngLayout& layout, int out_channels)
      : layout_(layout), stored_(layout.Channels()), out_channels_(out_channels) {
    const auto& t = layout.transparency;
    if (layout.colour_type == 0 && t.size() >= 2) {
      key_[0] = (t[0] << 8) | t[1];
      keyed_ = true;
    } else if (layout.colour_type == 2 && t.size() >= 6) {
      for (int c = 0; c < 3; ++c) key_[c] = (t[2 * c] << 8) | t[2 * c + 1];
      keyed_ = true;
    }
  }

  // Sample `index` of the row as stored, at its own depth.
  unsigned Sample(const std::uint8_t* row, std::uint64_t index) const {
    const int depth = layout_.bit_depth;
    if (depth == 8) return row[index];
    if (depth == 16) return (unsigned{row[2 * index]} << 8) | row[2 * index + 1];
    // Samples below 8 bits are packed from the high bit: at depth 2, index 5 starts at bit 10,
    // which is in byte 1, with shift 8 - 2 - 2 = 4 and mask 3.
    const std::uint64_t bit = index * depth;
    const unsigned byte = row[bit / 8];
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    return (byte >> shift) & ((1u << depth) - 1);
  }

  // Stretches a sample to 0..255. A 16-bit value is divided by 257 with rounding, so 65535 gives
  // 255 and 32896 gives 128. A 2-bit value of 2 gives 2 * 255 / 3 = 170.
  std::uint8_t To8(unsigned value) const {
    switch (layout_.bit_depth) {
      case 16: return static_cast<std::uint8_t>((value + 128) / 257);
      case 8: return static_cast<std::uint8_t>(value);
      default: return static_cast<std::uint8_t>(value * 255 / ((1u << layout_.bit_depth) - 1));
    }
  }

  // Pixel `x` of the row into `out` (out_channels bytes).
  void Pixel(const std::uint8_t* row, std::uint64_t x, std::uint8_t* out) const {
    unsigned s[4] = {};
    // The samples of a pixel sit side by side, so pixel x starts at sample x * stored_.
    for (int c = 0; c < stored_; ++c) s[c] = Sample(row, x * stored_ + c);
    switch (layout_.colour_type) {
      case 0:
        out[0] = To8(s[0]);
        // Grey gains an alpha byte only when tRNS held a key: a sample equal to the key becomes
        // fully transparent and every other sample opaque.
        if (out_channels_ == 2) out[1] = keyed_ && s[0] == key_[0] ? 0 : 255;
        return;
      case 4:
        out[0] = To8(s[0]);
        out[1] = To8(s[1]);
        return;
      case 3: {
        // An index past the palette shows black, as most readers do.
        const std::size_t entry = s[0];
        // An entry counts as known only when its whole RGB triple lies inside PLTE: with a 2-entry
        // palette (6 bytes), entry 2 would need byte 8, so it shows black.
        const bool known = entry * 3 + 2 < layout_.palette.size();
        for (int c = 0; c < 3; ++c) out[c] = known ? layout_.palette[entry * 3 + c] : 0;
        if (out_channels_ == 4) {
          // tRNS for a palette lists one alpha per entry, starting at entry 0; entries past its
          // end are opaque.
          out[3] = entry < layout_.transparency.size() ? layout_.transparency[entry] : 255;
        }
        return;
      }
      case 2:
        for (int c = 0; c < 3; ++c) out[c] = To8(s[c]);
        if (out_channels_ == 4) {
          out[3] = keyed_ && s[0] == key_[0] && s[1] == key_[1] && s[2] == key_[2] ? 0 : 255;
        }
        return;
      default:  // 6
        for (int c = 0; c < 4; ++c) out[c] = To8(s[c]);
        return;
    }
  }

 private:
  // The reader holds a reference to the layout, so it must not outlive the layout it was built
  // from.
  const PngLayout& layout_;
  int stored_;
  int out_channels_;
  unsigned key_[3] = {};
  bool keyed_ = false;
};

}  // namespace

int PngLayout::Channels() const {
  switch (colour_type) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Each chunk is a 4-byte length, a 4-byte type, the body, and a CRC over type and body. The walk
// ends at IEND, and any bytes after IEND are never read. Chunks other than IHDR, IDAT, PLTE, tRNS
// and IEND only have their CRC checked; the unknown critical chunks among them are also refused.
PngRead ReadPngLayout(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
    return Refused(FailureKind::DamagedImage, "no PNG signature");
  }
  PngLayout layout;
  bool header = false, ended = false, data_done = false;
  std::size_t at = sizeof kSignature;
  while (!ended) {
    // Comparing with size - at, instead of adding 12 to at, keeps the arithmetic from overflowing;
    // at never exceeds size.
    if (size - at < 12) return Refused(FailureKind::DamagedImage, "PNG cut short");
    const std::uint32_t length = BigEndian32(data + at);
    // The length is checked against what remains, so a length close to 4 GiB is refused instead of
    // wrapping the sum.
    if (length > size - at - 12) return Refused(FailureKind::DamagedImage, "PNG cut short");
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* body = data + at + 8;
    const std::uint32_t stored_crc = BigEndian32(body + length);
    // crc32(0, Z_NULL, 0) is zlib's starting value; the type and the body are contiguous, so one
    // call covers both.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4 + length);
    if (crc != stored_crc) return Refused(FailureKind::DamagedImage, "PNG chunk with a wrong CRC");
    auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (!header) {
      if (!is("IHDR") || length != 13) return Refused(FailureKind::DamagedImage, "PNG without IHDR");
      header = true;
      const std::uint32_t width = BigEndian32(body), height = BigEndian32(body + 4);
      layout.bit_depth = body[8];
      layout.colour_type = body[9];
      // Compression and filter method must both be 0, and interlace must be 0 or 1; dimensions
      // above 2^31 - 1 are refused so that they fit the int fields.
      if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
          !ValidDepth(layout.colour_type, layout.bit_depth) || body[10] != 0 || body[11] != 0 || body[12] > 1) {
        return Refused(FailureKind::DamagedImage, "PNG header out of range");
      }
      // The product is taken in 64 bits, so two 31-bit dimensions cannot overflow it.
      if (std::uint64_t{width} * height > kMaxDecodedPixels) {
        return Refused(FailureKind::TooLarge,
                       "PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
      }
      layout.width = static_cast<int>(width);
      layout.height = static_cast<int>(height);
      layout.interlaced = body[12] == 1;
    } else if (is("IDAT")) {
      // IDAT chunks must be consecutive: once another chunk follows IDAT data, a later IDAT is
      // refused.
      if (data_done) return Refused(FailureKind::DamagedImage, "PNG with IDAT chunks apart");
      layout.data.insert(layout.data.end(), body, body + length);
    } else {
      // Only chunks that come after the IDAT data end the run; chunks before the first IDAT do
      // not.
      if (!layout.data.empty()) data_done = true;
      if (is("PLTE")) {
        if (length % 3 != 0 || length == 0 || length > 3 * 256) {
          return Refused(FailureKind::DamagedImage, "PNG palette of a wrong length");
        }
        layout.palette.assign(body, body + length);
      } else if (is("tRNS")) {
        layout.transparency.assign(body, body + length);
      } else if (is("IEND")) {
        ended = true;
      } else if ((type[0] & 0x20) == 0) {
        // An unknown chunk that readers must understand to show the picture.
        return Refused(FailureKind::UnsupportedImage, "PNG with an unknown critical chunk");
      }
    }
    at += 12 + std::size_t{length};
  }
  if (layout.data.empty()) return Refused(FailureKind::DamagedImage, "PNG without picture data");
  if (layout.colour_type == 3 && layout.palette.empty()) {
    return Refused(FailureKind::DamagedImage, "PNG without its palette");
  }
  PngRead read;
  read.layout = std::move(layout);
  return read;
}

PictureDecode DecodePng(const PngLayout& layout) {
  const int stored = layout.Channels();
  const std::uint64_t bits_per_pixel = std::uint64_t(stored) * layout.bit_depth;
  // The distance the filters look back, in bytes: 16-bit RGBA gives 8, and 1-bit grey gives 0,
  // raised to 1.
  const std::size_t bpp = static_cast<std::size_t>(std::max<std::uint64_t>(1, bits_per_pixel / 8));
  const Pass* passes = layout.interlaced ? kAdam7 : kWhole;
  const int pass_count = layout.interlaced ? 7 : 1;

  std::uint64_t raw_size = 0;
  for (int p = 0; p < pass_count; ++p) {
    const std::uint64_t columns = PassColumns(passes[p], layout.width);
    if (columns == 0) continue;
    // Each row is a filter byte plus its packed samples rounded up to whole bytes: width 10 in
    // 1-bit grey gives 1 + 2 = 3 bytes. A pass with no columns contributes no rows, not even
    // filter bytes.
    raw_size += PassRows(passes[p], layout.height) * (1 + (columns * bits_per_pixel + 7) / 8);
  }
  // Refused from the header alone, before anything is inflated.
  if (raw_size > kMaxRawBytes) return DecodeFailed(FailureKind::TooLarge, "PNG too large to decode");

  // The rows grow with what the data really inflates to: a small file whose
  // header claims a huge picture takes little memory before it is refused.
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(std::min<std::uint64_t>(raw_size, 1 << 20)));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return DecodeFailed(FailureKind::UnsupportedImage, "zlib unavailable");
  z.next_in = const_cast<Bytef*>(layout.data.data());
  std::size_t in_left = layout.data.size();
  std::size_t out_done = 0;
  int status = Z_OK;
  while (status == Z_OK && out_done < raw_size) {
    // The buffer doubles from 1 MiB up to raw_size: a 5 MiB picture grows through 1, 2, 4 and then
    // 5 MiB.
    if (out_done == raw.size()) {
      raw.resize(static_cast<std::size_t>(std::min<std::uint64_t>(raw_size, raw.size() * 2)));
    }
    // Pieces that fit zlib's 32-bit counters.
    const uInt in_piece = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    const uInt out_piece = static_cast<uInt>(std::min<std::size_t>(raw.size() - out_done, 1u << 30));
    z.avail_in = in_piece;
    z.next_out = raw.data() + out_done;
    z.avail_out = out_piece;
    status = inflate(&z, Z_NO_FLUSH);
    // next_in is rebuilt from in_left, so the next piece starts exactly where the consumed input
    // ends.
    in_left -= in_piece - z.avail_in;
    z.next_in = const_cast<Bytef*>(layout.data.data()) + (layout.data.size() - in_left);
    out_done += out_piece - z.avail_out;
    // No progress for want of room is no fault: the buffer grows above.
    if (status == Z_BUF_ERROR && (in_left > 0 || out_done == raw.size())) status = Z_OK;
  }
  inflateEnd(&z);
  // avail_out never goes past raw_size, so only a shortfall is possible here: a data error or a
  // missing dictionary is reported as damage, and anything else as data cut short.
  if (out_done < raw_size) {
    return DecodeFailed(FailureKind::DamagedImage, status == Z_DATA_ERROR || status == Z_NEED_DICT
                                                       ? "PNG picture data damaged"
                                                       : "PNG picture data cut short");
  }

  // A palette becomes RGB, plus alpha when tRNS is present. Grey and RGB gain alpha only with a
  // complete key (2 or 6 bytes). Grey-and-alpha and RGBA keep their stored 2 and 4 channels.
  const int out_channels = layout.colour_type == 3   ? (layout.transparency.empty() ? 3 : 4)
                           : layout.colour_type == 0 ? (layout.transparency.size() >= 2 ? 2 : 1)
                           : layout.colour_type == 2 ? (layout.transparency.size() >= 6 ? 4 : 3)
                                                     : stored;
  DecodedPicture picture;
  picture.width = layout.width;
  picture.height = layout.height;
  picture.channels = out_channels;
  picture.pixels.resize(std::size_t(layout.width) * layout.height * out_channels);
  const SampleReader reader(layout, out_channels);

  std::size_t at = 0;
  // at moves through raw in stream order: each row of pass 1, then each row of pass 2, and so on,
  // every row being a filter byte followed by row_bytes.
  for (int p = 0; p < pass_count; ++p) {
    const Pass& pass = passes[p];
    const std::uint64_t columns = PassColumns(pass, layout.width);
    const std::uint64_t rows = columns ? PassRows(pass, layout.height) : 0;
    const std::size_t row_bytes = static_cast<std::size_t>((columns * bits_per_pixel + 7) / 8);
    // Each pass starts again with no row above, since its first row is the first of its own
    // sub-picture.
    const std::uint8_t* previous = nullptr;
    for (std::uint64_t r = 0; r < rows; ++r) {
      const int filter = raw[at];
      std::uint8_t* row = raw.data() + at + 1;
      if (!Unfilter(filter, row, previous, row_bytes, bpp)) {
        return DecodeFailed(FailureKind::DamagedImage, "PNG row with an unknown filter");
      }
      // Row r, column c of a pass lands at (x0 + c*dx, y0 + r*dy): in pass 2 (x0 4, dx 8), column
      // 1 of row 0 is pixel (12, 0).
      const std::uint64_t y = pass.y0 + r * pass.dy;
      for (std::uint64_t c = 0; c < columns; ++c) {
        const std::uint64_t x = pass.x0 + c * pass.dx;
        reader.Pixel(row, c, &picture.pixels[static_cast<std::size_t>((y * layout.width + x) * out_channels)]);
      }
      // The next row needs this row in its unfiltered form, which is now in place in raw.
      previous = row;
      at += 1 + row_bytes;
    }
  }
  PictureDecode result;
  result.picture = std::move(picture);
  return result;
}

}  // namespace folivex
