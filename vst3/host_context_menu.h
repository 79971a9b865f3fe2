// The host shows a control's context menu: the control's popup-menu model becomes the items of
// the host's IContextMenu (through IComponentHandler3), with the control as every item's target.
// Tags count the host items in order, group ends included. UI thread only.
#pragma once

#include <cstdint>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace ifx {
namespace igraphics {
class IControl;
class IPopupMenu;
} // namespace igraphics

// Adds the model's items (submenus as groups) to the host menu; tag is the running counter.
void FillHostContextMenu(Steinberg::Vst::IContextMenu& hostMenu, const igraphics::IPopupMenu& menu,
                         Steinberg::Vst::IContextMenuTarget* target, int32_t& tag);

// Asks the handler for a host menu over paramIdx, fills it from menu and pops it up at (x, y)
// times scale. False when nothing was shown (no handler, no IComponentHandler3, no menu).
bool ShowHostContextMenu(Steinberg::Vst::IComponentHandler* handler, Steinberg::IPlugView* view,
                         igraphics::IControl& control, const igraphics::IPopupMenu& menu, int32_t paramIdx,
                         float x, float y, float scale);

} // namespace ifx
