// IGraphics: construction, controls, input dispatch, menus, prompts, size and scale.
#include "graphics/igraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ig_editor_delegate.h"
#include "core/param.h"
#include "core/trace.h"
#include "graphics/itext_entry_control.h"

namespace ifx {
namespace igraphics {

// ---- Window sizes ------------------------------------------------------------------------

void EditorWindowSize(int32_t w, int32_t h, float drawScale, float screenScale, int32_t& outW,
                      int32_t& outH) {
  // Truncates twice, once after the draw scale and once after the screen scale, so the result can
  // differ from a single rounding. For example, w=101, drawScale 1.5 and screenScale 2 give 151.5
  // → 151 → 302, where 101 × 3 would give 303.
  outW = static_cast<int32_t>(static_cast<int32_t>(w * drawScale) * screenScale);
  outH = static_cast<int32_t>(static_cast<int32_t>(h * drawScale) * screenScale);
}

namespace {
// The smallest scale above `scale` at which n x scale reaches its next whole unit.
float NextWholeUnit(int32_t n, float scale) {
  // unit is the next whole value above n × scale. For example, n=500 and scale 1.5 give 751 and
  // next ≈ 1.502. In float, n × next can land just under unit, so next is nudged up one
  // representable step at a time, at most 16 times, until the truncated product reaches unit.
  const float unit = std::floor(n * scale) + 1.f;
  float next = unit / n;
  for (int i = 0; i < 16 && static_cast<float>(static_cast<int32_t>(n * next)) < unit; ++i)
    next = std::nextafter(next, 2.f * next);
  return next;
}
} // namespace

float DrawScaleToFit(int32_t w, int32_t h, float screenScale, float lo, float hi, int32_t maxW,
                     int32_t maxH) {
  // Empty sizes, a non-positive or non-finite screen scale, or reversed limits (NaN included,
  // since !(lo <= hi)) give lo unchanged.
  if (w <= 0 || h <= 0 || !(screenScale > 0.f) || !std::isfinite(screenScale) || !(lo <= hi)) return lo;
  // Largest scale at which the unrounded window fits, taking the tighter axis. For example,
  // 500×300 at screenScale 2 into 1600×900 gives min(1.6, 1.5) = 1.5.
  const float fit =
      std::min(static_cast<float>(maxW) / (screenScale * w), static_cast<float>(maxH) / (screenScale * h));
  // Clamped into [lo, hi]; a non-finite fit falls back to lo.
  float scale = std::min(hi, std::max(lo, std::isfinite(fit) ? fit : lo));
  // Both truncations lose up to a pixel: the window at the fitted scale can fall short of the
  // size it was computed from. Step up through the scales where the window grows while it fits.
  for (int i = 0; i < 8 && scale < hi; ++i) {
    int32_t cw = 0, ch = 0;
    EditorWindowSize(w, h, scale, screenScale, cw, ch);
    // Already exactly at the limit: no larger scale can still fit.
    if (cw == maxW && ch == maxH) break;
    // Smallest scale at which either dimension's first truncation grows by one unit; the one that
    // comes first is tried.
    const float next = std::min(NextWholeUnit(w, scale), NextWholeUnit(h, scale));
    if (next > hi) break;
    EditorWindowSize(w, h, next, screenScale, cw, ch);
    // Stepping stops at the first candidate that would overflow, so scale keeps the last size that
    // fitted.
    if (cw > maxW || ch > maxH) break;
    scale = next;
  }
  // Stays within [lo, hi]. When lo itself is too big, the window can still exceed maxW × maxH.
  return scale;
}

// ---- Construction ----------------------------------------------------------------------

IGraphics::IGraphics(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps, float scale)
    : mWidth(w), mHeight(h), mFPS(fps), mDrawScale(scale), mDelegate(&dlg) {
  // Registers this editor as a user of both shared caches, taking the two locks in the same order
  // as the destructor does.
  std::lock_guard<std::recursive_mutex> bitmapLock(BitmapCache().Lock());
  std::lock_guard<std::recursive_mutex> svgLock(SVGCache().Lock());
  ++BitmapCache().mUsers;
  ++SVGCache().mUsers;
}

IGraphics::~IGraphics() {
  // The delegate may be part-way through its own destruction here: captures are dropped
  // without calling it (a closing window drops them, ending their gestures, beforehand).
  mCapturedMap.clear();
  // Because the capture map is already empty, DeleteAllControls' DropPointerCapture calls no
  // FinishEditGesture on the delegate.
  DeleteAllControls();
  // Layers are deleted last-first.
  while (!mLayers.empty()) {
    delete mLayers.back();
    mLayers.pop_back();
  }
  std::lock_guard<std::recursive_mutex> bitmapLock(BitmapCache().Lock());
  std::lock_guard<std::recursive_mutex> svgLock(SVGCache().Lock());
  // The last user clears each cache; the > 0 test keeps a count already at zero from wrapping.
  if (BitmapCache().mUsers > 0 && --BitmapCache().mUsers == 0) BitmapCache().Clear();
  if (SVGCache().mUsers > 0 && --SVGCache().mUsers == 0) SVGCache().Clear();
}

// Null is ignored. While a handler is running (mHandlerDepth > 0), the object is only flagged with
// mDeletePending instead of being destroyed under that handler.
void IGraphics::Delete(IGraphics* graphics) {
  if (!graphics) return;
  if (graphics->mHandlerDepth > 0) {
    graphics->mDeletePending = true;
    return;
  }
  delete graphics;
}

// ---- Controls ---------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int32_t tag, const char* group) {
  if (!control) return nullptr;
  // Only tags above -1 are recorded. A duplicate tag refuses the control and destroys it, so the
  // caller must not use the pointer it passed in.
  if (tag > -1) {
    if (mTagMap.count(tag)) {
      DestroyControl(control); // refused: it would otherwise leak
      return nullptr;
    }
    mTagMap[tag] = control;
  }
  // Delegate and graphics are set before the init, resize and scale hooks run, so those hooks can
  // reach both.
  control->SetDelegate(*mDelegate);
  control->SetGraphics(this);
  control->OnInit();
  control->OnResize();
  control->OnDrawScaleChanged();
  // A null group is stored as the empty string.
  control->SetGroup(group ? group : "");
  // A failed add undoes the tag entry. OnAttached runs only for a control that is actually in the
  // list.
  if (!mControls.Add(control)) {
    if (tag > -1) mTagMap.erase(tag);
    DestroyControl(control);
    return nullptr;
  }
  control->OnAttached();
  return control;
}

IControl* IGraphics::FindControlByTag(int32_t tag) const {
  auto it = mTagMap.find(tag);
  // An unknown tag gives nullptr.
  return it == mTagMap.end() ? nullptr : it->second;
}

void IGraphics::AddResizeHandle(int32_t sizeMode, bool layoutOnResize, const Color& color,
                                const Color& mouseOverColor, const Color& dragColor, float size) {
  // The layout flag is updated on every call, even when a resizer already exists and nothing else
  // changes.
  mLayoutOnResize = layoutOnResize;
  if (mCornerResizer) return;
  // The resizer is kept out of mControls and the tag map. It is reached only through
  // ForAllControls and FindControlAt, and it gets the setup hooks but not OnAttached.
  mCornerResizer = new ICornerResizerControl(GetBounds(), size, color, mouseOverColor, dragColor);
  mCornerResizer->SetDelegate(*mDelegate);
  mCornerResizer->SetGraphics(this);
  mCornerResizer->OnInit();
  mCornerResizer->OnResize();
  mCornerResizer->OnDrawScaleChanged();
}

void IGraphics::SetUpTextEntryBox(ITextEntryControl* control) {
  if (!control) return;
  // Only the first entry control is kept; any later one is destroyed on arrival.
  if (mTextEntryControl) {
    DestroyControl(control);
    return;
  }
  mTextEntryControl = control;
  control->SetDelegate(*mDelegate);
  control->SetGraphics(this);
  control->OnInit();
  control->OnResize();
  control->OnDrawScaleChanged();
}

void IGraphics::SetUpTextEntryBox() {
  // Builds the default entry control only when none is set yet.
  if (!mTextEntryControl) SetUpTextEntryBox(new ITextEntryControl());
}

void IGraphics::SetTooltipsEnabled(bool enable) {
  mEnableTooltips = enable;
  // Enabling tooltips forces mouse-over tracking on; disabling them leaves mouse-over as it was.
  if (enable) mEnableMouseOver = true;
}

void IGraphics::ForAllControls(const ControlFunc& func) {
  // Order is standard controls in list order, then the resizer, then the text entry control.
  ForStandardControls(func);
  if (mCornerResizer) func(mCornerResizer);
  if (mTextEntryControl) func(mTextEntryControl);
}

void IGraphics::ForStandardControls(const ControlFunc& func) {
  for (int32_t i = 0; i < mControls.Count(); ++i)
    func(mControls.Get(i));
}

void IGraphics::MarkAllDirty() {
  // triggerAction is false, so a full redraw fires no action functions.
  ForAllControls([](IControl* c) { c->SetDirty(false); });
}

void IGraphics::MarkAllClean() {
  ForAllControls([](IControl* c) { c->SetClean(); });
}

// Copies the source slot's value silently into every other standard control bound to the same
// parameter, one slot per control. For example, if slot 0 is bound to param 3 at 0.25, a peer with
// slots bound to 7 and 3 gets SetValueSilently(0.25, 1). The resizer and text entry are not
// visited.
void IGraphics::UpdatePeerControls(IControl* source, int32_t valIdx) {
  if (!source) return;
  const int32_t paramIdx = source->GetBoundParamIndex(valIdx);
  if (paramIdx < 0) return; // unbound slots have no peers
  const double v = source->GetValue(valIdx);
  ForStandardControls([&](IControl* c) {
    if (c == source) return;
    const int32_t slot = c->FindValueSlotForParam(paramIdx);
    if (slot >= 0) c->SetValueSilently(v, slot);
  });
}

void IGraphics::EndGestures(Capture& capture) {
  // The list is swapped out first, so the capture is empty during the delegate calls and a nested
  // call ends nothing twice. Each recorded start gets exactly one FinishEditGesture.
  std::vector<int32_t> gestures;
  gestures.swap(capture.gestures);
  for (int32_t paramIdx : gestures)
    mDelegate->FinishEditGesture(paramIdx);
}

// Resets each bound slot from the delegate's parameter value; unbound slots and parameters the
// delegate does not return are skipped.
void IGraphics::ShowParamValues(IControl& control) {
  for (int32_t i = 0; i < control.NVals(); ++i) {
    const int32_t paramIdx = control.GetBoundParamIndex(i);
    if (const IParam* p = paramIdx >= 0 ? mDelegate->GetParam(paramIdx) : nullptr)
      control.SetValueSilently(p->GetNormalized(), i);
  }
}

void IGraphics::DropPointerCapture() {
  // The map is emptied before any delegate call, so callbacks see no captures and cannot end the
  // same gestures again.
  std::map<uint64_t, Capture> captured;
  captured.swap(mCapturedMap);
  for (auto& entry : captured)
    EndGestures(entry.second);
  // A cursor hidden during a drag is shown again.
  if (mCursorHidden) HidePointer(false, true);
}

void IGraphics::DeleteAllControls() {
  // Gestures end while the controls still exist.
  DropPointerCapture();
  // Every hover, text entry and popup reference is cleared before deletion, so none is left
  // pointing at a destroyed control.
  mMouseOver = nullptr;
  mMouseOverIdx = -1;
  mInTextEntry = nullptr;
  mTextEntryValIdx = -1;
  mInPopupMenu = nullptr;
  mPopupMenuValIdx = -1;
  if (IControl* c = mTextEntryControl) {
    // The member is nulled before destruction, so anything reached from DestroyControl sees no
    // entry control.
    mTextEntryControl = nullptr;
    DestroyControl(c);
  }
  if (IControl* c = mCornerResizer) {
    mCornerResizer = nullptr;
    DestroyControl(c);
  }
  mTagMap.clear();
  mControls.DeleteAll([](IControl* c) { DestroyControl(c); });
}

bool IGraphics::IsCaptured(const IControl* control) const {
  for (const auto& entry : mCapturedMap)
    if (entry.second.control == control) return true;
  return false;
}

bool IGraphics::IsEditGestureOpen(int32_t paramIdx) const {
  for (const auto& entry : mCapturedMap)
    for (int32_t p : entry.second.gestures)
      if (p == paramIdx) return true;
  return false;
}

// ---- Dispatch ------------------------------------------------------------------------------

IControl* IGraphics::FindControlAt(float x, float y, bool capture, bool mouseOver, uint64_t touchId) {
  // A touch that already holds a control keeps it wherever the pointer moves.
  auto captured = mCapturedMap.find(touchId);
  if (captured != mCapturedMap.end()) return captured->second.control;

  IControl* found = nullptr;
  int32_t foundIdx = -1;
  // Lookup priority: an entry in progress, then the resizer under the point, then standard
  // controls from last added to first.
  if (mTextEntryControl && mTextEntryControl->EditInProgress()) {
    found = mTextEntryControl;
  } else if (mCornerResizer && mCornerResizer->GetRECT().Contains(x, y)) {
    found = mCornerResizer;
  } else if (!(mouseOver && !mEnableMouseOver)) {
    const int32_t lowest = mouseOver ? 1 : 0; // the background never gets hover
    for (int32_t i = mControls.Count() - 1; i >= lowest; --i) {
      IControl* c = mControls.Get(i);
      if (c->IsHidden() || c->GetIgnoreMouse()) continue;
      // A disabled control takes part only if its flag for this kind of event (hover or press)
      // allows it.
      if (c->IsDisabled() && !(mouseOver ? c->GetMouseOverWhenDisabled() : c->GetMouseEventsWhenDisabled()))
        continue;
      if (c->IsHit(x, y)) {
        found = c;
        foundIdx = i;
        break;
      }
    }
  }
  // The capture also records the entry control or the resizer when one of them is found. A hover
  // lookup sets mMouseOverIdx to -1 when nothing is hit, and the resizer and text entry also leave
  // it at -1.
  if (capture && found) mCapturedMap[touchId].control = found;
  if (mouseOver) mMouseOverIdx = foundIdx;
  return found;
}

void IGraphics::OnMouseDown(const std::vector<PointerRecord>& points) {
  // The press point is kept only for single-pointer presses; a resize drag scales against it.
  if (points.size() == 1) {
    mLastPressX = points[0].x;
    mLastPressY = points[0].y;
  }
  for (const PointerRecord& pt : points) {
    IControl* control = FindControlAt(pt.x, pt.y, true, false, pt.ms.touchId);
    if (!control) continue;
    const int32_t slot = control->FindValueSlotAtPoint(pt.x, pt.y);
    // A point outside every slot (-1) is treated as slot 0.
    const int32_t paramIdx = control->GetBoundParamIndex(std::max(slot, 0));
    // A right press on a bound control ends every capture, including the one just made, and opens
    // the context menu; any remaining points in this event are not handled.
    if (pt.ms.R && paramIdx >= 0) {
      DropPointerCapture();
      ShowContextMenu(control, paramIdx, pt.x, pt.y);
      return;
    }
    // The capture entry made by FindControlAt above records each started gesture, so the release
    // can end them.
    auto entry = mCapturedMap.find(pt.ms.touchId);
    for (int32_t i = 0; i < control->NVals(); ++i) {
      const int32_t p = control->GetBoundParamIndex(i);
      if (p < 0) continue;
      mDelegate->StartEditGesture(p);
      if (entry != mCapturedMap.end()) entry->second.gestures.push_back(p);
    }
    // The control's own handler runs only after its gestures are open.
    control->OnMouseDown(pt.x, pt.y, pt.ms);
  }
}

void IGraphics::OnMouseDrag(const std::vector<PointerRecord>& points) {
  if (mResizingInProcess) {
    if (points.size() == 1) {
      const PointerRecord& pt = points[0];
      if (mLastPressX > 0.f && mLastPressY > 0.f) {
        // Scale follows the pointer's ratio to the press point, and the smaller axis ratio keeps
        // the aspect. For example, drawScale 1, press (400,300) and point (480,330) give min(1.1,
        // 1.2) = 1.1.
        const float scale = std::min(mDrawScale * pt.y / mLastPressY, mDrawScale * pt.x / mLastPressX);
        Resize(mWidth, mHeight, scale, true);
      }
    }
    return;
  }
  // Only captured touches drag; zero-motion records are skipped below.
  if (mCapturedMap.empty()) return;
  for (const PointerRecord& pt : points) {
    auto entry = mCapturedMap.find(pt.ms.touchId);
    if (entry == mCapturedMap.end()) continue;
    if (pt.dX == 0.f && pt.dY == 0.f) continue;
    IControl* control = entry->second.control;
    // While a text entry is open drags go only to the in-editor entry.
    if (mInTextEntry && control != mTextEntryControl) continue;
    control->OnMouseDrag(pt.x, pt.y, pt.dX, pt.dY, pt.ms);
  }
}

// Once a resize drag ends, every control is told the scale changed and is redrawn, without
// triggering actions.
void IGraphics::EndResizeDrag() {
  if (!mResizingInProcess) return;
  mResizingInProcess = false;
  ForAllControls([](IControl* c) {
    c->OnDrawScaleChanged();
    c->SetDirty(false);
  });
}

void IGraphics::OnPointerCancel() {
  // Controls are collected first because DropPointerCapture empties the map, and they are needed
  // again afterwards.
  std::vector<IControl*> captured;
  for (const auto& entry : mCapturedMap)
    captured.push_back(entry.second.control);
  for (IControl* c : captured)
    c->ReleaseEditGestures();
  DropPointerCapture();
  // Each control's values are reset from the parameters, so shown values follow what the delegate
  // holds.
  for (IControl* c : captured)
    ShowParamValues(*c);
  EndResizeDrag();
}

void IGraphics::OnMouseUp(const std::vector<PointerRecord>& points) {
  for (const PointerRecord& pt : points) {
    auto entry = mCapturedMap.find(pt.ms.touchId);
    if (entry == mCapturedMap.end()) continue;
    // The capture is looked up again after this call.
    entry->second.control->OnMouseUp(pt.x, pt.y, pt.ms);
    // The control may have dropped the capture itself (a menu, a dialog).
    entry = mCapturedMap.find(pt.ms.touchId);
    if (entry == mCapturedMap.end()) continue;
    IControl* control = entry->second.control;
    // Gestures end and the capture goes before the values are resynced from the parameters.
    EndGestures(entry->second);
    mCapturedMap.erase(entry);
    ShowParamValues(*control);
  }
  EndResizeDrag();
  // Hover is refreshed only for a single release of the mouse pointer (touch 0); a control still
  // under it gets OnMouseOver again.
  if (points.size() == 1 && points[0].ms.touchId == 0) {
    const PointerRecord& pt = points[0];
    IControl* control = FindControlAt(pt.x, pt.y, false, true);
    if (control == mMouseOver) {
      if (control) control->OnMouseOver(pt.x, pt.y, pt.ms);
    } else {
      if (mMouseOver) mMouseOver->OnMouseOut();
      mMouseOver = control;
      if (control) control->OnMouseOver(pt.x, pt.y, pt.ms);
    }
  }
}

bool IGraphics::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  // Uses touch 0 and captures the control found.
  IControl* control = FindControlAt(x, y, true, false, 0);
  if (!control) return false;
  if (control->GetMouseDblAsSingleClick()) {
    PointerRecord pt;
    pt.x = x;
    pt.y = y;
    pt.ms = mod;
    // Replayed as a press: FindControlAt returns the control just captured, and gestures start as
    // for a click.
    OnMouseDown({pt});
  } else {
    control->OnPointerDoubleClick(x, y, mod);
    // No gestures were started on this path; the capture made above is simply dropped.
    DropPointerCapture();
  }
  return true;
}

