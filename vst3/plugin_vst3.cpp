#include "vst3/plugin_vst3.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "graphics/igraphics.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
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

double Clamp01(double v) {
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// Hosts whose arrangement requests are answered yes without change.
bool IgnoresArrangements(int32_t host) {
  return host == 28 || host == 45;
}

// Keeps the block size in range of the 32-bit sizes of the channel buffers.
constexpr int32_t kMaxBlockSize = std::numeric_limits<int32_t>::max() / 16;

} // namespace

IPluginVST3::IPluginVST3() : VST3PluginClass(kAPIVST3) {
  CreateTimer();
}

IPluginVST3::~IPluginVST3() = default;

// ---- Set-up ------------------------------------------------------------------------------

void IPluginVST3::AddBusesFromLayout(const IOLayout* inputs, const IOLayout* outputs) {
  sv::TChar name16[128];
  TextBuffer name;
  if (inputs) {
    const int32_t n = inputs->NBuses(ifx::kInput);
    for (int32_t i = 0; i < n; ++i) {
      GetBusName(ifx::kInput, i, n, name);
      Utf8ToUtf16(name.Get(), name16, 128);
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
  if (GetPlugType() == 2 && audioOutputs.empty()) addAudioOutput(STR16("Dummy Output"), 0, sv::kMain, 0);
}

void IPluginVST3::BuildParametersAndUnits() {
  if (GetPlugType() != 1) {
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
    auto* object = new IPluginVST3Parameter(p, static_cast<sv::ParamID>(i), unit);
    parameters.addParameter(object);
    mParamObjects.push_back(object);
  }
}

tresult PLUGIN_API IPluginVST3::initialize(Steinberg::FUnknown* context) {
  try {
    if (SingleComponentEffect::initialize(context) != kResultOk) return kResultFalse;
    DeclareBuses();
    BuildParametersAndUnits();
    if (GetHost() == -1 && context) {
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
  MarkChannelsConnected(ifx::kInput, 0, MaxNChannels(ifx::kInput), false);
  MarkChannelsConnected(ifx::kOutput, 0, MaxNChannels(ifx::kOutput), false);
  if (numIns < 0 || numOuts < 0 || numIns > MaxNBuses(ifx::kInput) || numOuts > MaxNBuses(ifx::kOutput))
    return kResultFalse;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kResultFalse;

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
  return latency > 0 ? static_cast<uint32>(latency) : 0;
}

uint32 PLUGIN_API IPluginVST3::getTailSamples() {
  const int32_t tail = GetTailSize();
  if (tail == std::numeric_limits<int32_t>::max()) return sv::kInfiniteTail;
  return tail > 0 ? static_cast<uint32>(tail) : 0;
}

tresult PLUGIN_API IPluginVST3::setupProcessing(sv::ProcessSetup& setup) {
  if (setup.symbolicSampleSize != sv::kSample32 && setup.symbolicSampleSize != sv::kSample64)
    return kResultFalse;
  // Buffers that cannot hold the promised block would let process overrun them.
  if (setup.maxSamplesPerBlock < 0 || setup.maxSamplesPerBlock > kMaxBlockSize) return kResultFalse;
  if (!SetBlockSize(setup.maxSamplesPerBlock)) return kResultFalse;
  mSetup = setup;
  SetSampleRate(setup.sampleRate);
  OnReset();
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::setActive(Steinberg::TBool state) {
  OnActivate(state != 0);
  return kResultOk;
}

// May come on the audio thread: nothing is prepared or allocated here (setupProcessing and
// setActive did that). Turning processing off clears the running state of a prepared
// plug-in, which at the prepared rate is only a reset of its buffers.
tresult PLUGIN_API IPluginVST3::setProcessing(Steinberg::TBool state) {
  if (!state && IsActive()) OnReset();
  return kResultOk;
}

// ---- Processing --------------------------------------------------------------------------

tresult PLUGIN_API IPluginVST3::process(sv::ProcessData& data) {
  if (!IsProcessDataValid(data)) return kInvalidArgument;
  SetTransport(TakeProcessContext(data.processContext, data.processMode));

  if (sv::IParameterChanges* changes = data.inputParameterChanges) {
    int32_t lastStored = -1;
    const int32 nQueues = changes->getParameterCount();
    for (int32 q = 0; q < nQueues; ++q) {
      sv::IParamValueQueue* queue = changes->getParameterData(q);
      if (!queue) continue;
      const int32 points = queue->getPointCount();
      if (points <= 0) continue;
      int32 offset = 0;
      sv::ParamValue value = 0.0;
      if (queue->getPoint(points - 1, offset, value) != kResultOk || !std::isfinite(value)) continue;
      const sv::ParamID id = queue->getParameterId();
      if (id == kBypassParamId) {
        SetHostBypass(value > 0.5);
      } else if (id < static_cast<sv::ParamID>(NParams())) {
        GetParam(static_cast<int32_t>(id))->SetNormalized(Clamp01(value));
        lastStored = static_cast<int32_t>(id);
      }
    }
    // The plug-in's hook recomputes what depends on all values (its tail).
    if (lastStored >= 0) OnParamValueChanged(lastStored);
  }

  if (data.numSamples == 0) return kResultOk;

  const sv::AudioBusBuffers noBus; // a missing bus reads as 0 channels
  const sv::AudioBusBuffers* in0 = data.numInputs > 0 ? &data.inputs[0] : &noBus;
  const sv::AudioBusBuffers* in1 = data.numInputs > 1 ? &data.inputs[1] : &noBus;
  const sv::Bus* bus0 = !audioInputs.empty() ? audioInputs[0].get() : nullptr;
  const sv::Bus* bus1 = audioInputs.size() > 1 ? audioInputs[1].get() : nullptr;
  SetMainInputChannels(data.numInputs > 0 && bus0 && bus0->isActive() ? in0->numChannels : 0);
  SetInputSilence(data.numInputs > 0 ? in0->silenceFlags : 3);
  SetSidechainConnected(bus1 && bus1->isActive() && data.numInputs > 1 && in1->numChannels > 0);
  SetSidechainSilence(data.numInputs > 1 ? in1->silenceFlags : 3);
  if (data.numOutputs == 0) MarkChannelsConnected(ifx::kOutput, 0, MaxNChannels(ifx::kOutput), false);

  BindAndProcess(data, in0, in1);
  SetSilenceFlags(data);
  return kResultOk;
}

void IPluginVST3::BindAndProcess(sv::ProcessData& data, const sv::AudioBusBuffers* in0,
                                 const sv::AudioBusBuffers* in1) {
  const int32_t frames = data.numSamples;
  const bool wide = data.symbolicSampleSize == sv::kSample64;
  auto bind = [&](int32_t direction, int32_t first, const sv::AudioBusBuffers& bus) {
    if (bus.numChannels <= 0) return;
    if (wide)
      BindHostBuffers(direction, first, bus.numChannels, bus.channelBuffers64, frames);
    else
      BindHostBuffers(direction, first, bus.numChannels, bus.channelBuffers32, frames);
  };

  if (data.numInputs > 0) {
    MarkChannelsConnected(ifx::kInput, 0, MaxNChannels(ifx::kInput), false);
    const int32_t m = in0->numChannels;
    if (audioInputs.size() < 2) {
      MarkChannelsConnected(ifx::kInput, 0, m, true);
    } else if (audioInputs[1]->isActive()) {
      // Side-chain channels sit after the widest main input of any layout.
      int32_t offset = 0;
      for (int32_t i = 0; i < NIOLayouts(); ++i)
        if (const BusSpec* main = GetIOLayout(i)->GetBus(ifx::kInput, 0))
          if (main->nChannels > offset) offset = main->nChannels;
      mSideChainActive = true;
      MarkChannelsConnected(ifx::kInput, 0, m, true);
      MarkChannelsConnected(ifx::kInput, offset, in1->numChannels, true);
      bind(ifx::kInput, offset, *in1);
    } else {
      if (mSideChainActive) {
        // The side-chain went away: its channels must read silence, not the last block.
        for (int32_t d : {int32_t(ifx::kInput), int32_t(ifx::kOutput)})
          for (int32_t c = 0; c < MaxNChannels(d); ++c)
            if (ChannelBinding* ch = GetChannel(d, c))
              if (ch->Scratch())
                std::memset(ch->Scratch(), 0, sizeof(float) * static_cast<size_t>(ch->ScratchFrames()));
        mSideChainActive = false;
      }
      MarkChannelsConnected(ifx::kInput, 0, m, true);
    }
    bind(ifx::kInput, 0, *in0);
  } else {
    // No input buses this block: the last block's host buffers may be gone.
    MarkChannelsConnected(ifx::kInput, 0, MaxNChannels(ifx::kInput), false);
  }

  int32_t running = 0;
  for (int32 b = 0; b < data.numOutputs; ++b) {
    const sv::AudioBusBuffers& bus = data.outputs[b];
    const bool active =
        static_cast<size_t>(b) < audioOutputs.size() && audioOutputs[static_cast<size_t>(b)]->isActive();
    MarkChannelsConnected(ifx::kOutput, running, bus.numChannels, active);
    MarkChannelsConnected(ifx::kOutput, running + bus.numChannels, MaxNChannels(ifx::kOutput), false);
    if (active) bind(ifx::kOutput, running, bus);
    running += bus.numChannels;
  }

  ProcessBoundBuffers(frames);
}

void IPluginVST3::SetSilenceFlags(sv::ProcessData& data) {
  const bool wide = data.symbolicSampleSize == sv::kSample64;
  for (int32 b = 0; b < data.numOutputs; ++b) {
    sv::AudioBusBuffers& bus = data.outputs[b];
    bus.silenceFlags = 0;
    for (int32 c = 0; c < bus.numChannels && c < 64; ++c) {
      bool silent = true;
      // A NaN compares unequal to 0, so it counts as sound.
      if (wide) {
        const double* x = bus.channelBuffers64[c];
        for (int32 i = 0; i < data.numSamples && silent; ++i)
          silent = x[i] == 0.0;
      } else {
        const float* x = bus.channelBuffers32[c];
        for (int32 i = 0; i < data.numSamples && silent; ++i)
          silent = x[i] == 0.0f;
      }
      if (silent) bus.silenceFlags |= uint64_t(1) << c;
    }
  }
}

// ---- State -------------------------------------------------------------------------------

tresult PLUGIN_API IPluginVST3::getState(Steinberg::IBStream* stream) {
  if (!stream) return kResultFalse;
  StateBuffer chunk;
  if (!SerializeState(chunk)) return kResultFalse;
  const int32_t chunkSize = chunk.Size();
  if (chunkSize <= 0 || chunk.AppendU32(GetHostBypass() ? 1u : 0u) != chunkSize + 4) return kResultFalse;

  const int32_t total = chunk.Size();
  int32_t done = 0;
  while (done < total) {
    int32 written = 0;
    const int32 left = total - done;
    if (stream->write(chunk.Data() + done, left, &written) != kResultOk || written < 1 || written > left)
      return kResultFalse;
    done += written;
  }
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::setState(Steinberg::IBStream* stream) {
  if (!stream) return kResultFalse;
  // The plug-in's chunk has a fixed size: what it writes now is what it accepts.
  StateBuffer probe;
  if (!SerializeState(probe) || probe.Size() <= 0) return kResultFalse;
  const int32_t chunkSize = probe.Size();
  const int32_t total = chunkSize + 4;

  StateBuffer bytes;
  bytes.Resize(total);
  if (bytes.Size() != total) return kResultFalse;
  std::memset(bytes.Data(), 0, static_cast<size_t>(total));
  int32_t done = 0;
  while (done < total) {
    int32 got = 0;
    const int32 left = total - done;
    if (stream->read(bytes.Data() + done, left, &got) != kResultOk || got < 1 || got > left)
      return kResultFalse;
    done += got;
  }
  uint8_t extra = 0;
  int32 got = 0;
  const tresult more = stream->read(&extra, 1, &got);
  if ((more != kResultOk && more != kResultFalse) || got != 0) return kResultFalse;

  uint32_t bypassWord = 0;
  if (bytes.ReadU32(bypassWord, chunkSize) < 0 || bypassWord > 1) return kResultFalse;
  StateBuffer chunk;
  if (chunk.AppendBytes(bytes.Data(), chunkSize) != chunkSize) return kResultFalse;
  if (UnserializeState(chunk, 0) != chunkSize) return kResultFalse;

  SetHostBypass(bypassWord == 1);
  for (size_t i = 0; i < mParamObjects.size(); ++i)
    mParamObjects[i]->setNormalized(GetParam(static_cast<int32_t>(i))->GetNormalized());
  if (mBypassParam) mBypassParam->setNormalized(bypassWord ? 1.0 : 0.0);
  DeliverAllParamsToEditor();
  return kResultOk;
}

// ---- Controller --------------------------------------------------------------------------

tresult PLUGIN_API IPluginVST3::getParameterInfo(int32 index, sv::ParameterInfo& info) {
  // The SDK's container throws on a bad index; nothing may cross the module boundary.
  if (index < 0 || index >= parameters.getParameterCount()) return kInvalidArgument;
  return SingleComponentEffect::getParameterInfo(index, info);
}

sv::ParamValue PLUGIN_API IPluginVST3::getParamNormalized(sv::ParamID id) {
  const sv::Parameter* object = getParameterObject(id);
  return object ? object->getNormalized() : 0.0;
}

tresult PLUGIN_API IPluginVST3::setParamNormalized(sv::ParamID id, sv::ParamValue value) {
  // A non-finite value would end up in the saved state and make it unloadable.
  if (!std::isfinite(value)) return kResultFalse;
  sv::Parameter* object = getParameterObject(id);
  if (!object) return kResultFalse;
  value = Clamp01(value);
  object->setNormalized(value);
  if (id < static_cast<sv::ParamID>(NParams())) {
    const int32_t idx = static_cast<int32_t>(id);
    GetParam(idx)->SetNormalized(value);
    OnEditorParamChange(idx, kOriginHost);
    DeliverParamValueToEditor(idx, value, true);
  }
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::getProgramName(sv::ProgramListID listId, int32 index, sv::String128 name) {
  if (NPresets() < 1 || listId != kPresetListId || !name) return kResultFalse;
  const PresetRecord* preset = GetPreset(index);
  Utf8ToUtf16(preset ? preset->name : "", name, 128);
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::getMidiControllerAssignment(int32 busIndex, Steinberg::int16 channel,
                                                            sv::CtrlNumber controller, sv::ParamID& id) {
  if (busIndex != 0 || channel != 0 || controller < 0) return kResultFalse;
  const sv::ParamID candidate =
      kMidiControllerParamId + static_cast<sv::ParamID>(controller) + 130u * channel;
  // Only controllers that have a parameter are mapped (none without MIDI input).
  if (!getParameterObject(candidate)) return kResultFalse;
  id = candidate;
  return kResultOk;
}

tresult PLUGIN_API IPluginVST3::setChannelContextInfos(sv::IAttributeList* list) {
  return ReadChannelContext(list) ? kResultOk : kResultFalse;
}

void IPluginVST3::SendAllParamValuesToHost() {
  for (size_t i = 0; i < mParamObjects.size(); ++i)
    mParamObjects[i]->setNormalized(GetParam(static_cast<int32_t>(i))->GetNormalized());
  startGroupEdit();
  IPluginAPIBase::SendAllParamValuesToHost();
  finishGroupEdit();
}

void IPluginVST3::RelayEditorValue(int32_t paramIdx, double normalisedValue) {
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
  performEdit(static_cast<sv::ParamID>(paramIdx), normalisedValue);
}

void IPluginVST3::SetLatency(int32_t samples) {
  const int32_t before = GetLatency();
  VST3PluginClass::SetLatency(samples);
  if (GetLatency() != before) RestartComponent(sv::kLatencyChanged);
}

void IPluginVST3::RestartComponent(int32 flags) {
  if (componentHandler) componentHandler->restartComponent(flags);
}

// ---- Editor view -------------------------------------------------------------------------

Steinberg::IPlugView* PLUGIN_API IPluginVST3::createView(Steinberg::FIDString name) {
  if (!HasEditor() || !name || std::strcmp(name, sv::ViewType::kEditor) != 0) return nullptr;
  View* view = new (std::nothrow) View(*this);
  if (!view) return nullptr;
  mView = view;
  return view;
}

bool IPluginVST3::ResizeHostView(int32_t width, int32_t height) {
  if (!HasEditor()) return true;
  if (width != GetEditorWidth() || height != GetEditorHeight()) {
    Steinberg::IPlugFrame* frame = mView ? mView->GetFrame() : nullptr;
    if (frame) {
      Steinberg::ViewRect rect(0, 0, width, height);
      frame->resizeView(mView, &rect);
    }
  }
  SetEditorSize(width, height);
  return true;
}

igraphics::IGraphics* IPluginVST3::ConstructGraphics() {
  igraphics::IGraphics* graphics = VST3PluginClass::ConstructGraphics();
  if (!graphics) return nullptr;
  graphics->SetHostContextMenuFunc([this, graphics](igraphics::IControl* control, igraphics::IPopupMenu& menu,
                                                    int32_t paramIdx, float x, float y) {
    if (!control) return;
    const float scale = graphics->GetDrawScale() * graphics->GetScreenScale();
    ShowHostContextMenu(getComponentHandler(), mView, *control, menu, paramIdx, x, y, scale);
  });
  return graphics;
}

tresult PLUGIN_API IPluginVST3::queryInterface(const Steinberg::TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  QUERY_INTERFACE(iid, obj, sv::IMidiMapping::iid, sv::IMidiMapping)
  QUERY_INTERFACE(iid, obj, sv::ChannelContext::IInfoListener::iid, sv::ChannelContext::IInfoListener)
  return SingleComponentEffect::queryInterface(iid, obj);
}

} // namespace ifx
