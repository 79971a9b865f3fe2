#include "plugin/dsp/simd_avx.h"

#include "plugin/dsp/fft.h"
#include "plugin/dsp/level_log.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>
#include <limits>

#include <immintrin.h>

namespace qn {
namespace {

// Two adjacent bands b (even) and b + 1 in one register, lanes (b + 1 left, b + 1 right, b
// left, b right): at step t of the wavefront band b works on sample n = t - b and band b + 1
// on n - 1, and io[n - 1], io[n] lie in that order in memory.
struct alignas(32) QuadSection {
  double b0[4], b1[4], b2[4], a1[4], a2[4], z1[4], z2[4];
};

void Load(QuadSection& q, const StereoSection& lo, const StereoSection& hi) {
  auto put = [](double* to, const double* upper, const double* lower) {
    to[0] = upper[0], to[1] = upper[1], to[2] = lower[0], to[3] = lower[1];
  };
  put(q.b0, hi.b0, lo.b0), put(q.b1, hi.b1, lo.b1), put(q.b2, hi.b2, lo.b2);
  put(q.a1, hi.a1, lo.a1), put(q.a2, hi.a2, lo.a2), put(q.z1, hi.z1, lo.z1), put(q.z2, hi.z2, lo.z2);
}

void Store(const QuadSection& q, StereoSection& lo, StereoSection& hi) {
  hi.z1[0] = q.z1[0], hi.z1[1] = q.z1[1], lo.z1[0] = q.z1[2], lo.z1[1] = q.z1[3];
  hi.z2[0] = q.z2[0], hi.z2[1] = q.z2[1], lo.z2[0] = q.z2[2], lo.z2[1] = q.z2[3];
}

// Samples n and n + 1 of the chain's io, read and written as two halves: each half was written
// a step earlier by its own store, and a load that matches one store whole is forwarded from
// it, while one across two stores waits for both to reach the cache.
QN_AVX inline __m256d LoadSamples(const double (*io)[2], int n) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(io[n])), _mm_loadu_pd(io[n + 1]), 1);
}
QN_AVX inline void StoreSamples(double (*io)[2], int n, __m256d v) {
  _mm_storeu_pd(io[n], _mm256_castpd256_pd128(v));
  _mm_storeu_pd(io[n + 1], _mm256_extractf128_pd(v, 1));
}

// mask ? a : b by lane (written with bitwise operations: the compiler's own lowering of a
// variable blend went lane by lane through branches).
QN_AVX inline __m256d Select(__m256d mask, __m256d a, __m256d b) {
  return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// TickStereoSection on four lanes.
QN_AVX inline __m256d Tick4(QuadSection& s, __m256d x) {
  const __m256d flush = _mm256_set1_pd(1e-28);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d zero = _mm256_setzero_pd();
  const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(s.b0), x), _mm256_load_pd(s.z1));
  __m256d z1 = _mm256_add_pd(
      _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(s.b1), x), _mm256_mul_pd(_mm256_load_pd(s.a1), y)),
      _mm256_load_pd(s.z2));
  __m256d z2 = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(s.b2), x), _mm256_mul_pd(_mm256_load_pd(s.a2), y));
  const __m256d a1z = _mm256_and_pd(z1, absMask), a2z = _mm256_and_pd(z2, absMask);
  // The usual case as in SectionLanes.
  const __m256d usual =
      _mm256_and_pd(_mm256_cmp_pd(_mm256_min_pd(a1z, a2z), flush, _CMP_GE_OQ),
                    _mm256_cmp_pd(_mm256_max_pd(a2z, a1z), _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
  if (_mm256_movemask_pd(usual) == 15) {
    x = y;
  } else {
    const __m256d finiteSum =
        _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(y, y), _mm256_sub_pd(z1, z1)), _mm256_sub_pd(z2, z2));
    const __m256d finite = _mm256_cmp_pd(finiteSum, zero, _CMP_EQ_OQ);
    z1 = _mm256_and_pd(z1, _mm256_and_pd(finite, _mm256_cmp_pd(a1z, flush, _CMP_GE_OQ)));
    z2 = _mm256_and_pd(z2, _mm256_and_pd(finite, _mm256_cmp_pd(a2z, flush, _CMP_GE_OQ)));
    x = _mm256_and_pd(y, finite);
  }
  _mm256_store_pd(s.z1, z1), _mm256_store_pd(s.z2, z2);
  return x;
}

