#include "analysis/book_analysis.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "analysis/book_address.h"
#include "analysis/decode.h"
#include "analysis/viewer_config.h"
#include "http/content_coding.h"
#include "http/cookies.h"
#include "http/fetcher.h"
#include "http/request.h"
#include "image/image_format.h"
#include "platform/codepage.h"
#include "platform/fetch_common.h"
#include "text/markers.h"

namespace folivex {
namespace {

// Redirects followed for one page or script; a browser gives up at about
// twenty, and a book that moves more than a few times is broken.
constexpr int kMaxRedirects = 10;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool Success(int status) { return status >= 200 && status <= 299; }

// The run's cookies and those the host set so far, for one request.
FetchOptions WithCookies(const FetchOptions& options, const std::vector<FileCookie>& jar) {
  if (jar.empty()) return options;
  FetchOptions with = options;
  auto cookies = std::make_shared<std::vector<FileCookie>>();
  if (options.cookies) *cookies = *options.cookies;
  cookies->insert(cookies->end(), jar.begin(), jar.end());
  with.cookies = std::move(cookies);
  return with;
}

struct TextPage {
  HttpRequestResult result;
  Text address;  // where it finally came from, redirects followed
};

// Sleeps for `pause` unless the run is stopped first; false when it was.
bool PauseUnlessCancelled(std::chrono::milliseconds pause, const FetchOptions& options) {
  const auto end = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < end) {
    if (options.cancel && *options.cancel) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50),
                                                                              end - std::chrono::steady_clock::now()));
  }
  return !(options.cancel && *options.cancel);
}

// What the pages and scripts of one analysis share: the fetcher they go
// through, the retry rule, and the cookies the host set so far.
struct TextFetches {
  Fetcher& fetcher;
  const RetryRule& rule;
  std::vector<FileCookie> jar;
};

// One exchange for a page or script, asked again by the retry rule while
// it fails in a way that may heal.
HttpRequestResult FetchRetried(const Text& address, const FetchOptions& options, const TextFetches& fetches) {
  const RetryRule& rule = fetches.rule;
  for (int attempt = 1;; ++attempt) {
    HttpRequestResult result = fetches.fetcher.FetchPage(address, options);
    const std::optional<Failure> failure = result.Completed() ? StatusFailure(result.status) : result.failure;
    if (!failure || IsRedirect(result.status)) return result;
    const std::optional<std::chrono::milliseconds> pause =
        PauseBeforeRetry(rule, attempt, *failure, ParseRetryAfter(RawHeaderValue(result.headers, "Retry-After")));
    if (!pause || !PauseUnlessCancelled(*pause, options)) return result;
  }
}

// A page or script, redirects followed here rather than by the system's
// client, so that the final address is known (a moved book's folder is the
// new one) and cookies set on the way are kept in the jar and sent on.
TextPage FetchText(const Text& address, const FetchOptions& options, TextFetches& fetches) {
  std::vector<FileCookie>& jar = fetches.jar;
  // A fragment ("#p=3") belongs to the browser and never goes out.
  TextPage page{{}, address.substr(0, address.find('#'))};
  for (int hop = 0;; ++hop) {
    // Cookie and Authorization lines of the run stay with the first host.
    page.result = FetchRetried(page.address, WithCookies(OptionsForHop(options, address, page.address), jar), fetches);
    TakeResponseCookies(page.result.headers, GbkToUtf8(page.address), jar);
    if (!page.result.Completed() || !IsRedirect(page.result.status)) return page;
    const Text next = ResolveAddress(page.address, RawHeaderValue(page.result.headers, "Location"));
    if (next.empty()) return page;  // a redirect nowhere: its own body is the answer
    if (hop == kMaxRedirects) {
      page.result.failure = Failure{FailureKind::BadResponse, "too many redirects"};
      page.result.body.clear();
      return page;
    }
    page.address = next;
  }
}

// The picture answer is a definite "not here": refused, missing, or
// something else in its place. A failed exchange or a server error is no
// such answer.
bool NoPicture(const FetchResult& answer) {
  if (!answer.Completed()) return false;
  if (answer.status == 403 || answer.status == 404 || answer.status == 410) return true;
  return Success(answer.status) && SniffImage(answer.body) == ImageKind::None;
}

bool IsPicture(const FetchResult& answer) {
  return answer.Completed() && Success(answer.status) && SniffImage(answer.body) != ImageKind::None;
}

