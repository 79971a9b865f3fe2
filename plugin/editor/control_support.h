// Small helpers shared by the editor's controls (not the graph).
//
//   IsPressKey(key)    Enter or Space: what a focused button-like control treats as a click
//   VerticalGradient   a linear paint from top (colour a) to bottom (colour b)
//   WithAlpha          a palette colour at another alpha
//   SupportHelpText, LogoHelpText   help of the support button and the logo
//   DrawLabel          text of the editor's font at a size, alignment and colour
#pragma once

#include <cstdint>
#include <string>

#include "graphics/graphics_types.h"
#include "graphics/igraphics.h"
#include "graphics/key_codes.h"
#include "plugin/editor/view_state.h"

namespace qn {
namespace controls {

// Help of the support button and the logo; they name the maker's addresses.
extern const char* const kSupportHelpTitle;
extern const char* const kLogoHelpTitle;
std::string SupportHelpText();
std::string LogoHelpText();

inline bool IsPressKey(const ifx::igraphics::KeyEvent& key) {
  return key.vk == ifx::igraphics::kVkReturn || key.vk == ifx::igraphics::kVkSpace;
}

inline ifx::igraphics::Color WithAlpha(const ifx::igraphics::Color& c, int32_t alpha) {
  return ifx::igraphics::Color(alpha, c.R, c.G, c.B);
}

// The pattern maps editor space to gradient space, where the paint runs from y = 0 to y = 1.
inline ifx::igraphics::Pattern VerticalGradient(float top, float bottom, const ifx::igraphics::Color& a,
                                                const ifx::igraphics::Color& b) {
  ifx::igraphics::Pattern p(ifx::igraphics::PatternType::Linear);
  p.AddStop(a, 0.f);
  p.AddStop(b, 1.f);
  const double h = bottom > top ? double(bottom) - double(top) : 1.0;
  p.transform = ifx::igraphics::Matrix2D(1.0 / h, 0.0, 0.0, 1.0 / h, 0.0, -double(top) / h);
  return p;
}

inline void DrawLabel(ifx::igraphics::IGraphics& g, const char* text, const ifx::igraphics::Rect& r,
                      float size, ifx::igraphics::HAlign align, const ifx::igraphics::Color& color,
                      const ifx::igraphics::Blend* blend = nullptr) {
  g.DrawText(EditorTextStyle(size, align, color), text, r, blend);
}

} // namespace controls
} // namespace qn
