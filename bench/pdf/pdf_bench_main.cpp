// The measurements behind the PDF's choices, on real page files (see
// bench/pdf/run, which makes the pages and times whole books):
//
//   folivex-bench-pdf book DIR OUT.pdf [--pdf-quality Q | --pdf-lossless]
//       writes the PDF of DIR's pages 1.webp, 2.webp, ... as folivex-dl does
//       (timed from outside: CPU, wall time, peak memory)
//   folivex-bench-pdf quality PAGE.webp...
//       per JPEG quality: bytes against the WebP, PSNR and SSIM against the
//       decoded page, encoding processor time; chroma halved (4:2:0) and
//       full (4:4:4)
//   folivex-bench-pdf deflate PAGE.webp...
//       the lossless page's filtered samples deflated by zlib and libdeflate
//       at several levels: bytes and processor time
//   folivex-bench-pdf psnr PAGE.jpg PAGE.webp
//       PSNR and SSIM of a JPEG made elsewhere (dwebp | cjpeg) against the
//       decoded WebP
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/pdf_book.h"
#include "cli/pdf_image.h"
#include "image/image_encode.h"
#include "platform/picture.h"
#include "platform/services.h"

namespace folivex {
namespace {

namespace fs = std::filesystem;
// Processor time of this (single-threaded) program: on a shared machine
// the wall clock counts other people's work too.
struct Clock {
  using time_point = std::clock_t;
  static time_point now() { return std::clock(); }
};

double SecondsSince(Clock::time_point start) { return double(std::clock() - start) / CLOCKS_PER_SEC; }

struct Page {
  std::size_t webp_bytes = 0;
  DecodedPicture picture;  // RGB
};

std::optional<Page> LoadWebp(const std::string& path) {
  std::optional<Bytes> bytes = ReadBytesFile(path);
  if (!bytes) return std::nullopt;
  PictureDecode decoded = DecodeWebp(bytes->data(), bytes->size());
  if (!decoded.picture || decoded.picture->channels != 3) return std::nullopt;
  return Page{bytes->size(), std::move(*decoded.picture)};
}

std::optional<std::vector<std::uint8_t>> DecodeJpegRgb(const std::uint8_t* data, std::size_t size, int width,
                                                       int height) {
  tjhandle decoder = tjInitDecompress();
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
  int got_width = 0, got_height = 0, subsampling = 0, colours = 0;
  const bool ok =
      tjDecompressHeader3(decoder, data, static_cast<unsigned long>(size), &got_width, &got_height, &subsampling,
                          &colours) == 0 &&
      got_width == width && got_height == height &&
      tjDecompress2(decoder, data, static_cast<unsigned long>(size), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0;
  tjDestroy(decoder);
  if (!ok) return std::nullopt;
  return rgb;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    squares += d * d;
  }
  return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

// SSIM of the luma (BT.601 weights) over 8 x 8 windows every 4 pixels,
// with the usual constants for 8-bit samples.
double Ssim(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height) {
  auto luma = [&](const std::vector<std::uint8_t>& p, std::size_t i) {
    return 0.299 * p[i * 3] + 0.587 * p[i * 3 + 1] + 0.114 * p[i * 3 + 2];
  };
  constexpr double c1 = 6.5025, c2 = 58.5225;
  double sum = 0;
  int windows = 0;
  for (int y = 0; y + 8 <= height; y += 4) {
    for (int x = 0; x + 8 <= width; x += 4) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
          const std::size_t i = std::size_t(y + dy) * width + x + dx;
          const double la = luma(a, i), lb = luma(b, i);
          ma += la;
          mb += lb;
          va += la * la;
          vb += lb * lb;
          cov += la * lb;
        }
      }
      ma /= 64;
      mb /= 64;
      va = va / 64 - ma * ma;
      vb = vb / 64 - mb * mb;
      cov = cov / 64 - ma * mb;
      sum += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      ++windows;
    }
  }
  return windows ? sum / windows : 1;
}

