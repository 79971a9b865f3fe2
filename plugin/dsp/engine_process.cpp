// The per-sample signal path: smoothing, detectors and band dynamics, static and dynamic
// chains, the 4352-sample alignment of every path, the output stage and the periodic jobs.
// Process runs it in chunks of up to 16 samples, stage by stage over each chunk: the same
// operations on the same values as sample by sample, in an order with more independent work.
//
// Audio thread only: no allocation, no locks, nothing thrown. Denormals are flushed for the
// duration of Process (the mode is restored before returning).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define QN_HAVE_MXCSR 1
#endif

#include "plugin/dsp/engine.h"
#include "plugin/dsp/level_log.h"
#include "plugin/dsp/simd_avx.h"
#include "plugin/dsp/sse2.h"

// Left and right travel side by side through the chains (every x86-64 target has SSE2).
#ifndef QN_HAVE_SSE2
#error "the DSP engine needs SSE2"
#endif

namespace qn {
namespace {

constexpr double kPowerFloor = 1e-12; // -120 dB
constexpr double kFadeSnap = 1e-9;
constexpr int32_t kAnalyzerStep = kAnalyzerHop / 4;

// Flush-to-zero and denormals-are-zero while the block runs: decaying filter states and
// tails would otherwise make silence after signal dearer than signal.
class DenormalGuard {
public:
  DenormalGuard() {
#ifdef QN_HAVE_MXCSR
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);
#endif
  }
  ~DenormalGuard() {
#ifdef QN_HAVE_MXCSR
    _mm_setcsr(saved_);
#endif
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
  unsigned saved_ = 0;
};

double Fade(double value, double target, double coef) {
  value += (target - value) * coef;
  return std::fabs(target - value) < kFadeSnap ? target : value;
}

double Finite(double v) {
  return std::isfinite(v) ? v : 0.0;
}

// What is stored or written is the f32 value: a finite double beyond the f32 range becomes
// infinite in the conversion, so the check comes after it.
float FiniteFloat(double v) {
  const float f = static_cast<float>(v);
  return std::isfinite(f) ? f : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Band chains over a chunk

// Each band's weights at each sample of a chunk: its enable fade and its structure crossfade.
struct BandWeights {
  double enable[kRedesignInterval][kBandCount];
  float structure[kRedesignInterval][kBandCount];
  uint8_t steady; // no fade moves in this chunk: every row of enable and structure is the first
};

// Step t runs band b on sample t - b: band b needs band b - 1 of the same sample (one step
// earlier) and its own previous sample, so the bands of one step are independent and their
// recursions overlap instead of queuing behind each other.
template <typename BandSample> inline void Wavefront(int32_t m, BandSample&& run) {
  for (int32_t t = 0; t < m + kBandCount - 1; ++t) {
    const int bLo = std::max(0, t - m + 1), bHi = std::min(kBandCount - 1, t);
    for (int b = bLo; b <= bHi; ++b)
      run(b, t - b);
  }
}

// A flat pair (b = a in every section) with zero state passes its input unchanged, bit for
// bit, and stays at zero state: skipping it changes nothing. Mid and Side routing rebuild
// left and right from sums, so there the pair always runs.
inline bool PassesUnchanged(const BandCascade pair[2], int channel) {
  if (channel == kChannelMid || channel == kChannelSide) return false;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < pair[c].count && i < kMaxSections; ++i) {
      const BiquadSection& s = pair[c].sections[i];
      if (!(s.b0 == 1 && s.b1 == s.a1 && s.b2 == s.a2 && s.z1 == 0 && s.z2 == 0)) return false;
    }
  return true;
}

// Left and right of one sample side by side (lane 0 left, lane 1 right).
inline __m128d Lanes(const double v[2]) {
  return _mm_loadu_pd(v);
}
inline __m128d Lanes(double l, double r) {
  return _mm_set_pd(r, l);
}
inline __m128d Broadcast(double v) {
  return _mm_set1_pd(v);
}

// ProcessRouted through a loaded pair (the bank itself when its counts differ).
inline __m128d Route(StereoCascade& run, BandCascade bank[2], int channel, __m128d x) {
  if (channel == kChannelStereo && run.count) return TickStereo(run, x);
  double l = _mm_cvtsd_f64(x), r = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
  if (!run.count) {
    ProcessRouted(bank, channel, l, r);
    return Lanes(l, r);
  }
  RouteSample(
      channel, l, r, [&](double v) { return TickLane(run, 0, v); },
      [&](double v) { return TickLane(run, 1, v); },
      [&](double& a, double& b) {
        const __m128d y = TickStereo(run, Lanes(a, b));
        a = _mm_cvtsd_f64(y), b = _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
      });
  return Lanes(l, r);
}

// One band on one sample pair: its filter (skipped when flat), crossfaded with the previous
// structure's (when that one still runs), then weighted by the band's enable. Lane by lane the
// arithmetic of the described order: nl = (1 - w) nl + w ol; l += en (nl - l).
inline __m128d StepBand(StereoCascade& run, BandCascade bank[2], int channel, bool flat,
                        BandCascade prevBank[2], int prevChannel, bool prevRuns, double w, double en,
                        __m128d x) {
  __m128d nx = flat ? x : Route(run, bank, channel, x);
  if (w > 0) {
    double ol = _mm_cvtsd_f64(x), orr = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
    if (prevRuns) ProcessRouted(prevBank, prevChannel, ol, orr);
    const __m128d wv = Broadcast(w);
    nx = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(Broadcast(1.0), wv), nx), _mm_mul_pd(wv, Lanes(ol, orr)));
  }
  return _mm_add_pd(x, _mm_mul_pd(Broadcast(en), _mm_sub_pd(nx, x)));
}

