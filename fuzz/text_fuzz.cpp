// The text primitives on arbitrary bytes: no crash, no sanitizer report, and
// every position or piece they hand back lies inside the text it came from.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/text.h"

namespace {

// Lowers only ASCII A to Z and leaves every other byte as it is, so 'Q' (0x51) becomes 'q' (0x71)
// and bytes from 0x80 up stay unchanged.
std::string FoldBytes(std::string bytes) {
  for (char& c : bytes) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return bytes;
}

std::optional<int> MaybeInt(FuzzedDataProvider& data) {
  // When the bool is false, no further input is consumed, so an absent value costs one byte.
  if (!data.ConsumeBool()) return std::nullopt;
  // The range includes negatives and zero, so starts and counts below 1 are exercised.
  return data.ConsumeIntegralInRange<int>(-5, 1 << 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  using namespace folivex;
  FuzzedDataProvider data(bytes, size);
  const std::string sub = data.ConsumeRandomLengthString(16);
  const std::string other = data.ConsumeRandomLengthString(16);
  const std::optional<int> start = MaybeInt(data);
  const std::optional<int> count = MaybeInt(data);
  const bool flag = data.ConsumeBool();
  const int n = data.ConsumeIntegralInRange<int>(-8, 1 << 12);
  const std::string text = data.ConsumeRemainingBytesAsString();
  const int length = static_cast<int>(text.size());

  const int found = FindText(text, sub, start, flag);
  // Positions are 1-based and -1 means not found: text "abc" with sub "bc" gives 2, and 2 + 2 - 1
  // = 3 fits inside length 3.
  Check(found == -1 || (found >= 1 && found + static_cast<int>(sub.size()) - 1 <= length));
  if (found > 0 && !flag) Check(text.compare(found - 1, sub.size(), sub) == 0);
  // Ignoring case folds every compared byte, the second byte of a
  // double-byte character too, unlike ToLower: fold byte by byte here.
  if (found > 0 && flag) Check(FoldBytes(text.substr(found - 1, sub.size())) == FoldBytes(sub));
  const int last = FindTextReverse(text, sub, start, flag);
  Check(last == -1 || (last >= 1 && last + static_cast<int>(sub.size()) - 1 <= length));
  if (last > 0 && !flag) Check(text.compare(last - 1, sub.size(), sub) == 0);

  // A negative n makes the bound 0, so TextLeft and TextRight must return an empty result for it.
  Check(static_cast<int>(TextLeft(text, n).size()) <= std::max(0, std::min(n, length)));
  Check(static_cast<int>(TextRight(text, n).size()) <= std::max(0, std::min(n, length)));
  // When no start was drawn, the piece starts at position 1.
  const Text mid = TextMid(text, start.value_or(1), n);
  // The piece must appear somewhere in the text, not only be short enough.
  Check(mid.size() <= text.size() && text.find(mid) != std::string::npos);

  // The flag also decides whether a replacement is given at all, so the no-replacement path is
  // fuzzed.
  const std::optional<std::string_view> replacement = flag ? std::optional<std::string_view>(other) : std::nullopt;
  const Text replaced = ReplaceText(text, sub, replacement, start, count, flag);
  // A count of zero or an empty sub must leave the text unchanged.
  if (count && *count == 0) Check(replaced == text);
  if (sub.empty()) Check(replaced == text);

  const TextArray pieces = SplitText(text, flag ? std::optional<std::string_view>(sub) : std::nullopt, count);
  std::size_t total = 0;
  for (const Text& piece : pieces) total += piece.size();
  // Splitting may drop separators but never adds bytes.
  Check(total <= text.size());

  const Text trimmed = TrimBoth(text);
  Check(trimmed.size() <= text.size() && text.find(trimmed) != std::string::npos);
  Check(ToLower(text).size() == text.size());
  const std::int32_t number = TextToInt(text);
  // Any parsed number must survive a round trip through its text form.
  Check(TextToInt(IntToText(number)) == number);
  Check(TextLength(text) == length);
  const int order = CompareText(text, sub);
  // CompareText must be antisymmetric and return only -1, 0 or 1.
  Check(order == -CompareText(sub, text) && order >= -1 && order <= 1);
  Check(CompareText(text, text) == 0);

  const Bytes raw = TextToBytes(text);
  Check(BytesLength(raw) == length && BytesEqual(raw, TextToBytes(raw)));
  const Text upto_zero = BytesToText(raw);
  // The conversion stops at the first zero byte, so the result is a prefix of the text without any
  // zero byte.
  Check(upto_zero.find('\0') == std::string::npos && text.compare(0, upto_zero.size(), upto_zero) == 0);
  Check(static_cast<int>(BytesLeft(raw, n).size()) <= std::max(0, std::min(n, length)));
  Check(ConcatText(text, sub) == text + sub);
  // In C++ the remainder keeps the sign of n: n = -8 gives -8, so an empty result is expected, and
  // n = 100 gives 36.
  Check(static_cast<int>(BlankText(n % 64).size()) == std::max(0, n % 64));
  return 0;
}
