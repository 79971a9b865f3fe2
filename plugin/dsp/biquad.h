// Band filters: second-order sections, band cascades, stereo routing and complex responses.
//
//   DesignBiquad(type, f, gainDb, q, fs, out)   five coefficients b0 b1 b2 a1 a2 (a0 = 1)
//   DesignBandCascade(c, type, f, gainDb, q, slope, fs)
//                                               a band as 1..4 sections (pass slopes, Tilt)
//   TickCascade(c, x)                           one sample through the active sections
//   ProcessRouted(pair, channel, l, r)          one stereo sample, Stereo/Left/Right/Mid/Side
//   SectionResponse(s, omega)                   complex response at omega (radians/sample)
//   CascadeResponse(c, omega)                   product over the active sections
//   RoutingMatrix(h, channel), MultiplyResponse(a, b)
//
// The formulas these share with the engine's other evaluations, each written once (templates
// over the number types of lanes.h):
//   RouteSample(channel, l, r, first, second, both)   how a channel code filters a sample pair
//   SectionTerms(s, c1, s1, c2, s2, ...)        a section's numerator and denominator at z
//   RoutingEntries(h, channel, one, zero, m)    a band's 2 x 2 routing of its response h
//   MatrixProduct(a, b, p)                      2 x 2 product
//   ApplyRouting(h, channel, m)                 m = RoutingEntries(h, channel) m, diagonal
//                                               bands through the diagonal only
//   CurveCascade(c, c1, s1, c2, s2, h)          a cascade's response as the drawn curves take it
//
// Frequencies in Hz, gains in dB, omega in radians per sample. Everything is f64; all
// functions are pure except TickCascade/ProcessRouted, which update the section state.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include "plugin/dsp/lanes.h"
#include "plugin/dsp/sse2.h"
#include "plugin/param_table.h"

