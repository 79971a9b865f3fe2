/*
 * Adapts the plug-in core to a single-component VST3 effect, in which one object serves as both
 * processor and edit controller. initialize declares buses from the I/O layouts and builds the
 * parameter, unit, preset and MIDI controller objects. process turns each block's parameter queues
 * and events into core calls before running the audio. Parameter values live both in the core's
 * IParam list and in the SDK container's objects, and the methods here keep the two in step with
 * each other and with the host. The state stream is the core's chunk followed by a four-byte
 * bypass word.
 */
#include "vst3/plugin_vst3.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/clamp.h"
#include "graphics/igraphics.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "vst3/host_context_menu.h"
#include "vst3/vst3_text.h"

using Steinberg::int32;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;
using Steinberg::uint32;
namespace sv = Steinberg::Vst;

namespace ifx {

namespace {

// Hosts whose arrangement requests are answered yes without change.
bool IgnoresArrangements(int32_t host) {
  return host == kHostArdour || host == kHostMixbus;
}

// Names of the MIDI controllers 0..127, for the controller block's parameters.
// clang-format off
const char* const kControllerNames[128] = {
    "Bank Select",        "Modulation",         "Breath",             "Controller 3",
    "Foot",               "Portamento Time",    "Data Entry",         "Volume",
    "Balance",            "Controller 9",       "Pan",                "Expression",
    "Effect 1",           "Effect 2",           "Controller 14",      "Controller 15",
    "General Purpose 1",  "General Purpose 2",  "General Purpose 3",  "General Purpose 4",
    "Controller 20",      "Controller 21",      "Controller 22",      "Controller 23",
    "Controller 24",      "Controller 25",      "Controller 26",      "Controller 27",
    "Controller 28",      "Controller 29",      "Controller 30",      "Controller 31",
    "Bank Select LSB",    "Modulation LSB",     "Breath LSB",         "Controller 35",
    "Foot LSB",           "Portamento Time LSB", "Data Entry LSB",    "Volume LSB",
    "Balance LSB",        "Controller 41",      "Pan LSB",            "Expression LSB",
    "Effect 1 LSB",       "Effect 2 LSB",       "Controller 46",      "Controller 47",
    "General Purpose 1 LSB", "General Purpose 2 LSB", "General Purpose 3 LSB", "General Purpose 4 LSB",
    "Controller 52",      "Controller 53",      "Controller 54",      "Controller 55",
    "Controller 56",      "Controller 57",      "Controller 58",      "Controller 59",
    "Controller 60",      "Controller 61",      "Controller 62",      "Controller 63",
    "Sustain",            "Portamento",         "Sostenuto",          "Soft Pedal",
    "Legato",             "Hold 2",             "Sound Variation",    "Resonance",
    "Release Time",       "Attack Time",        "Cutoff",             "Decay Time",
    "Vibrato Rate",       "Vibrato Depth",      "Vibrato Delay",      "Controller 79",
    "General Purpose 5",  "General Purpose 6",  "General Purpose 7",  "General Purpose 8",
    "Portamento Control", "Controller 85",      "Controller 86",      "Controller 87",
    "High Resolution Velocity", "Controller 89", "Controller 90",     "Reverb Depth",
    "Tremolo Depth",      "Chorus Depth",       "Detune Depth",       "Phaser Depth",
    "Data Increment",     "Data Decrement",     "NRPN LSB",           "NRPN MSB",
    "RPN LSB",            "RPN MSB",            "Controller 102",     "Controller 103",
    "Controller 104",     "Controller 105",     "Controller 106",     "Controller 107",
    "Controller 108",     "Controller 109",     "Controller 110",     "Controller 111",
    "Controller 112",     "Controller 113",     "Controller 114",     "Controller 115",
    "Controller 116",     "Controller 117",     "Controller 118",     "Controller 119",
    "All Sound Off",      "Reset All Controllers", "Local Control",   "All Notes Off",
    "Omni Off",           "Omni On",            "Mono On",            "Poly On",
};
// clang-format on

// Largest state a host may hand over (bytes).
constexpr int32_t kMaxStateBytes = 1 << 20;
// Bytes asked for per read call in setState; the total is still capped by kMaxStateBytes.
constexpr int32_t kStateReadPiece = 128;

} // namespace

IPluginVST3::IPluginVST3(const InstanceInfo&, const PluginConfig& config)
    : IPluginAPIBase(config, kAPIVST3), IPluginVST3ProcessorBase(config) {
  // mSideChainOffset ends as the largest main-input channel count over all layouts, and process
  // hands it to ProcessAudio. For example, layouts with 1 and 2 main-input channels give 2.
  for (int32_t i = 0; i < NIOLayouts(); ++i)
    if (const BusSpec* main = GetIOLayout(i)->GetBus(ifx::kInput, 0))
      mSideChainOffset = std::max(mSideChainOffset, main->nChannels);
  // A plug-in bypassed by the processor passes its input through delayed by the latency.
  if (!CreateLatencyDelayLine(MaxNChannels(ifx::kOutput))) throw std::bad_alloc();
  CreateTimer();
}

IPluginVST3::~IPluginVST3() = default;

// ---- Set-up ------------------------------------------------------------------------------

void IPluginVST3::AddBusesFromLayout(const IOLayout* inputs, const IOLayout* outputs) {
  // The same two buffers serve every bus; each name is converted into name16 just before its bus
  // is added.
  sv::TChar name16[128];
  TextBuffer name;
  if (inputs) {
    const int32_t n = inputs->NBuses(ifx::kInput);
    for (int32_t i = 0; i < n; ++i) {
      GetBusName(ifx::kInput, i, n, name);
      Utf8ToUtf16(name.Get(), name16, 128);
      // Bus 0 of each direction is the main bus and starts active. Every later bus is auxiliary
      // and starts inactive until the host activates it.
      addAudioInput(name16, ArrangementForChannels(inputs->GetBus(ifx::kInput, i)->nChannels),
                    i == 0 ? sv::kMain : sv::kAux, i == 0 ? sv::BusInfo::kDefaultActive : 0);
    }
  }
  if (outputs) {
    const int32_t n = outputs->NBuses(ifx::kOutput);
    for (int32_t i = 0; i < n; ++i) {
      GetBusName(ifx::kOutput, i, n, name);
      Utf8ToUtf16(name.Get(), name16, 128);
      addAudioOutput(name16, ArrangementForChannels(outputs->GetBus(ifx::kOutput, i)->nChannels),
                     i == 0 ? sv::kMain : sv::kAux, i == 0 ? sv::BusInfo::kDefaultActive : 0);
    }
  }
}

void IPluginVST3::DeclareBuses() {
  // The layouts with the most buses of each direction (the later one on a tie).
  const IOLayout* mostInputs = nullptr;
  const IOLayout* mostOutputs = nullptr;
  for (int32_t i = 0; i < NIOLayouts(); ++i) {
    const IOLayout* l = GetIOLayout(i);
    if (!mostInputs || l->NBuses(ifx::kInput) >= mostInputs->NBuses(ifx::kInput)) mostInputs = l;
    if (!mostOutputs || l->NBuses(ifx::kOutput) >= mostOutputs->NBuses(ifx::kOutput)) mostOutputs = l;
  }
  AddBusesFromLayout(mostInputs, mostOutputs);
  // A MIDI effect left with no audio output still gets one main output bus, with arrangement 0 and
  // no default activation.
  if (GetPluginType() == kPluginTypeMidiEffect && audioOutputs.empty())
    addAudioOutput(STR16("Dummy Output"), 0, sv::kMain, 0);
  // Each event bus is declared with one channel.
  if (DoesMidiIn()) addEventInput(STR16("MIDI Input"), 1);
  if (DoesMidiOut()) addEventOutput(STR16("MIDI Output"), 1);
}

void IPluginVST3::BuildParametersAndUnits() {
  // Instruments get no bypass parameter. For other plug-ins it is a two-entry list whose starting
  // value follows the core's host-bypass flag.
  if (GetPluginType() != kPluginTypeInstrument) {
    auto* bypass = new IPluginVST3BypassParameter();
    bypass->appendString(STR16("off"));
    bypass->appendString(STR16("on"));
    bypass->setNormalized(GetHostBypass() ? 1.0 : 0.0);
    mBypassParam = bypass;
    parameters.addParameter(bypass);
  }
  addUnit(new sv::Unit(STR16("Root"), sv::kRootUnitId, sv::kNoParentUnitId, sv::kNoProgramListId));
  for (int32_t i = 0; i < NParams(); ++i) {
    IParam* p = GetParam(i);
    sv::UnitID unit = sv::kRootUnitId;
    const char* group = p->GetGroup();
    // Each distinct group name becomes one unit whose ID is its 1-based position in mGroupNames,
    // found by a linear strcmp search. For example, groups A, B, A on three parameters put them in
    // units 1, 2 and 1; parameters with no group or an empty one stay in the root unit.
    if (group && *group) {
      size_t pos = 0;
      while (pos < mGroupNames.size() && std::strcmp(mGroupNames[pos], group) != 0)
        ++pos;
      if (pos == mGroupNames.size()) {
        mGroupNames.push_back(group);
        sv::TChar name16[128];
        Utf8ToUtf16(group, name16, 128);
        addUnit(new sv::Unit(name16, static_cast<sv::UnitID>(mGroupNames.size()), sv::kRootUnitId,
                             sv::kNoProgramListId));
      }
      unit = static_cast<sv::UnitID>(pos + 1);
    }
    // The parameter ID equals the core index, and mParamObjects keeps that same order.
    // SyncParameterObjects and the editor paths index it that way.
    auto* object = new IPluginVST3Parameter(p, static_cast<sv::ParamID>(i), unit);
    parameters.addParameter(object);
    mParamObjects.push_back(object);
  }
  // The program-change list exists only when presets are used as programs and there is at least
  // one preset; setParamNormalized maps its value back to a preset index.
  if (mPresetsAsPrograms && NPresets() > 0) {
    auto* program = new sv::StringListParameter(
        STR16("Preset"), kProgramChangeParamId, nullptr,
        sv::ParameterInfo::kIsProgramChange | sv::ParameterInfo::kIsList, sv::kRootUnitId);
    for (int32_t i = 0; i < NPresets(); ++i) {
      sv::TChar name16[128];
      Utf8ToUtf16(GetPreset(i)->name, name16, 128);
      program->appendString(name16);
    }
    parameters.addParameter(program);
  }
  if (DoesMidiIn()) BuildMidiControllerBlock();
}

void IPluginVST3::BuildMidiControllerBlock() {
  // The count includes the root and every group unit (IDs 1 to the number of groups), so one above
  // it is above every group ID. The channel unit takes the next ID.
  const sv::UnitID ccUnit = static_cast<sv::UnitID>(getUnitCount() + 1);
  addUnit(new sv::Unit(STR16("MIDI CCs"), ccUnit, sv::kRootUnitId, sv::kNoProgramListId));
  TextBuffer text;
  text.FormatReplace(32, "CH%i", 1);
  sv::TChar name16[128];
  Utf8ToUtf16(text.Get(), name16, 128);
  const sv::UnitID channelUnit = ccUnit + 1;
  addUnit(new sv::Unit(name16, channelUnit, ccUnit, sv::kNoProgramListId));
  for (int32_t i = 0; i < kMidiControllerCount; ++i) {
    // Indices below 128 are controller numbers, 128 is channel aftertouch and any later one is
    // pitch bend. Pitch bend defaults to 0.5 so it starts centred.
    const char* name = i < 128 ? kControllerNames[i] : (i == 128 ? "Channel Aftertouch" : "Pitch Bend");
    Utf8ToUtf16(name, name16, 128);
    // IDs are kMidiControllerParamId plus the index, the same mapping TakeInputEvents and
    // getMidiControllerAssignment use.
    parameters.addParameter(name16, nullptr, 0, i == sv::kPitchBend ? 0.5 : 0.0, sv::ParameterInfo::kNoFlags,
                            kMidiControllerParamId + static_cast<sv::ParamID>(i), channelUnit);
  }
}

tresult PLUGIN_API IPluginVST3::initialize(Steinberg::FUnknown* context) {
  // The try keeps any exception, bad_alloc included, from leaving the call; the host gets
  // kResultFalse instead.
  try {
    if (SingleComponentEffect::initialize(context) != kResultOk) return kResultFalse;
    DeclareBuses();
    BuildParametersAndUnits();
    // The host is asked for its name only when still unknown. The name is cut at 127 units so the
    // conversion finds an end.
    if (GetHost() == kHostNotYetKnown && context) {
      void* obj = nullptr;
      if (context->queryInterface(sv::IHostApplication::iid, &obj) == kResultOk && obj) {
        auto* app = static_cast<sv::IHostApplication*>(obj);
        sv::String128 name{};
        if (app->getName(name) == kResultOk) {
          name[127] = 0;
          TextBuffer utf8;
          Utf16ToUtf8(name, utf8);
          SetHost(utf8.Get(), 0);
        }
        app->release();
      }
    }
    // Runs after buses and parameters exist, whether or not a host name was found.
    OnHostKnown();
    OnAllParamsChanged(kOriginReset);
    return kResultOk;
  } catch (...) {
    return kResultFalse;
  }
}

tresult PLUGIN_API IPluginVST3::terminate() {
  // The lists go with the container's objects, so a second initialize starts clean.
  ClearControllerLists();
  return SingleComponentEffect::terminate();
}

tresult PLUGIN_API IPluginVST3::setBusArrangements(sv::SpeakerArrangement* inputs, int32 numIns,
                                                   sv::SpeakerArrangement* outputs, int32 numOuts) {
  if (IgnoresArrangements(GetHost())) return kResultTrue;
  // Every channel is marked unconnected before the request is checked, so a refused request also
  // leaves them unconnected.
  MarkChannelsConnected(ifx::kInput, 0, MaxNChannels(ifx::kInput), false);
  MarkChannelsConnected(ifx::kOutput, 0, MaxNChannels(ifx::kOutput), false);
  // Negative counts, counts beyond the plug-in's bus maximum, and a null array for a nonzero count
  // are refused.
  if (numIns < 0 || numOuts < 0 || numIns > MaxNBuses(ifx::kInput) || numOuts > MaxNBuses(ifx::kOutput))
    return kResultFalse;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;

  // The first layout whose bus counts match exactly, and whose every bus has its arrangement's
  // channel count, is taken. For example, one stereo input and one stereo output match a layout
  // with buses of 2 and 2 channels.
  for (int32_t i = 0; i < NIOLayouts(); ++i) {
    const IOLayout* l = GetIOLayout(i);
    if (l->NBuses(ifx::kInput) != numIns || l->NBuses(ifx::kOutput) != numOuts) continue;
    bool match = true;
    for (int32 b = 0; b < numIns && match; ++b)
      match = l->GetBus(ifx::kInput, b)->nChannels == ChannelsOfArrangement(inputs[b]);
    for (int32 b = 0; b < numOuts && match; ++b)
      match = l->GetBus(ifx::kOutput, b)->nChannels == ChannelsOfArrangement(outputs[b]);
    if (!match) continue;

    // Rebuilt buses keep the activation the host gave the old ones.
    std::vector<bool> inActive, outActive;
    for (auto& bus : audioInputs)
      inActive.push_back(bus && bus->isActive());
    for (auto& bus : audioOutputs)
      outActive.push_back(bus && bus->isActive());
    removeAudioBusses();
    AddBusesFromLayout(l, l);
    // Activation is copied back by index, only as far as both the old and the new lists reach.
    for (size_t b = 0; b < audioInputs.size() && b < inActive.size(); ++b)
      audioInputs[b]->setActive(inActive[b]);
    for (size_t b = 0; b < audioOutputs.size() && b < outActive.size(); ++b)
      audioOutputs[b]->setActive(outActive[b]);
    return kResultTrue;
  }
  return kResultFalse;
}

tresult PLUGIN_API IPluginVST3::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == sv::kSample32 || symbolicSampleSize == sv::kSample64 ? kResultTrue
                                                                                    : kResultFalse;
}

