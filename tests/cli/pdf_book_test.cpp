// The PDF book on both systems, read back with a small reader of our own:
// the cross-reference offsets must point at their objects, the pages must
// come in the order given, and each image stream must be the page file's
// bytes unchanged (a text-mode write on Windows would turn every 0x0A into
// 0D 0A and fail both checks).
#include "cli/pdf_book.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include <zlib.h>

#include "cli/picture_pixels.h"
#include "image/image_format.h"
#include "image/png_decode.h"
#include "platform/services.h"
#include "support/jpeg_maker.h"
#include "support/png_maker.h"
#include "support/webp_maker.h"
#include "support/scratch_folder.h"
#include "support/test_bytes.h"

namespace folivex {
namespace {

namespace fs = std::filesystem;

// A structurally whole JPEG header and scan with `components` components,
// for colour spaces the test encoder does not make. Never decoded here.
Bytes SketchJpeg(int width, int height, int components, bool adobe) {
  // The segment lambda writes FF, the marker, a big-endian length that counts its own two bytes
  // but not the marker (a 12-byte body gives 14), then the body.
  Bytes out = {0xFF, 0xD8};
  auto segment = [&](std::uint8_t marker, Bytes body) {
    std::size_t length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), body.begin(), body.end());
  };
  // With this segment present a four-component picture is expected to get an inverted /Decode
  // array in the colour-space test.
  if (adobe) segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});
  // The frame header gives precision 8, height and width big-endian, then the component count;
  // each component gets its id, 0x11 sampling and table 0. With no Adobe segment the precision
  // byte sits at index 6, which the 12-bit case relies on.
  Bytes frame = {8,
                 static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(height),
                 static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(width),
                 static_cast<std::uint8_t>(components)};
  // The scan header lists each component with its table selectors, followed by the spectral range
  // 0 to 63 and a zero approximation byte.
  Bytes scan = {static_cast<std::uint8_t>(components)};
  for (int c = 1; c <= components; ++c) {
    frame.insert(frame.end(), {static_cast<std::uint8_t>(c), 0x11, 0});
    scan.insert(scan.end(), {static_cast<std::uint8_t>(c), 0});
  }
  scan.insert(scan.end(), {0, 63, 0});
  segment(0xC0, frame);
  segment(0xDA, scan);
  out.insert(out.end(), {0x0A, 0x0D, 0xFF, 0x00, 0x1A, 0xFF, 0xD9});
  return out;
}

// Keeps only the first keep bytes; the copy is taken by value, so the caller's bytes stay whole.
Bytes Cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// Just enough of a PDF reader to check what this writer makes.
class PdfReader {
 public:
  // The whole file is held as one string, so offsets from the table index it directly.
  explicit PdfReader(std::string bytes) : bytes_(std::move(bytes)) {}

  // Follows startxref to the table and checks each entry's object header.
  ::testing::AssertionResult Parse() {
    // The last startxref wins; its number begins right after the 10 characters of "startxref\n".
    std::size_t at = bytes_.rfind("startxref\n");
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no startxref";
    std::size_t table = std::stoull(bytes_.substr(at + 10));
    // The table must be a single subsection starting at object 0, since only "xref\n0 " is
    // accepted.
    if (bytes_.compare(table, 7, "xref\n0 ") != 0) {
      return ::testing::AssertionFailure() << "startxref " << table << " is no xref table";
    }
    // The count runs from after "xref\n0 " (7 characters) to the end of that line.
    std::size_t line_end = bytes_.find('\n', table + 5);
    int count = std::stoi(bytes_.substr(table + 7, line_end - table - 7));
    std::size_t entry = line_end + 1;
    // Each entry is exactly 20 bytes ending " \n"; entry 0 is the free-list head and is skipped,
    // and every other entry's first 10 digits must land on "n 0 obj\n".
    for (int n = 0; n < count; ++n, entry += 20) {
      std::string line = bytes_.substr(entry, 20);
      if (line.size() != 20 || line.compare(18, 2, " \n") != 0) {
        return ::testing::AssertionFailure() << "xref entry " << n << " is not 20 bytes";
      }
      if (n == 0) continue;
      std::size_t offset = std::stoull(line.substr(0, 10));
      std::string head = std::to_string(n) + " 0 obj\n";
      if (bytes_.compare(offset, head.size(), head) != 0) {
        return ::testing::AssertionFailure() << "object " << n << " is not at " << offset;
      }
      // The stored offset is the first byte after the object header, where Dictionary starts
      // reading.
      offsets_[n] = offset + head.size();
    }
    // The trailer must follow the table at once; trailer_ keeps its text up to startxref.
    if (bytes_.compare(entry, 8, "trailer\n") != 0) {
      return ::testing::AssertionFailure() << "no trailer after the table";
    }
    trailer_ = bytes_.substr(entry, at - entry);
    // The file must end in exactly "%%EOF\n", so no trailing bytes are allowed.
    if (bytes_.substr(bytes_.size() - 6) != "%%EOF\n") {
      return ::testing::AssertionFailure() << "no %%EOF at the end";
    }
    return ::testing::AssertionSuccess();
  }

