// The spectrum analyzer, the published response curves and the editor's snapshot copies.
//
// UpdateAnalyzer, AnalyzeOutput and PublishCurves run on the audio thread every 1024 samples,
// at offsets 0, 512 and 256 of the analyzer hop (PublishCurves also from ResetState); GetSnapshot and
// GetMeters run on the editor thread and only read the published atomics (relaxed: each value is whole, a
// snapshot may mix blocks).
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "core/math_constants.h"
#include "plugin/dsp/engine.h"
#include "plugin/dsp/level_log.h"
#include "plugin/dsp/simd_avx.h"
#include "plugin/dsp/sse2.h"

namespace qn {
namespace {

static_assert(std::atomic<float>::is_always_lock_free, "published floats must be lock-free");
static_assert(std::atomic<uint8_t>::is_always_lock_free, "published flags must be lock-free");
static_assert(std::atomic<double>::is_always_lock_free, "the published rate must be lock-free");

using ifx::kPi;
constexpr int kHalf = kAnalyzerSize / 2;

// Hann window over the analyzer ring, built once when the module loads.
struct HannTable {
  std::array<float, kAnalyzerSize> w;
  HannTable() {
    for (int n = 0; n < kAnalyzerSize; ++n)
      w[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * n / kAnalyzerSize));
  }
};
const HannTable kHann;

using Cx1 = Cx<double>;

inline double Norm(const Cx1& a) {
  return a.re * a.re + a.im * a.im;
}

// y[i] = Log10(x[i]) for the kCurvePoints values of a curve.
void CurveLog10(const double* x, double* y) {
  if (UseAvx()) {
    Log10Avx(x, y, kCurvePoints);
    return;
  }
  for (int u = 0; u < kCurvePoints; ++u)
    y[u] = Log10(x[u]);
}

bool SameCoefficients(const BandCascade& a, const BandCascade& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count && i < kMaxSections; ++i) {
    const BiquadSection &x = a.sections[i], &y = b.sections[i];
    if (!(x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2)) return false;
  }
  return true;
}

// A section with b = a passes its input unchanged.
bool IsIdentity(const BandCascade& c) {
  for (int i = 0; i < c.count && i < kMaxSections; ++i) {
    const BiquadSection& s = c.sections[i];
    if (!(s.b0 == 1 && s.b1 == s.a1 && s.b2 == s.a2)) return false;
  }
  return true;
}

// The bands whose dynamic filters move the current curve (enabled, Dynamic on, a type with
// dynamics, not flat), in band order.
struct DynamicCurveBands {
  int band[kBandCount], channel[kBandCount];
  bool linked[kBandCount]; // both channels carry the same gain: one response serves both
  int count = 0;
  // The curve is the left output's: while D stays diagonal only its left entry reaches it, so
  // the right channel's responses are needed only after a Mid or Side band.
  bool needRight = false;
};

void CollectDynamicBands(const ParamSet& smoothed, const BandCascade (*bank)[2], DynamicCurveBands& out) {
  for (int b = 0; b < kBandCount; ++b) {
    const float* p = &smoothed[BandParam(b, 0)];
    const bool dynamic =
        p[kBandEnabled] > 0.5f && p[kBandDynamic] > 0.5f && IsDynamicType(static_cast<int>(p[kBandType]));
    if (!dynamic || (IsIdentity(bank[b][0]) && IsIdentity(bank[b][1]))) continue;
    const int channel = static_cast<int>(p[kBandChannel]);
    out.band[out.count] = b, out.channel[out.count] = channel;
    out.linked[out.count++] = SameCoefficients(bank[b][0], bank[b][1]);
    out.needRight = out.needRight || channel == kChannelMid || channel == kChannelSide;
  }
}

