// Addresses as a fetch takes them: references resolved as a browser
// resolves them, and which addresses share a host.
#include <gtest/gtest.h>

#include <optional>

#include "net/address.h"

namespace folivex {
namespace {

// The base carries a port, a query and a file name, so each case shows what survives: a
// scheme-relative reference takes the base's scheme, a rooted one keeps host and port, a relative
// one replaces "1.jpg", and "?page=2" keeps the path but swaps the query. Fragments drop, outer
// spaces trim, "../" stops at the root, and other schemes or an empty host give nullopt.
TEST(Redirects, ResolveAsABrowserDoes) {
  struct Case {
    const char* location;
    std::optional<Text> resolved;
  } cases[] = {
      {"http://other.test/p.jpg", "http://other.test/p.jpg"},
      {"HTTPS://other.test", "HTTPS://other.test"},
      {"//cdn.test/a/b.jpg", "http://cdn.test/a/b.jpg"},
      {"/root.jpg", "http://h.test:8080/root.jpg"},
      {"next.jpg", "http://h.test:8080/book/files/next.jpg"},
      {"../up.jpg?x=1#frag", "http://h.test:8080/book/up.jpg?x=1"},
      {"../../../../top.jpg", "http://h.test:8080/top.jpg"},
      {"./same/./x/../y.jpg", "http://h.test:8080/book/files/same/y.jpg"},
      // An absolute reference has its dot segments folded as well.
      {"http://other.test/a/./b/../c.jpg?x=../y", "http://other.test/a/c.jpg?x=../y"},
      {"?page=2", "http://h.test:8080/book/files/1.jpg?page=2"},
      {"  spaced.jpg ", "http://h.test:8080/book/files/spaced.jpg"},
      {"ftp://h.test/1.jpg", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"http:///no-host", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(ResolveReference("http://h.test:8080/book/files/1.jpg?v=1", c.location), c.resolved);
  }
  // Case, user info and a default port are ignored, but scheme, another port or a longer host all
  // make the hosts differ.
  EXPECT_TRUE(SameHost("http://H.test/a", "http://h.test:80/b"));
  EXPECT_TRUE(SameHost("https://h.test/a", "https://user@h.test:443/"));
  EXPECT_FALSE(SameHost("http://h.test/a", "https://h.test/a"));
  EXPECT_FALSE(SameHost("http://h.test/a", "http://h.test:8080/a"));
  EXPECT_FALSE(SameHost("http://h.test/a", "http://h.test.evil/a"));
}

}  // namespace
}  // namespace folivex
