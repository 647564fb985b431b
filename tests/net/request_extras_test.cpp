/*
 * Tests the extras added to a request: a Netscape-style cookie file parsed into cookies and
 * matched against an address, a proxy chosen from environment variables, one byte-rate limit
 * shared by every transfer, and a bounded set of request slots. The cookie cases compare the
 * Cookie header built at a fixed clock, kNow, so expiry does not depend on the day the test runs.
 * The proxy cases swap a map under a lookup lambda, and the slot cases run real threads, using
 * Waiting() to fix the order in which they queue.
 */
#include "net/request_extras.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace folivex {
namespace {

// Seconds since the epoch: the cookie expiring at 1600000000 is past at this moment, the one at
// 2000000000 is not, and expiry 0 is never treated as past.
constexpr long long kNow = 1700000000;

TEST(CookieFile, SendsOnlyTheCookiesThatMatchTheRequest) {
  // Six lines are cookies: a "#HttpOnly_" prefix marks a cookie, not a comment, and is stripped
  // from the domain; the six-field "empty" line gives an empty value; the expired "old" cookie is
  // still parsed and only left out when a header is built. The "# " comment and the line without
  // tabs are dropped.
  const std::string file =
      "# Netscape HTTP Cookie File\n"
      "\n"
      ".shop.test\tTRUE\t/\tFALSE\t0\tsession\ts1\n"
      "#HttpOnly_books.test\tFALSE\t/\tFALSE\t2000000000\tlogin\tok\r\n"
      "books.test\tFALSE\t/reader\tFALSE\t0\tpath\tp\n"
      "books.test\tFALSE\t/\tTRUE\t0\tsecure\ty\n"
      "books.test\tFALSE\t/\tFALSE\t1600000000\told\tgone\n"
      "books.test\tFALSE\t/\tFALSE\t0\tempty\n"
      "# books.test\tFALSE\t/\tFALSE\t0\tcommented\tout\n"
      "broken line without tabs\n";
  const std::vector<FileCookie> cookies = ParseCookieFile(file);
  ASSERT_EQ(cookies.size(), 6u);
  EXPECT_EQ(cookies[1].domain, "books.test");
  EXPECT_EQ(cookies[1].name, "login");

  // A FALSE flag binds a cookie to its exact host, while ".shop.test" also covers the domain
  // itself and names ending in ".shop.test", not "evilshop.test". "/reader" matches
  // "/reader/1.jpg" but not "/readers", secure cookies go only over https, the host compares
  // without case, and the header lists cookies in file order.
  struct Case {
    const char* name;
    const char* address;
    const char* header;
  } cases[] = {
      {.name = "host only, not its subdomain", .address = "http://www.books.test/x", .header = ""},
      {.name = "path prefix ends at a slash", .address = "http://books.test/readers", .header = "login=ok; empty="},
      {.name = "inside the path",
       .address = "http://BOOKS.test:8080/reader/1.jpg?x=1",
       .header = "login=ok; path=p; empty="},
      {.name = "secure over https", .address = "https://books.test/", .header = "login=ok; secure=y; empty="},
      {.name = "subdomains included", .address = "http://a.b.shop.test/", .header = "session=s1"},
      {.name = "the domain itself", .address = "http://shop.test", .header = "session=s1"},
      {.name = "a lookalike domain", .address = "http://evilshop.test/", .header = ""},
      {.name = "not http", .address = "ftp://books.test/", .header = ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookieHeaderFor(cookies, c.address, kNow), c.header) << c.name;
  }
}

// A control character in a cookie would reach the request as it stands: a
// CR ends the Cookie line and starts a header of the file's choosing.
TEST(CookieFile, ControlCharactersAreRefusedWithTheLineNumber) {
  const std::string good = "books.test\tFALSE\t/\tFALSE\t0\tsid\tv1\n";
  struct Case {
    const char* name;
    std::string line;
    const char* error;  // empty: accepted
  } cases[] = {
      {"CR inside the value", "books.test\tFALSE\t/\tFALSE\t0\tsid\tv1\rX-Injected-CR: yes\n",
       "line 3: a control character (0x0D)"},
      {"NUL in the value", "books.test\tFALSE\t/\tFALSE\t0\tsid\tv" + std::string(1, '\0') + "x\n",
       "line 3: a control character (0x00)"},
      {"ESC in the name", "books.test\tFALSE\t/\tFALSE\t0\ts\x1bid\tv\n", "line 3: a control character (0x1B)"},
      {"DEL in the value", "books.test\tFALSE\t/\tFALSE\t0\tsid\tv\x7f\n", "line 3: a control character (0x7F)"},
      {"a vertical tab in the domain", "books\x0b.test\tFALSE\t/\tFALSE\t0\tsid\tv\n",
       "line 3: a control character (0x0B)"},
      {"CR LF line ends", "books.test\tFALSE\t/\tFALSE\t0\tsid\tv2\r\n", ""},
      {"bytes of UTF-8", "books.test\tFALSE\t/\tFALSE\t0\tsid\t\xe4\xb9\xa6\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::vector<FileCookie> cookies = ParseCookieFile("# comment\n" + good + c.line + good, &error);
    // An empty expected error marks an accepted line.
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
      EXPECT_EQ(cookies.size(), 3u);
      // A CR right before LF belongs to the line end, so no CR or LF reaches the header built from
      // these cookies.
      EXPECT_EQ(CookieHeaderFor(cookies, "http://books.test/", kNow).find_first_of("\r\n"), std::string::npos);
    } else {
      // Only the start is compared, so the message may go on after the line number and the hex
      // value of the refused byte.
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      // The cookies before the refused line; nothing from it or after it.
      EXPECT_EQ(cookies.size(), 1u);
    }
  }
}
TEST(ProxyChoice, FollowsTheEnvironmentAsCurlDoes) {
  std::map<std::string, std::string> env;
  // Captures env by reference, so assigning a case's map before each read changes what the lookup
  // sees.
  const auto get = [&](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string explicit_proxy;
    const char* address;
    const char* proxy;
  } cases[] = {
      {.name = "nothing set", .env = {}, .address = "http://a.test/", .proxy = ""},
      {.name = "http_proxy for http",
       .env = {{"http_proxy", "p:1"}},
       .address = "http://a.test/",
       .proxy = "http://p:1"},
      {.name = "HTTP_PROXY is not read", .env = {{"HTTP_PROXY", "p:1"}}, .address = "http://a.test/", .proxy = ""},
      {.name = "https in either case",
       .env = {{"HTTPS_PROXY", "http://s:2"}},
       .address = "https://a.test/",
       .proxy = "http://s:2"},
      {.name = "lower case wins",
       .env = {{"https_proxy", "http://l:3"}, {"HTTPS_PROXY", "http://u:4"}},
       .address = "https://a.test/",
       .proxy = "http://l:3"},
      {.name = "ALL_PROXY as the fallback",
       .env = {{"ALL_PROXY", "http://all:5"}},
       .address = "https://a.test/",
       .proxy = "http://all:5"},
      {.name = "no_proxy domain",
       .env = {{"all_proxy", "http://all:5"}, {"no_proxy", "x.test, .a.test"}},
       .address = "http://www.a.test/",
       .proxy = ""},
      {.name = "no_proxy is not a suffix match",
       .env = {{"all_proxy", "http://all:5"}, {"NO_PROXY", "a.test"}},
       .address = "http://bba.test/",
       .proxy = "http://all:5"},
      {.name = "no_proxy star",
       .env = {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}},
       .address = "http://a.test/",
       .proxy = ""},
      {.name = "the option wins",
       .env = {{"http_proxy", "http://p:1"}},
       .explicit_proxy = "http://o:9",
       .address = "http://a.test/",
       .proxy = "http://o:9"},
      {.name = "no_proxy holds for the option too",
       .env = {{"no_proxy", "127.0.0.1"}},
       .explicit_proxy = "http://o:9",
       .address = "http://127.0.0.1:8080/",
       .proxy = ""},
  };
  for (const Case& c : cases) {
    env = c.env;
    ProxySettings settings = ProxySettingsFromEnvironment(get);
    // Set after the environment is read, so it takes the place of whatever came from the
    // variables; cases without one leave it empty.
    settings.explicit_proxy = c.explicit_proxy;
    EXPECT_EQ(ProxyFor(settings, c.address), c.proxy) << c.name;
  }
  // Default-built settings with only explicit_proxy filled still give an empty result.
  ProxySettings off;
  off.explicit_proxy = "http://o:9";
  EXPECT_EQ(ProxyFor(off, "http://a.test/"), "") << "not enabled: direct";
}