  // The object's text up to its stream or its end.
  std::string Dictionary(int n) const {
    std::size_t start = offsets_.at(n);
    // An object without a stream has no "stream\n" of its own, but a later object's may still be
    // found; the min with "endobj" keeps to the nearer end.
    std::size_t end = std::min(bytes_.find("stream\n", start), bytes_.find("endobj", start));
    return bytes_.substr(start, end - start);
  }
  std::string Stream(int n) const {
    // Data begins right after "stream\n" and is /Length bytes long; unless "\nendstream" follows
    // it, a marker text comes back so that byte comparisons fail and show it.
    std::size_t start = bytes_.find("stream\n", offsets_.at(n)) + 7;
    std::size_t length = static_cast<std::size_t>(Number(Dictionary(n), "/Length"));
    if (bytes_.compare(start + length, 10, "\nendstream") != 0) return "(bad /Length)";
    return bytes_.substr(start, length);
  }
  // Returns N from the first "key N 0 R", or 0 when there is none; 0 never names an object here
  // because entry 0 is skipped.
  static int Reference(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(key + " (\\d+) 0 R"))) return 0;
    return std::stoi(m[1]);
  }
  // Takes the first run of digits and dots after "key " ("/Width 320" gives 320), or -1 when the
  // key is absent.
  static double Number(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(key + " ([0-9.]+)"))) return -1;
    return std::stod(m[1]);
  }
  const std::string& Trailer() const { return trailer_; }
  // Image object numbers, page by page, through the catalogue's page tree.
  std::vector<int> PageImages() const {
    // Walks from /Root to the catalogue, then its /Pages tree, and reads each kid's /Im0 in /Kids
    // order, so the order of the list is the order of the pages. A tree without /Kids gives an
    // empty list.
    int catalog = Reference(trailer_, "/Root");
    std::string tree = Dictionary(Reference(Dictionary(catalog), "/Pages"));
    std::vector<int> images;
    std::smatch kids;
    if (!std::regex_search(tree, kids, std::regex("/Kids \\[([^\\]]*)\\]"))) return images;
    std::string list = kids[1];
    std::regex ref("(\\d+) 0 R");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), ref); it != std::sregex_iterator(); ++it) {
      images.push_back(Reference(Dictionary(std::stoi((*it)[1])), "/Im0"));
    }
    return images;
  }
  std::string PageOfImage(int image) const {
    for (const auto& [n, offset] : offsets_) {
      std::string d = Dictionary(n);
      // The space after "/Type /Page" keeps the /Pages tree node from matching.
      if (d.find("/Type /Page ") != std::string::npos && Reference(d, "/Im0") == image) return d;
    }
    return {};
  }

 private:
  std::string bytes_;
  // Object number to the byte after its header, filled in by Parse, which must be called before
  // any other reader method.
  std::map<int, std::size_t> offsets_;
  std::string trailer_;
};

// Writes a PNG chunk: the data length as 4 big-endian bytes, the type and data, then zlib's CRC-32
// over the type and data together.
void PutPngChunk(std::string& out, const char* type, const std::string& data) {
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
  };
  put32(static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A Flate image stream with PNG predictors is a PNG's IDAT data: wrapped in
// a PNG of the dictionary's size, colour space and depth, the PNG reader
// gives its pixels.
std::optional<DecodedPicture> FlateImagePixels(const std::string& dictionary, const std::string& stream) {
  // Any other stream, such as a DCT one, gives no pixels at all.
  if (dictionary.find("/Filter /FlateDecode") == std::string::npos ||
      dictionary.find("/Predictor 15") == std::string::npos) {
    return std::nullopt;
  }
  const int width = static_cast<int>(PdfReader::Number(dictionary, "/Width"));
  const int height = static_cast<int>(PdfReader::Number(dictionary, "/Height"));
  const int bits = static_cast<int>(PdfReader::Number(dictionary, "/BitsPerComponent"));
  // RGB unless the dictionary names an indexed DeviceRGB palette, whose hex pairs become PLTE
  // bytes and colour type 3, or DeviceGray, which gives type 0.
  int colour_type = 2;
  std::string palette;
  std::smatch m;
  if (std::regex_search(dictionary, m, std::regex("/Indexed /DeviceRGB \\d+ <([0-9A-F]*)>"))) {
    colour_type = 3;
    const std::string hex = m[1];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      palette += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
  } else if (dictionary.find("/ColorSpace /DeviceGray") != std::string::npos) {
    colour_type = 0;
  }
  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  for (int v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift);
  }
  // The IHDR is 13 bytes: width and height as 4 bytes each, depth, colour type, then compression,
  // filter and interlace all 0.
  header += {static_cast<char>(bits), static_cast<char>(colour_type), 0, 0, 0};
  PutPngChunk(png, "IHDR", header);
  if (!palette.empty()) PutPngChunk(png, "PLTE", palette);
  PutPngChunk(png, "IDAT", stream);
  PutPngChunk(png, "IEND", "");
  // An IDAT the reader cannot lay out gives nullopt; DecodePng's own picture may still be empty.
  PngRead read = ReadPngLayout(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  if (!read.layout) return std::nullopt;
  return DecodePng(*read.layout).picture;
}

class PdfBookTest : public ::testing::Test {
 protected:
  // Paths are built as text with the platform separator, the same way the writer under test
  // receives them.
  Text In(const Text& name) const { return root_.string() + PathSeparator() + name; }
  Text Put(const Text& name, const Bytes& bytes) {
    Text path = In(name);
    // EXPECT, not ASSERT, so a failed write is reported and the test still goes on.
    EXPECT_TRUE(WriteBytesFile(path, bytes));
    return path;
  }
  std::string ReadPdf(const Text& path) {
    std::optional<Bytes> bytes = ReadBytesFile(path);
    // An unreadable book gives an empty string, which Parse then refuses with "no startxref".
    if (!bytes) return {};
    return std::string(bytes->begin(), bytes->end());
  }
  ScratchFolder scratch_;
  // The reference is bound to scratch_'s root; it works because scratch_ is declared, and so
  // built, first.
  const fs::path& root_ = scratch_.root();
};

TEST_F(PdfBookTest, EmbedsEachJpegUnchangedInOrderAndSkipsTheRest) {
  const Bytes wide = RealJpeg(320, 200, 1);
  const Bytes tall = RealJpeg(96, 400, 2);
  const Bytes small = RealJpeg(17, 9, 3);
  // The first half of a real JPEG, which should count as damaged.
  const Bytes cut = [&] {
    Bytes b = RealJpeg(64, 64, 4);
    b.resize(b.size() / 2);
    return b;
  }();
  struct Page {
    const char* name;
    Text path;
    const Bytes* bytes;  // null: skipped
    int width, height;
  } pages[] = {
      {"wide", Put("1.jpg", wide), &wide, 320, 200},
      {"error page", Put("2.jpg", TextToBytes("<html>404</html>")), nullptr, 0, 0},
      {"tall", Put("3.jpg", tall), &tall, 96, 400},
      {"missing", In("4.jpg"), nullptr, 0, 0},
      {"cut short", Put("5.jpg", cut), nullptr, 0, 0},
      {"small, and the wide one again", Put("6.jpg", small), &small, 17, 9},
      {"empty", Put("7.jpg", {}), nullptr, 0, 0},
  };
  std::vector<Text> paths;
  for (const Page& p : pages) paths.push_back(p.path);
  // The wide page is listed a second time as index 7, so result.pages holds indexes into paths and
  // one file may appear twice.
  paths.push_back(pages[0].path);

  const Text pdf = In("book.pdf");
  PdfResult result = WritePdfBook(pdf, "Book", paths);
  ASSERT_TRUE(result.Written()) << result.failure->detail;
  // Of the 8 paths, the indexes 0, 2, 5 and 7 go in; the four others are skipped in path order,
  // each with its index, its path and a reason.
  EXPECT_EQ(result.pages, (std::vector<std::size_t>{0, 2, 5, 7}));
  ASSERT_EQ(result.skipped.size(), 4u);
  const std::size_t skipped_indexes[] = {1, 3, 4, 6};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(pages[skipped_indexes[k]].name);
    EXPECT_EQ(result.skipped[k].index, skipped_indexes[k]);
    EXPECT_EQ(result.skipped[k].path, paths[skipped_indexes[k]]);
    EXPECT_FALSE(result.skipped[k].failure.detail.empty());
  }

  PdfReader reader(ReadPdf(pdf));
  ASSERT_TRUE(reader.Parse());
  std::vector<int> images = reader.PageImages();
  // The 4 images are expected in this page order, with the wide one both first and last.
  const Page* expected[] = {&pages[0], &pages[2], &pages[5], &pages[0]};
  ASSERT_EQ(images.size(), 4u);
  for (std::size_t k = 0; k < images.size(); ++k) {
    SCOPED_TRACE(expected[k]->name);
    const Bytes& file = *expected[k]->bytes;
    EXPECT_EQ(reader.Stream(images[k]), std::string(file.begin(), file.end()));
    std::string image = reader.Dictionary(images[k]);
    EXPECT_NE(image.find("/Filter /DCTDecode"), std::string::npos) << image;
    EXPECT_NE(image.find("/ColorSpace /DeviceRGB"), std::string::npos) << image;
    EXPECT_EQ(PdfReader::Number(image, "/Width"), expected[k]->width);
    EXPECT_EQ(PdfReader::Number(image, "/Height"), expected[k]->height);
    // The page box is the image's size in pixels, one point for each pixel.
    std::string box =
        "/MediaBox [0 0 " + std::to_string(expected[k]->width) + " " + std::to_string(expected[k]->height) + "]";
    EXPECT_NE(reader.PageOfImage(images[k]).find(box), std::string::npos);
  }
  // Nothing is left beside the book.
  std::vector<Text> left = ListFiles(root_.string());
  // Page 4 was never written, so seven files remain: six pages and the book, with no temporary
  // file beside them.
  EXPECT_EQ(std::count(left.begin(), left.end(), "book.pdf"), 1);
  EXPECT_EQ(left.size(), 7u) << "six page files and the book";
}

