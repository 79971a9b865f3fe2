/*
 * Checks how an IPopupMenu tree becomes a native Win32 menu. BuildNativeMenu turns the tree into
 * an HMENU and fills a vector of NativeMenuBlock records, and ReadItem reads each native item back
 * by position. FindMenuCommand then maps a command identifier through those blocks to the
 * IPopupMenu that owns it and the item's index there. The tracking tests run TrackNativeMenu on
 * the test thread while a ModalDriver sends keys to the open menu window, and each must Join that
 * driver before checking results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/win/win_services.h"
#include "tests/graphics/win/win_test_support.h"

using namespace ifx;
using namespace ifx::igraphics;
using qntest::MenuKey;
using qntest::ModalDriver;
using qntest::TestWindows;

namespace {

// Snapshot of one native item. The type comes from MENUITEMINFOW, while the state is read with a
// separate GetMenuState call because MIIM_STATE is not requested.
struct NativeItem {
  std::wstring label;
  UINT type = 0;  // MFT_* bits
  UINT state = 0; // GetMenuState bits
  UINT id = 0;
  HMENU submenu = nullptr;
};

// Reads the item at zero-based position pos, with the label cut to 255 units plus terminator. A
// failed GetMenuItemInfoW is reported as a test failure, and the item is still returned with an
// empty label.
NativeItem ReadItem(HMENU menu, int pos) {
  NativeItem item;
  wchar_t buf[256] = {};
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof(mii);
  mii.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  mii.dwTypeData = buf;
  mii.cch = 256;
  EXPECT_TRUE(GetMenuItemInfoW(menu, pos, TRUE, &mii));
  item.label = buf;
  item.type = mii.fType;
  item.id = mii.wID;
  item.submenu = mii.hSubMenu;
  item.state = GetMenuState(menu, pos, MF_BYPOSITION);
  return item;
}

// Converts a UTF-8 literal to UTF-16 so labels compare in their native form. The -1 length
// converts the terminator too, and the whole result must fit in 256 units.
std::wstring W(const char* s) {
  wchar_t buf[256];
  MultiByteToWideChar(CP_UTF8, 0, s, -1, buf, 256);
  return buf;
}

} // namespace

TEST(NativeMenu, LabelsCarryPrefixAndLiteralAmpersand) {
  struct Case {
    int32_t prefix;
    const char* text;
    int32_t index;
    const char* label;
  } cases[] = {
      {2, "A", 0, "01: A"},
      {2, "B", 1, "02: B"},
      {1, "Low", 8, "9: Low"},
      {3, "Hi", 0, "001: Hi"},
      {0, "Bass & Treble", 0, "Bass && Treble"},
      {7, "&&", 0, "&&&&"},
      // prefixed labels keep at most 50 characters, never half of one
      {2,
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       0,
       "01: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
  };
  // Fills the positions below c.index with "x" so the target item sits at that index. Prefix 3 at
  // index 0 gives "001: " and prefix 1 at index 8 gives "9: ", so the number is the position plus
  // one, padded to c.prefix digits.
  for (const Case& c : cases) {
    IPopupMenu menu;
    for (int32_t i = 0; i <= c.index; ++i)
      menu.AddItem(i == c.index ? c.text : "x");
    // With prefixes 0 and 7 no number is added, and each ampersand is doubled so it shows
    // literally. In the long case, "01: " takes four of the fifty characters, leaving room for 46
    // of the two-byte sequences.
    menu.SetPrefix(c.prefix);
    std::vector<NativeMenuBlock> blocks;
    // BuildNativeMenu fills blocks with the identifier runs it hands out. Only the HMENU is
    // checked here, and it is destroyed before the next case.
    HMENU h = BuildNativeMenu(menu, blocks);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReadItem(h, c.index).label, W(c.label)) << c.label;
    DestroyMenu(h);
  }
}

TEST(NativeMenu, FlagsSeparatorsAndColumns) {
  IPopupMenu menu;
  menu.AddItem("plain");
  menu.AddItem("greyed", MenuEntry::kGreyed);
  menu.AddItem("disabled", MenuEntry::kDisabled);
  menu.AddItem("checked", MenuEntry::kChecked);
  menu.AddSeparator();
  menu.AddItem("f");
  menu.AddItem("g");
  // With three items per column, positions 3 and 6 start new columns, so the separator at position
  // 4 counts toward a column's three like any other item.
  menu.SetItemsPerColumn(3);
  std::vector<NativeMenuBlock> blocks;
  HMENU h = BuildNativeMenu(menu, blocks);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(GetMenuItemCount(h), 7);
  std::vector<NativeItem> items;
  for (int i = 0; i < 7; ++i)
    items.push_back(ReadItem(h, i));
  EXPECT_EQ(items[0].state & (MF_GRAYED | MF_DISABLED | MF_CHECKED), 0u);
  EXPECT_EQ(items[1].state & (MF_GRAYED | MF_DISABLED), UINT(MF_GRAYED));
  EXPECT_EQ(items[2].state & (MF_GRAYED | MF_DISABLED), UINT(MF_DISABLED));
  EXPECT_TRUE(items[3].state & MF_CHECKED);
  EXPECT_TRUE(items[4].type & MFT_SEPARATOR);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ((items[i].type & MFT_MENUBARBREAK) != 0, i == 3 || i == 6) << i;
  // The separator is skipped, but identifiers still equal positions past it: items 5 and 6 carry 5
  // and 6.
  for (int i : {0, 1, 2, 3, 5, 6})
    EXPECT_EQ(items[i].id, UINT(i));
  DestroyMenu(h);

  // 160 items or more make one column
  IPopupMenu big;
  for (int i = 0; i < 160; ++i)
    big.AddItem("x");
  big.SetItemsPerColumn(3);
  h = BuildNativeMenu(big, blocks);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 160; ++i)
    EXPECT_FALSE(ReadItem(h, i).type & MFT_MENUBARBREAK);
  DestroyMenu(h);
}

TEST(NativeMenu, IdentifierBlocksDepthFirst) {
  // root [a, s1[x, s2[p, q]], b, s3[y]]
  IPopupMenu root, s1, s2, s3;
  root.AddItem("a");
  root.AddItem("s1")->SetSubmenu(&s1);
  root.AddItem("b");
  root.AddItem("s3")->SetSubmenu(&s3);
  s1.AddItem("x");
  s1.AddItem("s2")->SetSubmenu(&s2);
  s2.AddItem("p");
  s2.AddItem("q");
  s3.AddItem("y");
  std::vector<NativeMenuBlock> blocks;
  HMENU h = BuildNativeMenu(root, blocks);
  ASSERT_NE(h, nullptr);
  // Each menu gets a run of identifiers as long as its item list, handed out depth first. Root
  // takes 0..3, s1 takes 4..5, s2 takes 6..7 and s3 takes 8, so s3's run begins only after
  // everything under s1.
  EXPECT_EQ(ReadItem(h, 0).id, 0u);
  EXPECT_EQ(ReadItem(h, 2).id, 2u);
  HMENU hs1 = ReadItem(h, 1).submenu;
  ASSERT_NE(hs1, nullptr);
  EXPECT_EQ(ReadItem(hs1, 0).id, 4u);
  HMENU hs2 = ReadItem(hs1, 1).submenu;
  ASSERT_NE(hs2, nullptr);
  EXPECT_EQ(ReadItem(hs2, 1).id, 7u);
  HMENU hs3 = ReadItem(h, 3).submenu;
  ASSERT_NE(hs3, nullptr);
  EXPECT_EQ(ReadItem(hs3, 0).id, 8u);

  // FindMenuCommand returns the menu owning an identifier and sets index to the item's position in
  // it. An identifier past every run (9) gives null and index -1, overwriting the 99 set before
  // each call.
  struct Case {
    int32_t id;
    IPopupMenu* menu;
    int32_t index;
  } cases[] = {{0, &root, 0}, {3, &root, 3}, {4, &s1, 0},     {6, &s2, 0},
               {7, &s2, 1},   {8, &s3, 0},   {9, nullptr, -1}};
  for (const Case& c : cases) {
    int32_t index = 99;
    EXPECT_EQ(FindMenuCommand(blocks, c.id, index), c.menu) << c.id;
    EXPECT_EQ(index, c.index) << c.id;
  }
  DestroyMenu(h);
}

TEST(NativeMenu, MenuHoldingItselfLeavesThatItemOut) {
  IPopupMenu root, sub;
  root.AddItem("a");
  root.AddItem("loop")->SetSubmenu(&root);
  root.AddItem("sub")->SetSubmenu(&sub);
  sub.AddItem("back")->SetSubmenu(&root);
  sub.AddItem("z");
  std::vector<NativeMenuBlock> blocks;
  HMENU h = BuildNativeMenu(root, blocks);
  ASSERT_NE(h, nullptr);
  // Items whose submenu is the menu itself or a menu above it ("loop" and "back") are dropped, but
  // they keep their identifiers. Root's run is still 0..2 and sub's is 3..4, so z, now at position
  // 0, keeps 4.
  ASSERT_EQ(GetMenuItemCount(h), 2);
  EXPECT_EQ(ReadItem(h, 0).label, L"a");
  HMENU hs = ReadItem(h, 1).submenu;
  ASSERT_NE(hs, nullptr);
  ASSERT_EQ(GetMenuItemCount(hs), 1);
  EXPECT_EQ(ReadItem(hs, 0).id, 4u);
  DestroyMenu(h);
}

TEST(NativeMenu, TrackChoosesSubmenuItemAndCallsItsCompletion) {
  TestWindows windows;
  // root [A, Sub[x, y], C]: y has identifier 4
  IPopupMenu root, sub;
  root.AddItem("A");
  root.AddItem("Sub")->SetSubmenu(&sub);
  root.AddItem("C");
  int rootCalls = 0;
  std::vector<int32_t> subCalls;
  root.SetCompletion([&](IPopupMenu*) { ++rootCalls; });
  sub.AddItem("x");
  sub.AddItem("y");
  sub.SetCompletion([&](IPopupMenu* m) { subCalls.push_back(m->GetChosenItemIdx()); });

  // Down twice selects "Sub" at position 1, Right opens it on x, and Down moves to y before Return
  // chooses it.
  ModalDriver driver(L"#32768", [](HWND menu) {
    for (WORD vk : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN})
      MenuKey(menu, vk);
  });
  // TrackNativeMenu returns the menu that owns the chosen item and runs only that menu's
  // completion, with GetChosenItemIdx already set to y's position. Root keeps -1 and its
  // completion never runs.
  IPopupMenu* chosen = TrackNativeMenu(windows.editor, root, 10, 20);
  driver.Join();
  EXPECT_TRUE(driver.Found());
  EXPECT_EQ(chosen, &sub);
  EXPECT_EQ(sub.GetChosenItemIdx(), 1);
  EXPECT_EQ(subCalls, std::vector<int32_t>{1});
  EXPECT_EQ(rootCalls, 0);
  EXPECT_EQ(root.GetChosenItemIdx(), -1);
}

TEST(NativeMenu, TrackCancelledChoosesNothing) {
  TestWindows windows;
  IPopupMenu root;
  root.AddItem("A");
  root.AddItem("B");
  int calls = 0;
  root.SetCompletion([&](IPopupMenu*) { ++calls; });
  ModalDriver driver(L"#32768", [](HWND menu) { MenuKey(menu, VK_ESCAPE); });
  // Escape closes the menu without a choice, so the call returns null and no completion runs.
  EXPECT_EQ(TrackNativeMenu(windows.editor, root, 0, 0), nullptr);
  driver.Join();
  EXPECT_TRUE(driver.Found());
  EXPECT_EQ(root.GetChosenItemIdx(), -1);
  EXPECT_EQ(calls, 0);
}
