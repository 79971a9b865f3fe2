// EQEngine: the whole signal path of the equaliser, one per plug-in instance.
//
// Threads: SetParams, Prepare, ResetState and Process run on the audio side only (the host's
// processing thread or the thread that resets/activates) and take no locks. The editor thread
// reads only the published atomics, through GetSnapshot and GetMeters.
// Memory: Prepare sizes every buffer; nothing is allocated afterwards.
//
//   CreateEQEngine(ptr) / DestroyEQEngine(ptr)   owning pointer of the plug-in
//   SetParams(values)        sanitised copy into the live set; nothing else happens here
//   Prepare(fs)              rate (non-finite -> 48000, clamped 22050..192000), sizes,
//                            complete synchronous kernel build, redesign, ResetState
//   ResetState()             clears running state, fades jump to targets
//   ResetToLive()            after Prepare, without allocating: what Prepare at the same rate
//                            leaves, for the live values (the kernel rebuilt synchronously
//                            only when it is not theirs), then ResetState
//   Process(...)             one block, 4352 samples late on every path
//   GetSnapshot(out), GetMeters(out)   copies of the published values (editor thread)
//
// That is the whole public face; the state and the steps behind it are private.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/dsp/biquad.h"
#include "plugin/dsp/fft.h"
#include "plugin/dsp/gain_target.h"
#include "plugin/dsp/kernel_design.h"
#include "plugin/param_table.h"

namespace qn {

constexpr int kLatency = 4352; // 4096 (kernel centre) + 256 (hop)
constexpr int kHop = 256;
constexpr int kConvSize = 512;
constexpr int kPartitions = 33;
constexpr int kKernelEntries = 4;                                   // LL, LR, RL, RR
constexpr int kSlotSize = kKernelEntries * kPartitions * kConvSize; // 67,584
constexpr int kKernelFadeLength = 2048;
constexpr int kAnalyzerSize = 8192;
constexpr int kAnalyzerHop = 1024;
constexpr int kCurvePoints = 256;
constexpr int kRedesignInterval = 16;
// The delay rings: at each of kLatency positions the values written there, side by side.
enum DelayRingValue : int {
  kRingDryL,
  kRingDryR,
  kRingEqL,
  kRingEqR,
  kRingListenL,
  kRingListenR,
  kRingListenWeight,
  kDelayRingCount
};
constexpr int kDelayRingStride = 8; // kDelayRingCount values, padded
constexpr int kGainHistoryRows = 2 * kBandCount;

enum class KernelBuildState : int32_t {
  Idle,
  Target,
  InverseTransform,
  Window,
  PartitionTransform,
  Reload,
  ForwardTransform,
  Response,
};

enum CurveIndex : int { kCurveInput = 0, kCurveOutput = 1, kCurveStatic = 2, kCurveCurrent = 3 };

// The editor's copy of what the engine publishes.
struct EngineSnapshot {
  float spectrum[4][kCurvePoints]; // dB at the analyzer frequencies, CurveIndex order
  float bandGainDb[kBandCount];    // dynamic gain applied now, scaled by Scale
  float bandLevelDb[kBandCount];   // detector level, -120 at rest
  uint8_t sidechainConnected;
  uint8_t externalDetectionActive;
  double sampleRate;
};

struct MeterSnapshot {
  float inPeak, wetPeak, outPeak; // linear peak magnitudes of the last block
  uint8_t sidechainConnected;
  uint8_t externalDetectionActive;
};

class EQEngine {
public:
  EQEngine();

  // ---- Parameter intake and preparation (audio side)
  void SetParams(const float values[kParamCount]);
  void Prepare(double sampleRate);
  void ResetState();
  void ResetToLive();

  // ---- Processing (audio thread). inputs/sidechain: two channel pointers or null (null left
  // reads silence, null right copies left); outputs: two pointers, null channels skipped.
  void Process(const float* const* inputs, float* const* outputs, int32_t nFrames, uint8_t hostBypass,
               const float* const* sidechain, uint8_t sidechainConnected);

