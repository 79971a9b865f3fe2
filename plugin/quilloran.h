// Quilloran: the plug-in object of both deliverables. It is the editor delegate, the plug-in
// base and the audio processor at once; each deliverable's wrapper derives from it and
// overrides the host notifications (NotifyHostEdit*, SetLatency, SetTailSize) it needs.
//
// Threads:
//   constructor, SelectRecipe, SwapAB, CopyCurrentToOtherAB, ApplyParamSet, state calls:
//     UI thread or the host's main thread
//   ProcessFrames, the Set*ForBlock setters: audio thread
//   OnReset, OnActivate: wherever the host resets or activates. They prepare the engine
//     (allocating) only when it has never been prepared or the sample rate changed; a reset
//     at the prepared rate only clears the engine's running state, so a wrapper may call it
//     from its audio thread.
//
// Values that cross threads (parameters, the other A/B set, recipe index, A/B flag, sample
// rate, tail size, the per-block bus state) are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/plugin_api_base.h"
#include "core/plugin_processor.h"
#include "plugin/dsp/engine.h"
#include "plugin/dsp/response.h"
#include "plugin/param_table.h"
#include "plugin/recipes.h"
#include "plugin/state_chunk.h"

namespace qn {

constexpr int32_t kBlockChunk = 512; // frames handed to the engine per call at most
constexpr double kFallbackSampleRate = 48000.0;

// The configuration every wrapper constructs the framework bases with.
ifx::PluginConfig MakeQuilloranConfig();

class Quilloran : public ifx::IPluginAPIBase, public ifx::IPluginProcessor {
public:
  // api: ifx::kAPIVST3 or ifx::kAPIAPP (decides what the UI timer drains).
  explicit Quilloran(int32_t api);
  ~Quilloran() override;

  // --- Processor -----------------------------------------------------------------------------
  void ProcessFrames(float** inputs, float** outputs, int32_t nFrames) override;
  void OnReset() override;
  void OnActivate(bool active) override;
  bool IsActive() const { return mActive.load() != 0; }

  // Bus state the wrapper keeps up to date before each block (audio thread). The main input
  // count is the host bus's channel count (plug-in module) or the number of connected inputs
  // (standalone); only its first two channels are used.
  void SetHostBypass(bool bypass) { mHostBypass.store(bypass ? 1 : 0); }
  bool GetHostBypass() const { return mHostBypass.load() != 0; }
  void SetMainInputChannels(int32_t n) { mMainInputChannels.store(n); }
  int32_t GetMainInputChannels() const { return mMainInputChannels.load(); }
  void SetSidechainConnected(bool connected) { mSidechainConnected.store(connected ? 1 : 0); }
  bool GetSidechainConnected() const { return mSidechainConnected.load() != 0; }
  // Bit 0 silences the left channel, bit 1 the right (host silence flags of the bus).
  void SetInputSilence(uint64_t bits) { mInputSilence.store(static_cast<uint8_t>(bits & 3u)); }
  void SetSidechainSilence(uint64_t bits) { mSidechainSilence.store(static_cast<uint8_t>(bits & 3u)); }

  // --- Parameters ----------------------------------------------------------------------------
  // The 216 current values as f32, one atomic load each.
  ParamSet GetCurrentValues() const;
  // Stores every value (sanitised, then constrained) and tells the editor; with informHost
  // each store is one host edit: begin, value, end.
  void ApplyParamSet(const ParamSet& values, bool informHost);
  void OnParamValueChanged(int32_t paramIdx) override;
  void OnAllParamsChanged(ifx::ChangeOrigin origin) override;

  // Tail from the current values at the stored rate; reported through SetTailSize when it
  // changes.
  void UpdateTailSize();
  int32_t GetTail() const { return mTailSize.load(); }
  double GetStoredSampleRate() const { return mSampleRate.load(); }

  // --- Recipes -------------------------------------------------------------------------------
  // Ignored unless 0 <= index < kRecipeCount.
  void SelectRecipe(int32_t index);
  int32_t GetSelectedRecipe() const { return static_cast<int32_t>(mRecipeIndex.load()); }
  // First recipe the current values match, -1 for none ("Custom").
  int32_t FindMatchingRecipe() const;

  // --- State and A/B -------------------------------------------------------------------------
  bool SerializeState(ifx::StateBuffer& chunk) const override;
  // Every check runs before anything is applied; -1 changes nothing.
  int32_t UnserializeState(const ifx::StateBuffer& chunk, int32_t pos) override;
  void CopyCurrentToOtherAB();
  void SwapAB();
  ParamSet GetOtherAB() const;
  bool GetABFlag() const { return mABFlag.load() != 0; }

  // --- Editor window ------------------------------------------------------------------------
  // Fits the 1180 x 800 editor into the parent's size at a scale within 0.85..1.5; asks for
  // a platform resize only when the scale had to be clamped. UI thread.
  void ResizeToParentWindow(int32_t width, int32_t height) override;

  // --- Engine (the editor reads its published values through it) --------------------------
  const EQEngine& GetEngine() const { return *mEngine; }

private:
  void PrepareEngine();

  std::unique_ptr<EQEngine> mEngine;
  std::array<std::atomic<float>, kParamCount> mOtherAB;
  std::atomic<uint32_t> mRecipeIndex{0};
  std::atomic<uint8_t> mABFlag{0};
  std::atomic<double> mSampleRate{kFallbackSampleRate};
  std::atomic<int32_t> mTailSize{-1};
  std::atomic<uint8_t> mActive{0};
  std::atomic<uint8_t> mHostBypass{0};
  std::atomic<int32_t> mMainInputChannels{2};
  std::atomic<uint8_t> mSidechainConnected{0};
  std::atomic<uint8_t> mInputSilence{0};
  std::atomic<uint8_t> mSidechainSilence{0};
  bool mResizing = false;     // UI thread
  double mPreparedRate = 0.0; // rate of the last successful Prepare, 0 when none (audio side)

  enum BlockBuffer { kInL, kInR, kOutL, kOutR, kScL, kScR, kBlockBufferCount };
  float mBlock[kBlockBufferCount][kBlockChunk] = {};
};

// Creates a plug-in object (Quilloran or a wrapper derived from it) while holding a
// process-wide lock; null when construction failed. Nothing is thrown.
std::mutex& PluginCreationLock();
template <class Plugin, class... Args> Plugin* CreatePluginInstance(Args&&... args) {
  std::lock_guard<std::mutex> lock(PluginCreationLock());
  try {
    return new Plugin(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

} // namespace qn
