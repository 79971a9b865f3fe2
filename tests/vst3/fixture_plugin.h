// A small plug-in class for the wrapper's test module: three parameters in two groups, the
// system's channel layouts, and processing that shows what the wrapper bound:
//   out[c] = gain * main[c] + side-chain[c]   (main only while the host bypass is on)
// "Long" makes the next reset report a longer latency (128 instead of 64) and an infinite
// tail. The state is the framework's default (one f64 per parameter).
// Its editor (400 x 300, resizable within 393..3540 x 266..2400) is a Windows graphics context
// with a backdrop and one control bound to Gain over the whole area; the control records the keys and host
// menu items it gets in EditorLog and offers a small context menu (One, Sub > A B, Two).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "vst3/plugin_vst3.h"

namespace vst3fixture {

enum Param : int32_t { kGain = 0, kMode = 1, kLong = 2, kParamCount = 3 };

// What the editor's control saw (UI thread only; tests clear it).
struct EditorLog {
  std::vector<int32_t> keysDown;  // virtual keys
  std::vector<int32_t> hostItems; // tags chosen in the host's menu
  int32_t controlsAlive = 0;
};
EditorLog& GetEditorLog();

class FixturePlugin : public ifx::IPluginVST3 {
public:
  explicit FixturePlugin(const ifx::InstanceInfo& info = {});

  void ProcessFrames(float** inputs, float** outputs, int32_t nFrames) override;
  void OnReset() override;
  void OnActivate(bool active) override {
    if (active) OnReset();
  }
  // The bypass is its own: main input only, at unit gain.
  void OnHostBypass(bool) override {}
  int32_t ResetCount() const { return mResets.load(); }
  void OnParamValueChanged(int32_t paramIdx) override;

private:
  std::atomic<int32_t> mResets{0};
};

} // namespace vst3fixture
