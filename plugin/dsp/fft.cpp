#include "plugin/dsp/fft.h"

#include "plugin/dsp/simd_avx.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/math_constants.h"
#include "plugin/dsp/sse2.h"

namespace qn {
namespace {

using ifx::kPi;

// count butterflies of one block, u[j] with x[j] (interleaved complex) and twiddles from the
// stage tables at j. Each lane does what the scalar butterfly does, operation for operation.
inline void ButterflyRun(float* u, float* x, const float* re, const float* im, const float* wr2,
                         const float* wi2, int32_t count, bool inverse) {
  int32_t j = 0;
#ifdef QN_HAVE_SSE2
  const __m128 flip =
      inverse ? _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u))) : _mm_setzero_ps();
  for (; j + 2 <= count; j += 2) {
    const __m128 wr = _mm_loadu_ps(wr2 + 2 * j);
    const __m128 wi = _mm_xor_ps(_mm_loadu_ps(wi2 + 2 * j), flip);
    const __m128 xv = _mm_loadu_ps(x + 2 * j);
    const __m128 uv = _mm_loadu_ps(u + 2 * j);
    // (xr wr - xi wi, xi wr + xr wi) for two twiddles at once.
    const __m128 t =
        _mm_add_ps(_mm_mul_ps(xv, wr), _mm_mul_ps(_mm_shuffle_ps(xv, xv, _MM_SHUFFLE(2, 3, 0, 1)), wi));
    _mm_storeu_ps(x + 2 * j, _mm_sub_ps(uv, t));
    _mm_storeu_ps(u + 2 * j, _mm_add_ps(uv, t));
  }
#else
  (void)wr2, (void)wi2;
#endif
  const float sign = inverse ? -1.0f : 1.0f;
  for (; j < count; ++j) {
    const float wr = re[j], wi = im[j] * sign;
    const float xr = x[2 * j], xi = x[2 * j + 1];
    const float tr = xr * wr - xi * wi;
    const float ti = xr * wi + xi * wr;
    const float ur = u[2 * j], ui = u[2 * j + 1];
    x[2 * j] = ur - tr, x[2 * j + 1] = ui - ti;
    u[2 * j] = ur + tr, u[2 * j + 1] = ui + ti;
  }
}

// Offset of a stage's twiddles in the stage tables (span 4 first).
inline int32_t StageOffset(int32_t span) {
  return span / 2 - 2;
}

#ifdef QN_HAVE_SSE2
// x times two twiddles (wr, wr) and (-wi, wi) pairs, as in ButterflyRun.
inline __m128 Twiddle(__m128 x, __m128 wr, __m128 wi) {
  return _mm_add_ps(_mm_mul_ps(x, wr), _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)), wi));
}

