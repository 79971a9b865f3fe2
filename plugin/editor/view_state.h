// What the open editor shows, shared by its controls, and the editor's fixed colours.
//
//   ViewState            selected band slot and tab, context-help title and text, and the
//                        list of band- or tab-dependent controls (ApplyVisibility, SelectTab)
//   EditorPalette        the named colours; BandColors(b) the colour of band slot b
//   IsParamInactive      whether a parameter has no effect with the band's current settings
//   GraphRangeDb         12, 24 or 36 from the Graph Range parameter
//   GainScaleFactor      Scale x 0.01
//   EditorTextStyle      the editor's text style at a size and alignment
//
// UI thread only; no locks. Controls keep a shared reference to the ViewState, which dies
// with the last of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/graphics_types.h"

namespace ifx {
class IEditorDelegate;
namespace igraphics {
class IControl;
class IGraphics;
} // namespace igraphics
} // namespace ifx

namespace qn {

using ifx::igraphics::Color;

enum EditorTab : uint32_t { kTabShape = 0, kTabDynamics = 1, kTabGlobal = 2 };

// A control shown only for one band (-1: every band) and one tab (-1: every tab). The
// graphics context owns the control.
struct ControlVisibility {
  ifx::igraphics::IControl* control = nullptr;
  int32_t band = -1;
  int32_t tab = -1;
};

extern const char* const kInitialHelpTitle;
extern const char* const kInitialHelpText;

struct ViewState {
  uint32_t band = 0;
  uint32_t tab = kTabShape;
  std::string helpTitle = kInitialHelpTitle;
  std::string helpText = kInitialHelpText;
  std::vector<ControlVisibility> visibility;

  void SetHelp(const char* title, const char* text) {
    helpTitle = title;
    helpText = text;
  }
  // Shows the entries that match band and tab, hides the others, then marks every control of
  // graphics dirty. A null graphics only changes the entries' controls.
  void ApplyVisibility(ifx::igraphics::IGraphics* graphics);
  // Tabs outside 0..2 are ignored.
  void SelectTab(uint32_t newTab, ifx::igraphics::IGraphics* graphics);
};

namespace palette {
const Color kText(255, 240, 236, 226);
const Color kMuted(255, 151, 163, 169);
const Color kAmber(255, 215, 165, 109);
const Color kTeal(255, 105, 204, 194);
const Color kBlue(255, 126, 162, 210);
const Color kGrid(255, 54, 67, 73);
const Color kPanel(255, 27, 35, 40);
const Color kEntryBackground(255, 19, 26, 29);
} // namespace palette

// Colour of band slot 0..11 (an index outside that range gives Muted).
const Color& BandColor(int band);

constexpr const char* kEditorFontId = "DAVRELKIN";

// Font "DAVRELKIN", text colour Text, entry colours of the palette, angle 0, middle.
ifx::igraphics::TextStyle EditorTextStyle(float size, ifx::igraphics::HAlign align,
                                          const Color& color = palette::kText);

// --- Parameter rules --------------------------------------------------------------------------
bool IsGainTypeFilter(int type); // Bell, Low Shelf, High Shelf, Tilt
bool IsParamInactive(const ifx::IEditorDelegate& plugin, int32_t index);
float GraphRangeDb(const ifx::IEditorDelegate& plugin);
float GainScaleFactor(const ifx::IEditorDelegate& plugin);
// Current value of a parameter, 0 for an index outside the list.
double ParamValue(const ifx::IEditorDelegate& plugin, int32_t index);

} // namespace qn
