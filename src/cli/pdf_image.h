// Page pictures other than JPEG made into PDF images.
//
// A PNG whose samples PDF can read as they are (not interlaced, no
// transparency, at most 8 bits a sample) goes in with its own compressed
// data: PDF's Flate filter with PNG predictors reads IDAT data unchanged.
// Every other picture (WebP, PNG with alpha, interlaced or 16-bit) is
// decoded to 8-bit samples and stored as the coding asks: as a JPEG (the
// default: a photographed page costs a tenth of its lossless size; its
// colour at half resolution when the file had it so, as a lossy WebP
// does, else at full resolution, so coloured lettering stays sharp), or
// filtered row by row the PNG way and deflated, losing nothing. Alpha
// becomes a soft mask, always deflated.
#pragma once

#include <optional>
#include <string>

#include "platform/picture.h"
#include "text/text.h"

namespace folivex {

// The part of an image dictionary that describes the samples, and the
// stream that holds them.
struct PdfImageStream {
  // "/ColorSpace ... /BitsPerComponent n /Filter /FlateDecode
  // /DecodeParms << ... >>", without /Width, /Height or /Length.
  std::string entries;
  Bytes data;
};

struct PdfPicture {
  int width = 0;
  int height = 0;
  PdfImageStream image;
  // Alpha as a DeviceGray image of the same size; none when opaque.
  std::optional<PdfImageStream> soft_mask;
  // The file's own compressed samples, not decoded and encoded again.
  bool passed_through = false;
};

struct PdfPictureResult {
  std::optional<PdfPicture> picture;
  std::optional<Failure> failure;  // why there is none, as for PictureDecode
};

// libdeflate's level for the samples this module deflates: 6, its default.
// On a decoded photographed page (bench/pdf) it is 3% smaller than zlib's
// level 6 in a third of the time; its level 9 saves 3% more for six times
// the time.
inline constexpr int kPdfDeflateLevel = 6;

// The JPEG quality of decoded pages unless asked otherwise. On photographed
// WebP pages (bench/pdf) 88 gives 2.7 times the WebP's bytes at 43.9 dB
// PSNR and 0.989 SSIM against the decoded page; 90 adds 0.4 dB for 13% more
// bytes (3.0 times, no margin left), 95 adds 1.1 dB for 77% more.
inline constexpr int kDefaultPdfQuality = 88;

// How decoded pictures are stored.
struct PdfImageCoding {
  bool lossless = false;                  // deflated samples instead of a JPEG
  int jpeg_quality = kDefaultPdfQuality;  // 1..100
  int deflate_level = kPdfDeflateLevel;   // 1..12
};

PdfPictureResult PngPicture(const Bytes& png, const PdfImageCoding& coding = {});
PdfPictureResult WebpPicture(const Bytes& webp, const PdfImageCoding& coding = {});
// Decoded samples as a PDF image. The data of a stream is empty when the
// encoder failed.
PdfPicture PixelPicture(const DecodedPicture& picture, const PdfImageCoding& coding = {});

}  // namespace folivex
