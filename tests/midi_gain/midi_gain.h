// MidiGain: a small plug-in on the same framework as the equaliser, for the framework's paths
// the equaliser does not take: MIDI and SysEx in and out, the MIDI controller block, the
// framework's own state, presets as programs, the processor's bypass and title changes.
//
//   out[c][t] = Gain * level(t) * in[c][t - 32]   (latency 32 samples; stereo or mono)
//
// level starts at 1. A note-on sets it to velocity / 127 from its sample offset on; the SysEx
// message F0 7D 01 vv F7 sets it to vv / 127. Messages take effect in the order they arrive.
// Every MIDI message is sent on again; a note-on also sends its note-off "Echo Delay" samples
// later. Setting "Titles" from the host asks the host to read the parameter titles again.
// The state is the framework's default; MidiGainMemo also keeps the last SysEx message, so its
// state size varies. Built on IPluginVST3 with QN_FORMAT_VST3, else on IPluginAPP.
#pragma once

#include <cstdint>
#include <vector>

#if defined(QN_FORMAT_VST3)
#include "vst3/plugin_vst3.h"
#else
#include "app/plugin_app.h"
#endif

namespace midigain {

#if defined(QN_FORMAT_VST3)
using PluginFormatBase = ifx::IPluginVST3;
#else
using PluginFormatBase = ifx::IPluginAPP;
#endif

enum Param : int32_t { kGain = 0, kEchoDelay = 1, kTitles = 2, kParamCount = 3 };
constexpr int32_t kLatency = 32;
constexpr int32_t kMaxLevelChanges = 64; // per block; later ones in the same block are dropped

class MidiGain : public PluginFormatBase {
public:
  explicit MidiGain(const ifx::InstanceInfo& info);

  void ProcessFrames(float** inputs, float** outputs, int32_t nFrames) override;
  void OnReset() override;
  void OnMidiEvent(const ifx::TimedMidiEvent& msg) override;
  void OnSysExEvent(const ifx::SysExRef& msg) override;
  void OnEditorParamChange(int32_t paramIdx, ifx::ChangeOrigin origin) override;

private:
  struct LevelChange {
    int32_t offset;
    float level;
  };
  void AddLevelChange(int32_t offset, float level);

  float mLevel = 1.0f;
  LevelChange mChanges[kMaxLevelChanges] = {};
  int32_t mChangeCount = 0;
  float mDelay[2][kLatency] = {};
  int32_t mDelayPos = 0;
};

class MidiGainMemo : public MidiGain {
public:
  explicit MidiGainMemo(const ifx::InstanceInfo& info) : MidiGain(info) {
    mMemo.reserve(ifx::kMaxSysExBytes);
  }
  void OnSysExEvent(const ifx::SysExRef& msg) override;
  // The parameters, then u32 size and the bytes of the last SysEx message.
  bool SerializeState(ifx::StateBuffer& chunk) const override;
  int32_t UnserializeState(const ifx::StateBuffer& chunk, int32_t pos) override;

private:
  std::vector<uint8_t> mMemo; // room for the largest message: the audio thread never grows it
};

} // namespace midigain
