// IControl: the base of every on-screen element of the editor.
//
// A control owns a draw rect (where it draws, what it invalidates) and a target rect (where it
// takes the pointer), an ordered list of value slots that bind it to parameters, a text style,
// a blend, flags and three optional function objects (action, animation step, end of
// animation). All values it holds are normalised 0..1. The graphics context owns attached
// controls. UI thread only.
//
// In the VST3 module build (QN_VST3_CONTROL) the control also carries the SDK's reference
// count and context-menu target through IControlHostBase; such a control is released, never
// deleted directly: always dispose of controls with DestroyControl().
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "core/buffers.h"
#include "graphics/graphics_types.h"

#if defined(QN_VST3_CONTROL)
#include "vst3/control_host_base.h" // ifx::IControlHostBase: FObject + IContextMenuTarget
#else
namespace ifx {
// Elsewhere a control carries nothing more (an empty base takes no room).
class IControlHostBase {};
} // namespace ifx
#endif

namespace ifx {
class IEditorDelegate;
class IParam;
struct TimedMidiEvent;

namespace igraphics {

class IGraphics;
class IPopupMenu;
class IControl;

using IActionFunction = std::function<void(IControl*)>;
using IAnimationFunction = std::function<void(IControl*)>;

struct ControlValueSlot {
  int32_t paramIdx = -1; // -1: not bound
  double value = 0.0;    // normalised
};

// A recognised gesture; only its type is read by the framework.
struct GestureRecord {
  int32_t type = 0;
  float x = 0.f, y = 0.f;
  float scale = 1.f, velocity = 0.f, angle = 0.f;
};
using IGestureFunc = std::function<void(IControl*, const GestureRecord&)>;
using GestureHandlerMap = std::unordered_map<int32_t, IGestureFunc>;

class IControl : public ::ifx::IControlHostBase {
public:
  IControl(const Rect& bounds, int32_t paramIdx = -1, IActionFunction action = nullptr);
  // One value slot per index, in order.
  IControl(const Rect& bounds, std::initializer_list<int32_t> paramIdxs, IActionFunction action = nullptr);
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  virtual ~IControl();

  // ---- Events -------------------------------------------------------------
  virtual void OnMouseDown(float x, float y, const PointerModifiers& mod);
  virtual void OnMouseUp(float x, float y, const PointerModifiers& mod) {}
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) {}
  virtual void OnPointerDoubleClick(float x, float y, const PointerModifiers& mod);
  virtual void OnMouseWheel(float x, float y, const PointerModifiers& mod, float delta) {}
  virtual bool OnKeyDown(float x, float y, const KeyEvent& key) { return false; }
  virtual bool OnKeyUp(float x, float y, const KeyEvent& key) { return false; }
  virtual void OnMouseOver(float x, float y, const PointerModifiers& mod);
  virtual void OnMouseOut();
  virtual void ReleaseEditGestures() {}
  virtual void OnDrop(const char* path) {}
  virtual void OnDropPathList(const std::vector<const char*>& paths);
  virtual void OnDrawScaleChanged() {}
  virtual void OnResize() {}
  virtual void OnInit() {}
  virtual void OnAttached() {}
  virtual void OnTaggedMessage(int32_t messageTag, int32_t dataSize, const void* data) {}
  virtual void OnMidi(const TimedMidiEvent& msg) {}
  virtual bool OnGesture(const GestureRecord& info);
  virtual void AddContextMenuItems(IPopupMenu& menu) {}
  virtual void OnMenuItemChosen(IPopupMenu* menu, int32_t valIdx);
  virtual void ExtraHook1() {}
  virtual void OnUserTypedText(const char* text, int32_t valIdx) {}
  virtual void OnHostMenuItemChosen(int32_t itemIdx) {}

  // ---- Drawing ------------------------------------------------------------
  virtual void Draw(IGraphics& g) = 0;
  virtual void DrawCornerDot(IGraphics& g);

