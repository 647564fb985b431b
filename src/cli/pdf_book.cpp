#include "cli/pdf_book.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "cli/pdf_image.h"
#include "platform/codepage.h"
#include "image/image_format.h"
#include "platform/services.h"

namespace folivex {
namespace {

// Pages are sized from the image's pixels at one pixel to the point (1/72
// inch): the page is the picture, with no margin and no resampling. Readers
// refuse pages whose side exceeds 14400 points (200 inches), so a taller
// image is drawn on a page scaled down to that limit; its pixels stay as
// they are.
constexpr double kLargestPageSide = 14400.0;
constexpr std::size_t kCopyChunk = 64 * 1024;

// Decimal with at most four places, never an exponent and never the
// locale's comma: PDF numbers are plain ASCII.
std::string FormatNumber(double value) {
  long long scaled = std::llround(value * 10000.0);
  std::string text = std::to_string(scaled / 10000);
  long long fraction = scaled % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 4 - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

std::string Reference(int number) { return std::to_string(number) + " 0 R"; }

// A PDF text string: UTF-16BE behind a byte order mark, written in hex so
// no byte of the title needs escaping.
std::string TextString(const Text& gbk) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  for (char16_t unit : GbkToUtf16(gbk)) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  }
  out += ">";
  return out;
}

// The output file and where each object starts in it; the cross-reference
// table at the end lists those offsets, so every byte goes through Put.
class PdfWriter {
 public:
  explicit PdfWriter(StreamFile& file) : file_(file) {}

  bool IsOpen() const { return file_.IsOpen(); }
  bool Ok() const { return ok_; }

  void Put(std::string_view text) { PutBytes(text.data(), text.size()); }
  void PutBytes(const void* data, std::size_t size) {
    if (!ok_) return;
    ok_ = file_.Write(data, size);
    offset_ += size;
  }

  int NewObject() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  void BeginObject(int number) {
    offsets_[static_cast<std::size_t>(number) - 1] = offset_;
    Put(std::to_string(number) + " 0 obj\n");
  }
  void EndObject() { Put("\nendobj\n"); }
  void Object(int number, std::string_view body) {
    BeginObject(number);
    Put(body);
    EndObject();
  }

  void Finish(int root, int info) {
    std::uint64_t table = offset_;
    Put("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n");
    // Each entry is exactly 20 bytes, the line end being " \n".
    Put("0000000000 65535 f \n");
    for (std::uint64_t offset : offsets_) {
      std::string digits = std::to_string(offset);
      Put(std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits + " 00000 n \n");
    }
    Put("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + Reference(root) + " /Info " +
        Reference(info) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
  }

  bool Close() {
    bool closed = file_.Close();
    ok_ = ok_ && closed;
    return ok_;
  }

 private:
  StreamFile& file_;
  bool ok_ = true;
  std::uint64_t offset_ = 0;
  std::vector<std::uint64_t> offsets_;  // object n at index n - 1
};

const char* KindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Jpeg: return "JPEG";
    case ImageKind::Png: return "PNG";
    case ImageKind::Gif: return "GIF";
    case ImageKind::Bmp: return "BMP";
    case ImageKind::Webp: return "WebP";
    case ImageKind::None: break;
  }
  return "image";
}

// Why a page file cannot be a page, judged from its scan; nothing when it
// may be one.
std::optional<Failure> Unusable(const ImageFileScan& scan) {
  if (!scan.opened) return Failure{FailureKind::ReadFailed, "missing or unreadable"};
  if (scan.size == 0) return Failure{FailureKind::EmptyBody, "empty file"};
  if (scan.kind == ImageKind::None) return Failure{FailureKind::NotImage, "not an image"};
  const std::string name = KindName(scan.kind);
  if (!scan.complete) return Failure{FailureKind::DamagedImage, name + " cut short or damaged"};
  if (scan.kind == ImageKind::Gif || scan.kind == ImageKind::Bmp) {
    return Failure{FailureKind::UnsupportedImage, name + " pages are not put into the PDF"};
  }
  if (scan.kind == ImageKind::Jpeg && (!scan.jpeg || !scan.jpeg->IsCommonCoding())) {
    return Failure{FailureKind::UnsupportedImage, "JPEG coding that PDF readers do not decode (not 8-bit Huffman)"};
  }
  return std::nullopt;
}

