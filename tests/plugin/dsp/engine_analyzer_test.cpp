#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "plugin/dsp/simd_avx.h"
#include "tests/plugin/dsp/process_fixture.h"
#include "tests/plugin/dsp/engine_test_view.h"

namespace qn::test {
namespace {

float MaxOf(const float (&curve)[kCurvePoints]) {
  return *std::max_element(curve, curve + kCurvePoints);
}

EngineSnapshot Snapshot(const EQEngine& e) {
  EngineSnapshot s;
  e.GetSnapshot(s);
  return s;
}

TEST(EngineAnalyzer, FullScaleSineReadsZeroDbOnBothChannels) {
  // 4500 Hz is FFT bin 768 at 48 kHz, inside one analyzer bin.
  struct Case {
    const char* name;
    bool right;
    double db;
  } cases[] = {{"both channels", true, 0.0}, {"left only", false, -3.0103}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet p = DefaultParamSet();
    p[kAnalyzerSpeed] = 0; // Fast, so 40000 samples settle the smoothing
    auto e = PreparedEngine(p);
    Stereo in = Sine(40000, 4500, 1.0);
    if (!c.right) std::fill(in.r.begin(), in.r.end(), 0.0f);
    RunBlocks(*e, in);
    const EngineSnapshot s = Snapshot(*e);
    EXPECT_NEAR(MaxOf(s.spectrum[kCurveInput]), c.db, 0.02);
    EXPECT_NEAR(MaxOf(s.spectrum[kCurveOutput]), c.db, 0.02); // flat EQ: output = input
    // Far from the tone the window leaves the floor region.
    EXPECT_LT(s.spectrum[kCurveInput][10], -100);
  }
}

TEST(EngineAnalyzer, SwitchingOffReadsFloorWithin1024Samples) {
  auto e = PreparedEngine(DefaultParamSet());
  const Stereo in = Sine(20000, 1000, 0.5);
  RunBlocks(*e, in);
  EXPECT_GT(MaxOf(Snapshot(*e).spectrum[kCurveInput]), -10);
  ParamSet off = DefaultParamSet();
  off[kAnalyzer] = 0;
  e->SetParams(off.data());
  RunBlocks(*e, Sine(1024, 1000, 0.5));
  const EngineSnapshot s = Snapshot(*e);
  for (int u = 0; u < kCurvePoints; ++u) {
    ASSERT_EQ(s.spectrum[kCurveInput][u], -120.0f);
    ASSERT_EQ(s.spectrum[kCurveOutput][u], -120.0f);
  }
}

// The analyzer frequency of curve point u at 48 kHz.
double PointHz(int u) {
  return 20 * std::pow(1000.0, u / 255.0);
}

int NearestPoint(double hz) {
  int best = 0;
  for (int u = 0; u < kCurvePoints; ++u)
    if (std::fabs(std::log(PointHz(u) / hz)) < std::fabs(std::log(PointHz(best) / hz))) best = u;
  return best;
}

TEST(EngineAnalyzer, CurvesDescribeTheLeftOutput) {
  struct Case {
    const char* name;
    int channel;
    double atCentreDb; // static curve at 1 kHz for a +12 dB Bell
  } cases[] = {
      {"stereo", kChannelStereo, 12},
      {"left", kChannelLeft, 12},
      {"right leaves the curves flat", kChannelRight, 0},
      // Mid: left row is ((H+1)/2, (H-1)/2): |.|^2 summed = (|H|^2 + 1) / 2.
      {"mid", kChannelMid, 10 * std::log10((std::pow(10.0, 1.2) + 1) / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet p = AllBandsOff();
    SetField(p, 0, kBandEnabled, 1);
    SetField(p, 0, kBandFrequency, 1000);
    SetField(p, 0, kBandGain, 12);
    SetField(p, 0, kBandChannel, static_cast<float>(c.channel));
    for (float phase : {0.0f, 1.0f}) {
      p[kPhase] = phase;
      auto e = PreparedEngine(p);
      const EngineSnapshot s = Snapshot(*e);
      const int u = NearestPoint(1000);
      // The nearest point is within 1.4 % of 1 kHz, where a Q 0.7 Bell is flat to 0.01 dB.
      EXPECT_NEAR(s.spectrum[kCurveStatic][u], c.atCentreDb, 0.05) << "phase " << phase;
      EXPECT_NEAR(s.spectrum[kCurveCurrent][u], c.atCentreDb, 0.05) << "phase " << phase;
      EXPECT_NEAR(s.spectrum[kCurveStatic][0], 0, 0.05);
    }
  }
  auto flat = PreparedEngine(AllBandsOff());
  const EngineSnapshot s = Snapshot(*flat);
  for (int u = 0; u < kCurvePoints; ++u) {
    ASSERT_EQ(s.spectrum[kCurveStatic][u], 0.0f);
    ASSERT_EQ(s.spectrum[kCurveCurrent][u], 0.0f);
  }
}

TEST(EngineAnalyzer, CurrentCurveShowsTheDynamicCut) {
  ParamSet p = AllBandsOff();
  SetField(p, 0, kBandEnabled, 1);
  SetField(p, 0, kBandFrequency, 1000);
  SetField(p, 0, kBandDynamic, 1);
  SetField(p, 0, kBandThreshold, -24);
  SetField(p, 0, kBandRatio, 4);
  SetField(p, 0, kBandKnee, 0);
  SetField(p, 0, kBandRange, 24);
  auto e = PreparedEngine(p);
  RunBlocks(*e, Sine(30000, 1000, std::sqrt(2.0) * std::pow(10.0, -12 / 20.0)));
  const EngineSnapshot s = Snapshot(*e);
  const int u = NearestPoint(1000);
  EXPECT_NEAR(s.bandGainDb[0], -9, 0.1);
  EXPECT_NEAR(s.spectrum[kCurveStatic][u], 0, 1e-6);
  EXPECT_NEAR(s.spectrum[kCurveCurrent][u], s.bandGainDb[0], 0.1);
  EXPECT_NEAR(s.spectrum[kCurveCurrent][0], 0, 0.05); // far below the band
}

// Dynamic cuts on the right channel reach the drawn (left) curve only through a Mid or Side
// band after them.
TEST(EngineAnalyzer, CurrentCurveTakesRightChannelCutsOnlyThroughMidOrSide) {
  for (bool mid : {false, true}) {
    SCOPED_TRACE(mid ? "then a dynamic Mid band" : "stereo band alone");
    ParamSet p = AllBandsOff();
    for (int b = 0; b < (mid ? 2 : 1); ++b) {
      SetField(p, b, kBandEnabled, 1);
      SetField(p, b, kBandFrequency, 1000);
      SetField(p, b, kBandDynamic, 1);
      SetField(p, b, kBandThreshold, -24);
      SetField(p, b, kBandRatio, 4);
      SetField(p, b, kBandKnee, 0);
      SetField(p, b, kBandRange, 24);
    }
    SetField(p, 1, kBandChannel, static_cast<float>(kChannelMid));
    p[kStereoLink] = 0; // left and right detected apart
    auto e = PreparedEngine(p);
    Stereo in = Sine(30000, 1000, std::sqrt(2.0) * std::pow(10.0, -12 / 20.0));
    std::fill(in.l.begin(), in.l.end(), 0.0f);
    RunBlocks(*e, in);
    const EngineSnapshot s = Snapshot(*e);
    const int u = NearestPoint(1000);
    // At their centre the Bells' responses are their gains: real and positive.
    const double right = std::pow(10.0, View(e).DelayedGainDb()[0][1] / 20);
    EXPECT_NEAR(View(e).DelayedGainDb()[0][0], 0, 1e-6);
    EXPECT_LT(View(e).DelayedGainDb()[0][1], -8); // right only: -9 dB
    double want = 0;
    if (mid) {
      // Left row of the Mid band, ((H + 1) / 2, (H - 1) / 2), after diag(1, right).
      const double h = std::pow(10.0, View(e).DelayedGainDb()[1][0] / 20);
      EXPECT_LT(View(e).DelayedGainDb()[1][0], -3);
      want = 10 * std::log10(std::pow((h + 1) / 2, 2) + std::pow((h - 1) / 2 * right, 2));
    }
    EXPECT_NEAR(s.spectrum[kCurveStatic][u], 0, 1e-6);
    EXPECT_NEAR(s.spectrum[kCurveCurrent][u], want, 0.05);
  }
}

TEST(EngineAnalyzer, MetersAndSnapshotCarryTheBlockPeaksAndFlags) {
  ParamSet p = AllBandsOff();
  SetField(p, 0, kBandEnabled, 1);
  SetField(p, 0, kBandGain, -12);
  SetField(p, 0, kBandFrequency, 1000);
  SetField(p, 0, kBandDetector, kDetectorExternal);
  p[kInput] = 6, p[kOutput] = -6;
  auto e = PreparedEngine(p);
  const Stereo sc = Sine(12000, 300, 0.1);
  RunOptions o;
  o.block = 500, o.sidechain = &sc, o.sidechainConnected = 1;
  RunBlocks(*e, Sine(12000, 1000, 0.5), o);
  MeterSnapshot m;
  e->GetMeters(m);
  EXPECT_NEAR(m.inPeak, 0.5, 1e-3);                                    // before the input trim
  EXPECT_NEAR(m.wetPeak, 0.5 * std::pow(10.0, (6 - 12) / 20.0), 5e-3); // trimmed, cut by the Bell
  EXPECT_NEAR(m.outPeak, 0.5 * std::pow(10.0, (6 - 12 - 6) / 20.0), 5e-3);
  EXPECT_EQ(m.sidechainConnected, 1);
  EXPECT_EQ(m.externalDetectionActive, 1);
  EXPECT_EQ(Snapshot(*e).sampleRate, 48000.0);

  RunBlocks(*e, Sine(512, 1000, 0.5)); // side chain gone: the band falls back to its own detector
  e->GetMeters(m);
  EXPECT_EQ(m.sidechainConnected, 0);
  EXPECT_EQ(m.externalDetectionActive, 0);
}

// The drawn curves' band products four points at a time (where AVX is available) against
// the same arithmetic point by point: bit for bit, through 1 to 4 sections and a section
// whose denominator vanishes (NaN from there on).
TEST(EngineAnalyzer, FourPointCurveProductsEqualPointByPoint) {
  AllowAvx(true);
  if (!UseAvx()) GTEST_SKIP() << "no AVX here";
  using C = std::complex<double>;
  auto mul = [](C a, C b) {
    return C(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
  };
  auto at = [&](const BandCascade& c, C z1, C z2) {
    C h(1.0, 0.0);
    for (int i = 0; i < c.count; ++i) {
      const BiquadSection& s = c.sections[i];
      const double nr = s.b0 + s.b1 * z1.real() + s.b2 * z2.real(), ni = s.b1 * z1.imag() + s.b2 * z2.imag();
      const double dr = 1 + s.a1 * z1.real() + s.a2 * z2.real(), di = s.a1 * z1.imag() + s.a2 * z2.imag();
      const double d2 = dr * dr + di * di;
      if (!(d2 > 0 && d2 <= std::numeric_limits<double>::max())) return C(std::nan(""), std::nan(""));
      const double inv = 1 / d2;
      h = mul(h, C((nr * dr + ni * di) * inv, (ni * dr - nr * di) * inv));
    }
    return h;
  };
  BandCascade bands[4];
  DesignBandCascade(bands[0], kBell, 300, 7, 2, 0, 48000);
  DesignBandCascade(bands[1], kTilt, 2000, -5, 0.7, 0, 48000);
  DesignBandCascade(bands[2], kHighPass, 80, 0, 0.7071, 3, 48000);
  bands[3] = bands[0];
  bands[3].count = 2;
  bands[3].sections[1] = {1, 0, 0, -2, 1}; // denominator (1 - z^-1)^2: zero at w = 0
  const BandCascade* list[4] = {&bands[0], &bands[1], &bands[2], &bands[3]};
  for (int count : {1, 3, 4}) {
    double c1[4], s1[4], c2[4], s2[4], re[4], im[4];
    for (int k = 0; k < 4; ++k) {
      const double w = k == 3 && count == 4 ? 0.0 : 0.001 + 0.7 * k;
      c1[k] = std::cos(w), s1[k] = -std::sin(w), c2[k] = std::cos(2 * w), s2[k] = -std::sin(2 * w);
    }
    CascadeProductAvx(list, count, c1, s1, c2, s2, re, im);
    for (int k = 0; k < 4; ++k) {
      C want(1.0, 0.0);
      for (int i = 0; i < count; ++i)
        want = mul(at(*list[i], C(c1[k], s1[k]), C(c2[k], s2[k])), want);
      if (std::isnan(want.real())) {
        EXPECT_TRUE(std::isnan(re[k]) && std::isnan(im[k])) << count << " " << k;
      } else {
        EXPECT_EQ(want.real(), re[k]) << count << " " << k;
        EXPECT_EQ(want.imag(), im[k]) << count << " " << k;
      }
    }
  }
}

} // namespace
} // namespace qn::test