// TickStereoSection on two lanes of a section's arrays (lanes lane, lane + 1).
QN_AVX inline __m128d Tick2(double* b0, double* b1, double* b2, double* a1, double* a2, double* z1p,
                            double* z2p, __m128d x) {
  __m128d z1 = _mm_load_pd(z1p), z2 = _mm_load_pd(z2p);
  x = SectionLanes(_mm_load_pd(b0), _mm_load_pd(b1), _mm_load_pd(b2), _mm_load_pd(a1), _mm_load_pd(a2), z1,
                   z2, x);
  _mm_store_pd(z1p, z1), _mm_store_pd(z2p, z2);
  return x;
}

QN_AVX inline __m128d Tick2(StereoSection& s, __m128d x) {
  return Tick2(s.b0, s.b1, s.b2, s.a1, s.a2, s.z1, s.z2, x);
}

// Lanes 0-1 (half 0) or 2-3 (half 1) of a quad.
QN_AVX inline __m128d Tick2(QuadSection& q, int half, __m128d x) {
  const int o = 2 * half;
  return Tick2(q.b0 + o, q.b1 + o, q.b2 + o, q.a1 + o, q.a2 + o, q.z1 + o, q.z2 + o, x);
}

// One band on its sample: x + en (y - x), or x + 0 for a flat band.
QN_AVX inline void Single(StereoSection* const sec[kBandCount], QuadSection* quads, const bool* paired,
                          const double (*en)[kBandCount], double (*io)[2], int b, int n) {
  const __m128d x = _mm_loadu_pd(io[n]);
  __m128d out;
  if (!sec[b]) {
    out = _mm_add_pd(x, _mm_setzero_pd());
  } else {
    const __m128d y = paired[b / 2] ? Tick2(quads[b / 2], b % 2 ? 0 : 1, x) : Tick2(*sec[b], x);
    out = _mm_add_pd(x, _mm_mul_pd(_mm_set1_pd(en[n][b]), _mm_sub_pd(y, x)));
  }
  _mm_storeu_pd(io[n], out);
}

// Every band a section: pair k works on samples n = t - 2k (band 2k) and n - 1 (band 2k + 1).
// Band 2k is alone at n = 0 (t = 2k) and band 2k + 1 at n - 1 = m - 1 (t = 2k + m); the
// pairs of one step are independent, so the step takes those two ends apart from the loop
// over the full pairs. While no fade moves (kSteady), each pair's weights stay in a register,
// and where they are all 1 the multiplication by them is left out (exact: 1 v is v).
template <bool kSteady, bool kOnes>
QN_AVX inline void AllPairedSteps(QuadSection* quads, StereoSection* const sec[kBandCount],
                                  const bool* paired, const double (*en)[kBandCount], double (*io)[2],
                                  int32_t m) {
  constexpr int kPairs = kBandCount / 2;
  __m256d w[kPairs];
  if (kSteady)
    for (int k = 0; k < kPairs; ++k)
      w[k] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_set1_pd(en[0][2 * k + 1])),
                                  _mm_set1_pd(en[0][2 * k]), 1);
  for (int32_t t = 0; t < m + kBandCount - 1; ++t) {
    if (t % 2 == 0 && t < kBandCount) Single(sec, quads, paired, en, io, t, 0);
    const int kLo = t >= m ? (t - m + 2) / 2 : 0, kHi = t >= 1 ? std::min(kPairs - 1, (t - 1) / 2) : -1;
    for (int k = kLo; k <= kHi; ++k) {
      const int n = t - 2 * k;
      const __m256d x = LoadSamples(io, n - 1);
      const __m256d d = _mm256_sub_pd(Tick4(quads[k], x), x);
      __m256d step;
      if (kOnes)
        step = d;
      else if (kSteady)
        step = _mm256_mul_pd(w[k], d);
      else
        step = _mm256_mul_pd(_mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_set1_pd(en[n - 1][2 * k + 1])),
                                                  _mm_set1_pd(en[n][2 * k]), 1),
                             d);
      StoreSamples(io, n - 1, _mm256_add_pd(x, step));
    }
    if (t >= m && (t - m) % 2 == 0 && t - m < kBandCount)
      Single(sec, quads, paired, en, io, t - m + 1, m - 1);
  }
}