std::string JpegDictionary(const JpegInfo& jpeg, std::uint64_t length) {
  std::string colour_space = jpeg.components == 1 ? "/DeviceGray" : jpeg.components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
  std::string text = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(jpeg.width) + " /Height " +
                     std::to_string(jpeg.height) + " /ColorSpace " + colour_space + " /BitsPerComponent 8";
  // Adobe's writers store CMYK inverted (0 is full ink); the decode array
  // flips each sample back.
  if (jpeg.components == 4 && jpeg.adobe) text += " /Decode [1 0 1 0 1 0 1 0]";
  text += " /Filter /DCTDecode /Length " + std::to_string(length) + " >>\nstream\n";
  return text;
}

// Copies the JPEG up to its end marker into the stream (what follows the
// marker is no part of the picture) and checks that what was copied is the
// same whole JPEG that was examined before: a file rewritten in between
// would leave a stream that disagrees with its own dictionary.
bool CopyJpeg(PdfWriter& out, const Text& path, std::uint64_t image_size) {
  StreamFile file(path, StreamFile::Mode::Read);
  if (!file.IsOpen()) return false;
  ImageScanner scanner;
  std::vector<std::uint8_t> chunk(kCopyChunk);
  while (scanner.BytesFed() < image_size) {
    std::size_t got = file.Read(chunk.data(), chunk.size());
    if (got == 0) break;
    got = static_cast<std::size_t>(std::min<std::uint64_t>(got, image_size - scanner.BytesFed()));
    scanner.Feed(chunk.data(), got);
    out.PutBytes(chunk.data(), got);
    if (!out.Ok()) return false;
  }
  return scanner.Complete() && scanner.ImageSize() == image_size;
}

// Writes a picture's image object, and its soft mask before it; returns the
// image's object number.
int WritePicture(PdfWriter& out, const PdfPicture& picture) {
  auto write_stream = [&](int number, const PdfImageStream& stream, int mask) {
    out.BeginObject(number);
    std::string head = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(picture.width) + " /Height " +
                       std::to_string(picture.height) + " " + stream.entries;
    if (mask) head += " /SMask " + Reference(mask);
    head += " /Length " + std::to_string(stream.data.size()) + " >>\nstream\n";
    out.Put(head);
    out.PutBytes(stream.data.data(), stream.data.size());
    out.Put("\nendstream");
    out.EndObject();
  };
  int mask = 0;
  if (picture.soft_mask) {
    mask = out.NewObject();
    write_stream(mask, *picture.soft_mask, 0);
  }
  const int image = out.NewObject();
  write_stream(image, picture.image, mask);
  return image;
}

// What the writer needs of one page file, made ready off the writing
// thread: why it cannot go in, or its scan (a JPEG, streamed from its file
// by the writer), or its picture made (every other page).
struct PreparedPage {
  std::optional<PdfSkippedPage> skipped;
  ImageFileScan scan;
  std::optional<PdfPicture> picture;
};

PreparedPage PreparePage(std::size_t index, const Text& path, const PdfImageCoding& coding) {
  PreparedPage page;
  auto skip = [&](FailureKind kind, std::string reason) {
    page.skipped = PdfSkippedPage{index, path, Failure{kind, std::move(reason)}};
    return std::move(page);
  };
  page.scan = ScanImageFile(path);
  if (std::optional<Failure> refused = Unusable(page.scan)) return skip(refused->kind, std::move(refused->detail));
  if (page.scan.kind == ImageKind::Jpeg) return page;
  // PNG or WebP: read whole and checked again, so what is decoded is the
  // whole picture that was scanned.
  const std::string name = KindName(page.scan.kind);
  std::optional<Bytes> bytes = ReadBytesFile(path);
  if (!bytes) return skip(FailureKind::ReadFailed, "missing or unreadable");
  if (SniffImage(*bytes) != page.scan.kind || !IsCompleteImage(*bytes)) {
    return skip(FailureKind::DamagedImage, name + " cut short or damaged");
  }
  PdfPictureResult made = page.scan.kind == ImageKind::Png ? PngPicture(*bytes, coding) : WebpPicture(*bytes, coding);
  if (made.picture &&
      (made.picture->image.data.empty() || (made.picture->soft_mask && made.picture->soft_mask->data.empty()))) {
    made = {std::nullopt, Failure{FailureKind::UnsupportedImage, "could not be compressed"}};
  }
  if (!made.picture) {
    const Failure failure = made.failure.value_or(Failure{FailureKind::DamagedImage});
    // What the decoder could not do is told as one of the page kinds; any
    // other failure of it means the picture breaks its format.
    const bool told = failure.kind == FailureKind::UnsupportedImage || failure.kind == FailureKind::NoDecoder ||
                      failure.kind == FailureKind::TooLarge;
    return skip(told ? failure.kind : FailureKind::DamagedImage, name + ": " + failure.detail);
  }
  page.picture = std::move(made.picture);
  return page;
}