bool IGraphics::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  IControl* control = FindControlAt(x, y, false, true);
  // The old control gets OnMouseOut before the switch; the current one gets OnMouseOver on every
  // move.
  if (control != mMouseOver) {
    if (mMouseOver) mMouseOver->OnMouseOut();
    mMouseOver = control;
  }
  if (control) control->OnMouseOver(x, y, mod);
  return control != nullptr;
}

void IGraphics::OnMouseOut() {
  // The cursor returns to shape 0, and every control, not only the hovered one, gets OnMouseOut.
  mCursorType = SetPointerShape(0);
  ForAllControls([](IControl* c) { c->OnMouseOut(); });
  mMouseOver = nullptr;
  mMouseOverIdx = -1;
}

bool IGraphics::OnMouseWheel(float x, float y, const PointerModifiers& mod, float delta) {
  // Wheel events never capture.
  IControl* control = FindControlAt(x, y, false, false, mod.touchId);
  if (control) control->OnMouseWheel(x, y, mod, delta);
  return control != nullptr;
}

void IGraphics::OnDrop(const char* path, float x, float y) {
  if (IControl* control = FindControlAt(x, y, false)) control->OnDrop(path);
}

void IGraphics::OnDropPathList(const std::vector<const char*>& paths, float x, float y) {
  if (IControl* control = FindControlAt(x, y, false)) control->OnDropPathList(paths);
}

