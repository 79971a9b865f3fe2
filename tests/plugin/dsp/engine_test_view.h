// What the engine's unit tests and benchmarks read and set inside an EQEngine, and nothing
// more: the preparation, the parameter sets, the band banks and fades, the kernel build and its
// slots, the convolution hop, the delay rings and the published values. Everything else stays
// behind the engine's public face.
//
//   View(e).ActiveSlot() = 1;   a reference to the engine's own value
#pragma once

#include <memory>

#include "plugin/dsp/engine.h"

namespace qn {

struct EngineTestView {
  EQEngine& e;

  // ---- Preparation
  const double& SampleRate() { return e.sampleRate; }
  const double& C20() { return e.c20; }
  const double& P10() { return e.p10; }
  const uint8_t& Prepared() { return e.prepared; }
  const float (&AnalyzerFreqs())[kCurvePoints] { return e.analyzerFreqs; }

  // ---- Parameter sets
  ParamSet& Live() { return e.live; }
  ParamSet& Smoothed() { return e.smoothed; }
  const ParamSet& KernelSource() { return e.kernelSource; }

  // ---- Bands
  void RedesignBands() { e.RedesignBands(); }
  auto& StaticBank() { return e.staticBank; }
  auto& PrevStaticBank() { return e.prevStaticBank; }
  auto& DetectorBank() { return e.detectorBank; }
  auto& AttackCoef() { return e.attackCoef; }
  auto& ReleaseCoef() { return e.releaseCoef; }
  auto& DesignedType() { return e.designedType; }
  auto& PrevType() { return e.prevType; }
  auto& PrevChannel() { return e.prevChannel; }
  auto& StructureFade() { return e.structureFade; }
  auto& EnableFade() { return e.enableFade; }
  auto& ListenFade() { return e.listenFade; }
  auto& DelayedGainDb() { return e.delayedGainDb; }
  double& PhaseMix() { return e.phaseMix; }
  double& BypassMix() { return e.bypassMix; }
  double& DeltaFade() { return e.deltaFade; }

  // ---- Linear-phase kernel build
  void StartKernelBuild() { e.StartKernelBuild(); }
  void StepKernelBuild() { e.StepKernelBuild(); }
  void PreparePartition() { e.PreparePartition(); }
  void CompleteKernelBuild() { e.CompleteKernelBuild(); }
  KernelBuildState& BuildState() { return e.buildState; }
  int32_t& EntryCounter() { return e.entryCounter; }
  int32_t& PartitionCounter() { return e.partitionCounter; }
  uint8_t& KernelReady() { return e.kernelReady; }
  int32_t& ActiveSlot() { return e.activeSlot; }
  int32_t& KernelFadeRemaining() { return e.kernelFadeRemaining; }
  auto& Kernels() { return e.kernels; }
  auto& KernelNonzero() { return e.kernelNonzero; }
  auto& KernelResponse() { return e.kernelResponse; }

  // ---- Convolution and delay rings
  void ConvolveHop() { e.ConvolveHop(); }
  auto& InputHop() { return e.inputHop; }
  auto& OutputHop() { return e.outputHop; }
  auto& ActiveTail() { return e.activeTail; }
  int32_t& HopPos() { return e.hopPos; }
  int32_t& InputSlot() { return e.inputSlot; }
  int32_t& RingPos() { return e.ringPos; }
  float* DelayAt(int pos) { return e.DelayAt(pos); }

  // ---- Published values
  std::atomic<double>& PublishedRate() { return e.publishedRate; }
  std::atomic<float>& InPeak() { return e.inPeak; }
  std::atomic<float>& WetPeak() { return e.wetPeak; }
  std::atomic<float>& OutPeak() { return e.outPeak; }
  auto& PublishedBandGainDb() { return e.publishedBandGainDb; }
  auto& PublishedBandLevelDb() { return e.publishedBandLevelDb; }
  auto& Curves() { return e.curves; }
};

inline EngineTestView View(EQEngine& e) {
  return EngineTestView{e};
}
inline EngineTestView View(const std::unique_ptr<EQEngine>& e) {
  return EngineTestView{*e};
}

} // namespace qn