namespace qn {

using cdouble = std::complex<double>;

// The types whose gain band dynamics move; pass, Notch and Band Pass bands have no dynamics.
inline bool IsDynamicType(int type) {
  return type == kBell || type == kLowShelf || type == kHighShelf || type == kTilt;
}

// Transposed direct form II; coefficients already divided by a0.
struct BiquadSection {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;
};

constexpr int kMaxSections = 4;

// Sections beyond count keep whatever they held and are not run.
struct BandCascade {
  BiquadSection sections[kMaxSections];
  int32_t count = 1;
};

// 2 x 2 complex gain: m[r][c] is the gain from input channel c to output channel r
// (0 = left, 1 = right).
struct ResponseMatrix {
  cdouble m[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
};

// Clamps f to [5, 0.475 fs] and q to [0.15, 30]; unknown types give an identity section.
void DesignBiquad(int type, double frequencyHz, double gainDb, double q, double sampleRate,
                  BiquadSection& out);

// DesignBiquad split at its trigonometry, for callers that redesign one frequency often with
// new gains: cw = cos w, sw = sin w, w = BiquadOmega(f, fs) (the clamped frequency in radians
// per sample).
double BiquadOmega(double frequencyHz, double sampleRate);
void DesignBiquadTrig(int type, double cw, double sw, double gainDb, double q, BiquadSection& out);

// slope: 0..3 = 12..48 dB/oct (pass types only). Leaves the state words alone.
void DesignBandCascade(BandCascade& c, int type, double frequencyHz, double gainDb, double q, int slope,
                       double sampleRate);
// The same from cos w and sin w (see DesignBiquadTrig).
void DesignBandCascadeTrig(BandCascade& c, int type, double cw, double sw, double gainDb, double q,
                           int slope);

// A non-finite result resets the section's state and feeds 0 onwards. Inline: it runs up to
// 72 times per sample.
inline double TickCascade(BandCascade& c, double x) {
  constexpr double kFlush = 1e-28; // stops decaying states from dwindling into slow values
  for (int i = 0; i < c.count && i < kMaxSections; ++i) {
    BiquadSection& s = c.sections[i];
    const double y = s.b0 * x + s.z1;
    double z1 = s.b1 * x - s.a1 * y + s.z2;
    double z2 = s.b2 * x - s.a2 * y;
    if (std::isfinite(y) && std::isfinite(z1) && std::isfinite(z2)) {
      if (std::fabs(z1) < kFlush) z1 = 0;
      if (std::fabs(z2) < kFlush) z2 = 0;
      s.z1 = z1, s.z2 = z2;
      x = y;
    } else {
      s.z1 = 0, s.z2 = 0;
      x = 0;
    }
  }
  return x;
}

#ifdef QN_HAVE_SSE2
// One section on two lanes with TickCascade's arithmetic and checks lane by lane; z1 and z2
// hold the state in and out. The usual case (all finite, none below the flush level) takes a
// predicted branch: masking there would lengthen the chain from x to y. It is |z1|, |z2| in
// [1e-28, max]: a non-finite y makes z1 non-finite (a1 y is, for any a1), and the old states
// are finite. minpd and maxpd return their second operand when one is NaN: min(|z1|, |z2|)
// is NaN when |z2| is, max(|z2|, |z1|) when |z1| is. Otherwise v - v is 0 exactly when v is
// finite.
inline __m128d SectionLanes(__m128d b0, __m128d b1, __m128d b2, __m128d a1, __m128d a2, __m128d& z1,
                            __m128d& z2, __m128d x) {
  const __m128d flush = _mm_set1_pd(1e-28);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d zero = _mm_setzero_pd();
  const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
  __m128d n1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2);
  __m128d n2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
  const __m128d a1z = _mm_and_pd(n1, absMask), a2z = _mm_and_pd(n2, absMask);
  const __m128d usual = _mm_and_pd(_mm_cmpge_pd(_mm_min_pd(a1z, a2z), flush),
                                   _mm_cmple_pd(_mm_max_pd(a2z, a1z), _mm_set1_pd(DBL_MAX)));
  if (_mm_movemask_pd(usual) == 3) {
    x = y;
  } else {
    const __m128d finiteSum =
        _mm_add_pd(_mm_add_pd(_mm_sub_pd(y, y), _mm_sub_pd(n1, n1)), _mm_sub_pd(n2, n2));
    const __m128d finite = _mm_cmpeq_pd(finiteSum, zero);
    n1 = _mm_and_pd(n1, _mm_and_pd(finite, _mm_cmpge_pd(a1z, flush)));
    n2 = _mm_and_pd(n2, _mm_and_pd(finite, _mm_cmpge_pd(a2z, flush)));
    x = _mm_and_pd(y, finite);
  }
  z1 = n1, z2 = n2;
  return x;
}
#endif

// TickCascade on two cascades at once (a on l, b on r), the same arithmetic lane by lane: left
// and right share one pass through the sections.
inline void TickPair(BandCascade& a, BandCascade& b, double& l, double& r) {
#ifdef QN_HAVE_SSE2
  if (a.count == b.count) {
    __m128d x = _mm_set_pd(r, l);
    for (int i = 0; i < a.count && i < kMaxSections; ++i) {
      BiquadSection& sa = a.sections[i];
      BiquadSection& sb = b.sections[i];
      auto pair = [](const double& va, const double& vb) { return _mm_loadh_pd(_mm_load_sd(&va), &vb); };
      __m128d z1 = pair(sa.z1, sb.z1), z2 = pair(sa.z2, sb.z2);
      x = SectionLanes(pair(sa.b0, sb.b0), pair(sa.b1, sb.b1), pair(sa.b2, sb.b2), pair(sa.a1, sb.a1),
                       pair(sa.a2, sb.a2), z1, z2, x);
      _mm_storel_pd(&sa.z1, z1), _mm_storeh_pd(&sb.z1, z1);
      _mm_storel_pd(&sa.z2, z2), _mm_storeh_pd(&sb.z2, z2);
    }
    _mm_storel_pd(&l, x), _mm_storeh_pd(&r, x);
    return;
  }
#endif
  l = TickCascade(a, l);
  r = TickCascade(b, r);
}

// A band pair with its two cascades side by side, lane 0 = a, lane 1 = b, so one SSE register
// holds a coefficient or state word of both. For runs over many samples with fixed
// coefficients: LoadStereo copies coefficients and state in (count 0 when the counts differ:
// run the pair itself then), StoreStereoState hands the state back.
struct alignas(16) StereoSection {
  double b0[2], b1[2], b2[2], a1[2], a2[2], z1[2], z2[2];
};
struct StereoCascade {
  StereoSection sections[kMaxSections];
  int32_t count = 0;
};

inline void LoadStereo(StereoCascade& s, const BandCascade& a, const BandCascade& b) {
  s.count = a.count == b.count ? std::clamp(a.count, 0, kMaxSections) : 0;
  for (int i = 0; i < s.count; ++i) {
    const BiquadSection* from[2] = {&a.sections[i], &b.sections[i]};
    StereoSection& to = s.sections[i];
    for (int c = 0; c < 2; ++c) {
      to.b0[c] = from[c]->b0, to.b1[c] = from[c]->b1, to.b2[c] = from[c]->b2;
      to.a1[c] = from[c]->a1, to.a2[c] = from[c]->a2, to.z1[c] = from[c]->z1, to.z2[c] = from[c]->z2;
    }
  }
}

inline void StoreStereoState(const StereoCascade& s, BandCascade& a, BandCascade& b) {
  for (int i = 0; i < s.count; ++i) {
    const StereoSection& from = s.sections[i];
    a.sections[i].z1 = from.z1[0], a.sections[i].z2 = from.z2[0];
    b.sections[i].z1 = from.z1[1], b.sections[i].z2 = from.z2[1];
  }
}

// TickCascade on one lane (the other lane's state is left alone).
inline double TickLane(StereoCascade& c, int lane, double x) {
  constexpr double kFlush = 1e-28;
  for (int i = 0; i < c.count; ++i) {
    StereoSection& s = c.sections[i];
    const double y = s.b0[lane] * x + s.z1[lane];
    double z1 = s.b1[lane] * x - s.a1[lane] * y + s.z2[lane];
    double z2 = s.b2[lane] * x - s.a2[lane] * y;
    if (std::isfinite(y) && std::isfinite(z1) && std::isfinite(z2)) {
      if (std::fabs(z1) < kFlush) z1 = 0;
      if (std::fabs(z2) < kFlush) z2 = 0;
      s.z1[lane] = z1, s.z2[lane] = z2;
      x = y;
    } else {
      s.z1[lane] = 0, s.z2[lane] = 0;
      x = 0;
    }
  }
  return x;
}

#ifdef QN_HAVE_SSE2
// One section of TickPair's arithmetic on a loaded pair, left in lane 0 and right in lane 1.
inline __m128d TickStereoSection(StereoSection& s, __m128d x) {
  __m128d z1 = _mm_load_pd(s.z1), z2 = _mm_load_pd(s.z2);
  x = SectionLanes(_mm_load_pd(s.b0), _mm_load_pd(s.b1), _mm_load_pd(s.b2), _mm_load_pd(s.a1),
                   _mm_load_pd(s.a2), z1, z2, x);
  _mm_store_pd(s.z1, z1), _mm_store_pd(s.z2, z2);
  return x;
}

// All sections of a loaded pair.
inline __m128d TickStereo(StereoCascade& c, __m128d x) {
  for (int i = 0; i < c.count; ++i)
    x = TickStereoSection(c.sections[i], x);
  return x;
}
#endif

// How a band with channel code `channel` filters one stereo sample pair, in place: first(x)
// runs its first filter on one value (left, or Mid), second(x) its second (right, or Side),
// both(l, r) the two side by side (Stereo and any other code). Mid and Side filter (L + R)/2
// or (L - R)/2 and rebuild L and R from the two.
template <class First, class Second, class Both>
QN_INLINE void RouteSample(int channel, double& l, double& r, First&& first, Second&& second, Both&& both) {
  switch (channel) {
  case kChannelLeft: l = first(l); break;
  case kChannelRight: r = second(r); break;
  case kChannelMid: {
    const double s = (l - r) / 2;
    const double m = first((l + r) / 2);
    l = m + s, r = m - s;
    break;
  }
  case kChannelSide: {
    const double m = (l + r) / 2;
    const double s = second((l - r) / 2);
    l = m + s, r = m - s;
    break;
  }
  default: both(l, r); break;
  }
}

// pair[0] runs on left (or Mid), pair[1] on right (or Side). Inline: it runs per band and
// sample in both chains.
inline void ProcessRouted(BandCascade pair[2], int channel, double& l, double& r) {
  RouteSample(
      channel, l, r, [&](double x) { return TickCascade(pair[0], x); },
      [&](double x) { return TickCascade(pair[1], x); },
      [&](double& a, double& b) { TickPair(pair[0], pair[1], a, b); });
}

// A section's numerator b0 + b1 z^-1 + b2 z^-2 (nr + j ni) and denominator
// 1 + a1 z^-1 + a2 z^-2 (dr + j di) at z^-1 = c1 + j s1, z^-2 = c2 + j s2.
template <class V>
QN_INLINE void SectionTerms(const BiquadSection& s, const V& c1, const V& s1, const V& c2, const V& s2, V& nr,
                            V& ni, V& dr, V& di) {
  nr = s.b0 + s.b1 * c1 + s.b2 * c2;
  ni = s.b1 * s1 + s.b2 * s2;
  dr = 1.0 + s.a1 * c1 + s.a2 * c2;
  di = s.a1 * s1 + s.a2 * s2;
}

// How a band whose filter responds h acts on the stereo pair: m[r][c] is the gain from input
// channel c to output r (0 left, 1 right). one and zero are 1 and 0 in h's type.
template <class T>
QN_INLINE void RoutingEntries(const T& h, int channel, const T& one, const T& zero, T m[2][2]) {
  switch (channel) {
  case kChannelLeft: m[0][0] = h, m[0][1] = zero, m[1][0] = zero, m[1][1] = one; break;
  case kChannelRight: m[0][0] = one, m[0][1] = zero, m[1][0] = zero, m[1][1] = h; break;
  case kChannelMid:
    m[0][0] = m[1][1] = (h + one) / 2.0;
    m[0][1] = m[1][0] = (h - one) / 2.0;
    break;
  case kChannelSide:
    m[0][0] = m[1][1] = (one + h) / 2.0;
    m[0][1] = m[1][0] = (one - h) / 2.0;
    break;
  default: m[0][0] = h, m[0][1] = zero, m[1][0] = zero, m[1][1] = h; break;
  }
}

// p = a b (p apart from a and b).
template <class T> QN_INLINE void MatrixProduct(const T a[2][2], const T b[2][2], T p[2][2]) {
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      p[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c];
}

// m = RoutingEntries(h, channel) m for complex lanes, as the drawn curves apply a band: Stereo,
// Left and Right through the diagonal only (the products with their zero entries are left
// out), Mid and Side through the whole product.
template <class V> QN_INLINE void ApplyRouting(const Cx<V>& h, int channel, Cx<V> m[2][2]) {
  const Cx<V> one{V() + 1.0, V() + 0.0}, zero{V() + 0.0, V() + 0.0};
  Cx<V> r[2][2];
  RoutingEntries(h, channel, one, zero, r);
  if (channel == kChannelMid || channel == kChannelSide) {
    Cx<V> p[2][2];
    MatrixProduct(r, m, p);
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 2; ++col)
        m[row][col] = p[row][col];
  } else {
    for (int col = 0; col < 2; ++col)
      m[0][col] = r[0][0] * m[0][col], m[1][col] = r[1][1] * m[1][col];
  }
}