bool IGraphics::OnKeyDown(float x, float y, const KeyEvent& key) {
  Trace("IGraphics", "OnKeyDown", "x:%0.2f, y:%0.2f, key:%s", x, y, key.utf8);
  IControl* control = FindControlAt(x, y, false);
  // The background at index 0 never takes keys; unhandled keys go to the key handler with false
  // for down and true for up.
  if (control && control != mControls.Get(0) && control->OnKeyDown(x, y, key)) return true;
  return mKeyHandlerFunc ? mKeyHandlerFunc(key, false) : false;
}

bool IGraphics::OnKeyUp(float x, float y, const KeyEvent& key) {
  Trace("IGraphics", "OnKeyUp", "x:%0.2f, y:%0.2f, key:%s", x, y, key.utf8);
  IControl* control = FindControlAt(x, y, false);
  if (control && control != mControls.Get(0) && control->OnKeyUp(x, y, key)) return true;
  return mKeyHandlerFunc ? mKeyHandlerFunc(key, true) : false;
}

int32_t IGraphics::SetPointerShape(int32_t type) {
  // Returns the previous shape so callers can restore it.
  const int32_t previous = mCursorType;
  mCursorType = type;
  return previous;
}

// ---- Menus, prompts and text entry --------------------------------------------------------------

