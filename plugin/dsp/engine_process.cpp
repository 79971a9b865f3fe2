// The per-sample signal path: smoothing, detectors and band dynamics, static and dynamic
// chains, the 4352-sample alignment of every path, the output stage and the periodic jobs.
//
// Audio thread only: no allocation, no locks, nothing thrown. Denormals are flushed for the
// duration of Process (the mode is restored before returning).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define QN_HAVE_MXCSR 1
#endif

#include "plugin/dsp/engine.h"
#include "plugin/dsp/level_log.h"

namespace qn {
namespace {

constexpr double kPowerFloor = 1e-12; // -120 dB
constexpr double kFadeSnap = 1e-9;

bool IsDynamicType(int type) {
  return type == kBell || type == kLowShelf || type == kHighShelf || type == kTilt;
}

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

double Soft(double x, double knee) {
  if (x <= -knee / 2) return 0;
  if (x >= knee / 2) return x;
  return knee > 0 ? (x + knee / 2) * (x + knee / 2) / (2 * knee) : std::max(x, 0.0);
}

double Fade(double value, double target, double coef) {
  value += (target - value) * coef;
  return std::fabs(target - value) < kFadeSnap ? target : value;
}

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// ---------------------------------------------------------------------------------------------
// Dynamics caches

} // namespace

// ---------------------------------------------------------------------------------------------
// Dynamics caches

// Detector powers outside which a band's gain target needs no logarithm: Downward is idle
// below threshold - knee/2 and at its Range above threshold + max(knee/2, Range/r); Upward is
// idle above threshold + knee/2 and below -100 dB, and at its Range between -90 dB and
// threshold - max(knee/2, Range/r).
void EQEngine::UpdateDynamicsLimits(int band) {
  const float* p = &smoothed[BandParam(band, 0)];
  const float threshold = p[kBandThreshold], knee = p[kBandKnee];
  const float ratio = p[kBandRatio], range = p[kBandRange];
  DynamicsLimits& d = dynamicsLimits[band];
  if (d.valid && threshold == d.threshold && knee == d.knee && ratio == d.ratio && range == d.range)
    return;
  d.threshold = threshold, d.knee = knee, d.ratio = ratio, d.range = range;
  // Widened by a hair, so values at a boundary still go through the full formula.
  const double lo = 1 - 1e-9, hi = 1 + 1e-9;
  d.idleBelow = std::pow(10.0, (threshold - knee * 0.5) * 0.1) * lo;
  d.idleAbove = std::pow(10.0, (threshold + knee * 0.5) * 0.1) * hi;
  const double r = 1.0f - 1.0f / ratio;
  if (r > 0) {
    const double reach = std::max(knee * 0.5, range / r);
    d.cutAtRange = std::pow(10.0, (threshold + reach) * 0.1) * hi;
    d.boostAtRange = std::pow(10.0, (threshold - reach) * 0.1) * lo;
  } else {
    d.cutAtRange = HUGE_VAL, d.boostAtRange = 0;
  }
  d.valid = 1;
}

double EQEngine::GainTarget(int band, double power) const {
  const float* p = &smoothed[BandParam(band, 0)];
  const DynamicsLimits& d = dynamicsLimits[band];
  const bool upward = p[kBandDirection] > 0.5f;
  const double range = p[kBandRange];
  if (!upward) {
    if (power < d.idleBelow) return 0;
    if (power > d.cutAtRange) return -range;
  } else {
    if (power > d.idleAbove || power < 1e-10) return 0;
    if (power < d.boostAtRange && power > 1e-9 * (1 + 1e-9)) return range;
  }
  const double level = 10 * Log10(power);
  const double over = level - p[kBandThreshold];
  const double knee = p[kBandKnee];
  const double r = 1.0f - 1.0f / p[kBandRatio];
  if (!upward) return -std::min(r * Soft(over, knee), range);
  return std::min(r * Soft(-over, knee), range) * std::clamp((level + 100) / 10, 0.0, 1.0);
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
// Processing

void EQEngine::Process(const float* const* inputs, float* const* outputs, int32_t nFrames,
                       uint8_t hostBypass, const float* const* sidechain,
                       uint8_t sidechainConnected) {
  if (nFrames < 1 || !outputs) return;
  float* outL = outputs[0];
  float* outR = outputs[1];
  if (!prepared) {
    if (outL) std::memset(outL, 0, sizeof(float) * nFrames);
    if (outR) std::memset(outR, 0, sizeof(float) * nFrames);
    return;
  }
  DenormalGuard denormals;

  const float* inL = inputs ? inputs[0] : nullptr;
  const float* inR = inL ? (inputs[1] ? inputs[1] : inL) : nullptr;
  const float* scL = sidechain ? sidechain[0] : nullptr;
  const float* scR = scL ? (sidechain[1] ? sidechain[1] : scL) : nullptr;

  if (linearPathResting && live[kPhase] != 0) WakeLinearPath(true);

  const bool bypassed = hostBypass || live[kBypass] > 0.5f;
  if (!firstBlockDone) {
    bypassMix = bypassed ? 1 : 0;
    firstBlockDone = 1;
  }

  // Discrete values switch at once; only the moving continuous ones are smoothed per sample.
  int32_t moving[kParamCount];
  int32_t movingCount = 0;
  for (int i = 0; i < kParamCount; ++i) {
    const double t = live[i];
    if (discrete[i]) {
      smoothState[i] = t;
      smoothed[i] = live[i];
    } else if (smoothState[i] != t) {
      moving[movingCount++] = i;
    }
  }

  double inPk = 0, wetPk = 0, outPk = 0;
  uint8_t external = 0;

  // Trims and gains are recomputed only when their smoothed value moves.
  float inputDb = smoothed[kInput], scTrimDb = smoothed[kScTrim], outputDb = smoothed[kOutput];
  double inGain = std::pow(10.0, inputDb * 0.05);
  double scGain = std::pow(10.0, scTrimDb * 0.05);
  double outGain = std::pow(10.0, outputDb * 0.05);
  const float structureStep = static_cast<float>(1 / (sampleRate * 0.005));
  const double bypassTarget = bypassed ? 1 : 0;

  double lastPower[kBandCount][2] = {};
  for (int b = 0; b < kBandCount; ++b) UpdateDynamicsLimits(b);

  float* dryRingL = DelayRing(0);
  float* dryRingR = DelayRing(1);
  float* eqRingL = DelayRing(2);
  float* eqRingR = DelayRing(3);
  float* lisRingL = DelayRing(4);
  float* lisRingR = DelayRing(5);
  float* lisWeightRing = DelayRing(6);

  for (int32_t n = 0; n < nFrames; ++n) {
    // Parameter smoothing.
    const bool moved = movingCount > 0;
    for (int32_t j = 0; j < movingCount;) {
      const int i = moving[j];
      const double t = live[i];
      const double s = smoothState[i] + (t - smoothState[i]) * c20;
      const double v = std::fabs(t - s) > std::max(std::fabs(t), 1.0) * 1e-10 ? s : t;
      smoothState[i] = v;
      smoothed[i] = static_cast<float>(v);
      if (v == t)
        moving[j] = moving[--movingCount];
      else
        ++j;
    }
    if (smoothed[kInput] != inputDb) inputDb = smoothed[kInput], inGain = std::pow(10.0, inputDb * 0.05);
    if (smoothed[kScTrim] != scTrimDb) scTrimDb = smoothed[kScTrim], scGain = std::pow(10.0, scTrimDb * 0.05);
    if (smoothed[kOutput] != outputDb) outputDb = smoothed[kOutput], outGain = std::pow(10.0, outputDb * 0.05);

    // Intake, trims, input meter.
    const double L = inL ? Finite(inL[n]) : 0.0;
    const double R = inR ? Finite(inR[n]) : 0.0;
    const double SL = scL ? Finite(scL[n]) : 0.0;
    const double SR = scR ? Finite(scR[n]) : 0.0;
    double xL = L * inGain, xR = R * inGain;
    inPk = std::max(inPk, std::max(std::fabs(L), std::fabs(R)));

    // Redesign every 16 samples.
    if (redesignCounter % kRedesignInterval == 0) RedesignBands();
    ++redesignCounter;

    // Detectors and dynamics.
    const double link = smoothed[kStereoLink] * 0.01;
    double listenL = 0, listenR = 0, listenSum = 0;
    for (int b = 0; b < kBandCount; ++b) {
      const float* p = &smoothed[BandParam(b, 0)];
      const bool enabled = p[kBandEnabled] > 0.5f;
      double dL = xL, dR = xR;
      if (enabled && p[kBandDetector] > 0.5f && sidechainConnected) {
        dL = SL, dR = SR;
        external = 1;
      }
      dL *= scGain, dR *= scGain;

      enableFade[b] = Fade(enableFade[b], enabled ? 1 : 0, c5);
      structureFade[b] = std::max(0.0f, structureFade[b] - structureStep);
      listenFade[b] = Fade(listenFade[b], enabled && p[kBandListen] > 0.5f ? 1 : 0, c5);

      const int channel = static_cast<int>(p[kBandChannel]);
      if (channel == kChannelMid) dL = dR = (dL + dR) / 2;
      else if (channel == kChannelSide) dL = dR = (dL - dR) / 2;
      TickPair(detectorBank[b][0], detectorBank[b][1], dL, dR);

      double* P = detectorPower[b];
      P[0] = (1 - p10) * dL * dL + p10 * P[0];
      P[1] = (1 - p10) * dR * dR + p10 * P[1];

      const bool dynamic =
          enabled && p[kBandDynamic] > 0.5f && IsDynamicType(static_cast<int>(p[kBandType]));
      if (dynamic && moved) UpdateDynamicsLimits(b); // thresholds may be moving
      const double louder = std::max(P[0], P[1]);
      double previousPower = -1, previousTarget = 0;
      for (int c = 0; c < 2; ++c) {
        const double power = std::max((1 - link) * P[c] + link * louder, kPowerFloor);
        lastPower[b][c] = power;
        double target = 0;
        if (dynamic) {
          // Linked channels share one power: reuse the first channel's target.
          target = power == previousPower ? previousTarget : GainTarget(b, power);
          previousPower = power, previousTarget = target;
        }
        double& g = dynamicGainDb[b][c];
        const double coef = std::fabs(target) > std::fabs(g) ? attackCoef[b] : releaseCoef[b];
        g = (1 - coef) * target + coef * g;
        float* history = GainHistoryRow(b, c);
        delayedGainDb[b][c] = history[ringPos];
        history[ringPos] = static_cast<float>(g);
      }

      const double l = listenFade[b];
      if (l > 0) {
        double pl = dL, pr = dR;
        if (channel == kChannelLeft) pr = 0;
        else if (channel == kChannelRight) pl = 0;
        else if (channel == kChannelSide) pr = -dL;
        listenL += l * pl, listenR += l * pr, listenSum += l;
      }
    }

    // Static EQ chain on the trimmed input.
    const double trimmedL = xL, trimmedR = xR;
    for (int b = 0; b < kBandCount; ++b) {
      const double w = structureFade[b];
      if (enableFade[b] == 0 && w == 0) {
        // A disabled band is weighted by 0: it rests, and comes back from a quiet state.
        if (!bandResting[b]) {
          for (BandCascade* pair : {staticBank[b], dynamicBank[b]})
            for (int c = 0; c < 2; ++c)
              for (BiquadSection& sec : pair[c].sections) sec.z1 = 0, sec.z2 = 0;
          bandResting[b] = 1;
        }
        continue;
      }
      bandResting[b] = 0;
      double nl = xL, nr = xR;
      ProcessRouted(staticBank[b], designedChannel[b], nl, nr);
      if (w > 0) {
        double ol = xL, orr = xR;
        ProcessRouted(prevStaticBank[b], prevChannel[b], ol, orr);
        nl = (1 - w) * nl + w * ol, nr = (1 - w) * nr + w * orr;
      }
      const double e = enableFade[b];
      xL += e * (nl - xL), xR += e * (nr - xR);
    }

    // Alignment rings: each is read before it is written, so what comes out is 4352 old.
    const double dryL = dryRingL[ringPos], dryR = dryRingR[ringPos];
    dryRingL[ringPos] = static_cast<float>(L), dryRingR[ringPos] = static_cast<float>(R);
    const double eqL = eqRingL[ringPos], eqR = eqRingR[ringPos];
    eqRingL[ringPos] = static_cast<float>(Finite(xL)), eqRingR[ringPos] = static_cast<float>(Finite(xR));
    const double lisL = lisRingL[ringPos], lisR = lisRingR[ringPos];
    // The Listen weight travels with the Listen signal, so both switch in step with the audio.
    const double lisWeight = lisWeightRing[ringPos];
    if (listenSum > 1e-6) {
      const double d = std::max(listenSum, 1.0);
      lisRingL[ringPos] = static_cast<float>(listenL / d), lisRingR[ringPos] = static_cast<float>(listenR / d);
    } else {
      lisRingL[ringPos] = 0, lisRingR[ringPos] = 0;
    }
    lisWeightRing[ringPos] = static_cast<float>(listenSum);

    // Phase mix.
    const double phase = smoothed[kPhase];
    phaseMix += (phase - phaseMix) * c20;
    if (std::fabs(phase - phaseMix) < 2e-4) phaseMix = phase;

    // Linear-phase path, mixed with the delayed static chain.
    inputHop[0][hopPos] = static_cast<float>(Finite(trimmedL));
    inputHop[1][hopPos] = static_cast<float>(Finite(trimmedR));
    double yL = outputHop[0][hopPos] * phaseMix + (1 - phaseMix) * eqL;
    double yR = outputHop[1][hopPos] * phaseMix + (1 - phaseMix) * eqR;

    // Dynamic chain with the delayed gains.
    for (int b = 0; b < kBandCount; ++b) {
      if (bandResting[b]) continue;
      const double e = enableFade[b];
      const double w = structureFade[b];
      double nl = yL, nr = yR;
      if (IsDynamicType(designedType[b])) ProcessRouted(dynamicBank[b], designedChannel[b], nl, nr);
      if (w > 0) {
        double ol = yL, orr = yR;
        if (IsDynamicType(prevType[b])) ProcessRouted(prevDynamicBank[b], prevChannel[b], ol, orr);
        nl = (1 - w) * nl + w * ol, nr = (1 - w) * nr + w * orr;
      }
      yL += e * (nl - yL), yR += e * (nr - yR);
    }

    // Output stage.
    const double mix = smoothed[kMix] * 0.01;
    bypassMix = Fade(bypassMix, bypassTarget, c3);
    deltaFade = Fade(deltaFade, smoothed[kDelta], c5);
    const double beta = bypassMix, delta = deltaFade;
    const double lambda = std::clamp(lisWeight, 0.0, 1.0);
    auto output = [&](double dry, double y, double lis) {
      const double blend = ((1 - mix) * dry + mix * y) * (1 - delta) + (dry - y) * delta;
      return ((blend * (1 - lambda) + lis * lambda) * outGain) * (1 - beta) + dry * beta;
    };
    const float oL = static_cast<float>(Finite(output(dryL, yL, lisL)));
    const float oR = static_cast<float>(Finite(output(dryR, yR, lisR)));
    wetPk = std::max(wetPk, std::max(std::fabs(yL), std::fabs(yR)));
    if (outL) outL[n] = oL;
    if (outR) outR[n] = oR;
    outPk = std::max(outPk, static_cast<double>(std::max(std::fabs(oL), std::fabs(oR))));

    // Analyzer feed.
    AnalyzerRing(0)[analyzerWrite] = static_cast<float>(dryL);
    AnalyzerRing(1)[analyzerWrite] = static_cast<float>(dryR);
    AnalyzerRing(2)[analyzerWrite] = oL;
    AnalyzerRing(3)[analyzerWrite] = oR;
    analyzerWrite = (analyzerWrite + 1) % kAnalyzerSize;
    if (++analyzerHopCounter >= kAnalyzerHop) {
      analyzerHopCounter = 0;
      UpdateAnalyzer();
      PublishCurves();
    }

    // Positions, convolution, kernel build.
    if (++ringPos >= kLatency) ringPos = 0;
    if (++hopPos >= kHop) {
      hopPos = 0;
      RunHop();
    }
    StepKernelBuild();
  }

  // The editor reads these between blocks: the last sample's values are what it can see.
  const double scale = smoothed[kScale] * 0.01;
  for (int b = 0; b < kBandCount; ++b) {
    const int c = static_cast<int>(smoothed[BandParam(b, kBandChannel)]) == kChannelRight ? 1 : 0;
    publishedBandLevelDb[b].store(static_cast<float>(10 * Log10(lastPower[b][c])),
                                  std::memory_order_relaxed);
    publishedBandGainDb[b].store(static_cast<float>(scale * delayedGainDb[b][c]),
                                 std::memory_order_relaxed);
  }
  inPeak.store(static_cast<float>(inPk), std::memory_order_relaxed);
  wetPeak.store(static_cast<float>(wetPk), std::memory_order_relaxed);
  outPeak.store(static_cast<float>(outPk), std::memory_order_relaxed);
  publishedSidechain.store(sidechainConnected ? 1 : 0, std::memory_order_relaxed);
  publishedExternal.store(external, std::memory_order_relaxed);
}

} // namespace qn