// D at one curve point (e^-jw = c1 + j s1, e^-2jw = c2 + j s2): the dynamic bands applied in
// order from the identity. Stereo uses both channels' filters, Right and Side the second, Left
// and Mid the first. D stays diagonal until a Mid or Side band: until then only its diagonal is
// multiplied (the off-diagonal products are zeros).
void DynamicMatrix(const DynamicCurveBands& bands, const BandCascade (*bank)[2], double c1, double s1,
                   double c2, double s2, Cx1 D[2][2]) {
  Cx1 d0{1.0, 0.0}, d1{1.0, 0.0};
  bool diagonal = true;
  for (int i = 0; i < bands.count; ++i) {
    const int b = bands.band[i], channel = bands.channel[i];
    Cx1 h0{1.0, 0.0}, h1{1.0, 0.0};
    if (channel == kChannelStereo) {
      CurveCascade(bank[b][0], c1, s1, c2, s2, h0);
      if (bands.needRight) {
        if (bands.linked[i])
          h1 = h0;
        else
          CurveCascade(bank[b][1], c1, s1, c2, s2, h1);
      }
    } else if (channel == kChannelLeft) {
      CurveCascade(bank[b][0], c1, s1, c2, s2, h0);
    } else if (channel == kChannelRight) {
      if (!bands.needRight) continue;
      CurveCascade(bank[b][1], c1, s1, c2, s2, h1);
    } else {
      if (diagonal) D[0][0] = d0, D[1][1] = d1, diagonal = false;
      Cx1 h;
      CurveCascade(bank[b][channel == kChannelSide ? 1 : 0], c1, s1, c2, s2, h);
      ApplyRouting(h, channel, D);
      continue;
    }
    if (diagonal)
      d0 = h0 * d0, d1 = h1 * d1;
    else
      for (int col = 0; col < 2; ++col)
        D[0][col] = h0 * D[0][col], D[1][col] = h1 * D[1][col];
  }
  if (diagonal) D[0][0] = d0, D[1][1] = d1;
}

} // namespace

// Tables that depend only on the rate and the analyzer frequencies: the FFT bin range of each
// analyzer bin and e^-jw, e^-2jw at each analyzer frequency.
void EQEngine::UpdateCurveTables() {
  if (curveTableRate == sampleRate) return;
  const double fs = sampleRate;
  for (int u = 0; u < kCurvePoints; ++u) {
    const double f = analyzerFreqs[u];
    const double lower = u == 0 ? analyzerFreqs[0] : std::sqrt(f * analyzerFreqs[u - 1]);
    const double upper =
        u == kCurvePoints - 1 ? analyzerFreqs[kCurvePoints - 1] : std::sqrt(f * analyzerFreqs[u + 1]);
    const int lo = std::clamp(static_cast<int>(std::floor(lower * kAnalyzerSize / fs)), 1, kHalf - 1);
    const int hi = std::clamp(static_cast<int>(std::ceil(upper * kAnalyzerSize / fs)), lo, kHalf - 1);
    analyzerBinLow[u] = lo;
    analyzerBinHigh[u] = hi;
    const double w = 2 * kPi * std::clamp(f, 0.0, fs / 2) / fs;
    curvePlanes[0][u] = std::cos(w), curvePlanes[1][u] = -std::sin(w);
    curvePlanes[2][u] = std::cos(2 * w), curvePlanes[3][u] = -std::sin(2 * w);
  }
  curveTableRate = sampleRate;
}

// ---------------------------------------------------------------------------------------------
// Analyzer