  // ---- Values -------------------------------------------------------------
  // Throws std::out_of_range for a slot at or past the slot count.
  virtual void BindValueSlot(int32_t paramIdx, int32_t valIdx);
  virtual int32_t FindValueSlotAtPoint(float x, float y) const;
  virtual void SetValueSilently(double value, int32_t valIdx = 0);
  virtual void SetValueAndNotify(double value, int32_t valIdx = 0);
  virtual void RestoreDefaultValue(int32_t valIdx = -1);
  virtual void SetValue(double value, int32_t valIdx = 0);
  virtual void SetTextStyle(const TextStyle& style) { mText = style; }
  virtual void SetPosition(float x, float y);
  virtual void SetSize(float w, float h);
  virtual void Hide(bool hide);
  virtual void SetDisabled(bool disable);
  virtual void SetClickThrough(bool click) { mClickThrough = click; }
  virtual bool IsHit(float x, float y) const;
  virtual void SetDirty(bool triggerAction = true, int32_t valIdx = -1);
  virtual void SetClean() { mDirty = false; }
  virtual bool IsDirty() const;
  virtual void ExtraHook2() {}
  virtual bool AcceptsGestures() const;
  virtual void SetValueFromPosition(float x, float y, int32_t direction, const Rect& bounds,
                                    int32_t valIdx = -1, double lo = 0.0, double hi = 1.0);
  virtual void FinishAnimation();

  // ---- Non-virtual --------------------------------------------------------
  const IParam* GetParam(int32_t valIdx = 0) const;
  int32_t GetBoundParamIndex(int32_t valIdx = 0) const;
  double GetValue(int32_t valIdx = 0) const;
  int32_t FindValueSlotForParam(int32_t paramIdx) const;
  int32_t NVals() const { return static_cast<int32_t>(mVals.size()); }
  void PromptForValue(int32_t valIdx = 0);
  // The same, with the popup or entry at `bounds` (a part of the control, such as its box).
  void PromptForValue(int32_t valIdx, const Rect& bounds);

  void Animate();
  void StartAnimationClock(double durationMs);
  double GetAnimationElapsedFraction() const;
  void SetAnimation(IAnimationFunction f) { mAnimationFunc = std::move(f); }
  void SetAnimation(IAnimationFunction f, double durationMs) {
    StartAnimationClock(durationMs);
    mAnimationFunc = std::move(f);
  }
  bool IsAnimating() const { return static_cast<bool>(mAnimationFunc); }
  void SetEndAnimationFunction(IActionFunction f) { mEndAnimationFunc = std::move(f); }
  void SetActionFunction(IActionFunction f) { mActionFunc = std::move(f); }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }
  void AttachGestureHandler(int32_t type, IGestureFunc f) { mGestureFuncs[type] = std::move(f); }
  int32_t GetLastGesture() const { return mLastGesture; }

  // Called by IGraphics::AttachControl.
  void SetDelegate(IEditorDelegate& dlg) { mDelegate = &dlg; }
  void SetGraphics(IGraphics* g) { mGraphics = g; }
  IEditorDelegate* GetDelegate() const { return mDelegate; }
  IGraphics* GetUI() const { return mGraphics; }

  const Rect& GetRECT() const { return mRECT; }
  const Rect& GetTargetRECT() const { return mTargetRECT; }
  void SetRECT(const Rect& r) { mRECT = r; }
  void SetTargetRECT(const Rect& r) { mTargetRECT = r; }
  void SetTargetAndDrawRECTs(const Rect& r) { mRECT = mTargetRECT = r; }

  const char* GetGroup() const { return mGroup.Get(); }
  void SetGroup(const char* group) { mGroup.Set(group); }
  const TextStyle& GetText() const { return mText; }
  const Blend& GetBlend() const { return mBlend; }
  int32_t GetTextEntryLength() const { return mTextEntryLength; }
  void SetTextEntryLength(int32_t len) { mTextEntryLength = len; }

