// The simple GET on libcurl. With the run's engine the transfer runs on its
// loop and takes whatever connection to the host is free; without one each
// thread keeps one easy handle, so a thread that fetches page after page
// from one host reuses its connection.
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/fetch_common.h"
#include "platform/posix/curl_support.h"
#include "platform/services.h"

namespace folivex {
namespace {

// Keeps the Retry-After and the Location of the last response (an interim
// response's are dropped when the next status line arrives).
void KeepRetryAfter(FetchResult& result, std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {
    result.retry_after_s.reset();
    result.location.clear();
  } else if (const auto value = HeaderLineValue(line, "retry-after")) {
    result.retry_after_s = ParseRetryAfter(*value);
  } else if (const auto location = HeaderLineValue(line, "location")) {
    result.location = std::string(*location);
  }
}

// curl receives into a buffer of this size; its own default, 16 KiB, cuts
// a page of a few hundred kilobytes into dozens of receive calls, each a
// wake-up of the loop and a call of the body sink. Every handle of the
// engine's pool (about one per request in flight) keeps its buffer, so a
// larger one costs memory for each of them (twice this size gains a tenth
// of a receive call on a 127 KB page).
constexpr long kReceiveBufferBytes = 128 * 1024;
// curl's own size, below which the buffer never goes.
constexpr long kCurlDefaultBufferBytes = 16 * 1024;

// With a rate limit for the run, every piece received is paid for with a
// pause before the next; the buffer holds no more than a tenth of a
// second's worth of the rate, so the pauses stay short.
long ReceiveBufferBytes(const FetchOptions& options) {
  if (!options.rate_limit) return kReceiveBufferBytes;
  const std::int64_t tenth = options.rate_limit->bytes_per_second() / 10;
  return static_cast<long>(std::clamp<std::int64_t>(tenth, kCurlDefaultBufferBytes, kReceiveBufferBytes));
}

// The body is reserved in one piece from the length the response
// announces (growing it piece by piece would copy it several times over),
// up to this much: page images are far smaller, and a length is only the
// server's word, so a body announced longer grows as its bytes come.
constexpr std::uint64_t kMostReservedAhead = 8 * 1024 * 1024;

}  // namespace

// libcurl takes a file of authorities for each transfer.
bool FetchTakesAuthorityFile() { return true; }

FetchResult FetchOnce(const Text& address, const FetchOptions& options) {
  FetchResult result;
  const std::optional<Text> target = FetchTarget(address);
  if (!target) {
    result.failure = Failure{FailureKind::BadAddress, GbkToUtf8(address)};
    return result;
  }
  FetchEngine* engine = options.engine.get();
  const EasyLease easy(engine);
  CURL* curl = easy.get();
  if (!curl) {
    result.failure = Failure{FailureKind::Other, "the transfer could not be set up"};
    return result;
  }
  GuardedTransfer transfer(options, {.header = [&](std::string_view line) { KeepRetryAfter(result, line); },
                                     .body =
                                         [&](std::string_view piece) {
                                           const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
                                           result.body.insert(result.body.end(), bytes, bytes + piece.size());
                                         },
                                     .announced =
                                         [&](std::uint64_t length) {
                                           result.body.reserve(result.body.size() + static_cast<std::size_t>(std::min(
                                                                                        length, kMostReservedAhead)));
                                         }});
  char detail[CURL_ERROR_SIZE] = {};

  CurlList headers;
  AppendLine(headers, "Accept: */*");
  AppendLine(headers, "Cache-Control: no-cache");
  AppendLine(headers, "Pragma: no-cache");
  for (const std::string& line : options.headers) AppendLine(headers, line);
  const std::string url = EscapeUrlBytes(*target);
  const std::string cookie = options.cookies
                                 ? CookieHeaderFor(*options.cookies, url, static_cast<long long>(std::time(nullptr)))
                                 : std::string();
  const std::string proxy = ProxyFor(options.proxy, url);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects come back to Fetch, which decides what follows them.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, kFetchUsesHttp10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.empty() ? kFetchUserAgent : options.user_agent.c_str());
  if (!options.referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, options.referer.c_str());
  if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // Only the proxy chosen here: an empty one is direct, whatever the
  // environment says (the command line reads the environment itself).
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, options.proxy.no_proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, ReceiveBufferBytes(options));
  ApplyTrustStore(curl, options);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  transfer.Install(curl, engine);

  const CURLcode code = [&] {
    RequestSlots::Hold slot(options.slots.get(), options.slot_rank);
    return PerformTransfer(engine, curl);
  }();
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  result.status = static_cast<int>(status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
    result.content_type = content_type;
  }
  if (code != CURLE_OK) {
    result.failure = transfer.FailureAfter(code, detail);
  } else {
    curl_off_t expected = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    result.failure = CheckLength(result.body.size(), expected);
  }
  // The handle outlives this call; nothing may point into it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  return result;
}

}  // namespace folivex