// Both rings are read now (the window must end at this sample); the input pass is finished
// at once and the output pass half a hop later (AnalyzeOutput), so no one block carries both
// 8192-point transforms.
void EQEngine::UpdateAnalyzer() {
  analyzerOutputDue = 0;
  if (!(live[kAnalyzer] >= 0.5f)) {
    for (int i = 0; i < kCurvePoints; ++i) {
      curves[kCurveInput][i].store(-120.0f, std::memory_order_relaxed);
      curves[kCurveOutput][i].store(-120.0f, std::memory_order_relaxed);
    }
    return;
  }
  // Left and right are real: one complex transform per pass carries both (left real, right
  // imaginary). Both passes are filled at once, in bit-reversed order (the transform's input
  // order), in blocks of 8 x 8. With r = (x << 10) | t (x the top 3 bits), rev(r) = rev(t) +
  // rev3(x): the 8 ring values from rev(t) on (neighbours) go to r = t, t + 1024, ... (x =
  // rev3(j) for value j). The rows of t .. t + 7 (t a multiple of 8) are read whole into a
  // small tile, whose columns then give 8 whole runs of the buffer. The rows, and the runs,
  // lie 8 KB apart: touched a piece at a time they would evict each other from the cache.
  cfloat* dryBuf = AnalyzerBuffer(0);
  cfloat* outBuf = AnalyzerBuffer(1);
  const cfloat* dry = AnalyzerRing(0);
  const cfloat* out = AnalyzerRing(1);
  const float* hann = kHann.w.data();
  const int32_t* reversed = fftAnalyzer.reversed.data();
  constexpr int kRun = 8, kEighth = kAnalyzerSize / kRun;
  constexpr int kRev3[kRun] = {0, 4, 2, 6, 1, 5, 3, 7};
  alignas(16) cfloat tile[2][kRun][kRun]; // dry, out; [row][value]
  for (int t = 0; t < kEighth; t += kRun) {
    for (int b = 0; b < kRun; ++b) { // each value times its window value
      const int n = reversed[t + b], at = (analyzerWrite + n) & (kAnalyzerSize - 1);
#ifdef QN_HAVE_SSE2
      for (int j = 0; j < kRun; j += 2) {
        const __m128 w = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(hann + n + j)));
        const __m128 ww = _mm_unpacklo_ps(w, w);
        _mm_store_ps(reinterpret_cast<float*>(&tile[0][b][j]),
                     _mm_mul_ps(ww, _mm_loadu_ps(reinterpret_cast<const float*>(dry + at + j))));
        _mm_store_ps(reinterpret_cast<float*>(&tile[1][b][j]),
                     _mm_mul_ps(ww, _mm_loadu_ps(reinterpret_cast<const float*>(out + at + j))));
      }
#else
      for (int j = 0; j < kRun; ++j) {
        const float w = hann[n + j];
        const cfloat d = dry[at + j], o = out[at + j];
        tile[0][b][j] = cfloat(w * d.real(), w * d.imag());
        tile[1][b][j] = cfloat(w * o.real(), w * o.imag());
      }
#endif
    }
    for (int q = 0; q < 2; ++q) {
      cfloat* buf = q ? outBuf : dryBuf;
      for (int j = 0; j < kRun; j += 2) {
        cfloat* run0 = buf + t + kRev3[j] * kEighth;
        cfloat* run1 = buf + t + kRev3[j + 1] * kEighth;
        for (int b = 0; b < kRun; b += 2) {
#ifdef QN_HAVE_SSE2
          // Values j, j + 1 of rows b, b + 1: (b, b + 1) of value j and of value j + 1.
          const __m128 a = _mm_load_ps(reinterpret_cast<const float*>(&tile[q][b][j]));
          const __m128 c = _mm_load_ps(reinterpret_cast<const float*>(&tile[q][b + 1][j]));
          _mm_storeu_ps(reinterpret_cast<float*>(run0 + b), _mm_movelh_ps(a, c));
          _mm_storeu_ps(reinterpret_cast<float*>(run1 + b), _mm_movehl_ps(c, a));
#else
          run0[b] = tile[q][b][j], run0[b + 1] = tile[q][b + 1][j];
          run1[b] = tile[q][b][j + 1], run1[b + 1] = tile[q][b + 1][j + 1];
#endif
        }
      }
    }
  }
  AnalyzePass(0);
  analyzerOutputDue = 1;
}

void EQEngine::AnalyzeOutput() {
  if (!analyzerOutputDue) return;
  analyzerOutputDue = 0;
  AnalyzePass(1);
}

