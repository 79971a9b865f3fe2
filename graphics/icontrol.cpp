/*
 * Base behaviour of editor controls. Each control holds value slots, each a bound parameter index
 * plus a value, and turns pointer, wheel, menu and gesture input into slot changes. SetValue only
 * stores finite values. SetDirty clamps the affected slots to 0..1 and marks the control for
 * redraw. When asked to trigger, SetDirty also relays each bound slot to the delegate inside an
 * edit gesture, updates peer controls and runs the action function. IKnobControlBase adds dragging
 * and wheel stepping on slot 0. ICornerResizerControl draws a corner handle and drives the
 * graphics' resize drag. Animation keeps a function together with a steady-clock start time and
 * duration.
 */
#include "graphics/icontrol.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/clamp.h"
#include "core/editor_delegate.h"
#include "core/param.h"
#include "graphics/igraphics.h"

namespace ifx {
namespace igraphics {

namespace {

// Monotonic milliseconds; only differences between two readings are used.
double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// ---- Construction ------------------------------------------------------------------

IControl::IControl(const Rect& bounds, int32_t paramIdx, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(action)) {
  mVals.push_back(ControlValueSlot{paramIdx, 0.0});
}

IControl::IControl(const Rect& bounds, std::initializer_list<int32_t> paramIdxs, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(action)) {
  for (int32_t idx : paramIdxs)
    mVals.push_back(ControlValueSlot{idx, 0.0});
  // An empty list still gets one default slot, so NVals() is never zero.
  if (mVals.empty()) mVals.push_back(ControlValueSlot{});
}

IControl::~IControl() = default;

// ---- Events ------------------------------------------------------------------------

void IControl::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  // Only the right button prompts. The base slot lookup gives -1 for a multi-slot control, which
  // means no prompt.
  if (!mod.R) return;
  const int32_t valIdx = FindValueSlotAtPoint(x, y);
  if (valIdx >= 0) PromptForValue(valIdx);
}

void IControl::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  // A lookup result of -1 makes RestoreDefaultValue reset every slot.
  RestoreDefaultValue(FindValueSlotAtPoint(x, y));
}

void IControl::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  const bool was = mMouseIsOver;
  mMouseIsOver = true;
  // Redraws only on the transition, not on every move while over the control.
  if (!was) SetDirty(false);
}

void IControl::OnMouseOut() {
  const bool was = mMouseIsOver;
  mMouseIsOver = false;
  if (was) SetDirty(false);
}

void IControl::OnDropPathList(const std::vector<const char*>& paths) {
  if (!paths.empty()) OnDrop(paths.front());
}

bool IControl::OnGesture(const GestureRecord& info) {
  auto it = mGestureFuncs.find(info.type);
  if (it == mGestureFuncs.end()) return false;
  // Recorded before the handler runs, so the handler can read it.
  mLastGesture = info.type;
  IGestureFunc f = it->second; // the handler may replace itself
  f(this, info);
  return true;
}

void IControl::OnMenuItemChosen(IPopupMenu* menu, int32_t valIdx) {
  if (!menu || valIdx < 0 || valIdx >= NVals() || mPromptDisabled) return;
  const IParam* p = GetParam(valIdx);
  if (!p) return;
  // The chosen item index is taken as a real parameter value and converted to the stored fraction.
  SetValueAndNotify(p->FractionOfValue(static_cast<double>(menu->GetChosenItemIdx())), valIdx);
}

void IControl::PromptForValue(int32_t valIdx) {
  const IParam* p = valIdx >= 0 && valIdx < NVals() ? GetParam(valIdx) : nullptr;
  Rect box = mRECT;
  // A parameter without display texts gets a 40 by 16 box centred on the control: rect
  // (0,0,100,60) gives (30,22,70,38). Parameters with texts use the whole rect.
  if (p && p->GetDisplayTextCount() == 0) {
    const float cx = mRECT.MW(), cy = mRECT.MH();
    box = Rect(cx - 20.f, cy - 8.f, cx + 20.f, cy + 8.f);
  }
  PromptForValue(valIdx, box);
}

void IControl::PromptForValue(int32_t valIdx, const Rect& bounds) {
  if (valIdx < 0 || valIdx >= NVals() || mPromptDisabled || !mGraphics || !GetParam(valIdx)) return;
  // Marked first: the prompt may end with this control deleted (the editor closed under a menu).
  SetDirty(false);
  mGraphics->PromptForValue(this, bounds, valIdx);
}

// ---- Drawing -------------------------------------------------------------------------

void IControl::DrawCornerDot(IGraphics& g) {
  if (mCornerDotShown) g.FillCircle(mCornerDotColor, mTargetRECT.R - 5.f, mTargetRECT.T + 5.f, 2.f);
}

