#include "plugin/dsp/fft.h"

#include <cmath>
#include <utility>

namespace qn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One radix-2 butterfly; the twiddle is conjugated for the inverse.
inline void Butterfly(cfloat* data, const cfloat* twiddles, int32_t a, int32_t b, int32_t t,
                      bool inverse) {
  const float wr = twiddles[t].real();
  const float wi = inverse ? -twiddles[t].imag() : twiddles[t].imag();
  const float xr = data[b].real(), xi = data[b].imag();
  const float tr = xr * wr - xi * wi;
  const float ti = xr * wi + xi * wr;
  const float ur = data[a].real(), ui = data[a].imag();
  data[b] = cfloat(ur - tr, ui - ti);
  data[a] = cfloat(ur + tr, ui + ti);
}

} // namespace

void FftSetup::Init(int32_t n) {
  size = n;
  int bits = 0;
  while ((int32_t{1} << bits) < n) ++bits;
  reversed.assign(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = 0;
    for (int b = 0; b < bits; ++b)
      if (i & (int32_t{1} << b)) r |= int32_t{1} << (bits - 1 - b);
    reversed[i] = r;
  }
  twiddles.assign(n / 2, cfloat());
  for (int32_t k = 0; k < n / 2; ++k) {
    const double a = 2 * kPi * k / n;
    twiddles[k] = cfloat(static_cast<float>(std::cos(a)), static_cast<float>(-std::sin(a)));
  }
  stageRe.clear(), stageIm.clear();
  for (int32_t span = 4; span <= n; span *= 2)
    for (int32_t j = 0; j < span / 2; ++j) {
      stageRe.push_back(twiddles[j * (n / span)].real());
      stageIm.push_back(twiddles[j * (n / span)].imag());
    }
}

void BitReverse(const FftSetup& setup, cfloat* data) {
  for (int32_t i = 0; i < setup.size; ++i) {
    const int32_t r = setup.reversed[i];
    if (r > i) std::swap(data[i], data[r]);
  }
}

// The butterflies of StepFft with the same arithmetic, stage by stage: span 2 needs no
// multiply (twiddle 1), the later stages read their twiddles in order.
void RunFft(const FftSetup& setup, cfloat* data, bool inverse) {
  const int32_t n = setup.size;
  BitReverse(setup, data);
  float* d = reinterpret_cast<float*>(data); // complex<float> is two floats, real first
  for (int32_t a = 0; a + 1 < n; a += 2) {
    const float ur = d[2 * a], ui = d[2 * a + 1], xr = d[2 * a + 2], xi = d[2 * a + 3];
    d[2 * a + 2] = ur - xr, d[2 * a + 3] = ui - xi;
    d[2 * a] = ur + xr, d[2 * a + 1] = ui + xi;
  }
  const float sign = inverse ? -1.0f : 1.0f;
  const float* re = setup.stageRe.data();
  const float* im = setup.stageIm.data();
  for (int32_t span = 4; span <= n; span *= 2) {
    const int32_t half = span / 2;
    for (int32_t start = 0; start < n; start += span) {
      float* u = d + 2 * start;
      float* x = d + 2 * (start + half);
      for (int32_t j = 0; j < half; ++j) {
        const float wr = re[j], wi = im[j] * sign;
        const float xr = x[2 * j], xi = x[2 * j + 1];
        const float tr = xr * wr - xi * wi;
        const float ti = xr * wi + xi * wr;
        const float ur = u[2 * j], ui = u[2 * j + 1];
        x[2 * j] = ur - tr, x[2 * j + 1] = ui - ti;
        u[2 * j] = ur + tr, u[2 * j + 1] = ui + ti;
      }
    }
    re += half, im += half;
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < 2 * n; ++i) d[i] *= scale;
  }
}

bool StepFft(const FftSetup& setup, cfloat* data, bool inverse, FftStage& stage, int32_t budget) {
  const int32_t n = setup.size;
  const cfloat* tw = setup.twiddles.data();
  // Twiddle j * n / span, kept as j times the stride: no division per butterfly.
  int32_t half = stage.span / 2, stride = stage.span <= n ? n / stage.span : 0;
  for (; budget > 0 && stage.span <= n; --budget) {
    const int32_t a = stage.start + stage.index;
    Butterfly(data, tw, a, a + half, stage.index * stride, inverse);
    if (++stage.index == half) {
      stage.index = 0;
      stage.start += stage.span;
      if (stage.start >= n) {
        stage.start = 0;
        stage.span *= 2;
        half = stage.span / 2, stride = n / stage.span; // 0 once the transform is complete
      }
    }
  }
  return stage.span > n;
}

} // namespace qn
