#include "plugin/dsp/kernel_design.h"

#include <cmath>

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

ResponseMatrix KernelTarget(const BandCascade cascades[kBandCount], const float params[kParamCount],
                            int k) {
  const double w = 2 * kPi * k / kDesignSize;
  const cdouble z1(std::cos(w), -std::sin(w));
  const cdouble z2(std::cos(2 * w), -std::sin(2 * w));
  ResponseMatrix m;
  for (int b = 0; b < kBandCount; ++b) {
    if (!(params[BandParam(b, kBandEnabled)] > 0.5f)) continue;
    const BandCascade& c = cascades[b];
    cdouble h(1.0, 0.0);
    for (int i = 0; i < c.count && i < kMaxSections; ++i) {
      const cdouble s = SectionResponseAt(c.sections[i], z1, z2);
      h = {h.real() * s.real() - h.imag() * s.imag(), h.real() * s.imag() + h.imag() * s.real()};
    }
    const double mag = std::hypot(h.real(), h.imag());
    const ResponseMatrix r = RoutingMatrix(cdouble(mag, 0.0), static_cast<int>(params[BandParam(b, kBandChannel)]));
    // All entries are real here: multiply the real parts only.
    ResponseMatrix p;
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col)
        p.m[row][col] = r.m[row][0].real() * m.m[0][col].real() + r.m[row][1].real() * m.m[1][col].real();
    m = p;
  }
  return m;
}

} // namespace qn
