// Knob of a continuous parameter, with typed entry of a physical value through its ValueEntry.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/math_constants.h"
#include "core/param.h"
#include "core/text_format.h"
#include "graphics/igraphics.h"
#include "graphics/itext_entry_control.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editor_controls.h"
#include "plugin/editor/help_texts.h"
#include "plugin/editor/value_text.h"
#include "plugin/param_table.h"
#include "plugin/quilloran.h"

namespace qn {

using namespace ifx::igraphics;
using namespace controls;

namespace {

constexpr float kArcRadius = 36.f;
constexpr float kSweep = 138.f; // degrees either side of the top
const Color kDisabledAccent(255, 91, 111, 115);
const Color kBodyTop(255, 72, 87, 94);
const Color kBodyBottom(255, 22, 32, 38);
const Color kBodyOutline(255, 87, 108, 115);
const Color kInnerRing(255, 26, 35, 40);

// Band parameters take their band's colour, globals Teal.
const Color& AccentOf(int32_t paramIdx) {
  // The band number is the offset past the globals divided by the field count. With 12 globals and
  // 17 fields, index 48 gives 36 / 17 = 2, so band 2's colour. Global indices and any index
  // outside the parameter range fall through to teal.
  if (paramIdx >= kGlobalParamCount && paramIdx < kParamCount)
    return BandColor((paramIdx - kGlobalParamCount) / kBandFieldCount);
  return palette::kTeal;
}

} // namespace

// ---- ValueEntry ------------------------------------------------------------------------------

ValueEntry::ValueEntry(Completion completion) : IControl(Rect()), mCompletion(std::move(completion)) {
  // Room for "%.8g" of any value and a unit.
  SetTextEntryLength(32);
}

ValueEntry::~ValueEntry() = default;

// The completion is copied before the call because the callback may assign a new mCompletion,
// which would destroy the callable still running. A null text is passed on as an empty string.
void ValueEntry::OnUserTypedText(const char* text, int32_t valIdx) {
  if (!mCompletion) return;
  Completion f = mCompletion; // the completion may replace itself
  f(text ? text : "");
}

// ---- Knob ----------------------------------------------------------------------------------

Knob::Knob(const Rect& bounds, int32_t paramIdx, const char* label, Quilloran& plugin,
           std::shared_ptr<ViewState> view, ValueEntry* entry)
    : IKnobControlBase(bounds, paramIdx, kVertical, 4.0), mLabel(label ? label : ""), mPlugin(plugin),
      mView(std::move(view)), mEntry(entry) {
  SetTooltip(ParamHelpText(paramIdx));
  SetTextStyle(EditorTextStyle(16.f, HAlign::Center));
  SetHideCursorOnDrag(true);
  // Typed text confirmed in the shared entry is routed back to this knob's ApplyTypedText.
  if (mEntry) mEntry->SetCompletion([this](const char* text) { ApplyTypedText(text); });
}

Knob::~Knob() = default;

namespace {

// A box 138 units wide and 26 high, centred, ending 3 units above the knob's bottom edge. The same
// rectangle is used for the click test, for placing the text entry and for drawing the value, so
// all three must stay in step.
Rect ValueBox(const Rect& r) {
  const float cx = r.MW();
  return Rect(cx - 69.f, r.B - 29.f, cx + 69.f, r.B - 3.f);
}

// True only while this knob's own entry is the active text-entry target. The check is false when
// the graphics or the entry is missing.
bool EntryOpenFor(const IGraphics* g, const IControl* entry) {
  return g && entry && g->GetTextEntryTarget() == entry;
}

} // namespace

void Knob::ApplyTypedText(const char* text) {
  // Confirming the text the entry opened with changes nothing: no host automation is written
  // and the value is not rounded through its text.
  if (text && mEntryText == text) return;
  const int32_t index = GetBoundParamIndex(0);
  double value = 0.0;
  const ifx::IParam* p = mPlugin.GetParam(index);
  // The text must parse as a physical value for this parameter and be finite. The value then
  // passes through Constrain before FractionOfValue maps it to the normalised value that is set
  // and sent on.
  if (p && ParsePhysicalValue(index, text ? text : "", value) && std::isfinite(value)) {
    SetValueAndNotify(p->FractionOfValue(p->Constrain(value)), 0);
    return;
  }
  mView->SetHelp(help::kInvalidValueTitle, help::kInvalidValueText);
  // Set so that the next OnMouseOver, when the pointer comes back from the entry, leaves the
  // refusal help in place.
  mKeepRefusalHelp = true;
  // The whole editor is redrawn so the help line shows the refusal text.
  if (mGraphics) mGraphics->MarkAllDirty();
}

void Knob::OpenValueEntry() {
  if (!mGraphics || !mEntry) return;
  const ifx::IParam* p = mPlugin.GetParam(GetBoundParamIndex(0));
  if (!p) return;
  char text[64];
  // "%.8g" keeps eight significant digits without trailing zeros, so 1000 shows as "1000" and 0.15
  // as "0.15". The same text is kept in mEntryText so that confirming it unchanged is a no-op.
  ifx::FormatText(text, sizeof(text), "%.8g", p->Value());
  mEntryText = text;
  mGraphics->ShowTextEntry(mEntry, GetText(), ValueBox(mRECT), text, 0);
  SetDirty(false);
}

void Knob::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  if (mDisabled) return;
  mView->SetHelp(mLabel.c_str(), ParamHelpText(GetBoundParamIndex(0)));
  // A left press inside the value box opens typed entry instead of starting a knob drag. The help
  // is set before this, so both paths show it.
  if (mod.L && ValueBox(mRECT).Contains(x, y)) {
    OpenValueEntry();
    return;
  }
  IKnobControlBase::OnMouseDown(x, y, mod);
}

