// IPluginVST3: the plug-in object as the plug-in module's host sees it, and the base a plug-in
// class derives from in the module. One object is the VST3 component, audio processor and edit
// controller (SingleComponentEffect) and the framework's plug-in (IPluginAPIBase with the
// processor base IPluginVST3ProcessorBase). It knows the plug-in only through the framework's
// virtual operations: ProcessFrames, OnReset, OnActivate, OnProcessingChanged, OnHostBypass,
// SerializeState/UnserializeState, OnMidiEvent/OnSysExEvent and the notifications.
//
// Threads: bus and set-up calls, initialize/terminate, state and controller calls arrive on
// the host's main thread; process (and setProcessing) on its audio thread. process never
// allocates or locks; parameter values cross as atomics inside IParam.
//
// The component state is the plug-in's state chunk followed by a 32-bit bypass word (0/1).
// Plug-ins with MIDI input get an event input bus and the MIDI controller block (65538..,
// whose changes reach the plug-in as MIDI messages);
// with MIDI output an event output bus; with presetsAsPrograms a program-change parameter.
#pragma once

#include <atomic>

#include <cstdint>

#include "core/plugin_api_base.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "vst3/plugin_vst3_controller.h"
#include "vst3/plugin_vst3_processor.h"
#include "vst3/plugin_vst3_view.h"
#include "vst3/single_component_effect.h"

namespace ifx {

// What a plug-in class hands its format base when it is made (nothing in the module).
struct InstanceInfo {};

class IPluginVST3 : public IPluginAPIBase,
                    public IPluginVST3ProcessorBase,
                    public IPluginVST3ControllerBase,
                    public SingleComponentEffect,
                    public Steinberg::Vst::IMidiMapping,
                    public Steinberg::Vst::ChannelContext::IInfoListener {
public:
  using TResult = Steinberg::tresult;

  static constexpr Steinberg::Vst::ParamID kProgramChangeParamId = 65537;
  static constexpr Steinberg::Vst::ParamID kMidiControllerParamId = 65538;
  static constexpr int32_t kMidiControllerCount = 130; // 128 controllers, aftertouch, pitch bend
  static constexpr Steinberg::Vst::ProgramListID kPresetListId = 65537;

  IPluginVST3(const InstanceInfo& info, const PluginConfig& config);
  ~IPluginVST3() override;

  // --- IPluginBase (VST3) --------------------------------------------------------------------
  TResult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
  TResult PLUGIN_API terminate() override;

  // --- IComponent ----------------------------------------------------------------------------
  TResult PLUGIN_API setActive(Steinberg::TBool state) override;
  TResult PLUGIN_API getState(Steinberg::IBStream* stream) override;
  TResult PLUGIN_API setState(Steinberg::IBStream* stream) override;

  // --- IAudioProcessor -----------------------------------------------------------------------
  TResult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs,
                                        Steinberg::int32 numOuts) override;
  TResult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
  Steinberg::uint32 PLUGIN_API getLatencySamples() override;
  TResult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
  TResult PLUGIN_API setProcessing(Steinberg::TBool state) override;
  TResult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
  Steinberg::uint32 PLUGIN_API getTailSamples() override;

  // --- IEditController / IUnitInfo -----------------------------------------------------------
  TResult PLUGIN_API getParameterInfo(Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
  TResult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                        Steinberg::Vst::ParamValue value) override;
  TResult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
  TResult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 index,
                                    Steinberg::Vst::String128 name) override;
  // A view on the editor for name "editor" when the plug-in has one; else null.
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

  // --- IMidiMapping / IInfoListener ----------------------------------------------------------
  TResult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                 Steinberg::Vst::CtrlNumber controller,
                                                 Steinberg::Vst::ParamID& id) override;
  TResult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

  // --- Framework operations this wrapper supplies --------------------------------------------
  void SendAllParamValuesToHost() override;
  void RelayEditorValue(int32_t paramIdx, double normalisedValue) override;
  void NotifyHostTitlesChanged() override;
  void GetTrackColor(int32_t& r, int32_t& g, int32_t& b) const override;
  void GetTrackName(TextBuffer& out) const override { out.Set(GetChannelName()); }
  int32_t GetTrackIndex() const override { return static_cast<int32_t>(GetChannelIndex()); }
  void GetTrackNamespace(TextBuffer& out) const override { out.Set(GetChannelNamespace()); }
  int32_t GetTrackNamespaceOrder() const override { return static_cast<int32_t>(GetChannelNamespaceOrder()); }
  void NotifyHostEditBegin(int32_t paramIdx) override;
  void NotifyHostEditEnd(int32_t paramIdx) override;
  void NotifyHostEditValue(int32_t paramIdx, double normalisedValue) override;
  // Stores the latency; tells the host (restartComponent) only when it really changed.
  void SetLatency(int32_t samples) override;
  // Asks the view's frame for a size that differs from the current one; the editor then has the
  // size the host gave (onSize), the size asked when the host accepts without onSize, or its
  // old size when the host refuses. Without a frame the size is only stored.
  bool ResizeHostView(int32_t width, int32_t height) override;
  // The graphics context, set up to hand its context menus to the host.
  igraphics::IGraphics* ConstructGraphics() override;

  // --- Editor view ---------------------------------------------------------------------------
  using View = IPluginVST3View<IPluginVST3>;
  bool HasEditor() const { return mHasEditor != 0; }
  bool IsEditorResizable() const { return mEditorResizable != 0; }
  View* GetView() const { return mView; }
  // Called by a dying view: the plug-in stops pointing at it.
  void ForgetView(View* view) {
    if (mView == view) mView = nullptr;
  }

  OBJ_METHODS(IPluginVST3, SingleComponentEffect)
  TResult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  REFCOUNT_METHODS(SingleComponentEffect)

private:
  void AddBusesFromLayout(const IOLayout* inputs, const IOLayout* outputs);
  void DeclareBuses();
  void BuildParametersAndUnits();
  void BuildMidiControllerBlock();
  void RestartComponent(Steinberg::int32 flags);
  void TakeParameterChanges(Steinberg::Vst::IParameterChanges* changes);
  void TakeInputEvents(Steinberg::Vst::IEventList* events, Steinberg::Vst::IParameterChanges* changes);
  void TakeHostEvent(const Steinberg::Vst::Event& e);
  // Host-side objects take the values the plug-in's parameters hold now.
  void SyncParameterObjects();

  View* mView = nullptr;               // the current view, not owned (it owns a reference on this object)
  std::atomic<uint8_t> mProcessing{0}; // the host's last setProcessing since activation
  int32_t mSideChainOffset = 0;        // widest main input of any layout: the side-chain's first channel
};

// A module's create function for a plug-in class: one object under the creation lock, handed
// out as its IAudioProcessor interface; null when it could not be made.
template <class Plugin> Steinberg::FUnknown* CreateVST3Instance(void*) {
  auto* plugin = CreatePluginInstance<Plugin>(InstanceInfo{});
  return plugin ? static_cast<Steinberg::Vst::IAudioProcessor*>(plugin) : nullptr;
}

} // namespace ifx