  // ---- Editor thread: copies of the published values
  void GetSnapshot(EngineSnapshot& out) const;
  void GetMeters(MeterSnapshot& out) const;

private:
  // Tests and benchmarks that must reach inside (the kernel build, the convolution, the banks)
  // do it through this view (tests/plugin/dsp/engine_test_view.h), which names what they read.
  friend struct EngineTestView;

  // ---- The steps of Process (engine_process.cpp), in the order they run over each chunk of
  // up to 16 samples
  struct Block; // what lasts for one call
  struct Chunk; // what the steps of one chunk hand to each other
  void BeginBlock(Block& blk, const float* const* inputs, float* const* outputs, uint8_t hostBypass,
                  const float* const* sidechain, uint8_t sidechainConnected);
  int32_t ChunkLength(int32_t left) const;
  void SmoothParameters(Block& blk);
  void TakeInput(Block& blk, Chunk& ch, int32_t n0, int32_t m);
  void ReadBandFlags(Block& blk);
  void AdvanceFades(const Block& blk, Chunk& ch, int32_t m);
  void FeedDetectors(Chunk& ch, int32_t m);
  void RunDetectors(Chunk& ch, int32_t m);
  void SumListen(Chunk& ch, int32_t m);
  void GainTargets(Block& blk, Chunk& ch, int32_t m);
  void Ballistics(Chunk& ch, int32_t m);
  void RunStaticChain(Chunk& ch, int32_t m);
  void AlignPaths(Chunk& ch, int32_t m);
  void RunDynamicChain(Chunk& ch, int32_t m);
  void OutputStage(Block& blk, Chunk& ch, int32_t n0, int32_t m);
  void RunPeriodicJobs();
  void PublishBlock(const Block& blk);

  // ---- Band filters: all banks from the smoothed set (every 16 samples, Prepare, ResetState)
  void RedesignBands();

  // ---- Linear-phase kernel build: one bounded step per call
  void StartKernelBuild();
  void StepKernelBuild();
  void PreparePartition();
  void CompleteKernelBuild(); // steps until Idle
  // What StepKernelBuild does in each state (engine_kernel.cpp)
  void CheckKernelSource();
  void StepTarget();
  void StepDesignTransform();
  void StepWindow();
  void StepPartition();
  void StepReload();
  void StepResponse();
  void BuildKernelNow(); // the whole kernel from the live values, made the active one

  // ---- Partitioned convolution, once per 256-sample hop
  void ConvolveHop();
  void TransformInputHop(); // the input hop into the spectrum ring at the current slot
  void ConvolveKernel(int slot, float tail[2][kHop], float out[2][kHop]);

  // ---- Analyzer and published curves (audio thread, every 1024 samples, see Process)
  void UpdateAnalyzer(); // reads both rings, publishes the input spectrum
  void AnalyzeOutput();  // the output spectrum of the last UpdateAnalyzer, if still due
  void AnalyzePass(int pass);
  void PublishCurves();
  void UpdateStaticCurve();
  ResponseMatrix KernelCurveAt(int u) const;

  // Storage helpers
  cfloat* SlotSpectrum(int slot, int entry, int partition) {
    return &kernelSlots[slot][(entry * kPartitions + partition) * kConvSize];
  }
  cfloat* InputSpectrum(int channel, int slot) {
    return &inputSpectra[(channel * kPartitions + slot) * kConvSize];
  }
  float* DelayAt(int pos) { return &delayRings[pos * kDelayRingStride]; }
  // The 24 gains (band b, channel c at 2b + c) written at ring position pos, side by side.
  float* GainHistoryAt(int pos) { return &gainHistory[pos * kGainHistoryRows]; }
  // The analyzer's rings and transform buffers start on a cache line (UpdateAnalyzer moves
  // whole lines); their vectors hold kLinePad values more for that.
  static constexpr int kLinePad = 7;
  static cfloat* LineAligned(std::vector<cfloat>& v) {
    return reinterpret_cast<cfloat*>((reinterpret_cast<uintptr_t>(v.data()) + 63) & ~uintptr_t{63});
  }
  cfloat* AnalyzerRing(int pair) { return LineAligned(analyzerRings) + pair * kAnalyzerSize; }
  cfloat* AnalyzerBuffer(int pass) { return LineAligned(analyzerBuffer) + pass * kAnalyzerSize; }

