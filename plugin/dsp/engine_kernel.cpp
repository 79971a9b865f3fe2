// The incremental linear-phase kernel build: one bounded step per call, so the audio thread
// can rebuild the 8193-tap 2 x 2 kernel without a spike.
#include <algorithm>
#include <cmath>

#include "plugin/dsp/engine.h"
#include "plugin/dsp/simd_avx.h"

namespace qn {
namespace {

constexpr int kTargetBinsPerStep = 4;
constexpr int kButterfliesPerStep = 128;
constexpr int kWindowTapsPerStep = 32;
constexpr int kReloadBinsPerStep = 64;
constexpr int kResponseBinsPerStep = 8;
constexpr int kLastTargetBin = kDesignSize / 2;
constexpr int kTile = 8;
constexpr int kRev3[kTile] = {0, 4, 2, 6, 1, 5, 3, 7}; // 3-bit reversal

// x * e^(j k pi / 2), exactly.
cdouble RotateQuarter(cfloat x, int k) {
  const double re = x.real(), im = x.imag();
  switch (k & 3) {
  case 0: return {re, im};
  case 1: return {-im, re};
  case 2: return {-re, -im};
  default: return {im, -re};
  }
}

} // namespace

void EQEngine::StartKernelBuild() {
  kernelPending = live;
  DesignKernelCascades(designCascades, kernelPending.data(), sampleRate);
  entryCounter = 0;
  kernelReady = 0;
  binCounter = 0;
  buildState = KernelBuildState::Target;
}

void EQEngine::CompleteKernelBuild() {
  while (buildState != KernelBuildState::Idle)
    StepKernelBuild();
}

void EQEngine::PreparePartition() {
  const int incoming = 1 - activeSlot;
  cfloat* dst = SlotSpectrum(incoming, entryCounter, partitionCounter);
  const float* taps = kernels[entryCounter].data();
  const int first = partitionCounter * kHop;
  const int32_t* reversed = fftConv.reversed.data();
  bool nonzero = false;
  // Written straight into the transform's (bit-reversed) input order.
  for (int n = 0; n < kConvSize; ++n) {
    const float v = (n < kHop && first + n < kKernelTaps) ? taps[first + n] : 0.0f;
    nonzero = nonzero || v != 0.0f;
    dst[reversed[n]] = cfloat(v, 0.0f);
  }
  kernelNonzero[incoming][entryCounter][partitionCounter] = nonzero ? 1 : 0;
  fftStage.Reset();
}

// Idle: a build starts when the live values shape another kernel. A finished kernel waiting
// for its handover must not be overwritten by a new build.
QN_INLINE void EQEngine::CheckKernelSource() {
  if (kernelFadeRemaining == 0 && !kernelReady && kernelCheckDue) {
    kernelCheckDue = 0;
    if (KernelParamsDiffer(live.data(), kernelSource.data())) StartKernelBuild();
  }
}

// Target: the zero-phase 2 x 2 target on design bins 0..8192, mirrored on 8193..16383, written
// in the inverse transform's (bit-reversed) input order.
QN_INLINE void EQEngine::StepTarget() {
  for (int i = 0; i < kTargetBinsPerStep && binCounter <= kLastTargetBin;) {
    // Four bins at a time where AVX is available, else two, while they are left in this step
    // and in the target.
    const int k = binCounter;
    int count = i + 1 < kTargetBinsPerStep && k + 1 <= kLastTargetBin ? 2 : 1;
    ResponseMatrix m[4];
    if (i + 3 < kTargetBinsPerStep && k + 3 <= kLastTargetBin && UseAvx()) { // four at once
      count = 4;
      const cdouble z1[4] = {designPhasors[k], designPhasors[k + 1], designPhasors[k + 2],
                             designPhasors[k + 3]};
      const cdouble z2[4] = {designPhasors[2 * k], designPhasors[2 * k + 2], designPhasors[2 * k + 4],
                             designPhasors[2 * k + 6]};
      KernelTargetsAvx(designCascades, kernelPending.data(), z1, z2, m);
    } else if (count == 2) {
      const cdouble z1[2] = {designPhasors[k], designPhasors[k + 1]};
      const cdouble z2[2] = {designPhasors[2 * k], designPhasors[2 * k + 2]};
      KernelTargetsAt(designCascades, kernelPending.data(), z1, z2, m);
    } else {
      m[0] = KernelTargetAt(designCascades, kernelPending.data(), designPhasors[k], designPhasors[2 * k]);
    }
    const int32_t* reversed = fftDesign.reversed.data();
    for (int j = 0; j < count; ++j)
      for (int e = 0; e < kKernelEntries; ++e) {
        const cfloat v(static_cast<float>(m[j].m[e / 2][e % 2].real()), 0.0f);
        designSpectra[e][reversed[k + j]] = v;
        if (k + j >= 1 && k + j < kLastTargetBin) designSpectra[e][reversed[kDesignSize - k - j]] = v;
      }
    i += count, binCounter += count;
  }
  if (binCounter > kLastTargetBin) {
    entryCounter = 0;
    fftStage.Reset();
    buildState = KernelBuildState::InverseTransform;
  }
}

// InverseTransform and ForwardTransform: the four design spectra in turn, 128 butterflies a
// step. The inverse leads to the window, the forward (of the windowed kernel) to the response.
QN_INLINE void EQEngine::StepDesignTransform() {
  const bool inverse = buildState == KernelBuildState::InverseTransform;
  if (!StepFft(fftDesign, designSpectra[entryCounter].data(), inverse, fftStage, kButterfliesPerStep)) return;
  if (++entryCounter < kKernelEntries) {
    fftStage.Reset(); // the next spectrum is already in bit-reversed order
  } else if (inverse) {
    windowCounter = 0;
    buildState = KernelBuildState::Window;
  } else {
    binCounter = 0;
    buildState = KernelBuildState::Response;
  }
}

// Window: the Kaiser window over the 8193 taps about the centre.
QN_INLINE void EQEngine::StepWindow() {
  for (int i = 0; i < kWindowTapsPerStep && windowCounter < kKernelTaps; ++i, ++windowCounter) {
    const int n = windowCounter, m = n - kKernelCentre;
    const int s = m >= 0 ? m : m + kDesignSize;
    const double w = kernelWindow[n]; // the inverse transform was unscaled
    for (int e = 0; e < kKernelEntries; ++e)
      kernels[e][n] = static_cast<float>(designSpectra[e][s].real() * w);
  }
  if (windowCounter >= kKernelTaps) {
    partitionCounter = 0;
    entryCounter = 0;
    buildState = KernelBuildState::PartitionTransform;
    PreparePartition();
  }
}

// PartitionTransform: each entry's 33 partitions into the incoming slot, 128 butterflies a step.
QN_INLINE void EQEngine::StepPartition() {
  if (!StepFft(fftConv, SlotSpectrum(1 - activeSlot, entryCounter, partitionCounter), false, fftStage,
               kButterfliesPerStep))
    return;
  if (++partitionCounter == kPartitions) {
    partitionCounter = 0;
    ++entryCounter;
  }
  if (entryCounter == kKernelEntries) {
    binCounter = 0;
    buildState = KernelBuildState::Reload;
  } else {
    PreparePartition();
  }
}

// Reload: spectrum[d] = kernel[rev(d)] (0 past the last tap), the forward transform's input
// order. One 8 x 8 tile of the 64 bins a step moves: with d = (x << 11) | t (x the top 3 bits),
// rev(d) = rev(t) + rev3(x), so rows t .. t + 7 read 8 runs of 8 neighbouring taps and write 8
// runs of 8 neighbouring bins, where going through d in order would scatter.
QN_INLINE void EQEngine::StepReload() {
  static_assert(kReloadBinsPerStep == kTile * kTile && kDesignSize % (kTile * kReloadBinsPerStep) == 0,
                "a step moves one tile");
  constexpr int kEighth = kDesignSize / kTile;
  const int t = binCounter / kTile;
  for (int e = 0; e < kKernelEntries; ++e) {
    const float* taps = kernels[e].data();
    float tile[kTile][kTile];
    for (int b = 0; b < kTile; ++b) {
      const int n = fftDesign.reversed[t + b];
      for (int j = 0; j < kTile; ++j)
        tile[b][j] = n + j < kKernelTaps ? taps[n + j] : 0.0f;
    }
    for (int j = 0; j < kTile; ++j) {
      cfloat* run = &designSpectra[e][t + kRev3[j] * kEighth];
      for (int b = 0; b < kTile; ++b)
        run[b] = cfloat(tile[b][j], 0.0f);
    }
  }
  binCounter += kReloadBinsPerStep;
  if (binCounter >= kDesignSize) {
    entryCounter = 0;
    fftStage.Reset();
    buildState = KernelBuildState::ForwardTransform;
  }
}

// Response: the windowed kernel's response at the 256 analyzer frequencies, for the curves
// (linear interpolation between design bins, the centre tap's delay taken out); then the new
// kernel is ready for its handover.
QN_INLINE void EQEngine::StepResponse() {
  const int incoming = 1 - activeSlot;
  for (int i = 0; i < kResponseBinsPerStep && binCounter < kCurvePoints; ++i, ++binCounter) {
    const double q = analyzerFreqs[binCounter] * static_cast<double>(kDesignSize) / sampleRate;
    const int k0 = std::clamp(static_cast<int>(std::floor(q)), 0, kLastTargetBin - 1);
    const double t = q - k0;
    ResponseMatrix& r = kernelResponse[incoming][binCounter];
    for (int e = 0; e < kKernelEntries; ++e) {
      const cdouble a = RotateQuarter(designSpectra[e][k0], k0);
      const cdouble b = RotateQuarter(designSpectra[e][k0 + 1], k0 + 1);
      r.m[e / 2][e % 2] = (1 - t) * a + t * b;
    }
  }
  if (binCounter >= kCurvePoints) {
    kernelSource = kernelPending;
    kernelCheckDue = 1;
    buildState = KernelBuildState::Idle;
    kernelReady = 1;
  }
}

void EQEngine::StepKernelBuild() {
  switch (buildState) {
  case KernelBuildState::Idle: CheckKernelSource(); break;
  case KernelBuildState::Target: StepTarget(); break;
  case KernelBuildState::InverseTransform:
  case KernelBuildState::ForwardTransform: StepDesignTransform(); break;
  case KernelBuildState::Window: StepWindow(); break;
  case KernelBuildState::PartitionTransform: StepPartition(); break;
  case KernelBuildState::Reload: StepReload(); break;
  case KernelBuildState::Response: StepResponse(); break;
  }
}

} // namespace qn
