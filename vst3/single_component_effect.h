// One object that is both the VST3 component (audio processor) and its edit controller.
// The SDK copy has the controller half (EditControllerEx1) and the bus classes but not this
// combination, so it is ours: the controller base plus IComponent and IAudioProcessor, with
// the bus lists, one reference count and every interface reachable through queryInterface.
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace ifx {

// All interfaces share one reference count and one identity: addRef and release forward to the
// controller base, and queryInterface maps the component and processor ids onto this object before
// asking the base.
class SingleComponentEffect : public Steinberg::Vst::EditControllerEx1,
                              public Steinberg::Vst::IComponent,
                              public Steinberg::Vst::IAudioProcessor,
                              public Steinberg::Vst::IProcessContextRequirements {
public:
  using TResult = Steinberg::tresult;

  // Constructed with the four bus lists empty.
  SingleComponentEffect();
  ~SingleComponentEffect() override;

  // Bus lists (call from initialize; the SDK's buses start inactive).
  Steinberg::Vst::AudioBus* addAudioInput(const Steinberg::Vst::TChar* name,
                                          Steinberg::Vst::SpeakerArrangement arr,
                                          Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                          Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
  // Same ownership as addAudioInput: the list keeps the bus, and the returned pointer is borrowed
  // and valid until the buses are removed.
  Steinberg::Vst::AudioBus* addAudioOutput(const Steinberg::Vst::TChar* name,
                                           Steinberg::Vst::SpeakerArrangement arr,
                                           Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                           Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
  // channels is the channel count the event bus reports, 16 unless given.
  Steinberg::Vst::EventBus* addEventInput(const Steinberg::Vst::TChar* name, Steinberg::int32 channels = 16,
                                          Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                          Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
  Steinberg::Vst::EventBus* addEventOutput(const Steinberg::Vst::TChar* name, Steinberg::int32 channels = 16,
                                           Steinberg::Vst::BusType type = Steinberg::Vst::kMain,
                                           Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
  // Each returns kResultOk in every case; removing from empty lists changes nothing.
  TResult removeAudioBusses();
  TResult removeEventBusses();
  TResult removeAllBusses();
  // Returns nullptr for media types other than audio and event; otherwise a pointer to a member
  // that lives as long as this object.
  Steinberg::Vst::BusList* getBusList(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir);

  // IPluginBase
  TResult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  // Also empties the bus lists and the parameters before the base terminates.
  TResult PLUGIN_API terminate() override;

  // IComponent
  TResult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override;
  // Any I/O mode gets kNotImplemented.
  TResult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override;
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                                          Steinberg::Vst::BusDirection dir) override;
  // An index outside the list gives kInvalidArgument.
  TResult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                Steinberg::int32 index, Steinberg::Vst::BusInfo& info) override;
  TResult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                    Steinberg::Vst::RoutingInfo& outInfo) override;
  TResult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                 Steinberg::int32 index, Steinberg::TBool state) override;
  TResult PLUGIN_API setActive(Steinberg::TBool state) override;
  // setState and getState store nothing; both answer kNotImplemented.
  TResult PLUGIN_API setState(Steinberg::IBStream* state) override;
  TResult PLUGIN_API getState(Steinberg::IBStream* state) override;

  // IAudioProcessor
  TResult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs,
                                        Steinberg::int32 numOuts) override;
  // Reads only audio buses; an index out of range gives kInvalidArgument and leaves arr unchanged.
  TResult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                       Steinberg::Vst::SpeakerArrangement& arr) override;
  TResult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  // Zero latency: the host is told no delay compensation is needed.
  Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
  // The processor side keeps the set-up (IPluginVST3ProcessorBase).
  TResult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override {
    return Steinberg::kNotImplemented;
  }
  // Starting or stopping processing is answered kNotImplemented, like setupProcessing, and nothing
  // is recorded.
  TResult PLUGIN_API setProcessing(Steinberg::TBool state) override { return Steinberg::kNotImplemented; }
  // At this level no buffer or event list is touched; every block gets kNotImplemented.
  TResult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override {
    return Steinberg::kNotImplemented;
  }
  // kNoTail reports that output ends with the input, with no decay after it.
  Steinberg::uint32 PLUGIN_API getTailSamples() override { return Steinberg::Vst::kNoTail; }

  // IProcessContextRequirements
  Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override { return 0; }

  // Registers this class and its EditControllerEx1 parent for FObject's isA and FCast checks.
  OBJ_METHODS(SingleComponentEffect, Steinberg::Vst::EditControllerEx1)
  TResult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  // addRef and release forward to the controller base's count, so every interface pointer shares
  // one lifetime.
  REFCOUNT_METHODS(Steinberg::Vst::EditControllerEx1)

protected:
  // Each list owns its buses; the add methods append and terminate or the remove methods empty
  // them, and positions in them are the bus indices the host uses.
  Steinberg::Vst::BusList audioInputs;
  Steinberg::Vst::BusList audioOutputs;
  Steinberg::Vst::BusList eventInputs;
  Steinberg::Vst::BusList eventOutputs;
};

} // namespace ifx
