// Uniformly partitioned convolution (hop 256, 33 partitions of 256 taps, 512-point spectra)
// with the 2 x 2 channel matrix and the 2048-sample handover between kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/dsp/engine.h"
#include "plugin/dsp/simd_avx.h"
#include "plugin/dsp/sse2.h"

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
  const __m128 negateEven =
      _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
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

// Largest magnitude a transform's input may hold for every sum of the 512-point transform (and
// the separation of two spectra) to stay within the f32 range: 2^-10 of it, with room to spare.
constexpr float kShareLimit = 1e35f;
// Left and right share one transform only while their levels are close: in a shared transform
// each channel's rounding follows the louder one, so far apart the quieter channel would carry
// the louder one's rounding (and an overflow would reach it).
constexpr float kShareRatio = 4096.0f;

// How one hop's two channels go through the transform.
enum class Pairing { Silent, LeftOnly, RightOnly, Shared, Apart };

Pairing ChoosePairing(float peakL, float peakR, bool finite) {
  if (!finite) return Pairing::Apart;
  if (peakL == 0 && peakR == 0) return Pairing::Silent;
  if (peakR == 0) return Pairing::LeftOnly;
  if (peakL == 0) return Pairing::RightOnly;
  const float hi = std::max(peakL, peakR), lo = std::min(peakL, peakR);
  return hi <= kShareLimit && hi <= lo * kShareRatio ? Pairing::Shared : Pairing::Apart;
}

// Largest |value| of n floats, and whether all are finite (v - v is 0 exactly for finite v).
void Scan(const float* x, int n, float& peak, bool& finite) {
  float m = 0, f = 0;
  int i = 0;
#ifdef QN_HAVE_SSE2
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 mv = _mm_setzero_ps(), fv = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    const __m128 v = _mm_loadu_ps(x + i);
    mv = _mm_max_ps(mv, _mm_and_ps(v, absMask));
    fv = _mm_add_ps(fv, _mm_sub_ps(v, v));
  }
  float mm[4], ff[4];
  _mm_storeu_ps(mm, mv), _mm_storeu_ps(ff, fv);
  m = std::max(std::max(mm[0], mm[1]), std::max(mm[2], mm[3]));
  f = (ff[0] + ff[1]) + (ff[2] + ff[3]);
#endif
  for (; i < n; ++i)
    m = std::max(m, std::fabs(x[i])), f += x[i] - x[i];
  peak = m;
  finite = finite && f == 0;
}

// One real channel through the 512-point transform on its own: its half spectrum.
void TransformReal(const FftSetup& setup, const float* hop, cfloat* z, cfloat* spectrum) {
  const int32_t* reversed = setup.reversed.data();
  std::fill(z, z + kConvSize, cfloat());
  for (int n = 0; n < kHop; ++n)
    z[reversed[n]] = cfloat(hop[n], 0.0f);
  RunFftReordered(setup, z, false);
  std::copy(z, z + kHalfBins, spectrum);
}

// The real signal of a half spectrum, in the real parts of z.
void InverseReal(const FftSetup& setup, const cfloat* a, cfloat* z) {
  const int32_t* reversed = setup.reversed.data();
  constexpr int kNyquist = kConvSize / 2;
  z[reversed[0]] = cfloat(a[0].real(), 0.0f);
  z[reversed[kNyquist]] = cfloat(a[kNyquist].real(), 0.0f);
  for (int k = 1; k < kNyquist; ++k) {
    z[reversed[k]] = a[k];
    z[reversed[kConvSize - k]] = std::conj(a[k]);
  }
  RunFftReordered(setup, z, true);
}

// Output channel o of one hop: the first half of a transform's output plus the tail, the
// second half the new tail; `part` picks the real (0) or imaginary (1) parts, null is silence.
void TakeHop(const cfloat* z, int part, float tail[kHop], float out[kHop]) {
  const float* f = reinterpret_cast<const float*>(z);
  for (int n = 0; n < kHop; ++n) {
    const float y = (f ? f[2 * n + part] : 0.0f) + tail[n];
    const float t = f ? f[2 * (kHop + n) + part] : 0.0f;
    out[n] = std::isfinite(y) ? y : 0.0f;
    tail[n] = std::isfinite(t) ? t : 0.0f;
  }
}

} // namespace