void IGraphics::ShowPopupMenu(IControl* control, IPopupMenu& menu, const Rect& bounds, int32_t valIdx) {
  ShowPopupMenuImpl(control, menu, bounds, valIdx, false);
}

void IGraphics::ShowPopupMenuImpl(IControl* control, IPopupMenu& menu, const Rect& bounds, int32_t valIdx,
                                  bool isContext) {
  // The menu takes the button's release: the press's gestures end here.
  DropPointerCapture();
  HideTooltip();
  // The target is kept in members, so an asynchronous answer can find it and DeleteAllControls can
  // clear it while the menu is shown.
  mInPopupMenu = control;
  mPopupMenuValIdx = valIdx;
  mIsContextMenu = isContext;
  bool isAsync = false;
  IPopupMenu* chosen = ShowNativePopupMenu(menu, bounds, isAsync);
  // An async menu is answered elsewhere; a target cleared during a blocking menu gets no callback.
  if (isAsync || !mInPopupMenu) return; // answered later, or the control went away meanwhile
  IControl* target = mInPopupMenu;
  const int32_t targetValIdx = mPopupMenuValIdx;
  const bool context = mIsContextMenu;
  // State is cleared before the callback, so the callback can open another menu.
  mInPopupMenu = nullptr;
  mPopupMenuValIdx = -1;
  mIsContextMenu = false;
  if (context) {
    // A context menu reports the chosen item index, or -1 when nothing was chosen.
    target->OnHostMenuItemChosen(chosen ? chosen->GetChosenItemIdx() : -1);
  } else {
    // The menu is passed only when an item was chosen; otherwise nullptr.
    target->OnMenuItemChosen((chosen && chosen->GetChosenItemIdx() != -1) ? chosen : nullptr, targetValIdx);
  }
}

