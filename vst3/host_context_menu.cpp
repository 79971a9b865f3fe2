/*
 * Turns a popup-menu model into the items of a host-supplied context menu and shows that menu.
 * FillHostContextMenu walks the model in order and hands each item a tag from a shared counter. It
 * wraps each submenu's items between a group-start item and a group-end item. ShowHostContextMenu
 * gets the host menu through IComponentHandler3, fills it with tags starting at 0, pops it up at
 * scaled coordinates and then releases both interfaces.
 */
#include "vst3/host_context_menu.h"

#include "graphics/icontrol.h"
#include "graphics/popup_menu.h"
#include "vst3/vst3_text.h"

namespace ifx {

namespace sv = Steinberg::Vst;
using igraphics::MenuEntry;

namespace {

// The whole name array is zeroed first, then at most 128 units are converted, so a null or empty
// text leaves an empty title.
void SetTitle(sv::IContextMenu::Item& item, const char* text) {
  for (auto& c : item.name)
    c = 0;
  if (text && *text) Utf8ToUtf16(text, item.name, 128);
}

} // namespace

void FillHostContextMenu(sv::IContextMenu& hostMenu, const igraphics::IPopupMenu& menu,
                         sv::IContextMenuTarget* target, int32_t& tag) {
  for (int32_t i = 0; i < menu.NItems(); ++i) {
    const MenuEntry* entry = menu.GetItem(i);
    if (!entry) continue;
    sv::IContextMenu::Item item{};
    SetTitle(item, entry->GetText());
    // Tags follow host order across the recursion: a model of A, submenu S holding B, then C gives
    // A 0, S start 1, B 2, S end 3, C 4.
    item.tag = tag++;
    const int32_t flags = entry->GetFlags();
    if (flags & MenuEntry::kSeparator) {
      item.flags = sv::IContextMenuItem::kIsSeparator;
      hostMenu.addItem(item, target);
    } else if (entry->GetSubmenu()) {
      item.flags = sv::IContextMenuItem::kIsGroupStart;
      hostMenu.addItem(item, target);
      // The same counter goes in by reference, so the submenu's items continue the numbering and
      // the group end takes the next tag after them.
      FillHostContextMenu(hostMenu, *entry->GetSubmenu(), target, tag);
      item.tag = tag++;
      item.flags = sv::IContextMenuItem::kIsGroupEnd;
      hostMenu.addItem(item, target);
    } else {
      // Greyed and disabled items both cannot be chosen, in the host's menu as in our own.
      item.flags =
          (flags & (MenuEntry::kGreyed | MenuEntry::kDisabled)) ? sv::IContextMenuItem::kIsDisabled : 0;
      if (flags & MenuEntry::kChecked) item.flags |= sv::IContextMenuItem::kIsChecked;
      hostMenu.addItem(item, target);
    }
  }
}

bool ShowHostContextMenu(sv::IComponentHandler* handler, Steinberg::IPlugView* view,
                         igraphics::IControl& control, const igraphics::IPopupMenu& menu, int32_t paramIdx,
                         float x, float y, float scale) {
  if (!handler || !view) return false;
  void* obj = nullptr;
  // A handler without IComponentHandler3 shows nothing and returns false.
  if (handler->queryInterface(sv::IComponentHandler3::iid, &obj) != Steinberg::kResultOk || !obj)
    return false;
  auto* handler3 = static_cast<sv::IComponentHandler3*>(obj);
  const sv::ParamID id = static_cast<sv::ParamID>(paramIdx);
  sv::IContextMenu* hostMenu = handler3->createContextMenu(view, &id);
  if (!hostMenu) {
    handler3->release();
    return false;
  }
  int32_t tag = 0;
  FillHostContextMenu(*hostMenu, menu, &control, tag);
  // Coordinates are multiplied by scale and truncated, e.g. (10, 20) at scale 2 pops up at (20,
  // 40).
  hostMenu->popup(static_cast<Steinberg::UCoord>(x * scale), static_cast<Steinberg::UCoord>(y * scale));
  hostMenu->release();
  handler3->release();
  return true;
}

} // namespace ifx