// Prepares pages on worker threads, a few ahead of the writer, and hands
// them over in page order. At most `window` pages are prepared and not yet
// taken, so memory follows the number of workers, never the book's length.
class PagePreparer {
 public:
  PagePreparer(const std::vector<Text>& paths, const PdfImageCoding& coding, int workers)
      : paths_(paths), coding_(coding), window_(static_cast<std::size_t>(workers) * 2), slots_(window_) {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }
  // The workers finish the page in hand and stop.
  ~PagePreparer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }
  PagePreparer(const PagePreparer&) = delete;
  PagePreparer& operator=(const PagePreparer&) = delete;

  // Page `index`, which must be the one after the last taken; waits for it.
  PreparedPage Take(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<PreparedPage>& slot = slots_[index % window_];
    changed_.wait(lock, [&] { return slot.has_value(); });
    PreparedPage page = std::move(*slot);
    slot.reset();
    taken_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return page;
  }

 private:
  void Work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || next_ >= paths_.size() || next_ < taken_ + window_; });
        if (stopping_ || next_ >= paths_.size()) return;
        index = next_++;
      }
      PreparedPage page;
      try {
        page = PreparePage(index, paths_[index], coding_);
      } catch (const std::bad_alloc&) {
        page.skipped =
            PdfSkippedPage{index, paths_[index], Failure{FailureKind::TooLarge, "not enough memory to decode it"}};
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[index % window_] = std::move(page);
      }
      changed_.notify_all();
    }
  }

  const std::vector<Text>& paths_;
  const PdfImageCoding coding_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<PreparedPage>> slots_;  // page i at i % window_
  std::size_t next_ = 0;                            // the next page a worker takes up
  std::size_t taken_ = 0;                           // pages handed to the writer
  bool stopping_ = false;
  // Last, so the threads are joined before the state they use goes.
  std::vector<std::jthread> workers_;
};

int PreparingThreads(int asked) {
  if (asked > 0) return asked;
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 16u));
}

// A page's image object in the file and the picture's size in pixels, which
// sizes the page.
struct PlacedImage {
  int object = 0;  // 0: the JPEG could not be copied
  int width = 0;
  int height = 0;
};

// Writes the image object of a page that can go in: a picture made off the
// writing thread as it is, a JPEG streamed from its file. The writer's Ok()
// then tells a failed write from a JPEG that changed since its scan.
PlacedImage WritePageImage(PdfWriter& out, const PreparedPage& prepared, const Text& path) {
  if (prepared.picture) {
    return {WritePicture(out, *prepared.picture), prepared.picture->width, prepared.picture->height};
  }
  const ImageFileScan& scan = prepared.scan;
  const JpegInfo& jpeg = *scan.jpeg;
  const int image = out.NewObject();
  out.BeginObject(image);
  out.Put(JpegDictionary(jpeg, scan.image_size));
  if (!CopyJpeg(out, path, scan.image_size)) return {};
  out.Put("\nendstream");
  out.EndObject();
  return {image, jpeg.width, jpeg.height};
}

