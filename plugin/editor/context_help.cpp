// The context-help line under the control panel, and the help texts that name the maker.
#include <string>

#include "graphics/igraphics.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editor_controls.h"

namespace qn {

using namespace ifx::igraphics;

namespace controls {

const char* const kSupportHelpTitle = "DAVRELKIN SUPPORT";
const char* const kLogoHelpTitle = "DAVRELKIN";

std::string SupportHelpText() {
  return std::string("Contact ") + kSupportAddress +
         " with your Windows version, DAW and a description of the issue.";
}

std::string LogoHelpText() {
  return std::string("Independent audio tools. Open ") + kMakerWebAddress +
         " for plugins, downloads and support.";
}

} // namespace controls

namespace {
const Rect kTitleRect(36.f, 724.f, 264.f, 750.f);
const Rect kTextRect(280.f, 723.f, 1144.f, 752.f);
} // namespace

ContextHelp::ContextHelp(const Rect& bounds, std::shared_ptr<ViewState> view)
    : IControl(bounds), mView(std::move(view)) {
  SetClickThrough(true);
  // Two wrapped rows fill the text rectangle, which is a unit taller than the layout's.
  SetRECT(bounds.Union(kTextRect));
}

void ContextHelp::Draw(IGraphics& g) {
  controls::DrawLabel(g, mView->helpTitle.c_str(), kTitleRect, 11.f, HAlign::Near, palette::kAmber);
  g.DrawWrappedText(EditorTextStyle(12.f, HAlign::Near, palette::kMuted), mView->helpText.c_str(), kTextRect);
}

bool ContextHelp::IsDirty() const {
  if (mView->helpText != mShownText || mView->helpTitle != mShownTitle) {
    mShownText = mView->helpText;
    mShownTitle = mView->helpTitle;
    return true;
  }
  return IControl::IsDirty();
}

} // namespace qn