// The stages of span s and 2 s in one pass over the blocks of 2 s values from start on (blocks
// of them), float offsets [j0, j1) of each quarter (multiples of 4): each group of four values
// goes through both butterflies in registers, the same operations as two passes, half the
// memory traffic.
void TwoStages(const FftSetup& setup, float* d, int32_t s, int32_t start, int32_t blocks, int32_t j0,
               int32_t j1, bool inverse) {
  const int32_t q = s / 2; // quarter of a 2 s block
  const __m128 flip =
      inverse ? _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u))) : _mm_setzero_ps();
  const float* wrA = &setup.stageWr2[2 * StageOffset(s)];
  const float* wiA = &setup.stageWi2[2 * StageOffset(s)];
  const float* wrB = &setup.stageWr2[2 * StageOffset(2 * s)];
  const float* wiB = &setup.stageWi2[2 * StageOffset(2 * s)];
  for (int32_t block = 0; block < blocks; ++block, start += 2 * s) {
    float* p0 = d + 2 * start;
    float* p1 = p0 + 2 * q;
    float* p2 = p1 + 2 * q;
    float* p3 = p2 + 2 * q;
    for (int32_t j = j0; j < j1; j += 4) { // two complex values per step
      const __m128 a = _mm_loadu_ps(p0 + j), b = _mm_loadu_ps(p1 + j);
      const __m128 c = _mm_loadu_ps(p2 + j), e = _mm_loadu_ps(p3 + j);
      const __m128 wr = _mm_loadu_ps(wrA + j), wi = _mm_xor_ps(_mm_loadu_ps(wiA + j), flip);
      const __m128 t0 = Twiddle(b, wr, wi), t1 = Twiddle(e, wr, wi);
      const __m128 a1 = _mm_add_ps(a, t0), b1 = _mm_sub_ps(a, t0);
      const __m128 c1 = _mm_add_ps(c, t1), e1 = _mm_sub_ps(c, t1);
      const __m128 t2 = Twiddle(c1, _mm_loadu_ps(wrB + j), _mm_xor_ps(_mm_loadu_ps(wiB + j), flip));
      const __m128 t3 =
          Twiddle(e1, _mm_loadu_ps(wrB + 2 * q + j), _mm_xor_ps(_mm_loadu_ps(wiB + 2 * q + j), flip));
      _mm_storeu_ps(p0 + j, _mm_add_ps(a1, t2));
      _mm_storeu_ps(p2 + j, _mm_sub_ps(a1, t2));
      _mm_storeu_ps(p1 + j, _mm_add_ps(b1, t3));
      _mm_storeu_ps(p3 + j, _mm_sub_ps(b1, t3));
    }
  }
}
#endif

// The first stage (span 2) on count butterflies from value a on; u + (-x) is u - x exactly.
void FirstStage(float* d, int32_t a, int32_t count) {
  const int32_t end = a + 2 * count;
#ifdef QN_HAVE_SSE2
  const __m128 negateUpper =
      _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), static_cast<int>(0x80000000u), 0, 0));
  for (; a < end; a += 2) {
    const __m128 v = _mm_loadu_ps(d + 2 * a);
    _mm_storeu_ps(d + 2 * a, _mm_add_ps(_mm_movelh_ps(v, v), _mm_xor_ps(_mm_movehl_ps(v, v), negateUpper)));
  }
#endif
  for (; a < end; a += 2) {
    const float ur = d[2 * a], ui = d[2 * a + 1], xr = d[2 * a + 2], xi = d[2 * a + 3];
    d[2 * a + 2] = ur - xr, d[2 * a + 3] = ui - xi;
    d[2 * a] = ur + xr, d[2 * a + 1] = ui + xi;
  }
}

#ifdef QN_HAVE_SSE2
// A pass of stages s and 2 s works in units of four complex values per quarter (two when a
// quarter holds only two): 16 (or 8) butterflies each.
inline int32_t PairUnitValues(int32_t s) {
  return s / 2 >= 4 ? 4 : 2;
}

// Units [u0, u1) of each of `blocks` blocks from start on.
void PairUnits(const FftSetup& setup, float* d, int32_t s, int32_t start, int32_t blocks, int32_t u0,
               int32_t u1, bool inverse, bool avx) {
  const int32_t w = 2 * PairUnitValues(s); // floats per unit and quarter
  if (avx && s >= 8)
    FftTwoStagesAvx(setup, d, s, start, blocks, u0 * w, u1 * w, inverse);
  else
    TwoStages(setup, d, s, start, blocks, u0 * w, u1 * w, inverse);
}
#endif

} // namespace