// ---- Values ----------------------------------------------------------------------------

void IControl::BindValueSlot(int32_t paramIdx, int32_t valIdx) {
  // Unlike the other slot methods, which ignore a bad index, this one throws.
  if (valIdx < 0 || valIdx >= NVals()) throw std::out_of_range("IControl::BindValueSlot: no such value slot");
  mVals[static_cast<size_t>(valIdx)].paramIdx = paramIdx;
  SetDirty(false);
}

int32_t IControl::FindValueSlotAtPoint(float x, float y) const {
  return NVals() == 1 ? 0 : -1;
}

bool IControl::IsCaptured() const {
  return mGraphics && mGraphics->IsCaptured(this);
}

void IControl::SetValueSilently(double value, int32_t valIdx) {
  if (IsCaptured()) return; // host automation must not fight the user's drag
  if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(value)) return;
  // An unchanged value causes no redraw. SetDirty(false) never reaches the delegate.
  if (value != GetValue(valIdx)) {
    SetValue(value, valIdx);
    SetDirty(false);
  }
}

void IControl::SetValueAndNotify(double value, int32_t valIdx) {
  if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(value)) return;
  if (value != GetValue(valIdx)) {
    SetValue(value, valIdx);
    // Only a real change is relayed to the host and runs the action.
    SetDirty(true, valIdx);
  }
}

void IControl::RestoreDefaultValue(int32_t valIdx) {
  // With one slot, any index, -1 included, means slot 0. With several slots, -1 means all of them.
  if (NVals() == 1) valIdx = 0;
  if (valIdx >= NVals()) return;
  bool changed = false;
  for (int32_t i = 0; i < NVals(); ++i) {
    if (valIdx != -1 && i != valIdx) continue;
    const IParam* p = GetParam(i);
    // Slots without a parameter, and slots already at their default, are skipped.
    if (!p || p->GetDefault(true) == GetValue(i)) continue;
    SetValue(p->GetDefault(true), i);
    changed = true;
  }
  // A control that already shows its defaults tells the host nothing.
  SetDirty(changed, valIdx);
}

void IControl::SetValue(double value, int32_t valIdx) {
  // A control's value never becomes NaN or infinite.
  if (valIdx < 0 || valIdx >= NVals() || !std::isfinite(value)) return;
  mVals[static_cast<size_t>(valIdx)].value = value;
}

void IControl::SetPosition(float x, float y) {
  // Negative positions clamp to 0. Both rects move by the same delta, so the target's offset from
  // the draw rect is kept.
  x = std::max(x, 0.f);
  y = std::max(y, 0.f);
  const float dx = x - mRECT.L, dy = y - mRECT.T;
  mRECT = mRECT.GetTranslated(dx, dy);
  mTargetRECT = mTargetRECT.GetTranslated(dx, dy);
  mMouseIsOver = false;
  OnResize();
}

void IControl::SetSize(float w, float h) {
  w = std::max(w, 0.f);
  h = std::max(h, 0.f);
  mRECT = Rect(mRECT.L, mRECT.T, mRECT.L + w, mRECT.T + h);
  // Resizing discards any separate target area; hits then use the draw rect.
  mTargetRECT = mRECT;
  mMouseIsOver = false;
  OnResize();
}

void IControl::Hide(bool hide) {
  mHide = hide;
  SetDirty(false);
}

void IControl::SetDisabled(bool disable) {
  mDisabled = disable;
  // A disabled control is drawn at a quarter of its blend weight.
  mBlend.weight = disable ? 0.25f : 1.f;
  SetDirty(false);
}

bool IControl::IsHit(float x, float y) const {
  // Half-open test on the target rect; an empty rect is never hit.
  return mTargetRECT.Contains(x, y);
}

void IControl::SetDirty(bool triggerAction, int32_t valIdx) {
  if (NVals() == 1) valIdx = 0;
  if (valIdx >= NVals()) return;
  for (int32_t i = 0; i < NVals(); ++i)
    if (valIdx == -1 || i == valIdx) SetValue(Clamp01(GetValue(i)), i);
  mDirty = true;
  if (!triggerAction) return;

  for (int32_t i = 0; i < NVals(); ++i) {
    if (valIdx != -1 && i != valIdx) continue;
    const int32_t paramIdx = GetBoundParamIndex(i);
    // An unbound slot tells neither the host nor the peers, but the action below still runs.
    if (paramIdx < 0) continue;
    if (mDelegate) {
      // A change made outside a press (wheel, keys, menus, typed text, double-click) is
      // bracketed with its own edit gesture, so the host always sees begin, value, end.
      const bool open = mGraphics && mGraphics->IsEditGestureOpen(paramIdx);
      if (!open) mDelegate->StartEditGesture(paramIdx);
      mDelegate->RelayEditorValue(paramIdx, GetValue(i));
      if (!open) mDelegate->FinishEditGesture(paramIdx);
    }
    if (mGraphics) mGraphics->UpdatePeerControls(this, i);
  }
  if (mActionFunc) {
    IActionFunction f = mActionFunc; // the action may replace itself
    f(this);
  }
}