QN_AVX void AllPaired(QuadSection* quads, StereoSection* const sec[kBandCount], const bool* paired,
                      const double (*en)[kBandCount], bool steady, double (*io)[2], int32_t m) {
  bool ones = true;
  if (!steady) { // a fade moved somewhere: maybe not among these weights
    steady = true;
    for (int32_t n = 1; n < m && steady; ++n)
      steady = std::memcmp(en[n], en[0], sizeof(en[0])) == 0;
  }
  for (int b = 0; b < kBandCount && ones; ++b)
    ones = en[0][b] == 1.0;
  if (steady && ones)
    AllPairedSteps<true, true>(quads, sec, paired, en, io, m);
  else if (steady)
    AllPairedSteps<true, false>(quads, sec, paired, en, io, m);
  else
    AllPairedSteps<false, false>(quads, sec, paired, en, io, m);
}

} // namespace

namespace {
std::atomic<bool> gAvxAllowed{true};
} // namespace

bool UseAvx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has && gAvxAllowed.load(std::memory_order_relaxed);
}

void AllowAvx(bool allow) {
  gAvxAllowed.store(allow, std::memory_order_relaxed);
}

QN_AVX void WavefrontSinglesAvx(StereoSection* const sec[kBandCount], const double (*en)[kBandCount],
                                bool steady, double (*io)[2], int32_t m) {
  constexpr int kPairs = kBandCount / 2;
  QuadSection quads[kPairs];
  bool paired[kPairs];
  for (int k = 0; k < kPairs; ++k) {
    paired[k] = sec[2 * k] && sec[2 * k + 1];
    if (paired[k]) Load(quads[k], *sec[2 * k], *sec[2 * k + 1]);
  }
  if (std::all_of(paired, paired + kPairs, [](bool p) { return p; })) {
    AllPaired(quads, sec, paired, en, steady, io, m);
    for (int k = 0; k < kPairs; ++k)
      Store(quads[k], *sec[2 * k], *sec[2 * k + 1]);
    return;
  }
  for (int32_t t = 0; t < m + kBandCount - 1; ++t) {
    const int bLo = std::max(0, t - m + 1), bHi = std::min(kBandCount - 1, t);
    for (int b = bLo; b <= bHi;) {
      const int n = t - b;
      if (b % 2 == 0 && b + 1 <= bHi && paired[b / 2]) {
        // Band b on sample n, band b + 1 on sample n - 1 (n >= 1 because b + 1 <= t).
        const __m256d x = LoadSamples(io, n - 1);
        const __m256d w = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_set1_pd(en[n - 1][b + 1])),
                                               _mm_set1_pd(en[n][b]), 1);
        const __m256d y = Tick4(quads[b / 2], x);
        StoreSamples(io, n - 1, _mm256_add_pd(x, _mm256_mul_pd(w, _mm256_sub_pd(y, x))));
        b += 2;
      } else {
        Single(sec, quads, paired, en, io, b, n);
        b += 1;
      }
    }
  }
  for (int k = 0; k < kPairs; ++k)
    if (paired[k]) Store(quads[k], *sec[2 * k], *sec[2 * k + 1]);
}

QN_AVX void DetectorsAvx(StereoSection* const sec[kBandCount], double (*d)[kBandCount][2], double (*P)[2],
                         const double* link, double p10, double (*power)[16][2], int32_t m) {
  // Bands 2k (lanes 0-1) and 2k + 1 (lanes 2-3): d[n][2k], d[n][2k + 1] and P[2k], P[2k + 1]
  // lie side by side in memory.
  constexpr int kPairs = kBandCount / 2;
  QuadSection quads[kPairs];
  for (int k = 0; k < kPairs; ++k)
    Load(quads[k], *sec[2 * k + 1], *sec[2 * k]);
  const __m256d keep = _mm256_set1_pd(1 - p10), pole = _mm256_set1_pd(p10), floor = _mm256_set1_pd(1e-12);
  for (int32_t n = 0; n < m; ++n) {
    const __m256d k = _mm256_set1_pd(link[n]), unlinked = _mm256_set1_pd(1 - link[n]);
    for (int pair = 0; pair < kPairs; ++pair) {
      const int b = 2 * pair;
      const __m256d x = Tick4(quads[pair], _mm256_loadu_pd(d[n][b]));
      _mm256_storeu_pd(d[n][b], x);
      const __m256d p =
          _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(keep, x), x), _mm256_mul_pd(pole, _mm256_loadu_pd(P[b])));
      _mm256_storeu_pd(P[b], p);
      const __m256d louder = _mm256_max_pd(p, _mm256_permute_pd(p, 0x5));
      const __m256d linked =
          _mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(unlinked, p), _mm256_mul_pd(k, louder)), floor);
      _mm_storeu_pd(power[b][n], _mm256_castpd256_pd128(linked));
      _mm_storeu_pd(power[b + 1][n], _mm256_extractf128_pd(linked, 1));
    }
  }
  for (int k = 0; k < kPairs; ++k)
    Store(quads[k], *sec[2 * k + 1], *sec[2 * k]);
}

