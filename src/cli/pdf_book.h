// The saved page images of one book, bound into one PDF, a page per
// picture: a JPEG is stored as it is (its bytes up to its end marker copied
// unchanged behind the PDF's DCT filter), a PNG with its own compressed
// data where PDF can read it so, and every other PNG and each WebP decoded
// and stored as a JPEG, or losslessly when asked (see pdf_image.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/pdf_image.h"
#include "net/failure.h"
#include "text/text.h"

namespace folivex {

// A page file that is not in the PDF, and why: ReadFailed (missing or
// unreadable), EmptyBody (a file of no bytes), NotImage (bytes of no image
// format), DamagedImage (cut short, or breaking its format),
// UnsupportedImage (a format or coding this writer does not embed: GIF,
// BMP, 12-bit or arithmetic JPEG, animated WebP), NoDecoder (this system
// cannot decode the format, as WebP on a Windows without its codec) or
// TooLarge (more pixels than may be decoded in memory). The detail, in
// UTF-8 for people, names the format and the fault.
struct PdfSkippedPage {
  std::size_t index = 0;  // into the list of page files
  Text path;
  Failure failure;
};

struct PdfResult {
  // Why the PDF is not in place; nothing when it is, whole. WriteFailed
  // (no name, no temporary, a write that failed), NotRegularFile (something
  // other than a file stands at the PDF's name), ReadFailed (a page file
  // changed while it was copied) or Other (not one usable page); the detail
  // is in UTF-8, for people.
  std::optional<Failure> failure;
  // Indexes into the list of page files, in page order: what went in.
  std::vector<std::size_t> pages;
  // What was left out, in page order. A PDF written without them is still
  // in place (Written()), but the book in it is not the whole book: a run that
  // asked for the PDF has failed unless AllPagesIn().
  std::vector<PdfSkippedPage> skipped;

  bool Written() const { return !failure; }
  bool AllPagesIn() const { return Written() && skipped.empty(); }
};

struct PdfOptions {
  // Decoded pages deflated, every pixel kept, instead of made JPEGs.
  bool lossless = false;
  int jpeg_quality = kDefaultPdfQuality;  // 1..100, for decoded pages made JPEGs
  // Threads decoding and encoding pages; 0: one per processor (at most 16).
  int threads = 0;
};

// Writes `pdf_path` with one page for each usable picture of `page_paths`
// (JPEG, PNG or WebP), in that order. `title` is code page 936 text; it
// becomes the document's title. A page file that is missing, damaged, of
// another format, or coded in a way that cannot be embedded is left out and
// listed in `skipped`.
//
// JPEG files are streamed in chunks, never held whole. PNG and WebP pages
// are read, decoded and encoded on `options.threads` threads, at most two
// pages a thread ahead of the writing, which puts the pages in order: the
// memory taken follows the threads, not the book's length. The PDF is
// written under a temporary name beside `pdf_path` and renamed over it only
// when it is complete: an existing book stays as it was if anything fails.
// Without a single usable page nothing is written and the result fails.
PdfResult WritePdfBook(const Text& pdf_path, const Text& title, const std::vector<Text>& page_paths,
                       const PdfOptions& options = {});

}  // namespace folivex
