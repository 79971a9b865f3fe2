/*
 * Unit tests for the EQ engine's setup path: Prepare, SetParams, ResetState and band redesign.
 * Each test reads and sets the engine's private state through EngineTestView. Engines come from
 * the fixture's PreparedEngine with a parameter set and an optional rate. Tests then call public
 * or private steps directly and compare fields against values worked out here, such as filter
 * responses from DesignBandCascade and coefficients from the stored rate. Some tests run the
 * sample loop by hand to reach a kernel handover before calling Prepare or ResetState.
 */
#include "plugin/dsp/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math_constants.h"
#include "tests/plugin/dsp/engine_fixture.h"
#include "tests/plugin/dsp/engine_test_view.h"

namespace qn {
namespace {

using test::AllBandsOff;
using test::Band;
using test::PreparedEngine;
using test::SetBand;

using ifx::kPi;

// Magnitude in dB of a band cascade at f Hz, evaluated at the angular frequency 2πf/fs radians per
// sample; for example, f = 12000 with fs = 48000 gives π/2.
double CascadeDb(const BandCascade& c, double f, double fs) {
  return 20 * std::log10(std::abs(CascadeResponse(c, 2 * kPi * f / fs)));
}

// Each row pairs a requested rate with the rate Prepare must store. Non-finite values fall back to
// 48000, values below range (8000, -1) become 22050, 384000 becomes 192000, and in-range rates
// pass through. The stored rate must also reach the published atomic, the top analyzer point
// (0.49·rate capped at 20 kHz, so 22050 gives 10804.5) and both coefficients.
TEST(EngineSetup, PrepareSanitisesTheRate) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double given, stored;
  } rows[] = {{std::nan(""), 48000}, {inf, 48000},     {-inf, 48000},  {8000, 22050},
              {-1, 22050},           {384000, 192000}, {44100, 44100}, {96000, 96000}};
  for (const auto& r : rows) {
    auto e = PreparedEngine(DefaultParamSet(), r.given);
    EXPECT_EQ(View(e).SampleRate(), r.stored) << "given " << r.given;
    EXPECT_EQ(View(e).PublishedRate().load(), r.stored);
    EXPECT_FLOAT_EQ(View(e).AnalyzerFreqs()[0], 20.0f);
    EXPECT_FLOAT_EQ(View(e).AnalyzerFreqs()[kCurvePoints - 1],
                    static_cast<float>(std::fmin(0.49 * r.stored, 20000)));
    // C20 has the form 1 − e^(−1/(0.02·rate)) and P10 the form e^(−1/(0.01·rate)); at 48000 the
    // exponents are −1/960 and −1/480.
    EXPECT_NEAR(View(e).C20(), 1 - std::exp(-1 / (r.stored * 0.02)), 1e-15);
    EXPECT_NEAR(View(e).P10(), std::exp(-1 / (r.stored * 0.01)), 1e-15);
    EXPECT_EQ(View(e).Prepared(), 1);
  }
}

// SetParams stores only a sanitised copy in Live. A NaN gain becomes 0, frequency 50000 becomes
// 22000, type 2.6 becomes 3, and a −∞ scale becomes 100, while gain 9 passes untouched. The
// smoothed set must stay as it was, and no kernel build may start from this call alone.
TEST(EngineSetup, SetParamsSanitisesAndChangesNothingElse) {
  auto e = PreparedEngine(DefaultParamSet());
  const ParamSet smoothedBefore = View(e).Smoothed();
  ParamSet p = DefaultParamSet();
  p[BandParam(0, kBandGain)] = std::nanf("");
  p[BandParam(1, kBandGain)] = 9;
  p[BandParam(0, kBandFrequency)] = 50000;
  p[BandParam(2, kBandType)] = 2.6f;
  p[kScale] = -std::numeric_limits<float>::infinity();
  e->SetParams(p.data());
  EXPECT_EQ(View(e).Live()[BandParam(0, kBandGain)], 0.0f);
  EXPECT_EQ(View(e).Live()[BandParam(1, kBandGain)], 9.0f);
  EXPECT_EQ(View(e).Live()[BandParam(0, kBandFrequency)], 22000.0f);
  EXPECT_EQ(View(e).Live()[BandParam(2, kBandType)], 3.0f);
  EXPECT_EQ(View(e).Live()[kScale], 100.0f);
  EXPECT_EQ(View(e).Smoothed(), smoothedBefore);
  EXPECT_EQ(View(e).BuildState(), KernelBuildState::Idle);
}

