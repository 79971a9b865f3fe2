/*
 * Carries the editor's compound edits through the host parameter path and the shared ViewState.
 * Every parameter change goes through SetParamFromEditor, which normalises the value, wraps it in
 * an edit gesture when asked, applies it and echoes it to the editor. AddBand and DeleteBand build
 * on that to enable or disable one of the kBandCount slots. SelectBand and AddBand then move the
 * view's selection and reapply which controls are visible.
 */
#include "plugin/editor/editing_actions.h"

#include <cmath>

#include "core/param.h"
#include "core/plugin_api_base.h"
#include "graphics/igraphics.h"
#include "plugin/editor/help_texts.h"
#include "plugin/editor/view_state.h"
#include "plugin/param_table.h"

namespace qn {

void SetParamFromEditor(ifx::IPluginAPIBase& plugin, int32_t index, double value, bool withGesture) {
  const ifx::IParam* p = plugin.GetParam(index);
  // A missing parameter or a NaN or infinite value is ignored before any host notification is
  // sent.
  if (!p || !std::isfinite(value)) return;
  const double normalised = p->FractionOfValue(value);
  if (withGesture) plugin.NotifyHostEditBegin(index);
  plugin.ApplyParamFraction(index, normalised);
  // Echoes the normalised value to the editor's controls so they show it without waiting for a
  // host round trip.
  plugin.DeliverParamValueToEditor(index, normalised, true);
  if (withGesture) plugin.NotifyHostEditEnd(index);
}

int32_t AddBand(ifx::IPluginAPIBase& plugin, ViewState& view, ifx::igraphics::IGraphics* graphics,
                double frequency, double gain) {
  int32_t slot = -1;
  // Takes the lowest disabled slot: with slots 0 and 1 enabled and 2 disabled, slot 2 is used and
  // the loop stops there.
  for (int32_t s = 0; s < kBandCount && slot < 0; ++s)
    if (ParamValue(plugin, BandParam(s, kBandEnabled)) < 0.5) slot = s;

  if (slot < 0) {
    view.SetHelp(help::kNoFreeSlotTitle, help::kNoFreeSlotText);
    if (graphics) graphics->MarkAllDirty();
    return -1;
  }

  // Disabled while its fields are rewritten, so the engine never runs a half-set band.
  SetParamFromEditor(plugin, BandParam(slot, kBandEnabled), 0.0, true);
  // Every field from Type through Listen is reset to its default, each as its own host gesture.
  for (int field = kBandType; field <= kBandListen; ++field) {
    const int32_t index = BandParam(slot, field);
    SetParamFromEditor(plugin, index, GetParamInfo(index).defaultValue, true);
  }
  // A non-finite position keeps the slot's default there.
  if (std::isfinite(frequency)) SetParamFromEditor(plugin, BandParam(slot, kBandFrequency), frequency, true);
  if (std::isfinite(gain)) SetParamFromEditor(plugin, BandParam(slot, kBandGain), gain, true);
  SetParamFromEditor(plugin, BandParam(slot, kBandEnabled), 1.0, true);

  view.band = static_cast<uint32_t>(slot);
  // Visibility is applied once for the new band and once more after the tab changes to SHAPE.
  view.ApplyVisibility(graphics);
  view.tab = kTabShape;
  view.ApplyVisibility(graphics);
  view.SetHelp(TabHelpTitle(kTabShape), TabHelpText(kTabShape));
  // Set after the SHAPE tab help, so the band-added texts are what the help line shows.
  view.SetHelp(help::kBandAddedTitle, help::kBandAddedText);
  return slot;
}

void DeleteBand(ifx::IPluginAPIBase& plugin, ViewState& view, ifx::igraphics::IGraphics* graphics) {
  // An out-of-range selection falls back to the last slot.
  const int32_t s =
      view.band < static_cast<uint32_t>(kBandCount) ? static_cast<int32_t>(view.band) : kBandCount - 1;
  // Listen is switched off before the band is disabled, so a disabled slot is not left listening.
  SetParamFromEditor(plugin, BandParam(s, kBandListen), 0.0, true);
  SetParamFromEditor(plugin, BandParam(s, kBandEnabled), 0.0, true);
  view.SetHelp(help::kBandDeletedTitle, help::kBandDeletedText);
  if (graphics) graphics->MarkAllDirty();
}

void SelectBand(ViewState& view, ifx::igraphics::IGraphics* graphics, int32_t band) {
  // Clamps into range: -3 selects slot 0 and kBandCount+3 selects the last slot.
  if (band < 0) band = 0;
  if (band >= kBandCount) band = kBandCount - 1;
  view.band = static_cast<uint32_t>(band);
  view.ApplyVisibility(graphics);
}

} // namespace qn