int Book(int argc, char** argv) {
  if (argc < 4) return 2;
  PdfOptions options;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pdf-lossless") options.lossless = true;
    if (arg == "--pdf-quality" && i + 1 < argc) options.jpeg_quality = std::stoi(argv[++i]);
  }
  std::vector<Text> paths;
  for (int n = 1;; ++n) {
    const fs::path path = fs::path(argv[2]) / (std::to_string(n) + ".webp");
    if (!fs::exists(path)) break;
    paths.push_back(path.string());
  }
  const PdfResult result = WritePdfBook(argv[3], "Bench", paths, options);
  if (!result.AllPagesIn()) {
    const std::string why = result.failure ? result.failure->detail : "a page was left out";
    std::fprintf(stderr, "the PDF is not whole: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

int Quality(int argc, char** argv) {
  std::vector<Page> pages;
  for (int i = 2; i < argc; ++i) {
    std::optional<Page> page = LoadWebp(argv[i]);
    if (!page) {
      std::fprintf(stderr, "not an RGB WebP: %s\n", argv[i]);
      return 1;
    }
    pages.push_back(std::move(*page));
  }
  std::printf("| chroma | quality | JPEG ÷ WebP bytes | PSNR dB | SSIM | encoding ms a page |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (bool halve : {true, false}) {
    for (int quality : {60, 75, 80, 85, 88, 90, 92, 95, 100}) {
      double ratio = 0, psnr = 0, ssim = 0, seconds = 0;
      for (const Page& page : pages) {
        const DecodedPicture& p = page.picture;
        const auto start = Clock::now();
        const std::vector<std::uint8_t> jpeg = EncodeJpeg(p.pixels.data(), p.width, p.height, 3, quality, halve);
        seconds += SecondsSince(start);
        const auto back = DecodeJpegRgb(jpeg.data(), jpeg.size(), p.width, p.height);
        if (!back) return 1;
        ratio += double(jpeg.size()) / double(page.webp_bytes);
        psnr += Psnr(*back, p.pixels);
        ssim += Ssim(*back, p.pixels, p.width, p.height);
      }
      const double n = double(pages.size());
      std::printf("| %s | %d | %.2f | %.2f | %.4f | %.1f |\n", halve ? "4:2:0" : "4:4:4", quality, ratio / n, psnr / n,
                  ssim / n, 1000 * seconds / n);
    }
  }
  return 0;
}

int Deflate(int argc, char** argv) {
  struct Row {
    std::string name;
    double bytes = 0, seconds = 0;
  };
  std::vector<Row> rows;
  auto add = [&](const std::string& name, std::size_t bytes, double seconds) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
    if (row == rows.end()) row = rows.insert(rows.end(), Row{name});
    row->bytes += double(bytes);
    row->seconds += seconds;
  };
  int pages = 0;
  for (int i = 2; i < argc; ++i) {
    std::optional<Page> page = LoadWebp(argv[i]);
    if (!page) return 1;
    ++pages;
    // The lossless image's stream is a zlib stream of the filtered rows:
    // inflated, it gives exactly the bytes both libraries then compress.
    const PdfPicture image = PixelPicture(page->picture, {.lossless = true});
    const auto& p = page->picture;
    std::vector<std::uint8_t> filtered(std::size_t(p.width * 3 + 1) * p.height);
    uLongf filtered_size = static_cast<uLongf>(filtered.size());
    if (uncompress(filtered.data(), &filtered_size, image.image.data.data(),
                   static_cast<uLong>(image.image.data.size())) != Z_OK) {
      return 1;
    }
    for (int level : {1, 6, 9}) {
      std::vector<std::uint8_t> out(compressBound(filtered_size));
      uLongf size = static_cast<uLongf>(out.size());
      const auto start = Clock::now();
      compress2(out.data(), &size, filtered.data(), filtered_size, level);
      add("zlib " + std::to_string(level), size, SecondsSince(start));
    }
    for (int level : {1, 4, 6, 9, 12}) {
      const auto start = Clock::now();
      const std::vector<std::uint8_t> out = ZlibCompress(filtered.data(), filtered_size, level);
      add("libdeflate " + std::to_string(level), out.size(), SecondsSince(start));
    }
  }
  std::printf("| compressor and level | KB a page | ms a page |\n|---|---:|---:|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %.0f | %.0f |\n", row.name.c_str(), row.bytes / pages / 1000, 1000 * row.seconds / pages);
  }
  return 0;
}

int CompareJpeg(int argc, char** argv) {
  if (argc != 4) return 2;
  std::optional<Bytes> jpeg = ReadBytesFile(argv[2]);
  std::optional<Page> page = LoadWebp(argv[3]);
  if (!jpeg || !page) return 1;
  const auto& p = page->picture;
  const auto back = DecodeJpegRgb(jpeg->data(), jpeg->size(), p.width, p.height);
  if (!back) return 1;
  std::printf("%.3f %.5f\n", Psnr(*back, p.pixels), Ssim(*back, p.pixels, p.width, p.height));
  return 0;
}

}  // namespace
}  // namespace folivex

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "book") return folivex::Book(argc, argv);
  if (command == "quality") return folivex::Quality(argc, argv);
  if (command == "deflate") return folivex::Deflate(argc, argv);
  if (command == "psnr") return folivex::CompareJpeg(argc, argv);
  std::fprintf(stderr, "usage: folivex-bench-pdf book|quality|deflate|psnr ...\n");
  return 2;
}