// The chain over a chunk when every band is one stereo section (sec[b]) or flat (null; for a
// finite x, x + en (x - x) is x + 0).
void WavefrontSingles(StereoSection* const sec[kBandCount], const double (*en)[kBandCount], double (*io)[2],
                      int32_t m) {
  Wavefront(m, [&](int b, int n) {
    const __m128d x = Lanes(io[n]);
    __m128d out;
    if (sec[b]) {
      const __m128d y = TickStereoSection(*sec[b], x);
      out = _mm_add_pd(x, _mm_mul_pd(Broadcast(en[n][b]), _mm_sub_pd(y, x)));
    } else {
      out = _mm_add_pd(x, _mm_setzero_pd());
    }
    _mm_storeu_pd(io[n], out);
  });
}

// A chain over a chunk: the pairs that run are loaded side by side first (their coefficients
// are fixed within a chunk) and hand their state back after it. Most bands are a single stereo
// section with no structure crossfade (its weight only falls within a chunk, so a chunk that
// starts at 0 stays at 0): those take a short path with the same arithmetic.
void RunChain(BandCascade (*bank)[2], BandCascade (*prevBank)[2], StereoCascade* run,
              const bool flat[kBandCount], const bool prevRuns[kBandCount], const int32_t* channel,
              const int32_t* prevChannel, const BandWeights& w, double (*io)[2], int32_t m) {
  bool single[kBandCount], allShort = true;
  for (int b = 0; b < kBandCount; ++b) {
    if (!flat[b]) LoadStereo(run[b], bank[b][0], bank[b][1]);
    single[b] = !flat[b] && channel[b] == kChannelStereo && run[b].count == 1 && w.structure[0][b] == 0;
    allShort = allShort && (single[b] || (flat[b] && w.structure[0][b] == 0));
  }
  if (allShort) {
    StereoSection* sec[kBandCount];
    for (int b = 0; b < kBandCount; ++b)
      sec[b] = single[b] ? &run[b].sections[0] : nullptr;
    if (UseAvx())
      WavefrontSinglesAvx(sec, w.enable, w.steady, io, m);
    else
      WavefrontSingles(sec, w.enable, io, m);
  } else {
    Wavefront(m, [&](int b, int n) {
      const __m128d x = StepBand(run[b], bank[b], channel[b], flat[b], prevBank[b], prevChannel[b],
                                 prevRuns[b], w.structure[n][b], w.enable[n][b], Lanes(io[n]));
      _mm_storeu_pd(io[n], x);
    });
  }
  for (int b = 0; b < kBandCount; ++b)
    if (!flat[b]) StoreStereoState(run[b], bank[b][0], bank[b][1]);
}

