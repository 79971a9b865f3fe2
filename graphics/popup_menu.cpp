/*
 * Holds popup menu items in an owned list, keeps which item was chosen and the number prefix shown
 * before each item, and passes a pick to the completion function. AddItem and Clear manage
 * ownership of the entries, and the display and column queries read the list.
 */
#include "graphics/popup_menu.h"

#include <cstring>

namespace ifx {
namespace igraphics {

namespace {
constexpr int32_t kMaxColumnItems = 160; // beyond this the platform shows a single column
}

IPopupMenu::IPopupMenu(const char* title, std::initializer_list<const char*> items, CompletionFunc completion)
    : mCompletion(std::move(completion)) {
  if (title) mTitle.Set(title);
  for (const char* text : items)
    AddItem(text);
}

MenuEntry* IPopupMenu::AddItem(MenuEntry* entry) {
  if (!entry) return nullptr;
  // When the list cannot grow, the entry is deleted here, so callers must not touch it after a
  // null return.
  if (!mItems.Add(entry)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

void IPopupMenu::Clear(bool resetChosen) {
  if (resetChosen) {
    mChosen = -1;
    mPrefix = 0;
  }
  mItems.DeleteAll();
}

// With 10 items per column and 25 items, new columns start at indexes 10 and 20. Index 0 never
// starts one, and with kMaxColumnItems or more items none do.
bool IPopupMenu::StartsColumn(int32_t index) const {
  return mItemsPerColumn >= 1 && NItems() < kMaxColumnItems && index > 0 && index % mItemsPerColumn == 0;
}

void IPopupMenu::GetItemDisplayText(int32_t index, TextBuffer& out) const {
  const MenuEntry* item = GetItem(index);
  const char* text = item ? item->GetText() : "";
  // The 16 extra bytes leave room for the number and ": " ahead of the item text. A missing item
  // shows as empty text.
  const int32_t len = static_cast<int32_t>(std::strlen(text)) + 16;
  switch (mPrefix) {
  case 1: out.FormatReplace(len, "%1d: %s", index + 1, text); break;
  case 2: out.FormatReplace(len, "%02d: %s", index + 1, text); break;
  case 3: out.FormatReplace(len, "%03d: %s", index + 1, text); break;
  default: out.Set(text); break;
  }
}

void IPopupMenu::Choose(int32_t index) {
  mChosen = index;
  if (mCompletion) mCompletion(this);
}

} // namespace igraphics
} // namespace ifx
