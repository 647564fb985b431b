// Every address people paste leads to the book's folder, and the addresses
// a page names are resolved as a browser resolves them.
#include "analysis/book_address.h"

#include <gtest/gtest.h>

namespace folivex {
namespace {

// The table pairs a pasted address with the folder BookFolderOf must give, and an empty folder
// means the address is refused. Query and fragment are cut off first, so the "/b/" inside "?a=/b/"
// never counts as part of the path. After that, a final index.html or mobile/ is dropped in any
// letter case, dot segments are collapsed and surrounding blanks are trimmed. The scheme keeps its
// case, a bare host gets "/" as its folder, and ftp or a missing scheme give an empty result.
TEST(BookAddress, EveryFormLeadsToTheBooksFolder) {
  struct Case {
    const char* address;
    const char* folder;
  } cases[] = {
      {"http://h.test/user/book/", "http://h.test/user/book/"},
      {"http://h.test/user/book", "http://h.test/user/book/"},
      {"http://h.test/user/book/index.html", "http://h.test/user/book/"},
      {"http://h.test/user/book/index.html#p=3", "http://h.test/user/book/"},
      {"http://h.test/user/book/?x=y#p=3", "http://h.test/user/book/"},
      {"http://h.test/user/book/mobile/index.html", "http://h.test/user/book/"},
      {"http://h.test/user/book/mobile/", "http://h.test/user/book/"},
      {"HTTPS://h.test/user/book/MOBILE/index.html?a=/b/", "HTTPS://h.test/user/book/"},
      {"  http://h.test/user/./x/../book/index.html  ", "http://h.test/user/book/"},
      {"http://h.test", "http://h.test/"},
      {"ftp://h.test/user/book/", ""},
      {"h.test/user/book/", ""},
      {"", ""},
  };
  // Each failure message prints the address, so the failing row is named.
  for (const Case& c : cases) EXPECT_EQ(BookFolderOf(c.address), c.folder) << c.address;
}

TEST(BookAddress, ReferencesResolveAsABrowserResolvesThem) {
  // The base has a query and a fragment, and relative references resolve against its directory,
  // mobile/. For example, "../javascript/config.js" climbs to book/, and "../../../../x.js" climbs
  // no higher than the root. "//cdn..." keeps the base's https, and "?page=2" keeps the path but
  // replaces the query. Fragments are dropped, and javascript:, data: and file: references resolve
  // to empty.
  const char* base = "https://h.test/u/book/mobile/index.html?v=1#p=2";
  struct Case {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"javascript/config.js?1700000000", "https://h.test/u/book/mobile/javascript/config.js?1700000000"},
      {"../javascript/config.js", "https://h.test/u/book/javascript/config.js"},
      {"../../../../x.js", "https://h.test/x.js"},
      {"/u/moved/", "https://h.test/u/moved/"},
      {"//cdn.test/u/book/a.jpg", "https://cdn.test/u/book/a.jpg"},
      {"http://other.test/book/#frag", "http://other.test/book/"},
      {"?page=2", "https://h.test/u/book/mobile/index.html?page=2"},
      {"./", "https://h.test/u/book/mobile/"},
      {"javascript:alert(1)", ""},
      {"data:text/plain,x", ""},
      {"file:///etc/passwd", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveAddress(base, c.reference), c.resolved) << c.reference;
}

// The page mixes tag and attribute letter case and uses double, single and no quotes. The inline
// script has no src and is skipped. The "src=no.js" inside another attribute's value must not be
// taken. The title's surrounding blanks are trimmed, and its bytes are kept as they are.
TEST(BookAddress, ScriptSourcesAndTitleOfAViewerPage) {
  const char* page =
      "<html><head><TITLE> \xE6\x98\xA5 </TITLE>\n"
      "<script src=\"javascript/jquery.js\"></script>\n"
      "<SCRIPT type='text/javascript' SRC='mobile/javascript/config.js?1'></SCRIPT>\n"
      "<script>var inline = 1;</script>\n"
      "<script data-x=\"src=no.js\" src=viewer.js defer></script></head></html>";
  EXPECT_EQ(ScriptSources(page),
            (std::vector<Text>{"javascript/jquery.js", "mobile/javascript/config.js?1", "viewer.js"}));
  EXPECT_EQ(HtmlTitle(page), "\xE6\x98\xA5");
  // A title with no closing tag gives an empty title.
  EXPECT_EQ(HtmlTitle("<html><title>unterminated"), "");
}

}  // namespace
}  // namespace folivex