void IGraphics::ShowContextMenu(IControl* control, int32_t paramIdx, float x, float y) {
  // The shared menu is cleared even when control is null.
  mPromptPopupMenu.Clear(true);
  if (!control) return;
  control->AddContextMenuItems(mPromptPopupMenu);
  // A host handler, when set, takes the menu and nothing is shown here; otherwise an empty menu is
  // not shown.
  if (mHostContextMenuFunc) {
    mHostContextMenuFunc(control, mPromptPopupMenu, paramIdx, x, y);
    return;
  }
  // A zero-size rect anchors the menu at the press point; valIdx -1 ties it to no slot.
  if (mPromptPopupMenu.NItems() > 0) ShowPopupMenuImpl(control, mPromptPopupMenu, Rect(x, y, x, y), -1, true);
}

void IGraphics::ShowTextEntry(IControl* control, const TextStyle& text, const Rect& bounds, const char* str,
                              int32_t valIdx) {
  if (!control) return;
  mInTextEntry = control;
  mTextEntryValIdx = valIdx;
  HideTooltip();
  // The parameter index is looked up only for valIdx ≥ 0. The in-editor entry control is preferred
  // over the native one, and a null string becomes empty.
  const int32_t paramIdx = valIdx >= 0 ? control->GetBoundParamIndex(valIdx) : -1;
  if (mTextEntryControl)
    mTextEntryControl->CreateTextEntry(paramIdx, text, bounds, control->GetTextEntryLength(), str ? str : "");
  else
    CreateNativeTextEntry(paramIdx, text, bounds, control->GetTextEntryLength(), str ? str : "");
  control->SetDirty(false);
}

