/*
 * Checks the response and tail queries by feeding them parameter sets built from AllBandsOff,
 * usually with only band 3 switched on. EstimateTailSeconds is checked in whole samples at 48 kHz,
 * for rate fallbacks, for growth with ringing or dynamic bands and for sanitised NaN gains. The
 * minimum-phase queries are checked for routing by band channel. The linear-phase queries are
 * checked against the minimum-phase magnitudes and against a direct cosine and sine sum over the
 * scratch kernel rows that LinearPhaseResponseDb fills.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math_constants.h"
#include "plugin/dsp/engine.h"
#include "plugin/dsp/response.h"
#include "tests/plugin/dsp/process_fixture.h"

namespace qn::test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Switches on band 3 over AllBandsOff with the given gain, channel and frequency; every other
// field of band 3 keeps its AllBandsOff value.
ParamSet OneBell(float gain, int channel = kChannelStereo, float frequency = 1000) {
  ParamSet p = AllBandsOff();
  SetField(p, 3, kBandEnabled, 1);
  SetField(p, 3, kBandFrequency, frequency);
  SetField(p, 3, kBandGain, gain);
  SetField(p, 3, kBandChannel, static_cast<float>(channel));
  return p;
}

TEST(Response, TailInSamplesAt48k) {
  struct Case {
    const char* name;
    ParamSet params;
    float phase;
    long samples;
  } cases[] = {
      {"defaults, minimum phase", DefaultParamSet(), 0, 6752},
      {"defaults, linear phase", DefaultParamSet(), 1, 14945},
      {"all bands off", AllBandsOff(), 0, 6752},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.params[kPhase] = c.phase;
    // The value is rounded up to whole samples. With all bands off the tail is 6752 samples, which
    // is the 4352-sample delay plus 0.05 s (2400 samples). The defaults give the same count in
    // minimum phase.
    EXPECT_EQ(std::ceil(EstimateTailSeconds(c.params.data(), 48000) * 48000), c.samples);
  }
  // A non-finite rate counts as 48 kHz; a very low one as 22050 Hz.
  EXPECT_DOUBLE_EQ(EstimateTailSeconds(AllBandsOff().data(), kNaN), 4352 / 48000.0 + 0.05);
  // A rate of 8000 is raised to 22050, so the fixed delay lasts longer in seconds.
  EXPECT_DOUBLE_EQ(EstimateTailSeconds(AllBandsOff().data(), 8000), 4352 / 22050.0 + 0.05);
}

TEST(Response, TailGrowsWithRingingFilters) {
  const double base = EstimateTailSeconds(AllBandsOff().data(), 48000);
  ParamSet gentle = OneBell(6);
  ParamSet ringing = OneBell(6, kChannelStereo, 30);
  SetField(ringing, 3, kBandQ, 30);
  const double g = EstimateTailSeconds(gentle.data(), 48000);
  const double r = EstimateTailSeconds(ringing.data(), 48000);
  EXPECT_GT(g, base);
  EXPECT_GT(r, g + 0.5); // a Q 30 Bell at 30 Hz rings for seconds
  // Dynamics and Listen add sections even to a flat band.
  ParamSet dynamic = OneBell(0);
  SetField(dynamic, 3, kBandDynamic, 1);
  EXPECT_GT(EstimateTailSeconds(dynamic.data(), 48000), base);
  ParamSet nan = gentle;
  nan[BandParam(3, kBandGain)] = std::numeric_limits<float>::quiet_NaN(); // sanitised to 0 dB
  // A NaN gain is sanitised to 0 dB, so the band is flat and the tail falls back to the all-off
  // value.
  EXPECT_DOUBLE_EQ(EstimateTailSeconds(nan.data(), 48000), base);
}

TEST(Response, MinimumPhaseQueriesRouteByChannel) {
  struct Case {
    const char* name;
    int bandChannel;
    double leftDb, rightDb;
  } cases[] = {
      {"stereo", kChannelStereo, 6, 6},
      {"left", kChannelLeft, 6, 0},
      {"right", kChannelRight, 0, 6},
      {"side on a single channel", kChannelSide, 10 * std::log10((std::pow(10.0, 0.6) + 1) / 2),
       10 * std::log10((std::pow(10.0, 0.6) + 1) / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParamSet p = OneBell(6, c.bandChannel);
    EXPECT_NEAR(GetEqResponseDb(1000, p.data(), 48000, 0), c.leftDb, 1e-4);
    EXPECT_NEAR(GetEqResponseDb(1000, p.data(), 48000, 1), c.rightDb, 1e-4);
    EXPECT_NEAR(GetBandResponseDb(1000, p.data(), 48000, 3, 1), c.rightDb, 1e-4);
    // Band 2 is never enabled by OneBell, so its own response is flat.
    EXPECT_NEAR(GetBandResponseDb(1000, p.data(), 48000, 2, 1), 0, 1e-9); // a disabled band
  }
  const ParamSet p = OneBell(6);
  // Band index 12 reads exactly 0 dB here.
  EXPECT_EQ(GetBandResponseDb(1000, p.data(), 48000, 12, 0), 0.0f);
  // A NaN rate and a negative rate both give the 48 kHz answer bit for bit.
  EXPECT_EQ(GetEqResponseDb(1000, p.data(), kNaN, 0), GetEqResponseDb(1000, p.data(), 48000, 0));
  EXPECT_EQ(GetEqResponseDb(1000, p.data(), -1, 0), GetEqResponseDb(1000, p.data(), 48000, 0));
}

TEST(Response, LinearPhaseFollowsTheBandMagnitudes) {
  ParamSet p = OneBell(9, kChannelMid);
  SetField(p, 5, kBandEnabled, 1);
  SetField(p, 5, kBandType, kHighShelf);
  SetField(p, 5, kBandFrequency, 6000);
  SetField(p, 5, kBandGain, -6);
  ParamSet lin = p;
  lin[kPhase] = 1;
  ResponseScratch scratch;
  for (float f : {200.0f, 1000.0f, 3000.0f, 12000.0f}) {
    for (int ch : {0, 1}) {
      const float minimum = GetEqResponseDb(f, p.data(), 48000, ch);
      // Own scratch and the shared one agree; both follow the minimum-phase magnitudes
      // (the bands here are Stereo and Mid, whose rows are real-weighted the same way).
      const float linear = GetEqResponseDb(scratch, f, lin.data(), 48000, ch);
      // The overload with its own scratch must give the same bits as the one given a shared
      // ResponseScratch.
      EXPECT_EQ(linear, GetEqResponseDb(f, lin.data(), 48000, ch));
      EXPECT_NEAR(linear, minimum, 0.01) << f << " Hz, channel " << ch;
    }
  }
  // A band query equals the all-band query with only that band on.
  ParamSet only = lin;
  SetField(only, 5, kBandEnabled, 0);
  // Band 5 is switched off, so the all-band query sees only band 3.
  for (float f : {100.0f, 1000.0f, 5000.0f})
    EXPECT_NEAR(GetBandResponseDb(scratch, f, lin.data(), 48000, 3, 0),
                GetEqResponseDb(scratch, f, only.data(), 48000, 0), 1e-6);
}

TEST(Response, LinearPhaseSumMatchesTheDirectSum) {
  ParamSet p = OneBell(12, kChannelSide, 80);
  SetField(p, 3, kBandQ, 3);
  p[kPhase] = 1;
  ResponseScratch s;
  for (double f : {20.0, 80.0, 1000.0, 23999.0}) {
    const float viaRecurrence = LinearPhaseResponseDb(s, static_cast<float>(f), p.data(), 48000, 0);
    const double w = 2 * ifx::kPi * f / 48000;
    double power = 0;
    for (int e = 0; e < 2; ++e) {
      double re = 0, im = 0;
      // Direct sum for each of the two kernel rows: the even coefficients go with cosines from m =
      // 0 and the odd ones with sines from m = 1. The power of both rows is then added.
      for (int m = 0; m <= kKernelCentre; ++m)
        re += s.even[e][m] * std::cos(m * w);
      for (int m = 1; m <= kKernelCentre; ++m)
        im += s.odd[e][m] * std::sin(m * w);
      power += re * re + im * im;
    }
    // The power is floored at 1e-12, so silence reads -120 dB rather than -inf.
    EXPECT_NEAR(viaRecurrence, 10 * std::log10(std::max(power, 1e-12)), 1e-4) << f << " Hz";
  }
}

} // namespace
} // namespace qn::test
