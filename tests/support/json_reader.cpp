/*
 * Parses JSON text into a JsonValue by recursive descent. ParseJson builds a Reader over the text,
 * and Document reads one value, skips trailing whitespace and rejects anything left over. Value
 * dispatches on the first character to Object, Array, String, a number or a literal, and the
 * container readers call back into Value for each item. All of them advance one shared cursor,
 * at_. The first failure is kept in error_ and reported with the cursor's byte offset.
 */
#include "support/json_reader.h"

#include <cstdlib>

namespace folivex {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document(std::string* error) {
    std::optional<JsonValue> value = Value();
    Space();
    if (value && at_ != text_.size()) Fail("text after the value");
    if (!error_.empty()) {
      *error = error_ + " at byte " + std::to_string(at_);
      return std::nullopt;
    }
    return value;
  }

 private:
  // Only the first reason is kept, so the message names the innermost failure rather than a later
  // one from a caller unwinding.
  void Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  // Whitespace is skipped first, so "[ 1 , 2 ]" reads like "[1,2]"; on a mismatch the cursor stays
  // past the skipped whitespace.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Matches the literal without looking at what follows, so "truex" reads true and then fails in
  // Document as text after the value.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<JsonValue> Value() {
    Space();
    if (at_ >= text_.size()) return Fail("unexpected end"), std::nullopt;
    const char c = text_[at_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      return JsonValue{*s};
    }
    if (Word("null")) return JsonValue{nullptr};
    if (Word("true")) return JsonValue{true};
    if (Word("false")) return JsonValue{false};
    // The scan takes any run of sign, digit, point and exponent characters and leaves the judging
    // to strtod, which must consume the whole run; "1-2" is scanned whole, strtod stops at '-',
    // and the result is "bad number".
    if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = at_;
      while (at_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
        ++at_;
      const std::string number(text_.substr(start, at_ - start));
      char* end = nullptr;
      const double value = std::strtod(number.c_str(), &end);
      if (end != number.c_str() + number.size()) return Fail("bad number"), std::nullopt;
      return JsonValue{value};
    }
    return Fail("unexpected character"), std::nullopt;
  }

  // Entered with the cursor on the opening quote; on success the cursor is just past the closing
  // quote.
  std::optional<std::string> String() {
    ++at_;  // the opening quote
    std::string out;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return out;
      // Bytes 0x80 and above pass through unchanged, so UTF-8 already in the text is copied as is.
      if (c < 0x20) return Fail("raw control character in a string"), std::nullopt;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A backslash as the last byte falls through to the unterminated-string failure.
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // All four characters must parse as hex, so "00e9" gives 0xE9.
          if (at_ + 4 > text_.size()) return Fail("short \\u escape"), std::nullopt;
          const std::string hex(text_.substr(at_, 4));
          char* end = nullptr;
          const long code = std::strtol(hex.c_str(), &end, 16);
          if (end != hex.c_str() + 4) return Fail("bad \\u escape"), std::nullopt;
          at_ += 4;
          // UTF-8 of the code unit (surrogate pairs are not needed here).
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            // Two bytes for 0x80..0x7FF: 0xE9 becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            // Three bytes up to 0xFFFF: 0x20AC becomes 0xE2 0x82 0xAC.
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return Fail("bad escape"), std::nullopt;
      }
    }
    return Fail("unterminated string"), std::nullopt;
  }

  std::optional<JsonValue> Array() {
    ++at_;
    auto items = std::make_shared<JsonValue::Array>();
    // The empty array is tested first; otherwise items repeat while a comma follows, and a
    // trailing comma, as in "[1,]", makes Value fail on ']'.
    if (Take(']')) return JsonValue{items};
    do {
      std::optional<JsonValue> item = Value();
      if (!item) return std::nullopt;
      items->push_back(std::move(*item));
    } while (Take(','));
    if (!Take(']')) return Fail("expected ] or ,"), std::nullopt;
    return JsonValue{items};
  }

  std::optional<JsonValue> Object() {
    ++at_;
    auto fields = std::make_shared<JsonValue::Object>();
    if (Take('}')) return JsonValue{fields};
    do {
      Space();
      // Field names must be strings.
      if (at_ >= text_.size() || text_[at_] != '"') return Fail("expected a field name"), std::nullopt;
      std::optional<std::string> name = String();
      if (!name) return std::nullopt;
      if (!Take(':')) return Fail("expected :"), std::nullopt;
      std::optional<JsonValue> value = Value();
      if (!value) return std::nullopt;
      // emplace reports a name already present, so a duplicate key is an error rather than an
      // overwrite.
      if (!fields->emplace(*name, std::move(*value)).second) return Fail("repeated field " + *name), std::nullopt;
    } while (Take(','));
    if (!Take('}')) return Fail("expected } or ,"), std::nullopt;
    return JsonValue{fields};
  }

  // A view only: the text passed to ParseJson must outlive the parse, while the strings in the
  // result are copies.
  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error) { return Reader(text).Document(error); }

}  // namespace folivex
