// Band filters: second-order sections, band cascades, stereo routing and complex responses.
//
//   DesignBiquad(type, f, gainDb, q, fs, out)   five coefficients b0 b1 b2 a1 a2 (a0 = 1)
//   DesignBandCascade(c, type, f, gainDb, q, slope, fs)
//                                               a band as 1..4 sections (pass slopes, Tilt)
//   TickCascade(c, x)                           one sample through the active sections
//   ProcessRouted(pair, channel, l, r)          one stereo sample, Stereo/Left/Right/Mid/Side
//   SectionResponse(s, omega)                   complex response at omega (radians/sample)
//   CascadeResponse(c, omega)                   product over the active sections
//   RoutingMatrix(h, channel), MultiplyResponse(a, b)
//
// Frequencies in Hz, gains in dB, omega in radians per sample. Everything is f64; all
// functions are pure except TickCascade/ProcessRouted, which update the section state.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>

namespace qn {

using cdouble = std::complex<double>;

// Transposed direct form II; coefficients already divided by a0.
struct BiquadSection {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;
};

constexpr int kMaxSections = 4;

// Sections beyond count keep whatever they held and are not run.
struct BandCascade {
  BiquadSection sections[kMaxSections];
  int32_t count = 1;
};

// 2 x 2 complex gain: m[r][c] is the gain from input channel c to output channel r
// (0 = left, 1 = right).
struct ResponseMatrix {
  cdouble m[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
};

// Clamps f to [5, 0.475 fs] and q to [0.15, 30]; unknown types give an identity section.
void DesignBiquad(int type, double frequencyHz, double gainDb, double q, double sampleRate,
                  BiquadSection& out);

// DesignBiquad split at its trigonometry, for callers that redesign one frequency often with
// new gains: cw = cos w, sw = sin w, w = BiquadOmega(f, fs) (the clamped frequency in radians
// per sample).
double BiquadOmega(double frequencyHz, double sampleRate);
void DesignBiquadTrig(int type, double cw, double sw, double gainDb, double q, BiquadSection& out);

// slope: 0..3 = 12..48 dB/oct (pass types only). Leaves the state words alone.
void DesignBandCascade(BandCascade& c, int type, double frequencyHz, double gainDb, double q,
                       int slope, double sampleRate);

// A non-finite result resets the section's state and feeds 0 onwards. Inline: it runs up to
// 72 times per sample.
inline double TickCascade(BandCascade& c, double x) {
  constexpr double kFlush = 1e-28; // stops decaying states from dwindling into slow values
  for (int i = 0; i < c.count && i < kMaxSections; ++i) {
    BiquadSection& s = c.sections[i];
    const double y = s.b0 * x + s.z1;
    double z1 = s.b1 * x - s.a1 * y + s.z2;
    double z2 = s.b2 * x - s.a2 * y;
    if (std::isfinite(y) && std::isfinite(z1) && std::isfinite(z2)) {
      if (std::fabs(z1) < kFlush) z1 = 0;
      if (std::fabs(z2) < kFlush) z2 = 0;
      s.z1 = z1, s.z2 = z2;
      x = y;
    } else {
      s.z1 = 0, s.z2 = 0;
      x = 0;
    }
  }
  return x;
}

// pair[0] runs on left (or Mid), pair[1] on right (or Side).
void ProcessRouted(BandCascade pair[2], int channel, double& l, double& r);

// NaN (both parts) for a zero or non-finite denominator.
cdouble SectionResponse(const BiquadSection& s, double omega);
cdouble CascadeResponse(const BandCascade& c, double omega);

// Same as SectionResponse with e^-jw and e^-2jw given, for callers evaluating many sections
// at one frequency.
cdouble SectionResponseAt(const BiquadSection& s, cdouble z1, cdouble z2);

ResponseMatrix RoutingMatrix(cdouble h, int channel);
ResponseMatrix MultiplyResponse(const ResponseMatrix& a, const ResponseMatrix& b);

} // namespace qn
