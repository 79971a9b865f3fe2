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
}

void BitReverse(const FftSetup& setup, cfloat* data) {
  for (int32_t i = 0; i < setup.size; ++i) {
    const int32_t r = setup.reversed[i];
    if (r > i) std::swap(data[i], data[r]);
  }
}

void RunFft(const FftSetup& setup, cfloat* data, bool inverse) {
  const int32_t n = setup.size;
  BitReverse(setup, data);
  const cfloat* tw = setup.twiddles.data();
  for (int32_t span = 2; span <= n; span *= 2) {
    const int32_t half = span / 2, step = n / span;
    for (int32_t start = 0; start < n; start += span)
      for (int32_t j = 0; j < half; ++j) Butterfly(data, tw, start + j, start + j + half, j * step, inverse);
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) data[i] *= scale;
  }
}

bool StepFft(const FftSetup& setup, cfloat* data, bool inverse, FftStage& stage, int32_t budget) {
  const int32_t n = setup.size;
  const cfloat* tw = setup.twiddles.data();
  for (; budget > 0 && stage.span <= n; --budget) {
    const int32_t half = stage.span / 2;
    const int32_t a = stage.start + stage.index;
    Butterfly(data, tw, a, a + half, (n * stage.index) / stage.span, inverse);
    if (++stage.index == half) {
      stage.index = 0;
      stage.start += stage.span;
      if (stage.start >= n) {
        stage.start = 0;
        stage.span *= 2;
      }
    }
  }
  return stage.span > n;
}

} // namespace qn
