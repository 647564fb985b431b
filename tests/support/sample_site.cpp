/*
 * Serves fake book sites from a TestServer for tests. Each added book gets handlers for its book
 * page, an optional viewer with a config script, and page pictures under files/mobile/ or
 * files/large/, also reachable through a /cdn/ copy. Every request goes to Answer, which reads the
 * book's spec under the mutex and picks a page, script, picture or error; PictureAnswer applies
 * the referer, cookie and redirect checks before serving a picture. Pictures are encoded on first
 * use and cached by format, options and trailer, with the lock dropped while encoding. Faults set
 * per page or for the book page turn chosen answers into errors or altered bodies, counted per
 * path.
 */
#include "support/sample_site.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <zlib.h>

#include <cstdio>

#include "support/png_maker.h"
#include "support/webp_maker.h"

namespace folivex {
namespace {

// This is the folder named in the book page's bookConfig and used by ImagePath.
const char kImageFolder[] = "files/mobile/";
// Every extension a picture address may have; requests for any of them
// are answered and counted.
const char* const kExtensions[] = {"jpg", "webp", "png"};

const char* ExtensionOf(PageFormat format) { return format == PageFormat::Webp ? "webp" : "jpg"; }

const char* ContentTypeOf(PageFormat format) {
  switch (format) {
    case PageFormat::Webp: return "image/webp";
    case PageFormat::Png: return "image/png";
    case PageFormat::Jpeg: break;
  }
  return "image/jpeg";
}

// A page listed in page_formats overrides the book's format; every other page uses spec.format.
PageFormat FormatOf(const BookSpec& spec, int page) {
  auto found = spec.page_formats.find(page);
  return found == spec.page_formats.end() ? spec.format : found->second;
}

// A stable hash-like name for a listed picture: 32 hex digits from the
// book and the page, as hosts name pages by a digest of their content.
std::string HashedName(const std::string& id, int page, PageFormat format) {
  // Makes two 64-bit passes over "id#page" with different starting values, XORing in each byte and
  // then multiplying. Each pass is written as 16 hex digits, top nibble first, giving 32 in all.
  // The format only picks the extension.
  std::string name;
  for (std::uint64_t salt : {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL}) {
    std::uint64_t h = salt;
    for (const char c : id + "#" + std::to_string(page)) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    static const char kHex[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(h >> shift) & 0xF];
  }
  return name + "." + ExtensionOf(format);
}

const char* SizeFolder(PictureSize size) { return size == PictureSize::Large ? "files/large/" : "files/mobile/"; }

// A JavaScript string literal for UTF-8 text: quotes and backslashes
// escaped, everything outside ASCII as \uXXXX (pairs above the BMP).
std::string JsString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') out += '\\';
      // A slash is escaped as \/ as well, which JavaScript reads as a plain slash.
      if (c == '/') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t code = c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += length;
    const auto hex = [&](std::uint32_t unit) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
      out += buffer;
    };
    if (code >= 0x10000) {
      hex(0xD800 + ((code - 0x10000) >> 10));
      hex(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      hex(code);
    }
  }
  return out + "\"";
}

