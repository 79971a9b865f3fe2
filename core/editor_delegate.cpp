/*
 * Holds a delegate's parameter list and routes parameter changes and messages to virtual hooks.
 * The constructor creates nParams parameters and owns them until the destructor deletes them.
 * Opening the editor and restoring state both push every parameter to the editor; a change of all
 * parameters calls, for each index, OnParamChange and then OnEditorParamChange. Editor size limits
 * are kept as min/max pairs that ClampEditorSize enforces.
 */
#include "core/editor_delegate.h"

#include "core/trace.h"

#include <algorithm>
#include <new>

namespace ifx {

const char* ChangeOriginName(int32_t origin) {
  static const char* const kNames[] = {"Reset",           "Host",      "Preset", "UI",
                                       "Editor Delegate", "Recompile", "Unknown"};
  // Any origin outside 0 to 6 gets the name at kOriginUnknown.
  return origin >= 0 && origin < 7 ? kNames[origin] : kNames[kOriginUnknown];
}

IEditorDelegate::IEditorDelegate(int32_t nParams) {
  for (int32_t i = 0; i < nParams; ++i) {
    IParam* param = new IParam();
    // If the list cannot grow, the unadded parameter and every earlier one are deleted before
    // throwing, so a failed construction leaks nothing.
    if (!mParams.Add(param)) {
      delete param;
      mParams.DeleteAll();
      throw std::bad_alloc();
    }
  }
}

IEditorDelegate::~IEditorDelegate() {
  mParams.DeleteAll();
}

// Only notifies; this base creates no window and returns null.
void* IEditorDelegate::OpenWindow(void* parent) {
  OnEditorOpened();
  return nullptr;
}

void IEditorDelegate::CloseWindow() {
  OnEditorClosing();
}

void IEditorDelegate::OnEditorOpened() {
  DeliverAllParamsToEditor();
}

void IEditorDelegate::OnStateRestored() {
  DeliverAllParamsToEditor();
}

void IEditorDelegate::DeliverAllParamsToEditor() {
  for (int32_t i = 0; i < NParams(); ++i) {
    const IParam* p = GetParam(i);
    // Sends each value as its normalised fraction.
    DeliverParamValueToEditor(i, p->FractionOfValue(p->Value()), true);
  }
}

void IEditorDelegate::OnParamChange(int32_t paramIdx, ChangeOrigin origin, int32_t sampleOffset) {
  if (!IsValidParamIdx(paramIdx)) return;
  Trace("IEditorDelegate", "OnParamChange", "idx:%i src:%s\n", paramIdx, ChangeOriginName(origin));
  OnParamValueChanged(paramIdx);
}

void IEditorDelegate::OnAllParamsChanged(ChangeOrigin origin) {
  for (int32_t i = 0; i < NParams(); ++i) {
    // Each index goes through the same path as a single change, with sample offset -1, and then to
    // the editor.
    OnParamChange(i, origin, -1);
    OnEditorParamChange(i, origin);
  }
}

void IEditorDelegate::DeliverControlMessage(int32_t ctrlTag, int32_t msgTag, int32_t dataSize,
                                            const void* data) {
  // Control messages carry their control tag; DeliverEditorMessage below passes -1 instead.
  OnMessage(msgTag, ctrlTag, dataSize, data);
}

void IEditorDelegate::DeliverEditorMessage(int32_t msgTag, int32_t dataSize, const void* data) {
  OnMessage(msgTag, -1, dataSize, data);
}

void IEditorDelegate::DeliverMidiToEditor(const TimedMidiEvent& msg) {
  OnEditorMidiEvent(msg);
}

void IEditorDelegate::DeliverSysExToEditor(const SysExRef& msg) {
  OnEditorSysExEvent(msg);
}

void IEditorDelegate::DeliverParamValueToEditor(int32_t paramIdx, double value, bool normalised) {
  if (!IsValidParamIdx(paramIdx)) return;
  // This base only reports the index to OnEditorParamChange with origin kOriginEditorDelegate.
  OnEditorParamChange(paramIdx, kOriginEditorDelegate);
}

bool IEditorDelegate::ClampEditorSize(int32_t& width, int32_t& height) const {
  // Returns true when the size already fits; otherwise clamps each side and returns false, e.g.
  // width limits 400 to 1200 turn 1500 into 1200.
  if (width >= mMinWidth && width <= mMaxWidth && height >= mMinHeight && height <= mMaxHeight) return true;
  width = std::min(mMaxWidth, std::max(width, mMinWidth));
  height = std::min(mMaxHeight, std::max(height, mMinHeight));
  return false;
}

// Bounds may come in either order; each pair is sorted into min and max.
void IEditorDelegate::SetSizeConstraints(int32_t widthA, int32_t widthB, int32_t heightA, int32_t heightB) {
  mMinWidth = std::min(widthA, widthB);
  mMaxWidth = std::max(widthA, widthB);
  mMinHeight = std::min(heightA, heightB);
  mMaxHeight = std::max(heightA, heightB);
}

} // namespace ifx
