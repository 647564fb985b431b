// The network as the analysis and the download see it: two kinds of GET,
// behind an interface so that a caller can hand in another (a test answers
// from memory, and so runs the retry, stop and resume rules in
// milliseconds without a socket).
#pragma once

#include "http/request.h"
#include "platform/services.h"
#include "text/text.h"

namespace folivex {

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // A page image, redirects followed, as the system's Fetch does it.
  virtual FetchResult FetchPicture(const Text& address, const FetchOptions& options) = 0;
  // One hop of a book page or script, as FetchBookPage does it without
  // following redirects: a redirect comes back with its Location in the
  // headers, and a compressed body is decoded.
  virtual HttpRequestResult FetchPage(const Text& address, const FetchOptions& options) = 0;
};

// The system's fetches (libcurl or WinInet). Stateless, shared by every
// thread.
Fetcher& SystemFetcher();

// `fetcher` when one is given, else the system's.
inline Fetcher& FetcherOr(Fetcher* fetcher) { return fetcher ? *fetcher : SystemFetcher(); }

}  // namespace folivex