// Uses a created but unprepared engine and fills the meters, band readouts and input and output
// curves with nonzero values, so that Prepare's reset is visible. Peaks must return to 0, band
// gains to 0 dB, and band levels and curve points to the −120 dB floor.
TEST(EngineSetup, PrepareClearsPublishedValues) {
  std::unique_ptr<EQEngine> e;
  CreateEQEngine(e);
  View(e).InPeak() = 3, View(e).WetPeak() = 3, View(e).OutPeak() = 3;
  for (int b = 0; b < kBandCount; ++b)
    View(e).PublishedBandGainDb()[b] = 5, View(e).PublishedBandLevelDb()[b] = 5;
  for (auto& v : View(e).Curves()[kCurveInput])
    v = 5;
  for (auto& v : View(e).Curves()[kCurveOutput])
    v = 5;
  e->Prepare(48000);
  EXPECT_EQ(View(e).InPeak().load() + View(e).WetPeak().load() + View(e).OutPeak().load(), 0.0f);
  for (int b = 0; b < kBandCount; ++b) {
    EXPECT_EQ(View(e).PublishedBandGainDb()[b].load(), 0.0f);
    EXPECT_EQ(View(e).PublishedBandLevelDb()[b].load(), -120.0f);
  }
  for (int i = 0; i < kCurvePoints; ++i) {
    EXPECT_EQ(View(e).Curves()[kCurveInput][i].load(), -120.0f);
    EXPECT_EQ(View(e).Curves()[kCurveOutput][i].load(), -120.0f);
  }
  // DestroyEQEngine must leave the caller's pointer null, which makes the second call act on an
  // empty pointer.
  DestroyEQEngine(e);
  EXPECT_EQ(e, nullptr);
  DestroyEQEngine(e); // empty pointer: nothing happens
}

// After SetParams, Prepare must start straight from the new values: no structure fades, no pending
// or fading kernel, and the kernel source and smoothed set equal to Live. The static banks must
// already be designed, so the +6 dB high shelf shows at 20 kHz within 0.05 dB and the slope-3
// low-pass has 4 sections.
TEST(EngineSetup, PrepareAfterChangesStartsFromTheNewValues) {
  auto e = PreparedEngine(DefaultParamSet());
  ParamSet p = DefaultParamSet();
  SetBand(p, 0, {kHighShelf, 3000, 6, 0.7071f, 0, kChannelMid});
  SetBand(p, 1, {kLowPass, 8000, 0, 0.7071f, 3, kChannelStereo});
  e->SetParams(p.data());
  e->Prepare(48000);
  for (int b = 0; b < kBandCount; ++b)
    EXPECT_EQ(View(e).StructureFade()[b], 0.0f) << "band " << b;
  EXPECT_EQ(View(e).KernelFadeRemaining(), 0);
  EXPECT_EQ(View(e).KernelReady(), 0);
  EXPECT_EQ(View(e).KernelSource(), View(e).Live());
  EXPECT_EQ(View(e).Smoothed(), View(e).Live());
  EXPECT_EQ(View(e).DesignedType()[0], kHighShelf);
  EXPECT_NEAR(CascadeDb(View(e).StaticBank()[0][0], 20000, 48000), 6, 0.05);
  EXPECT_EQ(View(e).StaticBank()[1][1].count, 4);
}

// Scale acts as a percentage on each band gain. Every band's static cascade, on both channel
// entries, must match one designed directly with gain·scale/100; for example, 9 dB at scale 50
// gives 4.5 dB. At scale 0 the gain-based bands must be flat, while the gainless high-pass keeps
// its response.
TEST(EngineSetup, ScaleMultipliesEveryBandGain) {
  const Band bands[] = {{kBell, 1000, 9, 1},
                        {kLowShelf, 200, -6, 0.7071f},
                        {kHighShelf, 6000, 4, 0.7071f},
                        {kTilt, 1500, 8, 0.7071f},
                        {kHighPass, 100, 0, 0.7071f, 1}};
  for (float scale : {0.0f, 50.0f, 200.0f}) {
    ParamSet p = AllBandsOff();
    p[kScale] = scale;
    for (int b = 0; b < 5; ++b)
      SetBand(p, b, bands[b]);
    auto e = PreparedEngine(p);
    for (int b = 0; b < 5; ++b) {
      const Band& d = bands[b];
      BandCascade want;
      DesignBandCascade(want, d.type, d.frequency, d.gain * scale / 100, d.q, d.slope, 48000);
      for (double f : {50.0, 200.0, 1000.0, 6000.0, 18000.0})
        for (int c = 0; c < 2; ++c) {
          const double got = CascadeDb(View(e).StaticBank()[b][c], f, 48000);
          EXPECT_NEAR(got, CascadeDb(want, f, 48000), 1e-9) << "scale " << scale << " band " << b;
          if (scale == 0 && d.type != kHighPass) {
            EXPECT_NEAR(got, 0, 1e-9);
          }
        }
    }
  }
}

