#include "plugin/dsp/kernel_design.h"

#include <cmath>
#include <limits>

#include "core/math_constants.h"
#include "plugin/dsp/sse2.h"

namespace qn {
namespace {

using ifx::kPi;
const double kI0Beta = BesselI0(kKaiserBeta);

// The band fields that shape the kernel.
constexpr int kShapingFields[] = {kBandEnabled, kBandType, kBandFrequency, kBandGain,
                                  kBandQ,       kBandSlope, kBandChannel};

bool Differ(float a, float b) { return std::isnan(a) || std::isnan(b) || a != b; }

} // namespace

bool KernelParamsDiffer(const float a[kParamCount], const float b[kParamCount]) {
  if (Differ(a[kScale], b[kScale])) return true;
  for (int band = 0; band < kBandCount; ++band)
    for (int field : kShapingFields) {
      const int i = BandParam(band, field);
      if (Differ(a[i], b[i])) return true;
    }
  return false;
}

double BesselI0(double x) {
  double sum = 1, term = 1;
  const double x2 = x * x;
  for (int k = 1; k <= 29; ++k) {
    term *= x2 / (4.0 * k * k);
    sum += term;
    if (term < sum * 1e-15) break;
  }
  return sum;
}

double KaiserWeight(int n) {
  const double m = (n - kKernelCentre) / static_cast<double>(kKernelCentre);
  return BesselI0(kKaiserBeta * std::sqrt(std::fmax(0.0, 1 - m * m))) / kI0Beta;
}

void DesignKernelCascades(BandCascade cascades[kBandCount], const float params[kParamCount],
                          double fs) {
  const double scale = params[kScale] * 0.01;
  for (int b = 0; b < kBandCount; ++b) {
    const float* p = &params[BandParam(b, 0)];
    DesignBandCascade(cascades[b], static_cast<int>(p[kBandType]), p[kBandFrequency],
                      p[kBandGain] * scale, p[kBandQ], static_cast<int>(p[kBandSlope]), fs);
  }
}

cdouble DesignBinPhasor(int j) {
  const double w = 2 * kPi * j / kDesignSize;
  return {std::cos(w), -std::sin(w)};
}

// e^-2jw of bin k is DesignBinPhasor(2 k) exactly: doubling the angle is exact in binary.
ResponseMatrix KernelTarget(const BandCascade cascades[kBandCount], const float params[kParamCount],
                            int k) {
  return KernelTargetAt(cascades, params, DesignBinPhasor(k), DesignBinPhasor(2 * k));
}

// Only |H| is wanted: |num|^2 / |den|^2 over the sections needs one division and one square
// root per band instead of a complex division per section and a hypot. The difference is a
// few double ulps, far below the float the kernel is stored in.
ResponseMatrix KernelTargetAt(const BandCascade cascades[kBandCount],
                              const float params[kParamCount], cdouble z1, cdouble z2) {
  const double c1 = z1.real(), s1 = z1.imag(), c2 = z2.real(), s2 = z2.imag();
  ResponseMatrix m;
  for (int b = 0; b < kBandCount; ++b) {
    if (!(params[BandParam(b, kBandEnabled)] > 0.5f)) continue;
    const BandCascade& c = cascades[b];
    double num = 1, den = 1;
    for (int i = 0; i < c.count && i < kMaxSections; ++i) {
      const BiquadSection& s = c.sections[i];
      const double nr = s.b0 + s.b1 * c1 + s.b2 * c2, ni = s.b1 * s1 + s.b2 * s2;
      const double dr = 1 + s.a1 * c1 + s.a2 * c2, di = s.a1 * s1 + s.a2 * s2;
      num *= nr * nr + ni * ni;
      den *= dr * dr + di * di;
    }
    // A zero or non-finite denominator gives NaN, as the complex response does.
    const double mag = den > 0 && den <= std::numeric_limits<double>::max()
                           ? std::sqrt(num / den)
                           : std::numeric_limits<double>::quiet_NaN();
    // The band's routing with real entries (see RoutingMatrix).
    double r[2][2];
    switch (static_cast<int>(params[BandParam(b, kBandChannel)])) {
      case kChannelLeft: r[0][0] = mag, r[0][1] = 0, r[1][0] = 0, r[1][1] = 1; break;
      case kChannelRight: r[0][0] = 1, r[0][1] = 0, r[1][0] = 0, r[1][1] = mag; break;
      case kChannelMid: r[0][0] = r[1][1] = (mag + 1) / 2, r[0][1] = r[1][0] = (mag - 1) / 2; break;
      case kChannelSide: r[0][0] = r[1][1] = (1 + mag) / 2, r[0][1] = r[1][0] = (1 - mag) / 2; break;
      default: r[0][0] = mag, r[0][1] = 0, r[1][0] = 0, r[1][1] = mag; break;
    }
    ResponseMatrix p;
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col)
        p.m[row][col] = r[row][0] * m.m[0][col].real() + r[row][1] * m.m[1][col].real();
    m = p;
  }
  return m;
}

