// FormatText: printf's output in the C locale, whatever locale the process has set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/buffers.h"
#include "core/text_format.h"
#include "tests/core/comma_locale.h"

using ifx::FormatText;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Covers signed zero, ties such as 0.125, 2.5 and 999.995, the subnormal 4.9e-324, very large
// magnitudes such as 1e300 and 1e21, and the non-finite values that are only checked separately.
const double kValues[] = {0.0,        -0.0,  1.5,     -1.5,     0.125,   0.375,          2.5,    1e-7,
                          123456.789, 1e300, -1e-300, 4.9e-324, 999.995, 0.05,           -0.004, 1e21,
                          22000.0,    -24.0, kInf,    -kInf,    kNaN,    663.34123456789};
// Covers flags, width, precision and the %e, %g and %F families. "x%.1fy%.1fz" takes two
// conversions, which is why both helpers pass the value twice.
const char* const kFloatFormats[] = {"%f",     "%.0f",     "%.1f",    "%.2f",     "%+.2f",    "% .3f",
                                     "%10.2f", "%-10.2f|", "%010.2f", "%+010.1f", "%#.0f",    "%e",
                                     "%.3e",   "%E",       "%#.0e",   "%g",       "%.8g",     "%.17g",
                                     "%G",     "%12.4g",   "%.0g",    "%F",       "%.2f kHz", "x%.1fy%.1fz"};

// The reference: snprintf in the C locale.
std::string Printf(const char* format, double v) {
  // Large enough for "%f" of 1e300, which prints 301 integer digits plus six decimals.
  char text[1200];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The second v feeds formats that have two conversions; a format with one conversion ignores it.
  std::snprintf(text, sizeof text, format, v, v);
#pragma GCC diagnostic pop
  return text;
}

std::string Ours(const char* format, double v) {
  char text[1200];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  FormatText(text, sizeof text, format, v, v);
#pragma GCC diagnostic pop
  return text;
}

// printf spells NaN and infinity its own way on each runtime; only finite values are compared
// for the letters.
bool Comparable(double v) {
  return std::isfinite(v);
}

} // namespace

TEST(TextFormat, FloatConversionsMatchTheCLocale) {
  for (const char* format : kFloatFormats)
    for (double v : kValues) {
      // Non-finite values are skipped here and checked by the exact spellings below.
      if (!Comparable(v)) continue;
      EXPECT_EQ(Ours(format, v), Printf(format, v)) << format << " of " << v;
    }
  // Infinity is spelled "inf" or "INF" with %F. For NaN only the padded width of 6 is checked.
  EXPECT_EQ(Ours("%.2f", kInf), "inf");
  EXPECT_EQ(Ours("%+.2f", -kInf), "-inf");
  EXPECT_EQ(Ours("%F", kInf), "INF");
  EXPECT_EQ(Ours("%6.1f", kNaN).size(), 6u);
}

TEST(TextFormat, OtherConversionsAndStarsGoThrough) {
  char text[128];
  // "%*.*f" takes width 8 and precision 2 from the arguments, giving "    3.14".
  const int n = FormatText(text, sizeof text, "%d|%5i|%-4u|%x|%lld|%c|%s|%.3s|%%|%*.*f|%02d", -7, 42, 3u,
                           255u, -9000000000LL, 'q', "text", "abcdef", 8, 2, 3.14159, 5);
  EXPECT_STREQ(text, "-7|   42|3   |ff|-9000000000|q|text|abc|%|    3.14|05");
  EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
  FormatText(text, sizeof text, "%-*.*f|", 7, 1, 2.25);
  EXPECT_STREQ(text, "2.2    |");
  // At one decimal, -0.25 prints as "-0.2". At two decimals, 0.707 prints as "0.71".
  FormatText(text, sizeof text, "BAND %02d   %.0f Hz   %+.1f dB   Q %.2f", 3, 1000.4, -0.25, 0.707);
  EXPECT_STREQ(text, "BAND 03   1000 Hz   -0.2 dB   Q 0.71");
}

TEST(TextFormat, CutsLikeSnprintf) {
  char text[8] = "#######";
  // The return value is the full length (8) even though a size of 5 only holds "1.50" plus the
  // terminator.
  EXPECT_EQ(FormatText(text, 5, "%.2f kHz", 1.5), 8);
  EXPECT_STREQ(text, "1.50");
  EXPECT_EQ(FormatText(text, 3, "%s-%d", "abc", 12), 6);
  EXPECT_STREQ(text, "ab");
  // A null buffer with size 0 only measures the length.
  EXPECT_EQ(FormatText(nullptr, 0, "%.1f", 10.25), 4);
  text[0] = 'x';
  // Size 0 writes nothing, not even a terminator, so text[0] stays 'x'.
  EXPECT_EQ(FormatText(text, 0, "%d", 1), 1);
  EXPECT_EQ(text[0], 'x');
  const char* unfinished = "%";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A format that ends in a lone "%" returns -1.
  EXPECT_EQ(FormatText(text, sizeof text, unfinished), -1);
#pragma GCC diagnostic pop
}

TEST(TextFormat, IgnoresACommaLocale) {
  qntest::CommaLocale locale;
  // The test is skipped where no decimal-comma locale can be set.
  if (!locale.active) GTEST_SKIP() << "no locale with a decimal comma here";
  char text[64];
  // If plain snprintf still printed a point here, the test could not show that FormatText ignores
  // the locale.
  std::snprintf(text, sizeof text, "%.2f", 1.5);
  EXPECT_STREQ(text, "1,50") << "the locale must be in force for this test to mean anything";
  FormatText(text, sizeof text, "%.2f|%+.1f|%.8g|%e", 1.5, -2.25, 0.000123456789, 12345.678);
  EXPECT_STREQ(text, "1.50|-2.2|0.00012345679|1.234568e+04");
  ifx::TextBuffer buffer;
  // TextBuffer's FormatReplace and FormatAppend must also write a decimal point under the comma
  // locale.
  buffer.FormatReplace(31, "%.*f", 3, 0.5);
  EXPECT_STREQ(buffer.Get(), "0.500");
  buffer.FormatAppend(31, " %.1fx", 2.0);
  EXPECT_STREQ(buffer.Get(), "0.500 2.0x");
}
