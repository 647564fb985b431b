/*
 * Adapts the system's request routines to the Fetcher interface: pictures go through Fetch, and
 * pages through FetchBookPage with redirects left to the caller.
 */
#include "http/fetcher.h"

namespace folivex {
namespace {

class SystemFetches final : public Fetcher {
 public:
  FetchResult FetchPicture(const Text& address, const FetchOptions& options) override {
    return Fetch(address, options);
  }
  HttpRequestResult FetchPage(const Text& address, const FetchOptions& options) override {
    return FetchBookPage(address, options, /*follow_redirects=*/false);
  }
};

}  // namespace

Fetcher& SystemFetcher() {
  static SystemFetches fetcher;
  return fetcher;
}

}  // namespace folivex