// ---------------------------------------------------------------------------------------------
// FFT

namespace {

// x times (wr, wr) and (-wi, wi) pairs, four complex values at once (TwoStages' Twiddle).
QN_AVX inline __m256 Twiddle8(__m256 x, __m256 wr, __m256 wi) {
  return _mm256_add_ps(_mm256_mul_ps(x, wr),
                       _mm256_mul_ps(_mm256_permute_ps(x, _MM_SHUFFLE(2, 3, 0, 1)), wi));
}

} // namespace

QN_AVX void FftTwoStagesAvx(const FftSetup& setup, float* d, int32_t s, int32_t start, int32_t blocks,
                            int32_t j0, int32_t j1, bool inverse) {
  const int32_t q = s / 2;
  const __m256 flip =
      inverse ? _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u))) : _mm256_setzero_ps();
  const int32_t offsetA = s / 2 - 2, offsetB = s - 2; // the stage tables' offsets of spans s, 2s
  const float* wrA = &setup.stageWr2[2 * offsetA];
  const float* wiA = &setup.stageWi2[2 * offsetA];
  const float* wrB = &setup.stageWr2[2 * offsetB];
  const float* wiB = &setup.stageWi2[2 * offsetB];
  for (int32_t block = 0; block < blocks; ++block, start += 2 * s) {
    float* p0 = d + 2 * start;
    float* p1 = p0 + 2 * q;
    float* p2 = p1 + 2 * q;
    float* p3 = p2 + 2 * q;
    for (int32_t j = j0; j < j1; j += 8) { // four complex values per step
      const __m256 a = _mm256_loadu_ps(p0 + j), b = _mm256_loadu_ps(p1 + j);
      const __m256 c = _mm256_loadu_ps(p2 + j), e = _mm256_loadu_ps(p3 + j);
      const __m256 wr = _mm256_loadu_ps(wrA + j), wi = _mm256_xor_ps(_mm256_loadu_ps(wiA + j), flip);
      const __m256 t0 = Twiddle8(b, wr, wi), t1 = Twiddle8(e, wr, wi);
      const __m256 a1 = _mm256_add_ps(a, t0), b1 = _mm256_sub_ps(a, t0);
      const __m256 c1 = _mm256_add_ps(c, t1), e1 = _mm256_sub_ps(c, t1);
      const __m256 t2 = Twiddle8(c1, _mm256_loadu_ps(wrB + j), _mm256_xor_ps(_mm256_loadu_ps(wiB + j), flip));
      const __m256 t3 = Twiddle8(e1, _mm256_loadu_ps(wrB + 2 * q + j),
                                 _mm256_xor_ps(_mm256_loadu_ps(wiB + 2 * q + j), flip));
      _mm256_storeu_ps(p0 + j, _mm256_add_ps(a1, t2));
      _mm256_storeu_ps(p2 + j, _mm256_sub_ps(a1, t2));
      _mm256_storeu_ps(p1 + j, _mm256_add_ps(b1, t3));
      _mm256_storeu_ps(p3 + j, _mm256_sub_ps(b1, t3));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Convolution

QN_AVX void MultiplyAccumulateAvx(cfloat* acc, const cfloat* h, const cfloat* x, int32_t bins) {
  float* a = reinterpret_cast<float*>(acc);
  const float* hp = reinterpret_cast<const float*>(h);
  const float* xp = reinterpret_cast<const float*>(x);
  const __m256 negateEven = _mm256_castsi256_ps(
      _mm256_set_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0,
                       static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
  int32_t k = 0;
  for (; k + 8 <= 2 * bins; k += 8) {
    const __m256 hv = _mm256_loadu_ps(hp + k), xv = _mm256_loadu_ps(xp + k);
    const __m256 hr = _mm256_permute_ps(hv, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256 hi = _mm256_xor_ps(_mm256_permute_ps(hv, _MM_SHUFFLE(3, 3, 1, 1)), negateEven);
    const __m256 xs = _mm256_permute_ps(xv, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(a + k), _mm256_mul_ps(hr, xv));
    _mm256_storeu_ps(a + k, _mm256_add_ps(sum, _mm256_mul_ps(hi, xs)));
  }
  const __m128 negateEven4 = _mm256_castps256_ps128(negateEven);
  for (; k < 2 * bins; k += 4) {
    const __m128 hv = _mm_loadu_ps(hp + k), xv = _mm_loadu_ps(xp + k);
    const __m128 hr = _mm_shuffle_ps(hv, hv, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 hi = _mm_xor_ps(_mm_shuffle_ps(hv, hv, _MM_SHUFFLE(3, 3, 1, 1)), negateEven4);
    const __m128 xs = _mm_shuffle_ps(xv, xv, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 sum = _mm_add_ps(_mm_loadu_ps(a + k), _mm_mul_ps(hr, xv));
    _mm_storeu_ps(a + k, _mm_add_ps(sum, _mm_mul_ps(hi, xs)));
  }
}

// ---------------------------------------------------------------------------------------------
// Response curves and the kernel target: the templates of biquad.h and kernel_design.h on four
// frequencies per register

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <> struct LaneOps<__m256d> {
  using Mask = __m256d;
  QN_AVX static void AllSet(__m256d& m) { m = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
  QN_AVX static void Positive(const __m256d& d, __m256d& m) {
    m = _mm256_and_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GT_OQ),
                      _mm256_cmp_pd(d, _mm256_set1_pd(DBL_MAX), _CMP_LE_OQ));
  }
  QN_AVX static void And(__m256d& m, const __m256d& n) { m = _mm256_and_pd(m, n); }
  QN_AVX static void Where(const __m256d& m, const __m256d& a, const __m256d& b, __m256d& r) {
    r = Select(m, a, b);
  }
  QN_AVX static void Sqrt(const __m256d& x, __m256d& r) { r = _mm256_sqrt_pd(x); }
};
using Cx4 = Cx<__m256d>;
#pragma GCC diagnostic pop

QN_AVX void CascadeAvx(const BandCascade& c, const double* c1, const double* s1, const double* c2,
                       const double* s2, double* re, double* im) {
  Cx4 h;
  CurveCascade(c, _mm256_loadu_pd(c1), _mm256_loadu_pd(s1), _mm256_loadu_pd(c2), _mm256_loadu_pd(s2), h);
  _mm256_storeu_pd(re, h.re);
  _mm256_storeu_pd(im, h.im);
}

QN_AVX void StaticCurveAvx(const double* const* re, const double* const* im, const int* channel, int count,
                           ResponseMatrix out[4]) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  Cx4 m[2][2] = {{{one, zero}, {zero, zero}}, {{zero, zero}, {one, zero}}};
  for (int i = 0; i < count; ++i)
    ApplyRouting(Cx4{_mm256_loadu_pd(re[i]), _mm256_loadu_pd(im[i])}, channel[i], m);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      // (re, im) of points 0 and 2, then of 1 and 3.
      const Cx4& v = m[r][c];
      const __m256d lo = _mm256_unpacklo_pd(v.re, v.im), hi = _mm256_unpackhi_pd(v.re, v.im);
      _mm_storeu_pd(reinterpret_cast<double*>(&out[0].m[r][c]), _mm256_castpd256_pd128(lo));
      _mm_storeu_pd(reinterpret_cast<double*>(&out[1].m[r][c]), _mm256_castpd256_pd128(hi));
      _mm_storeu_pd(reinterpret_cast<double*>(&out[2].m[r][c]), _mm256_extractf128_pd(lo, 1));
      _mm_storeu_pd(reinterpret_cast<double*>(&out[3].m[r][c]), _mm256_extractf128_pd(hi, 1));
    }
}

QN_AVX void CascadeProductAvx(const BandCascade* const* c, int count, const double* c1p, const double* s1p,
                              const double* c2p, const double* s2p, double* re, double* im) {
  const __m256d c1 = _mm256_loadu_pd(c1p), s1 = _mm256_loadu_pd(s1p);
  const __m256d c2 = _mm256_loadu_pd(c2p), s2 = _mm256_loadu_pd(s2p);
  Cx4 product{_mm256_set1_pd(1.0), _mm256_setzero_pd()};
  for (int i = 0; i < count; ++i) {
    Cx4 h;
    CurveCascade(*c[i], c1, s1, c2, s2, h);
    product = h * product;
  }
  _mm256_storeu_pd(re, product.re);
  _mm256_storeu_pd(im, product.im);
}

QN_AVX void KernelTargetsAvx(const BandCascade cascades[kBandCount], const float params[kParamCount],
                             const cdouble z1[4], const cdouble z2[4], ResponseMatrix out[4]) {
  // Lane j is bin j.
  const __m256d c1 = _mm256_set_pd(z1[3].real(), z1[2].real(), z1[1].real(), z1[0].real());
  const __m256d s1 = _mm256_set_pd(z1[3].imag(), z1[2].imag(), z1[1].imag(), z1[0].imag());
  const __m256d c2 = _mm256_set_pd(z2[3].real(), z2[2].real(), z2[1].real(), z2[0].real());
  const __m256d s2 = _mm256_set_pd(z2[3].imag(), z2[2].imag(), z2[1].imag(), z2[0].imag());
  __m256d m[2][2];
  KernelTargetLanes(cascades, params, c1, s1, c2, s2, m);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 2; ++col) {
      alignas(32) double v[4];
      _mm256_store_pd(v, m[row][col]);
      for (int j = 0; j < 4; ++j)
        out[j].m[row][col] = cdouble(v[j], 0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// Gain targets

namespace {

// FastLog10 on four positive normal numbers, operation for operation: the exponent becomes a
// double through the bits of 2^52 + e, the table step's start is the mantissa cut to its top
// 8 bits (both exact); the integer steps run on the two 128-bit halves.
QN_AVX inline __m256d FastLog10x4(__m256d x) {
  const __m128i lo = _mm_castpd_si128(_mm256_castpd256_pd128(x));
  const __m128i hi = _mm_castpd_si128(_mm256_extractf128_pd(x, 1));
  const __m128i slo = _mm_srli_epi64(lo, 44), shi = _mm_srli_epi64(hi, 44);
  const int i0 = _mm_cvtsi128_si32(slo) & 0xff, i1 = _mm_extract_epi32(slo, 2) & 0xff;
  const int i2 = _mm_cvtsi128_si32(shi) & 0xff, i3 = _mm_extract_epi32(shi, 2) & 0xff;
  const __m256d biased =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(_mm_srli_epi64(lo, 52))),
                           _mm_castsi128_pd(_mm_srli_epi64(hi, 52)), 1);
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  const __m256d e = _mm256_sub_pd(_mm256_sub_pd(_mm256_or_pd(biased, two52), two52), _mm256_set1_pd(1023.0));
  const __m256d m = _mm256_or_pd(
      _mm256_and_pd(x, _mm256_castsi256_pd(_mm256_set1_epi64x(0x000fffffffffffffLL))), _mm256_set1_pd(1.0));
  const __m256d start =
      _mm256_and_pd(m, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(~0ull << 44))));
  const double* inv = kLogSteps.inv;
  const double* ln = kLogSteps.ln;
  const __m256d invStep = _mm256_set_pd(inv[i3], inv[i2], inv[i1], inv[i0]);
  const __m256d lnStep = _mm256_set_pd(ln[i3], ln[i2], ln[i1], ln[i0]);
  const __m256d r = _mm256_mul_pd(_mm256_sub_pd(m, start), invStep);
  __m256d t = _mm256_sub_pd(_mm256_set1_pd(0.2), _mm256_mul_pd(r, _mm256_set1_pd(1.0 / 6)));
  t = _mm256_add_pd(_mm256_set1_pd(-0.25), _mm256_mul_pd(r, t));
  t = _mm256_add_pd(_mm256_set1_pd(1.0 / 3), _mm256_mul_pd(r, t));
  t = _mm256_add_pd(_mm256_set1_pd(-0.5), _mm256_mul_pd(r, t));
  t = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(r, t));
  const __m256d sum = _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(0.69314718055994530942)), lnStep), _mm256_mul_pd(r, t));
  return _mm256_mul_pd(sum, _mm256_set1_pd(0.43429448190325182765));
}

