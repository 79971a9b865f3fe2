// Physical value text: display formats by unit and parsing with units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/param.h"
#include "plugin/editor/value_text.h"
#include "plugin/param_table.h"

using namespace qn;

namespace {

// Sample parameters, one for each unit, taken from different bands.
const int kFreq = BandParam(0, kBandFrequency);
const int kAttack = BandParam(2, kBandAttack);
const int kRelease = BandParam(11, kBandRelease);
const int kThreshold = BandParam(3, kBandThreshold);
const int kRatio = BandParam(5, kBandRatio);
const int kQ = BandParam(1, kBandQ);
const int kGain = BandParam(7, kBandGain);

// The buffer is prefilled with '#' so the comparison sees only what the formatter wrote. Capacity
// can be set below 64 to test truncation.
std::string Format(int idx, double v, int capacity = 64) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  FormatParamValue(idx, v, buf, capacity);
  return buf;
}

} // namespace

// Frequencies under 1000 Hz print whole hertz, and 999.6 rounds to "1000 Hz" rather than switching
// to kHz. Times get two decimals at 0.5 ms, one at 5 ms and none at 150 ms. Indices outside the
// table print the bare number with two decimals.
TEST(ValueText, FormatsByUnit) {
  struct Case {
    int idx;
    double v;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {kFreq, 999.6, "1000 Hz"},   {kFreq, 1000.0, "1.00 kHz"},  {kFreq, 22000.0, "22.00 kHz"},
      {kFreq, 20.0, "20 Hz"},      {kAttack, 0.5, "0.50 ms"},    {kAttack, 5.0, "5.0 ms"},
      {kAttack, 150.0, "150 ms"},  {kRelease, 3000.0, "3000 ms"}, {kThreshold, -24.0, "-24.0 dBFS"},
      {kRatio, 4.0, "4.00:1"},     {kQ, 0.707, "0.71"},          {kMix, 100.0, "100 %"},
      {kScale, 150.0, "150 %"},    {kStereoLink, 50.0, "50 %"},  {kInput, -3.26, "-3.3 dB"},
      {kScTrim, 12.0, "12.0 dB"},  {kGain, 6.0, "6.0 dB"},       {BandParam(0, kBandKnee), 6.0, "6.0 dB"},
      {BandParam(0, kBandRange), 12.0, "12.0 dB"},               {kAnalyzerSpeed, 1.0, "1.00"},
      {BandParam(4, kBandType), 3.0, "3.00"},                    {-1, 2.5, "2.50"},
      {kParamCount, 2.5, "2.50"},
      // No negative zero: what rounds to zero shows as zero.
      {kGain, -0.04, "0.0 dB"},    {kGain, -0.0, "0.0 dB"},      {kThreshold, -0.049, "0.0 dBFS"},
      {kGain, -0.06, "-0.1 dB"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(Format(c.idx, c.v), c.expected) << "parameter " << c.idx << " value " << c.v;
}

// Output is cut to capacity minus one characters plus a terminator: capacity 5 gives "1.50" out of
// "1.50 kHz", and 1 gives the empty string. Capacity 0 or a null buffer writes nothing.
TEST(ValueText, FormatStaysWithinCapacity) {
  EXPECT_EQ(Format(kFreq, 1500.0, 5), "1.50");
  EXPECT_EQ(Format(kThreshold, -24.0, 1), "");
  char untouched[2] = {'x', 'y'};
  FormatParamValue(kFreq, 1500.0, untouched, 0);
  FormatParamValue(kFreq, 1500.0, nullptr, 10);
  EXPECT_EQ(untouched[0], 'x');
}

// Units are case-insensitive and may be separated by spaces. "k" multiplies by 1000, seconds
// become milliseconds, and ratios accept "N:1", "Nx" or a bare number. v starts at a sentinel so
// that a success which writes nothing would fail.
TEST(ValueText, ParsesNumbersWithAcceptedUnits) {
  struct Case {
    int idx;
    const char* text;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {kFreq, "1.5k", 1500.0},     {kFreq, "1.5 kHz", 1500.0},  {kFreq, "1500hz", 1500.0},
      {kFreq, "1.5 khz", 1500.0},  {kFreq, "2 k hz", 2000.0},   {kFreq, "  440  ", 440.0},
      {kFreq, "50k", 50000.0},     {kFreq, "1E3 HZ", 1000.0},   {kAttack, "0.2 s", 200.0},
      {kAttack, "200ms", 200.0},   {kAttack, ".5", 0.5},        {kRelease, "+3S", 3000.0},
      {kThreshold, "-30 dBFS", -30.0}, {kThreshold, "-30", -30.0}, {kThreshold, "-30 db", -30.0},
      {kGain, "-3.5 dBfs", -3.5},  {kRatio, "4:1", 4.0},        {kRatio, "4x", 4.0},
      {kRatio, "4", 4.0},          {kRatio, "2.5 : 1", 2.5},    {kMix, "75%", 75.0},
      {kMix, "75 %", 75.0},        {kQ, "0.707", 0.707},        {kPhase, "1", 1.0},
  };
  // clang-format on
  for (const Case& c : cases) {
    double v = -12345.0;
    EXPECT_TRUE(ParsePhysicalValue(c.idx, c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
  }
}

// Rejected inputs are units of another parameter, units with extra letters, ratios not over 1,
// hex, comma decimals, text with no digits, infinity and NaN words, and overflow, either as typed
// ("1e400") or after the k multiplier ("1e306k"). An index outside the table accepts no unit.
TEST(ValueText, RejectsWhatIsNotAFiniteNumberInTheParametersUnit) {
  struct Case {
    int idx;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {kFreq, "1.5 Hz k"}, {kFreq, "1.5 ms"},  {kFreq, "0x10"},    {kAttack, "200 sec"}, {kAttack, "200 hz"},
      {kThreshold, "-30 %"}, {kThreshold, "-30 dbfsx"}, {kMix, "50 db"}, {kRatio, "4:2"}, {kRatio, "4 dB"},
      {kQ, "0.7 q"},       {kFreq, "inf"},     {kFreq, "nan"},     {kFreq, "abc"},      {kFreq, ""},
      {kFreq, "   "},      {kFreq, "1e400"},   {kFreq, "1e306k"},  {kFreq, "-"},        {kFreq, "k"},
      {kFreq, "1,5k"},     {kAttack, "2 sssssssss"}, {-1, "1 Hz"}, {kRatio, "infinity"},
  };
  // clang-format on
  for (const Case& c : cases) {
    double v = 7.0;
    EXPECT_FALSE(ParsePhysicalValue(c.idx, c.text, v)) << c.text;
  }
  double v = 7.0;
  EXPECT_FALSE(ParsePhysicalValue(kFreq, nullptr, v));
}

// Parsing does not clamp: 50 kHz is accepted, and only the parameter's own normalisation limits it
// to 22000 Hz.
TEST(ValueText, ParsedValueIsConstrainedByTheCaller) {
  ifx::IParam p;
  ConfigureParameter(p, kFreq);
  double v = 0.0;
  ASSERT_TRUE(ParsePhysicalValue(kFreq, "50k", v));
  EXPECT_NEAR(p.FromNormalized(p.FractionOfValue(v)), 22000.0, 1e-6);
}

// Each value printed with 8 significant digits must parse back to a number that prints exactly the
// same way.
TEST(ValueText, PrintedEntryValueParsesBack) {
  const double values[] = {1234.5678, 0.1, 2999.999, -89.123456, 0.707107, 19.999};
  const int params[] = {kFreq, kAttack, kRelease, kThreshold, kQ, kRatio};
  for (int i = 0; i < 6; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", values[i]);
    double v = 0.0;
    ASSERT_TRUE(ParsePhysicalValue(params[i], text, v)) << text;
    char again[32];
    std::snprintf(again, sizeof again, "%.8g", v);
    EXPECT_STREQ(again, text);
  }
}
