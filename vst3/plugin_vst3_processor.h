// IPluginVST3ProcessorBase: the VST3 side of the audio processor. It keeps the host's
// processing set-up and last process context, checks process calls before anything is
// touched, and maps channel counts to speaker arrangements. IPluginVST3 (plugin_vst3.h)
// joins it to the bus lists and to the plug-in's IPluginProcessor.
#pragma once

#include <cstdint>

#include "core/plugin_processor.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace ifx {

class IPluginVST3ProcessorBase {
public:
  // Process calls carry at most a main and a side-chain input bus and one output bus.
  static constexpr int32_t kMaxProcessInputs = 2;
  static constexpr int32_t kMaxProcessOutputs = 1;
  static constexpr int32_t kMaxBusChannels = 2;

  // The arrangement for a bus of n channels (0 when there is none for n).
  static Steinberg::Vst::SpeakerArrangement ArrangementForChannels(int32_t n);
  static int32_t ChannelsOfArrangement(Steinberg::Vst::SpeakerArrangement arr);

  // Every check of a process call; false means kInvalidArgument with nothing touched.
  bool IsProcessDataValid(const Steinberg::Vst::ProcessData& data) const;
  // Stores the context when one is given; returns the transport of the stored copy.
  TransportSnapshot TakeProcessContext(const Steinberg::Vst::ProcessContext* context, int32_t processMode);

  const Steinberg::Vst::ProcessSetup& GetProcessSetup() const { return mSetup; }
  bool IsOffline() const { return mOffline; }

protected:
  Steinberg::Vst::ProcessSetup mSetup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 0, 48000.0};
  Steinberg::Vst::ProcessContext mContext{};
  bool mSideChainActive = false;
  bool mOffline = false;
};

} // namespace ifx
