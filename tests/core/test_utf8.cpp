#include "core/utf8.h"

#include <gtest/gtest.h>

using namespace ifx;

TEST(Utf8, NeedsWide) {
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"abc", 0},
      {"\xC3\xA9", 1},                 // é
      {"caf\xC3\xA9 \xE2\x82\xAC", 1}, // café €
      {"\xF0\x9F\x8E\xB5", 1},         // a 4-byte sequence
      {"\xE0\xA0\x80", 1},             // smallest 3-byte form
      {"\xE9", -1},                    // Latin-1 é
      {"\xC0\x80", -1},                // overlong NUL
      {"\xC1\xBF", -1},
      {"\xE0\x9F\xBF", -1},         // overlong 3-byte form
      {"\xF0\x8F\xBF\xBF", -1},     // overlong 4-byte form
      {"\xF8\x88\x80\x80\x80", -1}, // lead beyond 0xF7
      {"\x80", -1},                 // stray continuation byte
      {"\xC3", -1},                 // cut at the end
      {"\xE2\x82", -1},
      {"\xE2\x82x", -1},    // missing continuation byte
      {"\xC3\xA9\xE9", -1}, // valid then invalid
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8NeedsWide(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(Utf8, LooksLikeUtf8) {
  EXPECT_FALSE(Utf8LooksLikeUtf8(nullptr));
  EXPECT_FALSE(Utf8LooksLikeUtf8("plain ascii"));
  EXPECT_TRUE(Utf8LooksLikeUtf8("M\xC3\xBCnchen"));
  EXPECT_FALSE(Utf8LooksLikeUtf8("M\xFCnchen"));                      // Latin-1 only
  EXPECT_TRUE(Utf8LooksLikeUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xE9\xE9")); // 6 good, 2 stray: not 5x, but 3/4
  EXPECT_TRUE(
      Utf8LooksLikeUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 abcdefghij \xE9\xE9")); // 10 >= 5 x 2
  EXPECT_FALSE(Utf8LooksLikeUtf8("\xC3\xA9\xE9\xE9 abcdefghij")); // 2 good, 2 stray, long text
}

TEST(Utf8, CompareByCodePoint) {
  const struct {
    const char* a;
    const char* b;
    int32_t sign;
  } cases[] = {
      {"abc", "abc", 0},
      {"", "", 0},
      {nullptr, "", 0},
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"\xC3\xA9", "z", 1},                     // U+00E9 after 'z'
      {"\xEF\xBC\xA1", "\xF0\x9F\x8E\xB5", -1}, // U+FF21 before U+1F3B5 (bytes agree here too)
      {"\xE2\x82\xAC", "\xC3\xBF", 1},          // U+20AC after U+00FF
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0},
      {"\xE9", "\xC3\xA9", 0}, // a stray byte compares as its value: 0xE9 = U+00E9
      {"\xE9", "\xEA", -1},
  };
  for (const auto& c : cases) {
    const int32_t r = Utf8Compare(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(null)") << " vs " << c.b;
  }
}