void IGraphics::PromptForValue(IControl* control, const Rect& bounds, int32_t valIdx) {
  if (!control) return;
  const IParam* p = control->GetParam(valIdx);
  if (!p) return;
  const double value = control->GetValue(valIdx);
  TextBuffer current;
  // Enum parameters, and bool parameters with display texts, prompt as a menu; all others prompt
  // as a text entry.
  const bool asMenu =
      p->Type() == IParam::kTypeEnum || (p->Type() == IParam::kTypeBool && p->GetDisplayTextCount() > 0);
  if (asMenu) {
    p->FormatValue(value, true, current, true);
    mPromptPopupMenu.Clear(true);
    const uint32_t n = p->GetDisplayTextCount();
    for (uint32_t i = 0; i < n; ++i) {
      const char* text = p->LookupDisplayText(static_cast<double>(i));
      // The entry whose text matches the current formatted value is checked. Item i shows the text
      // at value i.
      const int32_t flags = std::strcmp(text, current.Get()) == 0 ? MenuEntry::kChecked : 0;
      mPromptPopupMenu.AddItem(text, flags, -1);
    }
    mPromptPopupMenu.SetTitle(p->GetName());
    ShowPopupMenuImpl(control, mPromptPopupMenu, bounds, valIdx, false);
  } else {
    p->FormatValue(value, true, current, false);
    if (control->GetShowLabelInPrompt()) {
      // The display label is appended after a space, so the parsing of the typed text must accept
      // it.
      current.Append(" ");
      current.Append(p->GetDisplayLabel());
    }
    ShowTextEntry(control, control->GetText(), bounds, current.Get(), valIdx);
  }
}