// The band-pass detectors over a chunk, d[n][b] in place, and the band powers: per channel
// P = (1 - p10) d^2 + p10 P, then max((1 - k) P + k max(P0, P1), floor) with k the link.
void DetectorsSse2(StereoSection* const sec[kBandCount], double (*d)[kBandCount][2], double (*P)[2],
                   const double* link, double p10, double (*power)[kRedesignInterval][2], int32_t m) {
  const __m128d keep = Broadcast(1 - p10), pole = Broadcast(p10), floor = Broadcast(kPowerFloor);
  for (int32_t n = 0; n < m; ++n) {
    const __m128d k = Broadcast(link[n]), unlinked = Broadcast(1 - link[n]);
    for (int b = 0; b < kBandCount; ++b) {
      const __m128d x = TickStereoSection(*sec[b], Lanes(d[n][b]));
      _mm_storeu_pd(d[n][b], x);
      const __m128d p = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(keep, x), x), _mm_mul_pd(pole, Lanes(P[b])));
      _mm_storeu_pd(P[b], p);
      const __m128d louder = _mm_max_pd(p, _mm_shuffle_pd(p, p, 1));
      _mm_storeu_pd(power[b][n],
                    _mm_max_pd(_mm_add_pd(_mm_mul_pd(unlinked, p), _mm_mul_pd(k, louder)), floor));
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Dynamics caches

// Detector powers outside which a band's gain target needs no logarithm: Downward is idle
// below threshold - knee/2 and at its Range above threshold + max(knee/2, Range/r); Upward is
// idle above threshold + knee/2 and below -100 dB, and at its Range between -90 dB and
// threshold - max(knee/2, Range/r).
void EQEngine::UpdateDynamicsLimits(int band) {
  const float* p = &smoothed[BandParam(band, 0)];
  SetDynamicsLimits(band, p[kBandThreshold], p[kBandKnee], p[kBandRatio], p[kBandRange]);
}

void EQEngine::SetDynamicsLimits(int band, float threshold, float knee, float ratio, float range) {
  DynamicsLimits& d = dynamicsLimits[band];
  if (d.valid && threshold == d.threshold && knee == d.knee && ratio == d.ratio && range == d.range) return;
  d.threshold = threshold, d.knee = knee, d.ratio = ratio, d.range = range;
  // Widened by a hair, so values at a boundary still go through the full formula.
  const double lo = 1 - 1e-9, hi = 1 + 1e-9;
  d.idleBelow = std::pow(10.0, (threshold - knee * 0.5) * 0.1) * lo;
  d.idleAbove = std::pow(10.0, (threshold + knee * 0.5) * 0.1) * hi;
  const double r = 1.0f - 1.0f / ratio;
  d.r = r;
  if (r > 0) {
    const double reach = std::max(knee * 0.5, range / r);
    d.cutAtRange = std::pow(10.0, (threshold + reach) * 0.1) * hi;
    d.boostAtRange = std::pow(10.0, (threshold - reach) * 0.1) * lo;
  } else {
    d.cutAtRange = HUGE_VAL, d.boostAtRange = 0;
  }
  d.valid = 1;
}

// ---------------------------------------------------------------------------------------------
// Linear path at rest

// In Minimum Phase the convolution's output is weighted by 0. While the mix rests there, only
// the input spectra are kept (a finished kernel takes over at once, nobody hears it), and the
// convolution of the current hop is rebuilt from them when the linear path is needed again:
// the same output as if it had run all along.
void EQEngine::RunHop() {
  const bool rest = phaseMix == 0 && live[kPhase] == 0 && kernelFadeRemaining == 0;
  if (!rest) {
    if (linearPathResting) WakeLinearPath(false);
    ConvolveHop();
    return;
  }
  TransformInputHop();
  if (kernelReady) activeSlot = 1 - activeSlot, kernelReady = 0;
  inputSlot = (inputSlot + 1) % kPartitions;
  linearPathResting = 1;
}

// At a hop boundary the active tail must hold the previous hop's overlap; in the middle of a
// hop the output hop must also be the one computed at the last boundary.
void EQEngine::WakeLinearPath(bool midHop) {
  const int slot = inputSlot;
  std::memset(activeTail, 0, sizeof(activeTail));
  if (midHop) {
    inputSlot = (slot + kPartitions - 2) % kPartitions;
    ConvolveKernel(activeSlot, activeTail, scratchHop);
    inputSlot = (slot + kPartitions - 1) % kPartitions;
    ConvolveKernel(activeSlot, activeTail, outputHop);
  } else {
    inputSlot = (slot + kPartitions - 1) % kPartitions;
    ConvolveKernel(activeSlot, activeTail, scratchHop);
  }
  inputSlot = slot;
  linearPathResting = 0;
}

// ---------------------------------------------------------------------------------------------
// Processing: what one call and one chunk carry from step to step

// What lasts for one call of Process.
struct EQEngine::Block {
  const float* inL;
  const float* inR;
  const float* scL;
  const float* scR;
  float* outL;
  float* outR;
  uint8_t sidechainConnected;
  double bypassTarget;
  float structureStep; // a structure crossfade's fall per sample: 5 ms
  // The continuous values still on their way to the live ones; the list only shrinks.
  int32_t moving[kParamCount];
  int32_t movingCount;
  // Bands whose limits (threshold, knee, ratio, range) are being smoothed: only these can change
  // within the block, since the moving list only shrinks.
  bool limitsMoving[kBandCount];
  int32_t limitBands[kBandCount], limitBandCount;
  // Trims and gains, recomputed only when their smoothed value moves.
  float inputDb, scTrimDb, outputDb;
  double inGain, scGain, outGain;
  double inPk, wetPk, outPk;
  uint8_t external;
  double lastPower[kBandCount][2];
};

// What the steps of one chunk hand to each other, per sample. A local of Process (about 19 KB
// of stack), and the steps are inlined there, so the compiler knows it aliases nothing in the
// engine. The left-right pairs start on 16 bytes, so SSE instructions take them as operands.
struct EQEngine::Chunk {
  alignas(16) double raw[kRedesignInterval][2];     // untrimmed input
  alignas(16) double trimmed[kRedesignInterval][2]; // trimmed input
  alignas(16) double side[kRedesignInterval][2];    // sidechain input, untrimmed
  double scGain[kRedesignInterval], link[kRedesignInterval];
  uint8_t moved[kRedesignInterval];                 // some band's limits may have moved
  float dynamics[kRedesignInterval][kBandCount][4]; // threshold, knee, ratio, range of those bands
  alignas(16) double x[kRedesignInterval][2];       // static chain, in place
  alignas(16) double y[kRedesignInterval][2];       // dynamic chain, in place
  BandWeights weights;
  double listenWeight[kRedesignInterval][kBandCount];
  // Detector inputs, then the band-pass outputs; the linked detector powers; the gain targets (dB).
  alignas(16) double detector[kRedesignInterval][kBandCount][2];
  alignas(16) double power[kBandCount][kRedesignInterval][2];
  alignas(16) double target[kBandCount][kRedesignInterval][2];
  bool listening;                      // some band's Listen weight is above 0
  double listen[kRedesignInterval][3]; // left, right, weight sum
  double dry[kRedesignInterval][2], lis[kRedesignInterval][2], lisWeight[kRedesignInterval];
  double phase[kRedesignInterval], mix[kRedesignInterval], delta[kRedesignInterval];
  double outGain[kRedesignInterval];
};

// ---------------------------------------------------------------------------------------------
// Processing steps

QN_INLINE void EQEngine::BeginBlock(Block& blk, const float* const* inputs, float* const* outputs,
                                    uint8_t hostBypass, const float* const* sidechain,
                                    uint8_t sidechainConnected) {
  blk.outL = outputs[0];
  blk.outR = outputs[1];
  blk.inL = inputs ? inputs[0] : nullptr;
  blk.inR = blk.inL ? (inputs[1] ? inputs[1] : blk.inL) : nullptr;
  blk.scL = sidechain ? sidechain[0] : nullptr;
  blk.scR = blk.scL ? (sidechain[1] ? sidechain[1] : blk.scL) : nullptr;
  blk.sidechainConnected = sidechainConnected;

  if (linearPathResting && live[kPhase] != 0) WakeLinearPath(true);

  const bool bypassed = hostBypass || live[kBypass] > 0.5f;
  if (!firstBlockDone) {
    bypassMix = bypassed ? 1 : 0;
    firstBlockDone = 1;
  }
  blk.bypassTarget = bypassed ? 1 : 0;
  blk.structureStep = static_cast<float>(1 / (sampleRate * 0.005));

  // Discrete values switch at once; only the moving continuous ones are smoothed per sample.
  blk.movingCount = 0;
  for (int i = 0; i < kParamCount; ++i) {
    const double t = live[i];
    if (discrete[i]) {
      smoothState[i] = t;
      smoothed[i] = live[i];
    } else if (smoothState[i] != t) {
      blk.moving[blk.movingCount++] = i;
    }
  }

  blk.inPk = 0, blk.wetPk = 0, blk.outPk = 0;
  blk.external = 0;
  blk.inputDb = smoothed[kInput], blk.scTrimDb = smoothed[kScTrim], blk.outputDb = smoothed[kOutput];
  blk.inGain = std::pow(10.0, blk.inputDb * 0.05);
  blk.scGain = std::pow(10.0, blk.scTrimDb * 0.05);
  blk.outGain = std::pow(10.0, blk.outputDb * 0.05);

  std::memset(blk.lastPower, 0, sizeof(blk.lastPower));
  for (int b = 0; b < kBandCount; ++b)
    UpdateDynamicsLimits(b);
  std::memset(blk.limitsMoving, 0, sizeof(blk.limitsMoving));
  blk.limitBandCount = 0;
  for (int32_t j = 0; j < blk.movingCount; ++j) {
    if (blk.moving[j] < kGlobalParamCount) continue;
    const int b = (blk.moving[j] - kGlobalParamCount) / kBandFieldCount;
    const int field = (blk.moving[j] - kGlobalParamCount) % kBandFieldCount;
    if (!blk.limitsMoving[b] &&
        (field == kBandThreshold || field == kBandKnee || field == kBandRatio || field == kBandRange))
      blk.limitsMoving[b] = true, blk.limitBands[blk.limitBandCount++] = b;
  }
}

// The block runs in chunks that end wherever band coefficients, the convolution hop or the
// analyzer can change (at most 16 samples).
QN_INLINE int32_t EQEngine::ChunkLength(int32_t left) const {
  const int32_t m = std::min<int32_t>(left, kRedesignInterval - redesignCounter % kRedesignInterval);
  return std::min<int32_t>(m, std::min(kHop - hopPos, kAnalyzerStep - analyzerHopCounter % kAnalyzerStep));
}

// Parameter smoothing for one sample, two values per register (lane by lane the operations of
// one); those that reach their target leave the list.
QN_INLINE void EQEngine::SmoothParameters(Block& blk) {
  int32_t* moving = blk.moving;
  int32_t movingCount = blk.movingCount;
  bool arrived = false;
  int32_t j = 0;
  for (; j + 2 <= movingCount; j += 2) {
    const __m128d c20Lanes = Broadcast(c20), one = Broadcast(1.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const int i0 = moving[j], i1 = moving[j + 1];
    const __m128d t = Lanes(live[i0], live[i1]), state = Lanes(smoothState[i0], smoothState[i1]);
    const __m128d s = _mm_add_pd(state, _mm_mul_pd(_mm_sub_pd(t, state), c20Lanes));
    // std::max(|t|, 1) is maxpd(1, |t|).
    const __m128d far = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(t, s), absMask),
                                     _mm_mul_pd(_mm_max_pd(one, _mm_and_pd(t, absMask)), Broadcast(1e-10)));
    const __m128d v = _mm_or_pd(_mm_and_pd(far, s), _mm_andnot_pd(far, t));
    _mm_store_sd(&smoothState[i0], v), _mm_storeh_pd(&smoothState[i1], v);
    const __m128 f = _mm_cvtpd_ps(v);
    _mm_store_ss(&smoothed[i0], f), _mm_store_ss(&smoothed[i1], _mm_shuffle_ps(f, f, 1));
    arrived = arrived || _mm_movemask_pd(_mm_cmpeq_pd(v, t)) != 0;
  }
  for (; j < movingCount; ++j) {
    const int i = moving[j];
    const double t = live[i];
    const double s = smoothState[i] + (t - smoothState[i]) * c20;
    const double v = std::fabs(t - s) > std::max(std::fabs(t), 1.0) * 1e-10 ? s : t;
    smoothState[i] = v;
    smoothed[i] = static_cast<float>(v);
    arrived = arrived || v == t;
  }
  if (arrived)
    for (j = 0; j < movingCount;) {
      if (smoothState[moving[j]] == static_cast<double>(live[moving[j]]))
        moving[j] = moving[--movingCount];
      else
        ++j;
    }
  blk.movingCount = movingCount;
  if (smoothed[kInput] != blk.inputDb)
    blk.inputDb = smoothed[kInput], blk.inGain = std::pow(10.0, blk.inputDb * 0.05);
  if (smoothed[kScTrim] != blk.scTrimDb)
    blk.scTrimDb = smoothed[kScTrim], blk.scGain = std::pow(10.0, blk.scTrimDb * 0.05);
  if (smoothed[kOutput] != blk.outputDb)
    blk.outputDb = smoothed[kOutput], blk.outGain = std::pow(10.0, blk.outputDb * 0.05);
}