bool IControl::IsDirty() const {
  // An animating control counts as dirty every frame.
  return mAnimationFunc ? true : mDirty;
}

bool IControl::AcceptsGestures() const {
  // Gestures are refused while an animation runs.
  return !mGestureFuncs.empty() && !mAnimationFunc;
}

void IControl::SetValueFromPosition(float x, float y, int32_t direction, const Rect& bounds, int32_t valIdx,
                                    double lo, double hi) {
  x = std::min(std::max(x, bounds.L), bounds.R);
  y = std::min(std::max(y, bounds.T), bounds.B);
  // Direction 0 is vertical with the top as 1. For T=0, B=100 and y=25, v is 0.75. That value is
  // rounded to steps of 0.001 and then kept inside lo..hi.
  const float extent = direction == 0 ? bounds.H() : bounds.W();
  if (!(extent > 0.f)) return; // no travel: no value
  const double v = direction == 0 ? 1.0 - (y - bounds.T) / extent : (x - bounds.L) / extent;
  const double q = std::min(hi, std::max(lo, std::round(v / 0.001) * 0.001));
  if (NVals() == 1) valIdx = 0;
  for (int32_t i = 0; i < NVals(); ++i)
    if (valIdx == -1 || i == valIdx) SetValue(q, i);
  SetDirty(true, valIdx);
}

void IControl::FinishAnimation() {
  // Clearing the function first lets IsDirty fall back to mDirty. The end function runs from a
  // copy because it may replace itself.
  if (mAnimationFunc) mAnimationFunc = nullptr;
  SetDirty(false);
  if (mEndAnimationFunc) {
    IActionFunction f = mEndAnimationFunc;
    f(this);
  }
}

// ---- Non-virtual -------------------------------------------------------------------------

const IParam* IControl::GetParam(int32_t valIdx) const {
  const int32_t idx = GetBoundParamIndex(valIdx);
  // A negative parameter index or a missing delegate gives no parameter.
  if (idx < 0 || !mDelegate) return nullptr;
  return mDelegate->GetParam(idx);
}

int32_t IControl::GetBoundParamIndex(int32_t valIdx) const {
  if (valIdx < 0 || valIdx >= NVals()) return -1;
  return mVals[static_cast<size_t>(valIdx)].paramIdx;
}

double IControl::GetValue(int32_t valIdx) const {
  if (valIdx < 0 || valIdx >= NVals()) return 0.0;
  return mVals[static_cast<size_t>(valIdx)].value;
}

int32_t IControl::FindValueSlotForParam(int32_t paramIdx) const {
  for (int32_t i = 0; i < NVals(); ++i)
    if (mVals[static_cast<size_t>(i)].paramIdx == paramIdx) return i;
  return -1;
}

void IControl::Animate() {
  if (!mAnimationFunc) return;
  // The step may finish (and so destroy) the animation function while it runs.
  IAnimationFunction f = mAnimationFunc;
  f(this);
}

void IControl::StartAnimationClock(double durationMs) {
  mAnimationStartMs = NowMs();
  mAnimationDurationMs = durationMs;
}

double IControl::GetAnimationElapsedFraction() const {
  if (!mAnimationFunc) return 0.0;
  if (!(mAnimationDurationMs > 0.0)) return 1.0; // a zero-length animation is already over
  // Not clamped: 150 ms into a 100 ms animation gives 1.5.
  return (NowMs() - mAnimationStartMs) / mAnimationDurationMs;
}

// ---- IKnobControlBase ------------------------------------------------------------------------

void IKnobControlBase::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  mDragging = true;
  // The drag accumulates in mDragValue without snapping, so a stepped parameter moves only after
  // enough travel.
  mDragValue = GetValue(0);
  if (mHideCursorOnDrag && mGraphics) mGraphics->HidePointer(true, true);
  // The base class still prompts on a right press.
  IControl::OnMouseDown(x, y, mod);
}

void IKnobControlBase::OnMouseUp(float x, float y, const PointerModifiers& mod) {
  if (mHideCursorOnDrag && mGraphics) mGraphics->HidePointer(false, true);
  mDragging = false;
  SetDirty(false);
}