// GainTarget on four powers, lane by lane the same operations.
template <bool kUpward> QN_AVX inline __m256d Targets4(const DynamicsLimits& d, __m256d p) {
  const __m256d zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0);
  const __m256d range = _mm256_set1_pd(d.range);
  __m256d idle, full, fullValue;
  if (kUpward) {
    idle = _mm256_or_pd(_mm256_cmp_pd(p, _mm256_set1_pd(d.idleAbove), _CMP_GT_OQ),
                        _mm256_cmp_pd(p, _mm256_set1_pd(1e-10), _CMP_LT_OQ));
    full = _mm256_and_pd(_mm256_cmp_pd(p, _mm256_set1_pd(d.boostAtRange), _CMP_LT_OQ),
                         _mm256_cmp_pd(p, _mm256_set1_pd(1e-9 * (1 + 1e-9)), _CMP_GT_OQ));
    fullValue = range;
  } else {
    idle = _mm256_cmp_pd(p, _mm256_set1_pd(d.idleBelow), _CMP_LT_OQ);
    full = _mm256_cmp_pd(p, _mm256_set1_pd(d.cutAtRange), _CMP_GT_OQ);
    fullValue = _mm256_xor_pd(range, sign);
  }
  const __m256d fixedRegion = _mm256_or_pd(idle, full);
  const __m256d fixed = _mm256_andnot_pd(idle, _mm256_and_pd(full, fullValue));
  if (_mm256_movemask_pd(fixedRegion) == 15) return fixed;
  const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(p, _mm256_set1_pd(2.2250738585072014e-308), _CMP_GE_OQ),
                                       _mm256_cmp_pd(p, _mm256_set1_pd(1.7976931348623157e308), _CMP_LE_OQ));
  if (_mm256_movemask_pd(normal) != 15) {
    alignas(32) double v[4];
    _mm256_store_pd(v, p);
    for (double& x : v)
      x = GainTarget(d, kUpward, x);
    return _mm256_load_pd(v);
  }
  const double knee = d.knee;
  const __m256d level = _mm256_mul_pd(_mm256_set1_pd(10.0), FastLog10x4(p));
  __m256d over = _mm256_sub_pd(level, _mm256_set1_pd(d.threshold));
  if (kUpward) over = _mm256_xor_pd(over, sign);
  // Soft(over, knee): 0 at or below -knee/2, over at or above knee/2, the parabola between
  // (divided only where some lane needs it).
  const __m256d half = _mm256_set1_pd(knee / 2);
  const __m256d below = _mm256_cmp_pd(over, _mm256_set1_pd(-knee / 2), _CMP_LE_OQ);
  const __m256d above = _mm256_cmp_pd(over, half, _CMP_GE_OQ);
  __m256d between = zero;
  if (!(knee > 0)) {
    between = _mm256_max_pd(zero, over); // std::max(over, 0.0)
  } else if (_mm256_movemask_pd(_mm256_or_pd(below, above)) != 15) {
    const __m256d s = _mm256_add_pd(over, half);
    between = _mm256_div_pd(_mm256_mul_pd(s, s), _mm256_set1_pd(2 * knee));
  }
  const __m256d soft = _mm256_andnot_pd(below, Select(above, over, between));
  // std::min(r soft, range) is (range < r soft) ? range : r soft.
  const __m256d limited = _mm256_min_pd(range, _mm256_mul_pd(_mm256_set1_pd(d.r), soft));
  __m256d formula;
  if (kUpward) { // times std::clamp((level + 100) / 10, 0, 1), which is std::min(std::max(v, 0), 1)
    const __m256d v = _mm256_div_pd(_mm256_add_pd(level, _mm256_set1_pd(100.0)), _mm256_set1_pd(10.0));
    formula = _mm256_mul_pd(limited, _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_max_pd(zero, v)));
  } else {
    formula = _mm256_xor_pd(limited, sign);
  }
  return Select(fixedRegion, fixed, formula);
}