// Smoothing, intake (trims, input meter) and the redesign every 16 samples, sample by sample;
// what the later steps read of the smoothed values goes into the chunk.
QN_INLINE void EQEngine::TakeInput(Block& blk, Chunk& ch, int32_t n0, int32_t m) {
  const float* const inL = blk.inL;
  const float* const inR = blk.inR;
  const float* const scL = blk.scL;
  const float* const scR = blk.scR;
  double inPk = blk.inPk;
  for (int32_t n = 0; n < m; ++n) {
    const bool moved = blk.limitBandCount > 0 && blk.movingCount > 0;
    SmoothParameters(blk);

    const double L = inL ? Finite(inL[n0 + n]) : 0.0;
    const double R = inR ? Finite(inR[n0 + n]) : 0.0;
    ch.side[n][0] = scL ? Finite(scL[n0 + n]) : 0.0;
    ch.side[n][1] = scR ? Finite(scR[n0 + n]) : 0.0;
    const double xL = L * blk.inGain, xR = R * blk.inGain;
    inPk = std::max(inPk, std::max(std::fabs(L), std::fabs(R)));

    if (redesignCounter % kRedesignInterval == 0) RedesignBands();
    ++redesignCounter;

    ch.raw[n][0] = L, ch.raw[n][1] = R;
    ch.trimmed[n][0] = xL, ch.trimmed[n][1] = xR;
    ch.x[n][0] = xL, ch.x[n][1] = xR;
    ch.scGain[n] = blk.scGain;
    ch.link[n] = smoothed[kStereoLink] * 0.01;
    ch.moved[n] = moved;
    if (moved)
      for (int j = 0; j < blk.limitBandCount; ++j) {
        const int b = blk.limitBands[j];
        const float* p = &smoothed[BandParam(b, 0)];
        float* d = ch.dynamics[n][b];
        d[0] = p[kBandThreshold], d[1] = p[kBandKnee], d[2] = p[kBandRatio], d[3] = p[kBandRange];
      }
    ch.listen[n][0] = ch.listen[n][1] = ch.listen[n][2] = 0;
    ch.phase[n] = smoothed[kPhase];
    ch.mix[n] = smoothed[kMix] * 0.01;
    ch.delta[n] = smoothed[kDelta];
    ch.outGain[n] = blk.outGain;
  }
  blk.inPk = inPk;
}

