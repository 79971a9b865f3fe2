// The band slot strip under the graph, the band title and the frame they share with the buttons.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text_format.h"
#include "graphics/igraphics.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editing_actions.h"
#include "plugin/editor/editor_controls.h"
#include "plugin/editor/value_text.h"
#include "plugin/editor/help_texts.h"
#include "plugin/param_table.h"
#include "plugin/quilloran.h"

namespace qn {

using namespace ifx::igraphics;
using namespace controls;

namespace {
// Fill of a selected band slot or a lit button, in place of the panel colour.
const Color kActiveFill(255, 36, 65, 65);
} // namespace

void DrawControlFrame(IGraphics& g, const Rect& r, bool active, bool hovered) {
  g.FillRoundRect(active ? kActiveFill : palette::kPanel, r, 5.f);
  // Hover outranks the active state: amber under the pointer, else teal when active, else the grid
  // colour.
  const Color& outline = hovered ? palette::kAmber : active ? palette::kTeal : palette::kGrid;
  // The outline is inset by half its 1-pixel stroke, so it lies inside the filled rounded rect.
  g.DrawRoundRect(outline, r.GetPadded(-0.5f), 5.f, nullptr, 1.f);
}

// ---- BandSlot ------------------------------------------------------------------------------

BandSlot::BandSlot(const Rect& bounds, int32_t slot, Quilloran& plugin, std::shared_ptr<ViewState> view)
    : IControl(bounds), mSlot(slot < 0             ? 0
                              : slot >= kBandCount ? kBandCount - 1
                                                   : slot),
      mPlugin(plugin), mView(std::move(view)) {
  // The slot index is clamped into 0..kBandCount-1 above, so a slot of -1 becomes 0 and the
  // parameter and colour lookups below always get a valid slot.
  SetTooltip(help::kBandSlotTooltip);
}

BandSlot::~BandSlot() = default;

namespace {

void SelectSlot(ViewState& view, IGraphics* g, int32_t slot) {
  // Clamps the slot, makes it the selected band and applies visibility, then replaces the help
  // line with the band-selected texts.
  SelectBand(view, g, slot);
  view.SetHelp(help::kBandSelectedTitle, help::kBandSelectedText);
}

} // namespace

void BandSlot::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  SelectSlot(*mView, mGraphics, mSlot);
}

bool BandSlot::OnKeyDown(float x, float y, const KeyEvent& key) {
  if (!IsPressKey(key)) return false;
  SelectSlot(*mView, mGraphics, mSlot);
  return true;
}

BandSlot::Look BandSlot::CurrentLook() const {
  Look look;
  // A slot counts as enabled when its Enabled parameter is at least 0.5.
  look.enabled = ParamValue(mPlugin, BandParam(mSlot, kBandEnabled)) >= 0.5;
  look.selected = mView->band == static_cast<uint32_t>(mSlot);
  if (look.enabled) {
    EngineSnapshot snap;
    // A fresh snapshot is copied on each call, so the shown gain follows the engine as it runs,
    // not just the parameter.
    mPlugin.GetEngine().GetSnapshot(snap);
    float gain = snap.bandGainDb[mSlot];
    // A non-finite gain is shown as +0.0 dB rather than as text for NaN or infinity.
    if (!std::isfinite(gain)) gain = 0.f;
    ifx::FormatText(look.text, sizeof(look.text), "%+.1f dB", ShownValue(gain, 1));
  } else {
    std::snprintf(look.text, sizeof(look.text), "OFF");
  }
  return look;
}

void BandSlot::Draw(IGraphics& g) {
  const Rect& r = mRECT;
  const Look look = CurrentLook();
  // A disabled slot's dot and gain text use the muted colour instead of the band colour.
  const Color& colour = look.enabled ? BandColor(mSlot) : palette::kMuted;

  DrawControlFrame(g, r, look.selected, GetMouseIsOver());
  g.FillCircle(colour, r.L + 12.f, r.T + 14.f, 3.f);

  char text[32];
  // Slot numbers are shown from one with two digits: slot 0 draws "01" and slot 11 draws "12".
  std::snprintf(text, sizeof(text), "%02d", mSlot + 1);
  DrawLabel(g, text, Rect(r.L + 21.f, r.T + 2.f, r.R - 5.f, r.T + 24.f), 13.f, HAlign::Near,
            look.enabled ? palette::kText : palette::kMuted);
  DrawLabel(g, look.text, Rect(r.L + 5.f, r.T + 22.f, r.R - 5.f, r.B - 2.f), 11.f, HAlign::Center, colour);
}

// Dirty when the slot is enabled or disabled, selected or not, or its live gain text changed
// since the last collected frame (hover marks it through the base).
bool BandSlot::IsDirty() const {
  const Look look = CurrentLook();
  // Before the first collection nothing has been shown yet, so the first call always reports a
  // change.
  const bool changed = !mCollected || look.enabled != mShown.enabled || look.selected != mShown.selected ||
                       std::strcmp(look.text, mShown.text) != 0;
  // Stores the look even when unchanged; the members are mutable because IsDirty is const.
  mShown = look;
  mCollected = true;
  return changed || IControl::IsDirty();
}

// ---- BandTitle -----------------------------------------------------------------------------

BandTitle::BandTitle(const Rect& bounds, std::shared_ptr<ViewState> view)
    : IControl(bounds), mView(std::move(view)) {
  // The title only draws text, so clicks pass through to whatever lies beneath it.
  SetClickThrough(true);
}

BandTitle::~BandTitle() = default;

void BandTitle::Draw(IGraphics& g) {
  const int32_t band = static_cast<int32_t>(mView->band);
  // Records the drawn band so IsDirty can detect a change in the selection.
  mLastBand = band;
  char text[32];
  std::snprintf(text, sizeof(text), "BAND %02d", band + 1);
  DrawLabel(g, text, mRECT, 14.f, HAlign::Near, BandColor(band));
}

bool BandTitle::IsDirty() const {
  // When the selected band differs from the last seen one, it is stored and one redraw is
  // requested; a later call returns false again until the selection moves.
  if (static_cast<int32_t>(mView->band) != mLastBand) {
    mLastBand = static_cast<int32_t>(mView->band);
    return true;
  }
  return IControl::IsDirty();
}

} // namespace qn