  // ---- Rate and smoothing coefficients
  double sampleRate = 48000;
  double c20 = 0; // 1 - exp(-1/(fs 0.02)): parameter smoothing, phase mix
  double p10 = 0; // exp(-1/(fs 0.01)): detector power follower pole
  double c5 = 0;  // 1 - exp(-1/(fs 0.005)): enable, Listen and delta fades
  double c3 = 0;  // 1 - exp(-1/(fs 0.003)): bypass fade

  uint8_t discrete[kParamCount] = {};
  double attackCoef[kBandCount] = {};
  double releaseCoef[kBandCount] = {};

  // ---- Parameter sets
  ParamSet live{};          // last SetParams, sanitised, never smoothed
  ParamSet smoothed{};      // per-sample smoothed values used by the signal path
  ParamSet kernelSource{};  // values of the last completed kernel build
  ParamSet kernelPending{}; // values of the build in progress
  double smoothState[kParamCount] = {};

  uint8_t prepared = 0;
  uint8_t firstBlockDone = 0;

  // ---- FFT set-ups
  FftSetup fftConv;     // 512
  FftSetup fftDesign;   // 16384
  FftSetup fftAnalyzer; // 8192

  // ---- Linear-phase kernel
  std::vector<cfloat> kernelSlots[2]; // kSlotSize each
  uint8_t kernelNonzero[2][kKernelEntries][kPartitions] = {};
  std::vector<cfloat> designSpectra[kKernelEntries]; // kDesignSize each
  std::vector<float> kernels[kKernelEntries];        // kKernelTaps each
  ResponseMatrix kernelResponse[2][kCurvePoints];    // per slot, at the analyzer frequencies
  // Rate-independent tables of the build, filled once: the window over the taps (divided by
  // the design size) and DesignBinPhasor(0 .. kDesignSize), so steps need no Bessel or trig.
  std::vector<double> kernelWindow;
  std::vector<cdouble> designPhasors;
  float kernelFadeWeight = 0; // for the curves
  BandCascade designCascades[kBandCount];

  // ---- Convolution
  std::vector<cfloat> inputSpectra;         // 2 x 33 x 512, bins 0..257 used
  uint8_t inputSilent[2][kPartitions] = {}; // that channel's hop at that slot was all zeros
  std::vector<cfloat> accumulator;          // 3 x 512: two output sums, the paired transform
  std::vector<cfloat> analyzerBuffer;       // 2 x 8192 (see AnalyzerBuffer): input and output pass
  float inputHop[2][kHop] = {};
  float outputHop[2][kHop] = {};
  float activeTail[2][kHop] = {};
  float incomingTail[2][kHop] = {};
  float scratchHop[2][kHop] = {};

  // ---- Band cascades, [band][channel]
  BandCascade staticBank[kBandCount][2];
  BandCascade dynamicBank[kBandCount][2];
  BandCascade detectorBank[kBandCount][2];
  BandCascade prevStaticBank[kBandCount][2];
  BandCascade prevDynamicBank[kBandCount][2];
  // Working copies for one chunk of processing, left and right side by side (see RunChain).
  StereoCascade runStatic[kBandCount], runDynamic[kBandCount], runDetector[kBandCount];

  // ---- Per band fades and designed structure
  double enableFade[kBandCount] = {};
  double listenFade[kBandCount] = {};
  float structureFade[kBandCount] = {}; // 1 after a structure change, down to 0 in 5 ms
  int32_t designedType[kBandCount] = {};
  int32_t designedChannel[kBandCount] = {};
  int32_t designedSlope[kBandCount] = {};
  int32_t prevType[kBandCount] = {};
  int32_t prevChannel[kBandCount] = {};

  // ---- Dynamics
  double deltaFade = 0;
  double detectorPower[kBandCount][2] = {};
  double dynamicGainDb[kBandCount][2] = {};
  double delayedGainDb[kBandCount][2] = {};

  // ---- Delay rings (kLatency positions of kDelayRingStride values, see DelayAt), then the
  // gain history (kLatency positions of 24 gains, see GainHistoryAt)
  std::vector<float> delayRings;
  std::vector<float> gainHistory;