// Each band's discrete fields: fixed for the block.
QN_INLINE void EQEngine::ReadBandFlags(Block& blk) {
  for (int b = 0; b < kBandCount; ++b) {
    const float* p = &smoothed[BandParam(b, 0)];
    BandFlags& f = bandFlags[b];
    f.enabled = p[kBandEnabled] > 0.5f;
    f.external = f.enabled && p[kBandDetector] > 0.5f && blk.sidechainConnected;
    if (f.external) blk.external = 1;
    f.listenTarget = f.enabled && p[kBandListen] > 0.5f ? 1 : 0;
    f.enableTarget = f.enabled ? 1 : 0;
    f.channel = static_cast<int>(p[kBandChannel]);
    f.dynamic = f.enabled && p[kBandDynamic] > 0.5f && IsDynamicType(static_cast<int>(p[kBandType]));
  }
}

// The band fades over the chunk: enable, structure crossfade and Listen. At their targets they
// stay put for the whole chunk. Usually all of them are: then every row is the same.
QN_INLINE void EQEngine::AdvanceFades(const Block& blk, Chunk& ch, int32_t m) {
  BandWeights& w = ch.weights;
  bool still[kBandCount], steady = true;
  for (int b = 0; b < kBandCount; ++b) {
    const BandFlags& f = bandFlags[b];
    still[b] = enableFade[b] == f.enableTarget && structureFade[b] == 0 && listenFade[b] == f.listenTarget;
    steady = steady && still[b];
  }
  w.steady = steady;
  if (steady) {
    for (int32_t n = 0; n < m; ++n) {
      std::memcpy(w.enable[n], enableFade, sizeof(enableFade));
      std::memset(w.structure[n], 0, sizeof(w.structure[n]));
      std::memcpy(ch.listenWeight[n], listenFade, sizeof(listenFade));
    }
    return;
  }
  for (int b = 0; b < kBandCount; ++b) {
    const BandFlags& f = bandFlags[b];
    if (still[b]) {
      for (int32_t n = 0; n < m; ++n) {
        w.enable[n][b] = enableFade[b];
        w.structure[n][b] = 0;
        ch.listenWeight[n][b] = listenFade[b];
      }
      continue;
    }
    for (int32_t n = 0; n < m; ++n) {
      if (enableFade[b] != f.enableTarget) enableFade[b] = Fade(enableFade[b], f.enableTarget, c5);
      if (structureFade[b] != 0) structureFade[b] = std::max(0.0f, structureFade[b] - blk.structureStep);
      if (listenFade[b] != f.listenTarget) listenFade[b] = Fade(listenFade[b], f.listenTarget, c5);
      w.enable[n][b] = enableFade[b];
      w.structure[n][b] = structureFade[b];
      ch.listenWeight[n][b] = listenFade[b];
    }
  }
}

// Each band's detector input: the trimmed input or the side chain, times SC Trim; Mid and Side
// bands detect (L + R)/2 or (L - R)/2 on both channels.
QN_INLINE void EQEngine::FeedDetectors(Chunk& ch, int32_t m) {
  double scaled[2][kRedesignInterval][2]; // trimmed input and side chain, times SC Trim
  for (int32_t n = 0; n < m; ++n) {
    const __m128d scGainN = Broadcast(ch.scGain[n]);
    _mm_storeu_pd(scaled[0][n], _mm_mul_pd(Lanes(ch.trimmed[n]), scGainN));
    _mm_storeu_pd(scaled[1][n], _mm_mul_pd(Lanes(ch.side[n]), scGainN));
  }
  bool listening = false;
  for (int b = 0; b < kBandCount; ++b) {
    const BandFlags& f = bandFlags[b];
    listening = listening || ch.listenWeight[0][b] > 0 || ch.listenWeight[m - 1][b] > 0;
    const double(*in)[2] = scaled[f.external ? 1 : 0];
    if (f.channel == kChannelMid || f.channel == kChannelSide) {
      for (int32_t n = 0; n < m; ++n) {
        const double v = f.channel == kChannelMid ? (in[n][0] + in[n][1]) / 2 : (in[n][0] - in[n][1]) / 2;
        ch.detector[n][b][0] = ch.detector[n][b][1] = v;
      }
    } else {
      for (int32_t n = 0; n < m; ++n)
        _mm_storeu_pd(ch.detector[n][b], Lanes(in[n]));
    }
  }
  ch.listening = listening;
}