uint32 PLUGIN_API IPluginVST3::getLatencySamples() {
  const int32_t latency = GetLatency();
  // A negative latency is reported as 0.
  return latency > 0 ? static_cast<uint32>(latency) : 0;
}

uint32 PLUGIN_API IPluginVST3::getTailSamples() {
  const int32_t tail = GetTailSize();
  // The largest int32 value stands for an endless tail and maps to kInfiniteTail; a negative tail
  // reports 0.
  if (tail == std::numeric_limits<int32_t>::max()) return sv::kInfiniteTail;
  return tail > 0 ? static_cast<uint32>(tail) : 0;
}

tresult PLUGIN_API IPluginVST3::setupProcessing(sv::ProcessSetup& setup) {
  // A refused setup changes nothing else; an accepted one clears the pass-through delay and resets
  // the plug-in.
  if (!StoreProcessSetup(setup)) return kResultFalse;
  RestartPassThrough();
  OnReset();
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::setActive(Steinberg::TBool state) {
  mProcessing.store(0); // an activation, or its end, starts from not processing
  Activate(state != 0);
  return kResultOk;
}

// May come on the audio thread: nothing is prepared or allocated here (setupProcessing and
// setActive did that); only a plug-in that is active hears about it. A call that repeats the
// current state changes nothing: a start while playing must not restart the plug-in.
tresult PLUGIN_API IPluginVST3::setProcessing(Steinberg::TBool state) {
  const uint8_t processing = state ? 1 : 0;
  // exchange returns the previous value, so only a real change goes on; the first start after
  // setActive always does, since setActive stored 0.
  if (mProcessing.exchange(processing) == processing) return kResultOk;
  // Audio from before a stop is not played after it, bypassed or not.
  if (!state) RestartPassThrough();
  if (IsActive()) OnProcessingChanged(state != 0);
  return kResultOk;
}

// ---- Processing --------------------------------------------------------------------------

tresult PLUGIN_API IPluginVST3::process(sv::ProcessData& data) {
  if (!IsProcessDataValid(data)) return kInvalidArgument;
  SetTransport(TakeProcessContext(data.processContext, data.processMode));
  TakeParameterChanges(data.inputParameterChanges);
  TakeInputEvents(data.inputEvents, data.inputParameterChanges);
  // A zero-sample block ends here, after its parameters and events have already been taken.
  if (data.numSamples == 0) return kResultOk;

  const sv::Bus* bus0 = !audioInputs.empty() ? audioInputs[0].get() : nullptr;
  const sv::Bus* bus1 = audioInputs.size() > 1 ? audioInputs[1].get() : nullptr;
  const int32_t in0Channels = data.numInputs > 0 ? data.inputs[0].numChannels : 0;
  const int32_t in1Channels = data.numInputs > 1 ? data.inputs[1].numChannels : 0;
  // The main input counts only while its bus is active. The side chain counts as connected only
  // when bus 1 exists and is active, and the host passes a second input with channels.
  SetMainInputChannels(data.numInputs > 0 && bus0 && bus0->isActive() ? in0Channels : 0);
  SetInputSilence(data.numInputs > 0 ? data.inputs[0].silenceFlags : 3);
  SetSidechainConnected(bus1 && bus1->isActive() && data.numInputs > 1 && in1Channels > 0);
  SetSidechainSilence(data.numInputs > 1 ? data.inputs[1].silenceFlags : 3);
  // With no outputs from the host, every output channel is marked unconnected.
  if (data.numOutputs == 0) MarkChannelsConnected(ifx::kOutput, 0, MaxNChannels(ifx::kOutput), false);

  bool inputActive[kMaxProcessInputs] = {};
  bool outputActive[kMaxProcessOutputs] = {};
  // Activation is copied into fixed arrays of at most kMaxProcessInputs and kMaxProcessOutputs
  // entries; slots beyond the buses stay false.
  for (size_t b = 0; b < audioInputs.size() && b < size_t(kMaxProcessInputs); ++b)
    inputActive[b] = audioInputs[b]->isActive();
  for (size_t b = 0; b < audioOutputs.size() && b < size_t(kMaxProcessOutputs); ++b)
    outputActive[b] = audioOutputs[b]->isActive();
  ProcessAudio(data, static_cast<int32_t>(audioInputs.size()), inputActive, outputActive, mSideChainOffset);
  SetSilenceFlags(data);
  if (DoesMidiOut()) DeliverOutputEvents(data.outputEvents, data.numSamples);
  return kResultOk;
}

void IPluginVST3::TakeParameterChanges(sv::IParameterChanges* changes) {
  if (!changes) return;
  // Only the last point of each queue is applied, so a ramp lands on its end value. For example,
  // points 0.2 at offset 0 and 0.8 at offset 63 set 0.8.
  int32_t lastStored = -1;
  const int32 nQueues = changes->getParameterCount();
  for (int32 q = 0; q < nQueues; ++q) {
    sv::IParamValueQueue* queue = changes->getParameterData(q);
    if (!queue) continue;
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    sv::ParamValue value = 0.0;
    // A queue whose last point can't be read or isn't finite is skipped whole.
    if (queue->getPoint(points - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
    const sv::ParamID id = queue->getParameterId();
    if (id == kBypassParamId) {
      // Bypass is on strictly above 0.5, so 0.5 itself means off.
      SetHostBypass(value > 0.5);
    } else if (id < static_cast<sv::ParamID>(NParams())) {
      GetParam(static_cast<int32_t>(id))->SetNormalized(Clamp01(value));
      lastStored = static_cast<int32_t>(id);
    }
  }
  // The plug-in's hook recomputes what depends on the values (a tail, for one).
  if (lastStored >= 0) OnParamValueChanged(lastStored);
}

// The host's events, the changes of the MIDI controller parameters and what the editor sent,
// before the block's audio. Events and controller changes are merged by sample offset; at one
// offset the controller changes come first, so a bend or modulation set where a note starts
// applies to that note.
void IPluginVST3::TakeInputEvents(sv::IEventList* events, sv::IParameterChanges* changes) {
  if (DoesMidiIn()) {
    // One cursor per controller queue of the block, on the stack.
    struct Cursor {
      sv::IParamValueQueue* queue; // null once every point is taken
      int32 controller, next, count, offset;
      sv::ParamValue value;
    };
    // Steps to the queue's next readable finite point. When none is left, the cursor's queue
    // becomes null and it drops out of the merge.
    auto advance = [](Cursor& c) {
      while (c.next < c.count)
        if (c.queue->getPoint(c.next++, c.offset, c.value) == kResultOk && std::isfinite(c.value)) return;
      c.queue = nullptr;
    };
    Cursor cursors[kMidiControllerCount];
    int32_t nCursors = 0;
    const int32 nQueues = changes ? changes->getParameterCount() : 0;
    // Only queues whose ID falls inside the controller block get a cursor; the controller number
    // is the ID minus kMidiControllerParamId.
    for (int32 q = 0; q < nQueues && nCursors < kMidiControllerCount; ++q) {
      sv::IParamValueQueue* queue = changes->getParameterData(q);
      if (!queue) continue;
      const sv::ParamID id = queue->getParameterId();
      if (id < kMidiControllerParamId || id - kMidiControllerParamId >= sv::ParamID(kMidiControllerCount))
        continue;
      Cursor& c = cursors[nCursors++];
      c = Cursor{queue, static_cast<int32>(id - kMidiControllerParamId), 0, queue->getPointCount(), 0, 0.0};
      advance(c);
    }

    const int32 nEvents = events ? events->getEventCount() : 0;
    int32 nextEvent = 0;
    sv::Event e{};
    auto nextHostEvent = [&]() {
      while (nextEvent < nEvents)
        if (events->getEvent(nextEvent++, e) == kResultOk) return true;
      return false;
    };
    bool haveEvent = nextHostEvent();
    // Each turn picks the live cursor with the lowest offset, the earlier queue on a tie since the
    // test is strict, and weighs it against the pending host event. A CC at offset 10 goes before
    // a note at 10, and a CC at 11 goes after it.
    for (;;) {
      Cursor* first = nullptr;
      for (int32_t i = 0; i < nCursors; ++i)
        if (cursors[i].queue && (!first || cursors[i].offset < first->offset)) first = &cursors[i];
      if (first && (!haveEvent || first->offset <= e.sampleOffset)) {
        TimedMidiEvent msg;
        // A value ControllerToMidiEvent declines is still consumed, so the merge always moves on.
        if (ControllerToMidiEvent(first->controller, first->offset, first->value, msg)) {
          OnMidiEvent(msg);
          QueueMidiForEditor(msg);
        }
        advance(*first);
      } else if (haveEvent) {
        TakeHostEvent(e);
        haveEvent = nextHostEvent();
      } else {
        break;
      }
    }
  }
  // Editor MIDI and then editor SysEx are drained after the host's input, whether or not the
  // plug-in takes MIDI input.
  TimedMidiEvent midi;
  while (DequeueEditorMidi(midi))
    OnMidiEvent(midi);
  SysExMessage sysex;
  while (DequeueEditorSysEx(sysex))
    OnSysExEvent(sysex.Ref());
}

void IPluginVST3::TakeHostEvent(const sv::Event& e) {
  TimedMidiEvent msg;
  // Besides MIDI, only SysEx data events with bytes and a size that fits an int32 are passed on;
  // anything else is dropped.
  if (ToMidiEvent(e, msg)) {
    OnMidiEvent(msg);
    QueueMidiForEditor(msg);
  } else if (e.type == sv::Event::kDataEvent && e.data.type == sv::DataEvent::kMidiSysEx && e.data.bytes &&
             e.data.size <= static_cast<uint32>(std::numeric_limits<int32_t>::max())) {
    const SysExRef sysex{e.sampleOffset, static_cast<int32_t>(e.data.size), e.data.bytes};
    OnSysExEvent(sysex);
    QueueSysExForEditor(sysex);
  }
}

// ---- State -------------------------------------------------------------------------------

tresult PLUGIN_API IPluginVST3::getState(Steinberg::IBStream* stream) {
  if (!stream) return kResultFalse;
  StateBuffer chunk;
  if (!SerializeState(chunk)) return kResultFalse;
  const int32_t chunkSize = chunk.Size();
  // An empty chunk is refused, and the append must leave exactly chunkSize + 4 bytes, the chunk
  // plus the bypass word.
  if (chunkSize <= 0 || chunk.AppendU32(GetHostBypass() ? 1u : 0u) != chunkSize + 4) return kResultFalse;

  const int32_t total = chunk.Size();
  int32_t done = 0;
  // Writes repeat until the whole buffer is out. A write reporting no progress, or more than was
  // asked, fails instead of looping.
  while (done < total) {
    int32 written = 0;
    const int32 left = total - done;
    if (stream->write(chunk.Data() + done, left, &written) != kResultOk || written < 1 || written > left)
      return kResultFalse;
    done += written;
  }
  return kResultOk;
}

// The stream is the plug-in's chunk (of any size) and the bypass word. The chunk must be
// taken whole by the plug-in's state load, or nothing of it stays applied.
tresult PLUGIN_API IPluginVST3::setState(Steinberg::IBStream* stream) {
  if (!stream) return kResultFalse;
  StateBuffer bytes;
  for (;;) {
    uint8_t piece[kStateReadPiece];
    int32 got = 0;
    const tresult result = stream->read(piece, kStateReadPiece, &got);
    // Both kResultOk and kResultFalse are accepted; the byte count got decides where the stream
    // ends.
    if (result != kResultOk && result != kResultFalse) {
      if (GetHost() == kHostWaveLab) break; // this host fails the read past the end
      return kResultFalse;
    }
    if (got < 0 || got > kStateReadPiece) return kResultFalse;
    if (got == 0) break;
    // The total is capped at kMaxStateBytes (1 MiB), checked before each piece is appended.
    if (bytes.Size() + got > kMaxStateBytes) return kResultFalse;
    if (bytes.AppendBytes(piece, got) != bytes.Size()) return kResultFalse;
  }
  // The last four bytes are the bypass word, which must be 0 or 1. A 100-byte stream gives a
  // 96-byte chunk and reads the word at offset 96; four bytes or fewer leave no chunk and are
  // refused.
  const int32_t chunkSize = bytes.Size() - 4;
  uint32_t bypassWord = 0;
  if (chunkSize <= 0 || bytes.ReadU32(bypassWord, chunkSize) < 0 || bypassWord > 1) return kResultFalse;
  StateBuffer chunk;
  if (chunk.AppendBytes(bytes.Data(), chunkSize) != chunkSize) return kResultFalse;

  StateBuffer before;
  // A snapshot of the current state is taken first so that a partial load can be undone.
  if (!SerializeState(before)) return kResultFalse;
  const int32_t end = UnserializeState(chunk, 0);
  // end is the offset where the load stopped. Only exactly chunkSize counts as taken whole, and a
  // negative end skips the restore.
  if (end != chunkSize) {
    // Taken only in part: put back what the plug-in held.
    if (end >= 0) UnserializeState(before, 0);
    return kResultFalse;
  }

  // Bypass, the container objects and the plug-in's hook are only touched once the chunk was taken
  // whole.
  SetHostBypass(bypassWord == 1);
  SyncParameterObjects();
  if (mBypassParam) mBypassParam->setNormalized(bypassWord ? 1.0 : 0.0);
  OnStateRestored();
  return kResultOk;
}

// mParamObjects[i] mirrors core parameter i, so the container reports the values the core now
// holds.
void IPluginVST3::SyncParameterObjects() {
  for (size_t i = 0; i < mParamObjects.size(); ++i)
    mParamObjects[i]->setNormalized(GetParam(static_cast<int32_t>(i))->GetNormalized());
}

// ---- Controller --------------------------------------------------------------------------

tresult PLUGIN_API IPluginVST3::getParameterInfo(int32 index, sv::ParameterInfo& info) {
  // The SDK's container throws on a bad index; nothing may cross the module boundary.
  if (index < 0 || index >= parameters.getParameterCount()) return kInvalidArgument;
  return SingleComponentEffect::getParameterInfo(index, info);
}

tresult PLUGIN_API IPluginVST3::getUnitInfo(int32 unitIndex, sv::UnitInfo& info) {
  // The SDK's unit list throws on a bad index too.
  if (unitIndex < 0 || unitIndex >= getUnitCount()) return kInvalidArgument;
  return SingleComponentEffect::getUnitInfo(unitIndex, info);
}

sv::ParamValue PLUGIN_API IPluginVST3::getParamNormalized(sv::ParamID id) {
  const sv::Parameter* object = getParameterObject(id);
  // An unknown ID reads as 0.
  return object ? object->getNormalized() : 0.0;
}

tresult PLUGIN_API IPluginVST3::setParamNormalized(sv::ParamID id, sv::ParamValue value) {
  // A non-finite value would end up in the saved state and make it unloadable.
  if (!std::isfinite(value)) return kResultFalse;
  sv::Parameter* object = getParameterObject(id);
  if (!object) return kResultFalse;
  // Clamped to [0, 1] before it reaches either the object or the core, so both hold the same
  // value.
  value = Clamp01(value);
  object->setNormalized(value);
  // A core parameter updates the core, runs its hook as a host change and goes on to the editor.
  // The program-change ID loads a preset instead, and any other known ID, such as a controller,
  // only updates its object.
  if (id < static_cast<sv::ParamID>(NParams())) {
    const int32_t idx = static_cast<int32_t>(id);
    GetParam(idx)->SetNormalized(value);
    OnEditorParamChange(idx, kOriginHost);
    DeliverParamValueToEditor(idx, value, true);
  } else if (id == kProgramChangeParamId) {
    // The value is scaled to the nearest preset index: with 5 presets, 0.5 gives round(4 × 0.5) =
    // 2 and 0.6 gives round(2.4) = 2.
    const int32_t idx = static_cast<int32_t>(std::lround((NPresets() - 1) * value));
    // Only a preset that loads updates the container objects and the list entry.
    if (RestorePreset(idx)) {
      SyncParameterObjects();
      // The host reads back the preset that was loaded, under its name now (a free record
      // has just been named).
      auto* program = static_cast<sv::StringListParameter*>(object);
      sv::TChar name16[128];
      Utf8ToUtf16(GetPreset(idx)->name, name16, 128);
      program->replaceString(idx, name16);
      program->setNormalized(program->toNormalized(idx));
    }
  }
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::getProgramName(sv::ProgramListID listId, int32 index, sv::String128 name) {
  // Only the preset list is answered, and an index with no preset gets an empty name.
  if (NPresets() < 1 || listId != kPresetListId || !name) return kResultFalse;
  const PresetRecord* preset = GetPreset(index);
  Utf8ToUtf16(preset ? preset->name : "", name, 128);
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::getMidiControllerAssignment(int32 busIndex, Steinberg::int16 channel,
                                                            sv::CtrlNumber controller, sv::ParamID& id) {
  // Only bus 0, channel 0 and non-negative controllers map. With channel 0 the channel term adds
  // nothing, so controller 7 becomes kMidiControllerParamId + 7.
  if (busIndex != 0 || channel != 0 || controller < 0) return kResultFalse;
  const sv::ParamID candidate = kMidiControllerParamId + static_cast<sv::ParamID>(controller) +
                                kMidiControllerCount * static_cast<sv::ParamID>(channel);
  // Only controllers that have a parameter are mapped (none without MIDI input).
  if (!getParameterObject(candidate)) return kResultFalse;
  id = candidate;
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::setChannelContextInfos(sv::IAttributeList* list) {
  return ReadChannelContext(list) ? kResultOk : kResultFalse;
}

void IPluginVST3::SendAllParamValuesToHost() {
  // The container objects are synced first. The core's sends are wrapped in one group edit for the
  // host.
  SyncParameterObjects();
  startGroupEdit();
  IPluginAPIBase::SendAllParamValuesToHost();
  finishGroupEdit();
}

void IPluginVST3::RelayEditorValue(int32_t paramIdx, double normalisedValue) {
  // Bad indices and non-finite values are ignored. Otherwise the clamped value goes to the
  // container object, then the host, then the core, and last to the plug-in's hook as an editor
  // change.
  if (!IsValidParamIdx(paramIdx) || !std::isfinite(normalisedValue)) return;
  normalisedValue = Clamp01(normalisedValue);
  if (static_cast<size_t>(paramIdx) < mParamObjects.size())
    mParamObjects[static_cast<size_t>(paramIdx)]->setNormalized(normalisedValue);
  performEdit(static_cast<sv::ParamID>(paramIdx), normalisedValue);
  GetParam(paramIdx)->SetNormalized(normalisedValue);
  OnEditorParamChange(paramIdx, kOriginUI);
}

void IPluginVST3::NotifyHostTitlesChanged() {
  RestartComponent(sv::kParamTitlesChanged);
}

void IPluginVST3::GetTrackColor(int32_t& r, int32_t& g, int32_t& b) const {
  // The colour is read as 0xRRGGBB in the low 24 bits: 0x336699 gives 51, 102, 153.
  const uint32_t color = GetChannelColor();
  r = static_cast<int32_t>((color >> 16) & 255);
  g = static_cast<int32_t>((color >> 8) & 255);
  b = static_cast<int32_t>(color & 255);
}

void IPluginVST3::NotifyHostEditBegin(int32_t paramIdx) {
  beginEdit(static_cast<sv::ParamID>(paramIdx));
}
void IPluginVST3::NotifyHostEditEnd(int32_t paramIdx) {
  endEdit(static_cast<sv::ParamID>(paramIdx));
}
void IPluginVST3::NotifyHostEditValue(int32_t paramIdx, double normalisedValue) {
  if (!std::isfinite(normalisedValue)) return;
  normalisedValue = Clamp01(normalisedValue);
  // Recipes, A/B and the like change values from the plug-in side: the controller's own
  // objects must agree with what the host is told.
  if (paramIdx >= 0 && static_cast<size_t>(paramIdx) < mParamObjects.size())
    mParamObjects[static_cast<size_t>(paramIdx)]->setNormalized(normalisedValue);
  // Unlike RelayEditorValue, the core parameter is not set here; only the container object and the
  // host get the value.
  performEdit(static_cast<sv::ParamID>(paramIdx), normalisedValue);
}

void IPluginVST3::SetLatency(int32_t samples) {
  const int32_t before = GetLatency();
  IPluginVST3ProcessorBase::SetLatency(samples);
  // The host is asked to restart only when the latency really changed, so setting 64 twice
  // restarts once.
  if (GetLatency() != before) RestartComponent(sv::kLatencyChanged);
}

void IPluginVST3::RestartComponent(int32 flags) {
  // Without a component handler the restart request is dropped.
  if (componentHandler) componentHandler->restartComponent(flags);
}

// ---- Editor view -------------------------------------------------------------------------

Steinberg::IPlugView* PLUGIN_API IPluginVST3::createView(Steinberg::FIDString name) {
  // Only the editor view type is served, and only when the plug-in has an editor. mView keeps the
  // latest view for resizing and context menus.
  if (!HasEditor() || !name || std::strcmp(name, sv::ViewType::kEditor) != 0) return nullptr;
  View* view = new (std::nothrow) View(*this);
  if (!view) return nullptr;
  mView = view;
  return view;
}

bool IPluginVST3::ResizeHostView(int32_t width, int32_t height) {
  // Without an editor, or when the size is unchanged, there is nothing to ask.
  if (!HasEditor()) return true;
  const int32_t oldWidth = GetEditorWidth(), oldHeight = GetEditorHeight();
  if (width == oldWidth && height == oldHeight) return true;
  View* view = mView;
  Steinberg::IPlugFrame* frame = view ? view->GetFrame() : nullptr;
  if (!frame) {
    SetEditorSize(width, height); // no host to ask: the editor opens at it
    return true;
  }
  // getSize keeps the current size while the host decides: hosts compare the asked size with
  // it and do nothing when they are equal. A host that gives a size does so through onSize,
  // from inside resizeView or later; the size it gave holds.
  view->addRef();
  const uint32_t sizesBefore = view->HostSizeCount();
  Steinberg::ViewRect rect(0, 0, width, height);
  const tresult answer = frame->resizeView(view, &rect);
  const bool hostGaveSize = view->HostSizeCount() != sizesBefore;
  view->release();
  if (hostGaveSize) return true;
  if (answer == kResultOk) {
    SetEditorSize(width, height); // accepted; its onSize may still come
    return true;
  }
  // Refused: the editor goes back to the size the host's window still has.
  ResizeToParentWindow(oldWidth, oldHeight);
  return true;
}

igraphics::IGraphics* IPluginVST3::ConstructGraphics() {
  igraphics::IGraphics* graphics = IPluginAPIBase::ConstructGraphics();
  if (!graphics) return nullptr;
  graphics->SetHostContextMenuFunc([this, graphics](igraphics::IControl* control, igraphics::IPopupMenu& menu,
                                                    int32_t paramIdx, float x, float y) {
    if (!control) return;
    // Each control's host menu uses the current view, scaled by draw scale times screen scale,
    // e.g. 1.5 × 2 gives 3.
    const float scale = graphics->GetDrawScale() * graphics->GetScreenScale();
    ShowHostContextMenu(getComponentHandler(), mView, *control, menu, paramIdx, x, y, scale);
  });
  return graphics;
}

tresult PLUGIN_API IPluginVST3::queryInterface(const Steinberg::TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  // MIDI mapping and channel-context listening are answered here before the base's interfaces, and
  // each macro returns as soon as it matches.
  QUERY_INTERFACE(iid, obj, sv::IMidiMapping::iid, sv::IMidiMapping)
  QUERY_INTERFACE(iid, obj, sv::ChannelContext::IInfoListener::iid, sv::ChannelContext::IInfoListener)
  return SingleComponentEffect::queryInterface(iid, obj);
}

} // namespace ifx
