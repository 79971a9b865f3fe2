// Platform-neutral popup menu: items, their state, the chosen item and a completion function.
// The platform (or, in the plug-in module, the host) shows it; the menu owns its items, not
// the submenus they point at.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "core/buffers.h"

namespace ifx {
namespace igraphics {

class IPopupMenu;

class MenuEntry {
public:
  enum Flags : int32_t { kGreyed = 1, kDisabled = 2, kChecked = 4, kSeparator = 8 };

  explicit MenuEntry(const char* text = "", int32_t flags = 0, int32_t tag = -1)
      : mText(text), mFlags(flags), mTag(tag) {}

  const char* GetText() const { return mText.Get(); }
  void SetText(const char* text) { mText.Set(text); }
  int32_t GetFlags() const { return mFlags; }
  void SetFlags(int32_t flags) { mFlags = flags; }
  int32_t GetTag() const { return mTag; }
  IPopupMenu* GetSubmenu() const { return mSubmenu; }
  void SetSubmenu(IPopupMenu* menu) { mSubmenu = menu; }

  bool IsSeparator() const { return (mFlags & kSeparator) != 0; }
  bool IsChecked() const { return (mFlags & kChecked) != 0; }
  bool IsGreyed() const { return (mFlags & kGreyed) != 0; }
  bool IsEnabled() const { return (mFlags & (kGreyed | kDisabled)) == 0; }

private:
  TextBuffer mText;
  IPopupMenu* mSubmenu = nullptr; // not owned
  int32_t mFlags = 0;
  int32_t mTag = -1;
};

class IPopupMenu {
public:
  using CompletionFunc = std::function<void(IPopupMenu*)>;

  IPopupMenu() = default;
  IPopupMenu(const char* title, std::initializer_list<const char*> items,
             CompletionFunc completion = nullptr);
  ~IPopupMenu() { Clear(false); }
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Takes ownership of the entry; returns it, or null (and deletes it) when the list cannot grow.
  MenuEntry* AddItem(MenuEntry* entry);
  MenuEntry* AddItem(const char* text, int32_t flags = 0, int32_t tag = -1) {
    return AddItem(new MenuEntry(text, flags, tag));
  }
  MenuEntry* AddSeparator() { return AddItem(new MenuEntry("", MenuEntry::kSeparator)); }

  // With resetChosen the chosen item becomes -1 and the number prefix 0; then every item goes.
  void Clear(bool resetChosen = true);

  int32_t NItems() const { return mItems.Count(); }
  MenuEntry* GetItem(int32_t index) const { return mItems.Get(index); }

  int32_t GetChosenItemIdx() const { return mChosen; }
  void SetChosenItemIdx(int32_t index) { mChosen = index; }
  MenuEntry* GetChosenItem() const { return mItems.Get(mChosen); }

  int32_t GetItemsPerColumn() const { return mItemsPerColumn; }
  void SetItemsPerColumn(int32_t n) { mItemsPerColumn = n; }
  // True when the platform starts a new column before this item.
  bool StartsColumn(int32_t index) const;

  int32_t GetPrefix() const { return mPrefix; }
  void SetPrefix(int32_t prefix) { mPrefix = prefix; }
  // The text as shown: "%1d: %s", "%02d: %s" or "%03d: %s" with prefixes 1..3, else the text.
  void GetItemDisplayText(int32_t index, TextBuffer& out) const;

  const char* GetTitle() const { return mTitle.Get(); }
  void SetTitle(const char* title) { mTitle.Set(title); }

  void SetCompletion(CompletionFunc f) { mCompletion = std::move(f); }
  bool HasCompletion() const { return static_cast<bool>(mCompletion); }
  // Stores the choice and calls the completion function (what the platform does after a pick).
  void Choose(int32_t index);

private:
  int32_t mItemsPerColumn = 0;
  int32_t mPrefix = 0;
  int32_t mChosen = -1;
  PointerVector<MenuEntry> mItems;
  CompletionFunc mCompletion;
  TextBuffer mTitle;
};

} // namespace igraphics
} // namespace ifx