// The band-pass detectors over the chunk (two bands per register where AVX is available),
// ch.detector in place, and the linked band powers.
QN_INLINE void EQEngine::RunDetectors(Chunk& ch, int32_t m) {
  double(*d)[kBandCount][2] = ch.detector;
  StereoSection* sec[kBandCount];
  bool loaded = true;
  for (int b = 0; b < kBandCount; ++b) {
    LoadStereo(runDetector[b], detectorBank[b][0], detectorBank[b][1]);
    sec[b] = &runDetector[b].sections[0];
    loaded = loaded && runDetector[b].count == 1;
  }
  if (!loaded) { // not the one band-pass section the redesign makes: the pairs themselves
    for (int32_t n = 0; n < m; ++n)
      for (int b = 0; b < kBandCount; ++b) {
        TickPair(detectorBank[b][0], detectorBank[b][1], d[n][b][0], d[n][b][1]);
        double* P = detectorPower[b];
        P[0] = (1 - p10) * d[n][b][0] * d[n][b][0] + p10 * P[0];
        P[1] = (1 - p10) * d[n][b][1] * d[n][b][1] + p10 * P[1];
        const double louder = std::max(P[0], P[1]);
        for (int c = 0; c < 2; ++c)
          ch.power[b][n][c] = std::max((1 - ch.link[n]) * P[c] + ch.link[n] * louder, kPowerFloor);
      }
    return;
  }
  if (UseAvx())
    DetectorsAvx(sec, d, detectorPower, ch.link, p10, ch.power, m);
  else
    DetectorsSse2(sec, d, detectorPower, ch.link, p10, ch.power, m);
  for (int b = 0; b < kBandCount; ++b)
    StoreStereoState(runDetector[b], detectorBank[b][0], detectorBank[b][1]);
}

// The Listen sums: each listening band's band-pass output as its channel passes it, weighted by
// its Listen fade.
QN_INLINE void EQEngine::SumListen(Chunk& ch, int32_t m) {
  if (!ch.listening) return;
  for (int32_t n = 0; n < m; ++n)
    for (int b = 0; b < kBandCount; ++b) {
      const double l = ch.listenWeight[n][b];
      if (!(l > 0)) continue;
      const int channel = bandFlags[b].channel;
      const double dL = ch.detector[n][b][0], dR = ch.detector[n][b][1];
      double pl = dL, pr = dR;
      if (channel == kChannelLeft)
        pr = 0;
      else if (channel == kChannelRight)
        pl = 0;
      else if (channel == kChannelSide)
        pr = -dL;
      ch.listen[n][0] += l * pl, ch.listen[n][1] += l * pr, ch.listen[n][2] += l;
    }
}

// Gain targets band by band: the limits follow each band's thresholds.
QN_INLINE void EQEngine::GainTargets(Block& blk, Chunk& ch, int32_t m) {
  bool anyMoved = false;
  for (int32_t n = 0; n < m; ++n)
    anyMoved = anyMoved || ch.moved[n];
  const bool avx = UseAvx();
  for (int b = 0; b < kBandCount; ++b) {
    double(*target)[2] = ch.target[b];
    const double(*power)[2] = ch.power[b];
    blk.lastPower[b][0] = power[m - 1][0], blk.lastPower[b][1] = power[m - 1][1];
    if (!bandFlags[b].dynamic) {
      std::memset(ch.target[b], 0, sizeof(ch.target[b]));
      continue;
    }
    const DynamicsLimits& limits = dynamicsLimits[b];
    const bool upward = smoothed[BandParam(b, kBandDirection)] > 0.5f;
    if (!anyMoved || !blk.limitsMoving[b]) {
      if (avx) {
        GainTargetsAvx(limits, upward, power, target, m);
        continue;
      }
      // Fixed limits (a local copy the compiler can keep in registers) and direction.
      const DynamicsLimits d = limits;
      auto targets = [&](auto direction) {
        for (int32_t n = 0; n < m; ++n) {
          const double* pw = power[n];
          target[n][0] = GainTarget(d, direction.value, pw[0]);
          target[n][1] = pw[1] == pw[0] ? target[n][0] : GainTarget(d, direction.value, pw[1]);
        }
      };
      if (upward)
        targets(std::true_type{});
      else
        targets(std::false_type{});
      continue;
    }
    for (int32_t n = 0; n < m; ++n) {
      if (ch.moved[n]) { // thresholds may be moving
        const float* d = ch.dynamics[n][b];
        if (!(limits.valid && d[0] == limits.threshold && d[1] == limits.knee && d[2] == limits.ratio &&
              d[3] == limits.range))
          SetDynamicsLimits(b, d[0], d[1], d[2], d[3]);
      }
      const double* pw = power[n];
      target[n][0] = GainTarget(limits, upward, pw[0]);
      // Linked channels share one power: reuse the first channel's target.
      target[n][1] = pw[1] == pw[0] ? target[n][0] : GainTarget(limits, upward, pw[1]);
    }
  }
}

