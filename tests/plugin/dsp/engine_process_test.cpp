#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "plugin/dsp/simd_avx.h"
#include "tests/plugin/dsp/engine_test_view.h"
#include "tests/plugin/dsp/process_fixture.h"
#include "tests/plugin/dsp/reference_engine.h"

namespace qn::test {
namespace {

double Db(double v) {
  return 20 * std::log10(v);
}

// A few sines, so that filters, trims and delays all show.
Stereo Program(size_t n) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 48000;
    s.l[i] = static_cast<float>(0.3 * std::sin(kTwoPi * 97 * t) + 0.2 * std::sin(kTwoPi * 1000 * t) +
                                0.1 * std::sin(kTwoPi * 7300 * t));
    s.r[i] = static_cast<float>(0.25 * std::sin(kTwoPi * 180 * t) + 0.2 * std::sin(kTwoPi * 2500 * t + 1));
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Latency

TEST(EngineProcess, ImpulseComesOutExactly4352SamplesLate) {
  struct Case {
    const char* name;
    float phase, bypass, inputDb;
    double gain, tolerance;
  } cases[] = {
      {"minimum phase", 0, 0, 0, 1.0, 0},
      {"minimum phase, input +6 dB", 0, 0, 6, std::pow(10.0, 6 * 0.05), 1e-6},
      {"linear phase", 1, 0, 0, 1.0, 1e-6},
      {"bypass ignores the input trim", 0, 1, 6, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet p = DefaultParamSet(); // four flat Bells: the wet path is the identity
    p[kPhase] = c.phase, p[kBypass] = c.bypass, p[kInput] = c.inputDb;
    auto e = PreparedEngine(p);
    Stereo in(10000);
    in.l[100] = in.r[100] = 1.0f;
    RunOptions o;
    o.block = 333;
    const Stereo out = RunBlocks(*e, in, o);
    for (size_t i = 0; i < out.size(); ++i) {
      const double want = i == 100 + kLatency ? c.gain : 0.0;
      ASSERT_NEAR(out.l[i], want, c.tolerance) << "sample " << i;
      ASSERT_NEAR(out.r[i], want, c.tolerance) << "sample " << i;
    }
  }
}

TEST(EngineProcess, SwitchingPhaseModeKeepsTheAlignment) {
  // Flat bands: both paths are the delayed input, so every mix of them is too, also while the
  // phase mix moves and the linear path takes up work it had left idle.
  const size_t n = 40000;
  const Stereo in = Program(n);
  auto e = PreparedEngine(DefaultParamSet());
  RunOptions o;
  o.block = 400;
  o.beforeBlock = [](EQEngine& eng, size_t first) {
    if (first % 10000 != 0) return;
    ParamSet p = DefaultParamSet();
    p[kPhase] = (first / 10000) % 2 ? 1.0f : 0.0f; // on at 10000 (mid-hop) and 30000, off at 20000
    eng.SetParams(p.data());
  };
  const Stereo out = RunBlocks(*e, in, o);
  for (size_t i = kLatency; i < n; ++i) {
    ASSERT_NEAR(out.l[i], in.l[i - kLatency], 2e-6) << "sample " << i;
    ASSERT_NEAR(out.r[i], in.r[i - kLatency], 2e-6) << "sample " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Band dynamics

struct DynamicsCase {
  const char* name;
  int direction;
  float threshold, ratio, knee, range;
  double levelDb; // steady detector level of a sine at the band's frequency; below -200: silence
  double gainDb;
};

ParamSet DynamicBand(const DynamicsCase& c) {
  ParamSet p = AllBandsOff();
  SetField(p, 0, kBandEnabled, 1);
  SetField(p, 0, kBandFrequency, 1000);
  SetField(p, 0, kBandDynamic, 1);
  SetField(p, 0, kBandDirection, static_cast<float>(c.direction));
  SetField(p, 0, kBandThreshold, c.threshold);
  SetField(p, 0, kBandRatio, c.ratio);
  SetField(p, 0, kBandKnee, c.knee);
  SetField(p, 0, kBandRange, c.range);
  SetField(p, 0, kBandAttack, 1);
  SetField(p, 0, kBandRelease, 50);
  return p;
}

TEST(EngineProcess, DynamicsSettleAtTheirStaticCurve) {
  const DynamicsCase cases[] = {
      {"downward, range 24", kDownwardCut, -24, 4, 0, 24, -12, -9},
      {"downward, range 6 limits", kDownwardCut, -24, 4, 0, 6, -12, -6},
      {"downward, soft knee at threshold", kDownwardCut, -24, 4, 12, 24, -24, -1.125},
      {"downward below threshold", kDownwardCut, -24, 4, 0, 24, -40, 0},
      {"upward below threshold", kUpwardBoost, -24, 4, 0, 6, -40, 6},
      {"upward fading out near -100 dB", kUpwardBoost, -24, 4, 0, 6, -95, 3},
      {"upward in silence", kUpwardBoost, -24, 4, 0, 6, -999, 0},
  };
  for (const DynamicsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = PreparedEngine(DynamicBand(c));
    const bool silent = c.levelDb < -200;
    const double amplitude = silent ? 0 : std::sqrt(2.0) * std::pow(10.0, c.levelDb / 20);
    const Stereo out = RunBlocks(*e, Sine(30000, 1000, amplitude));
    EngineSnapshot snap;
    e->GetSnapshot(snap);
    EXPECT_NEAR(snap.bandGainDb[0], c.gainDb, 0.1);
    EXPECT_NEAR(snap.bandLevelDb[0], silent ? -120 : c.levelDb, 0.1);
    // The dynamic Bell at the sine's frequency moves the output by the same gain.
    if (!silent) {
      EXPECT_NEAR(Db(Peak(out, 26000, 30000) / amplitude), c.gainDb, 0.1);
    }
  }
}

TEST(EngineProcess, MovingTheThresholdMovesTheGain) {
  // Idle at -6 dB, then the threshold glides to -24 dB (smoothed): the band follows.
  auto e = PreparedEngine(DynamicBand({"", kDownwardCut, -6, 4, 0, 24, -12, 0}));
  const Stereo in = Sine(40000, 1000, std::sqrt(2.0) * std::pow(10.0, -12 / 20.0));
  std::vector<float> gain;
  RunOptions o;
  o.beforeBlock = [&](EQEngine& eng, size_t first) {
    if (first == 8192) eng.SetParams(DynamicBand({"", kDownwardCut, -24, 4, 0, 24, -12, -9}).data());
    EngineSnapshot s;
    eng.GetSnapshot(s);
    gain.push_back(s.bandGainDb[0]);
  };
  RunBlocks(*e, in, o);
  EXPECT_EQ(gain[8192 / 256], 0.0f);
  EXPECT_NEAR(gain.back(), -9, 0.1);
}

TEST(EngineProcess, AppliedGainLagsDetectionByTheLatency) {
  const DynamicsCase c{"", kDownwardCut, -24, 4, 0, 24, -12, -9};
  auto e = PreparedEngine(DynamicBand(c));
  const double amplitude = std::sqrt(2.0) * std::pow(10.0, -12 / 20.0);
  const size_t start = 2048; // silence, then a steady sine
  Stereo in = Sine(start + 12000, 1000, amplitude);
  for (size_t i = 0; i < start; ++i)
    in.l[i] = in.r[i] = 0;

  std::vector<float> gain, level;
  RunOptions o;
  o.block = 64;
  o.beforeBlock = [&](EQEngine& eng, size_t) {
    EngineSnapshot s;
    eng.GetSnapshot(s);
    gain.push_back(s.bandGainDb[0]);
    level.push_back(s.bandLevelDb[0]);
  };
  const Stereo out = RunBlocks(*e, in, o);
  // Detection follows the input at once; the applied gain starts 4352 samples later.
  const size_t detected = (start + 2400) / 64, lagEnd = (start + kLatency) / 64;
  EXPECT_NEAR(level[detected], -12, 0.2);
  for (size_t b = 0; b <= lagEnd; ++b)
    ASSERT_EQ(gain[b], 0.0f) << "block " << b;
  EXPECT_NEAR(gain[(start + kLatency + 2048) / 64], -9, 0.1);
  // ...exactly where the delayed sine reaches the output.
  EXPECT_EQ(Peak(out, 0, start + kLatency), 0.0);
  EXPECT_NEAR(Db(Peak(out, start + kLatency + 4000, in.size()) / amplitude), -9, 0.1);
}

TEST(EngineProcess, StereoLinkFollowsTheLouderChannel) {
  // Left carries a loud sine, right a quiet one; the band works on both channels.
  for (float link : {0.0f, 100.0f}) {
    SCOPED_TRACE(link);
    ParamSet p = DynamicBand({"", kDownwardCut, -24, 4, 0, 24, -12, -9});
    p[kStereoLink] = link;
    auto e = PreparedEngine(p);
    Stereo in = Sine(30000, 1000, std::sqrt(2.0) * std::pow(10.0, -12 / 20.0));
    for (float& v : in.r)
      v *= 0.1f; // -32 dB: below threshold on its own
    const Stereo out = RunBlocks(*e, in);
    double peakR = 0;
    for (size_t i = 26000; i < 30000; ++i)
      peakR = std::max(peakR, static_cast<double>(std::fabs(out.r[i])));
    const double rightGainDb = Db(peakR / (0.1 * std::sqrt(2.0) * std::pow(10.0, -12 / 20.0)));
    EXPECT_NEAR(rightGainDb, link > 0 ? -9 : 0, 0.1);
  }
}

TEST(EngineProcess, DisabledBandsStillPublishTheirDetectorLevel) {
  ParamSet p = DynamicBand({"", kDownwardCut, -24, 4, 0, 24, -12, -9});
  SetField(p, 0, kBandEnabled, 0);
  auto e = PreparedEngine(p);
  RunBlocks(*e, Sine(20000, 1000, std::sqrt(2.0) * std::pow(10.0, -12 / 20.0)));
  EngineSnapshot s;
  e->GetSnapshot(s);
  EXPECT_NEAR(s.bandLevelDb[0], -12, 0.1);
  EXPECT_EQ(s.bandGainDb[0], 0.0f);
}

TEST(EngineProcess, PassFiltersCarryNoDynamics) {
  for (int type : {kHighPass, kLowPass, kNotch, kBandPass}) {
    SCOPED_TRACE(type);
    ParamSet p = DynamicBand({"", kDownwardCut, -24, 4, 0, 24, -12, -9});
    SetField(p, 0, kBandType, static_cast<float>(type));
    auto e = PreparedEngine(p);
    RunBlocks(*e, Sine(20000, 1000, 0.7));
    EngineSnapshot s;
    e->GetSnapshot(s);
    EXPECT_GT(s.bandLevelDb[0], -10); // detected...
    EXPECT_EQ(s.bandGainDb[0], 0.0f); // ...but never applied
  }
}

TEST(EngineProcess, StructureChangesCrossfadeInsteadOfClicking) {
  // A low sine through a band that changes type: the new filter starts from rest, the old one
  // fades out over 5 ms, so the output moves no faster than the sine itself does.
  const size_t n = 16000, at = 6000;
  const Stereo in = Sine(n, 150, 0.5);
  ParamSet p = AllBandsOff();
  SetField(p, 0, kBandEnabled, 1);
  SetField(p, 0, kBandFrequency, 200);
  SetField(p, 0, kBandGain, 12);
  auto e = PreparedEngine(p);
  RunOptions o;
  o.block = 100;
  o.beforeBlock = [&](EQEngine& eng, size_t first) {
    if (first != at) return;
    ParamSet q = p;
    SetField(q, 0, kBandType, kLowShelf);
    SetField(q, 0, kBandChannel, kChannelMid);
    eng.SetParams(q.data());
  };
  const Stereo out = RunBlocks(*e, in, o);
  auto maxStep = [&](size_t from, size_t to) {
    double m = 0;
    for (size_t i = from + 1; i < to; ++i)
      m = std::max(m, static_cast<double>(std::fabs(out.l[i] - out.l[i - 1])));
    return m;
  };
  const double steady = std::max(maxStep(at + 1000, at + kLatency - 100), maxStep(n - 3000, n));
  EXPECT_LT(maxStep(at + kLatency - 10, at + kLatency + 500), 1.2 * steady);
}

// The static chain as described, sample by sample, in Minimum Phase with no dynamics: every
// band's filters run whether the band is enabled or not, and the enable fade only weighs what
// the band adds. The output is the chain's result, 4352 samples late.
Stereo DescribedStaticChain(const Stereo& in, const ParamSet& before, const ParamSet& after, size_t at,
                            double fs = 48000) {
  struct Section {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double Tick(double x) {
      const double y = b0 * x + z1;
      double n1 = b1 * x - a1 * y + z2, n2 = b2 * x - a2 * y;
      if (!(std::isfinite(y) && std::isfinite(n1) && std::isfinite(n2))) {
        z1 = z2 = 0;
        return 0;
      }
      z1 = std::fabs(n1) < 1e-28 ? 0 : n1, z2 = std::fabs(n2) < 1e-28 ? 0 : n2;
      return y;
    }
  };
  struct BandChain {
    std::vector<Section> c[2];
    int channel = 0;
    double fade = 0;
  } bands[kBandCount];
  for (int b = 0; b < kBandCount; ++b) {
    const float* v = &before[BandParam(b, 0)];
    BandCascade design;
    DesignBandCascade(design, static_cast<int>(v[kBandType]), v[kBandFrequency],
                      v[kBandGain] * before[kScale] * 0.01, v[kBandQ], static_cast<int>(v[kBandSlope]), fs);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < design.count; ++i) {
        const BiquadSection& d = design.sections[i];
        bands[b].c[c].push_back({d.b0, d.b1, d.b2, d.a1, d.a2});
      }
    bands[b].channel = static_cast<int>(v[kBandChannel]);
    bands[b].fade = v[kBandEnabled];
  }
  auto run = [](std::vector<Section>& c, double x) {
    for (Section& s : c)
      x = s.Tick(x);
    return x;
  };
  const double c5 = 1 - std::exp(-1 / (fs * 0.005));
  Stereo out(in.size());
  for (size_t n = 0; n + kLatency < in.size(); ++n) {
    const ParamSet& p = n < at ? before : after;
    double l = in.l[n], r = in.r[n];
    for (int b = 0; b < kBandCount; ++b) {
      BandChain& band = bands[b];
      const double target = p[BandParam(b, kBandEnabled)] > 0.5f ? 1 : 0;
      band.fade += (target - band.fade) * c5;
      if (std::fabs(target - band.fade) < 1e-9) band.fade = target;
      double nl = l, nr = r;
      const double m = (l + r) / 2, s = (l - r) / 2;
      switch (band.channel) {
      case kChannelLeft: nl = run(band.c[0], l); break;
      case kChannelRight: nr = run(band.c[1], r); break;
      case kChannelMid: {
        const double mf = run(band.c[0], m);
        nl = mf + s, nr = mf - s;
        break;
      }
      case kChannelSide: {
        const double sf = run(band.c[1], s);
        nl = m + sf, nr = m - sf;
        break;
      }
      default: nl = run(band.c[0], l), nr = run(band.c[1], r); break;
      }
      l += band.fade * (nl - l), r += band.fade * (nr - r);
    }
    out.l[n + kLatency] = static_cast<float>(l), out.r[n + kLatency] = static_cast<float>(r);
  }
  return out;
}

TEST(EngineProcess, BandsSwitchedOnCarryOnFromTheirRunningFilters) {
  // Switching a band on or off only fades its weight: its filters have been running all along,
  // so a resonant Bell or a steep High Pass joins the signal without a start-up transient.
  struct Toggle {
    int index;
    Band band;
    bool onBefore; // switched the other way at `at`
  };
  struct Case {
    const char* name;
    double hz;
    std::vector<Toggle> bands;
  };
  const Case cases[] = {
      {"resonant Bell switched on", 100, {{4, {kBell, 100, 12, 8}, false}}},
      {"48 dB/oct High Pass switched on", 50, {{5, {kHighPass, 30, 0, 0.7071f, 3}, false}}},
      {"Mid shelf on, Side Bell off",
       180,
       {{0, {kLowShelf, 150, 9, 0.7071f, 0, kChannelMid}, false},
        {2, {kBell, 400, -10, 4, 0, kChannelSide}, true}}},
  };
  const size_t n = 40000, at = 20250; // mid-hop, mid-redesign
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stereo in = Sine(n, c.hz, 0.5);
    for (size_t i = 0; i < n; ++i)
      in.r[i] = static_cast<float>(0.3 * std::sin(kTwoPi * c.hz * 1.5 * i / 48000));
    ParamSet before = AllBandsOff(), after;
    for (const Toggle& t : c.bands) {
      SetBand(before, t.index, t.band);
      SetField(before, t.index, kBandEnabled, t.onBefore ? 1.0f : 0.0f);
    }
    after = before;
    for (const Toggle& t : c.bands)
      SetField(after, t.index, kBandEnabled, t.onBefore ? 0.0f : 1.0f);

    RunOptions o;
    o.block = 250;
    o.beforeBlock = [&](EQEngine& eng, size_t first) {
      if (first == at) eng.SetParams(after.data());
    };
    const Stereo out = RunBlocks(*PreparedEngine(before), in, o);
    const Stereo want = DescribedStaticChain(in, before, after, at);
    double worst = 0;
    for (size_t i = 0; i < n; ++i)
      worst =
          std::max({worst, std::fabs(double(out.l[i]) - want.l[i]), std::fabs(double(out.r[i]) - want.r[i])});
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(Peak(want, at + kLatency + 2000, n), 0.1);
  }
}

TEST(EngineProcess, WiderRegistersGiveTheSameBits) {
  // Where the processor has AVX the chains run two bands per register (the drawn curves four
  // points, the convolution four bins); the result must be the SSE2 baseline's, bit for bit.
  AllowAvx(true);
  if (!UseAvx()) GTEST_SKIP() << "no AVX here";
  ParamSet dynamicBells = AllBandsOff();
  for (int b = 0; b < kBandCount; ++b) {
    SetBand(dynamicBells, b,
            {kBell, static_cast<float>(40 * std::pow(2.0, b * 0.75)), b % 2 ? 4.0f : -5.0f, 1.5f});
    SetField(dynamicBells, b, kBandDynamic, 1);
    SetField(dynamicBells, b, kBandThreshold, -30);
    SetField(dynamicBells, b, kBandRatio, 3);
  }
  ParamSet someFlat = dynamicBells; // flat and single bands mixed in pairs
  for (int b : {1, 4, 5, 10})
    SetField(someFlat, b, kBandGain, 0), SetField(someFlat, b, kBandDynamic, 0);
  ParamSet routed = dynamicBells; // the general path for some bands, and the routed curves
  SetField(routed, 3, kBandChannel, kChannelMid);
  SetField(routed, 5, kBandChannel, kChannelSide);
  SetField(routed, 7, kBandChannel, kChannelLeft);
  SetField(routed, 9, kBandChannel, kChannelRight);
  SetField(routed, 8, kBandType, kTilt);
  ParamSet gains = dynamicBells; // every region of the gain targets: knees, ranges, directions
  for (int b = 0; b < kBandCount; ++b) {
    SetField(gains, b, kBandKnee, b % 3 == 0 ? 0.0f : 3.0f * b);
    SetField(gains, b, kBandRange, 2.0f + 2 * b);
    SetField(gains, b, kBandThreshold, -60.0f + 5 * b);
    SetField(gains, b, kBandDirection, b % 2 ? kUpwardBoost : kDownwardCut);
  }
  gains[kStereoLink] = 30;
  ParamSet linear = routed; // the convolution, with every kernel entry
  linear[kPhase] = 1;
  Stereo in = Program(20000);
  for (size_t i = 0; i < in.size(); ++i) { // from silence to full scale and back
    const double envelope = std::pow(10.0, -5 * std::fabs(std::sin(kTwoPi * i / 20000.0 * 1.5)));
    in.l[i] = static_cast<float>(in.l[i] * envelope), in.r[i] = static_cast<float>(in.r[i] * envelope * 0.7);
  }
  for (const ParamSet* p : {&dynamicBells, &someFlat, &routed, &gains, &linear}) {
    Stereo out[2];
    EngineSnapshot snap[2];
    for (bool avx : {true, false}) {
      AllowAvx(avx);
      RunOptions o;
      o.block = 173;
      o.beforeBlock = [&](EQEngine& eng, size_t first) {
        if (first != 8650) return; // a band switched off mid-stream
        ParamSet q = *p;
        SetField(q, 6, kBandEnabled, 0);
        eng.SetParams(q.data());
      };
      auto e = PreparedEngine(*p);
      out[avx] = RunBlocks(*e, in, o);
      e->GetSnapshot(snap[avx]);
    }
    AllowAvx(true);
    EXPECT_EQ(out[0].l, out[1].l);
    EXPECT_EQ(out[0].r, out[1].r);
    EXPECT_EQ(0, std::memcmp(snap[0].spectrum, snap[1].spectrum, sizeof(snap[0].spectrum))); // the curves too
  }
}

// ---------------------------------------------------------------------------------------------
// Output stage

TEST(EngineProcess, MixDeltaAndBypassBuildTheOutputFromDryAndWet) {
  const size_t n = 16000;
  const Stereo in = Program(n);
  ParamSet base = AllBandsOff();
  SetField(base, 0, kBandEnabled, 1);
  SetField(base, 0, kBandFrequency, 1000);
  SetField(base, 0, kBandGain, 9);
  base[kInput] = 4;
  const double outGain = std::pow(10.0, -3 * 0.05);

  const Stereo wet = RunBlocks(*PreparedEngine(base), in); // Mix 100, Output 0: the wet signal
  auto dry = [&](const std::vector<float>& x, size_t i) { return i >= kLatency ? x[i - kLatency] : 0.0f; };

  struct Case {
    const char* name;
    float mix, delta;
    std::function<double(const std::vector<float>&, const std::vector<float>&, size_t)> expected;
  } cases[] = {
      {"mix 0: delayed untrimmed input times the output trim", 0, 0,
       [&](const auto& x, const auto&, size_t i) { return dry(x, i) * outGain; }},
      {"delta, mix 100: dry minus wet times the output trim", 100, 1,
       [&](const auto& x, const auto& w, size_t i) { return (dry(x, i) - w[i]) * outGain; }},
      {"mix 50", 50, 0,
       [&](const auto& x, const auto& w, size_t i) { return (0.5 * dry(x, i) + 0.5 * w[i]) * outGain; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet p = base;
    p[kMix] = c.mix, p[kDelta] = c.delta, p[kOutput] = -3;
    const Stereo out = RunBlocks(*PreparedEngine(p), in);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(out.l[i], c.expected(in.l, wet.l, i), 2e-6) << "sample " << i;
      ASSERT_NEAR(out.r[i], c.expected(in.r, wet.r, i), 2e-6) << "sample " << i;
    }
  }
}

TEST(EngineProcess, BypassFadesToTheDelayedUntrimmedInput) {
  const size_t n = 16000, at = 8192;
  const Stereo in = Program(n);
  ParamSet p = AllBandsOff();
  SetField(p, 0, kBandEnabled, 1);
  SetField(p, 0, kBandGain, -12);
  p[kInput] = 6, p[kOutput] = 3;
  const Stereo processed = RunBlocks(*PreparedEngine(p), in);
  const double c3 = 1 - std::exp(-1 / (48000 * 0.003));

  for (bool viaHost : {false, true}) {
    SCOPED_TRACE(viaHost ? "host bypass" : "Bypass parameter");
    auto e = PreparedEngine(p);
    // Two halves, so the switch falls on the same sample for the parameter and the host flag.
    Stereo head(at), tail(n - at);
    for (size_t i = 0; i < at; ++i)
      head.l[i] = in.l[i], head.r[i] = in.r[i];
    for (size_t i = at; i < n; ++i)
      tail.l[i - at] = in.l[i], tail.r[i - at] = in.r[i];
    const Stereo a = RunBlocks(*e, head);
    ParamSet q = p;
    if (!viaHost) q[kBypass] = 1;
    e->SetParams(q.data());
    RunOptions second;
    second.hostBypass = viaHost ? 1 : 0;
    const Stereo b = RunBlocks(*e, tail, second);

    for (size_t i = 0; i < at; ++i)
      ASSERT_EQ(a.l[i], processed.l[i]);
    double beta = 0;
    for (size_t k = 0; k < n - at; ++k) {
      beta += (1 - beta) * c3;
      if (std::fabs(1 - beta) < 1e-9) beta = 1;
      const size_t i = at + k;
      const double dryL = in.l[i - kLatency];
      ASSERT_NEAR(b.l[k], (1 - beta) * processed.l[i] + beta * dryL, 2e-6) << "sample " << i;
    }
    EXPECT_EQ(beta, 1.0); // the fade has ended: the tail is the plain delayed input
  }
}

TEST(EngineProcess, ListenSwitchesInStepWithTheDelayedAudio) {
  const size_t n = 20000, at = 8192;
  const Stereo in = Program(n);
  ParamSet p = AllBandsOff();
  SetField(p, 0, kBandEnabled, 1);
  SetField(p, 0, kBandFrequency, 1000);
  SetField(p, 0, kBandQ, 4);
  const Stereo reference = RunBlocks(*PreparedEngine(p), in);

  auto e = PreparedEngine(p);
  RunOptions o;
  o.block = 128;
  o.beforeBlock = [&](EQEngine& eng, size_t first) {
    if (first != at) return;
    ParamSet q = p;
    SetField(q, 0, kBandListen, 1);
    eng.SetParams(q.data());
  };
  const Stereo out = RunBlocks(*e, in, o);
  // Until the first listened sample reaches the output, nothing changes: no drop-out.
  for (size_t i = 0; i < at + kLatency; ++i)
    ASSERT_NEAR(out.l[i], reference.l[i], 1e-6) << "sample " << i;
  // Then the band-passed left input takes over: mostly its 1 kHz part (amplitude 0.2).
  const size_t settled = at + kLatency + 2000;
  EXPECT_NEAR(Peak(out, settled, n), 0.2, 0.05);
  EXPECT_GT(std::fabs(Peak(reference, settled, n) - Peak(out, settled, n)), 0.1);
}

// ---------------------------------------------------------------------------------------------
// Faults and edges

TEST(EngineProcess, NonFiniteInputIsReadAsZero) {
  const size_t n = 20000;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  Stereo in = Program(n), clean = in;
  Stereo sc = Sine(n, 1000, 0.5), scClean = sc;
  for (size_t i = 500; i < 9000; i += 731) {
    in.l[i] = bad[i % 3], in.r[i + 3] = bad[(i + 1) % 3], sc.l[i + 5] = bad[(i + 2) % 3];
    clean.l[i] = 0, clean.r[i + 3] = 0, scClean.l[i + 5] = 0;
  }
  for (float phase : {0.0f, 1.0f}) {
    SCOPED_TRACE(phase);
    ParamSet p = DynamicBand({"", kDownwardCut, -30, 4, 6, 12, 0, 0});
    p[kPhase] = phase;
    SetField(p, 1, kBandEnabled, 1);
    SetField(p, 1, kBandDynamic, 1);
    SetField(p, 1, kBandDetector, kDetectorExternal);
    SetField(p, 1, kBandChannel, kChannelSide);
    RunOptions o, oc;
    o.sidechain = &sc, oc.sidechain = &scClean;
    o.sidechainConnected = oc.sidechainConnected = 1;
    const Stereo out = RunBlocks(*PreparedEngine(p), in, o);
    const Stereo want = RunBlocks(*PreparedEngine(p), clean, oc);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "sample " << i;
      ASSERT_EQ(out.l[i], want.l[i]) << "sample " << i;
      ASSERT_EQ(out.r[i], want.r[i]) << "sample " << i;
    }
    EXPECT_GT(Peak(out, n - 2000, n), 0.1); // still producing audio afterwards
  }
}

TEST(EngineProcess, HugeFiniteInputGivesFiniteOutputMetersAndSpectra) {
  // 3e38 is a finite f32, but with gain it leaves the f32 range: what is written must still
  // be finite, and so must everything the editor reads.
  struct Case {
    const char* name;
    float phase, listen;
  };
  const Case cases[] = {{"minimum phase", 0, 0}, {"linear phase", 1, 0}, {"listening", 0, 1}};
  const size_t n = 30000, at = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet p = AllBandsOff();
    SetBand(p, 0, {kBell, 1000, 12, 1});
    SetField(p, 0, kBandListen, c.listen);
    p[kPhase] = c.phase;
    p[kOutput] = 12;
    Stereo in = Program(n);
    in.l[at] = 3e38f, in.r[at + 7] = -3e38f;
    auto e = PreparedEngine(p);
    RunOptions o;
    o.block = 512;
    bool metersFinite = true;
    o.beforeBlock = [&](EQEngine& eng, size_t) {
      MeterSnapshot m;
      eng.GetMeters(m);
      metersFinite =
          metersFinite && std::isfinite(m.inPeak) && std::isfinite(m.wetPeak) && std::isfinite(m.outPeak);
    };
    const Stereo out = RunBlocks(*e, in, o);
    for (size_t i = 0; i < n; ++i)
      ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "sample " << i;
    EXPECT_TRUE(metersFinite);
    EngineSnapshot snap;
    e->GetSnapshot(snap);
    for (int curve = 0; curve < 4; ++curve)
      for (int u = 0; u < kCurvePoints; ++u)
        ASSERT_TRUE(std::isfinite(snap.spectrum[curve][u])) << curve << " " << u;
    EXPECT_GT(Peak(out, n - 2000, n), 0.01); // still producing audio afterwards
  }
}

TEST(EngineProcess, OneChannelsOverflowLeavesTheOtherChannelAlone) {
  // Left and right go through the convolution's transforms together when they can: a sample
  // that overflows them (or dwarfs the other channel) on the left must not reach the right.
  // Stereo bands keep the channels apart, so the right output is the clean run's.
  const size_t n = 30000, at = 6000;
  for (float huge : {3e38f, 1e37f, 1e20f}) {
    SCOPED_TRACE(huge);
    ParamSet p = AllBandsOff();
    SetBand(p, 0, {kBell, 300, 6, 1});
    SetBand(p, 1, {kHighShelf, 5000, -4, 0.7071f});
    p[kPhase] = 1;
    const Stereo clean = Program(n);
    Stereo in = clean;
    in.l[at] = huge;
    const Stereo want = RunBlocks(*PreparedEngine(p), clean);
    const Stereo out = RunBlocks(*PreparedEngine(p), in);
    double right = 0, leftAfter = 0;
    for (size_t i = 0; i < n; ++i)
      right = std::max(right, std::fabs(double(out.r[i]) - want.r[i]));
    // The left channel is itself again once the kernel (8193 taps) has passed the sample.
    for (size_t i = at + kLatency + 4400; i < n; ++i)
      leftAfter = std::max(leftAfter, std::fabs(double(out.l[i]) - want.l[i]));
    EXPECT_LT(right, 1e-6);
    EXPECT_LT(leftAfter, 1e-6);
  }
}

TEST(EngineProcess, RandomParametersAndBlockSizesStayFinite) {
  // Values far outside their ranges, NaN and infinities, blocks of 0 to 700 frames, the side
  // chain coming and going: the output is always finite and the engine keeps running.
  uint32_t seed = 2024;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (next() / 16777216.0); };
  auto e = PreparedEngine(DefaultParamSet());
  const Stereo in = Program(700), sc = Sine(700, 440, 0.8);
  std::vector<float> l(700), r(700);
  for (int block = 0; block < 200; ++block) {
    ParamSet p = DefaultParamSet();
    for (int i = 0; i < kParamCount; ++i) {
      const ParamInfo& info = GetParamInfo(i);
      const double span = info.maxValue - info.minValue;
      const uint32_t pick = next() % 40;
      p[i] = pick == 0   ? std::numeric_limits<float>::quiet_NaN()
             : pick == 1 ? std::numeric_limits<float>::infinity()
             : pick < 20 ? static_cast<float>(uniform(info.minValue - span, info.maxValue + span))
                         : p[i];
    }
    e->SetParams(p.data());
    const int n = static_cast<int>(next() % 701);
    const float* ins[2] = {in.l.data(), next() % 4 ? in.r.data() : nullptr};
    const float* scs[2] = {sc.l.data(), sc.r.data()};
    float* outs[2] = {l.data(), r.data()};
    e->Process(ins, outs, n, static_cast<uint8_t>(next() % 8 == 0), next() % 2 ? scs : nullptr,
               static_cast<uint8_t>(next() % 2));
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "block " << block;
  }
  EngineSnapshot s;
  e->GetSnapshot(s);
  for (int c = 0; c < 4; ++c)
    for (int u = 0; u < kCurvePoints; ++u)
      ASSERT_TRUE(std::isfinite(s.spectrum[c][u])) << c << " " << u;
}

TEST(EngineProcess, MinimumPhaseFollowsTheStraightModel) {
  // Random values (often at their limits) changing between random blocks, at rates from 8 kHz
  // to 384 kHz, with silence, DC, clicks and noise, the side chain on or off and the host
  // bypass flicking: the engine sounds, meters and publishes what the plain model does.
  std::mt19937 rng(7);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto randomValues = [&] {
    ParamSet p = DefaultParamSet();
    for (int i = 0; i < kParamCount; ++i) {
      if (rng() % 3) continue;
      const ParamInfo& info = GetParamInfo(i);
      p[i] = static_cast<float>(rng() % 2 ? (rng() % 2 ? info.minValue : info.maxValue)
                                : IsExponentialParameter(i)
                                    ? info.minValue * std::pow(info.maxValue / info.minValue, uniform(0, 1))
                                    : uniform(info.minValue, info.maxValue));
    }
    p[kPhase] = kMinimumPhase;
    p[kBypass] = rng() % 6 == 0;
    if (rng() % 4) p[kDelta] = 0;
    for (int b = 0; b < kBandCount; ++b)
      if (rng() % 4) p[BandParam(b, kBandListen)] = 0;
    return p;
  };
  const double rates[] = {8000, 22050, 44100, 48000, 96000, 192000, 384000};
  for (int round = 0; round < 14; ++round) {
    const double fs = rates[round % 7];
    SCOPED_TRACE(testing::Message() << "round " << round << " at " << fs << " Hz");
    const ParamSet first = randomValues();
    auto e = PreparedEngine(first, fs);
    ReferenceEngine model;
    model.Prepare(first, fs);

    const size_t n = 14000;
    Stereo in(n), sc(n);
    std::normal_distribution<double> noise(0, 0.2);
    for (size_t i = 0; i < n; ++i) {
      // Noise; silence (and a denormal) before noise; DC; clicks.
      in.l[i] = static_cast<float>(noise(rng));
      in.r[i] = static_cast<float>(noise(rng) * (i % 3000 < 1500 ? 1 : 0.01));
      sc.l[i] = i > 9000 ? static_cast<float>(noise(rng)) : 0;
      sc.r[i] = static_cast<float>(noise(rng));
      if (round % 4 == 1 && i < 6000) in.l[i] = 0, in.r[i] = 1e-40f;
      if (round % 4 == 2) in.l[i] = 0.5f, in.r[i] = i > 6000 ? -0.25f : 0;
      if (round % 4 == 3) in.l[i] = i % 5000 == 17 ? 1.0f : 0, in.r[i] = i % 3333 == 3 ? -1.0f : 0;
    }
    const bool scConnected = round % 3 != 0;
    Stereo got(n), want(n);
    for (size_t at = 0; at < n;) {
      const int frames = static_cast<int>(std::min<size_t>(1 + rng() % 700, n - at));
      if (rng() % 4 == 0) {
        const ParamSet p = randomValues();
        e->SetParams(p.data());
        model.SetParams(p);
      }
      const bool hostBypass = rng() % 8 == 0;
      const float* ins[2] = {in.l.data() + at, in.r.data() + at};
      const float* scs[2] = {sc.l.data() + at, sc.r.data() + at};
      float* outs[2] = {got.l.data() + at, got.r.data() + at};
      float* modelOuts[2] = {want.l.data() + at, want.r.data() + at};
      e->Process(ins, outs, frames, hostBypass, scs, scConnected);
      model.Process(ins, modelOuts, frames, hostBypass, scs, scConnected);

      MeterSnapshot m;
      e->GetMeters(m);
      ASSERT_NEAR(m.inPeak, model.in, 1e-6 * model.in + 1e-30) << "block at " << at;
      ASSERT_NEAR(m.wetPeak, model.wet, 1e-4 * model.wet + 1e-7) << "block at " << at;
      ASSERT_NEAR(m.outPeak, model.out, 1e-4 * model.out + 1e-7) << "block at " << at;
      ASSERT_EQ(m.externalDetectionActive, model.externalActive) << "block at " << at;
      EngineSnapshot s;
      e->GetSnapshot(s);
      for (int b = 0; b < kBandCount; ++b) {
        ASSERT_NEAR(s.bandGainDb[b], model.bandGainDb[b], 1e-3) << "band " << b << ", block at " << at;
        ASSERT_NEAR(s.bandLevelDb[b], model.bandLevelDb[b], 1e-3) << "band " << b << ", block at " << at;
      }
      at += frames;
    }
    for (size_t i = 0; i < n; ++i) {
      const double scale = std::max({1e-2, double(std::fabs(want.l[i])), double(std::fabs(want.r[i]))});
      ASSERT_NEAR(got.l[i], want.l[i], 1e-4 * scale) << "sample " << i;
      ASSERT_NEAR(got.r[i], want.r[i], 1e-4 * scale) << "sample " << i;
    }
  }
}

TEST(EngineProcess, OnlyKernelShapingChangesStartARebuild) {
  struct Case {
    int field;
    float value;
    bool rebuild;
  } cases[] = {
      {kBandThreshold, -40, false}, {kBandRatio, 10, false},    {kBandKnee, 0, false},
      {kBandAttack, 50, false},     {kBandRelease, 900, false}, {kBandRange, 20, false},
      {kBandDirection, 1, false},   {kBandDetector, 1, false},  {kBandDynamic, 1, false},
      {kBandListen, 1, false},      {kBandGain, 3, true},       {kBandFrequency, 400, true},
  };
  ParamSet p = DefaultParamSet();
  p[kPhase] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto e = PreparedEngine(p);
    ParamSet q = p;
    SetField(q, 2, c.field, c.value);
    e->SetParams(q.data());
    bool started = false;
    RunOptions o;
    o.block = 64;
    o.beforeBlock = [&](EQEngine& eng, size_t) {
      started = started || View(eng).BuildState() != KernelBuildState::Idle || View(eng).KernelReady();
    };
    RunBlocks(*e, Program(4096), o);
    EXPECT_EQ(started, c.rebuild);
  }
}

