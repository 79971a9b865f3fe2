// The editor's edits that are more than a plain knob turn.
//
//   SetParamFromEditor(plugin, index, value, gesture)  one physical value through the host path:
//       normalise, [edit begin], apply (host told, change handlers with origin UI), show in
//       the editor, [edit end]. An index outside the list or a non-finite value does nothing.
//   AddBand(plugin, view, graphics, frequency, gain) -> slot 0..11 or -1: enables the lowest
//       disabled slot with its default settings at the given frequency and gain, selects it
//       on the SHAPE tab; -1 (nothing changed) when all twelve are in use.
//   DeleteBand(plugin, view, graphics)  disables the selected slot and its Listen switch; every
//       other field keeps its value.
//   SelectBand(view, graphics, band)  selects a slot (clamped to 0..11) without touching any
//       parameter or the tab. The help texts are left to the caller.
//
// UI thread. graphics may be null (nothing is then marked dirty).
#pragma once

#include <cstdint>

namespace ifx {
class IPluginAPIBase;
namespace igraphics {
class IGraphics;
}
} // namespace ifx

namespace qn {

struct ViewState;

void SetParamFromEditor(ifx::IPluginAPIBase& plugin, int32_t index, double value, bool withGesture);
int32_t AddBand(ifx::IPluginAPIBase& plugin, ViewState& view, ifx::igraphics::IGraphics* graphics,
                double frequency, double gain);
void DeleteBand(ifx::IPluginAPIBase& plugin, ViewState& view, ifx::igraphics::IGraphics* graphics);
void SelectBand(ViewState& view, ifx::igraphics::IGraphics* graphics, int32_t band);

} // namespace qn