// Gain ballistics, both channels at once: attack when the target is further from 0 than the
// gain, release otherwise, picked with a mask (the choice flips unpredictably). The gain history
// hands back the gains of 4352 samples ago, which the dynamic chain applies.
QN_INLINE void EQEngine::Ballistics(Chunk& ch, int32_t m) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  int32_t pos = ringPos;
  for (int32_t n = 0; n < m; ++n) {
    for (int b = 0; b < kBandCount; ++b) {
      const __m128d t = Lanes(ch.target[b][n]), g = Lanes(dynamicGainDb[b]);
      const __m128d attack = _mm_cmpgt_pd(_mm_and_pd(t, absMask), _mm_and_pd(g, absMask));
      const __m128d coef = _mm_or_pd(_mm_and_pd(attack, Broadcast(attackCoef[b])),
                                     _mm_andnot_pd(attack, Broadcast(releaseCoef[b])));
      const __m128d next = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(Broadcast(1.0), coef), t), _mm_mul_pd(coef, g));
      _mm_storeu_pd(dynamicGainDb[b], next);
      // The pair written 4352 samples ago, then this one (as static_cast<float>).
      float* h = GainHistoryAt(pos) + 2 * b;
      _mm_storeu_pd(delayedGainDb[b],
                    _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(h)))));
      _mm_store_sd(reinterpret_cast<double*>(h), _mm_castps_pd(_mm_cvtpd_ps(next)));
    }
    if (++pos >= kLatency) pos = 0;
  }
}

QN_INLINE void EQEngine::RunStaticChain(Chunk& ch, int32_t m) {
  bool flat[kBandCount], prevRuns[kBandCount];
  for (int b = 0; b < kBandCount; ++b) {
    flat[b] = PassesUnchanged(staticBank[b], designedChannel[b]);
    prevRuns[b] = true;
  }
  RunChain(staticBank, prevStaticBank, runStatic, flat, prevRuns, designedChannel, prevChannel, ch.weights,
           ch.x, m);
}

// The alignment rings (each is read before it is written, so what comes out is 4352 samples
// old), the phase mix and the linear-phase path mixed with the delayed static chain.
QN_INLINE void EQEngine::AlignPaths(Chunk& ch, int32_t m) {
  for (int32_t n = 0; n < m; ++n) {
    int32_t pos = ringPos + n;
    if (pos >= kLatency) pos -= kLatency;
    float* ring = DelayAt(pos);
    ch.dry[n][0] = ring[kRingDryL], ch.dry[n][1] = ring[kRingDryR];
    ring[kRingDryL] = static_cast<float>(ch.raw[n][0]), ring[kRingDryR] = static_cast<float>(ch.raw[n][1]);
    const double eqL = ring[kRingEqL], eqR = ring[kRingEqR];
    ring[kRingEqL] = FiniteFloat(ch.x[n][0]);
    ring[kRingEqR] = FiniteFloat(ch.x[n][1]);
    ch.lis[n][0] = ring[kRingListenL], ch.lis[n][1] = ring[kRingListenR];
    // The Listen weight travels with the Listen signal, so both switch in step with the audio.
    ch.lisWeight[n] = ring[kRingListenWeight];
    const double listenSum = ch.listen[n][2];
    if (listenSum > 1e-6) {
      const double d = std::max(listenSum, 1.0);
      ring[kRingListenL] = FiniteFloat(ch.listen[n][0] / d);
      ring[kRingListenR] = FiniteFloat(ch.listen[n][1] / d);
    } else {
      ring[kRingListenL] = 0, ring[kRingListenR] = 0;
    }
    ring[kRingListenWeight] = static_cast<float>(listenSum);

    // Phase mix (at its target it stays put).
    const double phase = ch.phase[n];
    if (phaseMix != phase) {
      phaseMix += (phase - phaseMix) * c20;
      if (std::fabs(phase - phaseMix) < 2e-4) phaseMix = phase;
    }

    inputHop[0][hopPos + n] = FiniteFloat(ch.trimmed[n][0]);
    inputHop[1][hopPos + n] = FiniteFloat(ch.trimmed[n][1]);
    ch.y[n][0] = outputHop[0][hopPos + n] * phaseMix + (1 - phaseMix) * eqL;
    ch.y[n][1] = outputHop[1][hopPos + n] * phaseMix + (1 - phaseMix) * eqR;
  }
}

// The dynamic chain on the aligned wet signal, with the delayed gains.
QN_INLINE void EQEngine::RunDynamicChain(Chunk& ch, int32_t m) {
  bool flat[kBandCount], prevRuns[kBandCount];
  for (int b = 0; b < kBandCount; ++b) {
    flat[b] = !IsDynamicType(designedType[b]) || PassesUnchanged(dynamicBank[b], designedChannel[b]);
    prevRuns[b] = IsDynamicType(prevType[b]);
  }
  RunChain(dynamicBank, prevDynamicBank, runDynamic, flat, prevRuns, designedChannel, prevChannel, ch.weights,
           ch.y, m);
}