std::string Gzip(std::string_view data) {
  z_stream stream{};
  // Window bits 15 + 16 ask zlib for a gzip header and trailer instead of its own; the level is 6
  // and the memory level 8.
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus some slack leaves room for the whole output, so a single deflate call with
  // Z_FINISH is enough.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // total_out is the compressed size, so the buffer is cut down to it.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The book's text answers compressed when it asks for it, whatever the
// request said, as some servers do.
Response TextAnswer(const BookSpec& spec, std::string body, std::string content_type) {
  if (!spec.gzip) return Response::Ok(std::move(body), std::move(content_type));
  // Only the body is compressed; the content type stays that of the uncompressed text.
  return std::move(Response::Ok(Gzip(body), std::move(content_type))).WithHeader("Content-Encoding", "gzip");
}

// This is the session cookie the viewer and config script set and PictureAnswer looks for; it is
// fixed for each book id.
std::string CookieValue(const std::string& id) { return "fvsess=" + id + "-7f3a"; }

std::string WithCrLf(std::string_view text) {
  std::string out;
  // The reserve allows for one added \r per 16 characters.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// Delivery settings go to the server once and apply to every book.
SampleSite::SampleSite(SiteOptions options) {
  server_.SetLatency(options.latency);
  server_.SetBandwidth(options.bytes_per_second);
  server_.SetConnectLatency(options.connect_latency);
}

bool SampleSite::Start(int port) { return server_.Start(port); }

// The book is stored under the lock before its handlers are registered, so no request can find its
// id missing. The handlers capture the id, not the book, and look it up on each request. Adding
// the same id again replaces the stored book, its fault counts included.
void SampleSite::AddBook(BookSpec spec) {
  std::string id = spec.id;
  {
    std::lock_guard lock(mutex_);
    auto book = std::make_unique<Book>();
    book->spec = std::move(spec);
    books_[id] = std::move(book);
  }
  const auto answer = [this, id](const RecordedRequest& request) { return Answer(id, request); };
  server_.HandlePrefix("/" + id + "/", answer);
  server_.Handle("/detail/" + id + ".html", answer);
  server_.HandlePrefix("/cdn/" + id + "/", answer);
}

void SampleSite::AddMovedBook(const std::string& old_id, const std::string& new_id) {
  server_.HandlePrefix("/" + old_id + "/", [this, old_id, new_id](const RecordedRequest& request) {
    // old_id.size() + 2 skips the two slashes around the old id. Example: /old/files/mobile/3.jpg
    // with id "old" loses 5 characters, and files/mobile/3.jpg follows the new book's base URL.
    return Response::Redirect(301, BaseUrl(new_id) + request.target.substr(old_id.size() + 2));
  });
}

// A viewer book is reached through its detail page; the others through BookUrl.
std::string SampleSite::DetailUrl(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  if (found != books_.end() && found->second->spec.viewer) return server_.Url("/detail/" + id + ".html");
  return BookUrl(id);
}

std::string SampleSite::PictureName(const std::string& id, int page) const {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  if (found == books_.end()) return std::string();
  const BookSpec& spec = found->second->spec;
  if (spec.hashed_names) return HashedName(id, page, FormatOf(spec, page));
  return std::to_string(page) + "." + ExtensionOf(spec.format);
}

std::string SampleSite::PictureUrl(const std::string& id, int page, PictureSize size) const {
  return BaseUrl(id) + SizeFolder(size) + PictureName(id, page);
}

int SampleSite::BookRequests(const std::string& id) const {
  int count = 0;
  for (const RecordedRequest& request : server_.Requests()) {
    const std::string& path = request.path;
    // The prefixes include the trailing slash, so a book "a" does not count requests for a book
    // "ab".
    if (path.rfind("/" + id + "/", 0) == 0 || path.rfind("/cdn/" + id + "/", 0) == 0 ||
        path == "/detail/" + id + ".html") {
      ++count;
    }
  }
  return count;
}

void SampleSite::SetPageFault(const std::string& id, int page, PageFault fault) {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  // The fault goes into the spec the handlers read, so later requests see it. The counts already
  // in seen are not reset.
  if (found != books_.end()) found->second->spec.page_faults[page] = std::move(fault);
}

void SampleSite::SetBookPageFault(const std::string& id, PageFault fault) {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  if (found != books_.end()) found->second->spec.book_page_fault = std::move(fault);
}

std::string SampleSite::BaseUrl(const std::string& id) const { return server_.Url("/" + id + "/"); }

std::string SampleSite::ImageUrl(const std::string& id, int page) const {
  return ImageBase(id) + std::to_string(page) + "." + Extension(id);
}

std::string SampleSite::ImagePath(const std::string& id, int page, const std::string& extension) {
  return "/" + id + "/" + kImageFolder + std::to_string(page) + "." + extension;
}

std::string SampleSite::Extension(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  return ExtensionOf(found == books_.end() ? PageFormat::Jpeg : found->second->spec.format);
}

int SampleSite::ImageRequests(const std::string& id, int page) const {
  std::vector<std::string> names;
  // Counts requests for the page under each known extension and under its listed name, in both
  // sizes, directly and through the CDN. The listed name is added only when it differs, so no path
  // is counted twice.
  for (const char* extension : kExtensions) names.push_back(std::to_string(page) + "." + extension);
  const std::string listed = PictureName(id, page);
  if (std::find(names.begin(), names.end(), listed) == names.end()) names.push_back(listed);
  int count = 0;
  for (const std::string& name : names) {
    for (PictureSize size : {PictureSize::Mobile, PictureSize::Large}) {
      count += server_.RequestCount("/" + id + "/" + SizeFolder(size) + name);
      count += server_.RequestCount("/cdn/" + id + "/" + SizeFolder(size) + name);
    }
  }
  return count;
}

const std::string& SampleSite::PageBytes(const std::string& id, int page) {
  PictureSize size = PictureSize::Mobile;
  {
    std::lock_guard lock(mutex_);
    auto found = books_.find(id);
    // A book with large pictures gets its large one made; the others get the phone picture.
    if (found != books_.end() && found->second->spec.large_pictures) size = PictureSize::Large;
  }
  return PageBytes(id, page, size);
}

const std::string& SampleSite::PageBytes(const std::string& id, int page, PictureSize size) {
  // An unknown book gives a reference to a static empty string, which outlives the call. A made
  // picture's reference stays valid because map entries never move.
  static const std::string kNone;
  std::unique_lock lock(mutex_);
  auto found = books_.find(id);
  if (found == books_.end()) return kNone;
  return Picture(lock, *found->second, page, size);
}

std::string SampleSite::ConfigScript(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  return found == books_.end() ? std::string() : RenderConfig(found->second->spec);
}

void SampleSite::PreparePictures(const std::string& id, int threads) {
  int pages = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = books_.find(id);
    if (found == books_.end()) return;
    pages = found->second->spec.pages;
  }
  // Workers take page numbers from a shared atomic counter, so each page from 1 to pages is made
  // once across all threads. PageBytes drops the lock while encoding, so the threads encode in
  // parallel. A threads value of 0 or less still runs one worker.
  std::atomic<int> next{1};
  std::vector<std::thread> pool;
  for (int i = 0; i < std::max(1, threads); ++i) {
    pool.emplace_back([&] {
      for (int page = next++; page <= pages; page = next++) PageBytes(id, page);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

std::string SampleSite::BookPage(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = books_.find(id);
  return found == books_.end() ? std::string() : RenderBookPage(found->second->spec);
}

int SampleSite::BookPageRequests(const std::string& id) const {
  // The book page is counted under both of its addresses, with and without index.html; the detail
  // page is not counted.
  return server_.RequestCount("/" + id + "/index.html") + server_.RequestCount("/" + id + "/");
}

// lock must hold mutex_ on entry, and it holds it again on return. The key holds everything that
// changes the bytes, so pages with equal options share one picture.
const std::string& SampleSite::Picture(std::unique_lock<std::mutex>& lock, Book& book, int page, PictureSize size) {
  JpegOptions options = book.spec.picture;
  options.page = page;
  // A book's page_size overrides the picture's target size.
  if (book.spec.page_size) options.target_size = book.spec.page_size;
  if (size == PictureSize::Large) {
    // Twice the size of the phone's picture, so the two never agree.
    options.width *= 2;
    options.height *= 2;
    // Example: a 240 by 320 picture aiming at 50000 bytes becomes 480 by 640 aiming at 100000.
    options.target_size *= 2;
  }
  const PageFormat format = FormatOf(book.spec, page);
  // Only a JPEG carries the trailer.
  PictureKey key{format, options, format == PageFormat::Jpeg ? book.spec.jpeg_trailer : ""};
  auto made = pictures_.find(key);
  if (made != pictures_.end()) return made->second;
  // Encoding a large picture takes a good part of a second; under the lock
  // it would hold up every other connection.
  lock.unlock();
  std::string picture;
  switch (format) {
    // The trailer, kept as the key's third part, is appended after the encoded JPEG.
    case PageFormat::Jpeg: picture = MakeJpeg(options) + std::get<2>(key); break;
    case PageFormat::Webp: picture = MakeWebp(options); break;
    // PNG pages use the default PngOptions: 8-bit RGB, not interlaced, without transparency.
    case PageFormat::Png: picture = MakePng(options, {}).bytes; break;
  }
  lock.lock();
  // Another connection may have made the same picture meanwhile; both are
  // equal, and the first one stays (map entries never move).
  return pictures_.emplace(std::move(key), std::move(picture)).first->second;
}

std::string SampleSite::RenderBookPage(const BookSpec& spec) const {
  // A raw page replaces everything, including the CRLF conversion.
  if (spec.raw_page) return *spec.raw_page;
  // base_text and page_count_text let a test put any text where the base URL and the page count
  // go.
  const std::string base = spec.base_text.value_or(BaseUrl(spec.id));
  const std::string count = spec.page_count_text.value_or(std::to_string(spec.pages));
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"zh-CN\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      spec.title +
      "</title>\n"
      "<link rel=\"stylesheet\" href=\"style/reader.css\">\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"toolbar\">\n"
      "  <a class=\"home\" href=\"/\">\xE9\xA6\x96\xE9\xA1\xB5</a>\n"  // 首页
      "</div>\n"
      "<div class=\"share\">\n"
      "<label>\xE5\x88\x86\xE4\xBA\xAB\xE9\x93\xBE\xE6\x8E\xA5</label>\n";  // 分享链接
  if (!spec.omit_base) {
    page += "<input type=\"text\" class=\"form-control af-left\" readonly value=\"" + base +
            "index.html\">\n <button class=\"btn copy\">\xE5\xA4\x8D\xE5\x88\xB6</button>\n";  // 复制
  }
  page +=
      "</div>\n"
      "<div id=\"reader\"></div>\n"
      "<script type=\"text/javascript\">\n"
      "var bookConfig = {\n";
  // Each omit flag drops one field of bookConfig, so readers can be tested on incomplete pages.
  if (!spec.omit_title) page += "  title: \"" + spec.title + "\",\n";
  if (!spec.omit_page_count) page += "  pages: \"" + count + "\",\n";
  // pageWidth and pageHeight give the phone picture's size, before large pictures double it.
  page += "  pageWidth: \"" + std::to_string(spec.picture.width) +
          "\",\n"
          "  pageHeight: \"" +
          std::to_string(spec.picture.height) +
          "\",\n"
          "  imageFolder: \"" +
          std::string(kImageFolder) +
          "\"\n"
          "};\n"
          "</script>\n"
          "</body>\n"
          "</html>\n";
  return spec.crlf ? WithCrLf(page) : page;
}

// Holds mutex_ for the whole answer, except while Picture drops it to encode. Paths are tried in
// this order: detail page, book page or viewer, phone viewer, config script, then pictures.
Response SampleSite::Answer(const std::string& id, const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  auto found = books_.find(id);
  if (found == books_.end()) return Response::HtmlError(404, "Not Found");
  Book& book = *found->second;
  const BookSpec& spec = book.spec;
  if (request.path == "/detail/" + id + ".html") {
    if (!spec.viewer) return Response::HtmlError(404, "Not Found");
    return Apply(book, request.path, spec.book_page_fault,
                 TextAnswer(spec, RenderBookPage(spec), "text/html; charset=utf-8"));
  }
  const bool cdn = request.path.rfind("/cdn/", 0) == 0;
  // rest is the path after "/<id>/" or "/cdn/<id>/". Example: /cdn/b7/files/large/3.jpg with id b7
  // skips 8 characters and gives files/large/3.jpg.
  const std::string rest = request.path.substr((cdn ? std::string("/cdn/") : std::string("/")).size() + id.size() + 1);
  // The CDN never serves the book page; there an empty rest falls through to the picture rules and
  // ends in a 404.
  if (!cdn && (rest.empty() || rest == "index.html")) {
    if (!spec.viewer) {
      return Apply(book, request.path, spec.book_page_fault,
                   TextAnswer(spec, RenderBookPage(spec), "text/html; charset=utf-8"));
    }
    Response viewer = TextAnswer(spec, RenderViewer(spec, false), "text/html; charset=utf-8");
    if (spec.cookie_required) {
      // The viewer sets the session cookie for the book's path, and PictureAnswer requires it when
      // cookie_required is set.
      viewer.headers.emplace_back("Set-Cookie", CookieValue(id) + "; Path=/" + id + "/; HttpOnly");
    }
    // The book page's faults strike the viewer, the page people paste.
    return Apply(book, request.path, spec.book_page_fault, std::move(viewer));
  }
  if (!cdn && spec.viewer) {
    if (rest == "mobile/" || rest == "mobile/index.html") {
      // The phone viewer gets no faults and sets no cookie.
      return TextAnswer(spec, RenderViewer(spec, true), "text/html; charset=utf-8");
    }
    const std::string config = spec.config_at_root ? "javascript/config.js" : "mobile/javascript/config.js";
    // The script answers only at the one address that config_at_root picks. The other address
    // falls through to the picture rules and gets a 404.
    if (rest == config) {
      Response script = TextAnswer(spec, RenderConfig(spec), "application/javascript");
      if (!spec.cookie_required) return script;
      return std::move(script).WithHeader("Set-Cookie", CookieValue(id) + "; Path=/" + id + "/");
    }
  }
  // A picture: files/<size>/<name>.
  PictureSize size = PictureSize::Mobile;
  std::string name;
  // Both folders are tried. A name matches at most one, since neither folder is a prefix of the
  // other.
  for (PictureSize s : {PictureSize::Mobile, PictureSize::Large}) {
    const std::string folder = SizeFolder(s);
    if (rest.rfind(folder, 0) == 0) {
      size = s;
      name = rest.substr(folder.size());
    }
  }
  // Anything below a subfolder of the size folder is not a picture.
  if (name.empty() || name.find('/') != std::string::npos) return Response::HtmlError(404, "Not Found");
  if (spec.hashed_names) {
    for (int page = 1; page <= spec.pages; ++page) {
      // Hashed names are found by recomputing each page's name, one hash per page until a match.
      if (HashedName(id, page, FormatOf(spec, page)) == name) return PictureAnswer(lock, book, page, size, request);
    }
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return Response::HtmlError(404, "Not Found");
  const std::string extension = name.substr(dot + 1);
  const std::string number = name.substr(0, dot);
  // Only a plain page number is accepted: digits only, no leading zero, at most 8 of them so atoi
  // cannot overflow. Example: "07.jpg" and "3a.jpg" give page 0 and a 404, while "12.jpg" gives
  // page 12.
  const bool digits = !number.empty() && number.size() < 9 && number[0] != '0' &&
                      number.find_first_not_of("0123456789") == std::string::npos;
  const int page = digits ? std::atoi(number.c_str()) : 0;
  const bool known = std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions);
  if (!known || page < 1 || page > spec.pages) return Response::HtmlError(404, "Not Found");
  // The order of these checks sets which status a test sees. A page out of range is a 404 before
  // numbered_forbidden's 403, and a hashed book refuses numbered names with a 404.
  if (spec.numbered_forbidden) return Response::HtmlError(403, "Forbidden");
  if (spec.hashed_names) return Response::HtmlError(404, "Not Found");
  if (extension != ExtensionOf(spec.format)) {
    // A known extension other than the book's gets other_extension_status; its text is Forbidden
    // only when that status is 403.
    return Response::HtmlError(spec.other_extension_status,
                               spec.other_extension_status == 403 ? "Forbidden" : "Not Found");
  }
  return PictureAnswer(lock, book, page, size, request);
}

Response SampleSite::PictureAnswer(std::unique_lock<std::mutex>& lock, Book& book, int page, PictureSize size,
                                   const RecordedRequest& request) {
  const BookSpec& spec = book.spec;
  const bool cdn = request.path.rfind("/cdn/", 0) == 0;
  // Large pictures exist only for books that have them, whichever address was asked.
  if (size == PictureSize::Large && !spec.large_pictures) return Response::HtmlError(404, "Not Found");
  // The referer and cookie checks apply only to the direct address; the CDN copy serves any
  // request.
  if (spec.referer_check && !cdn) {
    const std::string referer = request.Header("Referer");
    if (referer != BookUrl(spec.id) && referer != BaseUrl(spec.id)) return Response::HtmlError(403, "Forbidden");
  }
  if (spec.cookie_required && !cdn && request.Header("Cookie").find(CookieValue(spec.id)) == std::string::npos) {
    return Response::HtmlError(403, "Forbidden");
  }
  if (spec.cdn_redirect && !cdn) {
    // The redirect keeps the path and puts /cdn in front, where the checks above are skipped.
    return Response::Redirect(302, server_.Url("/cdn" + request.path));
  }
  const std::string content_type = ContentTypeOf(FormatOf(spec, page));
  auto fault = spec.page_faults.find(page);
  // The picture is made even when a fault will replace its body.
  Response good = Response::Ok(Picture(lock, book, page, size), content_type);
  // Only pages with a fault go through Apply, so only their requests are counted in seen.
  return fault == spec.page_faults.end() ? good : Apply(book, request.path, fault->second, std::move(good));
}

std::string SampleSite::RenderViewer(const BookSpec& spec, bool mobile) const {
  const std::string config = spec.config_at_root ? "javascript/config.js" : "mobile/javascript/config.js";
  // The script addresses are relative to the page; the phone viewer is one
  // folder down. Viewers add a query to defeat caches.
  const std::string prefix = mobile ? "../" : "";
  // own is the config address relative to the viewer. From the phone viewer in mobile/, a config
  // in mobile/javascript is javascript/config.js, and one at the root is ../javascript/config.js.
  const std::string own = mobile && !spec.config_at_root ? "javascript/config.js" : prefix + config;
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>" +
      spec.title +
      "</title>\n"
      "<script type=\"text/javascript\" src=\"" +
      prefix + "javascript/jquery-1.9.1.min.js\"></script>\n";
  // Without script_tag the viewer names no config script at all.
  if (spec.script_tag) page += "<script type=\"text/javascript\" src=\"" + own + "?1700000000\"></script>\n";
  page += "<script type=\"text/javascript\" src=\"" + prefix +
          "javascript/viewer.js\"></script>\n"
          "</head>\n<body>\n<div id=\"viewer\"></div>\n</body>\n</html>\n";
  return page;
}

std::string SampleSite::RenderConfig(const BookSpec& spec) const {
  std::string script =
      "var bookConfig = new Object();\n"
      "bookConfig.loadingCaption=\"Loading\";\n"
      "bookConfig.totalPageCount=" +
      std::to_string(spec.pages) +
      ";\n"
      "bookConfig.largePageWidth=" +
      std::to_string(spec.picture.width * 2) +
      ";\n"
      "bookConfig.bookTitle=" +
      JsString(spec.title) +
      ";\n"
      "bookConfig.CreatedTime =\"2026-01-02 10:00:00\";\n";
  // An encrypted list gives the pages as one opaque string. Hashed names are listed as JSON
  // objects holding the name and a thumbnail path, with slashes escaped as \/.
  if (spec.encrypted_list) {
    script += "var folivex_pages=\"U2FsdGVkX19mZxQ0b2d0aGlzaXNub3RyZWFsbHllbmNyeXB0ZWQ=\";\n";
  } else if (spec.hashed_names) {
    script += "var folivex_pages=[";
    for (int page = 1; page <= spec.pages; ++page) {
      const std::string name = HashedName(spec.id, page, FormatOf(spec, page));
      if (page > 1) script += ",";
      script += "{\"n\":[\"" + name + "\"],\"t\":\"..\\/files\\/thumb\\/" + name + "\"}";
    }
    script += "];\n";
  }
  return script;
}

// Counts each call per path in book.seen, under the lock the caller holds. The first fail_first
// calls get a 503 with only the fault's latency. Later calls get, in order of precedence: a 200
// HTML error page for html_body, an error with the fault's status when it is not 200, or the good
// response with its body replaced. The fault's delivery then replaces the response's. Example:
// fail_first 2 gives 503, 503, then the real answer on the third request.
Response SampleSite::Apply(Book& book, const std::string& path, const PageFault& fault, Response good) {
  int seen = ++book.seen[path];
  Response response = std::move(good);
  if (seen <= fault.fail_first) {
    // The refusals come quickly and whole; only the latency applies to them.
    response = Response::HtmlError(503, "Service Unavailable");
    response.delivery.latency = fault.delivery.latency;
    return response;
  }
  if (fault.html_body) {
    response = Response::HtmlError(200, "\xE9\xA1\xB5\xE9\x9D\xA2\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8");  // 页面不存在
  } else if (fault.status != 200) {
    response = Response::HtmlError(fault.status, "Error");
  } else if (fault.body) {
    response.body = *fault.body;
  }
  response.delivery = fault.delivery;
  return response;
}

}  // namespace folivex