TEST(EngineProcess, EdgesOfTheProcessCall) {
  ParamSet p = DefaultParamSet();
  std::unique_ptr<EQEngine> fresh;
  CreateEQEngine(fresh);
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  const float* ins[2] = {l.data(), r.data()};
  float* outs[2] = {l.data(), r.data()};
  fresh->Process(ins, outs, 64, 0, nullptr, 0); // before Prepare: silence
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(l[i] == 0 && r[i] == 0);

  auto e = PreparedEngine(p);
  std::fill(l.begin(), l.end(), 0.5f);
  e->Process(ins, outs, 0, 0, nullptr, 0); // an empty block changes nothing
  EXPECT_EQ(l[0], 0.5f);
  e->Process(ins, nullptr, 64, 0, nullptr, 0);

#if defined(__SSE__) || defined(__x86_64__)
  const unsigned mode = _mm_getcsr();
  e->Process(ins, outs, 64, 0, nullptr, 0);
  EXPECT_EQ(_mm_getcsr(), mode); // the denormal mode is restored after the block
#endif

  // A mono input (no right channel) is processed as left = right.
  const Stereo in = Program(6000);
  Stereo monoIn(in.size());
  monoIn.l = in.l, monoIn.r = in.l;
  const Stereo stereoOut = RunBlocks(*PreparedEngine(p), monoIn);
  auto m = PreparedEngine(p);
  Stereo monoOut(in.size());
  for (size_t at = 0; at < in.size(); at += 500) {
    const float* mi[2] = {in.l.data() + at, nullptr};
    float* mo[2] = {monoOut.l.data() + at, monoOut.r.data() + at};
    m->Process(mi, mo, static_cast<int>(std::min<size_t>(500, in.size() - at)), 0, nullptr, 0);
  }
  EXPECT_EQ(monoOut.l, stereoOut.l);
  EXPECT_EQ(monoOut.r, stereoOut.r);
}

} // namespace
} // namespace qn::test