void EQEngine::AnalyzePass(int pass) {
  UpdateCurveTables();
  const int speed = static_cast<int>(live[kAnalyzerSpeed]);
  const double T = speed == 0 ? 0.05 : speed == 1 ? 0.2 : 0.8;
  const double a = std::exp(-kAnalyzerHop / (T * sampleRate));
  // |X| * 4 / 8192 is the amplitude; pw = amp^2 / 2.
  const double powerScale = 0.5 * (4.0 / kAnalyzerSize) * (4.0 / kAnalyzerSize);

  cfloat* buf = AnalyzerBuffer(pass);
  RunFftReordered(fftAnalyzer, buf, false);
  // Split the two spectra; bin k (1..4095) then holds (|L[k]|^2, |R[k]|^2). The bins
  // 4097..8191 read here are never written, so this is safe in place.
  int k = 1;
#ifdef QN_HAVE_SSE2
  // Bins k and k + 1 at once, the same operations: with s = x + y and d = x - y (y = bins
  // -k, -k - 1), lr = s.re, ri = s.im, rr = d.re, li = d.im.
  float* f = reinterpret_cast<float*>(buf);
  if (UseAvx()) k = SplitPowersAvx(f, kAnalyzerSize, k);
  const __m128 quarter = _mm_set1_ps(0.25f);
  for (; k + 2 <= kHalf; k += 2) {
    const __m128 x = _mm_loadu_ps(f + 2 * k);
    const __m128 yd = _mm_loadu_ps(f + 2 * (kAnalyzerSize - k - 1)); // bins -k - 1, -k
    const __m128 y = _mm_shuffle_ps(yd, yd, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 s = _mm_add_ps(x, y), d = _mm_sub_ps(x, y);
    const __m128 s2 = _mm_mul_ps(s, s), d2 = _mm_mul_ps(d, d);
    // (lr^2, rr^2) + (li^2, ri^2) per bin.
    const __m128 even = _mm_shuffle_ps(s2, d2, _MM_SHUFFLE(2, 0, 2, 0)); // s2 0 2, d2 0 2
    const __m128 odd = _mm_shuffle_ps(d2, s2, _MM_SHUFFLE(3, 1, 3, 1));  // d2 1 3, s2 1 3
    const __m128 sum = _mm_add_ps(_mm_shuffle_ps(even, even, _MM_SHUFFLE(3, 1, 2, 0)),
                                  _mm_shuffle_ps(odd, odd, _MM_SHUFFLE(3, 1, 2, 0)));
    _mm_storeu_ps(f + 2 * k, _mm_mul_ps(quarter, sum));
  }
#endif
  for (; k < kHalf; ++k) {
    const cfloat x = buf[k], y = buf[kAnalyzerSize - k]; // L = (x + conj y) / 2, R = (x - conj y) / 2j
    const float lr = x.real() + y.real(), li = x.imag() - y.imag();
    const float rr = x.real() - y.real(), ri = x.imag() + y.imag();
    buf[k] = cfloat(0.25f * (lr * lr + li * li), 0.25f * (rr * rr + ri * ri));
  }
  float* S = smoothedAmp[pass];
  const int curve = pass == 0 ? kCurveInput : kCurveOutput;
  double amplitude[kCurvePoints];
  for (int u = 0; u < kCurvePoints; ++u) {
    float peakL = 0, peakR = 0;
    int j = analyzerBinLow[u];
    const int hi = analyzerBinHigh[u];
#ifdef QN_HAVE_SSE2
    // Two bins per register; maxps(v, peak) keeps the peak where v is NaN, as std::max does.
    __m128 peak = _mm_setzero_ps();
    for (; j + 2 <= hi + 1; j += 2)
      peak = _mm_max_ps(_mm_loadu_ps(f + 2 * j), peak);
    peak = _mm_max_ps(_mm_movehl_ps(peak, peak), peak);
    peakL = _mm_cvtss_f32(peak), peakR = _mm_cvtss_f32(_mm_shuffle_ps(peak, peak, _MM_SHUFFLE(1, 1, 1, 1)));
#endif
    for (; j <= hi; ++j) {
      peakL = std::max(peakL, buf[j].real());
      peakR = std::max(peakR, buf[j].imag());
    }
    double A = std::sqrt((static_cast<double>(peakL) + peakR) * powerScale);
    // Input near the top of the f32 range overflows the f32 transform; the largest f32 stands
    // in for it, so the smoothed value stays finite and decays again.
    if (!(A <= FLT_MAX)) A = FLT_MAX;
    S[u] = static_cast<float>(A * (1 - a) + S[u] * a);
    amplitude[u] = std::max(std::fabs(static_cast<double>(S[u])), 1e-6);
  }
  double logs[kCurvePoints];
  CurveLog10(amplitude, logs);
  for (int u = 0; u < kCurvePoints; ++u)
    curves[curve][u].store(static_cast<float>(20 * logs[u]), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Response curves: the static wet EQ and the current one with the dynamic gains, both for the
// left output.

// The static curve changes only with the values that shape the bands. Automation moves one
// band at a time: only a band whose coefficients changed is evaluated again. Four points per
// register where AVX is available.
void EQEngine::UpdateStaticCurve() {
  const double fs = sampleRate;
  if (curveSourceRate == fs && !KernelParamsDiffer(smoothed.data(), curveSource.data())) return;
  BandCascade design[kBandCount];
  DesignKernelCascades(design, smoothed.data(), fs);
  const bool avx = UseAvx();
  const double* re[kBandCount];
  const double* im[kBandCount];
  int channels[kBandCount], enabled = 0;
  const double(*z)[kCurvePoints] = curvePlanes; // e^-jw and e^-2jw as real and imaginary planes
  for (int b = 0; b < kBandCount; ++b) {
    if (!(smoothed[BandParam(b, kBandEnabled)] >= 0.5f)) continue;
    re[enabled] = bandCurveRe[b], im[enabled] = bandCurveIm[b];
    channels[enabled++] = static_cast<int>(smoothed[BandParam(b, kBandChannel)]);
    if (curveSourceRate == fs && bandCurveValid[b] && SameCoefficients(design[b], bandCurveDesign[b]))
      continue;
    for (int u = 0; u < kCurvePoints; u += avx ? 4 : 1) {
      if (avx) {
        CascadeAvx(design[b], z[0] + u, z[1] + u, z[2] + u, z[3] + u, bandCurveRe[b] + u, bandCurveIm[b] + u);
      } else {
        Cx1 h;
        CurveCascade(design[b], z[0][u], z[1][u], z[2][u], z[3][u], h);
        bandCurveRe[b][u] = h.re, bandCurveIm[b][u] = h.im;
      }
    }
    bandCurveDesign[b] = design[b];
    bandCurveValid[b] = 1;
  }
  for (int u = 0; u < kCurvePoints; u += avx ? 4 : 1) {
    if (avx) {
      const double* reAt[kBandCount];
      const double* imAt[kBandCount];
      for (int i = 0; i < enabled; ++i)
        reAt[i] = re[i] + u, imAt[i] = im[i] + u;
      StaticCurveAvx(reAt, imAt, channels, enabled, &staticCurve[u]);
      continue;
    }
    Cx1 m[2][2] = {{{1.0, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {1.0, 0.0}}};
    for (int i = 0; i < enabled; ++i)
      ApplyRouting(Cx1{re[i][u], im[i][u]}, channels[i], m);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        staticCurve[u].m[r][c] = cdouble(m[r][c].re, m[r][c].im);
  }
  curveSource = smoothed;
  curveSourceRate = fs;
}

// The kernel's response at curve point u; during a handover the two kernels weighted as the
// audio hears them.
ResponseMatrix EQEngine::KernelCurveAt(int u) const {
  ResponseMatrix K = kernelResponse[activeSlot][u];
  if (kernelFadeRemaining > 0) {
    const double w = kernelFadeWeight;
    const ResponseMatrix& in = kernelResponse[1 - activeSlot][u];
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        K.m[r][c] = (1 - w) * K.m[r][c] + w * in.m[r][c];
  }
  return K;
}

// The static wet EQ S (minimum-phase bands and kernel mixed by the phase mix) and the current
// one D S with the dynamic filters D, both for the left output.
void EQEngine::PublishCurves() {
  UpdateCurveTables();
  UpdateStaticCurve();
  DynamicCurveBands dynamic;
  CollectDynamicBands(smoothed, dynamicBank, dynamic);

  // While no Mid or Side band needs the right channel, D stays diagonal and only its left
  // entry, the product of the Stereo and Left bands' first filters, reaches the curve: four
  // points per register where AVX is available.
  alignas(32) double leftRe[kCurvePoints], leftIm[kCurvePoints];
  const bool leftOnly = !dynamic.needRight && UseAvx();
  if (leftOnly) {
    const BandCascade* left[kBandCount];
    int leftCount = 0;
    for (int i = 0; i < dynamic.count; ++i)
      if (dynamic.channel[i] == kChannelStereo || dynamic.channel[i] == kChannelLeft)
        left[leftCount++] = &dynamicBank[dynamic.band[i]][0];
    for (int u = 0; u < kCurvePoints; u += 4)
      CascadeProductAvx(left, leftCount, curvePlanes[0] + u, curvePlanes[1] + u, curvePlanes[2] + u,
                        curvePlanes[3] + u, leftRe + u, leftIm + u);
  }

  const int X = kernelFadeRemaining;
  kernelFadeWeight =
      X > 0 ? std::clamp(1.0f - static_cast<float>((X - hopPos) + kHop) / kKernelFadeLength, 0.0f, 1.0f)
            : 0.0f;
  const double phi = phaseMix;

  double power[2][kCurvePoints]; // static and current, converted to dB together below
  for (int u = 0; u < kCurvePoints; ++u) {
    Cx1 D[2][2] = {{{1.0, 0.0}, {0.0, 0.0}}, {{0.0, 0.0}, {1.0, 0.0}}};
    if (leftOnly)
      D[0][0] = {leftRe[u], leftIm[u]}; // D's right entry does not reach the curve
    else
      DynamicMatrix(dynamic, dynamicBank, curvePlanes[0][u], curvePlanes[1][u], curvePlanes[2][u],
                    curvePlanes[3][u], D);
    ResponseMatrix S = staticCurve[u];
    const ResponseMatrix K = KernelCurveAt(u);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        S.m[r][c] = (1 - phi) * S.m[r][c] + phi * K.m[r][c];
    const Cx1 s00{S.m[0][0].real(), S.m[0][0].imag()}, s01{S.m[0][1].real(), S.m[0][1].imag()};
    const Cx1 s10{S.m[1][0].real(), S.m[1][0].imag()}, s11{S.m[1][1].real(), S.m[1][1].imag()};
    power[0][u] = std::max(Norm(s00) + Norm(s01), 1e-12);
    power[1][u] = std::max(Norm(D[0][0] * s00 + D[0][1] * s10) + Norm(D[0][0] * s01 + D[0][1] * s11), 1e-12);
  }
  for (int i = 0; i < 2; ++i) {
    double logs[kCurvePoints];
    CurveLog10(power[i], logs);
    for (int u = 0; u < kCurvePoints; ++u)
      curves[i ? kCurveCurrent : kCurveStatic][u].store(static_cast<float>(10 * logs[u]),
                                                        std::memory_order_relaxed);
  }
}

// ---------------------------------------------------------------------------------------------
// Editor-thread copies

void EQEngine::GetSnapshot(EngineSnapshot& out) const {
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < kCurvePoints; ++i)
      out.spectrum[c][i] = curves[c][i].load(std::memory_order_relaxed);
  for (int b = 0; b < kBandCount; ++b) {
    out.bandGainDb[b] = publishedBandGainDb[b].load(std::memory_order_relaxed);
    out.bandLevelDb[b] = publishedBandLevelDb[b].load(std::memory_order_relaxed);
  }
  out.sidechainConnected = publishedSidechain.load(std::memory_order_relaxed);
  out.externalDetectionActive = publishedExternal.load(std::memory_order_relaxed);
  out.sampleRate = publishedRate.load(std::memory_order_relaxed);
}

void EQEngine::GetMeters(MeterSnapshot& out) const {
  out.inPeak = inPeak.load(std::memory_order_relaxed);
  out.wetPeak = wetPeak.load(std::memory_order_relaxed);
  out.outPeak = outPeak.load(std::memory_order_relaxed);
  out.sidechainConnected = publishedSidechain.load(std::memory_order_relaxed);
  out.externalDetectionActive = publishedExternal.load(std::memory_order_relaxed);
}

} // namespace qn
