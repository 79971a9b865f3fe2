#include "plugin/dsp/kernel_design.h"

#include <cmath>
#include <limits>

namespace qn {
namespace {

constexpr double kPi = 3.14159265358979323846;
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

} // namespace qn
