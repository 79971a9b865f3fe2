/*
 * Decides when a change of parameters needs a new kernel, supplies Kaiser window weights, and
 * evaluates the kernel's target response at design bins from the per-band cascades that
 * DesignKernelCascades fills. KernelTargetLanes does the per-bin work. KernelTargetAt runs it on
 * one bin in scalar lanes, and KernelTargetsAt packs two bins into SSE2 lanes when they are
 * available.
 */
#include "plugin/dsp/kernel_design.h"

#include <cmath>

#include "core/math_constants.h"
#include "plugin/dsp/sse2.h"

namespace qn {
namespace {

using ifx::kPi;
// Computed once at static initialisation; dividing by it makes the centre weight exactly 1.
const double kI0Beta = BesselI0(kKaiserBeta);

// The band fields that shape the kernel.
constexpr int kShapingFields[] = {kBandEnabled, kBandType,  kBandFrequency, kBandGain,
                                  kBandQ,       kBandSlope, kBandChannel};

// A NaN on either side always counts as a difference.
bool Differ(float a, float b) {
  return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

// Only the scale and each band's shaping fields are compared, so a change to any other parameter
// returns false.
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
  // Sums the series of (x²/4)^k / (k!)², each term built from the last by x²/(4k²). It stops after
  // 29 terms or once a term drops below 1e-15 of the sum. For x = 0 it returns 1.
  for (int k = 1; k <= 29; ++k) {
    term *= x2 / (4.0 * k * k);
    sum += term;
    if (term < sum * 1e-15) break;
  }
  return sum;
}

double KaiserWeight(int n) {
  // m runs from -1 at n = 0 to 1 at n = 2·kKernelCentre; fmax keeps the root real outside that
  // range.
  const double m = (n - kKernelCentre) / static_cast<double>(kKernelCentre);
  return BesselI0(kKaiserBeta * std::sqrt(std::fmax(0.0, 1 - m * m))) / kI0Beta;
}

void DesignKernelCascades(BandCascade cascades[kBandCount], const float params[kParamCount], double fs) {
  // Scale is a percentage: 100 leaves band gains unchanged, and 50 halves them.
  const double scale = params[kScale] * 0.01;
  for (int b = 0; b < kBandCount; ++b) {
    const float* p = &params[BandParam(b, 0)];
    DesignBandCascade(cascades[b], static_cast<int>(p[kBandType]), p[kBandFrequency], p[kBandGain] * scale,
                      p[kBandQ], static_cast<int>(p[kBandSlope]), fs);
  }
}

cdouble DesignBinPhasor(int j) {
  // Gives e^(-j 2π j / kDesignSize), the bin's phasor with the forward sign.
  const double w = 2 * kPi * j / kDesignSize;
  return {std::cos(w), -std::sin(w)};
}

// e^-2jw of bin k is DesignBinPhasor(2 k) exactly: doubling the angle is exact in binary.
ResponseMatrix KernelTarget(const BandCascade cascades[kBandCount], const float params[kParamCount], int k) {
  return KernelTargetAt(cascades, params, DesignBinPhasor(k), DesignBinPhasor(2 * k));
}

ResponseMatrix KernelTargetAt(const BandCascade cascades[kBandCount], const float params[kParamCount],
                              cdouble z1, cdouble z2) {
  double m[2][2];
  KernelTargetLanes(cascades, params, z1.real(), z1.imag(), z2.real(), z2.imag(), m);
  // The lanes return only real parts, so every entry gets a zero imaginary part.
  ResponseMatrix out;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col)
      out.m[row][col] = cdouble(m[row][col], 0.0);
  return out;
}

void KernelTargetsAt(const BandCascade cascades[kBandCount], const float params[kParamCount],
                     const cdouble z1[2], const cdouble z2[2], ResponseMatrix out[2]) {
#ifdef QN_HAVE_SSE2
  // Lane j is bin j.
  const __m128d c1 = _mm_set_pd(z1[1].real(), z1[0].real()), s1 = _mm_set_pd(z1[1].imag(), z1[0].imag());
  const __m128d c2 = _mm_set_pd(z2[1].real(), z2[0].real()), s2 = _mm_set_pd(z2[1].imag(), z2[0].imag());
  __m128d m[2][2];
  KernelTargetLanes(cascades, params, c1, s1, c2, s2, m);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) {
      double v[2];
      _mm_storeu_pd(v, m[row][col]);
      out[0].m[row][col] = cdouble(v[0], 0.0);
      out[1].m[row][col] = cdouble(v[1], 0.0);
    }
#else
  // Without SSE2, each bin goes through the scalar path on its own.
  for (int j = 0; j < 2; ++j)
    out[j] = KernelTargetAt(cascades, params, z1[j], z2[j]);
#endif
}

} // namespace qn
