/*
 * Tests the parameter table on its own: names and identifiers by index, per-band defaults, which
 * indices are discrete or exponential, how a stored set is sanitised, and how ConfigureParameter
 * prepares a host parameter for showing values. Indices just outside the table are part of the
 * cases and must answer false.
 */
#include "plugin/param_table.h"

#include "core/param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace qn;

// Index 14 is the first band parameter, and identifiers must be unique across all kParamCount
// entries. Bands 1 to 4 start enabled, and the twelve default frequencies rise from 60 Hz to 18
// kHz.
TEST(ParamTable, OrderNamesAndIdentifiers) {
  EXPECT_STREQ(GetParamInfo(0).identifier, "phase");
  EXPECT_STREQ(GetParamInfo(11).name, "Graph Range");
  EXPECT_STREQ(GetParamInfo(14).name, "Band 1 Frequency");
  EXPECT_STREQ(GetParamInfo(14).identifier, "b01-frequency");
  EXPECT_STREQ(GetParamInfo(215).identifier, "b12-listen");
  EXPECT_STREQ(GetParamInfo(BandParam(9, kBandQ)).name, "Band 10 Q");
  std::set<std::string> ids;
  for (int i = 0; i < kParamCount; ++i)
    ids.insert(GetParamInfo(i).identifier);
  EXPECT_EQ(ids.size(), size_t(kParamCount));

  const float freqs[kBandCount] = {60, 120, 250, 500, 1000, 2000, 3500, 5000, 7000, 10000, 14000, 18000};
  for (int b = 0; b < kBandCount; ++b) {
    EXPECT_EQ(GetParamInfo(BandParam(b, kBandFrequency)).defaultValue, freqs[b]);
    EXPECT_EQ(GetParamInfo(BandParam(b, kBandEnabled)).defaultValue, b < 4 ? 1.0f : 0.0f);
  }
}

// Both 216 (one past the last index) and -1 are neither discrete nor exponential.
TEST(ParamTable, DiscreteAndExponentialTests) {
  struct Case {
    int index;
    bool discrete, exponential;
  } cases[] = {{0, true, false},   {1, false, false},   {2, false, false}, {6, true, false},
               {9, true, false},   {10, false, false},  {11, true, false}, {12, true, false},
               {13, true, false},  {14, false, true},   {16, false, true}, {17, true, false},
               {20, false, true},  {22, false, true},   {23, false, true}, {213, true, false},
               {215, true, false}, {216, false, false}, {-1, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsDiscreteParameter(c.index), c.discrete) << c.index;
    EXPECT_EQ(IsExponentialParameter(c.index), c.exponential) << c.index;
  }
}

// Sanitising replaces non-finite values with the parameter's default; for example, infinity
// becomes 120 Hz, the default frequency of band index 1. Values are clamped to range, and discrete
// values are rounded to the nearest step, so 2.5 goes up to 3. -0.4 becomes +0 rather than -0.
TEST(ParamTable, SanitizeParamSet) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ParamSet in = DefaultParamSet();
  const int gain = BandParam(0, kBandGain), freq = BandParam(1, kBandFrequency),
            type = BandParam(2, kBandType);
  const int type2 = BandParam(3, kBandType), q = BandParam(4, kBandQ), mix = kMix,
            freq2 = BandParam(5, kBandFrequency);
  in[gain] = nan;
  in[freq] = inf;
  in[freq2] = 1e6f;
  in[type] = 2.5f;
  in[type2] = -0.4f;
  in[q] = 0.01f;
  in[mix] = 50.25f;
  ParamSet out{};
  SanitizeParamSet(out.data(), in.data());
  EXPECT_EQ(out[gain], 0.0f);
  EXPECT_EQ(out[freq], 120.0f);
  EXPECT_EQ(out[freq2], 22000.0f);
  EXPECT_EQ(out[type], 3.0f);
  EXPECT_EQ(out[type2], 0.0f);
  EXPECT_EQ(out[q], 0.15f);
  EXPECT_EQ(out[mix], 50.25f); // continuous values keep their fraction
  EXPECT_FALSE(std::signbit(out[type2]));

  // The output may alias the input, and doing so gives the same result.
  SanitizeParamSet(in.data(), in.data()); // in place
  EXPECT_EQ(in, out);
}

// A normalised value of -1 means show the parameter's default instead. On the frequency parameter
// the exponential shape puts the midpoint of the normalised range at 663 Hz.
TEST(ParamTable, ConfiguredParametersShowTheirValues) {
  struct Case {
    int index;
    double normalised;
    const char* shown;
  } cases[] = {
      {BandParam(0, kBandFrequency), 0.5, "663"},
      {BandParam(0, kBandQ), -1, "0.707"},
      {BandParam(0, kBandGain), -1, "0.00"},
      {kPhase, 1.0, "Linear Phase FIR"},
      {kBypass, -1, "off"},
      {BandParam(0, kBandSlope), 1.0, "48 dB/oct"},
      {BandParam(0, kBandChannel), 0.75, "Mid"},
      {BandParam(0, kBandAttack), -1, "10.000"},
  };
  for (const Case& c : cases) {
    ifx::IParam p;
    ConfigureParameter(p, c.index);
    ifx::TextBuffer t;
    if (c.normalised >= 0)
      p.FormatValue(c.normalised, true, t);
    else
      p.GetDisplay(t);
    EXPECT_STREQ(t.Get(), c.shown) << GetParamInfo(c.index).name;
  }
  // Q is configured from the table's float values, so its limits are compared with float values
  // widened to double.
  ifx::IParam q;
  ConfigureParameter(q, BandParam(0, kBandQ));
  EXPECT_EQ(q.GetMin(), double(0.15f));
  EXPECT_EQ(q.GetDefault(), double(0.7071f));
  EXPECT_EQ(q.GetPrecision(), 3);
  EXPECT_EQ(q.GetShape().GetType(), 1);
}
