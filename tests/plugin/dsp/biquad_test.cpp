/*
 * Checks the band filter design and run code against independent references: analogue prototypes
 * evaluated at the prewarped bilinear frequency, Butterworth section Qs, and a DFT of the running
 * cascade's impulse response. Further tests demand exact equality where the arithmetic should
 * match: a zero-gain Bell passes input through, Tilt is two shelves, the trig-based design matches
 * the direct one, and stereo and side-by-side ticks match single ticks. They also cover reset on
 * non-finite input, denormal flushing and NaN from a vanishing section denominator. The routing
 * tests drive ProcessRouted with each channel mode and compare two-band chains against products of
 * routing matrices.
 */
#include "plugin/dsp/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "core/math_constants.h"
#include "plugin/param_table.h"

namespace qn {
namespace {

using ifx::kPi;
using cd = std::complex<double>;

// A zero magnitude gives -inf, which the magnitude test drops through its -150 dB cut.
double Db(double mag) {
  return 20 * std::log10(mag);
}

// Independent reference: the analogue prototypes the cookbook sections are bilinear transforms
// of, evaluated at the prewarped frequency W = tan(w/2) / tan(w0/2).
cd Prototype(int type, double W, double gainDb, double q) {
  // s = jW, with W normalised so that W = 1 lies at the band's centre or corner.
  const cd s(0, W);
  // A is the square root of the linear gain; for 12 dB A is about 1.995. At s = j the Bell reduces
  // to (jA/q) / (j/(Aq)) = A^2, about 3.98, which is +12 dB.
  const double A = std::pow(10.0, gainDb / 40), rA = std::sqrt(A);
  switch (type) {
  case kBell: return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
  // At W = 0 this gives A*A/1 = A^2, the full gain; as W grows it tends to A/A = 1.
  case kLowShelf: return A * (s * s + (rA / q) * s + A) / (A * s * s + (rA / q) * s + 1.0);
  case kHighShelf: return A * (A * s * s + (rA / q) * s + 1.0) / (s * s + (rA / q) * s + A);
  case kHighPass: return s * s / (s * s + s / q + 1.0);
  case kLowPass: return 1.0 / (s * s + s / q + 1.0);
  case kNotch: return (s * s + 1.0) / (s * s + s / q + 1.0);
  case kBandPass: return (s / q) / (s * s + s / q + 1.0);
  }
  // Types with no prototype here, Tilt included, read as flat.
  return 1.0;
}

// |H| of a whole band: Tilt as two shelves, pass slopes as Butterworth orders.
double ReferenceDb(int type, double f, double gainDb, double q, int slope, double fs, double at) {
  // Clamps to [5 Hz, 0.475 fs]; for example 22000 Hz at 44100 Hz becomes 20947.5 Hz, matching the
  // limit noted in kBands.
  const double fd = std::fmin(std::fmax(f, 5.0), 0.475 * fs);
  // The ratio of prewarped tangents is the analogue frequency that the bilinear transform maps
  // `at` to, relative to the design frequency.
  const double W = std::tan(kPi * at / fs) / std::tan(kPi * fd / fs);
  // Tilt is referenced as a -g/2 low shelf times a +g/2 high shelf, each at the band's q.
  if (type == kTilt)
    return Db(std::abs(Prototype(kLowShelf, W, -gainDb / 2, q) * Prototype(kHighShelf, W, gainDb / 2, q)));
  // Only at the Butterworth q do pass types use the closed-form Butterworth magnitude; any other q
  // falls through to the single second-order prototype.
  if ((type == kHighPass || type == kLowPass) && std::fabs(q - 0.7071) < 1e-12) {
    // Slopes 0 to 3 give orders 2, 4, 6 and 8, which are one to four sections.
    const int order = 2 * (slope + 1);
    // A high pass uses 1/W, following the s -> 1/s mapping from the low-pass form.
    const double x = type == kLowPass ? W : 1 / W;
    // |H|^2 = 1 / (1 + x^(2N)); at x = 1 this is -10 log10 2, about -3.01 dB, for every order.
    return -10 * std::log10(1 + std::pow(x, 2 * order));
  }
  return Db(std::abs(Prototype(type, W, gainDb, q)));
}

// The cascade's response measured from its impulse response (DFT at the frequency).
cd MeasuredResponse(BandCascade c, double omega, int length) {
  // The cascade is taken by value, so the sum starts from its designed state and leaves the
  // caller's copy untouched. The impulse response is cut off at length samples.
  cd sum = 0;
  for (int n = 0; n < length; ++n)
    sum += TickCascade(c, n == 0 ? 1.0 : 0.0) * std::polar(1.0, -omega * n);
  return sum;
}

// One design input: filter type, frequency in Hz, gain in dB, Q, slope index and sample rate.
struct BandCase {
  int type;
  double f, gainDb, q;
  int slope;
  double fs;
};

// clang-format off
const BandCase kBands[] = {
    {kBell, 1000, 12, 1, 0, 48000},        {kBell, 150, -18, 4, 0, 44100},
    {kLowShelf, 200, 9, 0.7071, 0, 48000}, {kLowShelf, 3000, -24, 2, 0, 96000},
    {kHighShelf, 6000, -6, 0.5, 0, 48000}, {kHighShelf, 500, 15, 1.5, 0, 44100},
    {kHighPass, 80, 0, 0.7071, 0, 48000},  {kHighPass, 300, 0, 0.7071, 1, 48000},
    {kHighPass, 1000, 0, 0.7071, 2, 44100}, {kHighPass, 2000, 0, 0.7071, 3, 96000},
    {kLowPass, 5000, 0, 0.7071, 0, 48000}, {kLowPass, 1000, 0, 0.7071, 1, 48000},
    {kLowPass, 800, 0, 0.7071, 2, 44100},  {kLowPass, 1000, 0, 0.7071, 3, 48000},
    {kNotch, 1000, 0, 3, 0, 48000},        {kBandPass, 2500, 0, 0.8, 0, 48000},
    {kTilt, 1000, 6, 0.7071, 0, 48000},    {kTilt, 400, -20, 1.2, 0, 96000},
    // Above 0.475 fs the band is designed at that limit.
    {kBell, 22000, 6, 1, 0, 44100},        {kLowPass, 30000, 0, 0.7071, 3, 48000},
};
// clang-format on

TEST(BandFilter, MagnitudeMatchesAnaloguePrototypeForEveryTypeAndSlope) {
  const double probes[] = {31, 97, 250, 700, 1000, 1900, 4400, 9000, 15000, 19500};
  for (const BandCase& b : kBands) {
    BandCascade c;
    DesignBandCascade(c, b.type, b.f, b.gainDb, b.q, b.slope, b.fs);
    for (double at : probes) {
      const double got = Db(std::abs(CascadeResponse(c, 2 * kPi * at / b.fs)));
      const double want = ReferenceDb(b.type, b.f, b.gainDb, b.q, b.slope, b.fs, at);
      if (want < -150) continue; // deep in a notch or stop band
      // The tolerance is 1e-6 dB plus 1e-7 of the level; at -80 dB that allows 9e-6 dB.
      EXPECT_NEAR(got, want, 1e-6 + 1e-7 * std::fabs(want))
          << "type " << b.type << " f " << b.f << " slope " << b.slope << " at " << at;
    }
  }
}

TEST(BandFilter, RunningTheCascadeGivesItsComplexResponse) {
  for (const BandCase& b : kBands) {
    BandCascade c;
    DesignBandCascade(c, b.type, b.f, b.gainDb, b.q, b.slope, b.fs);
    for (double at : {60.0, 1000.0, 7000.0}) {
      const double w = 2 * kPi * at / b.fs;
      const cd want = CascadeResponse(c, w);
      // 32768 impulse samples, which the tolerance assumes is long enough for every listed band to
      // decay.
      const cd got = MeasuredResponse(c, w, 1 << 15);
      // Scaling by max(1, |H|) makes the check relative for boosted bands and absolute for cut
      // ones.
      EXPECT_NEAR(std::abs(got - want), 0.0, 1e-6 * std::max(1.0, std::abs(want)))
          << "type " << b.type << " f " << b.f << " at " << at;
    }
  }
}

TEST(BandFilter, PassSlopesUseButterworthSectionQs) {
  struct Row {
    int slope;
    std::vector<double> qs;
  };
  // Expected Qs are 1/(2 sin((2k-1)pi/(2N))) for order N, in ascending order. For N = 4 these are
  // 1/(2 sin(3pi/8)) = 0.5412 and 1/(2 sin(pi/8)) = 1.3066.
  const Row rows[] = {{0, {0.7071}},
                      {1, {0.5412, 1.3066}},
                      {2, {0.5176, 0.7071, 1.9319}},
                      {3, {0.5098, 0.6013, 0.9000, 2.5629}}};
  const double fs = 48000, f = 1000, w0 = 2 * kPi * f / fs;
  for (int type : {kLowPass, kHighPass})
    for (const Row& r : rows) {
      BandCascade c;
      DesignBandCascade(c, type, f, 0, 0.7071, r.slope, fs);
      ASSERT_EQ(c.count, static_cast<int>(r.qs.size()));
      for (int k = 0; k < c.count; ++k) {
        const double a2 = c.sections[k].a2;
        // For these sections a2 = (1 - alpha)/(1 + alpha), so alpha is recovered from a2 and Q =
        // sin(w0)/(2 alpha). The 5e-5 tolerance covers the four-decimal table.
        const double alpha = (1 - a2) / (1 + a2);
        EXPECT_NEAR(std::sin(w0) / (2 * alpha), r.qs[k], 5e-5) << "slope " << r.slope << " section " << k;
      }
    }
}

TEST(BandFilter, ZeroGainBellIsExactIdentityAndTiltIsTwoShelves) {
  BandCascade bell;
  // With zero gain A = 1, so the Bell's numerator equals its denominator; the loop below demands
  // exact equality, not nearness.
  DesignBandCascade(bell, kBell, 1234, 0, 3, 0, 48000);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 0; n < 4000; ++n) {
    const double x = u(rng);
    ASSERT_EQ(TickCascade(bell, x), x);
  }

