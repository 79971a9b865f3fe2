/*
 * Checks IPopupMenu: building from texts, choosing and its callback, clearing with or without
 * reset, numbered display text, flags, tags, submenus and column breaks.
 */
#include "graphics/popup_menu.h"

#include <gtest/gtest.h>

using namespace ifx;
using namespace ifx::igraphics;

TEST(PopupMenu, BuiltFromTextsHasPlainItemsAndNoChoice) {
  int calls = 0;
  // The callback adds the chosen index, so calls equal to 1 after Choose(1) shows it ran once and
  // saw index 1.
  IPopupMenu menu("Type", {"Bell", "Notch"}, [&](IPopupMenu* m) { calls += m->GetChosenItemIdx(); });
  ASSERT_EQ(menu.NItems(), 2);
  EXPECT_STREQ(menu.GetTitle(), "Type");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(menu.GetItem(i)->GetFlags(), 0);
    EXPECT_EQ(menu.GetItem(i)->GetTag(), -1);
    EXPECT_EQ(menu.GetItem(i)->GetSubmenu(), nullptr);
  }
  EXPECT_STREQ(menu.GetItem(1)->GetText(), "Notch");
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
  EXPECT_EQ(menu.GetChosenItem(), nullptr);
  menu.Choose(1);
  EXPECT_EQ(calls, 1);
  EXPECT_STREQ(menu.GetChosenItem()->GetText(), "Notch");
}

TEST(PopupMenu, ClearKeepsOrResetsChoiceAndPrefix) {
  IPopupMenu menu(nullptr, {"a", "b"});
  EXPECT_STREQ(menu.GetTitle(), "");
  menu.SetChosenItemIdx(1);
  menu.SetPrefix(2);
  // Clear(false) drops the items but keeps the choice and prefix. Clear(true) resets them to -1
  // and 0.
  menu.Clear(false);
  EXPECT_EQ(menu.NItems(), 0);
  EXPECT_EQ(menu.GetChosenItemIdx(), 1);
  EXPECT_EQ(menu.GetPrefix(), 2);
  menu.AddItem("c");
  menu.Clear(true);
  EXPECT_EQ(menu.NItems(), 0);
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
  EXPECT_EQ(menu.GetPrefix(), 0);
}

TEST(PopupMenu, NumberPrefixes) {
  IPopupMenu menu;
  for (int i = 0; i < 12; ++i)
    menu.AddItem("Item");
  struct Case {
    int prefix, index;
    const char* shown;
  };
  // The prefix is the zero-padded digit count of the 1-based number, and it never truncates.
  // Prefix 3 at index 11 shows "012", prefix 1 at index 9 shows "10", and prefix 0 shows no
  // number.
  const Case cases[] = {
      {0, 1, "Item"},     {1, 1, "2: Item"},   {1, 9, "10: Item"},   {2, 1, "02: Item"},
      {2, 9, "10: Item"}, {3, 1, "002: Item"}, {3, 11, "012: Item"},
  };
  TextBuffer out;
  for (const Case& c : cases) {
    menu.SetPrefix(c.prefix);
    menu.GetItemDisplayText(c.index, out);
    EXPECT_STREQ(out.Get(), c.shown) << "prefix " << c.prefix << " index " << c.index;
  }
}

TEST(PopupMenu, ItemFlagsAndColumns) {
  IPopupMenu menu;
  IPopupMenu sub(nullptr, {"x"});
  menu.AddItem("greyed", MenuEntry::kGreyed);
  menu.AddItem("checked", MenuEntry::kChecked, 7)->SetSubmenu(&sub);
  menu.AddSeparator();
  EXPECT_FALSE(menu.GetItem(0)->IsEnabled());
  EXPECT_TRUE(menu.GetItem(0)->IsGreyed());
  EXPECT_TRUE(menu.GetItem(1)->IsChecked());
  EXPECT_EQ(menu.GetItem(1)->GetTag(), 7);
  EXPECT_EQ(menu.GetItem(1)->GetSubmenu(), &sub);
  EXPECT_TRUE(menu.GetItem(2)->IsSeparator());

  EXPECT_FALSE(menu.StartsColumn(2)); // no columns by default
  // Index 2 opens the second two-item column, and index 0 never counts as a start.
  menu.SetItemsPerColumn(2);
  EXPECT_FALSE(menu.StartsColumn(0));
  EXPECT_FALSE(menu.StartsColumn(1));
  EXPECT_TRUE(menu.StartsColumn(2));
  // At 163 items StartsColumn is false again, so columns are dropped for a menu this large.
  for (int i = 0; i < 160; ++i)
    menu.AddItem("more");
  EXPECT_FALSE(menu.StartsColumn(2)); // too many items for columns
}