// The viewer's configuration: first the scripts the viewer page names that
// look like it, then the usual places. The first that answers with a
// script that says something wins.
struct FoundConfig {
  Text address;
  ViewerConfig config;
};
std::optional<FoundConfig> ReadConfig(const Text& base, const Text& viewer_address, const Text& viewer_html,
                                      const FetchOptions& options, TextFetches& fetches) {
  std::vector<Text> places;
  for (const Text& src : ScriptSources(viewer_html)) {
    if (ToLower(src).find("config") == Text::npos) continue;
    const Text resolved = ResolveAddress(viewer_address, src);
    if (!resolved.empty()) places.push_back(resolved);
  }
  for (std::string_view place : kConfigPlaces) places.push_back(ConcatText(base, place));
  std::vector<Text> tried;
  for (const Text& place : places) {
    if (std::ranges::find(tried, place) != tried.end()) continue;
    tried.push_back(place);
    const TextPage script = FetchText(place, options, fetches);
    // A network that fails one place fails the next as well.
    if (!script.result.Completed()) return std::nullopt;
    if (!Success(script.result.status)) continue;
    const std::string_view text(reinterpret_cast<const char*>(script.result.body.data()), script.result.body.size());
    ViewerConfig config = ReadViewerConfig(text);
    if (!config.Empty()) return FoundConfig{script.address, std::move(config)};
  }
  return std::nullopt;
}

// The extension of a listed name when it is a picture's, else empty.
Text PictureExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Text();
  const Text extension = ToLower(name.substr(dot + 1));
  for (const char* known : {"jpg", "jpeg", "webp", "png", "gif", "bmp"}) {
    if (extension == known) return extension == "jpeg" ? Text("jpg") : extension;
  }
  return Text();
}

// Decides where the pictures are from page 1, one request per folder and
// extension tried: the first candidate that gives a picture wins and its
// answer is the cover. A busy server's answer (5xx, 429) holds the choice
// for its candidate, since it may serve the pages later; when every answer
// was a definite "not here", the smaller numbered JPEGs of the older layout
// stay, so the other pages may still come.
void ChoosePictures(BookAnalysis& book, const FetchOptions& picture_options, const AnalysisSettings& settings) {
  const Text large = ConcatText(book.base, kLargeFolder);
  const Text mobile = ConcatText(book.base, kImageFolder);
  const Text& first = settings.small_pictures ? mobile : large;
  const Text& second = settings.small_pictures ? large : mobile;
  struct Candidate {
    Text image_base;
    Text extension;
  };
  const Text listed_extension = book.naming.extension;
  std::vector<Candidate> candidates = {{first, listed_extension}, {second, listed_extension}};
  // Numbered books of newer hosting have WebP pages only.
  if (!book.naming.names) {
    candidates.push_back({first, "webp"});
    candidates.push_back({second, "webp"});
  }
  const auto choose = [&](const Candidate& candidate, const Text& address, FetchResult answer) {
    book.image_base = candidate.image_base;
    book.naming.extension = candidate.extension;
    book.cover_address = address;
    book.cover = std::move(answer);
  };
  bool held = false;
  for (const Candidate& candidate : candidates) {
    PageNaming naming = book.naming;
    naming.extension = candidate.extension;
    const Text address = PageImageAddress(candidate.image_base, 1, naming);
    if (address.empty()) break;  // the list names no usable picture for page 1
    FetchResult answer = FetcherOr(settings.fetcher).FetchPicture(address, picture_options);
    const bool picture = IsPicture(answer);
    const bool completed = answer.Completed();
    const bool definite = NoPicture(answer);
    if (picture || (!held && (!definite || &candidate == &candidates[1]))) {
      choose(candidate, address, std::move(answer));
      held = !definite;
    }
    // A failed exchange would fail the other addresses too, and a busy
    // server's answer is no sign that the pictures are elsewhere.
    if (picture || !completed || held) return;
  }
  if (book.image_base.empty()) {
    book.image_base = mobile;
    book.cover_address = PageImageAddress(mobile, 1, book.naming);
  }
}

}  // namespace

Text PageNaming::PictureName(int page) const {
  if (!names) return ConcatText(IntToText(page), ".", extension);
  if (page < 1 || static_cast<std::size_t>(page) > names->size()) return Text();
  return (*names)[static_cast<std::size_t>(page) - 1];
}

Text PageNaming::FileExtension(int page) const {
  if (!names) return extension;
  const Text own = PictureExtensionOf(PictureName(page));
  return own.empty() ? extension : own;
}

int PageCountOf(std::string_view text) {
  // The digits of the leading number, ASCII or full-width (A3 B0 to A3 B9
  // in code page 936), after spaces and a sign, as TextToInt takes them.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || (text.substr(i, 2) == "\xA1\xA1" && ++i))) {
    ++i;
  }
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::uint64_t value = 0;
  for (;;) {
    int digit = -1;
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digit = text[i] - '0';
      i += 1;
    } else if (i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xA3 &&
               static_cast<unsigned char>(text[i + 1]) >= 0xB0 && static_cast<unsigned char>(text[i + 1]) <= 0xB9) {
      digit = static_cast<unsigned char>(text[i + 1]) - 0xB0;
      i += 2;
    }
    if (digit < 0) break;
    value = value * 10 + static_cast<std::uint64_t>(digit);
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return -1;
  }
  return TextToInt(text);
}

