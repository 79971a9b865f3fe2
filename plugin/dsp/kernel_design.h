// Pieces of the linear-phase kernel design shared by the engine's incremental build and by
// anything that designs the same kernel at once (the editor's curves).
//
//   KernelParamsDiffer(a, b)            true when Scale or a band's Enabled, Type, Frequency,
//                                       Gain, Q, Slope or Channel differs (or is NaN)
//   BesselI0(x)                         modified Bessel function, first kind, order 0
//   KaiserWeight(n)                     window value of tap n (0..8192), beta 8.6, 1 at 4096
//   DesignKernelCascades(c, params, fs) the 12 band cascades the kernel is designed from
//   KernelTarget(c, params, k)          zero-phase 2 x 2 target at design bin k (of 16384)
//   KernelTargetAt(c, params, z1, z2)   the same with e^-jw and e^-2jw of bin k given
//   KernelTargetsAt(c, params, z1, z2, out)  two bins at once
//   KernelTargetLanes(c, params, ...)   the definition, on the lanes of any type of lanes.h
//   DesignBinPhasor(j)                  e^-jw at w = 2 pi j / 16384, as KernelTarget takes it
#pragma once

#include <limits>

#include "plugin/dsp/biquad.h"
#include "plugin/param_table.h"

namespace qn {

constexpr int kKernelTaps = 8193;
constexpr int kKernelCentre = 4096;
constexpr int kDesignSize = 16384;
constexpr double kKaiserBeta = 8.6;

bool KernelParamsDiffer(const float a[kParamCount], const float b[kParamCount]);
double BesselI0(double x);
double KaiserWeight(int n);

void DesignKernelCascades(BandCascade cascades[kBandCount], const float params[kParamCount],
                          double sampleRate);

// Real matrix (imaginary parts 0): the bands' magnitudes |H| routed by their channels.
ResponseMatrix KernelTarget(const BandCascade cascades[kBandCount], const float params[kParamCount], int k);
ResponseMatrix KernelTargetAt(const BandCascade cascades[kBandCount], const float params[kParamCount],
                              cdouble z1, cdouble z2);

// KernelTargetAt on the lanes of V (lanes.h), e^-jw = c1 + j s1 and e^-2jw = c2 + j s2 of
// each: the enabled bands' magnitudes routed by their channels, from the identity. Only |H|
// is wanted: |num|^2 / |den|^2 over the sections needs one division and one square root per
// band instead of a complex division per section and a hypot; the difference is a few double
// ulps, far below the float the kernel is stored in. A zero or non-finite denominator gives
// NaN, as the complex response does.
template <class V>
QN_INLINE void KernelTargetLanes(const BandCascade cascades[kBandCount], const float params[kParamCount],
                                 const V& c1, const V& s1, const V& c2, const V& s2, V m[2][2]) {
  const V one = V() + 1.0, zero = V() + 0.0;
  m[0][0] = one, m[0][1] = zero, m[1][0] = zero, m[1][1] = one;
  for (int b = 0; b < kBandCount; ++b) {
    if (!(params[BandParam(b, kBandEnabled)] > 0.5f)) continue;
    const BandCascade& c = cascades[b];
    V num = one, den = one;
    for (int i = 0; i < c.count && i < kMaxSections; ++i) {
      V nr, ni, dr, di;
      SectionTerms(c.sections[i], c1, s1, c2, s2, nr, ni, dr, di);
      num = num * (nr * nr + ni * ni);
      den = den * (dr * dr + di * di);
    }
    V root, mag;
    typename LaneOps<V>::Mask valid;
    LaneOps<V>::Sqrt(num / den, root);
    LaneOps<V>::Positive(den, valid);
    LaneOps<V>::Where(valid, root, V() + std::numeric_limits<double>::quiet_NaN(), mag);
    V r[2][2], p[2][2];
    RoutingEntries(mag, static_cast<int>(params[BandParam(b, kBandChannel)]), one, zero, r);
    MatrixProduct(r, m, p);
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col)
        m[row][col] = p[row][col];
  }
}
cdouble DesignBinPhasor(int j);
// KernelTargetAt for two bins at once (the same values).
void KernelTargetsAt(const BandCascade cascades[kBandCount], const float params[kParamCount],
                     const cdouble z1[2], const cdouble z2[2], ResponseMatrix out[2]);

} // namespace qn
