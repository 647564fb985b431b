/*
 * Checks the conversions between UTF-8, UTF-16 and the GBK code page: how ill-formed UTF-8 and
 * unpaired surrogates are replaced, how each UTF-16 unit maps to GBK or to "?", how invalid or
 * lone GBK bytes read back, and that every double-byte code round-trips. The string-level
 * functions are checked through hex dumps from ToHex, then the raw Convert primitives for their
 * size-query-then-fill calling pattern. The zero-byte cases show that input length, not a
 * terminator, bounds every conversion.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_bytes.h"

namespace folivex {
namespace {

// What the Windows conversion gives for well-formed and ill-formed UTF-8,
// shown as UTF-16 code units so that each U+FFFD can be counted.
TEST(Utf8ToUtf16, ReplacesIllFormedSequencesLikeWindows) {
  // A lead byte with the continuation bytes that could still complete a valid sequence becomes one
  // U+FFFD; once the second byte rules that out (overlong, surrogate, above U+10FFFF) each later
  // byte gets its own. A lone E4 takes the following "B" with it, while E4 B9 leaves the following
  // "A".
  struct Case {
    const char* name;
    std::string utf8;
    const char* units;
  } cases[] = {
      {"ASCII", "Ab1", "0041 0062 0031"},
      {"zero byte converted like any other", std::string("A\0B", 3), "0041 0000 0042"},
      {"two Chinese characters", "\xE4\xB9\xA6\xE5\x90\x8D", "4E66 540D"},
      {"emoji as a surrogate pair", "\xF0\x9F\x98\x80", "D83D DE00"},
      {"truncated three-byte sequence before ASCII",
       "\xE4\xB9"
       "A",
       "FFFD 0041"},
      {"truncated sequence at the end swallows the rest",
       "A\xE4"
       "B",
       "0041 FFFD"},
      {"overlong C0 80: two replacements", "\xC0\x80", "FFFD FFFD"},
      {"overlong E0 80 80: lead and first byte together", "\xE0\x80\x80", "FFFD FFFD"},
      {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", "FFFD FFFD FFFD"},
      {"encoded surrogate ED A0 80", "\xED\xA0\x80", "FFFD FFFD"},
      {"last code point before the surrogates", "\xED\x9F\xBF", "D7FF"},
      {"lone continuation byte",
       "\x80"
       "A",
       "FFFD 0041"},
      {"five-byte form: one per byte", "\xF8\x88\x80\x80\x80", "FFFD FFFD FFFD FFFD FFFD"},
      {"F5 lead", "\xF5\x80\x80\x80", "FFFD FFFD FFFD FFFD"},
      {"above U+10FFFF: F4 90 together, then each byte", "\xF4\x90\x80\x80", "FFFD FFFD FFFD"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "DBFF DFFF"},
      {"non-continuation after a valid second byte",
       "\xF0\x9F"
       "AB",
       "FFFD 0041 0042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(Utf8ToUtf16(c.utf8)), c.units);
  }
}

// Each unit is mapped alone, so both halves of a pair become "?", and any unit with no GBK code,
// U+FFFD included, becomes 0x3F; U+20AC and U+F8F5 map to the single bytes 0x80 and 0xFF.
TEST(Utf16ToGbk, EachCodeUnitOnItsOwn) {
  struct Case {
    const char* name;
    std::u16string wide;
    const char* gbk;
  } cases[] = {
      {"two Chinese characters", u"\u4E66\u540D", "CA E9 C3 FB"},
      {"zero unit kept, nothing added", std::u16string(u"A\0B", 3), "41 00 42"},
      {"euro sign", u"\u20AC", "80"},
      {"U+F8F5", u"\uF8F5", "FF"},
      {"private use", u"\uE000\uE4C6\uE865", "AA A1 A1 40 3F"},
      {"look-alikes", u"\u00B2\u00C0\u3232", "32 A8 A4 D3 D0"},
      {"compatibility ideograph to its unified form", u"\uF901", "B8 FC"},
      {"Hangul syllable", u"\uAC00", "3F"},
      {"surrogate pair: one ? per unit", u"\U0001F600", "3F 3F"},
      {"unpaired high surrogate before ASCII", std::u16string{0xD800, u'A'}, "3F 41"},
      {"unpaired low surrogate", std::u16string{0xDC00}, "3F"},
      {"surrogates in the wrong order", std::u16string{0xDC00, 0xD800}, "3F 3F"},
      {"U+FFFD", u"\uFFFD", "3F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(Utf16ToGbk(c.wide)), c.gbk);
  }
}

// A trail byte outside the valid range (0x30, 0x7F, 0xFF here) turns the pair into one "?"; a lead
// byte before a zero byte or at the end becomes "?" alone and the zero byte is still kept.
TEST(GbkToUtf16, InvalidPairsAndLoneLeadBytes) {
  struct Case {
    const char* name;
    std::string gbk;
    const char* units;
  } cases[] = {
      {"two Chinese characters", "\xCA\xE9\xC3\xFB", "4E66 540D"},
      {"0x80 is the euro sign",
       "\x80"
       "A",
       "20AC 0041"},
      {"0xFF is U+F8F5",
       "\xFF"
       "A",
       "F8F5 0041"},
      {"user-defined area", "\xAA\xA1\xFE\xFE", "E000 E4C5"},
      {"unassigned position maps to private use", "\xA2\xA0", "E585"},
      {"invalid second byte: one ? for both bytes",
       "\x81\x30"
       "A",
       "003F 0041"},
      {"second byte 7F", "\xA1\x7F", "003F"},
      {"second byte FF", "\xB0\xFF", "003F"},
      {"lead byte before a zero byte", std::string("\xB0\0A", 3), "003F 0000 0041"},
      {"lone lead byte at the end", "A\xB0", "0041 003F"},
      {"zero byte converted like any other", std::string("A\0B", 3), "0041 0000 0042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(GbkToUtf16(c.gbk)), c.units);
  }
}

// EF BF BD is U+FFFD in UTF-8, written for each unpaired surrogate wherever it stands.
TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacement) {
  struct Case {
    const char* name;
    std::u16string wide;
    const char* utf8;
  } cases[] = {
      {"one to four bytes", u"A\u00E9\u4E66\U0001F600", "41 C3 A9 E4 B9 A6 F0 9F 98 80"},
      {"zero unit kept", std::u16string(u"A\0", 2), "41 00"},
      {"unpaired high surrogate", std::u16string{0xD800, u'A'}, "EF BF BD 41"},
      {"unpaired low surrogate", std::u16string{0xDC00}, "EF BF BD"},
      {"high surrogate at the end", std::u16string{u'A', 0xDBFF}, "41 EF BF BD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(Utf16ToUtf8(c.wide)), c.utf8);
  }
}

// Both directions pass through UTF-16, so a lone lead byte becomes "?" on the way in and cannot
// come back as itself.
TEST(GbkAndUtf8, ThroughUtf16BothWays) {
  struct Case {
    const char* name;
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"folder name", "\xCA\xE9\xC3\xFB 1", "\xE4\xB9\xA6\xE5\x90\x8D 1"},
      {"euro sign", "\x80", "\xE2\x82\xAC"},
      {"ASCII with a zero byte", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(GbkToUtf8(c.gbk)), ToHex(c.utf8));
    EXPECT_EQ(ToHex(Utf8ToGbkText(c.utf8)), ToHex(c.gbk));
  }
  // A lead byte that stands alone comes back as "?", not as itself.
  EXPECT_EQ(Utf8ToGbkText(GbkToUtf8("A\xB0")), "A?");
}

// Every double-byte code of the code page names a character that converts
// back to the same two bytes; a table that lacks a character breaks this.
TEST(GbkToUtf16, EveryDoubleByteCodeRoundTrips) {
  // Every lead 0x81 to 0xFE with every trail 0x40 to 0xFE except 0x7F: 126 times 190, 23940 codes
  // in 47880 bytes.
  std::string all;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      all += static_cast<char>(lead);
      all += static_cast<char>(trail);
    }
  }
  const std::u16string wide = GbkToUtf16(all);
  // Each pair must give exactly one unit and none may fall back to "?".
  ASSERT_EQ(wide.size() * 2, all.size());
  EXPECT_EQ(wide.find(u'?'), std::u16string::npos);
  EXPECT_EQ(Utf16ToGbk(wide), all);
}

// With a null destination and size 0 each primitive returns the units it would need; with a buffer
// it returns the units written, or 0 when the buffer is too small, and adds no terminator, so
// wide[3] keeps its 1.
TEST(CodePagePrimitives, SizeQueryThenFill) {
  const char utf8[] = "\xE4\xB9\xA6\0A";  // 5 bytes: a character, a zero, a letter
  ASSERT_EQ(ConvertUtf8ToUtf16(utf8, 5, nullptr, 0), 3);
  char16_t wide[4] = {1, 1, 1, 1};
  EXPECT_EQ(ConvertUtf8ToUtf16(utf8, 5, wide, 3), 3);
  EXPECT_EQ(ToHex(std::u16string_view(wide, 4)), "4E66 0000 0041 0001");  // nothing added
  EXPECT_EQ(ConvertUtf8ToUtf16(utf8, 5, wide, 2), 0);                     // too small
  EXPECT_EQ(ConvertUtf8ToUtf16(utf8, 0, nullptr, 0), 0);

  // Two bytes for the character and one each for the zero and "A"; gbk[4] keeps its 1, showing
  // nothing is added.
  ASSERT_EQ(ConvertUtf16ToGbk(wide, 3, nullptr, 0), 4);
  char gbk[5] = {1, 1, 1, 1, 1};
  EXPECT_EQ(ConvertUtf16ToGbk(wide, 3, gbk, 4), 4);
  EXPECT_EQ(ToHex(std::string_view(gbk, 5)), "CA E9 00 41 01");
  EXPECT_EQ(ConvertUtf16ToGbk(wide, 3, gbk, 3), 0);

  // The size queries in reverse: 4 GBK bytes give 3 units, and 3 units need 5 UTF-8 bytes.
  EXPECT_EQ(ConvertGbkToUtf16(gbk, 4, nullptr, 0), 3);
  EXPECT_EQ(ConvertUtf16ToUtf8(wide, 3, nullptr, 0), 5);
}

}  // namespace
}  // namespace folivex
