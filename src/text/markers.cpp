/*
 * Cuts pieces out of a text by the marker texts around them, turning FindText's 1-based byte
 * positions into counts for TextMid, TextLeft, TextRight or a view's substr.
 */
#include "text/markers.h"

namespace folivex {

namespace {

// Swaps every placeholder in a marker for a double quote, matched case-sensitively.
Text WithQuotes(std::string_view marker) {
  return ReplaceText(marker, kQuotePlaceholder, std::string_view("\""), std::nullopt, std::nullopt,
                     /*caseSensitive=*/true);
}

}  // namespace

Text ExtractBetween(std::string_view text, std::string_view left, std::string_view right, std::optional<int> start,
                    bool ignoreCase) {
  const Text left2 = WithQuotes(left);
  const Text right2 = WithQuotes(right);
  int c = FindText(text, left2, start.value_or(0), ignoreCase);
  if (c == -1) return {};
  // c becomes the first byte after the marker: for "a[xy]b" with "[" and "]", c is 2 then 3, d is
  // 5, giving TextMid(3, 2) = "xy".
  c += TextLength(left2);
  const int d = FindText(text, right2, c, ignoreCase);
  if (d == -1) return {};
  return TextMid(text, c, d - c);
}

Text ExtractBetweenFirst(std::string_view text, std::string_view left, std::string_view right) {
  const int a = FindText(text, left);
  if (a == -1) return {};
  // Everything after the first left marker, viewed rather than copied: the
  // page texts this runs on are megabytes long.
  const std::size_t after = static_cast<std::size_t>(a - 1) + left.size();
  const std::string_view rest = after < text.size() ? text.substr(after) : std::string_view();
  const int b = FindText(rest, right);
  // b counts from 1 in rest, so 1 means right directly follows left.
  if (b <= 1) return {};
  return Text(rest.substr(0, static_cast<std::size_t>(b - 1)));
}

Text TextBeforeMarker(std::string_view text, std::string_view marker, std::optional<int> start, bool ignoreCase) {
  const int from = start && *start >= 1 ? *start : 1;
  const int c = FindText(text, marker, from, ignoreCase);
  if (c == -1) return {};
  return TextLeft(text, c - 1);
}

Text TextAfterColon(std::string_view text) {
  const int p = FindText(text, ":");
  if (p == -1) return {};
  // For "a:b", p is 2 and the length 3, so one byte, "b", is kept.
  return TrimBoth(TextRight(text, TextLength(text) - p));
}

}  // namespace folivex