void Knob::OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) {
  // A drag is forwarded only when the base class started one, so a press that opened the value
  // entry never turns into a drag.
  if (mDragging) IKnobControlBase::OnMouseDrag(x, y, dX, dY, mod);
}

void Knob::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  if (mDisabled) return;
  RestoreDefaultValue(-1);
}

bool Knob::OnKeyDown(float x, float y, const KeyEvent& key) {
  if (mDisabled) return false;
  // Arrow keys step 1% of the normalised range, or 0.1% with Shift. The result is clamped to 0..1,
  // so 0.995 plus 0.01 gives 1.0.
  double step = key.S ? 0.001 : 0.01;
  switch (key.vk) {
  case kVkReturn: OpenValueEntry(); return true;
  case kVkHome: RestoreDefaultValue(-1); return true;
  case kVkDown:
  // Down and Left negate the step and then fall through into the shared Up/Right update.
  case kVkLeft: step = -step; [[fallthrough]];
  case kVkUp:
  case kVkRight: SetValueAndNotify(std::min(1.0, std::max(0.0, GetValue(0) + step)), 0); return true;
  default: return false;
  }
}

void Knob::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  // The open entry had the pointer: coming back from it is no entering, and the help on a
  // refused text stays until another control shows its own.
  const bool keep = mKeepRefusalHelp && mView->helpTitle == help::kInvalidValueTitle;
  mKeepRefusalHelp = false;
  // GetMouseIsOver is still false on the first hover event, so the help is set once, when the
  // pointer enters, not on every move.
  if (!GetMouseIsOver() && !keep) mView->SetHelp(mLabel.c_str(), ParamHelpText(GetBoundParamIndex(0)));
  IKnobControlBase::OnMouseOver(x, y, mod);
}

void Knob::Draw(IGraphics& g) {
  const Rect& r = mRECT;
  const int32_t index = GetBoundParamIndex(0);
  const float cx = r.MW(), cy = r.T + 62.f;
  const Color& accent = mDisabled ? kDisabledAccent : AccentOf(index);
  const Color& ink = mDisabled ? palette::kMuted : palette::kText;

  DrawLabel(g, mLabel.c_str(), Rect(r.L, r.T, r.R, r.T + 24.f), 15.f, HAlign::Center, ink);
  g.DrawArc(palette::kGrid, cx, cy, kArcRadius, -kSweep, kSweep, nullptr, 3.f);

  const double value = std::min(1.0, std::max(0.0, GetValue(0)));
  // Maps 0..1 onto -138..+138 degrees from the top. A value of 0.5 points straight up, 0.25 gives
  // -69 degrees.
  const float angle = static_cast<float>(value * 2.0 * kSweep - kSweep);
  // At zero the accent arc would have no length, so only the grey track is drawn.
  if (value > 0.0) g.DrawArc(accent, cx, cy, kArcRadius, -kSweep, angle, nullptr, 3.f);

  g.PathBegin();
  g.AddCircleToPath(cx, cy, 31.f);
  g.PathFill(VerticalGradient(cy - 31.f, cy + 31.f, kBodyTop, kBodyBottom));
  g.DrawCircle(kBodyOutline, cx, cy, 31.f, nullptr, 1.f);
  g.DrawCircle(kInnerRing, cx, cy, 26.f, nullptr, 1.f);

  // Angles count clockwise from the top and screen y grows downward, so x follows sin and y
  // follows -cos. The pointer line runs from radius 12 to radius 26.
  const float rad = angle * ifx::kPiF / 180.f;
  const float sx = std::sin(rad), sy = -std::cos(rad);
  g.DrawLine(accent, cx + 12.f * sx, cy + 12.f * sy, cx + 26.f * sx, cy + 26.f * sy, nullptr, 3.f);

  const Rect box = ValueBox(r);
  g.FillRoundRect(palette::kPanel, box, 5.f);
  g.DrawRoundRect(GetMouseIsOver() && !mDisabled ? palette::kAmber : palette::kGrid, box.GetPadded(-0.5f),
                  5.f, nullptr, 1.f);

  if (!EntryOpenFor(mGraphics, mEntry)) {
    char text[64];
    const ifx::IParam* p = mPlugin.GetParam(index);
    // FromNormalized turns the clamped 0..1 value back into a physical value for formatting. If
    // the parameter is missing, the text shows 0.
    FormatParamValue(index, p ? p->FromNormalized(value) : 0.0, text, sizeof(text));
    DrawLabel(g, text, box, 16.f, HAlign::Center, ink);
  }
}

bool Knob::IsDirty() const {
  const bool inactive = IsParamInactive(mPlugin, GetBoundParamIndex(0));
  // The enabled state follows IsParamInactive, which is checked on each IsDirty call. const_cast
  // is needed because IsDirty is const.
  if (inactive != mDisabled) const_cast<Knob*>(this)->SetDisabled(inactive);
  // The value text hides while the entry is open and returns when it closes.
  const bool entryOpen = EntryOpenFor(mGraphics, mEntry);
  // Returns dirty once on each open or close of the entry, so the value text hides and comes back
  // even when the value has not changed.
  if (entryOpen != mEntryWasOpen) {
    mEntryWasOpen = entryOpen;
    return true;
  }
  return IKnobControlBase::IsDirty();
}

} // namespace qn