template <bool kUpward>
QN_AVX void GainTargetRun(const DynamicsLimits& d, const double (*power)[2], double (*target)[2], int32_t m) {
  int32_t n = 0;
  for (; n + 4 <= m; n += 4) {
    const __m256d a = _mm256_loadu_pd(power[n]), b = _mm256_loadu_pd(power[n + 2]);
    const __m256d linked = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_permute_pd(a, 0x5), _CMP_EQ_OQ),
                                         _mm256_cmp_pd(b, _mm256_permute_pd(b, 0x5), _CMP_EQ_OQ));
    if (_mm256_movemask_pd(linked) == 15) {
      // Both channels share each power: samples n, n + 2, n + 1, n + 3 in one register.
      const __m256d t = Targets4<kUpward>(d, _mm256_unpacklo_pd(a, b));
      _mm256_storeu_pd(target[n], _mm256_unpacklo_pd(t, t));
      _mm256_storeu_pd(target[n + 2], _mm256_unpackhi_pd(t, t));
    } else {
      _mm256_storeu_pd(target[n], Targets4<kUpward>(d, a));
      _mm256_storeu_pd(target[n + 2], Targets4<kUpward>(d, b));
    }
  }
  for (; n < m; ++n) {
    target[n][0] = GainTarget(d, kUpward, power[n][0]);
    target[n][1] = power[n][1] == power[n][0] ? target[n][0] : GainTarget(d, kUpward, power[n][1]);
  }
}

} // namespace