  BandCascade tilt, lo, hi;
  DesignBandCascade(tilt, kTilt, 700, 6, 1.3, 0, 48000);
  // The reference shelves split the tilt gain of 6 into -3 and +3, each built as a single section.
  DesignBiquad(kLowShelf, 700, -3, 1.3, 48000, lo.sections[0]);
  DesignBiquad(kHighShelf, 700, 3, 1.3, 48000, hi.sections[0]);
  ASSERT_EQ(tilt.count, 2);
  for (const auto& [got, want] :
       {std::pair{tilt.sections[0], lo.sections[0]}, {tilt.sections[1], hi.sections[0]}}) {
    EXPECT_EQ(got.b0, want.b0);
    EXPECT_EQ(got.b1, want.b1);
    EXPECT_EQ(got.b2, want.b2);
    EXPECT_EQ(got.a1, want.a1);
    EXPECT_EQ(got.a2, want.a2);
  }
  // Tilt reaches -g/2 at DC and +g/2 near Nyquist.
  EXPECT_NEAR(Db(std::abs(CascadeResponse(tilt, 0))), -3, 1e-9);
  EXPECT_NEAR(Db(std::abs(CascadeResponse(tilt, kPi))), 3, 1e-9);
}

TEST(BandFilter, NonFiniteValuesResetTheSectionAndTinyStatesFlush) {
  BandCascade c;
  DesignBandCascade(c, kBell, 1000, 9, 2, 0, 48000);
  TickCascade(c, 1.0);
  // The impulse has already loaded state, so the zero output and zeroed states show that NaN input
  // resets the section.
  EXPECT_EQ(TickCascade(c, std::nan("")), 0.0);
  EXPECT_TRUE(c.sections[0].z1 == 0 && c.sections[0].z2 == 0);
  EXPECT_EQ(TickCascade(c, INFINITY), 0.0);
  // After the fault the section behaves as freshly reset.
  BandCascade fresh;
  DesignBandCascade(fresh, kBell, 1000, 9, 2, 0, 48000);
  // n == 0 converts to an impulse of 1.0 then 0.0. Exact equality with a fresh design proves no
  // leftover state.
  for (int n = 0; n < 100; ++n)
    ASSERT_EQ(TickCascade(c, n == 0), TickCascade(fresh, n == 0));
  // A fault in the first section feeds silence on; later sections keep running.
  DesignBandCascade(c, kLowPass, 1000, 0, 0.7071, 3, 48000);
  EXPECT_EQ(TickCascade(c, -INFINITY), 0.0);
  // A decaying state ends at exact zeros instead of dwindling denormals.
  for (int n = 0; n < 200000; ++n)
    TickCascade(c, 0.0);
  // Iterates every kMaxSections slot, including slots beyond count.
  for (const BiquadSection& s : c.sections)
    EXPECT_TRUE(s.z1 == 0 && s.z2 == 0);
}

// Left and right through one stereo tick (and through the side-by-side copy): bit for bit what
// two single ticks give, with different coefficients per side, through non-finite input, and
// down to flushed states.
TEST(BandFilter, StereoTickEqualsTwoSingleTicks) {
  struct Case {
    int typeL, typeR, slopeL, slopeR;
  } cases[] = {{kBell, kBell, 0, 0},
               {kLowPass, kHighPass, 3, 3},
               {kTilt, kTilt, 0, 0},
               {kLowPass, kBell, 2, 0}}; // the last: section counts differ
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const Case& c : cases) {
    BandCascade pair[2], single[2], loaded[2];
    DesignBandCascade(pair[0], c.typeL, 700, 6, 1.2, c.slopeL, 48000);
    DesignBandCascade(pair[1], c.typeR, 3000, -4, 0.8, c.slopeR, 48000);
    // Three copies of one design: pair feeds TickPair, single is the reference, and loaded backs
    // the StereoCascade.
    single[0] = loaded[0] = pair[0], single[1] = loaded[1] = pair[1];
    // The side-by-side copy runs in stretches of 16 samples, handing its state back between
    // them; with different counts it runs lane by lane.
    StereoCascade run;
    for (int n = 0; n < 60000; ++n) {
      // Noise for 2000 samples, then 58000 zeros, so the states decay far enough to be flushed.
      double l = n < 2000 ? u(rng) : 0.0, r = n < 2000 ? u(rng) : 0.0;
      // Non-finite input lands in one channel at a time, at different samples, so each lane's
      // reset is checked on its own.
      if (n == 500) l = std::nan("");
      if (n == 900) r = INFINITY;
      const double wantL = TickCascade(single[0], l), wantR = TickCascade(single[1], r);
      // Loading at every 16th sample and storing at n % 16 == 15 forces a full state round trip
      // each stretch.
      if (n % 16 == 0) LoadStereo(run, loaded[0], loaded[1]);
      double sl = l, sr = r;
      // When run.count is zero, the loaded cascades are ticked one at a time instead.
      if (run.count) {
        // _mm_set_pd(r, l) puts l in the low lane; the next line reads the low lane, then the high
        // lane.
        const __m128d x = TickStereo(run, _mm_set_pd(r, l));
        sl = _mm_cvtsd_f64(x), sr = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
      } else {
        sl = TickCascade(loaded[0], l), sr = TickCascade(loaded[1], r);
      }
      if (n % 16 == 15) StoreStereoState(run, loaded[0], loaded[1]);
      // TickPair overwrites l and r in place, so the assertions below compare the filtered values.
      TickPair(pair[0], pair[1], l, r);
      ASSERT_EQ(l, wantL) << "sample " << n;
      ASSERT_EQ(r, wantR) << "sample " << n;
      ASSERT_EQ(sl, wantL) << "sample " << n;
      ASSERT_EQ(sr, wantR) << "sample " << n;
    }
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kMaxSections; ++i) {
        EXPECT_EQ(pair[ch].sections[i].z1, single[ch].sections[i].z1);
        EXPECT_EQ(pair[ch].sections[i].z2, single[ch].sections[i].z2);
        EXPECT_EQ(loaded[ch].sections[i].z1, single[ch].sections[i].z1);
        EXPECT_EQ(loaded[ch].sections[i].z2, single[ch].sections[i].z2);
      }
    // One lane alone, the other lane's state untouched.
    if (c.slopeL == c.slopeR && c.typeL == c.typeR) {
      LoadStereo(run, single[0], single[1]);
      BandCascade left = single[0];
      for (int n = 0; n < 100; ++n)
        ASSERT_EQ(TickLane(run, 0, n == 0), TickCascade(left, n == 0));
      StoreStereoState(run, loaded[0], loaded[1]);
      // The right lane's state must still equal single[1], since only lane 0 was ticked.
      EXPECT_EQ(loaded[1].sections[0].z1, single[1].sections[0].z1);
      EXPECT_EQ(loaded[0].sections[0].z1, left.sections[0].z1);
    }
  }
}

