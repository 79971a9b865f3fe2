// Native popup menus built from an IPopupMenu tree.
#include "graphics/win/win_services.h"

#include <algorithm>
#include <cstring>

#include "core/win_text.h"

namespace ifx {
namespace igraphics {

namespace {

// Length limit for labels of a menu whose prefix setting is 1 to 3.
constexpr int32_t kMaxPrefixedLabelChars = 50;

// Keeps at most maxChars code points, never cutting a sequence in two.
void CutToChars(TextBuffer& text, int32_t maxChars) {
  const char* s = text.Get();
  int32_t chars = 0;
  int32_t i = 0;
  for (; s[i]; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) break;
      ++chars;
    }
  }
  if (s[i]) text.Set(s, i);
}

bool OnPath(const std::vector<IPopupMenu*>& path, const IPopupMenu* menu) {
  return std::find(path.begin(), path.end(), menu) != path.end();
}

// Each menu reserves ids base to base+n-1 before its submenus are built, so ids stay unique across
// the tree and item i gets id base+i. path holds the menus being built.
HMENU BuildMenu(IPopupMenu& menu, std::vector<NativeMenuBlock>& blocks, std::vector<IPopupMenu*>& path,
                int32_t& nextId) {
  HMENU handle = CreatePopupMenu();
  if (!handle) return nullptr;
  const int32_t n = menu.NItems();
  const int32_t base = nextId;
  nextId += n;
  blocks.push_back({base, n, &menu});
  path.push_back(&menu);

  TextBuffer label;
  for (int32_t i = 0; i < n; ++i) {
    const MenuEntry* item = menu.GetItem(i);
    if (!item) continue;
    if (item->IsSeparator()) {
      AppendMenuW(handle, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    NativeMenuLabel(menu, i, label);
    UINT flags = MF_STRING;
    if (menu.StartsColumn(i)) flags |= MF_MENUBARBREAK;
    if (item->GetFlags() & MenuEntry::kGreyed) flags |= MF_GRAYED;
    if (item->GetFlags() & MenuEntry::kDisabled) flags |= MF_DISABLED;
    if (item->GetFlags() & MenuEntry::kChecked) flags |= MF_CHECKED;
    WideText wide(label.Get());

    if (IPopupMenu* sub = item->GetSubmenu()) {
      // A menu that holds itself (directly or further down) would never end.
      HMENU subHandle = OnPath(path, sub) ? nullptr : BuildMenu(*sub, blocks, path, nextId);
      if (subHandle && !AppendMenuW(handle, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(subHandle), wide))
        DestroyMenu(subHandle);
    } else {
      AppendMenuW(handle, flags, static_cast<UINT_PTR>(base + i), wide);
    }
  }
  // Popping here lets the same submenu appear under two siblings; only a menu containing itself is
  // refused.
  path.pop_back();
  return handle;
}

} // namespace

// A lone '&' would mark a shortcut letter, so each is doubled to show literally: "R&D" becomes
// "R&&D".
void NativeMenuLabel(const IPopupMenu& menu, int32_t index, TextBuffer& out) {
  menu.GetItemDisplayText(index, out);
  const int32_t prefix = menu.GetPrefix();
  if (prefix >= 1 && prefix <= 3) CutToChars(out, kMaxPrefixedLabelChars);
  if (!std::strchr(out.Get(), '&')) return;
  TextBuffer doubled;
  for (const char* s = out.Get(); *s; ++s) {
    const char c[3] = {*s, *s, 0};
    doubled.Append(*s == '&' ? c : c + 1);
  }
  out.CopyFrom(doubled);
}

HMENU BuildNativeMenu(IPopupMenu& menu, std::vector<NativeMenuBlock>& blocks) {
  blocks.clear();
  std::vector<IPopupMenu*> path;
  int32_t nextId = 0;
  return BuildMenu(menu, blocks, path, nextId);
}

// Maps a command id back to its menu and item index; index is -1 and null is returned when no
// block holds the id.
IPopupMenu* FindMenuCommand(const std::vector<NativeMenuBlock>& blocks, int32_t id, int32_t& index) {
  for (const NativeMenuBlock& b : blocks) {
    if (id >= b.first && id < b.first + b.count) {
      index = id - b.first;
      return b.menu;
    }
  }
  index = -1;
  return nullptr;
}

// x and y are client coordinates. Without TPM_RETURNCMD the choice arrives as a posted WM_COMMAND,
// which is pulled from the queue here so the window procedure never handles it; HIWORD 0 marks a
// menu command. Returns the menu whose item was chosen, after its Choose call.
IPopupMenu* TrackNativeMenu(HWND window, IPopupMenu& menu, int32_t x, int32_t y) {
  std::vector<NativeMenuBlock> blocks;
  HMENU handle = BuildNativeMenu(menu, blocks);
  if (!handle) return nullptr;

  POINT pt{x, y};
  ClientToScreen(window, &pt);
  IPopupMenu* result = nullptr;
  if (TrackPopupMenu(handle, 0, pt.x, pt.y, 0, window, nullptr)) {
    MSG msg;
    if (PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE) && HIWORD(msg.wParam) == 0) {
      int32_t index = -1;
      if (IPopupMenu* chosen = FindMenuCommand(blocks, LOWORD(msg.wParam), index)) {
        chosen->Choose(index);
        result = chosen;
      }
    }
  }
  DestroyMenu(handle);
  return result;
}

} // namespace igraphics
} // namespace ifx