  bool IsHidden() const { return mHide; }
  bool IsDisabled() const { return mDisabled; }
  bool GetPromptDisabled() const { return mPromptDisabled; }
  void SetPromptDisabled(bool d) { mPromptDisabled = d; }
  bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }
  void SetMouseDblAsSingleClick(bool b) { mDblAsSingleClick = b; }
  bool GetMouseOverWhenDisabled() const { return mMouseOverWhenDisabled; }
  void SetMouseOverWhenDisabled(bool b) { mMouseOverWhenDisabled = b; }
  bool GetMouseEventsWhenDisabled() const { return mMouseEventsWhenDisabled; }
  void SetMouseEventsWhenDisabled(bool b) { mMouseEventsWhenDisabled = b; }
  bool GetIgnoreMouse() const { return mClickThrough; }
  bool GetWantsMidi() const { return mWantsMidi; }
  void SetWantsMidi(bool b) { mWantsMidi = b; }
  bool GetShowLabelInPrompt() const { return mShowLabelInPrompt; }
  void SetShowLabelInPrompt(bool b) { mShowLabelInPrompt = b; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  const char* GetTooltip() const { return mTooltip.Get(); }
  void SetTooltip(const char* text) { mTooltip.Set(text); }
  void SetCornerDot(bool shown, const Color& c = Color(255, 255, 0, 0)) {
    mCornerDotShown = shown;
    mCornerDotColor = c;
  }

protected:
  Rect mRECT;
  Rect mTargetRECT;
  TextBuffer mGroup;
  TextStyle mText;
  Blend mBlend;
  int32_t mTextEntryLength = 7;
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mPromptDisabled = true;
  bool mDblAsSingleClick = false;
  bool mMouseOverWhenDisabled = false;
  bool mMouseEventsWhenDisabled = false;
  bool mClickThrough = false;
  bool mWantsMidi = false;
  bool mShowLabelInPrompt = false;
  bool mMouseIsOver = false;
  TextBuffer mTooltip;
  Color mCornerDotColor{255, 255, 0, 0};
  bool mCornerDotShown = false;
  IEditorDelegate* mDelegate = nullptr;
  IGraphics* mGraphics = nullptr;
  IActionFunction mActionFunc;
  IActionFunction mEndAnimationFunc;
  IAnimationFunction mAnimationFunc;
  double mAnimationStartMs = 0.0;
  double mAnimationDurationMs = 0.0;
  std::vector<ControlValueSlot> mVals;
  GestureHandlerMap mGestureFuncs;
  int32_t mLastGesture = 0;

private:
  // True while a pointer holds this control (host changes are then ignored).
  bool IsCaptured() const;
};

// Disposes of a control that the graphics context owns.
inline void DestroyControl(IControl* c) {
#if defined(QN_VST3_CONTROL)
  if (c) c->release();
#else
  delete c;
#endif
}

// Turns vertical or horizontal drags and wheel steps into normalised values.
class IKnobControlBase : public IControl {
public:
  enum Direction : int32_t { kVertical = 0, kHorizontal = 1 };

  IKnobControlBase(const Rect& bounds, int32_t paramIdx = -1, int32_t direction = kVertical,
                   double gearing = 4.0, IActionFunction action = nullptr)
      : IControl(bounds, paramIdx, std::move(action)), mDirection(direction), mGearing(gearing) {}

  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  void OnMouseUp(float x, float y, const PointerModifiers& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) override;
  void OnMouseWheel(float x, float y, const PointerModifiers& mod, float delta) override;
  void ReleaseEditGestures() override;

  // Its height (vertical) or width (horizontal) is the full value range.
  virtual Rect GetDragTravelRect() const { return mTargetRECT; }

  void SetGearing(double g) { mGearing = g; }
  double GetGearing() const { return mGearing; }
  bool IsDragging() const { return mDragging; }
  void SetHideCursorOnDrag(bool b) { mHideCursorOnDrag = b; }

protected:
  bool mHideCursorOnDrag = false;
  int32_t mDirection = kVertical;
  double mGearing = 4.0;
  bool mDragging = false;
  double mDragValue = 0.0;
};

// The bottom-right handle that rescales the editor.
class ICornerResizerControl : public IControl {
public:
  ICornerResizerControl(const Rect& graphicsBounds, float size, const Color& color,
                        const Color& mouseOverColor, const Color& dragColor);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  void OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) override;
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override;
  void OnMouseOut() override;
  void OnDrawScaleChanged() override;

private:
  float mSize;
  bool mMouseOver = false;
  int32_t mPrevCursorType = 0;
  Rect mInitialGraphicsBounds;
  Color mColor, mMouseOverColor, mDragColor;
};

} // namespace igraphics
} // namespace ifx