// Designing from a cached cos and sin gives the coefficients of the direct design.
TEST(BandFilter, DesignFromTrigEqualsDirectDesign) {
  // Covers each type value 0 to 7 and each slope 0 to 3.
  for (int type = 0; type < 8; ++type)
    for (int slope = 0; slope < 4; ++slope) {
      BandCascade direct, fromTrig;
      DesignBandCascade(direct, type, 1234, 5.5, 2.5, slope, 44100);
      // The cos and sin are taken from BiquadOmega's own angle, so both routes start from the same
      // value.
      const double w = BiquadOmega(1234, 44100);
      DesignBandCascadeTrig(fromTrig, type, std::cos(w), std::sin(w), 5.5, 2.5, slope);
      ASSERT_EQ(direct.count, fromTrig.count) << "type " << type;
      for (int i = 0; i < direct.count; ++i) {
        const BiquadSection &a = direct.sections[i], &b = fromTrig.sections[i];
        EXPECT_TRUE(a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2)
            << "type " << type << " slope " << slope << " section " << i;
      }
    }
}

TEST(BandFilter, SectionResponseIsNaNForAZeroDenominator) {
  BiquadSection s;
  s.a1 = -2, s.a2 = 1; // double pole at z = 1
  // At w = 0, z^-1 = 1, and the denominator 1 - 2 + 1 is exactly zero.
  const cd h = SectionResponse(s, 0);
  EXPECT_TRUE(std::isnan(h.real()) && std::isnan(h.imag()));
  EXPECT_FALSE(std::isnan(SectionResponse(s, 0.1).real()));
  BiquadSection big;
  big.b0 = 1e300, big.a1 = 1e300; // scaled division survives huge parts
  // At pi/2, z^-1 = -j.
  EXPECT_NEAR(std::abs(SectionResponse(big, kPi / 2)), 1.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Routing

struct Routed {
  // Left and right cascades, designed alike by MakeRouted.
  BandCascade pair[2];
  int channel;
};

// A Q 1 Bell at 48 kHz, designed identically for both lanes.
Routed MakeRouted(int channel, double gainDb, double f) {
  Routed r;
  r.channel = channel;
  DesignBandCascade(r.pair[0], kBell, f, gainDb, 1, 0, 48000);
  DesignBandCascade(r.pair[1], kBell, f, gainDb, 1, 0, 48000);
  return r;
}

TEST(BandRouting, MidAndSideLeaveTheOtherComponentUntouched) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  Routed side = MakeRouted(kChannelSide, 12, 500), mid = MakeRouted(kChannelMid, -9, 2000);
  Routed left = MakeRouted(kChannelLeft, 12, 500), right = MakeRouted(kChannelRight, 12, 500);
  for (int n = 0; n < 3000; ++n) {
    const double x = u(rng), y = u(rng);
    double l = x, r = x; // mono: no Side component
    ProcessRouted(side.pair, side.channel, l, r);
    // Exact equality is required, not nearness.
    ASSERT_EQ(l, x);
    ASSERT_EQ(r, x);
    l = x, r = -x; // pure Side: no Mid component
    ProcessRouted(mid.pair, mid.channel, l, r);
    ASSERT_EQ(l, x);
    ASSERT_EQ(r, -x);
    l = x, r = y;
    ProcessRouted(left.pair, left.channel, l, r);
    // A Left band must leave right bit for bit.
    ASSERT_EQ(r, y);
    l = x, r = y;
    ProcessRouted(right.pair, right.channel, l, r);
    // A Right band must leave left bit for bit.
    ASSERT_EQ(l, x);
  }
}

// Bands run one after the other through ProcessRouted must act as the product of their
// routing matrices, later bands on the left.
TEST(BandRouting, RoutedChainMatchesProductOfRoutingMatrices) {
  const int channels[] = {kChannelStereo, kChannelLeft, kChannelRight, kChannelMid, kChannelSide};
  const double w = 2 * kPi * 700 / 48000;
  // All 25 ordered pairs of channel modes.
  for (int first : channels)
    for (int second : channels) {
      Routed a = MakeRouted(first, 10, 600), b = MakeRouted(second, -7, 900);
      // Band b runs after a, so its matrix multiplies from the left.
      const ResponseMatrix want = MultiplyResponse(RoutingMatrix(CascadeResponse(b.pair[0], w), second),
                                                   RoutingMatrix(CascadeResponse(a.pair[0], w), first));
      for (int in = 0; in < 2; ++in) {
        // Fresh copies, so each input column starts from the designed state.
        Routed ra = a, rb = b;
        cd got[2] = {0, 0};
        for (int n = 0; n < 1 << 14; ++n) {
          double s[2] = {0, 0};
          // An impulse on one input yields column `in` of the 2x2 response.
          if (n == 0) s[in] = 1;
          ProcessRouted(ra.pair, ra.channel, s[0], s[1]);
          ProcessRouted(rb.pair, rb.channel, s[0], s[1]);
          const cd e = std::polar(1.0, -w * n);
          got[0] += s[0] * e, got[1] += s[1] * e;
        }
        // Compares want.m[out][in], the row-out, column-in entry of the expected matrix.
        for (int out = 0; out < 2; ++out)
          EXPECT_NEAR(std::abs(got[out] - want.m[out][in]), 0, 1e-6)
              << "channels " << first << "," << second << " in " << in << " out " << out;
      }
    }
}

} // namespace
} // namespace qn
