/*
 * Turns folivex-dl's command line into a CliOptions through one table of option rows.
 * ParseCommandLine walks the arguments and finds each option's row by its long or short name. It
 * takes the value from "=", from the rest of a short group or from the next argument, and Apply
 * checks it against the row's range or its own rule. UsageText builds --help from the same rows
 * through HelpLines, with the defaults read from a default-built CliOptions, so the help shows the
 * values parsing starts from. ParseRate, AddressesInList and PageList parse sizes, address lists
 * and page lists for the rest of the run.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace folivex {
namespace {

// A whole decimal number within [low, high]; nothing else accepted.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars refuses a leading '+' or blank, and the end check refuses trailing text such as
  // "4x". A leading minus does parse, so "-3" reaches the range check and is refused when low is
  // 1. A number too large for int sets ec and is refused too.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Used on values that must stay on one line: the User-Agent, the Referer, the proxy and extra
// headers.
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Every option of folivex-dl, in the order --help lists them. A row says
// what the option is called, what its value is and what it does; the help
// text, the man page and the completion are made from these rows, and
// Apply's switch over the ids makes a row without its handling a build
// error.
enum class OptionId {
  InputFile,
  Output,
  Threads,
  Tries,
  Retries,
  Timeout,
  MaxPageSize,
  Pages,
  Title,
  Pdf,
  PdfQuality,
  PdfLossless,
  Overwrite,
  SmallPages,
  UserAgent,
  Referer,
  Header,
  Cookies,
  Proxy,
  CaCert,
  LimitRate,
  Report,
  Quiet,
  Version,
  Help,
};

// A row's low and high mean something only for options Apply reads with ParseNumber; other rows
// carry 0, 0.
struct OptionRow {
  OptionId id;
  const char* long_name;
  char short_name;         // 0 when none
  const char* value_name;  // as --help shows the value; null: the option takes none
  int low, high;           // the range of a whole-number value
  const char* help;        // what it does; "{range}" and "{default}" are filled in
  const char* example;     // shown after the text as "(e.g. ...)"; null: none
};

// Rows with 0, 0 as their range check their values in Apply by rules of their own (sizes, rates,
// page lists, empty text).
constexpr OptionRow kOptions[] = {
    {OptionId::InputFile, "input-file", 'i', "FILE", 0, 0,
     "book addresses, one a line; blank lines and # comments skipped; - reads standard input", "-i books.txt"},
    {OptionId::Output, "output", 'o', "DIR", 0, 0, "where the book folders go (default: here)", "-o ~/books"},
    {OptionId::Threads, "threads", 'j', "N", 1, kMaxThreads,
     "requests in flight across the run, {range} (default {default})", "-j 16"},
    {OptionId::Tries, "tries", 0, "N", 1, 100, "fetches of a page in all, {range} (default {default})", "--tries 5"},
    {OptionId::Retries, "retries", 0, "N", 0, 99, "fetches after the first, {range} (default {default})",
     "--retries 4"},
    {OptionId::Timeout, "timeout", 0, "SECS", 1, 3600,
     "give up on a connection or a transfer silent this long, {range} (default: 15 s to connect, 30 s without "
     "data), or slower than 1 KiB/s for that long",
     "--timeout 20"},
    {OptionId::MaxPageSize, "max-page-size", 0, "SIZE", 0, 0,
     "refuse larger page images; K, M, G suffixes, 1K to 1G (default 64M; a book page: at most 16M)",
     "--max-page-size 200M"},
    {OptionId::Pages, "pages", 0, "LIST", 0, 0, "only these pages", "--pages 1-20,25,30-"},
    {OptionId::Title, "title", 0, "TEXT", 0, 0, "name the folder and the PDF TEXT instead of the title",
     "--title 'May issue'"},
    {OptionId::Pdf, "pdf", 0, nullptr, 0, 0,
     "also write <name>.pdf beside the folder; JPEG pages go in as they are, WebP and other pages as JPEG", "--pdf"},
    {OptionId::PdfQuality, "pdf-quality", 0, "Q", 1, 100,
     "the JPEG quality of those pages, {range} (default {default})", "--pdf-quality 75"},
    {OptionId::PdfLossless, "pdf-lossless", 0, nullptr, 0, 0,
     "store those pages losslessly instead: every pixel, about ten times the size", "--pdf-lossless"},
    {OptionId::Overwrite, "overwrite", 0, nullptr, 0, 0,
     "fetch every page again; without it, complete pages on disk are kept, so a rerun resumes", "--overwrite"},
    {OptionId::SmallPages, "small-pages", 0, nullptr, 0, 0,
     "save the smaller pictures the host makes for phones instead of the full-resolution ones", "--small-pages"},
    {OptionId::UserAgent, "user-agent", 0, "TEXT", 0, 0, "the User-Agent sent", "--user-agent 'Reader/2'"},
    {OptionId::Referer, "referer", 0, "URL", 0, 0, "the Referer sent", "--referer https://example.com/shelf"},
    {OptionId::Header, "header", 0, "'N: V'", 0, 0,
     "one more request header; repeatable. Headers follow redirects, but Cookie and Authorization ones only to "
     "the first address's host and port",
     "--header 'Accept-Language: zh-CN'"},
    {OptionId::Cookies, "cookies", 0, "FILE", 0, 0,
     "send the matching cookies of a Netscape cookies.txt file; after a redirect, those matching the new "
     "address",
     "--cookies cookies.txt"},
    {OptionId::Proxy, "proxy", 0, "URL", 0, 0,
     "go through this proxy; without it http_proxy, https_proxy, ALL_PROXY and no_proxy are read as curl reads "
     "them; --proxy '' goes direct",
     "--proxy http://proxy:3128"},
    {OptionId::CaCert, "cacert", 0, "FILE", 0, 0,
     "trust the certificate authorities of this PEM file instead of the system's (not on Windows, which "
     "trusts its own store)",
     "--cacert ca.pem"},
    {OptionId::LimitRate, "limit-rate", 0, "RATE", 0, 0, "bytes per second for the whole run, k and M suffixes",
     "--limit-rate 500k"},
    {OptionId::Report, "report", 0, "FILE", 0, 0,
     "write the run as JSON: each book and page, its file, outcome, bytes, attempts and failure; FILE is a new "
     "or regular file, - is standard output",
     "--report run.json"},
    {OptionId::Quiet, "quiet", 'q', nullptr, 0, 0, "print only errors and the summary's failures", "-q"},
    {OptionId::Version, "version", 0, nullptr, 0, 0, "print the version and exit", nullptr},
    {OptionId::Help, "help", 'h', nullptr, 0, 0, "print this help and exit", nullptr},
};

// The default --help names for an option with "{default}" in its text.
std::string DefaultText(OptionId id) {
  // The defaults come from a default-built CliOptions, so --help shows the values parsing starts
  // from. Retries is shown as one less than the attempts, since --retries counts only the fetches
  // after the first.
  const CliOptions defaults;
  switch (id) {
    case OptionId::Threads: return std::to_string(defaults.threads);
    case OptionId::Tries: return std::to_string(defaults.attempts);
    case OptionId::Retries: return std::to_string(defaults.attempts - 1);
    case OptionId::PdfQuality: return std::to_string(defaults.pdf_quality);
    // Only rows whose help holds "{default}" reach here with a value; the others spell their
    // default in their text or have none.
    default: return std::string();
  }
}

// Names must match whole: "--thread" is an unknown option, not an abbreviation.
const OptionRow* FindLong(const std::string& name) {
  for (const OptionRow& o : kOptions) {
    if (name == o.long_name) return &o;
  }
  return nullptr;
}

const OptionRow* FindShort(char c) {
  for (const OptionRow& o : kOptions) {
    if (o.short_name == c) return &o;
  }
  return nullptr;
}

// "--threads takes a whole number from 1 to 32, not 'x'"
std::string NumberError(const OptionRow& o, const std::string& value, const char* unit = "a whole number") {
  return "--" + std::string(o.long_name) + " takes " + unit + " from " + std::to_string(o.low) + " to " +
         std::to_string(o.high) + ", not '" + value + "'";
}

// Applies one option; an error message when its value is bad.
std::string Apply(CliOptions& options, const OptionRow& o, const std::string& value) {
  // Parsed again at each call, so the check and the read below give the same value.
  const auto number = [&] { return ParseNumber(value, o.low, o.high); };
  switch (o.id) {
    case OptionId::Output:
      if (value.empty()) return "--output needs a folder";
      options.output = value;
      break;
    case OptionId::Threads:
      if (!number()) return NumberError(o, value);
      options.threads = *number();
      break;
    case OptionId::Tries:
      if (!number()) return NumberError(o, value);
      options.attempts = *number();
      break;
    case OptionId::Retries:
      if (!number()) return NumberError(o, value);
      // --tries and --retries write the same field, so the later one on the line wins: "--tries 5
      // --retries 2" gives 3 attempts.
      options.attempts = *number() + 1;
      break;
    case OptionId::InputFile:
      if (value.empty()) return "--input-file needs a file, or - for standard input";
      // Repeatable: each -i adds a list, and a line with only lists and no URL still counts as
      // naming books.
      options.input_files.push_back(value);
      break;
    case OptionId::UserAgent:
      if (HasLineBreak(value)) return "--user-agent cannot hold a line break";
      options.user_agent = value;
      break;
    case OptionId::Referer:
      if (HasLineBreak(value)) return "--referer cannot hold a line break";
      options.referer = value;
      break;
    case OptionId::Header: {
      const std::size_t colon = value.find(':');
      // The name needs at least one byte before the colon and no space or tab in it. "X Y: z" is
      // refused, while "Accept-Language: zh-CN" passes, because its space follows the colon. With
      // no blank at all, find_first_of gives npos, which is never below colon.
      if (colon == std::string::npos || colon == 0 || value.find_first_of(" \t") < colon || HasLineBreak(value)) {
        return "--header takes 'Name: value', not '" + value + "'";
      }
      options.headers.push_back(value);
      break;
    }
    case OptionId::Cookies:
      if (value.empty()) return "--cookies needs a cookies.txt file";
      options.cookies_file = value;
      break;
    case OptionId::Proxy:
      if (HasLineBreak(value)) return "--proxy cannot hold a line break";
      options.proxy = value;
      break;
    case OptionId::CaCert:
      if (value.empty()) return "--cacert needs a PEM file";
      // Refused where the fetch layer cannot take an authority file, rather than accepted and
      // ignored.
      if (!FetchTakesAuthorityFile()) {
        return "--cacert is not available here: add the authority to the system's certificate store";
      }
      options.authority_file = value;
      break;
    case OptionId::LimitRate: {
      const auto rate = ParseRate(value);
      if (!rate) return "--limit-rate takes bytes per second such as 500k or 2M, not '" + value + "'";
      options.limit_rate = *rate;
      break;
    }
    case OptionId::Report:
      if (value.empty()) return "--report needs a file name";
      options.report_file = value;
      break;
    case OptionId::Timeout:
      if (!number()) return NumberError(o, value, "a number of seconds");
      options.timeout_seconds = *number();
      break;
    case OptionId::MaxPageSize: {
      // The same sizes as --limit-rate, 1K to 1G.
      const auto size = ParseRate(value);
      // 1LL << 10 is 1024 (1K) and 1LL << 30 is 1G, so a plain "500" is 500 bytes and refused.
      if (!size || *size < (1LL << 10) || *size > (1LL << 30)) {
        return "--max-page-size takes a size from 1K to 1G, such as 500K or 64M, not '" + value + "'";
      }
      options.max_page_bytes = static_cast<std::uint64_t>(*size);
      break;
    }
    case OptionId::Pages: {
      std::string error;
      // Parse's empty result is stored first and then checked. A later --pages replaces an earlier
      // one instead of joining it.
      options.pages = PageList::Parse(value, &error);
      if (!options.pages) return "--pages: " + error;
      break;
    }
    case OptionId::Title:
      if (value.empty()) return "--title needs a text";
      options.title = value;
      break;
    // Flags only ever turn on; no option turns them off again.
    case OptionId::Pdf: options.pdf = true; break;
    case OptionId::PdfQuality:
      if (!number()) return NumberError(o, value);
      options.pdf_quality = *number();
      break;
    case OptionId::PdfLossless: options.pdf_lossless = true; break;
    case OptionId::Overwrite: options.overwrite = true; break;
    case OptionId::SmallPages: options.small_pictures = true; break;
    case OptionId::Quiet: options.quiet = true; break;
    case OptionId::Version: options.show_version = true; break;
    case OptionId::Help: options.show_help = true; break;
  }
  return std::string();
}

// The option's lines of --help: its names and value in a column of 25,
// then the text (ranges, defaults and the example filled in), wrapped at 80.
std::string HelpLines(const OptionRow& o) {
  constexpr std::size_t kColumn = 25, kWidth = 80;
  // Without a short name, six spaces stand in for "  -x, " so the long names line up.
  std::string head = o.short_name ? std::string("  -") + o.short_name + ", --" : std::string("      --");
  head += o.long_name;
  if (o.value_name) head += std::string(" ") + o.value_name;
  std::string text = o.help;
  const auto fill = [&](std::string_view key, const std::string& with) {
    const std::size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), with);
  };
  fill("{range}", std::to_string(o.low) + " to " + std::to_string(o.high));
  fill("{default}", DefaultText(o.id));
  if (o.example) {
    // The example stays on one line: its spaces are held apart from the
    // wrapping below as \x01 and put back when a line is written.
    std::string example = std::string("e.g. ") + o.example;
    // The example counts as one word below, so it is never split over two lines.
    std::replace(example.begin(), example.end(), ' ', '\x01');
    // An example joins a closing parenthesis of the text: "(default 10; e.g. -j 16)".
    if (!text.empty() && text.back() == ')') {
      text.insert(text.size() - 1, "; " + example);
    } else {
      text += " (" + example + ")";
    }
  }
  std::string lines;
  // A head that leaves fewer than two spaces before column 25 keeps two spaces and pushes the
  // text's first line right.
  std::string line = head.size() + 2 <= kColumn ? head + std::string(kColumn - head.size(), ' ') : head + "  ";
  bool line_has_words = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // A word starts a new line only when the line already holds one, so a word longer than the
    // width stays whole and runs past 80. Continuation lines are indented to column 25.
    if (line_has_words && line.size() + 1 + word.size() > kWidth) {
      lines += line + "\n";
      line = std::string(kColumn, ' ');
      line_has_words = false;
    }
    line += (line_has_words ? " " : "") + word;
    line_has_words = true;
  }
  lines += line + "\n";
  // Done over the whole output, after the wrapping, so the example's spaces count as part of one
  // word throughout.
  std::replace(lines.begin(), lines.end(), '\x01', ' ');
  return lines;
}

}  // namespace

// Suffixes are binary and of either case: "1.5M" is 1.5 × 1048576 = 1572864 bytes, and ".5k" is
// 512.
std::optional<std::int64_t> ParseRate(const std::string& text) {
  std::string number = text;
  double scale = 1;
  if (!number.empty()) {
    switch (number.back()) {
      case 'k':
      case 'K': scale = 1024.0; break;
      case 'm':
      case 'M': scale = 1024.0 * 1024; break;
      case 'g':
      case 'G': scale = 1024.0 * 1024 * 1024; break;
      default: break;
    }
    if (scale != 1) number.pop_back();
  }
  // Only digits and at most one dot get through, so signs, exponents, blanks and words such as
  // "inf" never reach from_chars.
  if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
      number.find('.') != number.rfind('.') || number == ".") {
    return std::nullopt;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  const double bytes = value * scale;
  // Below one byte is refused ("0.5" or "0k"). A fraction of a byte is cut off by the cast: "1.5"
  // gives 1.
  if (bytes < 1 || bytes > 1e15) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

// Lines split on '\n'; the trimmed whitespace includes '\r', so a CRLF list gives the same
// addresses. Only a '#' that comes first on a line makes a comment; one after an address stays
// part of it. A last line without '\n' still counts.
std::vector<std::string> AddressesInList(std::string_view text) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r\f\v");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const std::size_t last = line.find_last_not_of(" \t\r\f\v");
    addresses.emplace_back(line.substr(first, last - first + 1));
  }
  return addresses;
}

// error must point to a string, as it is written on every refusal. "1-20,25,30-" gives the ranges
// {1,20}, {25,25} and {30,-1}, where -1 marks an open end.
std::optional<PageList> PageList::Parse(const std::string& text, std::string* error) {
  PageList list;
  std::size_t start = 0;
  if (text.empty()) {
    *error = "the page list is empty";
    return std::nullopt;
  }
  // The loop runs while start equals the size, so a trailing comma yields an empty item and "1-3,"
  // is refused, as is ",,". "-5" has no first page and is refused; "9-4" runs backwards and is
  // refused.
  while (start <= text.size()) {
    // npos becomes the size, so the last item runs to the end and start then passes the size,
    // ending the loop.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    std::optional<int> first, last;
    if (dash == std::string::npos) {
      first = last = ParseNumber(item, 1, 0x7FFFFFFF);
    } else {
      first = ParseNumber(item.substr(0, dash), 1, 0x7FFFFFFF);
      const std::string tail = item.substr(dash + 1);
      last = tail.empty() ? std::optional<int>(-1) : ParseNumber(tail, 1, 0x7FFFFFFF);
    }
    if (!first || !last || (*last >= 0 && *last < *first)) {
      *error = "'" + item + "' is not a page or a range like 3, 5-9 or 30-";
      return std::nullopt;
    }
    list.ranges_.push_back({*first, *last});
    start = comma + 1;
  }
  return list;
}

// The set sorts the pages and drops repeats: "5-9,7,3" over a book of 8 gives 3, 5, 6, 7, 8. An
// open range ends at count, and pages above count are dropped, so a range starting past the book
// gives none.
std::vector<int> PageList::Select(int count) const {
  std::set<int> pages;
  for (const Range& r : ranges_) {
    const int last = r.last < 0 ? count : std::min(r.last, count);
    for (int n = r.first; n <= last; ++n) pages.insert(n);
  }
  return {pages.begin(), pages.end()};
}

// An open end is -1 and never wins, so "30-" gives 30. RunBook compares this with the book's count
// to tell that the list reaches beyond the book.
int PageList::HighestNamed() const {
  int highest = 0;
  for (const Range& r : ranges_) highest = std::max({highest, r.first, r.last});
  return highest;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  auto fail = [](std::string message) { return ParsedCommandLine{std::nullopt, std::move(message)}; };
  bool only_urls = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any argument not starting with '-' is an address; after "--" every argument
    // is one. Options and addresses may come in any order.
    if (only_urls || arg.size() < 2 || arg[0] != '-') {
      options.urls.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_urls = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionRow* o = FindLong(name);
      if (!o) return fail("unknown option '--" + name + "'");
      std::string value;
      // The next argument is taken as the value even when it starts with '-': "--title -x" names
      // the folder "-x". A value after "=" may be empty, and Apply decides whether that is
      // allowed.
      if (o->value_name) {
        if (eq != std::string::npos) {
          value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return fail("--" + name + " needs a value");
        }
      } else if (eq != std::string::npos) {
        return fail("--" + name + " takes no value");
      }
      if (std::string error = Apply(options, *o, value); !error.empty()) return fail(error);
      continue;
    }
    // A group of short options: -q, -j4, -qj 4.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const OptionRow* o = FindShort(arg[k]);
      if (!o) return fail(std::string("unknown option '-") + arg[k] + "'");
      std::string value;
      if (o->value_name) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return fail(std::string("-") + arg[k] + " needs a value");
        }
        k = arg.size();
      }
      if (std::string error = Apply(options, *o, value); !error.empty()) return fail(error);
    }
  }
  // Checked only after every argument has been read. A bad option fails even beside --help, since
  // it returns at once.
  if (!options.show_help && !options.show_version && options.urls.empty() && options.input_files.empty()) {
    return fail("no book address given");
  }
  return ParsedCommandLine{std::move(options), std::string()};
}

std::string UsageText() {
  std::string text =
      "Usage: folivex-dl [options] URL...\n"
      "       folivex-dl [options] -i LIST\n"
      "Saves every page image of each flip-book as 1.jpg, 2.jpg, ... in a folder\n"
      "named after the book. Books run side by side within the -j bound.\n"
      "A URL may be any address of a book: its folder, its viewer (index.html,\n"
      "mobile/index.html, with or without #p=3) or its detail page.\n"
      "\n"
      "Options:\n";
  // The option lines follow the table's order.
  for (const OptionRow& o : kOptions) text += HelpLines(o);
  return text +
         "\n"
         "On a terminal one live line shows the whole run: books done, pages, a bar,\n"
         "the rate and the time left. Ctrl-C starts no more pages, lets those in flight\n"
         "finish for up to 3 s, writes the report and exits 130 (the same command then\n"
         "fetches the rest); a second Ctrl-C quits at once.\n"
         "\n"
         "Exit status: 0 when every page of every book was saved or kept, 1 when any\n"
         "page or book failed, 2 for a bad command line, 130 after Ctrl-C.\n";
}

}  // namespace folivex
