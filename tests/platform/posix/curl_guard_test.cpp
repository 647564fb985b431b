// The guard of a libcurl transfer: whatever the program's own handling of
// a header line or a body piece throws, std::bad_alloc among others, stays
// on this side of curl's C code; the transfer stops with a failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/curl_support.h"
#include "support/test_server.h"

namespace folivex {
namespace {

TEST(CurlGuard, WhatTheSinksThrowStopsTheTransfer) {
  TestServer server;
  // The page is 200000 bytes, so the transfer goes through header lines and then body pieces, and
  // each case's throwing sink is reached.
  server.Serve("/page", Response::Ok(std::string(200000, 'p'), "image/jpeg"));
  ASSERT_TRUE(server.Start()) << server.error();
  // Each case leaves one sink empty and makes the other throw. detail is the text FailureAfter
  // must report: a std::bad_alloc must give "out of memory", and a std::runtime_error must give
  // "internal error".
  struct Case {
    const char* name;
    GuardedTransfer::Sinks sinks;
    const char* detail;
  } cases[] = {
      {.name = "body out of memory",
       .sinks = {.header = {}, .body = [](std::string_view) { throw std::bad_alloc(); }},
       .detail = "out of memory"},
      {.name = "header line throws",
       .sinks = {.header = [](std::string_view) { throw std::runtime_error("odd"); }, .body = {}},
       .detail = "internal error"},
  };
  // Global init comes before the first curl_easy_init. Each case then gets its own easy handle, so
  // no option or state carries over from one case to the next.
  EnsureCurlGlobalInit();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlEasy easy(curl_easy_init());
    ASSERT_TRUE(easy);
    const std::string url = server.Url("/page");
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // An empty proxy string makes libcurl use no proxy, so a proxy set in the environment cannot
    // stand between the client and the local server.
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    // The sinks are moved into the transfer, which is why the loop takes each case by non-const
    // reference. Install must run before curl_easy_perform so that curl's callbacks reach the
    // guard.
    GuardedTransfer transfer(FetchOptions{}, std::move(c.sinks));
    transfer.Install(easy.get());
    const CURLcode code = curl_easy_perform(easy.get());
    // FailureAfter combines curl's result code with what the guard caught. A sink that threw must
    // yield a Failure of kind Other, never a success.
    const std::optional<Failure> failure = transfer.FailureAfter(code, "");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, FailureKind::Other);
    EXPECT_EQ(failure->detail, c.detail);
  }
}

// The announced length reaches the owner only for the response whose body
// it keeps, and never beyond the bound: it sizes the owner's storage.
TEST(CurlGuard, AnnouncedLengthOnlyForTheKeptBodyAndWithinTheBound) {
  TestServer server;
  server.Serve("/page", Response::Ok(std::string(200000, 'p'), "image/jpeg"));
  // /moved answers 302 and points to /page. With redirects followed, the client sees two responses
  // but keeps only the second one's body.
  server.ServeRedirect("/moved", 302, "/page");
  ASSERT_TRUE(server.Start()) << server.error();
  // announced holds every value the announced sink receives, in order. fails says whether
  // FailureAfter must report a failure.
  struct Case {
    const char* name;
    const char* path;
    std::uint64_t bound;
    std::vector<std::uint64_t> announced;
    bool fails;
  } cases[] = {
      {.name = "plain", .path = "/page", .bound = 0, .announced = {200000}, .fails = false},
      {.name = "after a redirect", .path = "/moved", .bound = 0, .announced = {200000}, .fails = false},
      {.name = "at the bound", .path = "/page", .bound = 200000, .announced = {200000}, .fails = false},
      {.name = "beyond the bound", .path = "/page", .bound = 199999, .announced = {}, .fails = true},
  };
  EnsureCurlGlobalInit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlEasy easy(curl_easy_init());
    ASSERT_TRUE(easy);
    const std::string url = server.Url(c.path);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    // curl follows the 302 itself, so the guard sees the redirect's headers before the page's. In
    // the redirect case a length announced for the 302 would appear as an extra entry in the list.
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    FetchOptions limits;
    limits.max_body_bytes = c.bound;
    std::vector<std::uint64_t> announced;
    // received sums the sizes of the body pieces. It is checked only when the case succeeds,
    // because a transfer stopped at the bound may have delivered part of the body or none.
    std::size_t received = 0;
    GuardedTransfer transfer(limits, {.header = {},
                                      .body = [&](std::string_view piece) { received += piece.size(); },
                                      .announced = [&](std::uint64_t n) { announced.push_back(n); }});
    transfer.Install(easy.get());
    const CURLcode code = curl_easy_perform(easy.get());
    // With bound 200000 the 200000-byte page fits exactly and is announced once. With 199999 it is
    // one byte over, so nothing is announced and the transfer fails.
    EXPECT_EQ(announced, c.announced);
    EXPECT_EQ(transfer.FailureAfter(code, "").has_value(), c.fails);
    if (!c.fails) {
      EXPECT_EQ(received, 200000u);
    }
  }
}

}  // namespace
}  // namespace folivex