// Writes the page that draws `image` over the whole of it, with its content
// stream, and returns the page's object number. Kept apart from the image
// so the page's size rule (see kLargestPageSide) reads on its own.
int WritePageObject(PdfWriter& out, int page_tree, const PlacedImage& image) {
  double width = image.width;
  double height = image.height;
  const double largest = std::max(width, height);
  if (largest > kLargestPageSide) {
    width = width * kLargestPageSide / largest;
    height = height * kLargestPageSide / largest;
  }
  const std::string w = FormatNumber(width);
  const std::string h = FormatNumber(height);

  const std::string drawing = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n";
  const int contents = out.NewObject();
  out.Object(contents, "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "endstream");

  const int page = out.NewObject();
  out.Object(page, "<< /Type /Page /Parent " + Reference(page_tree) + " /MediaBox [0 0 " + w + " " + h +
                       "] /Resources << /XObject << /Im0 " + Reference(image.object) + " >> >> /Contents " +
                       Reference(contents) + " >>");
  return page;
}

// The objects numbered first but written last, once the pages are known
// (the page tree, the catalogue, the information dictionary), then the
// cross-reference table and the trailer.
void FinishDocument(PdfWriter& out, int catalog, int page_tree, int info, const std::vector<int>& page_objects,
                    const Text& title) {
  std::string kids;
  for (std::size_t i = 0; i < page_objects.size(); ++i) {
    kids += (i == 0 ? "" : i % 10 == 0 ? "\n" : " ") + Reference(page_objects[i]);
  }
  out.Object(page_tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_objects.size()) + " >>");
  out.Object(catalog, "<< /Type /Catalog /Pages " + Reference(page_tree) + " >>");
  std::string information = "<<";
  if (!title.empty()) information += " /Title " + TextString(title);
  information += " /Producer (folivex-dl) >>";
  out.Object(info, information);
  out.Finish(catalog, info);
}

}  // namespace

PdfResult WritePdfBook(const Text& pdf_path, const Text& title, const std::vector<Text>& page_paths,
                       const PdfOptions& options) {
  if (pdf_path.empty()) return PdfResult{.failure = Failure{FailureKind::WriteFailed, "no file name for the PDF"}};
  // Temporaries of killed runs lie beside the PDF; those of live runs stay.
  RemoveLeftoverTemporaries(FolderOfPath(pdf_path));
  PdfResult result;
  TemporaryFile created = CreateTemporaryBeside(pdf_path);
  if (!created.file.IsOpen()) {
    result.failure = created.failure ? *created.failure : Failure{FailureKind::WriteFailed, {}};
    return result;
  }
  const Text temporary = created.path;
  const std::string shown_temporary = GbkToUtf8(temporary);
  PdfWriter out(created.file);
  auto give_up = [&](FailureKind kind, std::string error) {
    out.Close();
    RemoveFile(temporary);
    result.failure = Failure{kind, std::move(error)};
    result.pages.clear();
    return result;
  };

  // The catalogue, the page tree and the information dictionary take the
  // first numbers; they are written last, once the pages are known.
  const int catalog = out.NewObject();
  const int page_tree = out.NewObject();
  const int info = out.NewObject();
  // The second line's bytes above 127 mark the file as binary for tools
  // that guess.
  out.Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");

  std::vector<int> page_objects;
  const PdfImageCoding coding = {.lossless = options.lossless, .jpeg_quality = options.jpeg_quality};
  PagePreparer preparer(page_paths, coding, PreparingThreads(options.threads));
  for (std::size_t index = 0; index < page_paths.size(); ++index) {
    const Text& path = page_paths[index];
    PreparedPage prepared = preparer.Take(index);
    if (prepared.skipped) {
      result.skipped.push_back(std::move(*prepared.skipped));
      continue;
    }
    const PlacedImage image = WritePageImage(out, prepared, path);
    if (image.object == 0) {
      if (!out.Ok()) return give_up(FailureKind::WriteFailed, "cannot write " + shown_temporary);
      return give_up(FailureKind::ReadFailed, "page file " + GbkToUtf8(path) + " changed while the PDF was written");
    }
    page_objects.push_back(WritePageObject(out, page_tree, image));
    result.pages.push_back(index);
    if (!out.Ok()) return give_up(FailureKind::WriteFailed, "cannot write " + shown_temporary);
  }

  if (page_objects.empty()) return give_up(FailureKind::Other, "no usable page image");
  FinishDocument(out, catalog, page_tree, info, page_objects, title);

  if (!out.Ok()) return give_up(FailureKind::WriteFailed, "cannot write " + shown_temporary);
  FileResult replaced = ReplaceWithTemporary(created, pdf_path);
  if (!replaced.ok()) {
    result.pages.clear();
    result.failure = replaced.failure;
  }
  return result;
}

}  // namespace folivex