// The colour space follows the component count: 1 gives Gray, 3 RGB and 4 CMYK. Only the
// four-component picture with the Adobe segment gets the inverted /Decode, and every stream must
// stay byte for byte, its odd tail included.
TEST_F(PdfBookTest, ColourSpaceFollowsTheComponents) {
  struct Case {
    const char* name;
    Bytes jpeg;
    const char* colour_space;
    bool decode_inverted;
  } cases[] = {
      {"grey", SketchJpeg(10, 20, 1, false), "/DeviceGray", false},
      {"colour", SketchJpeg(10, 20, 3, false), "/DeviceRGB", false},
      {"CMYK from an Adobe writer, stored inverted", SketchJpeg(10, 20, 4, true), "/DeviceCMYK", true},
      {"CMYK without the Adobe marker", SketchJpeg(10, 20, 4, false), "/DeviceCMYK", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text page = Put(std::to_string(++n) + ".jpg", c.jpeg);
    const Text pdf = In(std::to_string(n) + ".pdf");
    PdfResult result = WritePdfBook(pdf, "", {page});
    ASSERT_TRUE(result.Written()) << result.failure->detail;
    PdfReader reader(ReadPdf(pdf));
    ASSERT_TRUE(reader.Parse());
    std::vector<int> images = reader.PageImages();
    ASSERT_EQ(images.size(), 1u);
    std::string image = reader.Dictionary(images[0]);
    EXPECT_NE(image.find(std::string("/ColorSpace ") + c.colour_space), std::string::npos) << image;
    EXPECT_EQ(image.find("/Decode [1 0 1 0 1 0 1 0]") != std::string::npos, c.decode_inverted) << image;
    EXPECT_EQ(reader.Stream(images[0]), std::string(c.jpeg.begin(), c.jpeg.end()));
  }
}

// The title is written as a hex string of UTF-16BE after FEFF, so "(", ")" and "\" need no
// escaping: "B" becomes 0042. The Chinese title comes in as code-page-936 bytes and must come out
// as its UTF-16 code units; an empty title leaves /Title out of the dictionary.
TEST_F(PdfBookTest, TitleIsUtf16WithAByteOrderMark) {
  struct Case {
    const char* name;
    Text title;
    const char* hex;  // null: no /Title at all
  } cases[] = {
      {"ASCII", "Book (1)\\", "<FEFF0042006F006F006B0020002800310029005C>"},
      // 图书杂志 in code page 936.
      {"Chinese", "\xCD\xBC\xCA\xE9\xD4\xD3\xD6\xBE", "<FEFF56FE4E6667425FD7>"},
      {"empty", "", nullptr},
  };
  const Text page = Put("1.jpg", RealJpeg(8, 8, 1));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text pdf = In(std::to_string(++n) + ".pdf");
    PdfResult result = WritePdfBook(pdf, c.title, {page});
    ASSERT_TRUE(result.Written()) << result.failure->detail;
    PdfReader reader(ReadPdf(pdf));
    ASSERT_TRUE(reader.Parse());
    // The info dictionary is reached through the trailer's /Info; it always carries /Producer.
    std::string info = reader.Dictionary(PdfReader::Reference(reader.Trailer(), "/Info"));
    EXPECT_NE(info.find("/Producer (folivex-dl)"), std::string::npos) << info;
    if (c.hex) {
      EXPECT_NE(info.find(std::string("/Title ") + c.hex), std::string::npos) << info;
    } else {
      EXPECT_EQ(info.find("/Title"), std::string::npos) << info;
    }
  }
}

