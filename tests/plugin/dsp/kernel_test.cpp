/*
 * Tests the linear-phase kernel: its taps, its measured responses, the stereo routing matrix,
 * which parameters force a rebuild, the target-bin helpers, the Kaiser window, and the incremental
 * build and handover. Entries 0 and 3 are the direct LL and RR taps, and entries 1 and 2 are the
 * cross terms. KernelResponse holds a 2×2 ResponseMatrix per slot at each analyzer frequency.
 * Build tests drive the engine like the processing loop and follow the build state, KernelReady,
 * the fade countdown and the active slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "core/math_constants.h"
#include "plugin/dsp/engine.h"
#include "plugin/dsp/simd_avx.h"
#include "tests/plugin/dsp/engine_fixture.h"
#include "tests/plugin/dsp/engine_test_view.h"

namespace qn {
namespace {

using test::AllBandsOff;
using test::Band;
using test::PreparedEngine;
using test::SetBand;

using ifx::kPi;

// The kernel's zero-phase response at f (delay of the centre tap removed), in double.
double KernelGain(const std::vector<float>& k, double f, double fs) {
  const double w = 2 * kPi * f / fs;
  // For symmetric taps each pair k[c+m] and k[c−m] contributes (sum)·cos(wm), so the result is the
  // real zero-phase gain; any odd part of the kernel cancels out.
  double sum = k[kKernelCentre];
  for (int m = 1; m <= kKernelCentre; ++m)
    sum += (k[kKernelCentre + m] + k[kKernelCentre - m]) * std::cos(w * m);
  return sum;
}

// Magnitude of a single band's IIR design at f, used as the reference the kernel must reproduce.
double BandMagnitude(const Band& b, double f, double fs) {
  BandCascade c;
  DesignBandCascade(c, b.type, b.frequency, b.gain, b.q, b.slope, fs);
  return std::abs(CascadeResponse(c, 2 * kPi * f / fs));
}

// With every band off, the kernel is a pure delay: only the centre tap of entries 0 and 3 is 1,
// and everything else is exactly 0.
TEST(LinearPhaseKernel, AllBandsOffGivesAUnitImpulseAtTheCentre) {
  auto e = PreparedEngine(AllBandsOff());
  for (int entry = 0; entry < kKernelEntries; ++entry)
    for (int n = 0; n < kKernelTaps; ++n) {
      const float want = (n == kKernelCentre && (entry == 0 || entry == 3)) ? 1.0f : 0.0f;
      ASSERT_EQ(View(e).Kernels()[entry][n], want) << "entry " << entry << " tap " << n;
    }
  // Only the centre partition of LL and RR takes part in the convolution.
  for (int entry = 0; entry < kKernelEntries; ++entry)
    for (int p = 0; p < kPartitions; ++p)
      EXPECT_EQ(View(e).KernelNonzero()[View(e).ActiveSlot()][entry][p],
                (p == 16 && (entry == 0 || entry == 3)) ? 1 : 0);
}

// The LL taps must mirror about the centre, RR must equal LL, and LR must be all zero for stereo
// bands. Their zero-phase gain must match the product of the three band magnitudes within 1e-3 dB
// at nine frequencies.
TEST(LinearPhaseKernel, KernelIsSymmetricAndMatchesTheTargetMagnitude) {
  // Broad responses: the window smooths them by far less than 1e-3 dB.
  const Band bands[] = {{kBell, 2000, 6, 1}, {kLowShelf, 800, -4, 0.7071f}, {kHighShelf, 8000, 3, 0.7f}};
  ParamSet p = AllBandsOff();
  for (int b = 0; b < 3; ++b)
    SetBand(p, 5 + b, bands[b]);
  const double fs = 48000;
  auto e = PreparedEngine(p, fs);

  const std::vector<float>& ll = View(e).Kernels()[0];
  float peak = 0;
  for (float v : ll)
    peak = std::fmax(peak, std::fabs(v));
  // The symmetry tolerance is relative to the largest tap.
  for (int m = 1; m <= kKernelCentre; ++m)
    ASSERT_NEAR(ll[kKernelCentre + m], ll[kKernelCentre - m], 1e-7 * peak) << "offset " << m;
  EXPECT_EQ(View(e).Kernels()[3], ll);
  for (int n = 0; n < kKernelTaps; ++n)
    ASSERT_EQ(View(e).Kernels()[1][n], 0.0f);

  for (double f : {300.0, 600.0, 900.0, 1400.0, 2000.0, 2500.0, 5000.0, 9000.0, 14000.0}) {
    double want = 1;
    for (const Band& b : bands)
      want *= BandMagnitude(b, f, fs);
    const double gotDb = 20 * std::log10(std::fabs(KernelGain(ll, f, fs)));
    EXPECT_NEAR(gotDb, 20 * std::log10(want), 1e-3) << "at " << f;
  }
  // The measured responses at the analyzer frequencies carry no delay and no imaginary part.
  for (int i = 20; i < kCurvePoints; i += 10) {
    const double f = View(e).AnalyzerFreqs()[i];
    double want = 1;
    for (const Band& b : bands)
      want *= BandMagnitude(b, f, fs);
    // m[0][0] is the LL entry of the active slot's matrix at analyzer point i, sampled every 10th
    // point from 20 upward.
    const std::complex<double> got = View(e).KernelResponse()[View(e).ActiveSlot()][i].m[0][0];
    EXPECT_NEAR(got.real(), want, 1e-3) << "at " << f;
    EXPECT_NEAR(got.imag(), 0, 1e-3) << "at " << f;
  }
}

// For each routing, with h the bell's magnitude, the expected matrix is as follows. Stereo gives
// diag(h, h). Left and right leave the other diagonal entry at 1. Mid gives (h+1)/2 on the
// diagonal and (h−1)/2 across, and side swaps h and 1. For example, h = 2 under mid gives [[1.5,
// 0.5], [0.5, 1.5]].
TEST(LinearPhaseKernel, RoutedBandsGiveTheirMatrixEntries) {
  const Band bell{kBell, 1000, 9, 1};
  const double fs = 48000;
  for (int channel : {kChannelStereo, kChannelLeft, kChannelRight, kChannelMid, kChannelSide}) {
    Band b = bell;
    b.channel = channel;
    ParamSet p = AllBandsOff();
    SetBand(p, 0, b);
    auto e = PreparedEngine(p, fs);
    for (int i = 0; i < kCurvePoints; i += 5) {
      const double h = BandMagnitude(bell, View(e).AnalyzerFreqs()[i], fs);
      double want[2][2] = {{h, 0}, {0, h}};
      if (channel == kChannelLeft) want[1][1] = 1;
      if (channel == kChannelRight) want[0][0] = 1;
      if (channel == kChannelMid)
        want[0][0] = want[1][1] = (h + 1) / 2, want[0][1] = want[1][0] = (h - 1) / 2;
      if (channel == kChannelSide)
        want[0][0] = want[1][1] = (1 + h) / 2, want[0][1] = want[1][0] = (1 - h) / 2;
      const ResponseMatrix& got = View(e).KernelResponse()[View(e).ActiveSlot()][i];
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
          EXPECT_NEAR(std::abs(got.m[r][c] - want[r][c]), 0, 1e-3)
              << "channel " << channel << " entry " << r << c << " at " << View(e).AnalyzerFreqs()[i];
    }
    if (channel == kChannelMid) {
      // Cross terms straight from the taps: (|H| - 1) / 2 at 1 kHz.
      const double h = BandMagnitude(bell, 1000, fs);
      EXPECT_NEAR(KernelGain(View(e).Kernels()[1], 1000, fs), (h - 1) / 2, 5e-4);
      EXPECT_NEAR(KernelGain(View(e).Kernels()[2], 1000, fs), (h - 1) / 2, 5e-4);
    }
  }
}

// KernelParamsDiffer must be true, in both argument orders, only for scale, enabled, type,
// frequency, gain, Q, slope and channel. It must be false for the dynamics fields, listen, phase,
// input and mix. A 0.001 dB gain change and a NaN gain both count as differences.
TEST(LinearPhaseKernel, OnlyKernelShapingValuesDiffer) {
  const ParamSet base = DefaultParamSet();
  const struct {
    int index;
    float value;
    bool differs;
  } rows[] = {{kScale, 150, true},
              {BandParam(4, kBandEnabled), 1, true},
              {BandParam(11, kBandType), 2, true},
              {BandParam(0, kBandFrequency), 61, true},
              {BandParam(2, kBandGain), 0.001f, true},
              {BandParam(3, kBandQ), 2, true},
              {BandParam(7, kBandSlope), 1, true},
              {BandParam(9, kBandChannel), 4, true},
              {BandParam(0, kBandGain), std::nanf(""), true},
              {BandParam(0, kBandThreshold), -40, false},
              {BandParam(0, kBandRatio), 8, false},
              {BandParam(0, kBandAttack), 50, false},
              {BandParam(0, kBandRelease), 500, false},
              {BandParam(0, kBandRange), 12, false},
              {BandParam(0, kBandDirection), 1, false},
              {BandParam(0, kBandDetector), 1, false},
              {BandParam(0, kBandListen), 1, false},
              {BandParam(0, kBandDynamic), 1, false},
              {kPhase, 1, false},
              {kInput, 6, false},
              {kMix, 50, false}};
  for (const auto& r : rows) {
    ParamSet p = base;
    p[r.index] = r.value;
    EXPECT_EQ(KernelParamsDiffer(p.data(), base.data()), r.differs) << "index " << r.index;
    EXPECT_EQ(KernelParamsDiffer(base.data(), p.data()), r.differs) << "index " << r.index;
  }
  EXPECT_FALSE(KernelParamsDiffer(base.data(), base.data()));
}

// The build computes two target bins at once (four where the processor has AVX): the same
// values as one at a time, for every routing.
TEST(LinearPhaseKernel, PairedTargetBinsEqualSingleBins) {
  ParamSet p = AllBandsOff();
  const int channels[] = {kChannelStereo, kChannelLeft, kChannelRight, kChannelMid, kChannelSide};
  for (int b = 0; b < 10; ++b)
    SetBand(p, b,
            {kBell, 60.0f * (b + 1) * (b + 1), b % 2 ? 7.0f : -5.0f, 1.0f + b * 0.3f, 0, channels[b % 5]});
  SetBand(p, 10, {kHighPass, 40, 0, 0.7071f, 3, kChannelMid});
  SetBand(p, 11, {kTilt, 900, 4, 0.7f, 0, kChannelSide});
  BandCascade cascades[kBandCount];
  DesignKernelCascades(cascades, p.data(), 48000);
  // Steps through the design bins 97 at a time; k + 1 must stay within the half-spectrum so that
  // the pair's second bin exists.
  for (int k = 0; k + 1 <= kDesignSize / 2; k += 97) {
    const cdouble z1[2] = {DesignBinPhasor(k), DesignBinPhasor(k + 1)};
    // The second phasor array uses doubled bin indices (2k, 2k+2, …), alongside the first.
    const cdouble z2[2] = {DesignBinPhasor(2 * k), DesignBinPhasor(2 * k + 2)};
    ResponseMatrix pair[2];
    KernelTargetsAt(cascades, p.data(), z1, z2, pair);
    for (int j = 0; j < 2; ++j) {
      const ResponseMatrix one = KernelTarget(cascades, p.data(), k + j);
      for (int e = 0; e < 4; ++e)
        ASSERT_EQ(pair[j].m[e / 2][e % 2], one.m[e / 2][e % 2]) << "bin " << k + j << " entry " << e;
    }
    // The four-wide AVX helper is checked only when AVX is in use and bins k to k+3 fit within the
    // half-spectrum.
    if (!UseAvx() || k + 3 > kDesignSize / 2) continue;
    const cdouble w1[4] = {DesignBinPhasor(k), DesignBinPhasor(k + 1), DesignBinPhasor(k + 2),
                           DesignBinPhasor(k + 3)};
    const cdouble w2[4] = {DesignBinPhasor(2 * k), DesignBinPhasor(2 * k + 2), DesignBinPhasor(2 * k + 4),
                           DesignBinPhasor(2 * k + 6)};
    ResponseMatrix four[4];
    KernelTargetsAvx(cascades, p.data(), w1, w2, four);
    for (int j = 0; j < 4; ++j) {
      const ResponseMatrix one = KernelTarget(cascades, p.data(), k + j);
      for (int e = 0; e < 4; ++e)
        ASSERT_EQ(four[j].m[e / 2][e % 2], one.m[e / 2][e % 2]) << "AVX, bin " << k + j << " entry " << e;
    }
  }
}

// I0 is checked against known values at 0, 1 and 2. The window must be 1 at the centre and
// 1/I0(8.6) at both ends, symmetric about the centre, and rising toward it, sampled every 97 taps.
TEST(LinearPhaseKernel, KaiserWindowAndBessel) {
  EXPECT_EQ(BesselI0(0), 1.0);
  EXPECT_NEAR(BesselI0(1), 1.2660658777520084, 1e-15);
  EXPECT_NEAR(BesselI0(2), 2.2795853023360673, 1e-14);
  EXPECT_DOUBLE_EQ(KaiserWeight(kKernelCentre), 1.0);
  EXPECT_DOUBLE_EQ(KaiserWeight(0), 1 / BesselI0(8.6));
  EXPECT_DOUBLE_EQ(KaiserWeight(kKernelTaps - 1), 1 / BesselI0(8.6));
  for (int n = 1; n < kKernelCentre; n += 97) {
    EXPECT_DOUBLE_EQ(KaiserWeight(kKernelCentre - n), KaiserWeight(kKernelCentre + n));
    EXPECT_LT(KaiserWeight(n - 1), KaiserWeight(n));
  }
}

// Runs the build the way the processing loop does: one step per sample, a hop every 256.
void RunSamples(EQEngine& e, int samples) {
  for (int n = 0; n < samples; ++n) {
    // HopPos is incremented before the comparison, so the hop runs when the counter reaches kHop
    // and the counter then restarts at 0.
    if (++View(e).HopPos() == kHop) {
      View(e).HopPos() = 0;
      View(e).ConvolveHop();
    }
    View(e).StepKernelBuild();
  }
}

// One gain change takes the build from Idle through its states and back to Idle in about 12140
// steps (±100), under a hard cap of 20000. The new kernel must then be ready and built from Live.
TEST(LinearPhaseKernel, BuildIsSpreadOverManyBoundedSteps) {
  ParamSet p = DefaultParamSet();
  auto e = PreparedEngine(p);
  p[BandParam(0, kBandGain)] = 6;
  e->SetParams(p.data());
  View(e).StepKernelBuild(); // Idle notices the change
  ASSERT_EQ(View(e).BuildState(), KernelBuildState::Target);
  int steps = 0;
  while (View(e).BuildState() != KernelBuildState::Idle) {
    View(e).StepKernelBuild();
    ++steps;
    ASSERT_LT(steps, 20000);
  }
  EXPECT_NEAR(steps, 12140, 100);
  EXPECT_EQ(View(e).KernelReady(), 1);
  EXPECT_EQ(View(e).KernelSource(), View(e).Live());
}

// A +6 dB build starts, and a −6 dB change arrives 1000 samples in. By 12300 samples the first
// build has finished with the +6 dB values and its kernel is ready or fading in. One hop plus 2048
// samples completes that handover and starts the second build. That build's handover returns the
// active slot to the original one.
TEST(LinearPhaseKernel, ChangesDuringABuildFollowAfterTheHandover) {
  ParamSet p = DefaultParamSet();
  auto e = PreparedEngine(p);
  const int slot = View(e).ActiveSlot();
  p[BandParam(0, kBandGain)] = 6;
  e->SetParams(p.data());
  RunSamples(*e, 1000);
  ASSERT_NE(View(e).BuildState(), KernelBuildState::Idle);
  const ParamSet first = View(e).Live();
  p[BandParam(0, kBandGain)] = -6;
  e->SetParams(p.data());
  // The running build finishes with its own values; the waiting kernel is not replaced.
  RunSamples(*e, 11300);
  ASSERT_EQ(View(e).BuildState(), KernelBuildState::Idle);
  // KernelSource holds the set the finished build used, here the +6 dB one, not the latest Live.
  EXPECT_EQ(View(e).KernelSource(), first);
  EXPECT_TRUE(View(e).KernelReady() || View(e).KernelFadeRemaining() > 0);
  RunSamples(*e, 256 + 2048);
  EXPECT_NE(View(e).ActiveSlot(), slot);
  EXPECT_EQ(View(e).KernelFadeRemaining(), 0);
  EXPECT_NE(View(e).BuildState(), KernelBuildState::Idle); // the second build has started
  RunSamples(*e, 15000);
  EXPECT_EQ(View(e).KernelSource(), View(e).Live());
  EXPECT_EQ(View(e).ActiveSlot(), slot);
}

// Threshold, dynamic, listen and phase changes must leave the build Idle with no kernel waiting,
// even after 3000 samples.
TEST(LinearPhaseKernel, DynamicsChangesNeverRebuild) {
  ParamSet p = DefaultParamSet();
  auto e = PreparedEngine(p);
  p[BandParam(0, kBandThreshold)] = -50;
  p[BandParam(1, kBandDynamic)] = 1;
  p[BandParam(2, kBandListen)] = 1;
  p[kPhase] = 1;
  e->SetParams(p.data());
  RunSamples(*e, 3000);
  EXPECT_EQ(View(e).BuildState(), KernelBuildState::Idle);
  EXPECT_EQ(View(e).KernelReady(), 0);
}

// Continuous automation: each finished kernel is handed over before the next build starts,
// so the active kernel keeps following the values.
TEST(LinearPhaseKernel, KernelKeepsUpdatingUnderContinuousAutomation) {
  ParamSet p = DefaultParamSet();
  auto e = PreparedEngine(p);
  int flips = 0, slot = View(e).ActiveSlot();
  for (int n = 0; n < 60000; ++n) {
    // The gain follows a 12 dB sine with a period of 2π·3000 ≈ 18850 samples and changes on every
    // sample. At least three slot flips in 60000 samples show that builds keep completing while
    // the values move.
    p[BandParam(0, kBandGain)] = static_cast<float>(12 * std::sin(n / 3000.0));
    e->SetParams(p.data());
    RunSamples(*e, 1);
    if (View(e).ActiveSlot() != slot) ++flips, slot = View(e).ActiveSlot();
  }
  EXPECT_GE(flips, 3);
}

// Prepare during a fade must keep the newest kernel, the 12 dB bell, active. Its LL response at
// the first analyzer point at or above 1 kHz must match the bell, and its tap gain at 1 kHz must
// be 10^(12/20) ≈ 3.98.
TEST(LinearPhaseKernel, PrepareDuringAHandoverKeepsTheNewKernel) {
  ParamSet p = AllBandsOff();
  auto e = PreparedEngine(p);
  SetBand(p, 0, {kBell, 1000, 12, 1});
  e->SetParams(p.data());
  RunSamples(*e, 13000);
  ASSERT_GT(View(e).KernelFadeRemaining(), 0); // handover under way
  e->Prepare(48000);
  int bin = 0;
  // Finds the first analyzer point at or above 1 kHz; the grid runs up to 20 kHz, so the loop
  // stops inside it.
  while (View(e).AnalyzerFreqs()[bin] < 1000)
    ++bin;
  const double f = View(e).AnalyzerFreqs()[bin];
  EXPECT_NEAR(std::abs(View(e).KernelResponse()[View(e).ActiveSlot()][bin].m[0][0]),
              BandMagnitude({kBell, 1000, 12, 1}, f, 48000), 1e-3);
  EXPECT_NEAR(KernelGain(View(e).Kernels()[0], 1000, 48000), std::pow(10, 12 / 20.0), 1e-3);
}

} // namespace
} // namespace qn
