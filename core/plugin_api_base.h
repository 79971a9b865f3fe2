// IPluginAPIBase: the layer every format wrapper derives from.
//
// It takes the plug-in's PluginConfig, owns the five queues between the audio thread and the
// UI thread, drains them from a 20 ms UI timer, identifies the host by name and carries the
// editor's parameter edits to the host. Producers and consumers per queue:
//
//   parameter values to the editor   audio: EnqueueParamValueForEditor    UI: OnTimer
//   MIDI to the editor               audio: QueueMidiForEditor            UI: OnTimer
//   SysEx to the editor              audio: QueueSysExForEditor           UI: OnTimer
//   MIDI from the editor             UI: EnqueueEditorMidi                audio: DequeueEditorMidi
//   SysEx from the editor            UI: EnqueueEditorSysEx               audio: DequeueEditorSysEx
//
// A push onto a full queue drops the record. Queue operations never allocate or lock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffers.h"
#include "core/messages.h"
#include "core/plugin_base.h"
#include "core/plugin_config.h"
#include "core/timer.h"

namespace ifx {

enum PluginAPI : int32_t {
  kAPIVST3 = 1, // the plug-in module: host parameter changes reach the editor through the host
  kAPIAPP = 5,  // the standalone program
};

constexpr int32_t kParamQueueCapacity = 512;
constexpr int32_t kMidiQueueCapacity = 32;
constexpr int32_t kSysExQueueCapacity = 4;
constexpr uint32_t kIdleTimerMs = 20;

class IPluginAPIBase : public IPluginBase {
public:
  IPluginAPIBase(const PluginConfig& config, int32_t api);
  ~IPluginAPIBase() override;

  int32_t GetAPI() const { return mAPI; }

  // Starts the 20 ms UI timer that runs OnTimer, replacing any previous one. Each wrapper's
  // constructor calls it on the UI thread.
  void CreateTimer();
  // Drains, in this order: parameter values (not in the plug-in module), MIDI, SysEx to the
  // editor, then OnIdle.
  void OnTimer(Timer& timer);

  // Stores the host's name, its code (IdentifyHost) and version, then calls OnHostKnown.
  void SetHost(const char* name, int32_t version);
  // HostCode of a host name (lower-cased substring tests in a fixed order), kHostUnknown for
  // none.
  static int32_t IdentifyHost(const char* name);

  // --- The roads of an edit ------------------------------------------------------------------
  // Every edit starts on the UI thread; each road stores a value once, atomically, in its IParam
  // (the module stores it again when the host hands it back to process()).
  //
  // 1. A control's own value (knobs, toggle buttons, menus, typed values): IControl::SetDirty(true)
  //    calls StartEditGesture, RelayEditorValue, FinishEditGesture per bound value; a press holds
  //    one gesture open (IGraphics), a change outside a press gets its own.
  //      module:      IPluginVST3::RelayEditorValue sets the host-side parameter object, tells
  //                   the host (performEdit), stores, then OnEditorParamChange(UI). The host
  //                   hands the value back to process(), whose parameter intake stores it and
  //                   calls OnParamValueChanged on the audio thread.
  //      standalone:  RelayEditorValue below: ApplyParamFraction, then OnEditorParamChange(UI).
  // 2. The editing actions and the graph (qn::SetParamFromEditor): NotifyHostEditBegin when it
  //    brings its own gesture, ApplyParamFraction, DeliverParamValueToEditor (the bound controls,
  //    then OnEditorParamChange(Editor Delegate)), NotifyHostEditEnd.
  // 3. Recipes and A/B (Quilloran::SelectRecipe, Quilloran::SwapAB): per parameter
  //    NotifyHostEditBegin, the store, NotifyHostEditValue, NotifyHostEditEnd,
  //    DeliverParamValueToEditor; then the plug-in updates its tail once, with no OnParamChange.
  //
  // ApplyParamFraction: constrain and store the value, NotifyHostEditValue, then
  // OnParamChange(UI), which runs OnParamValueChanged at once on the UI thread.
  // The host hears of an edit through NotifyHostEditBegin/Value/End, which the module turns
  // into beginEdit, performEdit (setting the host-side parameter object too) and endEdit, and
  // on road 1 through the module's RelayEditorValue; in the module every value it is told also
  // comes back through process() as above. The standalone has no host: they do nothing there.
  void ApplyParamFraction(int32_t paramIdx, double normalisedValue);

