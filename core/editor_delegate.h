// UI-side base of every plug-in object: owns the parameters and carries values, MIDI, SysEx,
// messages, keys and editor sizes between the plug-in and its editor. UI thread only.
//
// Values from the audio thread arrive here only through the queues drained by the UI timer
// (IPluginAPIBase). Every path that takes a parameter index ignores indexes outside the list.
#pragma once

#include <cstdint>

#include "core/buffers.h"
#include "core/messages.h"
#include "core/param.h"

namespace ifx {
namespace igraphics {
struct KeyEvent;
} // namespace igraphics

class IEditorDelegate {
public:
  // Throws std::bad_alloc when the nParams parameters cannot all be made.
  explicit IEditorDelegate(int32_t nParams);
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;
  virtual ~IEditorDelegate();

  // --- Editor window -------------------------------------------------------------------------
  virtual void* OpenWindow(void* parent);
  virtual void CloseWindow();
  virtual void ResizeToParentWindow(int32_t width, int32_t height) {}

  // --- Notifications to the plug-in ----------------------------------------------------------
  virtual void OnEditorOpened();
  virtual void OnEditorClosing() {}
  virtual void OnParamValueChanged(int32_t paramIdx) {}
  virtual void OnParamChange(int32_t paramIdx, ChangeOrigin origin, int32_t sampleOffset);
  virtual void OnEditorParamChange(int32_t paramIdx, ChangeOrigin origin) {}
  virtual void OnAllParamsChanged(ChangeOrigin origin);
  virtual void OnEditorMidiEvent(const TimedMidiEvent& msg) {}
  virtual void OnEditorSysExEvent(const SysExRef& msg) {}
  virtual bool OnMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) {
    return false;
  }
  virtual void OnStateRestored();
  virtual bool OnKeyDown(const igraphics::KeyEvent& key) { return false; }
  virtual bool OnKeyUp(const igraphics::KeyEvent& key) { return false; }

  // --- Plug-in -> editor ---------------------------------------------------------------------
  virtual void DeliverControlValue(int32_t ctrlTag, double normalisedValue) {}
  virtual void DeliverControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize, const void* data);
  virtual void DeliverEditorMessage(int32_t msgTag, int32_t dataSize, const void* data);
  virtual void DeliverMidiToEditor(const TimedMidiEvent& msg);
  virtual void DeliverSysExToEditor(const SysExRef& msg);
  virtual void DeliverParamValueToEditor(int32_t paramIdx, double value, bool normalised);

  // --- Editor -> plug-in / host (the roads of an edit: core/plugin_api_base.h) ----------------
  virtual void SendAllParamValuesToHost() {}
  virtual void StartEditGesture(int32_t paramIdx) = 0;
  virtual void RelayEditorValue(int32_t paramIdx, double normalisedValue) = 0;
  virtual void FinishEditGesture(int32_t paramIdx) = 0;
  virtual bool RequestEditorResize(int32_t width, int32_t height, bool needsPlatformResize) { return false; }
  virtual void SubmitEditorMidi(const TimedMidiEvent& msg) {}
  virtual void SubmitEditorSysEx(const SysExRef& msg) {}
  virtual void SubmitEditorMessage(int32_t msgTag, int32_t ctrlTag, int32_t dataSize, const void* data) {}
  virtual void EnqueueEditorMidi(const TimedMidiEvent& msg) {}
  virtual void EnqueueEditorSysEx(const SysExRef& msg) {}

  // --- Editor size ---------------------------------------------------------------------------
  // True when both lie within the limits; otherwise clamps both and returns false.
  virtual bool ClampEditorSize(int32_t& width, int32_t& height) const;
  // The window size (pixels) nearest within width x height that the editor fills exactly when
  // its parent has that size, for a host or dialog that sizes the editor's parent. The default
  // clamps to the limits (an editor that lays itself out at any size).
  virtual void ConstrainEditorWindowSize(int32_t& width, int32_t& height) const {
    ClampEditorSize(width, height);
  }
  virtual bool SerializeEditorSize(StateBuffer& chunk) const { return true; }
  virtual int32_t UnserializeEditorSize(const StateBuffer& chunk, int32_t pos) { return pos; }
  virtual void SetScreenScale(float scale) {}

  // --- Parameters ----------------------------------------------------------------------------
  int32_t NParams() const { return mParams.Count(); }
  bool IsValidParamIdx(int32_t paramIdx) const { return paramIdx >= 0 && paramIdx < NParams(); }
  IParam* GetParam(int32_t paramIdx) const { return mParams.Get(paramIdx); }

  int32_t GetEditorWidth() const { return mEditorWidth; }
  int32_t GetEditorHeight() const { return mEditorHeight; }
  void SetEditorSize(int32_t width, int32_t height) {
    mEditorWidth = width;
    mEditorHeight = height;
  }
  // Stores the smaller of each pair as the minimum and the larger as the maximum.
  void SetSizeConstraints(int32_t widthA, int32_t widthB, int32_t heightA, int32_t heightB);
  int32_t GetMinWidth() const { return mMinWidth; }
  int32_t GetMaxWidth() const { return mMaxWidth; }
  int32_t GetMinHeight() const { return mMinHeight; }
  int32_t GetMaxHeight() const { return mMaxHeight; }

protected:
  // Sends every parameter's normalised value to the editor.
  void DeliverAllParamsToEditor();

private:
  PointerVector<IParam> mParams;
  int32_t mEditorWidth = 0;
  int32_t mEditorHeight = 0;
  int32_t mMinWidth = 10;
  int32_t mMaxWidth = 100000;
  int32_t mMinHeight = 10;
  int32_t mMaxHeight = 100000;
};

} // namespace ifx
