// Byte-text primitives. Every text of the program is a run of code page 936
// (GBK) bytes: positions count bytes from 1, lengths are byte counts and a
// search that finds nothing yields -1. Where a text is walked character by
// character, a byte of 0x80 or above starts a double-byte character together
// with the byte after it; cutting by position or count works on bytes.
//
// All functions are pure: they take values, return new values and keep no
// state, so any thread may call them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivex {

// A code page 936 text. An absent text and an empty text are the same value.
using Text = std::string;
// A counted byte buffer. An absent buffer and an empty one are the same value.
using Bytes = std::vector<std::uint8_t>;
// An ordered list of texts. Member i of the 1-based model is element i - 1.
using TextArray = std::vector<Text>;

// Searching. `start` counts from 1; omitted or below 1 searches from the
// first byte. `ignoreCase` folds only the ASCII letters A to Z.
int FindText(std::string_view text, std::string_view sub, std::optional<int> start = std::nullopt,
             bool ignoreCase = false);
// The last occurrence lying wholly before byte `start` (the whole text when
// `start` is omitted).
int FindTextReverse(std::string_view text, std::string_view sub, std::optional<int> start = std::nullopt,
                    bool ignoreCase = false);

// Cutting by bytes.
Text TextLeft(std::string_view text, int n);
Text TextRight(std::string_view text, int n);
Text TextMid(std::string_view text, int start, int n);

// Replaces occurrences left to right; `caseSensitive` true means exact case
// (the opposite sense of FindText's flag). An omitted replacement removes the
// occurrences; an omitted or negative count means no limit.
Text ReplaceText(std::string_view text, std::string_view sub,
                 std::optional<std::string_view> replacement = std::nullopt, std::optional<int> start = std::nullopt,
                 std::optional<int> count = std::nullopt, bool caseSensitive = false);

// The pieces between separators (default ","). Empty pieces between adjacent
// separators are kept; a final separator adds no empty last piece.
TextArray SplitText(std::string_view text, std::optional<std::string_view> separator = std::nullopt,
                    std::optional<int> maxCount = std::nullopt);

// Removes half-width (0x20) and full-width (0xA1 0xA1) spaces at both ends.
Text TrimBoth(std::string_view text);
// Removes spaces and tabs at both ends and carriage returns at the end: the
// blanks around header names and values and around the fields of lines that
// may end in CR LF.
std::string_view TrimBlanks(std::string_view text);
// Lower-cases single-byte ASCII capitals; double-byte characters stay.
Text ToLower(std::string_view text);

// Byte-wise ASCII folding, for protocol text that is ASCII or UTF-8 (header
// names, schemes, hosts, cookie domains): every byte but A to Z stays as it
// is. Unlike ToLower it does not walk code page 936 characters, whose second
// byte may be a capital letter; in UTF-8 no byte of a multi-byte character
// is ASCII, so a byte-wise fold is right there.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string AsciiLowerText(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether the byte at `at` starts a double-byte character as code page 936
// itself reads it: a lead byte 0x81..0xFE followed by a second byte
// 0x40..0xFE other than 0x7F. Any other byte stands alone: ASCII, 0x80 (the
// euro sign), 0xFF, or a lead byte without a valid second byte, which names
// no character. File and folder names are walked by this rule, so that a
// "/" or a control byte after 0x80 is never taken for half of a character.
inline bool StartsGbkPair(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto second = static_cast<unsigned char>(text[at + 1]);
  return lead >= 0x81 && lead <= 0xFE && second >= 0x40 && second <= 0xFE && second != 0x7F;
}

// A decimal integer from the start of the text, full-width forms folded to
// ASCII first; 32-bit arithmetic that wraps; 0 without digits.
std::int32_t TextToInt(std::string_view text);
// The number TextToInt reads, without its wrapping: nothing when there are
// no digits or the number does not fit in 64 bits (then `too_large`, when
// given, is set). A count from a server that is too large is then told as
// such instead of being taken modulo 2^32.
std::optional<std::int64_t> TextToInt64(std::string_view text, bool* too_large = nullptr);
Text IntToText(std::int32_t value);

int TextLength(std::string_view text);
// The one-byte text holding `code`; code 0 gives the empty text.
Text CharText(std::uint8_t code);
// `n` half-width spaces; empty when n <= 0.
Text BlankText(int n);

Text ConcatText(std::initializer_list<std::string_view> parts);
template <class... Parts>
Text ConcatText(const Parts&... parts) {
  return ConcatText({std::string_view(parts)...});
}

// -1, 0 or 1, comparing bytes as unsigned values.
int CompareText(std::string_view a, std::string_view b);

Bytes TextToBytes(std::string_view text);
Bytes TextToBytes(const Bytes& bytes);
// The bytes up to, not including, the first zero byte.
Text BytesToText(const Bytes& bytes);
int BytesLength(const Bytes& bytes);
Bytes BytesLeft(const Bytes& bytes, int n);
// `n` zero bytes; empty when n <= 0.
Bytes BlankBytes(int n);
Bytes ConcatBytes(std::initializer_list<const Bytes*> parts);
template <class... Parts>
Bytes ConcatBytes(const Parts&... parts) {
  return ConcatBytes({&parts...});
}
bool BytesEqual(const Bytes& a, const Bytes& b);

int BitOr(std::initializer_list<int> values);
template <class... Values>
int BitOr(Values... values) {
  return BitOr({static_cast<int>(values)...});
}

}  // namespace folivex