QN_AVX void GainTargetsAvx(const DynamicsLimits& d, bool upward, const double (*power)[2],
                           double (*target)[2], int32_t m) {
  if (upward)
    GainTargetRun<true>(d, power, target, m);
  else
    GainTargetRun<false>(d, power, target, m);
}

// ---------------------------------------------------------------------------------------------
// Decibels

// a + s2 b
QN_AVX inline __m256d Term(double a, __m256d s2, double b) {
  return _mm256_add_pd(_mm256_set1_pd(a), _mm256_mul_pd(s2, _mm256_set1_pd(b)));
}

// Log10 on four values, operation for operation: the exponent becomes a double through the
// bits of 2^52 + e (exact), the mantissa's halving and the exponent's step are selected by lane.
QN_AVX void Log10Avx(const double* x, double* y, int32_t count) {
  const __m256d smallest = _mm256_set1_pd(2.2250738585072014e-308),
                largest = _mm256_set1_pd(1.7976931348623157e308);
  const __m256d one = _mm256_set1_pd(1.0), two52 = _mm256_set1_pd(4503599627370496.0);
  for (int32_t i = 0; i < count; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    const __m256d normal =
        _mm256_and_pd(_mm256_cmp_pd(v, smallest, _CMP_GE_OQ), _mm256_cmp_pd(v, largest, _CMP_LE_OQ));
    if (_mm256_movemask_pd(normal) != 15) {
      for (int j = 0; j < 4; ++j)
        y[i + j] = Log10(x[i + j]);
      continue;
    }
    const __m128i lo = _mm_castpd_si128(_mm256_castpd256_pd128(v));
    const __m128i hi = _mm_castpd_si128(_mm256_extractf128_pd(v, 1));
    const __m256d biased =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_castsi128_pd(_mm_srli_epi64(lo, 52))),
                             _mm_castsi128_pd(_mm_srli_epi64(hi, 52)), 1);
    __m256d e = _mm256_sub_pd(_mm256_sub_pd(_mm256_or_pd(biased, two52), two52), _mm256_set1_pd(1023.0));
    __m256d m =
        _mm256_or_pd(_mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x000fffffffffffffLL))), one);
    const __m256d upper = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
    m = Select(upper, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), m);
    e = Select(upper, _mm256_add_pd(e, one), e);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d s2 = _mm256_mul_pd(s, s), s4 = _mm256_mul_pd(s2, s2);
    const __m256d inner =
        _mm256_add_pd(Term(1.0 / 9, s2, 1.0 / 11), _mm256_mul_pd(s4, _mm256_set1_pd(1.0 / 13)));
    const __m256d middle = _mm256_add_pd(Term(1.0 / 5, s2, 1.0 / 7), _mm256_mul_pd(s4, inner));
    const __m256d sum = _mm256_add_pd(_mm256_add_pd(one, _mm256_mul_pd(s2, _mm256_set1_pd(1.0 / 3))),
                                      _mm256_mul_pd(s4, middle));
    const __m256d ln = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), s), sum),
                                     _mm256_mul_pd(e, _mm256_set1_pd(0.69314718055994530942)));
    _mm256_storeu_pd(y + i, _mm256_mul_pd(ln, _mm256_set1_pd(0.43429448190325182765)));
  }
}

