// The window's background and panels, and the maker's logo.
#include <string>

#include "graphics/igraphics.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editor_controls.h"
#include "plugin/quilloran.h"

namespace qn {

using namespace ifx::igraphics;
using namespace controls;

// ---- Backdrop ------------------------------------------------------------------------------

Backdrop::Backdrop(const Rect& bounds) : IControl(bounds) {
  // Clicks pass through to the controls beneath, since the backdrop only paints.
  SetClickThrough(true);
}

Backdrop::~Backdrop() = default;

// The picture is recorded once into a layer and then reused. It is recorded again when there is no
// cached layer, or when the combined scale differs from the one it was cached at, so a zoom or
// display-scale change gets a sharp picture.
void Backdrop::Draw(IGraphics& g) {
  const float scale = g.GetCombinedScale();
  if (!mPicture || mPictureScale != scale) {
    // The old layer is released before the new one is recorded.
    mPicture.reset();
    g.BeginLayer(this, mRECT, true);
    DrawPicture(g);
    mPicture.reset(g.FinishLayer());
    mPictureScale = scale;
  }
  // When the layer has no bitmap, or its bitmap scale is not positive, the picture is drawn
  // directly on every frame instead.
  if (mPicture && mPicture->bitmap && mPicture->bitmap->GetScale() > 0.f) {
    BitmapValue picture;
    picture.Assign(mPicture->bitmap, 1, false, "");
    g.DrawBitmap(picture, mPicture->layerRect, 0, 0, nullptr);
  } else {
    DrawPicture(g);
  }
}

// The coordinates are fixed for an 1180 by 800 area and do not depend on mRECT.
void Backdrop::DrawPicture(IGraphics& g) {
  g.PathBegin();
  g.AddRectToPath(Rect(0.f, 0.f, 1180.f, 800.f));
  g.PathFill(VerticalGradient(0.f, 800.f, Color(255, 35, 44, 49), Color(255, 17, 24, 29)));

  // Horizontal lines run every 4 pixels from 0 to 796. Each one whose y is a multiple of 12 gets
  // alpha 3 instead of 1, so y = 0, 12 and 24 are brighter than y = 4 and 8.
  for (int y = 0; y <= 796; y += 4) {
    const float fy = static_cast<float>(y);
    g.DrawLine(Color(y % 12 == 0 ? 3 : 1, 255, 255, 255), 0.f, fy, 1180.f, fy, nullptr, 1.f);
  }

  DrawLabel(g, "Quilloran", Rect(36.f, 38.f, 475.f, 87.f), 36.f, HAlign::Near, palette::kText);
  g.DrawLine(palette::kGrid, 36.f, 97.f, 1144.f, 97.f, nullptr, 1.f);

  const Rect graph(36.f, 147.f, 1050.f, 451.f);
  g.FillRoundRect(Color(255, 17, 26, 31), graph, 8.f);
  g.DrawRoundRect(palette::kGrid, graph, 8.f, nullptr, 1.f);

  const Rect panel(36.f, 519.f, 1144.f, 719.f);
  g.FillRoundRect(palette::kPanel, panel, 8.f);
  g.DrawRoundRect(palette::kGrid, panel, 8.f, nullptr, 1.f);

  g.DrawLine(palette::kGrid, 36.f, 753.f, 1144.f, 753.f, nullptr, 1.f);
}

// ---- Brand ---------------------------------------------------------------------------------

Brand::Brand(const Rect& bounds, Quilloran& plugin, std::shared_ptr<ViewState> view, const SVGValue& logo)
    : IControl(bounds), mPlugin(plugin), mView(std::move(view)), mLogo(logo) {
  SetTooltip("Open DAVRELKIN plugins and support.");
}

Brand::~Brand() = default;

namespace {

// Does nothing while the control has no graphics context.
void OpenMakerSite(IGraphics* g) {
  if (g) g->OpenLink(kMakerWebAddress);
}

} // namespace

void Brand::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  OpenMakerSite(mGraphics);
}

bool Brand::OnKeyDown(float x, float y, const KeyEvent& key) {
  // Only press keys open the site; returning false leaves other keys to other handlers.
  if (!IsPressKey(key)) return false;
  OpenMakerSite(mGraphics);
  return true;
}

void Brand::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  // The help text is set only when the pointer enters, not on every move while it stays over the
  // logo.
  if (!GetMouseIsOver()) {
    mView->helpTitle = kLogoHelpTitle;
    mView->helpText = LogoHelpText();
  }
  IControl::OnMouseOver(x, y, mod);
}

void Brand::Draw(IGraphics& g) {
  // Without a valid logo, a text label is drawn in its place.
  if (mLogo.IsValid())
    g.DrawSVG(mLogo, mRECT);
  else
    DrawLabel(g, "DAVRELKIN", Rect(36.f, 0.f, 238.f, 42.f), 23.f, HAlign::Near, palette::kText);
  // An underline shows the hover state.
  if (GetMouseIsOver()) g.DrawLine(palette::kAmber, 37.f, 39.f, 230.f, 39.f, nullptr, 1.f);
}

} // namespace qn
