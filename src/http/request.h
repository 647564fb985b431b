// The program's general HTTP request: one whole exchange, http or https, any
// verb of the table, a body as text or bytes, extra header lines, a proxy,
// redirects on or off, and a cookie text of the caller's own that is sent and
// brought up to date from the response.
#pragma once

#include <cstdint>
#include <optional>

#include "net/failure.h"
#include "platform/internet_api.h"
#include "platform/services.h"
#include "text/text.h"

namespace folivex {

// The agent sent when the extra headers name none.
inline constexpr char kDefaultUserAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// `method` indexes the verbs GET, POST, HEAD, PUT, OPTIONS, DELETE, TRACE,
// CONNECT; outside 0..7 it is GET.
//
// Pointer arguments are the caller's own variables; null means "not
// supplied". Arguments the routine writes on success (never after a failed
// open, connect or request):
//   extraHeaders    (in, out) receives the header text actually sent;
//   bodyBytes       (in, out) receives the bytes of bodyText when it was
//                   empty and the verb is not GET;
//   responseHeaders (out)     the raw response header block, status line
//                   first, CR LF after each line;
//   receivedCookies (out)     the cookies of the response, merged with
//                   `cookies` when a merge runs;
//   cookies         (in, out) supplying it, even empty, switches off the
//                   system's own cookie handling; with autoMerge (true when
//                   not supplied) it receives the merged cookie text.
// `proxy` is "host:port"; empty or null connects directly.
//
// The result is the whole body in arrival order, whatever the status; empty
// after a failure. `api` carries the Internet calls (the system's unless a
// caller, a test, gives another).
Bytes HttpRequest(const Text& address, int method = 0, const Text* bodyText = nullptr, Text* cookies = nullptr,
                  Text* receivedCookies = nullptr, Text* extraHeaders = nullptr, Text* responseHeaders = nullptr,
                  bool noRedirect = false, Bytes* bodyBytes = nullptr, const Text* proxy = nullptr,
                  std::optional<bool> autoMerge = std::nullopt, InternetApi& api = SystemInternetApi());

// The largest book page accepted. A book page is some hundred kilobytes of
// HTML; the analysis keeps its whole text, so a page of many megabytes is no
// book page but a broken or hostile server.
inline constexpr std::uint64_t kMaxBookPageBytes = 16ULL << 20;

// What a request brings back beyond the body: the status of the final
// response (0 when none came) and why the exchange did not complete.
struct HttpRequestResult {
  Bytes body;  // as HttpRequest returns it, decoded; never more than the bound
  int status = 0;
  Text headers;  // the raw response header block, status line first
  // Empty when the exchange completed, whatever the status; judging the
  // status is the caller's business.
  std::optional<Failure> failure;
  bool Completed() const { return !failure; }
};

// The book page: the GET that HttpRequest(address) makes, with what the
// options add (an agent or a Referer there replaces the routine's own,
// header lines, the matching cookies, the proxy, a request slot), held to
// the run's limits: the connect and idle time-outs, the rate floor and the
// rate limit. Its body bound is kMaxBookPageBytes: the options' bound is
// for page images. A body sent compressed (gzip, deflate) is decoded, within
// the same bound. Without `follow_redirects` a redirect comes back as it is,
// its Location in the headers, for a caller that follows on its own.
HttpRequestResult FetchBookPage(const Text& address, const FetchOptions& options, bool follow_redirects = true);
// The same over other Internet calls, with their own limits (tests).
HttpRequestResult FetchBookPage(const Text& address, const FetchOptions& options, InternetApi& api,
                                bool follow_redirects = true);
// The book page's body when the exchange completed (whatever the status);
// empty when it did not.
Bytes HttpRequest(const Text& address, const FetchOptions& options);

}  // namespace folivex
