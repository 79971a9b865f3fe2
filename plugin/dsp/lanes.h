// The number types the shared response formulas are written for. Each formula (biquad.h,
// kernel_design.h) is a template over a lane type V and is instantiated for double, the scalar
// definition, and for SIMD registers that carry several frequencies at once (__m128d, and
// __m256d in simd_avx.cpp): the SIMD versions are the scalar definition, operation for
// operation, so their results are the same bit for bit. On registers the operators are GCC's
// vector operators, which compile to the instructions the intrinsics name:
//
//   a + b, s * a, ...     by lane; a scalar operand is broadcast
//   V() + x               x in every lane
//   Cx<V>                 complex values as real and imaginary parts: + and - part by part, the
//                         plain product (std::complex's checks for infinities are a library
//                         call), / by a real
// and what needs the instruction set itself, through LaneOps<V> (masks are bool for double,
// lanes of all ones or zeros in a register):
//   AllSet(m)                    every lane of m set
//   Positive(d, m)               m = 0 < d <= the largest double (so d is finite), by lane
//   And(m, n)                    m = m and n
//   Where(m, a, b, r)            r = a where m holds, else b
//   Sqrt(x, r)                   r = the square root of x
//
// QN_INLINE marks the templates: inlined into each caller, so a register version takes the
// caller's instruction set (the AVX entry points in simd_avx.cpp). Registers go in and out
// through references: a register passed by value to or from code compiled without AVX would
// travel differently from code compiled with it.
#pragma once

#include <cfloat>
#include <cmath>

#include "plugin/dsp/sse2.h"

#define QN_INLINE inline __attribute__((always_inline))

namespace qn {

template <class V> struct Cx { V re, im; };

template <class V> QN_INLINE Cx<V> operator+(const Cx<V>& a, const Cx<V>& b) {
  return {a.re + b.re, a.im + b.im};
}
template <class V> QN_INLINE Cx<V> operator-(const Cx<V>& a, const Cx<V>& b) {
  return {a.re - b.re, a.im - b.im};
}
template <class V> QN_INLINE Cx<V> operator*(const Cx<V>& a, const Cx<V>& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class V> QN_INLINE Cx<V> operator/(const Cx<V>& a, double d) {
  return {a.re / d, a.im / d};
}

template <class V> struct LaneOps;

template <> struct LaneOps<double> {
  using Mask = bool;
  static void AllSet(bool& m) { m = true; }
  static void Positive(const double& d, bool& m) { m = d > 0 && d <= DBL_MAX; }
  static void And(bool& m, const bool& n) { m = m && n; }
  static void Where(const bool& m, const double& a, const double& b, double& r) { r = m ? a : b; }
  static void Sqrt(const double& x, double& r) { r = std::sqrt(x); }
};

#ifdef QN_HAVE_SSE2
// A register type as a template argument loses its may_alias attribute, which nothing here
// needs (the registers are values).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <> struct LaneOps<__m128d> {
  using Mask = __m128d;
  static void AllSet(__m128d& m) { m = _mm_castsi128_pd(_mm_set1_epi64x(-1)); }
  static void Positive(const __m128d& d, __m128d& m) {
    m = _mm_and_pd(_mm_cmpgt_pd(d, _mm_setzero_pd()), _mm_cmple_pd(d, _mm_set1_pd(DBL_MAX)));
  }
  static void And(__m128d& m, const __m128d& n) { m = _mm_and_pd(m, n); }
  static void Where(const __m128d& m, const __m128d& a, const __m128d& b, __m128d& r) {
    r = _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
  }
  static void Sqrt(const __m128d& x, __m128d& r) { r = _mm_sqrt_pd(x); }
};
#pragma GCC diagnostic pop
#endif

} // namespace qn