TEST_F(PdfBookTest, AnExistingBookIsReplacedWholeOrKept) {
  const Text pdf = In("book.pdf");
  const Bytes old_book = TextToBytes("%PDF-1.4 the old book");
  ASSERT_TRUE(WriteBytesFile(pdf, old_book));
  const Text junk = Put("1.jpg", TextToBytes("not an image"));

  // Neither page can be used (junk text and a file that is missing), so no book is written, both
  // are skipped, and the old file must stay as it was.
  PdfResult nothing = WritePdfBook(pdf, "Book", {junk, In("2.jpg")});
  ASSERT_FALSE(nothing.Written());
  EXPECT_EQ(nothing.failure->kind, FailureKind::Other);
  EXPECT_FALSE(nothing.failure->detail.empty());
  EXPECT_TRUE(nothing.pages.empty());
  EXPECT_EQ(nothing.skipped.size(), 2u);
  EXPECT_EQ(ReadBytesFile(pdf), old_book);

  // An empty page list is refused the same way, again leaving the old book in place.
  PdfResult none_given = WritePdfBook(pdf, "Book", {});
  ASSERT_FALSE(none_given.Written());
  EXPECT_EQ(none_given.failure->kind, FailureKind::Other);
  EXPECT_EQ(ReadBytesFile(pdf), old_book);

  // The folder is missing, so the book cannot be written there; 3.jpg, written while building this
  // call, is reused below.
  PdfResult no_folder =
      WritePdfBook(In("missing") + PathSeparator() + "book.pdf", "Book", {Put("3.jpg", RealJpeg(8, 8, 1))});
  ASSERT_FALSE(no_folder.Written());
  EXPECT_EQ(no_folder.failure->kind, FailureKind::WriteFailed);
  EXPECT_FALSE(no_folder.failure->detail.empty());

  // A usable page replaces the old book with one the reader can parse.
  PdfResult written = WritePdfBook(pdf, "Book", {In("3.jpg")});
  ASSERT_TRUE(written.Written()) << written.failure->detail;
  EXPECT_TRUE(PdfReader(ReadPdf(pdf)).Parse());
  // No temporary file is left behind by any of the runs.
  std::vector<Text> left = ListFiles(root_.string());
  // The junk page, the good page and the new book remain, with no temporary file beside them.
  EXPECT_EQ(left, (std::vector<Text>{"1.jpg", "3.jpg", "book.pdf"}));
}

// A folder under the PDF's name is left as it is; the failure is the
// replacement's own, a file that could not be put in place.
TEST_F(PdfBookTest, AFolderUnderThePdfsNameIsKept) {
  const Text pdf = In("book.pdf");
  ASSERT_TRUE(CreateFolder(pdf));
  // The path already names a folder, so the book cannot be put in place there.
  const PdfResult result = WritePdfBook(pdf, "Book", {Put("1.jpg", RealJpeg(8, 8, 1))});
  ASSERT_FALSE(result.Written());
  // Either failure kind is accepted, since each names a file that could not be put in place.
  EXPECT_TRUE(result.failure->kind == FailureKind::WriteFailed || result.failure->kind == FailureKind::NotRegularFile)
      << Describe(*result.failure);
  EXPECT_FALSE(result.failure->detail.empty());
  EXPECT_TRUE(result.pages.empty());
  EXPECT_TRUE(FolderExists(pdf));
  // ListFiles lists files only, so the folder under the PDF's name does not appear, and nothing
  // else was made.
  EXPECT_EQ(ListFiles(root_.string()), std::vector<Text>{"1.jpg"});
}

// 乗 in code page 936 ends in 0x5C, the byte of a backslash: the book and
// its temporary file must stay in the book's folder, and the rename over
// the book must work through the system's wide names.
TEST_F(PdfBookTest, WorksInAFolderWhoseNameEndsInABackslashByte) {
  // A two-byte name whose second byte is 0x5C; the book inside its folder is named after it too.
  const Text name = "\x81\x5C";
  const Text folder = In(name);
  ASSERT_TRUE(CreateFolder(folder));
  const Text page = folder + PathSeparator() + "1.jpg";
  ASSERT_TRUE(WriteBytesFile(page, RealJpeg(8, 8, 1)));
  const Text pdf = folder + PathSeparator() + name + ".pdf";
  PdfResult result = WritePdfBook(pdf, name, {page});
  ASSERT_TRUE(result.Written()) << result.failure->detail;
  EXPECT_TRUE(PdfReader(ReadPdf(pdf)).Parse());
  // The book and its page stay inside that folder, while the root holds no file at all, only the
  // folder.
  EXPECT_EQ(ListFiles(folder), (std::vector<Text>{"1.jpg", name + ".pdf"}));
  EXPECT_EQ(ListFiles(root_.string()), std::vector<Text>{});
}

