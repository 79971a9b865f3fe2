/*
 * Answers the editor's response queries and the host's tail question from parameter values alone.
 * Each query sanitises the values and fixes the rate. Minimum Phase multiplies each enabled band's
 * cascade response through its routing matrix. Linear Phase designs the kernel into a
 * ResponseScratch, which stays cached until the rate or a kernel-relevant value changes, and
 * evaluates it with Clenshaw sums. The tail estimate collects the active biquad sections and finds
 * their largest pole radius. It then adds log-domain gain bounds to turn a 200 dB decay into
 * seconds.
 */
#include "plugin/dsp/response.h"

#include "plugin/dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/math_constants.h"

namespace qn {
namespace {

using ifx::kPi;
// Turns dB into natural-log amplitude (nepers); for example, 20 dB gives 2.303.
constexpr double kLn10Over20 = 0.1151292546;

double QueryRate(double fs) {
  // NaN, infinite, zero or negative rates all read as 48000.
  return std::isfinite(fs) && fs > 0 ? fs : 48000.0;
}

// Frequencies are clamped to 0..Nyquist, so 30000 Hz at 48000 gives w = pi.
double Omega(float frequencyHz, double fs) {
  return 2 * kPi * std::clamp(static_cast<double>(frequencyHz), 0.0, fs / 2) / fs;
}

// Output row r sums the power reaching it from both inputs. The floor of 1e-12 makes silence read
// -120 dB instead of -inf.
float RowDb(const ResponseMatrix& m, int channel) {
  const int r = channel == 1 ? 1 : 0;
  return static_cast<float>(10 * std::log10(std::max(std::norm(m.m[r][0]) + std::norm(m.m[r][1]), 1e-12)));
}

// The kernel as the engine builds it, but at once: zero-phase target from the band
// magnitudes, inverse transform, Kaiser window. Kept as even and odd parts about the centre
// tap, which is what the response sum needs.
void DesignKernel(ResponseScratch& s, const float params[kParamCount], double fs) {
  // Real spectrum bins 0..8192 of the 16384-point design.
  constexpr int kBins = kDesignSize / 2 + 1;
  if (s.fft.size != kDesignSize) s.fft.Init(kDesignSize);
  s.spectrum.resize(kDesignSize);
  for (int e = 0; e < 4; ++e) {
    s.even[e].assign(kKernelCentre + 1, 0.0);
    s.odd[e].assign(kKernelCentre + 1, 0.0);
  }
  BandCascade cascades[kBandCount];
  DesignKernelCascades(cascades, params, fs);
  std::vector<float> target(4 * kBins);
  // Entry e is matrix cell (e / 2, e % 2), so 0 = LL, 1 = LR, 2 = RL, 3 = RR. Targets are rounded
  // to float, as the engine stores them.
  for (int k = 0; k < kBins; ++k) {
    const ResponseMatrix m = KernelTarget(cascades, params, k);
    for (int e = 0; e < 4; ++e)
      target[e * kBins + k] = static_cast<float>(m.m[e / 2][e % 2].real());
  }
  // The Kaiser window is symmetric about the centre, so one half serves both sides through abs(m).
  std::vector<double> window(kKernelCentre + 1);
  for (int m = 0; m <= kKernelCentre; ++m)
    window[m] = KaiserWeight(kKernelCentre + m);

  for (int e = 0; e < 4; ++e) {
    const float* t = &target[e * kBins];
    for (int k = 0; k < kBins; ++k)
      s.spectrum[k] = cfloat(t[k], 0.0f);
    // Mirroring bins 1..8191 makes the spectrum Hermitian, so the result is real and symmetric. DC
    // and Nyquist have no mirror.
    for (int k = 1; k < kBins - 1; ++k)
      s.spectrum[kDesignSize - k] = cfloat(t[k], 0.0f);
    RunFft(s.fft, s.spectrum.data(), true);
    auto tap = [&](int m) { // tap kKernelCentre + m, m in -4096..4096
      // Negative taps wrap circularly: tap -1 is sample 16383. The float round trip matches the
      // stored kernel.
      const int src = m >= 0 ? m : m + kDesignSize;
      return static_cast<double>(static_cast<float>(s.spectrum[src].real() * window[std::abs(m)]));
    };
    // An entry whose taps are all exactly zero is flagged so KernelPower can skip it.
    bool zero = true;
    s.even[e][0] = tap(0);
    zero = zero && s.even[e][0] == 0;
    for (int m = 1; m <= kKernelCentre; ++m) {
      const double a = tap(m), b = tap(-m);
      s.even[e][m] = a + b;
      s.odd[e][m] = a - b;
      zero = zero && a == 0 && b == 0;
    }
    s.zero[e] = zero;
  }
  // These are the cache key that LinearPhaseResponseDb compares before reusing the design.
  std::copy(params, params + kParamCount, s.params.begin());
  s.sampleRate = fs;
}

// |sum over the 8193 taps of k[n] e^-jwn|^2, by Clenshaw's recurrence on the even (cosine)
// and odd (sine) parts: no sin or cos per tap.
double KernelPower(const ResponseScratch& s, int e, double omega) {
  // The centre tap's phase e^-jwc is dropped because it does not change the magnitude. The cosine
  // sum finishes as a0 + c b1 - b2, and the sine sum as sin(w) b1.
  if (s.zero[e]) return 0;
  const double c = std::cos(omega), x2 = 2 * c;
  const double* even = s.even[e].data();
  const double* odd = s.odd[e].data();
  double c1 = 0, c2 = 0, s1 = 0, s2 = 0;
  for (int m = kKernelCentre; m >= 1; --m) {
    const double tc = even[m] + x2 * c1 - c2;
    c2 = c1, c1 = tc;
    const double ts = odd[m] + x2 * s1 - s2;
    s2 = s1, s1 = ts;
  }
  const double C = even[0] + c * c1 - c2;
  const double B = std::sin(omega) * s1;
  return C * C + B * B;
}

std::mutex gSharedScratchLock;
// Created on first use. Callers must hold gSharedScratchLock while using it.
ResponseScratch& SharedScratch() {
  static ResponseScratch scratch;
  return scratch;
}

float Query(ResponseScratch* scratch, float f, const float* rawParams, double fs, int band, int channel) {
  ParamSet params;
  SanitizeParamSet(params.data(), rawParams);
  fs = QueryRate(fs);
  // Minimum Phase evaluates the band filters directly, with the band restriction passed through.
  if (!(params[kPhase] > 0.5f)) return RowDb(StaticResponseMatrix(f, params.data(), fs, band), channel);
  // A single-band query disables the other bands. This changes the cache key, so switching bands
  // redesigns the kernel.
  if (band != kAllBands)
    for (int b = 0; b < kBandCount; ++b)
      if (b != band) params[BandParam(b, kBandEnabled)] = 0;
  if (scratch) return LinearPhaseResponseDb(*scratch, f, params.data(), fs, channel);
  // The lock covers both the design and the evaluation.
  std::lock_guard<std::mutex> lock(gSharedScratchLock);
  return LinearPhaseResponseDb(SharedScratch(), f, params.data(), fs, channel);
}

} // namespace

ResponseMatrix StaticResponseMatrix(float frequencyHz, const float params[kParamCount], double fs, int band) {
  const double omega = Omega(frequencyHz, fs);
  // Scale is a percentage: 100 leaves gains as set, 50 halves them in dB.
  const double scale = params[kScale] * 0.01;
  ResponseMatrix m;
  for (int b = 0; b < kBandCount; ++b) {
    if (band != kAllBands && b != band) continue;
    const float* p = &params[BandParam(b, 0)];
    if (!(p[kBandEnabled] >= 0.5f)) continue;
    BandCascade c;
    DesignBandCascade(c, static_cast<int>(p[kBandType]), p[kBandFrequency], p[kBandGain] * scale, p[kBandQ],
                      static_cast<int>(p[kBandSlope]), fs);
    // Each band's matrix multiplies from the left, so later bands act on earlier bands' outputs.
    m = MultiplyResponse(RoutingMatrix(CascadeResponse(c, omega), static_cast<int>(p[kBandChannel])), m);
  }
  return m;
}

float LinearPhaseResponseDb(ResponseScratch& scratch, float frequencyHz, const float params[kParamCount],
                            double fs, int channel) {
  // The initial rate of 0 never matches a rate from QueryRate, so the first query always designs.
  if (scratch.sampleRate != fs || KernelParamsDiffer(params, scratch.params.data()))
    DesignKernel(scratch, params, fs);
  const double omega = Omega(frequencyHz, fs);
  const int r = channel == 1 ? 1 : 0;
  // Entries 2r and 2r + 1 are row r's two inputs, summed as powers like RowDb.
  const double power = KernelPower(scratch, 2 * r, omega) + KernelPower(scratch, 2 * r + 1, omega);
  return static_cast<float>(10 * std::log10(std::max(power, 1e-12)));
}

float GetBandResponseDb(float frequencyHz, const float params[kParamCount], double sampleRate, unsigned band,
                        int channel) {
  // Bands 12 and above answer 0 dB.
  if (band >= static_cast<unsigned>(kBandCount)) return 0;
  return Query(nullptr, frequencyHz, params, sampleRate, static_cast<int>(band), channel);
}

float GetEqResponseDb(float frequencyHz, const float params[kParamCount], double sampleRate, int channel) {
  return Query(nullptr, frequencyHz, params, sampleRate, kAllBands, channel);
}

float GetBandResponseDb(ResponseScratch& scratch, float frequencyHz, const float params[kParamCount],
                        double sampleRate, unsigned band, int channel) {
  if (band >= static_cast<unsigned>(kBandCount)) return 0;
  return Query(&scratch, frequencyHz, params, sampleRate, static_cast<int>(band), channel);
}

float GetEqResponseDb(ResponseScratch& scratch, float frequencyHz, const float params[kParamCount],
                      double sampleRate, int channel) {
  return Query(&scratch, frequencyHz, params, sampleRate, kAllBands, channel);
}

// ---------------------------------------------------------------------------------------------
// Tail estimate: the latency, the kernel length in Linear Phase, 50 ms, and the time the
// slowest collected section needs to decay by 200 dB beyond its worst-case gain.

namespace {

struct TailSection {
  double b0, b1, b2, a1, a2;
};

void Poles(const TailSection& s, cdouble& p1, cdouble& p2) {
  // Roots of z^2 + a1 z + a2. The complex square root yields the conjugate pair when the
  // discriminant is negative.
  const cdouble root = std::sqrt(cdouble(s.a1 * s.a1 - 4 * s.a2, 0.0));
  p1 = (-s.a1 + root) / 2.0;
  p2 = (-s.a1 - root) / 2.0;
}

// A bound on sum |h[n]| e^(alpha n) for the section's impulse response.
double DecayBound(const TailSection& s, double alpha) {
  cdouble p1, p2;
  Poles(s, p1, p2);
  const double e = std::exp(alpha);
  const double rho = std::min(std::max(std::abs(p1), std::abs(p2)) * e, 0.999999999999);
  // q1 and q2 are h[1] and h[2]. From n = 1 on, h[n] = r1 p1^(n-1) + r2 p2^(n-1), which bounds the
  // weighted sum geometrically. The cap on rho keeps 1 - rho positive.
  const double q1 = s.b1 - s.a1 * s.b0;
  const double q2 = s.b2 - s.a1 * q1 - s.a2 * s.b0;
  // Poles closer than 1e-9 take the repeated-pole form, which avoids dividing by p1 - p2.
  if (std::abs(p1 - p2) > 1e-9) {
    const cdouble r1 = (q2 - p2 * q1) / (p1 - p2);
    const cdouble r2 = q1 - r1;
    return std::fabs(s.b0) + (std::abs(r1) + std::abs(r2)) * e / (1 - rho);
  }
  return std::fabs(s.b0) + std::fabs(q1) * e / (1 - rho) +
         std::abs(q2 - p1 * q1) * e * e / ((1 - rho) * (1 - rho));
}

} // namespace

double EstimateTailSeconds(const float rawParams[kParamCount], double fs) {
  ParamSet params;
  SanitizeParamSet(params.data(), rawParams);
  if (!std::isfinite(fs)) fs = 48000;
  // Rates outside 22050..192000 are clamped; for example, 8000 is treated as 22050.
  fs = std::clamp(fs, 22050.0, 192000.0);
  const bool linear = params[kPhase] > 0.5f;
  // In Linear Phase at 48000 the kernel adds 8193 / 48000, about 0.171 s.
  const double base = kLatency / fs + (linear ? kKernelTaps / fs : 0.0) + 0.05;

  // Sections beyond 120 are not collected.
  TailSection sections[120];
  int count = 0;
  double rho = 0, X = 0;
  auto collect = [&](const BandCascade& c) {
    for (int i = 0; i < c.count && i < kMaxSections && count < 120; ++i) {
      const BiquadSection& q = c.sections[i];
      sections[count++] = {q.b0, q.b1, q.b2, q.a1, q.a2};
      cdouble p1, p2;
      Poles(sections[count - 1], p1, p2);
      rho = std::max({rho, std::abs(p1), std::abs(p2)});
    }
  };

  const double scale = params[kScale] * 0.01;
  for (int b = 0; b < kBandCount; ++b) {
    const float* p = &params[BandParam(b, 0)];
    if (!(p[kBandEnabled] >= 0.5f)) continue;
    const int type = static_cast<int>(p[kBandType]);
    const int slope = static_cast<int>(p[kBandSlope]);
    const double g = p[kBandGain] * scale;
    BandCascade c;
    // In Linear Phase the static bands live in the kernel, so they only add ln(max(Q, 1)) plus
    // |gain| in nepers. For example, Q 4 at 12 dB adds 1.386 + 1.382.
    if (params[kPhase] >= 0.5f) {
      X += std::log(std::max(static_cast<double>(p[kBandQ]), 1.0)) + kLn10Over20 * std::fabs(g);
    } else if (!(IsDynamicType(type) && std::fabs(g) < 1e-7)) {
      DesignBandCascade(c, type, p[kBandFrequency], g, p[kBandQ], slope, fs);
      collect(c);
    }
    if (p[kBandDynamic] > 0.5f && IsDynamicType(type)) {
      // The dynamic range is signed by direction and collected as an extra cascade.
      const double gd = p[kBandRange] * scale * (p[kBandDirection] > 0.5f ? 1 : -1);
      if (!(std::fabs(gd) < 1e-7)) {
        DesignBandCascade(c, type, p[kBandFrequency], gd, p[kBandQ], slope, fs);
        collect(c);
      }
    }
    if (p[kBandListen] > 0.5f) {
      DesignBandCascade(c, kBandPass, p[kBandFrequency], 0, p[kBandQ], 0, fs);
      collect(c);
    }
  }
  // With no sections, or all poles at the origin, nothing rings beyond base.
  if (count == 0 || rho < 1e-9) return base;

  rho = std::min(rho, 0.999999999999);
  // Weighting by e^(alpha n) with alpha half the pole decay rate keeps the bounds finite. For
  // example, rho = 0.999 gives alpha ≈ 0.0005.
  const double alpha = -0.5 * std::log(rho);
  // 23.0259 is 200 dB in nepers. ln 2 covers the two rows, and the input, output and sidechain
  // trims add their worst-case gain.
  double N =
      23.025850929940457 + std::log(2.0) +
      kLn10Over20 * (std::fabs(params[kInput]) + std::fabs(params[kOutput]) + std::fabs(params[kScTrim])) + X;
  for (int i = 0; i < count; ++i)
    N += std::log(std::max(DecayBound(sections[i], alpha), 1.0));
  // The kernel adds its length as a gain bound and its 8193-sample span of decay.
  if (linear) N += std::log(static_cast<double>(kKernelTaps)) + kKernelTaps * alpha;
  // N / alpha samples: for example, N = 30 and alpha = 0.0005 give 60000 samples, 1.25 s at 48000.
  return base + N / (alpha * fs);
}

} // namespace qn
