// IPluginVST3ProcessorBase: the VST3 side of the audio processor. It keeps the host's
// processing set-up and last process context, checks process calls before anything is
// touched, maps channel counts to speaker arrangements, binds the host's buses to the
// processor's channels, runs the block (or the bypassed path) and keeps the MIDI the plug-in
// sends until the output event bus takes it.
//
// Threads: StoreProcessSetup on the host's main thread (it allocates); everything else on the
// audio thread, without allocating.
#pragma once

#include <cstdint>
#include <vector>

#include "core/plugin_processor.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace ifx {

class IPluginVST3ProcessorBase : public IPluginProcessor {
public:
  // Process calls carry at most a main and a side-chain input bus and one output bus.
  static constexpr int32_t kMaxProcessInputs = 2;
  static constexpr int32_t kMaxProcessOutputs = 1;
  static constexpr int32_t kMaxBusChannels = 2;

  explicit IPluginVST3ProcessorBase(const PluginConfig& config) : IPluginProcessor(config) {}

  // The arrangement for a bus of n channels (0 when there is none for n).
  static Steinberg::Vst::SpeakerArrangement ArrangementForChannels(int32_t n);
  static int32_t ChannelsOfArrangement(Steinberg::Vst::SpeakerArrangement arr);

  // Stores the set-up: sample rate, block size, and room in the MIDI output queue for one
  // event per sample of the largest block. False (nothing stored) when it is refused.
  bool StoreProcessSetup(const Steinberg::Vst::ProcessSetup& setup);
  const Steinberg::Vst::ProcessSetup& GetProcessSetup() const { return mSetup; }

  // Every check of a process call; false means kInvalidArgument with nothing touched.
  bool IsProcessDataValid(const Steinberg::Vst::ProcessData& data) const;
  // Stores the context when one is given; returns the transport of the stored copy.
  TransportSnapshot TakeProcessContext(const Steinberg::Vst::ProcessContext* context, int32_t processMode);
  bool IsOffline() const { return mOffline; }

  // Binds the block's buses to the channels and runs ProcessFrames, or the bypassed path
  // while the processor is bypassed. busActive: whether the host activated each declared
  // audio bus (inputs, then outputs); sideChainOffset: first channel of the side-chain.
  void ProcessAudio(Steinberg::Vst::ProcessData& data, int32_t nDeclaredInputs, const bool* inputActive,
                    const bool* outputActive, int32_t sideChainOffset);
  // Output bus silence flags: bit c for every channel whose samples are all exactly 0.
  static void SetSilenceFlags(Steinberg::Vst::ProcessData& data);

  // --- MIDI ----------------------------------------------------------------------------------
  // A host event as a MIDI message (note on/off, poly pressure); false for other events.
  static bool ToMidiEvent(const Steinberg::Vst::Event& e, TimedMidiEvent& out);
  // A change of a MIDI controller parameter (controller 0..127, kAfterTouch or kPitchBend, on
  // channel 0) as a MIDI message: 7-bit values, pitch bend 14-bit; false for other numbers.
  static bool ControllerToMidiEvent(int32_t controller, int32_t offset, double value, TimedMidiEvent& out);
  // A MIDI message as a host output event; false for messages the event bus cannot carry.
  static bool ToHostEvent(const TimedMidiEvent& msg, Steinberg::Vst::Event& out);
  // Queues the message in sample-offset order (equal offsets keep their order). True even
  // when it had to be dropped because the queue was full.
  bool OutputMidiEvent(const TimedMidiEvent& msg) override;
  // Hands the queued messages of this block to the host's output event list; later ones stay,
  // their offsets counted from the next block.
  void DeliverOutputEvents(Steinberg::Vst::IEventList* events, int32_t frames);
  int32_t MidiOutputCapacity() const { return static_cast<int32_t>(mMidiOut.size()); }

private:
  Steinberg::Vst::ProcessSetup mSetup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 0, 48000.0};
  Steinberg::Vst::ProcessContext mContext{};
  bool mSideChainActive = false;
  bool mOffline = false;
  std::vector<TimedMidiEvent> mMidiOut; // storage sized by StoreProcessSetup
  int32_t mMidiOutCount = 0;
};

} // namespace ifx