// The PDF's temporaries are the program's own kind: those a killed run left
// beside the book are removed, a live run's stays, and names that are
// taken are passed over instead of written through.
TEST_F(PdfBookTest, TemporariesOfKilledRunsGoAndTakenNamesArePassedOver) {
  const Text pdf = In("book.pdf");
  const Text page = Put("1.jpg", RealJpeg(8, 8, 1));
  // killed carries a process number of 999999, and killed_here this process's number with other
  // run digits and counter 3; both count as left by runs that are gone.
  const Text killed = In(".book.pdf.part-999999-0");
  const Text killed_here = In(".book.pdf.part-" + std::to_string(ProcessId()) + "-0badbeef-3");
  ASSERT_TRUE(WriteBytesFile(killed, TextToBytes("%PDF-1.4 half")));
  ASSERT_TRUE(WriteBytesFile(killed_here, TextToBytes("%PDF-1.4 half")));
  // A temporary under another process number, held open by live_writer for the whole run, which
  // must survive.
  const Text live = In(".book.pdf.part-" + std::to_string(ProcessId() + 1) + "-0123abcd-0");
  StreamFile live_writer(live, StreamFile::Mode::Write);
  ASSERT_TRUE(live_writer.IsOpen());

  // The names this run takes next belong to someone else already.
  TemporaryFile probe = CreateTemporaryBeside(pdf);
  ASSERT_TRUE(probe.file.IsOpen()) << probe.failure->detail;
  const std::uint32_t next = ParseTemporaryFileName(probe.path.substr(FolderOfPath(probe.path).size()))->counter + 1;
  ASSERT_TRUE(probe.file.Close());
  ASSERT_TRUE(RemoveFile(probe.path));
  std::vector<Text> taken;
  for (std::uint32_t n = next; n < next + 3; ++n)
    taken.push_back(Put(TemporaryFileName("book.pdf", n), TextToBytes("not yours")));

  const PdfResult result = WritePdfBook(pdf, "Book", {page});
  ASSERT_TRUE(result.Written()) << result.failure->detail;
  EXPECT_TRUE(PdfReader(ReadPdf(pdf)).Parse());
  EXPECT_FALSE(FileExists(killed));
  // A container gives every run the same pid: the run digits tell them apart.
  if (ParseTemporaryFileName(killed_here.substr(root_.string().size() + 1))->run !=
      ParseTemporaryFileName(TemporaryFileName("x", 0))->run) {
    EXPECT_FALSE(FileExists(killed_here));
  }
  EXPECT_TRUE(FileExists(live));
  for (const Text& path : taken) EXPECT_EQ(ReadBytesFile(path), TextToBytes("not yours"));
  EXPECT_TRUE(live_writer.Close());
}

