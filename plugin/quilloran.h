// Quilloran: the plug-in class of both deliverables. It derives from the format base its
// flavour is built for (QN_FORMAT_VST3: ifx::IPluginVST3 in the plug-in module; otherwise
// ifx::IPluginAPP in the standalone program), so it is the editor delegate, the plug-in base
// and the audio processor at once.
//
// Threads:
//   constructor, SelectRecipe, SwapAB, CopyCurrentToOtherAB, ApplyParamSet, state calls:
//     UI thread or the host's main thread
//   ProcessFrames, OnProcessingChanged: audio thread (no allocation)
//   OnReset, OnActivate: the host's main thread; they prepare the engine (allocating) with a
//     complete kernel build from the current values.
//   OnParamValueChanged, OnAllParamsChanged, UpdateTailSize: the thread that changed the values,
//     the audio thread included: the plug-in module's process calls OnParamValueChanged after
//     storing a block's parameter changes. The tail estimate reads the values atomically,
//     computes on the stack and stores the tail atomically: no allocation, lock or wait.
//
// Values that cross threads (parameters, the other A/B set, recipe index, A/B flag, sample
// rate, tail size, the per-block bus state) are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#if defined(QN_FORMAT_VST3)
#include "vst3/plugin_vst3.h"
#else
#include "app/plugin_app.h"
#endif
#include "plugin/dsp/engine.h"
#include "plugin/dsp/response.h"
#include "plugin/param_table.h"
#include "plugin/recipes.h"
#include "plugin/state_chunk.h"

namespace qn {

constexpr int32_t kBlockChunk = 512; // frames handed to the engine per call at most
constexpr double kFallbackSampleRate = 48000.0;

#if defined(QN_FORMAT_VST3)
using PluginFormatBase = ifx::IPluginVST3;
#else
using PluginFormatBase = ifx::IPluginAPP;
#endif

// The configuration the format base is constructed with.
ifx::PluginConfig MakeQuilloranConfig();

class Quilloran : public PluginFormatBase {
public:
  explicit Quilloran(const ifx::InstanceInfo& info);
  ~Quilloran() override;

  // --- Processor -----------------------------------------------------------------------------
  // Only the first two main inputs are used (host bypass, silence flags and side-chain from
  // the per-block bus state).
  void ProcessFrames(float** inputs, float** outputs, int32_t nFrames) override;
  void OnReset() override;
  void OnActivate(bool active) override;
  // Never allocates: the engine restarts from the current values (the kernel rebuilt first
  // when it is not theirs).
  void OnProcessingChanged(bool processing) override;
  // The engine fades its own bypass, keeping the latency: the processor is never bypassed.
  void OnHostBypass(bool bypass) override {}
  bool IsActive() const override { return mActive.load() != 0; }

  // --- Parameters ----------------------------------------------------------------------------
  // The 216 current values as f32, one atomic load each.
  ParamSet GetCurrentValues() const;
  // Stores every value (sanitised, then constrained) and tells the editor; with informHost
  // each store is one host edit: begin, value, end.
  void ApplyParamSet(const ParamSet& values, bool informHost);
  void OnParamValueChanged(int32_t paramIdx) override;
  void OnAllParamsChanged(ifx::ChangeOrigin origin) override;

  // Tail from the current values at the stored rate; reported through SetTailSize when it
  // changes. Any thread, the audio thread included (see above).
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
  // Fits the 1180 x 800 editor into the parent's size at the largest scale within 0.85..1.5
  // whose window fits; a parent already of the editor's size changes nothing. Asks for a
  // platform resize only when the scale is at a limit and its window differs from the parent.
  // UI thread.
  void ResizeToParentWindow(int32_t width, int32_t height) override;
  // The window sizes the editor fills: its aspect within the scale range.
  void ConstrainEditorWindowSize(int32_t& width, int32_t& height) const override;

  // --- Engine (the editor reads its published values through it) --------------------------
  const EQEngine& GetEngine() const { return *mEngine; }

private:
  void PrepareEngine();
  double CurrentSampleRate() const;

  std::unique_ptr<EQEngine> mEngine;
  std::array<std::atomic<float>, kParamCount> mOtherAB;
  std::atomic<uint32_t> mRecipeIndex{0};
  std::atomic<uint8_t> mABFlag{0};
  std::atomic<double> mSampleRate{kFallbackSampleRate};
  std::atomic<int32_t> mTailSize{-1};
  std::atomic<uint8_t> mActive{0};
  bool mResizing = false;     // UI thread
  double mPreparedRate = 0.0; // rate of the last successful Prepare, 0 when none

  enum BlockBuffer { kInL, kInR, kOutL, kOutR, kScL, kScR, kBlockBufferCount };
  float mBlock[kBlockBufferCount][kBlockChunk] = {};
};

} // namespace qn
