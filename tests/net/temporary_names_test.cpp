// The names of temporary files: what the parser reads back, what it takes
// for no temporary's name, and how a long target name is cut.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/temporary_names.h"

namespace folivex {
namespace {

// A name is a dot, the target, ".part-", the pid, an 8-digit lower-case hex run token and a
// counter. The parser also reads the form without a run token, taking the last marker when the
// target holds one too. It refuses a missing dot or target, an upper-case or 7-digit token, an
// empty or trailing counter and numbers too large.
TEST(TemporaryNames, AreReadBackByTheParserAndNothingElseIs) {
  const TemporaryName mine{4242, "89abcdef", 7};
  const Text made = TemporaryFileName("12.jpg", mine);
  EXPECT_EQ(made, ".12.jpg.part-4242-89abcdef-7");
  EXPECT_EQ(ParseTemporaryFileName(made), mine);
  EXPECT_EQ(DrawRunToken(4242).size(), 8u);

  struct Case {
    const char* name;
    Text file;
    std::optional<TemporaryName> parts;
  } cases[] = {
      {"another process", ".3.jpg.part-41-0123abcd-5", TemporaryName{41, "0123abcd", 5}},
      {"an older version's name", ".3.jpg.part-999999-0", TemporaryName{999999, "", 0}},
      {"a name holding the marker", ".a.part-1.pdf.part-2-00000000-3", TemporaryName{2, "00000000", 3}},
      {"a page", "3.jpg", std::nullopt},
      {"no leading dot", "3.jpg.part-1-0123abcd-5", std::nullopt},
      {"only the marker", ".part-1-0123abcd-5", std::nullopt},
      {"upper-case digits of the run", ".3.jpg.part-1-0123ABCD-5", std::nullopt},
      {"run of 7 digits", ".3.jpg.part-1-0123abc-5", std::nullopt},
      {"no counter", ".3.jpg.part-1-0123abcd-", std::nullopt},
      {"something after the counter", ".3.jpg.part-1-0123abcd-5x", std::nullopt},
      {"pid too large", ".3.jpg.part-99999999999-0", std::nullopt},
      {"counter too large", ".3.jpg.part-1-99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseTemporaryFileName(c.file), c.parts);
  }
}

TEST(TemporaryNames, KeepOnlyTheStartOfALongNameWholeCharactersOnly) {
  Text long_name = "a";
  for (int i = 0; i < 150; ++i) long_name += "\xB4\xBA";  // 春
  const Text made = TemporaryFileName(long_name + ".pdf", TemporaryName{1, "0123abcd", 1});
  // 40 bytes at most: "a" and 19 characters, never half of the 20th.
  Text expected_start = ".a";
  for (int i = 0; i < 19; ++i) expected_start += "\xB4\xBA";
  // The part before the marker includes the added leading dot; the ".pdf" is cut away with the
  // rest, and the shortened name still parses.
  EXPECT_EQ(made.substr(0, made.find(".part-")), expected_start);
  EXPECT_TRUE(ParseTemporaryFileName(made).has_value());
}

}  // namespace
}  // namespace folivex