// The larger side is scaled down to 14400 with the ratio kept, while the image keeps its pixel
// width: 100 x 28800 at 0.5 gives 50 x 14400, 19200 x 1000 at 0.75 gives 14400 x 750, and 30000 x
// 7 at 0.48 gives 14400 x 3.36.
TEST_F(PdfBookTest, PagesBeyondTheReadersLimitAreScaledDown) {
  struct Case {
    const char* name;
    int width, height;
    const char* box;
  } cases[] = {
      {"at the limit", 14400, 30, "[0 0 14400 30]"},
      {"twice as tall as the limit", 100, 28800, "[0 0 50 14400]"},
      {"a third over", 19200, 1000, "[0 0 14400 750]"},
      {"uneven ratio", 30000, 7, "[0 0 14400 3.36]"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text page = Put(std::to_string(++n) + ".jpg", SketchJpeg(c.width, c.height, 3, false));
    const Text pdf = In(std::to_string(n) + ".pdf");
    PdfResult result = WritePdfBook(pdf, "", {page});
    ASSERT_TRUE(result.Written()) << result.failure->detail;
    PdfReader reader(ReadPdf(pdf));
    ASSERT_TRUE(reader.Parse());
    std::vector<int> images = reader.PageImages();
    ASSERT_EQ(images.size(), 1u);
    std::string page_dictionary = reader.PageOfImage(images[0]);
    EXPECT_NE(page_dictionary.find(std::string("/MediaBox ") + c.box), std::string::npos) << page_dictionary;
    EXPECT_EQ(PdfReader::Number(reader.Dictionary(images[0]), "/Width"), c.width);
  }
}

// Asked to lose nothing, PNG and WebP pages come back from the PDF as
// exactly the pixels a reader of the page file gets: PNG data PDF can read
// goes in unchanged, the rest is decoded and deflated, alpha as a soft mask.
TEST_F(PdfBookTest, EmbedsPngAndWebpPagesWithoutLoss) {
  const JpegOptions picture = {.width = 31, .height = 23, .page = 6, .noise = 30};
  const std::string webp_alpha = EncoderWebpSamples()[1].bytes;
  PictureDecode webp_alpha_pixels =
      DecodeWebp(reinterpret_cast<const std::uint8_t*>(webp_alpha.data()), webp_alpha.size());
  // Only a NoDecoder failure marks WebP as unreadable on this system; any other result counts as
  // decodable.
  const bool webp_decodes = !webp_alpha_pixels.failure || webp_alpha_pixels.failure->kind != FailureKind::NoDecoder;
  // The three-channel pixels the WebP of our own encoder is expected to decode to.
  DecodedPicture page_pixels{picture.width, picture.height, 3, PagePixels(picture)};
  struct Page {
    const char* name;
    Bytes file;
    std::optional<DecodedPicture> pixels;  // what the page shows
    bool as_is;                            // the PNG's own IDAT data in the stream
    bool webp;
  };
  auto png = [&](const char* name, PngOptions options, bool as_is) {
    PngSample sample = MakePng(picture, options);
    return Page{name, TextToBytes(sample.bytes), sample.pixels, as_is, false};
  };
  // RGB 8-bit, palette 4-bit and grey 1-bit PNGs are expected to keep their IDAT bytes; alpha,
  // interlaced and 16-bit ones are expected to be decoded and deflated.
  std::vector<Page> pages = {
      png("PNG RGB", {.colour_type = 2}, true),
      png("PNG palette 4-bit", {.colour_type = 3, .bit_depth = 4}, true),
      png("PNG grey 1-bit", {.colour_type = 0, .bit_depth = 1}, true),
      png("PNG RGBA", {.colour_type = 6}, false),
      png("PNG palette with alpha", {.colour_type = 3, .transparency = true}, false),
      png("PNG interlaced", {.colour_type = 2, .interlaced = true}, false),
      png("PNG grey 16-bit", {.colour_type = 0, .bit_depth = 16}, false),
      {"WebP of our encoder", TextToBytes(MakeWebp(picture)), page_pixels, false, true},
      {"WebP with alpha of the real encoder", TextToBytes(webp_alpha), webp_alpha_pixels.picture, false, true},
  };
  std::vector<Text> paths;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    paths.push_back(Put(std::to_string(k + 1) + (pages[k].webp ? ".webp" : ".png"), pages[k].file));
  }
  const Text pdf = In("book.pdf");
  PdfResult result = WritePdfBook(pdf, "Book", paths, {.lossless = true});
  ASSERT_TRUE(result.Written()) << result.failure->detail;
  std::vector<const Page*> shown;
  std::size_t skipped = 0;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    // Skipped pages are matched in order, each expected with NoDecoder and a detail naming WebP.
    if (pages[k].webp && !webp_decodes) {
      // A system without a WebP decoder names the page and leaves it out.
      ASSERT_LT(skipped, result.skipped.size());
      EXPECT_EQ(result.skipped[skipped].index, k);
      EXPECT_EQ(result.skipped[skipped].failure.kind, FailureKind::NoDecoder);
      EXPECT_NE(result.skipped[skipped].failure.detail.find("WebP"), std::string::npos);
      ++skipped;
    } else {
      shown.push_back(&pages[k]);
    }
  }
  EXPECT_EQ(result.skipped.size(), skipped);
  // Here every page goes in exactly when WebP can be decoded.
  EXPECT_EQ(result.AllPagesIn(), webp_decodes);

  PdfReader reader(ReadPdf(pdf));
  ASSERT_TRUE(reader.Parse());
  std::vector<int> images = reader.PageImages();
  ASSERT_EQ(images.size(), shown.size());
  for (std::size_t k = 0; k < images.size(); ++k) {
    const Page& page = *shown[k];
    SCOPED_TRACE(page.name);
    ASSERT_TRUE(page.pixels);
    const std::string image = reader.Dictionary(images[k]);
    const std::string stream = reader.Stream(images[k]);
    if (page.as_is) {
      PngRead layout = ReadPngLayout(page.file.data(), page.file.size());
      ASSERT_TRUE(layout.layout);
      // The stream is the PNG's IDAT data, all of its chunks joined in order.
      EXPECT_EQ(stream, std::string(layout.layout->data.begin(), layout.layout->data.end()));
    }
    // Whichever way a page went in, its stream must decode back to pixels, compared as RGBA.
    std::optional<DecodedPicture> colour = FlateImagePixels(image, stream);
    ASSERT_TRUE(colour) << image;
    std::vector<std::uint8_t> got = AsRgba(*colour);
    const int mask = PdfReader::Reference(image, "/SMask");
    const bool has_alpha = page.pixels->channels == 2 || page.pixels->channels == 4;
    EXPECT_EQ(mask != 0, has_alpha) << image;
    if (mask) {
      const std::string mask_dictionary = reader.Dictionary(mask);
      EXPECT_NE(mask_dictionary.find("/ColorSpace /DeviceGray"), std::string::npos);
      std::optional<DecodedPicture> alpha = FlateImagePixels(mask_dictionary, reader.Stream(mask));
      ASSERT_TRUE(alpha) << mask_dictionary;
      // The mask has one grey byte per pixel, a quarter of the RGBA bytes, and each byte replaces
      // every fourth one.
      ASSERT_EQ(alpha->pixels.size() * 4, got.size());
      for (std::size_t i = 0; i < alpha->pixels.size(); ++i) got[i * 4 + 3] = alpha->pixels[i];
    }
    // The comparison is exact: no pixel may differ from what a reader of the page file gets.
    EXPECT_TRUE(got == AsRgba(*page.pixels));
    const std::string box =
        "/MediaBox [0 0 " + std::to_string(page.pixels->width) + " " + std::to_string(page.pixels->height) + "]";
    EXPECT_NE(reader.PageOfImage(images[k]).find(box), std::string::npos);
  }
}

