// Uniformly partitioned convolution (hop 256, 33 partitions of 256 taps, 512-point spectra)
// with the 2 x 2 channel matrix and the 2048-sample handover between kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/dsp/engine.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <emmintrin.h>
#define QN_HAVE_SSE2 1
#endif

namespace qn {
namespace {

// Kernels and inputs are real, so their spectra are conjugate-symmetric: bins 0..256 carry
// everything. The products run over kHalfBins (an even count, for the SSE pairs); the bin
// past Nyquist is never read back.
constexpr int kHalfBins = kConvSize / 2 + 2;

// acc += h x over the half spectrum, two bins per SSE register with the scalar rounding order:
// (acc.re + hr xr) - hi xi and (acc.im + hr xi) + hi xr.
inline void MultiplyAccumulate(cfloat* acc, const cfloat* h, const cfloat* x) {
#ifdef QN_HAVE_SSE2
  float* a = reinterpret_cast<float*>(acc);
  const float* hp = reinterpret_cast<const float*>(h);
  const float* xp = reinterpret_cast<const float*>(x);
  const __m128 negateEven = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0,
                                                           static_cast<int>(0x80000000u)));
  for (int k = 0; k < 2 * kHalfBins; k += 4) {
    const __m128 hv = _mm_loadu_ps(hp + k), xv = _mm_loadu_ps(xp + k);
    const __m128 hr = _mm_shuffle_ps(hv, hv, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 hi = _mm_xor_ps(_mm_shuffle_ps(hv, hv, _MM_SHUFFLE(3, 3, 1, 1)), negateEven);
    const __m128 xs = _mm_shuffle_ps(xv, xv, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 sum = _mm_add_ps(_mm_loadu_ps(a + k), _mm_mul_ps(hr, xv));
    _mm_storeu_ps(a + k, _mm_add_ps(sum, _mm_mul_ps(hi, xs)));
  }
#else
  for (int k = 0; k < kHalfBins; ++k) {
    const float hr = h[k].real(), hi = h[k].imag();
    const float xr = x[k].real(), xi = x[k].imag();
    acc[k] = cfloat(acc[k].real() + hr * xr - hi * xi, acc[k].imag() + hr * xi + hi * xr);
  }
#endif
}

} // namespace

// Left and right share one transform (left real, right imaginary); the two half spectra are
// separated by symmetry: L[k] = (Z[k] + conj Z[-k]) / 2, R[k] = (Z[k] - conj Z[-k]) / 2j.
void EQEngine::TransformInputHop() {
  cfloat* z = accumulator.data();
  const int32_t* reversed = fftConv.reversed.data();
  std::fill(z, z + kConvSize, cfloat());
  for (int n = 0; n < kHop; ++n) z[reversed[n]] = cfloat(inputHop[0][n], inputHop[1][n]);
  RunFftReordered(fftConv, z, false);
  cfloat* left = InputSpectrum(0, inputSlot);
  cfloat* right = InputSpectrum(1, inputSlot);
  for (int k = 0; k < kHalfBins; ++k) {
    const cfloat x = z[k], y = z[(kConvSize - k) & (kConvSize - 1)];
    left[k] = cfloat(0.5f * (x.real() + y.real()), 0.5f * (x.imag() - y.imag()));
    right[k] = cfloat(0.5f * (x.imag() + y.imag()), 0.5f * (y.real() - x.real()));
  }
}

void EQEngine::ConvolveHop() {
  TransformInputHop();

  const int incoming = 1 - activeSlot;
  if (kernelReady && kernelFadeRemaining == 0) {
    kernelFadeRemaining = kKernelFadeLength;
    // Prime the incoming kernel's overlap tail from the previous hop, so its output has no
    // jump when the ramp starts.
    std::memset(incomingTail, 0, sizeof(incomingTail));
    const int slot = inputSlot;
    inputSlot = (inputSlot + kPartitions - 1) % kPartitions;
    ConvolveKernel(incoming, incomingTail, scratchHop);
    inputSlot = slot;
    kernelReady = 0;
  }

  ConvolveKernel(activeSlot, activeTail, outputHop);

  if (kernelFadeRemaining > 0) {
    ConvolveKernel(incoming, incomingTail, scratchHop);
    const double start = 1 - kernelFadeRemaining / static_cast<double>(kKernelFadeLength);
    for (int c = 0; c < 2; ++c)
      for (int n = 0; n < kHop; ++n) {
        const double a = std::min(1.0, start + n / static_cast<double>(kKernelFadeLength));
        outputHop[c][n] = static_cast<float>(a * scratchHop[c][n] + (1 - a) * outputHop[c][n]);
      }
    kernelFadeRemaining -= kHop;
    if (kernelFadeRemaining <= 0) {
      kernelFadeRemaining = 0;
      activeSlot = incoming;
      std::memcpy(activeTail, incomingTail, sizeof(activeTail));
    }
  }

  inputSlot = (inputSlot + 1) % kPartitions;
}

// Both outputs are real: their half spectra go back through one inverse transform as
// Z = A0 + j A1 (bin -k from the conjugates), left out of its real part, right its imaginary.
void EQEngine::ConvolveKernel(int slot, float tail[2][kHop], float out[2][kHop]) {
  cfloat* acc[2] = {accumulator.data(), accumulator.data() + kConvSize};
  for (int o = 0; o < 2; ++o) {
    std::fill(acc[o], acc[o] + kHalfBins, cfloat());
    for (int p = 0; p < kPartitions; ++p) {
      const int s = (inputSlot - p + kPartitions) % kPartitions;
      for (int i = 0; i < 2; ++i) {
        const int e = 2 * o + i;
        if (!kernelNonzero[slot][e][p]) continue;
        MultiplyAccumulate(acc[o], SlotSpectrum(slot, e, p), InputSpectrum(i, s));
      }
    }
  }
  cfloat* z = accumulator.data() + 2 * kConvSize;
  const int32_t* reversed = fftConv.reversed.data();
  const cfloat* a = acc[0];
  const cfloat* b = acc[1];
  constexpr int kNyquist = kConvSize / 2;
  z[reversed[0]] = cfloat(a[0].real(), b[0].real());
  z[reversed[kNyquist]] = cfloat(a[kNyquist].real(), b[kNyquist].real());
  for (int k = 1; k < kNyquist; ++k) {
    z[reversed[k]] = cfloat(a[k].real() - b[k].imag(), a[k].imag() + b[k].real());
    z[reversed[kConvSize - k]] = cfloat(a[k].real() + b[k].imag(), b[k].real() - a[k].imag());
  }
  RunFftReordered(fftConv, z, true);
  for (int n = 0; n < kHop; ++n) {
    for (int o = 0; o < 2; ++o) {
      const float y = (o == 0 ? z[n].real() : z[n].imag()) + tail[o][n];
      const float t = o == 0 ? z[kHop + n].real() : z[kHop + n].imag();
      out[o][n] = std::isfinite(y) ? y : 0.0f;
      tail[o][n] = std::isfinite(t) ? t : 0.0f;
    }
  }
}

} // namespace qn
