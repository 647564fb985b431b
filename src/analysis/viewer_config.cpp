#include "analysis/viewer_config.h"

#include <limits>

namespace folivex {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A cursor over the script. Every step moves forward, so each walk below is
// linear in the script whatever it holds.
class Scanner {
 public:
  explicit Scanner(std::string_view script) : s_(script) {}

  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  void Advance() { ++i_; }

  void SkipSpaceAndComments() {
    while (!AtEnd()) {
      if (IsSpace(s_[i_])) {
        ++i_;
      } else if (s_.compare(i_, 2, "//") == 0) {
        const std::size_t end = s_.find('\n', i_);
        i_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        const std::size_t end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  // A string literal at the cursor, its escapes decoded; nothing when it
  // never ends (the cursor is then at the end of the script).
  std::optional<std::string> String() {
    const char quote = s_[i_++];
    std::string out;
    while (!AtEnd()) {
      const char c = s_[i_++];
      if (c == quote) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (AtEnd()) break;
      const char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '0': out += '\0'; break;
        case '\r':
        case '\n': break;  // a line continuation
        case 'x': AppendUtf8(out, Hex(2).value_or('x')); break;
        case 'u': AppendUtf8(out, Unicode()); break;
        default: out += e; break;  // \" \' \\ \/ and the rest stand for themselves
      }
    }
    return std::nullopt;
  }

  std::string Identifier() {
    const std::size_t start = i_;
    while (!AtEnd() && IsIdentPart(s_[i_])) ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  // A whole number at the cursor (a quoted one too); saturates at the
  // largest 64-bit value. Nothing when no digit stands there.
  std::optional<std::int64_t> Number() {
    if (IsQuote(Peek())) {
      const std::size_t start = i_;
      std::optional<std::string> text = String();
      if (!text) return std::nullopt;
      Scanner inner(*text);
      std::optional<std::int64_t> value = inner.Number();
      if (!value || !inner.AtEnd()) {
        i_ = start;
        return std::nullopt;
      }
      return value;
    }
    if (Peek() < '0' || Peek() > '9') return std::nullopt;
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    while (!AtEnd() && s_[i_] >= '0' && s_[i_] <= '9') {
      const int digit = s_[i_++] - '0';
      value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
  }

  // Passes over one value of any kind. Brackets are counted, not recursed
  // into, so no nesting depth can exhaust the stack.
  void SkipValue() {
    SkipSpaceAndComments();
    if (AtEnd()) return;
    const char c = Peek();
    if (IsQuote(c)) {
      String();
    } else if (IsIdentPart(c) || c == '-' || c == '.') {
      while (!AtEnd() && (IsIdentPart(s_[i_]) || s_[i_] == '-' || s_[i_] == '.' || s_[i_] == '+')) ++i_;
    } else if (c == '{' || c == '[') {
      std::size_t depth = 0;
      while (!AtEnd()) {
        const char d = Peek();
        if (IsQuote(d)) {
          String();
          continue;
        }
        if (s_.compare(i_, 2, "//") == 0 || s_.compare(i_, 2, "/*") == 0) {
          SkipSpaceAndComments();
          continue;
        }
        ++i_;
        if (d == '{' || d == '[') ++depth;
        if ((d == '}' || d == ']') && --depth == 0) return;
      }
    } else {
      ++i_;
    }
  }

  // After a key: true and past the ":" or "=" when one follows ("==" is a
  // comparison, not an assignment).
  bool KeyValueSeparator() {
    const std::size_t start = i_;
    SkipSpaceAndComments();
    if (Peek() == ':' || (Peek() == '=' && s_.compare(i_, 2, "==") != 0)) {
      ++i_;
      SkipSpaceAndComments();
      return true;
    }
    i_ = start;
    return false;
  }

  // A member key inside an object: a string or an identifier; nothing
  // when something else stands there (the cursor then moves on by one).
  std::optional<std::string> MemberKey() {
    SkipSpaceAndComments();
    if (IsQuote(Peek())) return String();
    if (IsIdentPart(Peek())) return Identifier();
    if (!AtEnd()) ++i_;
    return std::nullopt;
  }

 private:
  std::optional<std::uint32_t> Hex(int digits) {
    std::uint32_t value = 0;
    for (int k = 0; k < digits; ++k) {
      const int h = i_ + k < s_.size() ? HexValue(s_[i_ + k]) : -1;
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(h);
    }
    i_ += static_cast<std::size_t>(digits);
    return value;
  }

  // \uXXXX, with a following \uXXXX when it completes a surrogate pair;
  // a lone surrogate or a bad escape becomes U+FFFD.
  std::uint32_t Unicode() {
    const std::optional<std::uint32_t> high = Hex(4);
    if (!high) return 0xFFFD;
    if (*high < 0xD800 || *high > 0xDFFF) return *high;
    if (*high <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
      const std::size_t at = i_;
      i_ += 2;
      const std::optional<std::uint32_t> low = Hex(4);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
      i_ = at;
    }
    return 0xFFFD;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The members of the object at the cursor, each handed to `member` with the
// cursor on its value; `member` returns true when it took the value.
template <typename Member>
void ForEachMember(Scanner& in, Member&& member) {
  in.Advance();  // "{"
  for (;;) {
    in.SkipSpaceAndComments();
    if (in.AtEnd()) return;
    if (in.Peek() == '}') {
      in.Advance();
      return;
    }
    if (in.Peek() == ',') {
      in.Advance();
      continue;
    }
    const std::optional<std::string> key = in.MemberKey();
    if (!key || !in.KeyValueSeparator()) continue;
    if (!member(*key)) in.SkipValue();
  }
}

// One entry of the page list: an object whose "n" names the picture first,
// or a bare name. Empty when the entry names none.
std::string PageEntryName(Scanner& in) {
  std::string name;
  if (IsQuote(in.Peek())) return in.String().value_or("");
  if (in.Peek() != '{') {
    in.SkipValue();
    return name;
  }
  ForEachMember(in, [&](const std::string& key) {
    if (key != "n" || !name.empty()) return false;
    if (IsQuote(in.Peek())) {
      name = in.String().value_or("");
      return true;
    }
    if (in.Peek() != '[') return false;
    // The first name of the array; the rest (other sizes) are passed over.
    in.Advance();
    in.SkipSpaceAndComments();
    if (IsQuote(in.Peek())) name = in.String().value_or("");
    int depth = 1;
    while (!in.AtEnd() && depth > 0) {
      in.SkipSpaceAndComments();
      const char c = in.Peek();
      if (c == ']') {
        in.Advance();
        --depth;
      } else if (c == ',') {
        in.Advance();
      } else {
        in.SkipValue();
      }
    }
    return true;
  });
  return name;
}

void ReadPageList(Scanner& in, ViewerConfig& config) {
  config.page_list = ViewerConfig::PageList::Listed;
  in.Advance();  // "["
  bool expect_entry = true;
  for (;;) {
    in.SkipSpaceAndComments();
    if (in.AtEnd()) return;
    const char c = in.Peek();
    if (c == ']') {
      in.Advance();
      return;
    }
    if (c == ',') {
      in.Advance();
      expect_entry = true;
      continue;
    }
    if (!expect_entry) {
      // Two values without a comma between them: a broken list. The
      // stray one is passed over rather than counted as a page.
      in.SkipValue();
      continue;
    }
    expect_entry = false;
    std::string name = PageEntryName(in);
    if (in.AtEnd()) return;  // the script ends inside the entry: no page
    ++config.listed;
    if (config.pages.size() < kMaxListedPages) config.pages.push_back(std::move(name));
  }
}

}  // namespace

ViewerConfig ReadViewerConfig(std::string_view script) {
  ViewerConfig config;
  std::optional<std::int64_t> total_page_count, page_count;
  std::optional<std::string> book_title, meta_title;
  bool list_seen = false;

  Scanner in(script);
  while (!in.AtEnd()) {
    in.SkipSpaceAndComments();
    if (in.AtEnd()) break;
    const char c = in.Peek();
    std::optional<std::string> key;
    if (IsQuote(c)) {
      key = in.String();
    } else if (IsIdentStart(c)) {
      key = in.Identifier();
    } else {
      if (c >= '0' && c <= '9') {
        in.Identifier();  // a number as a whole, so "1e5" yields no key "e5"
      } else {
        in.Advance();
      }
      continue;
    }
    if (!key || !in.KeyValueSeparator()) continue;

    if (*key == "totalPageCount" && !total_page_count) {
      total_page_count = in.Number();
    } else if (*key == "pageCount" && !page_count) {
      page_count = in.Number();
    } else if (*key == "bookTitle" && !book_title && IsQuote(in.Peek())) {
      book_title = in.String();
    } else if (*key == "meta" && in.Peek() == '{') {
      ForEachMember(in, [&](const std::string& member) {
        if (member != "title" || meta_title || !IsQuote(in.Peek())) return false;
        meta_title = in.String();
        return true;
      });
    } else if (!list_seen && key->size() > 6 && EndsWith(*key, "_pages")) {
      if (in.Peek() == '[') {
        list_seen = true;
        ReadPageList(in, config);
      } else if (IsQuote(in.Peek())) {
        // An opaque string where the list belongs: the viewer decrypts it
        // with code of its own, which this program does not guess at.
        list_seen = true;
        config.page_list = ViewerConfig::PageList::Encrypted;
        in.String();
      }
    }
  }

  config.page_count = total_page_count ? total_page_count : page_count;
  config.title = book_title && !book_title->empty() ? *book_title : meta_title.value_or("");
  return config;
}

bool UsablePictureName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && std::string_view("._-~+=!(),@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace folivex