void FftSetup::Init(int32_t n) {
  size = n;
  int bits = 0;
  while ((int32_t{1} << bits) < n)
    ++bits;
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
  stageWr2.clear(), stageWi2.clear();
  for (size_t i = 0; i < stageRe.size(); ++i) {
    stageWr2.push_back(stageRe[i]), stageWr2.push_back(stageRe[i]);
    stageWi2.push_back(-stageIm[i]), stageWi2.push_back(stageIm[i]);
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
  BitReverse(setup, data);
  RunFftReordered(setup, data, inverse);
}

void RunFftReordered(const FftSetup& setup, cfloat* data, bool inverse) {
  const int32_t n = setup.size;
  float* d = reinterpret_cast<float*>(data); // complex<float> is two floats, real first
  FirstStage(d, 0, n / 2);
  int32_t span = 4;
#ifdef QN_HAVE_SSE2
  const bool avx = UseAvx();
  for (; 2 * span <= n; span *= 4) {
    const int32_t units = span / 2 / PairUnitValues(span);
    PairUnits(setup, d, span, 0, n / (2 * span), 0, units, inverse, avx);
  }
#endif
  for (; span <= n; span *= 2) {
    const int32_t half = span / 2, t = StageOffset(span);
    for (int32_t start = 0; start < n; start += span)
      ButterflyRun(d + 2 * start, d + 2 * (start + half), &setup.stageRe[t], &setup.stageIm[t],
                   &setup.stageWr2[2 * t], &setup.stageWi2[2 * t], half, inverse);
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < 2 * n; ++i)
      d[i] *= scale;
  }
}

// The passes of RunFftReordered in slices: the budget pays for butterflies, and the work is
// done in the passes' units as soon as they are paid for (a unit is at most 16 butterflies,
// so a call does at most budget + 15). The last butterfly is paid for, and done, by the same
// call as when they were done one by one.
bool StepFft(const FftSetup& setup, cfloat* data, bool inverse, FftStage& stage, int32_t budget) {
  const int32_t n = setup.size;
  float* d = reinterpret_cast<float*>(data);
  stage.credit += budget;
#ifdef QN_HAVE_SSE2
  const bool avx = UseAvx();
#endif
  while (stage.span <= n) {
    if (stage.span == 2) {
      const int32_t count = std::min(stage.credit, (n - stage.start) / 2);
      FirstStage(d, stage.start, count);
      stage.start += 2 * count, stage.credit -= count;
      if (stage.start < n) break;
      stage.start = 0, stage.span = 4;
      continue;
    }
#ifdef QN_HAVE_SSE2
    if (2 * stage.span <= n) { // stages span and 2 span; index counts units in the block
      const int32_t s = stage.span, values = PairUnitValues(s), cost = 4 * values;
      const int32_t units = s / 2 / values;
      if (stage.index == 0 && stage.credit >= units * cost) { // whole blocks at once
        const int32_t blocks = std::min(stage.credit / (units * cost), (n - stage.start) / (2 * s));
        PairUnits(setup, d, s, stage.start, blocks, 0, units, inverse, avx);
        stage.credit -= blocks * units * cost, stage.start += blocks * 2 * s;
        if (stage.start >= n) stage.start = 0, stage.span = 4 * s;
        continue;
      }
      const int32_t paid = std::min(stage.credit / cost, units - stage.index);
      if (paid == 0) break;
      PairUnits(setup, d, s, stage.start, 1, stage.index, stage.index + paid, inverse, avx);
      stage.index += paid, stage.credit -= paid * cost;
      if (stage.index == units) {
        stage.index = 0, stage.start += 2 * s;
        if (stage.start >= n) stage.start = 0, stage.span = 4 * s;
      }
      continue;
    }
#endif
    const int32_t half = stage.span / 2;
    const int32_t run = std::min(stage.credit, half - stage.index);
    if (run == 0) break;
    const int32_t a = stage.start + stage.index;
    const int32_t t = StageOffset(stage.span) + stage.index;
    ButterflyRun(d + 2 * a, d + 2 * (a + half), &setup.stageRe[t], &setup.stageIm[t], &setup.stageWr2[2 * t],
                 &setup.stageWi2[2 * t], run, inverse);
    stage.credit -= run;
    stage.index += run;
    if (stage.index == half) {
      stage.index = 0;
      stage.start += stage.span;
      if (stage.start >= n) stage.start = 0, stage.span *= 2;
    }
  }
  return stage.span > n;
}

} // namespace qn
