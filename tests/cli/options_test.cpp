/*
 * Tests of the command-line parser and its helpers, each driven by a table of named cases traced
 * with SCOPED_TRACE so that a failure names its row. An accepted command line must give a
 * CliOptions whose checked fields all match the row, and a refused one must give no options and
 * exactly the expected error text, so changing the wording of a message breaks these tests.
 * Further tests cover the PDF coding options, help and version without an address, request options
 * kept as typed, rate and size suffixes, address lists and page selection.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace folivex {
namespace {

// The rows show the defaults that hold when an option is absent: output ".", 10 threads, 3
// attempts, no timeout, and every flag off. Addresses keep their order, and options may come
// before or after them.
TEST(ParseCommandLine, GoodCommandLines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    // attempts is the total number of fetches: --tries sets it directly, while --retries n gives n
    // + 1, so "--retries 4" gives 5 and "--retries=0" gives 1.
    int threads, attempts;
    // This stays empty unless --timeout is given; "--timeout 7" gives 7.
    std::optional<int> timeout;
    bool pdf, overwrite, quiet;
    std::vector<std::string> urls;
  } cases[] = {
      {"one address, defaults",
       {"http://h/b/index.html"},
       ".",
       10,
       3,
       {},
       false,
       false,
       false,
       {"http://h/b/index.html"}},
      {"short options with separate values",
       {"-o", "out", "-j", "4", "u1", "u2"},
       "out",
       4,
       3,
       {},
       false,
       false,
       false,
       {"u1", "u2"}},
      {"attached values and a group", {"-qj32", "-oout", "u"}, "out", 32, 3, {}, false, false, true, {"u"}},
      {"long options with = and with a separate value",
       {"--output=d", "--threads", "1", "--tries=5", "--timeout", "7", "--pdf", "--overwrite", "u"},
       "d",
       1,
       5,
       7,
       true,
       true,
       false,
       {"u"}},
      {"--retries counts after the first fetch", {"--retries", "4", "u"}, ".", 10, 5, {}, false, false, false, {"u"}},
      {"no retries at all", {"--retries=0", "u"}, ".", 10, 1, {}, false, false, false, {"u"}},
      {"an address list alone", {"-i", "-"}, ".", 10, 3, {}, false, false, false, {}},
      {"-- ends the options", {"--", "-not-an-option"}, ".", 10, 3, {}, false, false, false, {"-not-an-option"}},
      {"options after addresses", {"u", "--pdf"}, ".", 10, 3, {}, true, false, false, {"u"}},
  };
  // Each row is parsed on its own, so no state is carried from one row into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    // ASSERT returns from the whole test, so a failed row stops the later rows and *parsed.options
    // is never read while empty.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const CliOptions& o = *parsed.options;
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.threads, c.threads);
    EXPECT_EQ(o.attempts, c.attempts);
    EXPECT_EQ(o.timeout_seconds, c.timeout);
    EXPECT_EQ(o.pdf, c.pdf);
    EXPECT_EQ(o.overwrite, c.overwrite);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.urls, c.urls);
  }
}

// The rows fix the accepted ranges: threads 1 to 32, tries 1 to 100, retries 0 to 99, timeout 1 to
// 3600 seconds and pdf-quality 1 to 100. A header must be 'Name: value' with a name and no CR or
// LF, a user agent may hold no line break, and flags refuse "=value".
TEST(ParseCommandLine, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"no address", {}, "no book address given"},
      {"no address, only options", {"-j", "4"}, "no book address given"},
      {"unknown long option", {"--speed", "u"}, "unknown option '--speed'"},
      {"unknown short option", {"-x", "u"}, "unknown option '-x'"},
      {"missing value", {"u", "--threads"}, "--threads needs a value"},
      {"value for a flag", {"--pdf=yes", "u"}, "--pdf takes no value"},
      {"threads out of range", {"-j", "33", "u"}, "--threads takes a whole number from 1 to 32, not '33'"},
      {"threads not a number", {"-j", "4x", "u"}, "--threads takes a whole number from 1 to 32, not '4x'"},
      {"zero threads", {"-j0", "u"}, "--threads takes a whole number from 1 to 32, not '0'"},
      {"tries zero", {"--tries", "0", "u"}, "--tries takes a whole number from 1 to 100, not '0'"},
      {"retries negative", {"--retries", "-1", "u"}, "--retries takes a whole number from 0 to 99, not '-1'"},
      {"header without a colon", {"--header", "X-Token abc", "u"}, "--header takes 'Name: value', not 'X-Token abc'"},
      {"header with an empty name", {"--header", ": v", "u"}, "--header takes 'Name: value', not ': v'"},
      {"header smuggling a line",
       {"--header", "A: b\r\nHost: evil", "u"},
       "--header takes 'Name: value', not 'A: b\r\nHost: evil'"},
      {"agent smuggling a line", {"--user-agent", "a\nb", "u"}, "--user-agent cannot hold a line break"},
      {"rate without a number",
       {"--limit-rate", "k", "u"},
       "--limit-rate takes bytes per second such as 500k or 2M, not 'k'"},
      {"rate with a unit of its own",
       {"--limit-rate", "5kb", "u"},
       "--limit-rate takes bytes per second such as 500k or 2M, not '5kb'"},
      {"empty input file", {"-i", ""}, "--input-file needs a file, or - for standard input"},
      {"negative timeout", {"--timeout=-1", "u"}, "--timeout takes a number of seconds from 1 to 3600, not '-1'"},
      {"bad page list", {"--pages", "3-1", "u"}, "--pages: '3-1' is not a page or a range like 3, 5-9 or 30-"},
      {"empty page item", {"--pages", "1,,2", "u"}, "--pages: '' is not a page or a range like 3, 5-9 or 30-"},
      {"empty title", {"--title=", "u"}, "--title needs a text"},
      {"PDF quality zero", {"--pdf-quality", "0", "u"}, "--pdf-quality takes a whole number from 1 to 100, not '0'"},
      {"PDF quality over 100",
       {"--pdf-quality=101", "u"},
       "--pdf-quality takes a whole number from 1 to 100, not '101'"},
      {"PDF quality as a fraction",
       {"--pdf-quality", "0.9", "u"},
       "--pdf-quality takes a whole number from 1 to 100, not '0.9'"},
      {"value for the lossless flag", {"--pdf-lossless=yes", "u"}, "--pdf-lossless takes no value"},
  };
  // EXPECT rather than ASSERT here, so every bad row is checked even when an earlier one fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, c.message);
  }
}

// How decoded pages go into the PDF: a JPEG quality of 88 unless asked,
// each option on its own, the last quality given winning.
TEST(ParseCommandLine, PdfPageCoding) {
  // The quality is 88 unless given; when it is given twice the later value wins (1 then 100 gives
  // 100), and --pdf-lossless leaves the quality at 88.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int quality;
    bool lossless;
  } cases[] = {
      {"defaults", {"u"}, 88, false},
      {"a quality", {"--pdf", "--pdf-quality", "75", "u"}, 75, false},
      {"the ends of the range", {"--pdf-quality=1", "--pdf-quality=100", "u"}, 100, false},
      {"lossless", {"--pdf-lossless", "u"}, 88, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->pdf_quality, c.quality);
    EXPECT_EQ(parsed.options->pdf_lossless, c.lossless);
  }
}

// Unlike a bare "-j 4", which is refused with "no book address given", these single arguments
// still give options.
TEST(ParseCommandLine, HelpAndVersionNeedNoAddress) {
  for (const char* arg : {"-h", "--help", "--version"}) {
    SCOPED_TRACE(arg);
    EXPECT_TRUE(ParseCommandLine({arg}).options);
  }
}

// The strings are kept exactly as typed: both headers in order (even "X-B:2" with no space), an
// empty proxy, and both input files, where the attached form "-i-" gives "-".
TEST(ParseCommandLine, RequestOptionsAreKeptAsGiven) {
  const ParsedCommandLine parsed = ParseCommandLine(
      {"--user-agent", "Reader/2", "--referer=http://h/shelf", "--header", "X-A: 1", "--header", "X-B:2", "--cookies",
       "c.txt", "--proxy", "", "--limit-rate", "1.5M", "--report", "r.json", "-i", "a.txt", "-i-"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const CliOptions& o = *parsed.options;
  EXPECT_EQ(o.user_agent, "Reader/2");
  EXPECT_EQ(o.referer, "http://h/shelf");
  EXPECT_EQ(o.headers, (std::vector<std::string>{"X-A: 1", "X-B:2"}));
  EXPECT_EQ(o.cookies_file, "c.txt");
  EXPECT_EQ(o.proxy, "") << "an empty proxy is kept: it means direct";
  // 1.5M is binary: 1.5 × 1048576 = 1572864 bytes per second.
  EXPECT_EQ(o.limit_rate, 1572864);
  EXPECT_EQ(o.report_file, "r.json");
  EXPECT_EQ(o.input_files, (std::vector<std::string>{"a.txt", "-"}));
}

// The suffixes k, M and g are binary in either case: 500k = 500 × 1024 = 512000 and 0.5K = 512.
// Empty text, zero, negatives, a lone unit, two dots and a space before the unit all give nullopt.
TEST(ParseRate, TakesBytesPerSecondWithBinarySuffixes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> rate;
  } cases[] = {
      {"100000", 100000},      {"500k", 512000},    {"2M", 2097152},        {"0.5K", 512},
      {"1g", 1073741824LL},    {"", std::nullopt},  {"0", std::nullopt},    {"-5k", std::nullopt},
      {"1.2.3", std::nullopt}, {"M", std::nullopt}, {"10 k", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRate(c.text), c.rate) << c.text;
}

// CR LF and LF line ends both work; blank lines, lines of spaces only and lines whose first
// non-space character is '#' are dropped; surrounding spaces are trimmed, and a last line with no
// line end still counts.
TEST(AddressesInList, SkipsBlankLinesAndComments) {
  EXPECT_EQ(AddressesInList("# my shelf\r\n\nhttp://a/index.html\r\n   \n  http://b/index.html  \n"
                            "\t# indented comment\nhttp://c/index.html"),
            (std::vector<std::string>{"http://a/index.html", "http://b/index.html", "http://c/index.html"}));
  // Empty text gives no addresses rather than one empty address.
  EXPECT_TRUE(AddressesInList("").empty());
}

// Select(count) gives the pages sorted, without duplicates and clipped to 1..count: "8-" with 10
// pages gives 8, 9, 10, "3,1,3,2-3" gives 1, 2, 3, and a page or an open start past the end gives
// nothing.
TEST(PageList, SelectsThePagesOfTheBook) {
  struct Case {
    const char* list;
    int count;
    std::vector<int> pages;
  } cases[] = {
      {"1-3,5,8-", 10, {1, 2, 3, 5, 8, 9, 10}},
      {"5", 3, {}},
      {"2-100", 4, {2, 3, 4}},
      {"3,1,3,2-3", 5, {1, 2, 3}},
      {"7-", 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string error;
    // Parse reports a refusal through the error pointer, which the ASSERT below prints.
    const auto list = PageList::Parse(c.list, &error);
    ASSERT_TRUE(list) << error;
    EXPECT_EQ(list->Select(c.count), c.pages);
  }
}

// Accepted sizes run from 1K to 1G inclusive, with one binary unit letter K, M or G in either case
// or none at all for bytes. A fraction is allowed: 1.5M = 1.5 × 2^20 = 3 × 2^19 = 1572864; 1025M
// lies above 1G and 1023 below 1K.
TEST(ParseCommandLine, MaxPageSizeTakesASizeWithAUnit) {
  struct Case {
    const char* name;
    std::string value;
    std::optional<std::uint64_t> bytes;  // nothing: refused
  } cases[] = {
      {.name = "mebibytes", .value = "64M", .bytes = 64ULL << 20},
      {.name = "kibibytes, small letter", .value = "500k", .bytes = 500ULL << 10},
      {.name = "gibibyte, the most", .value = "1G", .bytes = 1ULL << 30},
      {.name = "plain bytes", .value = "2048", .bytes = 2048},
      {.name = "below 1K", .value = "1023", .bytes = std::nullopt},
      {.name = "above 1G", .value = "1025M", .bytes = std::nullopt},
      {.name = "a fraction", .value = "1.5M", .bytes = 3ULL << 19},
      {.name = "overflowing", .value = "99999999999999G", .bytes = std::nullopt},
      {.name = "unknown unit", .value = "5T", .bytes = std::nullopt},
      {.name = "two letters", .value = "5MB", .bytes = std::nullopt},
      {.name = "no number", .value = "M", .bytes = std::nullopt},
      {.name = "negative", .value = "-5M", .bytes = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedCommandLine parsed = ParseCommandLine({"--max-page-size", c.value, "u"});
    // Every refused value gets the same message with the value quoted, and continue skips the byte
    // check.
    if (!c.bytes) {
      EXPECT_FALSE(parsed.options);
      EXPECT_EQ(parsed.error, "--max-page-size takes a size from 1K to 1G, such as 500K or 64M, not '" + c.value + "'");
      continue;
    }
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->max_page_bytes, c.bytes);
  }
  // Without the option max_page_bytes stays empty rather than holding a number.
  const ParsedCommandLine without = ParseCommandLine({"u"});
  ASSERT_TRUE(without.options);
  EXPECT_FALSE(without.options->max_page_bytes);
}

}  // namespace
}  // namespace folivex