  // ---- Positions
  int32_t ringPos = 0;             // 0..4351
  int32_t hopPos = 0;              // 0..255
  int32_t inputSlot = 0;           // 0..32
  int32_t activeSlot = 0;          // 0 or 1
  int32_t kernelFadeRemaining = 0; // 0..2048

  // ---- Kernel build state
  KernelBuildState buildState = KernelBuildState::Idle;
  int32_t binCounter = 0;
  int32_t entryCounter = 0;
  FftStage fftStage;
  int32_t partitionCounter = 0;
  int32_t windowCounter = 0;
  uint8_t kernelReady = 0;

  double phaseMix = 0;
  double bypassMix = 0;
  uint32_t redesignCounter = 0;

  float analyzerFreqs[kCurvePoints] = {};

  // ---- Analyzer: rings of (left, right) pairs, dry then out; a pair is one read when the
  // transform gathers them in scattered order
  std::vector<cfloat> analyzerRings;
  int32_t analyzerWrite = 0;
  int32_t analyzerHopCounter = 0;
  uint8_t analyzerOutputDue = 0;
  float smoothedAmp[2][kCurvePoints] = {};

  // ---- Published values (written with atomic exchanges, read by the editor thread)
  std::atomic<float> curves[4][kCurvePoints];
  std::atomic<float> publishedBandGainDb[kBandCount];
  std::atomic<float> publishedBandLevelDb[kBandCount];
  std::atomic<float> inPeak{0}, wetPeak{0}, outPeak{0};
  std::atomic<uint8_t> publishedSidechain{0};
  std::atomic<uint8_t> publishedExternal{0};
  std::atomic<double> publishedRate{48000};

  // ---- Processing caches (derived values, recomputed only when their inputs move)
  void UpdateDynamicsLimits(int band);
  void SetDynamicsLimits(int band, float threshold, float knee, float ratio, float range);
  void UpdateCurveTables();
  DynamicsLimits dynamicsLimits[kBandCount]; // see GainTarget
  double curveTableRate = 0;                 // rate the two tables below were made for
  int32_t analyzerBinLow[kCurvePoints] = {};
  int32_t analyzerBinHigh[kCurvePoints] = {};
  // e^-jw and e^-2jw at the analyzer frequencies as four planes (re, im, re, im), for four
  // points per register.
  alignas(32) double curvePlanes[4][kCurvePoints] = {};
  // What each band's coefficients were last designed from (RedesignBands skips the design
  // while these stay the same). -1 never compares equal to a real input.
  struct BandDesignInputs {
    double rate = 0;
    float attack = -1, release = -1;
    int32_t type = -1, slope = -1;
    double frequency = -1, q = -1, gain = 0;
    double cw = 1, sw = 0; // cos and sin of the band's frequency (BiquadOmega)
    double dynamicGain[2] = {-1e300, -1e300};
  };
  BandDesignInputs designInputs[kBandCount];
  // Set whenever the live or the kernel-source values change, so an idle kernel build compares
  // the two sets only then instead of every sample.
  uint8_t kernelCheckDue = 1;
  // The linear path rests while the phase mix sits at Minimum Phase (see RunHop).
  void RunHop();
  void WakeLinearPath(bool midHop);
  uint8_t linearPathResting = 0;
  struct BandFlags { // a band's discrete fields, fixed for a block
    uint8_t enabled = 0, external = 0, dynamic = 0;
    int32_t channel = 0;
    double enableTarget = 0, listenTarget = 0;
  };
  BandFlags bandFlags[kBandCount];
  ParamSet curveSource{}; // values the static curve below was made from
  double curveSourceRate = 0;
  ResponseMatrix staticCurve[kCurvePoints];
  // Each band's response along the curve, real and imaginary parts apart.
  alignas(32) double bandCurveRe[kBandCount][kCurvePoints];
  alignas(32) double bandCurveIm[kBandCount][kCurvePoints];
  BandCascade bandCurveDesign[kBandCount]; // the coefficients it was evaluated for
  uint8_t bandCurveValid[kBandCount] = {};
};

// Allocation failure propagates as an exception.
void CreateEQEngine(std::unique_ptr<EQEngine>& owner);
void DestroyEQEngine(std::unique_ptr<EQEngine>& owner);

} // namespace qn
