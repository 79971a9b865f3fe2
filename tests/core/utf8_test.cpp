#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

TEST(Utf8, DecodeValidSequencesAndRecoverFromBadBytes) {
  struct Case {
    const char* text;
    std::vector<uint32_t> expected; // 0xFFFFFFFF marks "stops inside a sequence"
  } cases[] = {
      {"Az", {'A', 'z'}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"A\xFF"
       "B",
       {'A', 0xFFFD, 'B'}}, // bad lead byte: one replacement
      {"\xE2"
       "AB",
       {0xFFFD, 'A', 'B'}}, // broken sequence: resume at the byte that broke it
      {"\xE2\x82"
       "A",
       {0xFFFD, 'A'}},                                        // ... one replacement for the whole broken part
      {"\x80z", {0xFFFD, 'z'}},                               // stray continuation
      {"\xC0\x80", {0xFFFD, 0xFFFD}},                         // overlong
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},             // surrogate
      {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // past U+10FFFF
      {"a\xE2\x82", {'a', 0xFFFFFFFF}},                       // ends inside a sequence
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    const char* p = c.text;
    const char* end = c.text + std::strlen(c.text);
    while (p < end) {
      const Utf8Step step = DecodeUtf8(p, end);
      if (step.status == Utf8Status::kTruncated) {
        got.push_back(0xFFFFFFFF);
        break;
      }
      ASSERT_GT(step.length, 0);
      EXPECT_EQ(step.status == Utf8Status::kOk, step.cp != 0xFFFD) << c.text;
      got.push_back(step.cp);
      p += step.length;
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // Without an end the text stops at its NUL, which breaks a sequence instead of ending inside it.
  const Utf8Step cut = DecodeUtf8("\xE2\x82");
  EXPECT_EQ(cut.status, Utf8Status::kInvalid);
  EXPECT_EQ(cut.length, 2);
}

TEST(Utf8, EncodeAndConvertBetweenUtf8AndUtf16) {
  const struct {
    uint32_t cp;
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {0x41, "A", u"A"},
      {0xE9, "\xC3\xA9", u"\u00E9"},
      {0x20AC, "\xE2\x82\xAC", u"\u20AC"},
      {0x1F600, "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    char bytes[4];
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(EncodeUtf8(c.cp, bytes))), c.utf8) << c.cp;
    std::u16string units;
    AppendUtf16(units, c.cp);
    EXPECT_EQ(units, c.utf16) << c.cp;
    EXPECT_EQ(Utf8FromUtf16(units.data(), units.size()), c.utf8) << c.cp;
  }
  // A surrogate without its partner becomes U+FFFD, or the bytes the caller asks for; a NUL stays.
  const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDE00, 0, u'c'};
  EXPECT_EQ(Utf8FromUtf16(lone, 6), std::string("a\xEF\xBF\xBD"
                                                "b\xEF\xBF\xBD\0c",
                                                10));
  EXPECT_EQ(Utf8FromUtf16(lone, 4, "\xFF"), "a\xFF"
                                            "b\xFF");
  EXPECT_EQ(Utf8FromUtf16(lone, 2), "a\xEF\xBF\xBD"); // the pair's second half is not counted
}