// ---------------------------------------------------------------------------------------------
// Analyzer

QN_AVX int32_t SplitPowersAvx(float* f, int32_t n, int32_t k) {
  // Each 128-bit half is the two-bin step on its pair of bins: with s = x + y and d = x - y
  // (y = bins -k, -k - 1, ...), (lr^2, rr^2) + (li^2, ri^2) per bin, times 1/4.
  const __m256 quarter = _mm256_set1_ps(0.25f);
  for (; k + 4 <= n / 2; k += 4) {
    const __m256 x = _mm256_loadu_ps(f + 2 * k);
    const __m256 yd = _mm256_loadu_ps(f + 2 * (n - k - 3)); // bins -k - 3 .. -k
    const __m256 yh = _mm256_permute2f128_ps(yd, yd, 1);
    const __m256 y = _mm256_shuffle_ps(yh, yh, _MM_SHUFFLE(1, 0, 3, 2));
    const __m256 s = _mm256_add_ps(x, y), d = _mm256_sub_ps(x, y);
    const __m256 s2 = _mm256_mul_ps(s, s), d2 = _mm256_mul_ps(d, d);
    const __m256 even = _mm256_shuffle_ps(s2, d2, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(d2, s2, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 sum = _mm256_add_ps(_mm256_shuffle_ps(even, even, _MM_SHUFFLE(3, 1, 2, 0)),
                                     _mm256_shuffle_ps(odd, odd, _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_storeu_ps(f + 2 * k, _mm256_mul_ps(quarter, sum));
  }
  return k;
}

} // namespace qn