void IGraphics::ApplyTextEntryResult(const char* str) {
  IControl* control = mInTextEntry;
  const int32_t valIdx = mTextEntryValIdx;
  if (!control) return;
  // State is cleared before applying the text, so a new entry can start from within the callbacks.
  mInTextEntry = nullptr;
  mTextEntryValIdx = -1;
  const IParam* p = valIdx >= 0 ? control->GetParam(valIdx) : nullptr;
  if (p) {
    const double v = p->ParseValueText(str ? str : "");
    // The parsed value is converted to a 0..1 fraction; a non-finite parse changes nothing.
    if (std::isfinite(v)) control->SetValueAndNotify(p->FractionOfValue(v), valIdx);
  } else {
    // Unbound slots get the raw text instead.
    control->OnUserTypedText(str ? str : "", valIdx);
  }
}

// ---- Size and scale --------------------------------------------------------------------------------

void IGraphics::Resize(int32_t w, int32_t h, float scale, bool needsPlatformResize) {
  if (!std::isfinite(scale)) return;
  // The delegate may clamp w and h first; then the scale is clamped to the limits, and no change
  // returns early.
  mDelegate->ClampEditorSize(w, h);
  scale = std::min(mMaxScale, std::max(mMinScale, scale));
  if (w == mWidth && h == mHeight && scale == mDrawScale) return;
  // Captures end because control geometry is about to change.
  DropPointerCapture();
  mWidth = w;
  mHeight = h;
  mDrawScale = scale;
  if (mCornerResizer) mCornerResizer->OnDrawScaleChanged();
  int32_t windowW = 0, windowH = 0;
  WindowSizeAtScale(scale, windowW, windowH);
  const bool parentResized = mDelegate->RequestEditorResize(windowW, windowH, needsPlatformResize);
  // A host may answer the request with another size at once, and the editor fits itself to that
  // before the request returns: the window takes the size the editor has now.
  WindowSizeAtScale(mDrawScale, windowW, windowH);
  ResizeWindow(windowW, windowH, parentResized);
  ForAllControls([](IControl* c) {
    c->OnResize();
    c->SetDirty(false);
  });
  RebuildDrawSurface();
  // With layout-on-resize set, the delegate repopulates the editor after every effective resize.
  if (mLayoutOnResize) mDelegate->PopulateEditor(this);
}

