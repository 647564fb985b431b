// The viewer's configuration script: what is read from scripts as hosts
// write them, and that hostile scripts cost bounded time and memory.
#include "analysis/viewer_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folivex {
namespace {

using List = ViewerConfig::PageList;

// Each case gives one script and every field expected from it: no count is nullopt, no title is
// empty, and no list is List::None with no pages.
TEST(ViewerConfig, ReadsCountTitleAndListAsHostsWriteThem) {
  struct Case {
    const char* name;
    std::string script;
    // nullopt marks a script in which no count was found at all.
    std::optional<std::int64_t> count;
    std::string title;
    // Listed when an array sits under a key ending in _pages and Encrypted when such a key holds a
    // string; only the first such key is read, so later_pages adds nothing in its case.
    List list;
    // Names in list order; an entry with no usable name stays as an empty string so the names
    // after it keep their page numbers.
    std::vector<std::string> pages;
  } cases[] = {
      {"assignments",
       "var bookConfig=new Object();\nbookConfig.totalPageCount=24;\nbookConfig.bookTitle=\"Spring\";\n",
       24,
       "Spring",
       List::None,
       {}},
      {"spaces, single quotes and comments",
       "// generated\nbookConfig.totalPageCount = 7 ; /* pages */ bookConfig.bookTitle = 'It\\'s';",
       7,
       "It's",
       List::None,
       {}},
      {"escapes: \\u, surrogate pairs, \\/ and \\x",
       "bookConfig.bookTitle=\"\\u6625\\u5929 \\ud83d\\ude00 a\\/b \\x41\";",
       std::nullopt,
       "\xE6\x98\xA5\xE5\xA4\xA9 \xF0\x9F\x98\x80 a/b A",
       List::None,
       {}},
      {"a count as a quoted number", "bookConfig.totalPageCount=\"12\";", 12, "", List::None, {}},
      {"totalPageCount wins over pageCount", "x={\"pageCount\":5};bookConfig.totalPageCount=9;", 9, "", List::None, {}},
      {"pageCount inside an object", "var meta2={\"pageCount\": 31, \"w\": 800};", 31, "", List::None, {}},
      {"the meta object's title when there is no bookTitle",
       "bookConfig.meta={\"author\":\"A\",\"title\":\"From meta\",\"x\":{\"title\":\"nested\"}};",
       std::nullopt,
       "From meta",
       List::None,
       {}},
      {"bookTitle wins over meta",
       "bookConfig.meta={\"title\":\"M\"};bookConfig.bookTitle=\"B\";",
       std::nullopt,
       "B",
       List::None,
       {}},
      {"a listed book, names in page order, thumbnails passed over",
       "var folivex_pages=[{\"n\":[\"3f1c9a.jpg\",\"3f1c9a_s.jpg\"],\"t\":\"..\\/files\\/thumb\\/3f1c9a.jpg\"},"
       "{\"t\":\"x\",\"n\":[\"77ab.webp\"]},{\"n\":[\"e0.jpg\"]}];",
       std::nullopt,
       "",
       List::Listed,
       {"3f1c9a.jpg", "77ab.webp", "e0.jpg"}},
      {"any key ending in _pages, quoted or assigned",
       "bookConfig.other_pages = [{\"n\":[\"a.jpg\"]}]; var later_pages=[{\"n\":[\"z.jpg\"]}];",
       std::nullopt,
       "",
       List::Listed,
       {"a.jpg"}},
      {"bare names and entries without a name keep their place",
       "var x_pages=[\"a.jpg\",{\"t\":\"only-thumb.jpg\"},{\"n\":[]},{\"n\":\"d.jpg\"}];",
       std::nullopt,
       "",
       List::Listed,
       {"a.jpg", "", "", "d.jpg"}},
      {"an encrypted list",
       "bookConfig.totalPageCount=3;var folivex_pages=\"U2FsdGVkX19mZxQ0\";",
       3,
       "",
       List::Encrypted,
       {}},
      {"keys inside strings and comments are not keys",
       "var s=\"bookConfig.totalPageCount=99;\"; // bookTitle=\"no\"\n/* x_pages=[\"n.jpg\"] */",
       std::nullopt,
       "",
       List::None,
       {}},
      {"a comparison is no assignment", "if (totalPageCount == 4) {}", std::nullopt, "", List::None, {}},
      {"a count beyond 64 bits saturates",
       "bookConfig.totalPageCount=99999999999999999999999;",
       std::numeric_limits<std::int64_t>::max(),
       "",
       List::None,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewerConfig config = ReadViewerConfig(c.script);
    EXPECT_EQ(config.page_count, c.count);
    EXPECT_EQ(config.title, c.title);
    EXPECT_EQ(config.page_list, c.list);
    EXPECT_EQ(config.pages, c.pages);
    // listed counts the entries seen, which equals pages.size() here because no case reaches
    // kMaxListedPages.
    EXPECT_EQ(config.listed, c.pages.size());
  }
}

// Broken and hostile scripts end in bounded work with what could be read.
TEST(ViewerConfig, HostileScriptsAreReadInBoundedTimeAndMemory) {
  // A string never closed yields an empty result instead of a title read to the end of the script.
  EXPECT_TRUE(ReadViewerConfig("bookConfig.bookTitle=\"never ends").Empty());
  // 2^20 = 1,048,576 unclosed brackets must be read in bounded time and memory and yield nothing.
  EXPECT_TRUE(ReadViewerConfig(std::string(1 << 20, '[')).Empty());
  // Past nesting just as deep, the pageCount key is still found and gives 3.
  EXPECT_TRUE(ReadViewerConfig("x=" + std::string(1 << 20, '{') + "\"pageCount\":3").page_count == 3);

  // A list of a million entries keeps the cap and counts them all.
  std::string huge = "var folivex_pages=[";
  // Only the first entry has no leading comma, so the list holds a million well-formed entries.
  for (int i = 0; i < 1000000; ++i) huge += i ? ",{\"n\":[\"p.jpg\"]}" : "{\"n\":[\"p.jpg\"]}";
  huge += "];";
  const ViewerConfig config = ReadViewerConfig(huge);
  EXPECT_EQ(config.page_list, List::Listed);
  // Only kMaxListedPages names are kept, while listed still counts all 1,000,000 entries.
  EXPECT_EQ(config.pages.size(), kMaxListedPages);
  EXPECT_EQ(config.listed, 1000000u);

  // A list cut off in the middle keeps the entries before the cut.
  const ViewerConfig cut = ReadViewerConfig("var a_pages=[{\"n\":[\"1.jpg\"]},{\"n\":[\"2.jp");
  // The second entry breaks inside its name string, so only the complete first name is kept.
  EXPECT_EQ(cut.pages, std::vector<std::string>{"1.jpg"});
}

TEST(ViewerConfig, OnlyPlainFileNamesArePictureNames) {
  struct Case {
    const char* name;
    bool usable;
  } cases[] = {
      {"3f1c9a.jpg", true}, {"page_1-b.webp", true},
      {"", false},          {".", false},
      {"..", false},        {"../x.jpg", false},
      {"a/b.jpg", false},   {"a\\b.jpg", false},
      {"a.jpg?x=1", false}, {"a#b", false},
      {"a b.jpg", false},   {"a%2e.jpg", false},
      {"a\r\nX: y", false}, {"\xE6\x98\xA5.jpg", false},
  };
  // Accepted here are only names of ASCII letters, digits, underscore, hyphen and dot; dot names,
  // path separators, query and fragment signs, spaces, percent escapes, line breaks and non-ASCII
  // bytes are all refused.
  for (const Case& c : cases) EXPECT_EQ(UsablePictureName(c.name), c.usable) << c.name;
  // A 256-character name is refused even though each of its characters is plain.
  EXPECT_FALSE(UsablePictureName(std::string(256, 'a')));
}

}  // namespace
}  // namespace folivex
