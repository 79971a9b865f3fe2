/*
 * Implements the object declared as both the VST3 component and its edit controller. Buses live in
 * four lists, one per media type and direction. getBusList picks the list, and the IComponent and
 * IAudioProcessor bus calls go through it with the same index bounds check, answering
 * kInvalidArgument for an index outside the list. The add methods append, so a bus's index is its
 * order of addition. terminate empties the lists and the parameters, so buses added during one
 * initialize do not pile up over repeated initialize and terminate cycles.
 */
#include "vst3/single_component_effect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace ifx {

// Each BusList carries its media type and direction, and all four start empty until the add
// methods fill them.
SingleComponentEffect::SingleComponentEffect()
    : audioInputs(kAudio, kInput), audioOutputs(kAudio, kOutput), eventInputs(kEvent, kInput),
      eventOutputs(kEvent, kOutput) {}

SingleComponentEffect::~SingleComponentEffect() = default;

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type,
                                               int32 flags) {
  // owned() hands the list the only reference, so the raw pointer returned stays valid only while
  // the bus remains in the list; removeAudioBusses or terminate release it.
  auto* bus = new AudioBus(name, type, flags, arr);
  audioInputs.emplace_back(owned(bus));
  return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type,
                                                int32 flags) {
  auto* bus = new AudioBus(name, type, flags, arr);
  audioOutputs.emplace_back(owned(bus));
  return bus;
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags) {
  // As with audio buses, the list owns the bus; channels is the channel count the bus reports, 16
  // unless the caller gives another.
  auto* bus = new EventBus(name, type, flags, channels);
  eventInputs.emplace_back(owned(bus));
  return bus;
}

EventBus* SingleComponentEffect::addEventOutput(const TChar* name, int32 channels, BusType type,
                                                int32 flags) {
  auto* bus = new EventBus(name, type, flags, channels);
  eventOutputs.emplace_back(owned(bus));
  return bus;
}

tresult SingleComponentEffect::removeAudioBusses() {
  // Clearing drops the lists' references, which frees each bus nothing else holds and invalidates
  // the pointers the add methods returned and the indices the host was given.
  audioInputs.clear();
  audioOutputs.clear();
  return kResultOk;
}

tresult SingleComponentEffect::removeEventBusses() {
  eventInputs.clear();
  eventOutputs.clear();
  return kResultOk;
}

tresult SingleComponentEffect::removeAllBusses() {
  removeAudioBusses();
  removeEventBusses();
  return kResultOk;
}

// Any direction other than kInput selects an output list. A media type other than audio or event
// gives nullptr, which getBusCount turns into 0 and the other callers into kInvalidArgument.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) {
  if (type == kAudio) return dir == kInput ? &audioInputs : &audioOutputs;
  if (type == kEvent) return dir == kInput ? &eventInputs : &eventOutputs;
  return nullptr;
}

// Only the controller base is initialised here; buses exist only once the add methods are called.
tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context) {
  return EditControllerEx1::initialize(context);
}

tresult PLUGIN_API SingleComponentEffect::terminate() {
  // Buses and parameters go, so a second initialize builds them afresh.
  removeAllBusses();
  parameters.removeAll();
  return EditControllerEx1::terminate();
}

// No separate controller class exists: the same object answers IEditController through
// queryInterface.
tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID) {
  return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode) {
  return kNotImplemented;
}

// Example: with a main and a side-chain input bus, getBusCount(kAudio, kInput) gives 2, while
// kEvent with kOutput gives 0 until an event output is added.
int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
  BusList* list = getBusList(type, dir);
  return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                     BusInfo& info) {
  BusList* list = getBusList(type, dir);
  if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
  Bus* bus = (*list)[static_cast<size_t>(index)];
  // mediaType and direction are set here and the bus's getInfo fills in the rest; a null entry or
  // a failing getInfo gives kResultFalse.
  info.mediaType = type;
  info.direction = dir;
  return bus && bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
  return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index,
                                                      TBool state) {
  BusList* list = getBusList(type, dir);
  if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
  Bus* bus = (*list)[static_cast<size_t>(index)];
  if (!bus) return kResultFalse;
  // The bus only records the flag; repeated calls with the same state just set it again.
  bus->setActive(state);
  return kResultTrue;
}

// Activation is accepted with no work and no change of state.
tresult PLUGIN_API SingleComponentEffect::setActive(TBool) {
  return kResultOk;
}

// No state is read or written by this object.
tresult PLUGIN_API SingleComponentEffect::setState(IBStream*) {
  return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::getState(IBStream*) {
  return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts) {
  // Checks run in this order: negative counts are invalid, then more arrangements than buses are
  // refused with kResultFalse, then a missing array with a positive count is invalid. Only the
  // first numIns and numOuts buses change; with main and side-chain inputs and numIns 1, the
  // side-chain keeps its arrangement. Each arrangement is stored as given, and entries that are
  // not AudioBus are skipped.
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
    return kResultFalse;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
  for (int32 i = 0; i < numIns; ++i)
    if (auto* bus = FCast<AudioBus>(audioInputs[static_cast<size_t>(i)].get()))
      bus->setArrangement(inputs[i]);
  for (int32 i = 0; i < numOuts; ++i)
    if (auto* bus = FCast<AudioBus>(audioOutputs[static_cast<size_t>(i)].get()))
      bus->setArrangement(outputs[i]);
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr) {
  // Only the audio lists are searched; on any failure arr is left as it was.
  BusList* list = getBusList(kAudio, dir);
  if (!list || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
  auto* bus = FCast<AudioBus>((*list)[static_cast<size_t>(index)].get());
  if (!bus) return kResultFalse;
  arr = bus->getArrangement();
  return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
  // Only 32-bit float samples are accepted; kSample64 and any other value get kResultFalse.
  return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  // Each QUERY_INTERFACE returns on a match after adding a reference. Ids not matched here fall
  // through to the controller base, which answers IEditController and its own interfaces.
  QUERY_INTERFACE(iid, obj, IComponent::iid, IComponent)
  QUERY_INTERFACE(iid, obj, IAudioProcessor::iid, IAudioProcessor)
  QUERY_INTERFACE(iid, obj, IProcessContextRequirements::iid, IProcessContextRequirements)
  // Both bases carry IPluginBase: hand out the controller's one object path.
  QUERY_INTERFACE(iid, obj, Steinberg::IPluginBase::iid, IEditController)
  return EditControllerEx1::queryInterface(iid, obj);
}

} // namespace ifx