void IGraphics::SetScreenScale(float scale, bool resizeWindow) {
  // Non-finite or non-positive scales are ignored.
  if (!std::isfinite(scale) || !(scale > 0.f)) return;
  mScreenScale = scale;
  // The window follows the display's scale (the parent too, where the host does not resize it):
  // a window left at the old size would cut the editor or leave it short.
  int32_t windowW = 0, windowH = 0;
  WindowSizeAtScale(mDrawScale, windowW, windowH);
  // A platform resize is always requested; this editor's own window is resized only when
  // resizeWindow is set.
  const bool parentResized = mDelegate->RequestEditorResize(windowW, windowH, true);
  WindowSizeAtScale(mDrawScale, windowW, windowH); // as in Resize: the host's answer holds
  if (resizeWindow) ResizeWindow(windowW, windowH, parentResized);
  ForAllControls([](IControl* c) {
    c->OnDrawScaleChanged();
    c->SetDirty(false);
  });
  RebuildDrawSurface();
}

void IGraphics::WindowSizeAtScale(float scale, int32_t& w, int32_t& h) const {
  EditorWindowSize(mWidth, mHeight, scale, GetWindowScale(), w, h);
}

void IGraphics::SetScaleLimits(float lo, float hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo > 0.f) || !(hi > 0.f)) return;
  // Reversed limits are swapped: (2, 0.5) gives 0.5..2. The current draw scale is re-clamped only
  // on the next Resize.
  mMinScale = std::min(lo, hi);
  mMaxScale = std::max(lo, hi);
}

} // namespace igraphics
} // namespace ifx