// A cascade's response for the drawn curves, at z^-1 = c1 + j s1 and z^-2 = c2 + j s2: each
// section's division through one reciprocal of |den|^2 (a few ulps from SectionResponse's
// scaled division, far below a float dB); NaN in both parts where some section's |den|^2 is
// 0 or not finite.
template <class V>
QN_INLINE void CurveCascade(const BandCascade& c, const V& c1, const V& s1, const V& c2, const V& s2,
                            Cx<V>& h) {
  using L = LaneOps<V>;
  h = {V() + 1.0, V() + 0.0};
  typename L::Mask ok, valid;
  L::AllSet(ok);
  for (int i = 0; i < c.count && i < kMaxSections; ++i) {
    V nr, ni, dr, di;
    SectionTerms(c.sections[i], c1, s1, c2, s2, nr, ni, dr, di);
    const V d2 = dr * dr + di * di;
    L::Positive(d2, valid);
    L::And(ok, valid);
    const V inv = 1.0 / d2;
    h = h * Cx<V>{(nr * dr + ni * di) * inv, (ni * dr - nr * di) * inv};
  }
  const V nan = V() + std::numeric_limits<double>::quiet_NaN();
  L::Where(ok, h.re, nan, h.re);
  L::Where(ok, h.im, nan, h.im);
}

// NaN (both parts) for a zero or non-finite denominator.
cdouble SectionResponse(const BiquadSection& s, double omega);
cdouble CascadeResponse(const BandCascade& c, double omega);

// Same as SectionResponse with e^-jw and e^-2jw given, for callers evaluating many sections
// at one frequency.
cdouble SectionResponseAt(const BiquadSection& s, cdouble z1, cdouble z2);

ResponseMatrix RoutingMatrix(cdouble h, int channel);
ResponseMatrix MultiplyResponse(const ResponseMatrix& a, const ResponseMatrix& b);

} // namespace qn