// Band 3 starts as a stereo high-pass with slope 1. Each row changes one smoothed field and
// redesigns. Only slope, channel and type changes must set the structure fade to 1 and keep the
// previous type, channel and cascade, checked by section count and one coefficient. Frequency,
// gain, Q and threshold changes must redesign with no fade.
TEST(EngineSetup, OnlyTypeChannelOrSlopeStartAStructureCrossfade) {
  ParamSet p = AllBandsOff();
  SetBand(p, 3, {kHighPass, 200, 0, 0.7071f, 1, kChannelStereo});
  auto e = PreparedEngine(p);
  const BandCascade before = View(e).StaticBank()[3][0];
  struct Change {
    int field;
    float value;
    bool crossfade;
  } changes[] = {{kBandFrequency, 400, false}, {kBandGain, 5, false}, {kBandQ, 2, false},
                 {kBandThreshold, -40, false}, {kBandSlope, 2, true}, {kBandChannel, kChannelSide, true},
                 {kBandType, kBell, true}};
  for (const Change& c : changes) {
    // Prepare clears the fades and reloads Smoothed from the unchanged Live, so each row starts
    // from the original high-pass rather than from the previous row's change.
    e->Prepare(48000);
    View(e).Smoothed()[BandParam(3, c.field)] = c.value;
    View(e).RedesignBands();
    EXPECT_EQ(View(e).StructureFade()[3], c.crossfade ? 1.0f : 0.0f) << "field " << c.field;
    if (c.crossfade) {
      EXPECT_EQ(View(e).PrevType()[3], kHighPass);
      EXPECT_EQ(View(e).PrevChannel()[3], kChannelStereo);
      EXPECT_EQ(View(e).PrevStaticBank()[3][0].count, before.count);
      EXPECT_EQ(View(e).PrevStaticBank()[3][0].sections[1].a1, before.sections[1].a1);
    }
  }
  // The detector is a band-pass at the band's frequency; ballistics follow attack and release.
  EXPECT_NEAR(CascadeDb(View(e).DetectorBank()[3][1], 200, 48000), 0, 1e-9);
  // Both coefficients have the form exp(−1/(ms·0.001·rate)); with 10 ms and 150 ms at 48000 they
  // are exp(−1/480) and exp(−1/7200).
  EXPECT_DOUBLE_EQ(View(e).AttackCoef()[3], std::exp(-1 / (10 * 0.001 * 48000)));
  EXPECT_DOUBLE_EQ(View(e).ReleaseCoef()[3], std::exp(-1 / (150 * 0.001 * 48000)));
}

// Makes band 2 a side-channel bell and switches on phase, bypass, delta and band 2's listen, then
// runs the build until a new kernel is fading in. ResetState must finish that handover by
// switching the slot, and must clear the ring, hop and input positions and the delay contents.
// Every fade and mix must jump to its target: 1 for those switched on, 0 for the disabled band 3.
TEST(EngineSetup, ResetStateCompletesAHandoverAndJumpsToTargets) {
  ParamSet p = AllBandsOff();
  auto e = PreparedEngine(p);
  SetBand(p, 2, {kBell, 3000, -8, 2, 0, kChannelSide});
  p[kPhase] = 1;
  p[kBypass] = 1;
  p[kDelta] = 1;
  p[BandParam(2, kBandListen)] = 1;
  e->SetParams(p.data());
  const int oldSlot = View(e).ActiveSlot();
  // One build step per sample and a hop every 256, until the new kernel is being faded in.
  for (int n = 0; n < 13000; ++n) {
    if (++View(e).HopPos() == kHop) View(e).HopPos() = 0, View(e).ConvolveHop();
    View(e).StepKernelBuild();
  }
  ASSERT_GT(View(e).KernelFadeRemaining(), 0);
  // A nonzero ring position and a marked delay sample make ResetState's clearing observable.
  View(e).RingPos() = 77;
  View(e).DelayAt(5)[kRingDryL] = 1;
  e->ResetState();
  EXPECT_NE(View(e).ActiveSlot(), oldSlot); // the newest kernel is active at once
  EXPECT_EQ(View(e).KernelFadeRemaining(), 0);
  EXPECT_EQ(View(e).KernelReady(), 0);
  EXPECT_EQ(View(e).RingPos(), 0);
  EXPECT_EQ(View(e).HopPos(), 0);
  EXPECT_EQ(View(e).InputSlot(), 0);
  EXPECT_EQ(View(e).DelayAt(5)[kRingDryL], 0.0f);
  EXPECT_EQ(View(e).PhaseMix(), 1.0);
  EXPECT_EQ(View(e).BypassMix(), 1.0);
  EXPECT_EQ(View(e).DeltaFade(), 1.0);
  EXPECT_EQ(View(e).EnableFade()[2], 1.0);
  EXPECT_EQ(View(e).ListenFade()[2], 1.0);
  EXPECT_EQ(View(e).EnableFade()[3], 0.0);
  EXPECT_EQ(View(e).Smoothed(), View(e).Live());
  EXPECT_NEAR(CascadeDb(View(e).StaticBank()[2][1], 3000, 48000), -8, 1e-9);
}

} // namespace
} // namespace qn