void IKnobControlBase::OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) {
  const double gearing = mod.FineModifier() ? mGearing * 10.0 : mGearing;
  const Rect r = GetDragTravelRect();
  // The vertical extent T - B is negative, so an upward drag raises the value. With a 100-unit
  // travel and gearing 4, dY = -10 gives +0.025. The fine modifier makes that +0.0025.
  const double extent = mDirection == kVertical ? double(r.T) - double(r.B) : double(r.R) - double(r.L);
  const double delta = (mDirection == kVertical ? dY : dX) / extent / gearing;
  // A zero travel extent or gearing would give no meaningful movement: ignore the drag.
  if (extent == 0.0 || !std::isfinite(delta)) return;
  mDragValue = Clamp01(mDragValue + delta);
  double v = mDragValue;
  const IParam* p = GetParam(0);
  if (p && p->IsStepped() && p->GetStep() > 0.0) v = p->SnapFraction(v);
  SetValue(v, 0);
  SetDirty(true);
}

void IKnobControlBase::ReleaseEditGestures() {
  // The drag was cancelled: the next press starts afresh.
  mDragging = false;
  SetDirty(false);
}

void IKnobControlBase::OnMouseWheel(float x, float y, const PointerModifiers& mod, float delta) {
  if (!std::isfinite(delta) || delta == 0.f) return;
  const double factor = mod.FineModifier() ? 0.001 : 0.01;
  const double current = GetValue(0);
  double v = current;
  const IParam* p = GetParam(0);
  if (p && p->IsStepped() && p->GetStep() > 0.0) {
    if (delta != 0.f) {
      // A stepped parameter moves exactly one step per wheel event, whatever the size of delta.
      // Constrain first puts the current value on a step: step 1 at value 3 gives 4, converted
      // back to a fraction.
      const double real =
          p->Constrain(p->FractionToValue(current)) + (delta > 0.f ? p->GetStep() : -p->GetStep());
      v = p->FractionOfValue(real);
    }
  } else {
    // Continuous parameters move by delta times 0.01, so delta 2 gives +0.02, or +0.002 with the
    // fine modifier.
    v = current + delta * factor;
  }
  // A turn against the end of the range changes nothing: the host hears nothing either.
  if (Clamp01(v) == current) return;
  // v may be outside 0..1 here; SetDirty clamps it.
  SetValue(v, 0);
  SetDirty(true);
}

// ---- ICornerResizerControl ---------------------------------------------------------------------

ICornerResizerControl::ICornerResizerControl(const Rect& graphicsBounds, float size, const Color& color,
                                             const Color& mouseOverColor, const Color& dragColor)
    : IControl(Rect(graphicsBounds.R - size, graphicsBounds.B - size, graphicsBounds.R, graphicsBounds.B)),
      mSize(size), mInitialGraphicsBounds(graphicsBounds), mColor(color), mMouseOverColor(mouseOverColor),
      mDragColor(dragColor) {}

void ICornerResizerControl::Draw(IGraphics& g) {
  // The drag colour takes precedence over hover while any resize drag runs.
  const Color& c = g.ResizeDragInProgress() ? mDragColor : (mMouseOver ? mMouseOverColor : mColor);
  g.FillTriangle(c, mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  // Does not call the base handler, so no value prompt opens.
  if (mGraphics) mGraphics->StartResizeDrag();
}

void ICornerResizerControl::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  // Resets the editor to the size it had when constructed, at scale 1.
  if (mGraphics)
    mGraphics->Resize(static_cast<int32_t>(mInitialGraphicsBounds.W()),
                      static_cast<int32_t>(mInitialGraphicsBounds.H()), 1.f, true);
}

void ICornerResizerControl::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  if (!mMouseOver && mGraphics) {
    // The previous shape is saved only on entry, so OnMouseOut can restore it.
    mPrevCursorType = mGraphics->SetPointerShape(5); // diagonal resize
    mMouseOver = true;
  }
  IControl::OnMouseOver(x, y, mod);
}

void ICornerResizerControl::OnMouseOut() {
  if (mMouseOver && mGraphics) mGraphics->SetPointerShape(mPrevCursorType);
  mMouseOver = false;
  IControl::OnMouseOut();
}

void ICornerResizerControl::OnDrawScaleChanged() {
  if (!mGraphics) return;
  // The handle shrinks in editor units as the draw scale grows: a size of 20 at scale 2 gives 10.
  const float side = mSize / mGraphics->GetDrawScale();
  const float w = static_cast<float>(mGraphics->Width()), h = static_cast<float>(mGraphics->Height());
  SetTargetAndDrawRECTs(Rect(w - side, h - side, w, h));
  mMouseIsOver = false;
  OnResize();
}

} // namespace igraphics
} // namespace ifx