// Left and right share one transform (left real, right imaginary) when their levels allow it
// (see ChoosePairing); the two half spectra are then separated by symmetry:
// L[k] = (Z[k] + conj Z[-k]) / 2, R[k] = (Z[k] - conj Z[-k]) / 2j.
void EQEngine::TransformInputHop() {
  cfloat* z = accumulator.data();
  cfloat* left = InputSpectrum(0, inputSlot);
  cfloat* right = InputSpectrum(1, inputSlot);
  float peakL = 0, peakR = 0;
  bool finite = true;
  Scan(inputHop[0], kHop, peakL, finite);
  Scan(inputHop[1], kHop, peakR, finite);
  inputSilent[0][inputSlot] = peakL == 0 && finite;
  inputSilent[1][inputSlot] = peakR == 0 && finite;
  switch (ChoosePairing(peakL, peakR, finite)) {
  case Pairing::Silent:
    std::fill(left, left + kHalfBins, cfloat()), std::fill(right, right + kHalfBins, cfloat());
    return;
  case Pairing::LeftOnly:
    TransformReal(fftConv, inputHop[0], z, left);
    std::fill(right, right + kHalfBins, cfloat());
    return;
  case Pairing::RightOnly:
    TransformReal(fftConv, inputHop[1], z, right);
    std::fill(left, left + kHalfBins, cfloat());
    return;
  case Pairing::Apart:
    TransformReal(fftConv, inputHop[0], z, left);
    TransformReal(fftConv, inputHop[1], z, right);
    return;
  case Pairing::Shared: break;
  }
  const int32_t* reversed = fftConv.reversed.data();
  std::fill(z, z + kConvSize, cfloat());
  for (int n = 0; n < kHop; ++n)
    z[reversed[n]] = cfloat(inputHop[0][n], inputHop[1][n]);
  RunFftReordered(fftConv, z, false);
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

// Both outputs are real: when their levels allow it (see ChoosePairing) their half spectra go
// back through one inverse transform as Z = A0 + j A1 (bin -k from the conjugates), left out
// of its real part, right its imaginary. Silent input slots add nothing and are skipped.
void EQEngine::ConvolveKernel(int slot, float tail[2][kHop], float out[2][kHop]) {
  cfloat* acc[2] = {accumulator.data(), accumulator.data() + kConvSize};
  float peak[2] = {0, 0};
  bool finite = true;
  const bool avx = UseAvx();
  for (int o = 0; o < 2; ++o) {
    bool any = false;
    std::fill(acc[o], acc[o] + kHalfBins, cfloat());
    for (int p = 0; p < kPartitions; ++p) {
      const int s = (inputSlot - p + kPartitions) % kPartitions;
      for (int i = 0; i < 2; ++i) {
        const int e = 2 * o + i;
        if (!kernelNonzero[slot][e][p] || inputSilent[i][s]) continue;
        if (avx)
          MultiplyAccumulateAvx(acc[o], SlotSpectrum(slot, e, p), InputSpectrum(i, s), kHalfBins);
        else
          MultiplyAccumulate(acc[o], SlotSpectrum(slot, e, p), InputSpectrum(i, s));
        any = true;
      }
    }
    if (any) Scan(reinterpret_cast<const float*>(acc[o]), 2 * kHalfBins, peak[o], finite);
  }
  cfloat* z = accumulator.data() + 2 * kConvSize;
  const Pairing pairing = ChoosePairing(peak[0], peak[1], finite);
  if (pairing != Pairing::Shared) {
    for (int o = 0; o < 2; ++o) {
      const bool silent = peak[o] == 0 && pairing != Pairing::Apart;
      if (!silent) InverseReal(fftConv, acc[o], z);
      TakeHop(silent ? nullptr : z, 0, tail[o], out[o]);
    }
    return;
  }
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
  TakeHop(z, 0, tail[0], out[0]);
  TakeHop(z, 1, tail[1], out[1]);
}

} // namespace qn