// Each call returns how long to wait from the given moment until the reserved bytes are paid for:
// 500 bytes at 1000 per second takes 500 ms, a second 500 at the same moment queues to 1000 ms,
// and after 10 s idle the queue restarts at that moment, so 100 bytes costs 100 ms.
TEST(RateLimit, SpreadsTheBytesOfAllTransfersOverTime) {
  RateLimit limit(1000);  // bytes per second
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(limit.Reserve(500, start), std::chrono::milliseconds(500));
  // A second transfer at the same moment waits behind the first.
  EXPECT_EQ(limit.Reserve(500, start), std::chrono::milliseconds(1000));
  // Idle time is not saved up for a later burst.
  const auto later = start + std::chrono::seconds(10);
  EXPECT_EQ(limit.Reserve(100, later), std::chrono::milliseconds(100));
}

// Twelve threads pass through three slots; each records the peak number inside at once, and the 5
// ms sleep keeps holders overlapping so a loose bound would show.
TEST(RequestSlots, NeverLetMoreThanTheBoundThrough) {
  RequestSlots slots(3);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&] {
      RequestSlots::Hold hold(&slots, 0);
      const int now = ++inside;
      int seen = most.load();
      // On failure compare_exchange_weak reloads seen, so the loop ends once the stored peak is at
      // least now or the swap succeeds.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inside;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
}

// A slot set free goes to the lowest rank waiting, and within a rank to
// the one that came first.
TEST(RequestSlots, HandOutByRankThenByArrival) {
  // The one slot is taken first, so every thread below must queue.
  RequestSlots slots(1);
  slots.Acquire(0);
  struct Arrival {
    const char* name;
    std::int64_t rank;
  } arrivals[] = {{"a", 3}, {"b", 1}, {"c", 2}, {"d", 1}, {"e", 0}};
  std::mutex lock;
  std::string order;
  std::vector<std::thread> threads;
  for (const Arrival& arrival : arrivals) {
    // Each thread is started only after the one before it is counted as waiting, which fixes the
    // arrival order the test relies on.
    const std::size_t before = slots.Waiting();
    threads.emplace_back([&, arrival] {
      RequestSlots::Hold hold(&slots, arrival.rank);
      std::lock_guard guard(lock);
      order += arrival.name;
    });
    while (slots.Waiting() == before) std::this_thread::yield();
  }
  // Freeing the slot starts a chain in which each Hold hands it on as it goes out of scope: e
  // (rank 0), then b and d (rank 1, in arrival order), c (2), a (3), giving "ebdca".
  slots.Release();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, "ebdca");
  // Each call returns a larger rank than the one before it.
  const std::int64_t earlier = slots.NextRank();
  EXPECT_LT(earlier, slots.NextRank());
}

}  // namespace
}  // namespace folivex
