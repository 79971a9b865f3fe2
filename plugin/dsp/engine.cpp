// Engine construction, parameter intake, preparation, reset and the band redesign.
#include "plugin/dsp/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qn {
namespace {

constexpr float kFloorDb = -120.0f;

// Clears only the z1/z2 history of every section, including those past count, and leaves the
// coefficients alone, so a bank keeps its design and restarts from silence.
void ZeroState(BandCascade& c) {
  for (BiquadSection& s : c.sections)
    s.z1 = 0, s.z2 = 0;
}

// Coefficients and count only; the state words stay with their cascade.
void CopyCoefficients(BandCascade& to, const BandCascade& from) {
  // All kMaxSections sections are copied, not just from.count, so sections past the count also
  // match the source.
  for (int i = 0; i < kMaxSections; ++i) {
    const BiquadSection& f = from.sections[i];
    BiquadSection& t = to.sections[i];
    t.b0 = f.b0, t.b1 = f.b1, t.b2 = f.b2, t.a1 = f.a1, t.a2 = f.a2;
  }
  to.count = from.count;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

EQEngine::EQEngine() {
  // Every parameter set starts equal, so KernelParamsDiffer finds nothing to rebuild until
  // SetParams changes live.
  live = DefaultParamSet();
  smoothed = live;
  kernelSource = live;
  kernelPending = live;
  for (int i = 0; i < kParamCount; ++i)
    smoothState[i] = live[i];
  for (int c = 0; c < 4; ++c) {
    // Input and output spectra rest at the floor, while the static and current response curves
    // start flat at 0 dB.
    const float v = (c == kCurveInput || c == kCurveOutput) ? kFloorDb : 0.0f;
    for (auto& point : curves[c])
      point.store(v, std::memory_order_relaxed);
  }
  for (int b = 0; b < kBandCount; ++b) {
    publishedBandGainDb[b].store(0.0f, std::memory_order_relaxed);
    publishedBandLevelDb[b].store(kFloorDb, std::memory_order_relaxed);
  }
}

void CreateEQEngine(std::unique_ptr<EQEngine>& owner) {
  // reset destroys any engine the pointer already held before taking the new one.
  owner.reset(new EQEngine());
}

void DestroyEQEngine(std::unique_ptr<EQEngine>& owner) {
  owner.reset();
}

// ---------------------------------------------------------------------------------------------
// Parameter intake

void EQEngine::SetParams(const float values[kParamCount]) {
  ParamSet clean;
  // Sanitised into a temporary and assigned whole, so live is never left half written;
  // kernelCheckDue makes the idle kernel build compare live with kernelSource on its next chance.
  SanitizeParamSet(clean.data(), values);
  live = clean;
  kernelCheckDue = 1;
}

// ---------------------------------------------------------------------------------------------
// Preparation

void EQEngine::Prepare(double fs) {
  // A non-finite rate becomes 48000 before the clamp; finite rates are only clamped, e.g. 8000
  // becomes 22050 and 384000 becomes 192000.
  if (!std::isfinite(fs)) fs = 48000;
  fs = std::clamp(fs, 22050.0, 192000.0);
  sampleRate = fs;

  // One-pole values for 20, 10, 5 and 3 ms; p10 is the pole itself, the others are 1 minus the
  // pole, e.g. c20 at 48000 is 1 - exp(-1/960), about 0.00104.
  c20 = 1 - std::exp(-1 / (fs * 0.02));
  p10 = std::exp(-1 / (fs * 0.01));
  c5 = 1 - std::exp(-1 / (fs * 0.005));
  c3 = 1 - std::exp(-1 / (fs * 0.003));

  for (int i = 0; i < kParamCount; ++i)
    discrete[i] = IsDiscreteParameter(i) ? 1 : 0;

  fftConv.Init(kConvSize);
  fftDesign.Init(kDesignSize);
  fftAnalyzer.Init(kAnalyzerSize);

  // assign resizes and zeroes each buffer at once, so a repeated Prepare also clears what an
  // earlier rate left behind.
  for (auto& slot : kernelSlots)
    slot.assign(kSlotSize, cfloat());
  std::memset(kernelNonzero, 0, sizeof(kernelNonzero));
  for (auto& s : designSpectra)
    s.assign(kDesignSize, cfloat());
  for (auto& k : kernels)
    k.assign(kKernelTaps, 0.0f);
  // These tables do not depend on the rate, so only the first Prepare fills them and later ones
  // reuse them.
  if (kernelWindow.empty()) {
    kernelWindow.resize(kKernelTaps);
    for (int n = 0; n < kKernelTaps; ++n)
      kernelWindow[n] = KaiserWeight(n) / kDesignSize;
    designPhasors.resize(kDesignSize + 1);
    for (int j = 0; j <= kDesignSize; ++j)
      designPhasors[j] = DesignBinPhasor(j);
  }
  inputSpectra.assign(2 * kPartitions * kConvSize, cfloat());
  accumulator.assign(3 * kConvSize, cfloat()); // two half-spectrum sums, one paired transform
  analyzerBuffer.assign(2 * kAnalyzerSize + kLinePad, cfloat());
  delayRings.assign(kDelayRingStride * kLatency, 0.0f);
  gainHistory.assign(kGainHistoryRows * kLatency, 0.0f);
  analyzerRings.assign(2 * kAnalyzerSize + kLinePad, cfloat());

  // The analyzer points are log-spaced from 20 Hz (i = 0) to top (i = 255); top is 20000 at 44100
  // and 10804.5 at 22050.
  const double top = std::min(0.49 * fs, 20000.0);
  for (int i = 0; i < kCurvePoints; ++i)
    analyzerFreqs[i] = static_cast<float>(20 * std::pow(top / 20, i / 255.0));

  // The kernel and the bands are designed straight from live, so no smoothing ramp or kernel
  // handover follows a Prepare.
  smoothed = live;
  kernelSource = live;
  BuildKernelNow();

  // This runs while prepared is still 0, so no structure crossfade starts from bands designed for
  // an earlier state; ResetState's later redesign then finds the structure unchanged.
  RedesignBands();
  prepared = 1;
  // The editor reads the clamped rate, not the one the host passed.
  publishedRate.exchange(sampleRate);
  ResetState();
}

void EQEngine::BuildKernelNow() {
  // A handover that was running belongs to the old rate or values: drop it, so a reset after
  // this cannot bring the old kernel back.
  kernelFadeRemaining = 0;
  kernelReady = 0;
  // The whole build runs synchronously here.
  StartKernelBuild();
  CompleteKernelBuild();
  // kernelReady is cleared again after the build so that Process starts no crossfade toward it;
  // flipping activeSlot instead makes the new kernel the one in use straight away.
  kernelReady = 0;
  activeSlot = 1 - activeSlot;
}

void EQEngine::ResetToLive() {
  // Before the first Prepare the buffers have no size, so the call does nothing.
  if (!prepared) return;
  smoothed = live;
  // A rebuild is skipped only when no build is running, no finished kernel waits, no fade runs and
  // the kernel already belongs to the live values.
  if (buildState != KernelBuildState::Idle || kernelReady || kernelFadeRemaining > 0 ||
      KernelParamsDiffer(live.data(), kernelSource.data()))
    BuildKernelNow();
  // Designed here first, as Prepare does, so the reset starts no crossfade from old bands.
  RedesignBands();
  ResetState();
}

// ---------------------------------------------------------------------------------------------
// Reset

void EQEngine::ResetState() {
  // A kernel that was waiting or fading in is taken over at once, because the fade counters are
  // cleared below.
  if (kernelFadeRemaining > 0 || kernelReady) {
    activeSlot = 1 - activeSlot;
    kernelReady = 0;
  }

  std::fill(inputSpectra.begin(), inputSpectra.end(), cfloat());
  // Every slot is marked as an all-zero hop, matching the cleared spectra.
  std::memset(inputSilent, 1, sizeof(inputSilent));
  std::fill(delayRings.begin(), delayRings.end(), 0.0f);
  std::fill(gainHistory.begin(), gainHistory.end(), 0.0f);
  std::fill(analyzerRings.begin(), analyzerRings.end(), cfloat());
  std::memset(inputHop, 0, sizeof(inputHop));
  std::memset(outputHop, 0, sizeof(outputHop));
  std::memset(activeTail, 0, sizeof(activeTail));
  std::memset(incomingTail, 0, sizeof(incomingTail));
  std::memset(detectorPower, 0, sizeof(detectorPower));
  std::memset(dynamicGainDb, 0, sizeof(dynamicGainDb));
  std::memset(delayedGainDb, 0, sizeof(delayedGainDb));
  std::memset(smoothedAmp, 0, sizeof(smoothedAmp));
  redesignCounter = 0;
  analyzerWrite = 0;
  analyzerHopCounter = 0;
  analyzerOutputDue = 0;
  hopPos = 0;
  inputSlot = 0;
  ringPos = 0;
  kernelFadeRemaining = 0;
  kernelFadeWeight = 0;

  // Fades jump straight to their targets. For example, a band with Listen on but disabled gets
  // listenFade 0, and structureFade 0 means no crossfade is running.
  phaseMix = live[kPhase];
  for (int b = 0; b < kBandCount; ++b) {
    const double enabled = live[BandParam(b, kBandEnabled)];
    enableFade[b] = enabled;
    listenFade[b] = live[BandParam(b, kBandListen)] * enabled;
    structureFade[b] = 0;
  }
  deltaFade = live[kDelta];
  bypassMix = live[kBypass];

  smoothed = live;
  for (int i = 0; i < kParamCount; ++i)
    smoothState[i] = live[i];

  // The redesign sets the coefficients from live, then the history of every bank, including the
  // previous ones, is zeroed.
  RedesignBands();
  for (auto* bank : {staticBank, dynamicBank, detectorBank, prevStaticBank, prevDynamicBank})
    for (int b = 0; b < kBandCount; ++b)
      ZeroState(bank[b][0]), ZeroState(bank[b][1]);

  inPeak.exchange(0.0f);
  wetPeak.exchange(0.0f);
  outPeak.exchange(0.0f);
  for (int i = 0; i < kCurvePoints; ++i) {
    curves[kCurveInput][i].exchange(kFloorDb);
    curves[kCurveOutput][i].exchange(kFloorDb);
  }
  for (int b = 0; b < kBandCount; ++b) {
    publishedBandGainDb[b].exchange(0.0f);
    publishedBandLevelDb[b].exchange(kFloorDb);
  }
  PublishCurves();
}

// ---------------------------------------------------------------------------------------------
// Band redesign (every 16 samples)

void EQEngine::RedesignBands() {
  const double fs = sampleRate;
  // Scale is a percentage: 100 leaves band gains as they are and 50 halves them.
  const double scale = smoothed[kScale] * 0.01;
  for (int b = 0; b < kBandCount; ++b) {
    const float* p = &smoothed[BandParam(b, 0)];
    const int type = static_cast<int>(p[kBandType]);
    const int channel = static_cast<int>(p[kBandChannel]);
    const int slope = static_cast<int>(p[kBandSlope]);

    // On a structure change the old banks move to prev with their history, so the old sound can
    // fade out over structureFade while the new banks start from zero state.
    if (prepared && (type != designedType[b] || channel != designedChannel[b] || slope != designedSlope[b])) {
      for (int c = 0; c < 2; ++c) {
        prevStaticBank[b][c] = staticBank[b][c];
        prevDynamicBank[b][c] = dynamicBank[b][c];
        ZeroState(staticBank[b][c]);
        ZeroState(dynamicBank[b][c]);
      }
      prevType[b] = designedType[b];
      prevChannel[b] = designedChannel[b];
      structureFade[b] = 1.0f;
    }
    designedType[b] = type;
    designedChannel[b] = channel;
    designedSlope[b] = slope;

    // Coefficients are redesigned only when what they depend on has moved: the designs cost
    // cos, sin, pow and exp, and this runs every 16 samples.
    BandDesignInputs& in = designInputs[b];
    // A rate change resets every cached input, because every coefficient depends on fs; this
    // forces a full redesign.
    if (in.rate != fs) in = BandDesignInputs{}, in.rate = fs;
    const float attack = p[kBandAttack], release = p[kBandRelease];
    // Milliseconds become a one-pole coefficient, e.g. an attack of 10 ms at 48000 gives
    // exp(-1/480), about 0.99792.
    if (attack != in.attack) attackCoef[b] = std::exp(-1 / (attack * 0.001 * fs)), in.attack = attack;
    if (release != in.release) releaseCoef[b] = std::exp(-1 / (release * 0.001 * fs)), in.release = release;

    const double f = p[kBandFrequency], q = p[kBandQ];
    const double gain = p[kBandGain] * scale;
    // Gain is left out of shapeMoved, so a change to the static gain alone redesigns only the
    // static bank and not the dynamic ones.
    const bool shapeMoved = type != in.type || slope != in.slope || f != in.frequency || q != in.q;
    // cw and sw are refreshed before any design below reads them.
    if (f != in.frequency) {
      const double w = BiquadOmega(f, fs);
      in.cw = std::cos(w), in.sw = std::sin(w);
    }
    if (shapeMoved || gain != in.gain) {
      // Both channels share the static shape; design once, copy the coefficients.
      DesignBandCascadeTrig(staticBank[b][0], type, in.cw, in.sw, gain, q, slope);
      CopyCoefficients(staticBank[b][1], staticBank[b][0]);
    }
    if (f != in.frequency || q != in.q) {
      // The detector is a single band-pass section at the band's frequency and Q, with the same
      // coefficients on both channels.
      DesignBiquadTrig(kBandPass, in.cw, in.sw, 0, q, detectorBank[b][0].sections[0]);
      detectorBank[b][0].count = 1;
      CopyCoefficients(detectorBank[b][1], detectorBank[b][0]);
    }

    for (int c = 0; c < 2; ++c) {
      // The -1e300 starting values in dynamicGain force the first design.
      const double g = delayedGainDb[b][c] * scale;
      if (!shapeMoved && g == in.dynamicGain[c]) continue;
      in.dynamicGain[c] = g;
      // The left bank already holds coefficients for this gain, either from this pass or from an
      // earlier one.
      if (c == 1 && g == in.dynamicGain[0]) {
        CopyCoefficients(dynamicBank[b][1], dynamicBank[b][0]); // linked channels
      } else {
        // One frequency, new gains: the trigonometry is kept from the last frequency change.
        // Pass types carry no dynamics; one section keeps the bank well-formed.
        BandCascade& d = dynamicBank[b][c];
        if (type == kTilt) {
          // Tilt splits g between two shelves, e.g. g = 6 gives -3 dB on the low shelf and +3 dB
          // on the high shelf.
          DesignBiquadTrig(kLowShelf, in.cw, in.sw, -g / 2, q, d.sections[0]);
          DesignBiquadTrig(kHighShelf, in.cw, in.sw, g / 2, q, d.sections[1]);
          d.count = 2;
        } else {
          DesignBiquadTrig(type, in.cw, in.sw, g, q, d.sections[0]);
          d.count = 1;
        }
      }
    }
    // The inputs are recorded only after all the designs, because the comparisons above need the
    // previous values.
    in.type = type, in.slope = slope, in.frequency = f, in.q = q, in.gain = gain;
  }
}

} // namespace qn
