// The number types the shared response formulas are written for. Each formula (biquad.h,
// kernel_design.h) is a template over a lane type V and is instantiated for double, the scalar
// definition, and for SIMD registers that carry several frequencies at once (__m128d, and
// __m256d in simd_avx.cpp): the SIMD versions are the scalar definition, operation for
// operation, so their results are the same bit for bit. On registers the operators are GCC's
// vector operators, which compile to the instructions the intrinsics name:
//
//   a + b, s * a, ...     by lane; a scalar operand is broadcast
//   V() + x               x in every lane
//   a < b, m & n          comparisons give bool, or lanes of all ones; & joins them
//   m ? a : b             a where m holds, else b
//   Cx<V>                 complex values as real and imaginary parts: + and - part by part, the
//                         plain product (std::complex's checks for infinities are a library
//                         call), / by a real
//   LaneOps<V>::Sqrt(x, r)   r = the square root of x, by lane
//
// QN_INLINE marks the templates: inlined into each caller, so a register version takes the
// caller's instruction set (the AVX entry points in simd_avx.cpp). They hand registers back
// through references: a register returned by value from code compiled without AVX would be
// passed differently from code compiled with it.
#pragma once

#include <cmath>

#include "plugin/dsp/sse2.h"

#define QN_INLINE inline __attribute__((always_inline))

namespace qn {

template <class V>
struct Cx {
  V re, im;
};

template <class V>
QN_INLINE Cx<V> operator+(const Cx<V>& a, const Cx<V>& b) {
  return {a.re + b.re, a.im + b.im};
}
template <class V>
QN_INLINE Cx<V> operator-(const Cx<V>& a, const Cx<V>& b) {
  return {a.re - b.re, a.im - b.im};
}
template <class V>
QN_INLINE Cx<V> operator*(const Cx<V>& a, const Cx<V>& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class V>
QN_INLINE Cx<V> operator/(const Cx<V>& a, double d) {
  return {a.re / d, a.im / d};
}

template <class V>
struct LaneOps;

template <>
struct LaneOps<double> {
  static void Sqrt(const double& x, double& r) { r = std::sqrt(x); }
};

#ifdef QN_HAVE_SSE2
// A register type as a template argument loses its may_alias attribute, which nothing here
// needs (the registers are values).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <>
struct LaneOps<__m128d> {
  static void Sqrt(const __m128d& x, __m128d& r) { r = _mm_sqrt_pd(x); }
};
#pragma GCC diagnostic pop
#endif

} // namespace qn