// By default, and at any asked quality, a page that must be decoded goes
// in as a baseline JPEG of its colours (grey stays one component) that
// decodes close to the page's own pixels, with its alpha as an exact soft
// mask; JPEG pages and PNGs PDF reads as they are stay byte for byte. A
// lower quality gives fewer bytes and a lower, but bounded, fidelity.
TEST_F(PdfBookTest, DecodedPagesGoInAsJpegsOfTheAskedQuality) {
  const JpegOptions picture = {.width = 64, .height = 48, .page = 5, .noise = 12};
  struct Page {
    const char* name;
    Bytes file;
    DecodedPicture pixels;  // what the page shows
    enum Kind { Decoded, JpegAsIs, PngAsIs } kind;
    const char* extension;
  };
  std::vector<Page> pages;
  // Every sample of the real encoder must decode here, since its pixels are what the PDF page is
  // measured against.
  for (const EncoderWebp& sample : EncoderWebpSamples()) {
    PictureDecode decoded = DecodeWebp(reinterpret_cast<const std::uint8_t*>(sample.bytes.data()), sample.bytes.size());
    ASSERT_TRUE(decoded.picture) << sample.name << ": " << decoded.failure->detail;
    pages.push_back({sample.name.c_str(), TextToBytes(sample.bytes), *decoded.picture, Page::Decoded, ".webp"});
  }
  auto png = [&](const char* name, PngOptions options, Page::Kind kind) {
    PngSample sample = MakePng(picture, options);
    pages.push_back({name, TextToBytes(sample.bytes), sample.pixels, kind, ".png"});
  };
  png("PNG RGBA", {.colour_type = 6}, Page::Decoded);
  png("PNG grey 16-bit", {.colour_type = 0, .bit_depth = 16}, Page::Decoded);
  png("PNG interlaced", {.colour_type = 2, .interlaced = true}, Page::Decoded);
  png("PNG RGB, as it is", {.colour_type = 2}, Page::PngAsIs);
  {
    const Bytes jpeg = RealJpeg(40, 30, 9);
    // The JPEG's pixels stay empty because its stream is compared byte for byte and never decoded.
    pages.push_back({"JPEG", jpeg, DecodedPicture{}, Page::JpegAsIs, ".jpg"});
  }
  std::vector<Text> paths;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    paths.push_back(Put(std::to_string(k + 1) + pages[k].extension, pages[k].file));
  }

  // The floors sit a few dB under what libjpeg-turbo gives on these small,
  // noisy pictures; a wrong channel order, row length or subsampling
  // falls far below them.
  struct Quality {
    const char* name;
    PdfOptions options;
    double floor;  // PSNR of every decoded page, in dB
  } qualities[] = {
      {"default", {}, 28},
      {"quality 75", {.jpeg_quality = 75}, 25},
      {"quality 100", {.jpeg_quality = 100}, 42},
      {"one thread", {.threads = 1}, 28},
  };
  // Stream bytes of the decoded pages summed per quality, for the size checks after the loop.
  std::map<std::string, std::size_t> decoded_bytes;
  for (const Quality& quality : qualities) {
    SCOPED_TRACE(quality.name);
    const Text pdf = In(std::string(quality.name) + ".pdf");
    PdfResult result = WritePdfBook(pdf, "Book", paths, quality.options);
    // AllPagesIn is required here, so no page may be skipped at any quality.
    ASSERT_TRUE(result.AllPagesIn()) << result.failure->detail;
    PdfReader reader(ReadPdf(pdf));
    ASSERT_TRUE(reader.Parse());
    std::vector<int> images = reader.PageImages();
    ASSERT_EQ(images.size(), pages.size());
    for (std::size_t k = 0; k < pages.size(); ++k) {
      const Page& page = pages[k];
      SCOPED_TRACE(page.name);
      const std::string image = reader.Dictionary(images[k]);
      const std::string stream = reader.Stream(images[k]);
      if (page.kind == Page::JpegAsIs) {
        EXPECT_EQ(stream, std::string(page.file.begin(), page.file.end()));
        continue;
      }
      if (page.kind == Page::PngAsIs) {
        PngRead layout = ReadPngLayout(page.file.data(), page.file.size());
        ASSERT_TRUE(layout.layout);
        EXPECT_EQ(stream, std::string(layout.layout->data.begin(), layout.layout->data.end()));
        continue;
      }
      EXPECT_NE(image.find("/Filter /DCTDecode"), std::string::npos) << image;
      const Bytes jpeg = TextToBytes(stream);
      EXPECT_EQ(SniffImage(jpeg), ImageKind::Jpeg);
      EXPECT_TRUE(IsCompleteImage(jpeg));
      std::optional<DecodedPicture> got = DecodeJpegBytes(stream);
      ASSERT_TRUE(got) << "the stream is no JPEG libjpeg-turbo decodes";
      EXPECT_EQ(got->width, page.pixels.width);
      EXPECT_EQ(got->height, page.pixels.height);
      // Grey or grey with alpha (one or two channels) must become a one-component JPEG, and
      // anything else three components.
      const bool grey = page.pixels.channels <= 2;
      EXPECT_EQ(got->channels, grey ? 1 : 3);
      EXPECT_NE(image.find(grey ? "/ColorSpace /DeviceGray" : "/ColorSpace /DeviceRGB"), std::string::npos) << image;
      // ColourOnly drops any alpha before the PSNR, since the alpha travels separately in the soft
      // mask.
      EXPECT_GE(Psnr(got->pixels, ColourOnly(page.pixels)), quality.floor);
      decoded_bytes[quality.name] += stream.size();

      const int mask = PdfReader::Reference(image, "/SMask");
      const bool has_alpha = page.pixels.channels == 2 || page.pixels.channels == 4;
      ASSERT_EQ(mask != 0, has_alpha) << image;
      if (mask) {
        std::optional<DecodedPicture> alpha = FlateImagePixels(reader.Dictionary(mask), reader.Stream(mask));
        ASSERT_TRUE(alpha);
        std::vector<std::uint8_t> expected_alpha;
        // The last channel of each pixel: for RGBA that is bytes 3, 7, 11 and so on, for grey with
        // alpha bytes 1, 3, 5.
        for (std::size_t i = page.pixels.channels - 1; i < page.pixels.pixels.size(); i += page.pixels.channels) {
          expected_alpha.push_back(page.pixels.pixels[i]);
        }
        EXPECT_TRUE(alpha->pixels == expected_alpha);
      }
    }
  }
  // Quality 75 must give fewer bytes than the default of 88, and 88 fewer than 100; one thread
  // must give exactly the default's bytes, so the thread count cannot change the output.
  EXPECT_LT(decoded_bytes["quality 75"], decoded_bytes["default"]);
  EXPECT_LT(decoded_bytes["default"], decoded_bytes["quality 100"]);
  EXPECT_EQ(decoded_bytes["one thread"], decoded_bytes["default"]);
}