// The output stage (mix, delta, Listen, output trim, bypass), the meters and the analyzer feed,
// then per sample the positions and the periodic jobs.
QN_INLINE void EQEngine::OutputStage(Block& blk, Chunk& ch, int32_t n0, int32_t m) {
  float* const outL = blk.outL;
  float* const outR = blk.outR;
  const double bypassTarget = blk.bypassTarget;
  double wetPk = blk.wetPk, outPk = blk.outPk;
  for (int32_t n = 0; n < m; ++n) {
    const double yL = ch.y[n][0], yR = ch.y[n][1];
    const double dryL = ch.dry[n][0], dryR = ch.dry[n][1];
    const double mix = ch.mix[n], outGainN = ch.outGain[n];
    // At their targets the fades stay put (Fade would return the target): skip the chain.
    if (bypassMix != bypassTarget) bypassMix = Fade(bypassMix, bypassTarget, c3);
    if (deltaFade != ch.delta[n]) deltaFade = Fade(deltaFade, ch.delta[n], c5);
    const double beta = bypassMix, delta = deltaFade;
    const double lambda = std::clamp(ch.lisWeight[n], 0.0, 1.0);
    auto output = [&](double dry, double y, double lis) {
      const double blend = ((1 - mix) * dry + mix * y) * (1 - delta) + (dry - y) * delta;
      return ((blend * (1 - lambda) + lis * lambda) * outGainN) * (1 - beta) + dry * beta;
    };
    const float oL = FiniteFloat(output(dryL, yL, ch.lis[n][0]));
    const float oR = FiniteFloat(output(dryR, yR, ch.lis[n][1]));
    wetPk = std::max(wetPk, std::max(std::fabs(yL), std::fabs(yR)));
    if (outL) outL[n0 + n] = oL;
    if (outR) outR[n0 + n] = oR;
    outPk = std::max(outPk, static_cast<double>(std::max(std::fabs(oL), std::fabs(oR))));

    AnalyzerRing(0)[analyzerWrite] = cfloat(static_cast<float>(dryL), static_cast<float>(dryR));
    AnalyzerRing(1)[analyzerWrite] = cfloat(oL, oR);
    analyzerWrite = (analyzerWrite + 1) % kAnalyzerSize;
    RunPeriodicJobs();
  }
  blk.wetPk = wetPk, blk.outPk = outPk;
}

// After each sample: the three analyzer jobs a quarter hop apart (each at the end of a chunk),
// the positions, the convolution at a hop boundary and one kernel-build step.
QN_INLINE void EQEngine::RunPeriodicJobs() {
  if (++analyzerHopCounter >= kAnalyzerHop) {
    analyzerHopCounter = 0;
    UpdateAnalyzer();
  } else if (analyzerHopCounter == kAnalyzerStep) {
    PublishCurves();
  } else if (analyzerHopCounter == 2 * kAnalyzerStep) {
    AnalyzeOutput();
  }
  if (++ringPos >= kLatency) ringPos = 0;
  if (++hopPos >= kHop) {
    hopPos = 0;
    RunHop();
  }
  // An idle build with nothing to compare does nothing: the call is left out then.
  if (buildState != KernelBuildState::Idle || kernelCheckDue) StepKernelBuild();
}

// The editor reads these between blocks: the last sample's values are what it can see.
QN_INLINE void EQEngine::PublishBlock(const Block& blk) {
  const double scale = smoothed[kScale] * 0.01;
  for (int b = 0; b < kBandCount; ++b) {
    const int c = static_cast<int>(smoothed[BandParam(b, kBandChannel)]) == kChannelRight ? 1 : 0;
    publishedBandLevelDb[b].store(static_cast<float>(10 * Log10(blk.lastPower[b][c])),
                                  std::memory_order_relaxed);
    publishedBandGainDb[b].store(static_cast<float>(scale * delayedGainDb[b][c]), std::memory_order_relaxed);
  }
  inPeak.store(static_cast<float>(blk.inPk), std::memory_order_relaxed);
  // The wet signal is f64 and may exceed the f32 range: the meter shows the largest f32 then.
  wetPeak.store(static_cast<float>(std::min(blk.wetPk, static_cast<double>(FLT_MAX))),
                std::memory_order_relaxed);
  outPeak.store(static_cast<float>(blk.outPk), std::memory_order_relaxed);
  publishedSidechain.store(blk.sidechainConnected ? 1 : 0, std::memory_order_relaxed);
  publishedExternal.store(blk.external, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Processing

// Each stage runs over a whole chunk; the band chains advance in a wavefront (see RunChain), the
// same arithmetic in another order.
void EQEngine::Process(const float* const* inputs, float* const* outputs, int32_t nFrames, uint8_t hostBypass,
                       const float* const* sidechain, uint8_t sidechainConnected) {
  if (nFrames < 1 || !outputs) return;
  if (!prepared) {
    for (float* out : {outputs[0], outputs[1]})
      if (out) std::memset(out, 0, sizeof(float) * nFrames);
    return;
  }
  DenormalGuard denormals;
  Block blk;
  BeginBlock(blk, inputs, outputs, hostBypass, sidechain, sidechainConnected);
  Chunk ch;
  for (int32_t n0 = 0, m = 0; n0 < nFrames; n0 += m) {
    m = ChunkLength(nFrames - n0);
    TakeInput(blk, ch, n0, m);
    // Detectors and dynamics in passes, each with the independent dimension innermost, so the
    // recursions of different bands overlap instead of queuing: detector powers (sample by
    // sample), gain targets (band by band), gain smoothing (sample by sample).
    ReadBandFlags(blk);
    AdvanceFades(blk, ch, m);
    FeedDetectors(ch, m);
    RunDetectors(ch, m);
    SumListen(ch, m);
    GainTargets(blk, ch, m);
    Ballistics(ch, m);
    RunStaticChain(ch, m);
    AlignPaths(ch, m);
    RunDynamicChain(ch, m);
    OutputStage(blk, ch, n0, m);
  }
  PublishBlock(blk);
}

} // namespace qn