void KernelTargetsAt(const BandCascade cascades[kBandCount], const float params[kParamCount],
                     const cdouble z1[2], const cdouble z2[2], ResponseMatrix out[2]) {
#ifdef QN_HAVE_SSE2
  // Lane j is bin j: every operation of KernelTargetAt, in the same order, on both at once.
  const __m128d c1 = _mm_set_pd(z1[1].real(), z1[0].real()), s1 = _mm_set_pd(z1[1].imag(), z1[0].imag());
  const __m128d c2 = _mm_set_pd(z2[1].real(), z2[0].real()), s2 = _mm_set_pd(z2[1].imag(), z2[0].imag());
  const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), two = _mm_set1_pd(2.0);
  const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
  const __m128d nan = _mm_set1_pd(std::numeric_limits<double>::quiet_NaN());
  __m128d m[2][2] = {{one, zero}, {zero, one}};
  for (int b = 0; b < kBandCount; ++b) {
    if (!(params[BandParam(b, kBandEnabled)] > 0.5f)) continue;
    const BandCascade& c = cascades[b];
    __m128d num = one, den = one;
    for (int i = 0; i < c.count && i < kMaxSections; ++i) {
      const BiquadSection& s = c.sections[i];
      const __m128d b0 = _mm_set1_pd(s.b0), b1 = _mm_set1_pd(s.b1), b2 = _mm_set1_pd(s.b2);
      const __m128d a1 = _mm_set1_pd(s.a1), a2 = _mm_set1_pd(s.a2);
      const __m128d nr = _mm_add_pd(_mm_add_pd(b0, _mm_mul_pd(b1, c1)), _mm_mul_pd(b2, c2));
      const __m128d ni = _mm_add_pd(_mm_mul_pd(b1, s1), _mm_mul_pd(b2, s2));
      const __m128d dr = _mm_add_pd(_mm_add_pd(one, _mm_mul_pd(a1, c1)), _mm_mul_pd(a2, c2));
      const __m128d di = _mm_add_pd(_mm_mul_pd(a1, s1), _mm_mul_pd(a2, s2));
      num = _mm_mul_pd(num, _mm_add_pd(_mm_mul_pd(nr, nr), _mm_mul_pd(ni, ni)));
      den = _mm_mul_pd(den, _mm_add_pd(_mm_mul_pd(dr, dr), _mm_mul_pd(di, di)));
    }
    const __m128d valid = _mm_and_pd(_mm_cmpgt_pd(den, zero), _mm_cmple_pd(den, largest));
    const __m128d mag = _mm_or_pd(_mm_and_pd(valid, _mm_sqrt_pd(_mm_div_pd(num, den))),
                                  _mm_andnot_pd(valid, nan));
    __m128d r[2][2];
    switch (static_cast<int>(params[BandParam(b, kBandChannel)])) {
      case kChannelLeft: r[0][0] = mag, r[0][1] = zero, r[1][0] = zero, r[1][1] = one; break;
      case kChannelRight: r[0][0] = one, r[0][1] = zero, r[1][0] = zero, r[1][1] = mag; break;
      case kChannelMid:
        r[0][0] = r[1][1] = _mm_div_pd(_mm_add_pd(mag, one), two);
        r[0][1] = r[1][0] = _mm_div_pd(_mm_sub_pd(mag, one), two);
        break;
      case kChannelSide:
        r[0][0] = r[1][1] = _mm_div_pd(_mm_add_pd(one, mag), two);
        r[0][1] = r[1][0] = _mm_div_pd(_mm_sub_pd(one, mag), two);
        break;
      default: r[0][0] = mag, r[0][1] = zero, r[1][0] = zero, r[1][1] = mag; break;
    }
    __m128d p[2][2];
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col)
        p[row][col] = _mm_add_pd(_mm_mul_pd(r[row][0], m[0][col]), _mm_mul_pd(r[row][1], m[1][col]));
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col) m[row][col] = p[row][col];
  }
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) {
      double v[2];
      _mm_storeu_pd(v, m[row][col]);
      out[0].m[row][col] = cdouble(v[0], 0.0);
      out[1].m[row][col] = cdouble(v[1], 0.0);
    }
#else
  for (int j = 0; j < 2; ++j) out[j] = KernelTargetAt(cascades, params, z1[j], z2[j]);
#endif
}

} // namespace qn