  // --- Editor delegate operations ------------------------------------------------------------
  void SendAllParamValuesToHost() override;
  void StartEditGesture(int32_t paramIdx) override;
  void RelayEditorValue(int32_t paramIdx, double normalisedValue) override;
  void FinishEditGesture(int32_t paramIdx) override;
  bool RequestEditorResize(int32_t width, int32_t height, bool needsPlatformResize) override;
  void SubmitEditorMidi(const TimedMidiEvent& msg) override { EnqueueEditorMidi(msg); }
  void SubmitEditorSysEx(const SysExRef& msg) override { EnqueueEditorSysEx(msg); }
  void SubmitEditorMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) override;
  void EnqueueEditorMidi(const TimedMidiEvent& msg) override;
  // Refuses a message whose size is below 0 or above kMaxSysExBytes; no data gives zeros.
  void EnqueueEditorSysEx(const SysExRef& msg) override;

  // --- Hooks ---------------------------------------------------------------------------------
  virtual bool OnAboutBoxRequest() { return false; }
  virtual bool OnHelpRequest() { return false; }
  virtual void OnHostKnown() {}
  // Appends 0..n-1 and returns n when 1 <= n < NParams(); otherwise returns NParams().
  virtual int32_t FillIndexList(int32_t n, std::vector<int32_t>& list) const;
  virtual bool IsNegationPair(int32_t a, int32_t b) const { return a + b == 0; }
  virtual bool GetIndexedText(int32_t idx, TextBuffer& out) const;
  virtual igraphics::IGraphics* GetEditorGraphics() const { return GetUI(); }
  virtual void OnIdle() {}
  virtual void GetTrackColor(int32_t& r, int32_t& g, int32_t& b) const { r = g = b = 0; }
  virtual void GetTrackName(TextBuffer& out) const {}
  virtual int32_t GetTrackIndex() const { return 0; }
  virtual void GetTrackNamespace(TextBuffer& out) const {}
  virtual int32_t GetTrackNamespaceOrder() const { return 0; }

  // Audio side: queues a value for the editor (constrained real value; converted from a
  // normalised one when normalised). The parameter itself is not changed. Non-finite values
  // and indexes outside the list are dropped.
  virtual void EnqueueParamValueForEditor(int32_t paramIdx, double value, bool normalised);

  // --- Host notifications (wrappers override) ------------------------------------------------
  // Parameter names or units changed: the host should read them again.
  virtual void NotifyHostTitlesChanged() {}
  virtual bool ResizeHostView(int32_t width, int32_t height) { return false; }
  virtual void NotifyHostEditBegin(int32_t paramIdx) {}
  virtual void NotifyHostEditEnd(int32_t paramIdx) {}
  virtual void NotifyHostEditValue(int32_t paramIdx, double normalisedValue) {}

  // --- Wrapper side of the MIDI and SysEx queues ---------------------------------------------
  // Audio side: false when the queue was full (or the SysEx message does not fit).
  bool QueueMidiForEditor(const TimedMidiEvent& msg) { return mMidiToEditor.Push(msg); }
  bool QueueSysExForEditor(const SysExRef& msg);
  // Audio side: false when nothing is waiting.
  bool DequeueEditorMidi(TimedMidiEvent& msg) { return mMidiFromEditor.Pop(msg); }
  bool DequeueEditorSysEx(SysExMessage& msg) { return mSysExFromEditor.Pop(msg); }

protected:
  uint8_t mPresetsAsPrograms = 0;

private:
  int32_t mAPI;
  Timer* mTimer = nullptr;
  RingQueue<ParamChange> mParamToEditor;
  RingQueue<TimedMidiEvent> mMidiFromEditor;
  RingQueue<TimedMidiEvent> mMidiToEditor;
  RingQueue<SysExMessage> mSysExFromEditor;
  RingQueue<SysExMessage> mSysExToEditor;
};

} // namespace ifx