// Pages are decoded on several threads but written in the order given,
// skipped ones included, however many threads there are and however long
// the book: each page's picture has a width of its own to tell it by.
TEST_F(PdfBookTest, PagesPreparedOnManyThreadsKeepTheirOrder) {
  std::vector<Text> paths;
  std::vector<std::size_t> expected_pages;
  // 40 pages cycling through PNG, WebP and JPEG by k % 3, each 8 + k pixels wide; those with k % 7
  // == 6 (6, 13, 20, 27, 34) are HTML and get skipped, which leaves 35 pages.
  for (int k = 0; k < 40; ++k) {
    const JpegOptions options = {.width = 8 + k, .height = 6, .page = k};
    const Text path = In(std::to_string(k + 1) + (k % 3 == 0 ? ".png" : k % 3 == 1 ? ".webp" : ".jpg"));
    if (k % 7 == 6) {
      ASSERT_TRUE(WriteBytesFile(path, TextToBytes("<html>gone</html>")));
    } else {
      const Bytes bytes = k % 3 == 0   ? TextToBytes(MakePng(options, {.colour_type = 6}).bytes)
                          : k % 3 == 1 ? TextToBytes(MakeWebp(options))
                                       : TextToBytes(MakeJpeg(options));
      ASSERT_TRUE(WriteBytesFile(path, bytes));
      expected_pages.push_back(static_cast<std::size_t>(k));
    }
    paths.push_back(path);
  }
  // One thread and several, including more threads than would each get an even share, must all
  // give the same order.
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Text pdf = In("book" + std::to_string(threads) + ".pdf");
    PdfResult result = WritePdfBook(pdf, "", paths, {.threads = threads});
    ASSERT_TRUE(result.Written()) << result.failure->detail;
    EXPECT_EQ(result.pages, expected_pages);
    ASSERT_EQ(result.skipped.size(), paths.size() - expected_pages.size());
    for (std::size_t i = 0; i < result.skipped.size(); ++i) {
      // The i-th skipped page is 7i + 6, following the HTML pages in order.
      EXPECT_EQ(result.skipped[i].index, 7 * i + 6);
    }
    PdfReader reader(ReadPdf(pdf));
    ASSERT_TRUE(reader.Parse());
    std::vector<int> images = reader.PageImages();
    ASSERT_EQ(images.size(), expected_pages.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      // A width of 8 + k ties each image back to page k.
      EXPECT_EQ(PdfReader::Number(reader.Dictionary(images[i]), "/Width"), 8 + static_cast<int>(expected_pages[i]));
    }
  }
}

// A JPEG's picture ends at its end marker: whatever a camera or a server
// put after it stays in the page file and out of the PDF.
TEST_F(PdfBookTest, JpegBytesAfterTheEndMarkerStayOut) {
  const Bytes jpeg = RealJpeg(24, 16, 1);
  Bytes with_trailer = jpeg;
  // Text after the JPEG's end marker, as a server might append.
  for (char c : std::string("<html>trailer</html>")) with_trailer.push_back(static_cast<std::uint8_t>(c));
  const Text page = Put("1.jpg", with_trailer);
  const Text pdf = In("book.pdf");
  PdfResult result = WritePdfBook(pdf, "", {page});
  ASSERT_TRUE(result.AllPagesIn()) << result.failure->detail;
  PdfReader reader(ReadPdf(pdf));
  ASSERT_TRUE(reader.Parse());
  std::vector<int> images = reader.PageImages();
  ASSERT_EQ(images.size(), 1u);
  // The stream is the JPEG up to and including its end marker, without the appended text.
  EXPECT_EQ(reader.Stream(images[0]), std::string(jpeg.begin(), jpeg.end()));
}

TEST_F(PdfBookTest, EachLeftOutPageSaysWhy) {
  Bytes bad_crc = TextToBytes(MakePng({.width = 8, .height = 8}, {}).bytes);
  // One flipped bit so that a chunk no longer matches its CRC, as the case name says.
  bad_crc[40] ^= 0x01;
  // A small GIF, a format the writer is expected to report as unsupported.
  Bytes gif = TextToBytes("GIF89a");
  gif.insert(gif.end(), {1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255,  255,  255, 0x2C, 0,
                         0, 0, 0, 1, 0,    1, 0, 0, 2, 2, 0x4C, 0x01, 0,   0x3B});
  const Bytes twelve_bit = [] {
    Bytes b = SketchJpeg(8, 8, 3, false);
    // Index 6 is the precision byte only because this sketch has no Adobe segment before its
    // frame.
    b[6] = 12;  // the frame header's sample precision
    return b;
  }();
  Bytes webp_cut = TextToBytes(MakeWebp({.width = 8, .height = 8}));
  // Dropping the last 5 bytes leaves the WebP container shorter than its header promises.
  webp_cut.resize(webp_cut.size() - 5);
  struct Case {
    const char* name;
    std::optional<Bytes> file;  // nullopt: no file at all
    FailureKind kind;
  } cases[] = {
      {"missing", std::nullopt, FailureKind::ReadFailed},
      {"empty", Bytes{}, FailureKind::EmptyBody},
      {"error page", TextToBytes("<html>404</html>"), FailureKind::NotImage},
      {"JPEG cut short", Cut(RealJpeg(16, 16, 2), 300), FailureKind::DamagedImage},
      {"PNG with a wrong CRC", bad_crc, FailureKind::DamagedImage},
      {"WebP cut short", webp_cut, FailureKind::DamagedImage},
      {"GIF", gif, FailureKind::UnsupportedImage},
      {"12-bit JPEG", twelve_bit, FailureKind::UnsupportedImage},
  };
  // A good page first, at index 0, so the book is still written, and each case then sits at index
  // k + 1; none of them has an image extension, so the expected kinds must come from the bytes
  // alone.
  std::vector<Text> paths = {Put("good.jpg", RealJpeg(8, 8, 1))};
  int n = 0;
  for (const Case& c : cases) {
    const Text path = In(std::to_string(++n) + ".page");
    if (c.file) {
      // With no file written, the missing case can only fail to be read.
      ASSERT_TRUE(WriteBytesFile(path, *c.file));
    }
    paths.push_back(path);
  }
  PdfResult result = WritePdfBook(In("book.pdf"), "", paths);
  ASSERT_TRUE(result.Written()) << result.failure->detail;
  EXPECT_FALSE(result.AllPagesIn());
  EXPECT_EQ(result.pages, std::vector<std::size_t>{0});
  // One skipped entry per case, in path order, each with its own failure kind and a reason.
  ASSERT_EQ(result.skipped.size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_EQ(result.skipped[k].index, k + 1);
    EXPECT_EQ(result.skipped[k].path, paths[k + 1]);
    EXPECT_EQ(result.skipped[k].failure.kind, cases[k].kind);
    EXPECT_FALSE(result.skipped[k].failure.detail.empty());
  }
}

}  // namespace
}  // namespace folivex
