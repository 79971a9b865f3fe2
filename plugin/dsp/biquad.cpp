/*
 * Turns band settings into normalised second-order coefficients and evaluates their complex
 * frequency responses. DesignBiquad and DesignBandCascade convert the frequency once through
 * BiquadOmega, then hand cos w and sin w to their Trig forms, so callers that keep one frequency
 * can skip the trigonometry. DesignBandCascadeTrig decides how many sections a band uses and fills
 * each one through DesignBiquadTrig. The response functions take each section's terms from
 * SectionTerms and divide them with the scaled Divide, and the routing matrices come from the
 * shared RoutingEntries and MatrixProduct templates.
 */
#include "plugin/dsp/biquad.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/math_constants.h"
#include "plugin/param_table.h"

namespace qn {
namespace {

using ifx::kPi;
constexpr double kLn10Over40 = 2.302585092994045684 / 40;

// Complex division scaled by the larger denominator magnitude (no overflow for large parts).
cdouble Divide(cdouble n, cdouble d) {
  const double dr = d.real(), di = d.imag();
  // Dividing both operands by the larger part of d keeps den near 1. Example: 1 / (3 + 4j) gives
  // scale 4, sr 0.75, si 1 and den 1.5625, so the result is 0.12 - 0.16j.
  const double scale = std::max(std::fabs(dr), std::fabs(di));
  // A zero, NaN or infinite denominator gives NaN in both parts.
  if (!(scale > 0) || !std::isfinite(scale)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const double sr = dr / scale, si = di / scale;
  const double nr = n.real() / scale, ni = n.imag() / scale;
  const double den = sr * sr + si * si;
  return {(nr * sr + ni * si) / den, (ni * sr - nr * si) / den};
}

} // namespace

void DesignBiquad(int type, double f, double gainDb, double q, double fs, BiquadSection& out) {
  const double w0 = BiquadOmega(f, fs);
  DesignBiquadTrig(type, std::cos(w0), std::sin(w0), gainDb, q, out);
}

double BiquadOmega(double f, double fs) {
  // At 48 kHz, 1000 Hz gives about 0.1309 rad/sample. 30000 Hz is clamped to 22800 Hz, which gives
  // about 2.985.
  return 2 * kPi * std::clamp(f, 5.0, 0.475 * fs) / fs;
}

void DesignBiquadTrig(int type, double cw, double sw, double gainDb, double q, BiquadSection& out) {
  // With w 0.1309 and q 0.7071, alpha is about 0.0923. Lowering q raises alpha and widens the
  // band.
  q = std::clamp(q, 0.15, 30.0);
  const double alpha = sw / (2 * q);
  // 10^(g/40) through exp: within a few ulps of pow (whose last bits already differ between
  // runtimes) and a third of its cost on the Windows runtime; this runs per band every 16
  // samples while gains move.
  const double A = std::exp(gainDb * kLn10Over40);
  const double s = 2 * std::sqrt(A) * alpha;
  // These start values form an identity section, so an unknown type that falls through the switch
  // passes its input unchanged.
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (type) {
  case kBell:
    b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A;
    // At w0 the numerator reduces to alpha A and the denominator to alpha / A, so the bell's gain
    // there is A^2, which is gainDb.
    a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
    break;
  case kLowShelf:
    b0 = A * ((A + 1) - (A - 1) * cw + s);
    b1 = 2 * A * ((A - 1) - (A + 1) * cw);
    b2 = A * ((A + 1) - (A - 1) * cw - s);
    a0 = (A + 1) + (A - 1) * cw + s;
    a1 = -2 * ((A - 1) + (A + 1) * cw);
    a2 = (A + 1) + (A - 1) * cw - s;
    break;
  case kHighShelf:
    b0 = A * ((A + 1) + (A - 1) * cw + s);
    b1 = -2 * A * ((A - 1) + (A + 1) * cw);
    b2 = A * ((A + 1) + (A - 1) * cw - s);
    a0 = (A + 1) - (A - 1) * cw + s;
    a1 = 2 * ((A - 1) - (A + 1) * cw);
    a2 = (A + 1) - (A - 1) * cw - s;
    break;
  case kHighPass:
    b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
    a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    break;
  case kLowPass:
    b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
    a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    break;
  case kNotch:
    b0 = 1, b1 = -2 * cw, b2 = 1;
    a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    break;
  case kBandPass:
    b0 = alpha, b1 = 0, b2 = -alpha;
    a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
    break;
  default: break;
  }
  // Dividing by a0 leaves a0 = 1 implied, which is the form TickCascade's recursion uses.
  out.b0 = b0 / a0, out.b1 = b1 / a0, out.b2 = b2 / a0;
  out.a1 = a1 / a0, out.a2 = a2 / a0;
}

void DesignBandCascade(BandCascade& c, int type, double f, double gainDb, double q, int slope, double fs) {
  const double w0 = BiquadOmega(f, fs);
  DesignBandCascadeTrig(c, type, std::cos(w0), std::sin(w0), gainDb, q, slope);
}

void DesignBandCascadeTrig(BandCascade& c, int type, double cw, double sw, double gainDb, double q,
                           int slope) {
  if (type == kTilt) {
    // The gain is split across two shelves at one frequency: 6 dB becomes -3 dB low and +3 dB
    // high.
    DesignBiquadTrig(kLowShelf, cw, sw, -gainDb / 2, q, c.sections[0]);
    DesignBiquadTrig(kHighShelf, cw, sw, gainDb / 2, q, c.sections[1]);
    c.count = 2;
  } else if (type == kHighPass || type == kLowPass) {
    // Slopes 0..3 give 1..4 sections, and out-of-range slopes are clamped.
    const int n = std::clamp(slope, 0, kMaxSections - 1) + 1;
    for (int k = 0; k < n; ++k) {
      // Butterworth section Qs, scaled by how far the band's Q is from 0.7071.
      const double qk = q * (1 / (2 * std::cos((2 * k + 1) * kPi / (4 * n)))) / 0.7071;
      DesignBiquadTrig(type, cw, sw, 0, std::clamp(qk, 0.15, 30.0), c.sections[k]);
    }
    c.count = n;
  } else {
    // Every other type, whether known or not, is designed as one section.
    DesignBiquadTrig(type, cw, sw, gainDb, q, c.sections[0]);
    c.count = 1;
  }
}

cdouble SectionResponseAt(const BiquadSection& s, cdouble z1, cdouble z2) {
  double nr, ni, dr, di;
  SectionTerms(s, z1.real(), z1.imag(), z2.real(), z2.imag(), nr, ni, dr, di);
  return Divide({nr, ni}, {dr, di});
}

cdouble SectionResponse(const BiquadSection& s, double omega) {
  // At omega 0 both powers are 1, which gives the DC gain (b0 + b1 + b2) / (1 + a1 + a2).
  return SectionResponseAt(s, {std::cos(omega), -std::sin(omega)},
                           {std::cos(2 * omega), -std::sin(2 * omega)});
}

cdouble CascadeResponse(const BandCascade& c, double omega) {
  const cdouble z1(std::cos(omega), -std::sin(omega));
  const cdouble z2(std::cos(2 * omega), -std::sin(2 * omega));
  Cx<double> h{1.0, 0.0};
  // A count of 0 gives 1. Sections beyond count are skipped, and a NaN from any section makes the
  // product NaN.
  for (int i = 0; i < c.count && i < kMaxSections; ++i) {
    const cdouble hs = SectionResponseAt(c.sections[i], z1, z2);
    h = h * Cx<double>{hs.real(), hs.imag()};
  }
  return {h.re, h.im};
}

ResponseMatrix RoutingMatrix(cdouble h, int channel) {
  ResponseMatrix m;
  // With h 0 on Mid, the rows are 0.5, -0.5 and -0.5, 0.5, so only (L - R)/2 and its negative
  // remain.
  RoutingEntries(h, channel, cdouble(1.0, 0.0), cdouble(0.0, 0.0), m.m);
  return m;
}

ResponseMatrix MultiplyResponse(const ResponseMatrix& a, const ResponseMatrix& b) {
  ResponseMatrix p;
  // p = a b: b's band acts on the input first, then a's.
  MatrixProduct(a.m, b.m, p.m);
  return p;
}

} // namespace qn