int BookAnalysis::PageCount() const {
  const int count = PageCountOf(page_count);
  return count < 0 ? 0 : count;
}

BookAnalysis AnalyzeBook(const Text& address, const FetchOptions& options, const AnalysisSettings& settings) {
  BookAnalysis result;
  TextFetches fetches{FetcherOr(settings.fetcher), settings.retry, {}};
  std::vector<FileCookie>& jar = fetches.jar;
  const TextPage page = FetchText(address, options, fetches);
  // Only the body counts: an error page is searched like any other.
  result.page = Utf8ToGbk(page.result.Completed() ? page.result.body : Bytes());
  if (result.page.empty()) {
    result.problem = AnalysisProblem::PageNotFetched;
    result.failure = page.result.failure;
    if (!result.failure && !Success(page.result.status)) {
      result.failure = Failure{FailureKind::HttpStatus, "", page.result.status};
    }
    return result;
  }

  // A detail page names the book in markers and its folder in a read-only
  // field; any other page is taken for the viewer, in the book's folder.
  result.title = ExtractBetweenFirst(result.page, kTitleStart, kTitleEnd);
  result.page_count = ExtractBetweenFirst(result.page, kPagesStart, kPagesEnd);
  result.base = ExtractBetweenFirst(result.page, kBaseStart, kBaseEnd);
  const bool detail = !result.base.empty() || !result.page_count.empty();
  if (detail && result.base.empty()) {
    result.problem = AnalysisProblem::NoBaseAddress;
    result.image_base = ConcatText(result.base, kImageFolder);
    return result;
  }
  if (!detail) {
    if (!Success(page.result.status)) {
      // An error page names no book: its status says why.
      result.problem = AnalysisProblem::PageNotFetched;
      result.failure = Failure{FailureKind::HttpStatus, "", page.result.status};
      result.image_base = ConcatText(result.base, kImageFolder);
      return result;
    }
    result.base = BookFolderOf(page.address);
  }
  if (result.base.back() != '/') result.base += '/';

  const Text viewer_html = detail ? Text() : Text(page.result.body.begin(), page.result.body.end());
  const std::optional<FoundConfig> found = ReadConfig(result.base, page.address, viewer_html, options, fetches);
  if (found) {
    result.config_address = found->address;
    const ViewerConfig& config = found->config;
    if (config.page_list == ViewerConfig::PageList::Encrypted) {
      result.problem = AnalysisProblem::EncryptedList;
      result.cookies = std::move(jar);
      return result;
    }
    if (result.title.empty()) {
      result.title = Utf8ToGbkText(config.title);
      if (result.title.empty()) result.title = Utf8ToGbkText(HtmlTitle(viewer_html));
    }
    if (config.page_list == ViewerConfig::PageList::Listed) {
      auto names = std::make_shared<std::vector<Text>>();
      names->reserve(config.pages.size());
      // A name that could leave the picture folder or change the address
      // is no name: that page fails on its own, the others still come.
      for (const std::string& name : config.pages) names->push_back(UsablePictureName(name) ? name : Text());
      result.naming.names = std::move(names);
      result.page_count = std::to_string(config.listed);
    } else if (result.page_count.empty() && config.page_count) {
      result.page_count = std::to_string(*config.page_count);
    }
  } else if (!detail) {
    result.title = Utf8ToGbkText(HtmlTitle(viewer_html));
  }

  // Picture requests name the page the user gave, as a browser's do.
  FetchOptions picture_options = WithCookies(options, jar);
  if (picture_options.referer.empty()) picture_options.referer = PictureReferer(GbkToUtf8(address));
  ChoosePictures(result, picture_options, settings);
  result.cookies = std::move(jar);
  if (result.PageCount() < 1) result.problem = AnalysisProblem::NoPageCount;
  return result;
}

std::string PictureReferer(std::string_view address_utf8) {
  return std::string(address_utf8.substr(0, address_utf8.find('#')));
}

Text PageImageAddress(const Text& image_base, int page, const PageNaming& naming) {
  const Text name = naming.PictureName(page);
  return name.empty() ? Text() : ConcatText(image_base, name);
}

Text PageImageAddress(const Text& image_base, int page, const Text& extension) {
  return ConcatText(image_base, IntToText(page), ".", extension);
}

}  // namespace folivex
