/*
 * Decides how the editor presents parameters. It covers which controls are visible for the
 * selected band and tab, the band colours, the shared text style, and whether a band field
 * currently has any effect. The parameter rules read live values through the editor delegate with
 * ParamValue, which yields 0 for a missing parameter. TruncatedChoice turns choice values into
 * integers before they are compared with the table's enums.
 */
#include "plugin/editor/view_state.h"

#include <cmath>

#include "core/editor_delegate.h"
#include "core/param.h"
#include "graphics/icontrol.h"
#include "graphics/igraphics.h"
#include "plugin/editor/help_texts.h"
#include "plugin/param_table.h"

namespace qn {

const char* const kInitialHelpTitle = "SCULPT THE SPECTRUM";
const char* const kInitialHelpText = "Drag nodes for frequency and gain; wheel adjusts Q. Double-click an "
                                     "empty graph area to add a stable slot. "
                                     "Select Dynamics for per-band response and Range; Shift is finer.";

void ViewState::ApplyVisibility(ifx::igraphics::IGraphics* graphics) {
  for (const ControlVisibility& v : visibility) {
    if (!v.control) continue;
    // A negative band or tab in an entry matches every selection; an entry for band 3 and tab 1 is
    // hidden while band 3 is selected on tab 0.
    const bool bandMatches = v.band < 0 || static_cast<uint32_t>(v.band) == band;
    const bool tabMatches = v.tab < 0 || static_cast<uint32_t>(v.tab) == tab;
    v.control->Hide(!(bandMatches && tabMatches));
  }
  if (graphics) graphics->MarkAllDirty();
}

void ViewState::SelectTab(uint32_t newTab, ifx::igraphics::IGraphics* graphics) {
  // An out-of-range tab leaves the tab, the visibility and the help text as they were.
  if (newTab > kTabGlobal) return;
  tab = newTab;
  ApplyVisibility(graphics);
  SetHelp(TabHelpTitle(newTab), TabHelpText(newTab));
}

const Color& BandColor(int band) {
  // The first three are the palette's Teal, Amber and Blue.
  static const Color kBandColors[kBandCount] = {
      palette::kTeal,
      palette::kAmber,
      palette::kBlue,
      Color(255, 192, 157, 214),
      Color(255, 181, 205, 128),
      Color(255, 225, 141, 137),
      Color(255, 131, 207, 220),
      Color(255, 220, 185, 128),
      Color(255, 148, 163, 229),
      Color(255, 219, 156, 197),
      Color(255, 155, 205, 171),
      Color(255, 210, 211, 144),
  };
  // The colour table is built once, on the first call; any index outside 0..11 falls back to Muted
  // instead of reading past the table.
  if (band < 0 || band >= kBandCount) return palette::kMuted;
  return kBandColors[band];
}

ifx::igraphics::TextStyle EditorTextStyle(float size, ifx::igraphics::HAlign align, const Color& color) {
  ifx::igraphics::TextStyle style(size, color);
  style.SetFont(kEditorFontId);
  style.entryBackground = palette::kEntryBackground;
  style.entryTextColor = palette::kText;
  style.angle = 0.f;
  style.align = align;
  style.valign = ifx::igraphics::VAlign::Middle;
  return style;
}

// =============================================================================================
// Parameter rules

double ParamValue(const ifx::IEditorDelegate& plugin, int32_t index) {
  const ifx::IParam* p = plugin.GetParam(index);
  return p ? p->Value() : 0.0;
}

namespace {

// Truncation toward zero that cannot overflow the integer.
int TruncatedChoice(double v) {
  // Non-finite values become 0, and magnitudes are clamped to 1000 before the cast, so 2.9 gives
  // 2, -0.5 gives 0 and 1e12 gives 1000.
  if (!std::isfinite(v)) return 0;
  if (v > 1000.0) return 1000;
  if (v < -1000.0) return -1000;
  return static_cast<int>(v);
}

} // namespace

bool IsGainTypeFilter(int type) {
  return (type >= kBell && type <= kHighShelf) || type == kTilt;
}

bool IsParamInactive(const ifx::IEditorDelegate& plugin, int32_t index) {
  // Globals and out-of-range indices never count as inactive. Example: index 53 is band slot 2,
  // field 7 (Threshold), since 53 - 12 = 41 = 2*17 + 7.
  if (index < kGlobalParamCount || index >= kParamCount) return false;
  const int band = (index - kGlobalParamCount) / kBandFieldCount;
  const int field = (index - kGlobalParamCount) % kBandFieldCount;
  if (field == kBandEnabled) return false;
  // A disabled band makes every field but Enabled inactive, so Enabled stays editable to turn the
  // band back on.
  if (ParamValue(plugin, BandParam(band, kBandEnabled)) < 0.5) return true;

  const int type = TruncatedChoice(ParamValue(plugin, BandParam(band, kBandType)));
  const bool gainType = IsGainTypeFilter(type);
  switch (field) {
  case kBandGain:
  case kBandDynamic: return !gainType;
  case kBandSlope: return type != kHighPass && type != kLowPass;
  case kBandThreshold:
  case kBandRatio:
  case kBandKnee:
  case kBandAttack:
  case kBandRelease:
  case kBandRange:
  case kBandDirection:
  // Dynamics fields need both a gain-type filter and Dynamic switched on. Type, Frequency, Q,
  // Channel and Listen fall to the default and stay active while the band is enabled.
  case kBandDetector: return !gainType || ParamValue(plugin, BandParam(band, kBandDynamic)) < 0.5;
  default: return false;
  }
}

float GraphRangeDb(const ifx::IEditorDelegate& plugin) {
  // Values below 0 or above 2 are clamped first, so choices 0, 1 and 2 give 12, 24 and 36 dB.
  int v = TruncatedChoice(ParamValue(plugin, kGraphRange));
  if (v < 0) v = 0;
  if (v > 2) v = 2;
  return static_cast<float>((v + 1) * 12);
}

float GainScaleFactor(const ifx::IEditorDelegate& plugin) {
  // Scale is a percentage, so 100 gives 1.0 and 200 gives 2.0.
  return static_cast<float>(ParamValue(plugin, kScale) * 0.01);
}

} // namespace qn
