// The editor view as a host drives it, in process around the fixture plug-in: createView,
// attached to a real top-level window, size negotiation, scale, keys, the host's context
// menu for a parameter, removed and release.
#include <gtest/gtest.h>

#include <string>

#include "graphics/icontrol.h"
#include "graphics/igraphics.h"
#include "graphics/popup_menu.h"
#include "tests/vst3/vst3_host.h"
#include "vst3/host_context_menu.h"
#include "tests/vst3/fixture_plugin.h"
#include "vst3/view_keys.h"

using namespace vst3host;
using ifx::igraphics::IControl;
using ifx::igraphics::IPopupMenu;
using ifx::igraphics::MenuEntry;
using vst3fixture::GetEditorLog;

namespace {

// Keeps the low byte of each UTF-16 unit up to the terminator, so it reproduces only ASCII text;
// every menu name compared here is ASCII.
std::string Narrow(const TChar* text) {
  std::string out;
  for (; *text; ++text)
    out += static_cast<char>(*text);
  return out;
}

// Keys go to the control under the pointer.
void PointInto(HWND window) {
  // Fifty pixels in from the editor's top-left corner, turned into screen coordinates because
  // SetCursorPos takes screen coordinates.
  POINT p{50, 50};
  ClientToScreen(window, &p);
  SetCursorPos(p.x, p.y);
}

// One real top-level window stands for the host's parent window. It is made once: under Wine
// without a window manager, destroying a shown top-level window waits for the X server.
HWND HostWindow() {
  // The static initialiser runs on the first call only, so every test shares this window and it is
  // never destroyed; at 900 x 700 it is larger than any editor size the tests set, up to 700 x
  // 500.
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QnTestHostWindow";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                           0, 0, 900, 700, nullptr, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

class ViewTest : public ::testing::Test {
protected:
  // The editor log is reset first so counts from an earlier test cannot leak in; the last check
  // proves that earlier test left no editor window in the shared parent.
  void SetUp() override {
    GetEditorLog() = {};
    plug = new vst3fixture::FixturePlugin();
    ASSERT_EQ(plug->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    ASSERT_EQ(plug->setComponentHandler(static_cast<IComponentHandler*>(&handler)), kResultOk);
    parent = HostWindow();
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(Child(), nullptr);
  }
  // The view is released before terminate so its reference on the plug-in goes first; the two
  // checks then catch an editor window or a control that outlived the test.
  void TearDown() override {
    if (view) view->release();
    plug->terminate();
    plug->release();
    EXPECT_EQ(Child(), nullptr);
    EXPECT_EQ(GetEditorLog().controlsAlive, 0);
  }

  // Storing the view lets TearDown release it; a test that releases the view itself sets it back
  // to nullptr so it is not released twice.
  IPlugView* Create() {
    view = plug->createView(ViewType::kEditor);
    return view;
  }
  // The host window holds nothing but the editor, so its first child is the editor window or null
  // when none is open.
  HWND Child() const { return GetWindow(parent, GW_CHILD); }

  HostApplication host;
  MenuComponentHandler handler;
  PlugFrame frame;
  ifx::IPluginVST3* plug = nullptr;
  IPlugView* view = nullptr;
  HWND parent = nullptr;
};

TEST_F(ViewTest, OnlyTheEditorViewIsMadeAndItHoldsThePlugin) {
  EXPECT_EQ(plug->createView("other"), nullptr);
  EXPECT_EQ(plug->createView(nullptr), nullptr);
  const int32 before = plug->getRefCount();
  ASSERT_NE(Create(), nullptr);
  // A view holds one reference on the plug-in, and releasing the view gives it back, as the checks
  // after release show.
  EXPECT_EQ(plug->getRefCount(), before + 1);
  EXPECT_NE(plug->GetView(), nullptr);

  void* obj = nullptr;
  // The content-scale interface is there before any attach; queryInterface adds a reference, which
  // is dropped at once.
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
  static_cast<IPlugViewContentScaleSupport*>(obj)->release();
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultOk);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);

  view->release();
  view = nullptr;
  EXPECT_EQ(plug->getRefCount(), before);
  EXPECT_EQ(plug->GetView(), nullptr);

  // Without a view the editor's size request is only stored.
  EXPECT_TRUE(plug->ResizeHostView(800, 600));
  EXPECT_EQ(plug->GetEditorWidth(), 800);
  EXPECT_EQ(plug->GetEditorHeight(), 600);
}

TEST_F(ViewTest, AttachedOpensTheEditorInTheParentAndRemovedClosesIt) {
  ASSERT_NE(Create(), nullptr);
  // A platform type other than HWND is answered with kResultOk, yet no editor or child window is
  // made.
  EXPECT_EQ(view->attached(parent, kPlatformTypeNSView), kResultOk);
  EXPECT_EQ(plug->GetUI(), nullptr);
  EXPECT_EQ(Child(), nullptr);

  // Two rounds show that after removed a second attached builds the editor again, with its control
  // counted back to one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
    ASSERT_NE(plug->GetUI(), nullptr);
    HWND child = Child();
    ASSERT_NE(child, nullptr);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    EXPECT_EQ(std::wstring(cls), L"IPluginWndClass");
    RECT r{};
    GetClientRect(child, &r);
    // 400 x 300 is the editor's starting size, the same size getSize reports in the next test.
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
    EXPECT_EQ(GetEditorLog().controlsAlive, 1);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(plug->GetUI(), nullptr);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetEditorLog().controlsAlive, 0);
  }

  // Released while still attached: the editor window goes with the view.
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  ASSERT_NE(Child(), nullptr);
  // Releasing the view is enough to close an editor that was never removed.
  view->release();
  view = nullptr;
  EXPECT_EQ(Child(), nullptr);
  EXPECT_EQ(plug->GetUI(), nullptr);
}

TEST_F(ViewTest, SizeIsNegotiatedWithTheHost) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(view->setFrame(&frame), kResultTrue);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.left, 0);
  EXPECT_EQ(size.top, 0);
  EXPECT_EQ(size.right, 400);
  EXPECT_EQ(size.bottom, 300);
  // The editor is resizable, so the host may call checkSizeConstraint and onSize.
  EXPECT_EQ(view->canResize(), kResultOk);

  // left and top are kept and only right and bottom move: a width of 5 is raised to 393 (10 + 393
  // = 403) and a height of 5 to 266; for the too-large case the width 8995 is cut to 3540, so
  // right becomes 5 + 3540 = 3545, and the height becomes 2400.
  const struct {
    ViewRect in, out;
  } cases[] = {
      {{10, 20, 15, 25}, {10, 20, 403, 286}},   // too small: widened to the limits
      {{0, 0, 500, 400}, {0, 0, 500, 400}},     // inside: unchanged
      {{5, 5, 9000, 9000}, {5, 5, 3545, 2405}}, // too large
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       {INT32_MIN, INT32_MIN, INT32_MIN + 3540, INT32_MIN + 2400}},
  };
  for (const auto& c : cases) {
    ViewRect r = c.in;
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }

  ViewRect edge(INT32_MAX - 10, 0, INT32_MAX, 10); // widened past what 32 bits hold: refused, unchanged
  // Raising the width 10 to the minimum 393 would put right at INT32_MAX - 10 + 393, past int32,
  // so the call fails with kInvalidArgument.
  EXPECT_EQ(view->checkSizeConstraint(&edge), kInvalidArgument);
  EXPECT_EQ(edge.right, INT32_MAX);
  EXPECT_EQ(edge.bottom, 10);

  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  // A null rect is answered with kResultFalse.
  EXPECT_EQ(view->onSize(nullptr), kResultFalse);
  ViewRect bigger(0, 0, 600, 450);
  // The host's onSize resizes the editor window's client area and what getSize reports.
  ASSERT_EQ(view->onSize(&bigger), kResultOk);
  RECT client{};
  GetClientRect(Child(), &client);
  EXPECT_EQ(client.right, 600);
  EXPECT_EQ(client.bottom, 450);
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right, 600);
  EXPECT_EQ(size.bottom, 450);
  EXPECT_TRUE(frame.requests.empty()); // the host's own resize is not asked back

  // The editor asks the host for a size through the frame, once per change.
  EXPECT_TRUE(plug->ResizeHostView(700, 500));
  EXPECT_TRUE(plug->ResizeHostView(700, 500));
  // PlugFrame::resizeView appends each call to requests before anything else, so a single entry
  // proves the repeated 700 x 500 never reached the frame.
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].first, view);
  EXPECT_EQ(frame.requests[0].second.right, 700);
  EXPECT_EQ(frame.requests[0].second.bottom, 500);
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right, 700);
  EXPECT_EQ(size.bottom, 500);
  // Only removed here; TearDown releases the view.
  view->removed();
}

TEST_F(ViewTest, TheEditorTakesTheSizeTheHostGivesForItsRequest) {
  // The editor asks for 700 x 500 (its corner handle, say) while the view is 400 x 300.
  const struct {
    const char* what;
    PlugFrame::Behaviour behaviour;
    int32 w, h; // what getSize and the editor window have once the request returned
  } cases[] = {
      {"onSize inside resizeView", PlugFrame::kResizeNow, 700, 500},
      {"onSize later", PlugFrame::kResizeLater, 700, 500},
      {"less than asked", PlugFrame::kGiveAtMost, 650, 480},
      {"refused", PlugFrame::kRefuse, 400, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Create(), nullptr);
    frame.behaviour = c.behaviour;
    // The limits matter only for kGiveAtMost: 700 x 500 becomes min(700, 650) x min(500, 480) =
    // 650 x 480, which lies inside the editor's own limits, so checkSizeConstraint keeps it.
    frame.maxWidth = 650;
    frame.maxHeight = 480;
    frame.requests.clear();
    frame.given.clear();
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
    ViewRect start(0, 0, 400, 300); // the host's window, whatever the last case left
    // The host's onSize puts the view back to 400 x 300, whatever size the previous case left.
    ASSERT_EQ(view->onSize(&start), kResultOk);
    // The editor's own resize is what sends the request to the frame.
    plug->GetUI()->Resize(700, 500, 1.f, true);
    ASSERT_EQ(frame.requests.size(), 1u);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    // With kResizeLater resizeView returns kResultTrue without calling onSize, yet the view
    // already reports 700 x 500: the editor takes a true answer as the size being granted, and
    // with kRefuse it keeps 400 x 300.
    EXPECT_EQ(size.getWidth(), c.w);
    EXPECT_EQ(size.getHeight(), c.h);
    RECT client{};
    GetClientRect(Child(), &client);
    EXPECT_EQ(client.right, c.w);
    EXPECT_EQ(client.bottom, c.h);
    // The onSize that comes later changes nothing: it gives what the editor has.
    MSG msg;
    // Dispatching messages lets the WM_APP posted for kResizeLater run the deferred onSize; the
    // limit of 100 passes keeps a lost message from hanging the test.
    for (int i = 0; i < 100 && frame.Pending() > 0; ++i)
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(frame.Pending(), 0u);
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), c.w);
    EXPECT_EQ(size.getHeight(), c.h);
    GetClientRect(Child(), &client);
    EXPECT_EQ(client.right, c.w);
    EXPECT_EQ(client.bottom, c.h);
    view->removed();
    // The frame is detached before release, and the fixture's view pointer is cleared so the next
    // case and TearDown start clean.
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
  }
}

TEST_F(ViewTest, ContentScaleReachesTheOpenEditor) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  // The factor is passed on to the open editor as its screen scale.
  EXPECT_EQ(scale->setContentScaleFactor(2.f), kResultOk);
  EXPECT_FLOAT_EQ(plug->GetUI()->GetScreenScale(), 2.f);
  scale->release();
  view->removed();
  EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk); // closed: nothing to scale
}

TEST_F(ViewTest, KeysReachTheEditor) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  PointInto(Child());
  EXPECT_EQ(view->onKeyDown(0, ifx::kHostKeyF1 + 4, 0), kResultOk);
  EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultOk);
  // kHostKeyF1 + 4 reaches the editor as 116, the Windows virtual key of F5, and the character a
  // as the key 'A'.
  EXPECT_EQ(GetEditorLog().keysDown, (std::vector<int32_t>{116, 'A'}));
  view->removed();
  EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse); // no editor to take it
}

// Builds its own plug-in outside the fixture, with a host whose name makes GetHost report 1, and
// cleans up in the same order as TearDown.
TEST(ViewHostOneTest, OnlyTheSpaceKeyIsTakenFromHostOne) {
  GetEditorLog() = {};
  HostApplication host(u"REAPER64");
  auto* plug = new vst3fixture::FixturePlugin();
  ASSERT_EQ(plug->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  ASSERT_EQ(plug->GetHost(), 1);
  IPlugView* view = plug->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  HWND parent = HostWindow();
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  PointInto(GetWindow(parent, GW_CHILD));
  // For host 1 every key but space is answered with kResultFalse, leaving it to the host, and only
  // space reaches the editor.
  EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(view->onKeyDown(0, ifx::kHostKeyFirstAscii + 17, 0), kResultFalse); // A
  EXPECT_EQ(view->onKeyDown(u' ', ifx::kHostKeySpace, 0), kResultOk);
  EXPECT_EQ(GetEditorLog().keysDown, (std::vector<int32_t>{32}));
  view->removed();
  view->release();
  plug->terminate();
  plug->release();
}

TEST(ViewKeysTest, HostKeysBecomeWindowsKeysWithText) {
  // Each row gives the host number, the character and key code the host passes, the modifier bits
  // (1 gives S, 2 gives A, 4 gives C), whether the key is taken, the expected virtual key, the
  // UTF-8 text and the three modifier flags.
  const struct {
    int32_t host;
    char16_t c;
    int16_t code, mods;
    bool passed;
    int32_t vk;
    const char* text;
    bool S, C, A;
  } cases[] = {
      {0, 0, ifx::kHostKeyBack, 0, true, 8, "", false, false, false},
      {0, 0, ifx::kHostKeyReturn, 0, true, 13, "", false, false, false},
      {0, 0, ifx::kHostKeyEnter, 0, true, 13, "", false, false, false},
      {0, 0, ifx::kHostKeyNext, 0, true, 34, "", false, false, false},
      {0, 0, ifx::kHostKeyPageDown, 0, true, 34, "", false, false, false},
      {0, 0, ifx::kHostKeyPageUp, 0, true, 33, "", false, false, false},
      {0, 0, ifx::kHostKeyHelp, 0, true, 47, "", false, false, false},
      {0, 0, ifx::kHostKeyNumpad0 + 9, 0, true, 105, "", false, false, false},
      {0, 0, ifx::kHostKeyDivide, 0, true, 111, "", false, false, false},
      {0, 0, ifx::kHostKeyF1 + 11, 0, true, 123, "", false, false, false},
      {0, 0, ifx::kHostKeyScroll, 0, true, 145, "", false, false, false},
      {0, 0, ifx::kHostKeyAlt, 0, true, 18, "", false, false, false},
      {0, 0, ifx::kHostKeySpace, 1 | 2 | 4, true, 32, " ", true, true, true},
      {0, 0, ifx::kHostKeyFirstAscii + 17, 1, true, 'A', "A", true, false, false},
      {0, 0, ifx::kHostKeyFirstAscii, 0, true, '0', "0", false, false, false},
      {0, u'=', ifx::kHostKeyEquals, 0, true, VK_OEM_PLUS, "=", false, false, false},
      {0, u'\u00e9', 0, 2, true, -1, "\xc3\xa9", false, false, true},
      {0, u'\u20ac', 0, 4, true, -1, "\xe2\x82\xac", false, true, false},
      {0, 0, 200, 0, true, 120, "x", false, false, false},
      {0, 0, ifx::kHostKeyEquals + 20, 0, true, 0, "", false, false, false},
      {1, u'a', 0, 0, false, 0, "", false, false, false},
      {1, 0, ifx::kHostKeyReturn, 0, false, 0, "", false, false, false},
      {1, u' ', ifx::kHostKeySpace, 1, true, 32, " ", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << c.host << " code " << c.code << " char " << int(c.c));
    ifx::igraphics::KeyEvent ev;
    ASSERT_EQ(ifx::MakeHostKeyEvent(c.host, c.c, c.code, c.mods, ev), c.passed);
    if (!c.passed) continue;
    // A virtual key of -1 marks rows whose key is not checked, those that arrive as a character
    // only.
    if (c.vk >= 0) {
      EXPECT_EQ(ev.vk, c.vk);
    }
    EXPECT_STREQ(ev.utf8, c.text);
    EXPECT_EQ(ev.S, c.S);
    EXPECT_EQ(ev.C, c.C);
    EXPECT_EQ(ev.A, c.A);
  }
}

TEST_F(ViewTest, RightClickOnAParameterShowsTheHostMenuForIt) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(nullptr);
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
  scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  // At scale 2 the press at (30.4, 11) in editor coordinates becomes the host's popup position 60,
  // 22: 30.4 x 2 = 60.8 is cut to 60 and 11 x 2 = 22.
  scale->setContentScaleFactor(2.f);
  scale->release();

  ifx::igraphics::PointerRecord press;
  press.x = 30.4f;
  press.y = 11.f;
  press.ms.R = true;
  plug->GetUI()->OnMouseDown({press});

  ASSERT_EQ(handler.menusCreated, 1);
  EXPECT_EQ(handler.menuView, view);
  // The control under the press is bound to the fixture's gain parameter, so the host menu is
  // asked for that parameter.
  EXPECT_EQ(handler.menuParam, vst3fixture::kGain);
  EXPECT_EQ(handler.menu.popups, 1);
  EXPECT_EQ(handler.menu.popupX, 60);
  EXPECT_EQ(handler.menu.popupY, 22);
  const struct {
    int32 tag, flags;
    const char* name;
  } items[] = {{0, 0, "One"}, {1, 10, "Sub"}, {2, 0, "A"}, {3, 0, "B"}, {4, 17, "Sub"}, {5, 0, "Two"}};
  ASSERT_EQ(handler.menu.entries.size(), 6u);
  IControl* control = plug->GetUI()->GetControl(1);
  for (size_t i = 0; i < 6; ++i) {
    const auto& e = handler.menu.entries[i];
    EXPECT_EQ(e.item.tag, items[i].tag);
    EXPECT_EQ(e.item.flags, items[i].flags);
    EXPECT_EQ(Narrow(e.item.name), items[i].name);
    // Every item targets the control itself, so the host's choice goes straight back to it.
    EXPECT_EQ(e.target, static_cast<IContextMenuTarget*>(control));
  }

  // The user picks B: the host calls the item's target with its tag.
  EXPECT_EQ(handler.menu.entries[3].target->executeMenuItem(3), kResultOk);
  // The control logs the tag it was called with.
  EXPECT_EQ(GetEditorLog().hostItems, (std::vector<int32_t>{3}));
  view->removed();
}

TEST(HostContextMenuTest, ModelFlagsBecomeHostFlags) {
  IPopupMenu sub;
  sub.AddItem("In");
  IPopupMenu menu;
  menu.AddItem("Plain");
  menu.AddItem("Greyed", MenuEntry::kGreyed);
  menu.AddItem("Checked", MenuEntry::kChecked);
  menu.AddItem("Both", MenuEntry::kGreyed | MenuEntry::kChecked);
  menu.AddItem("Disabled", MenuEntry::kDisabled | MenuEntry::kChecked);
  menu.AddSeparator();
  menu.AddItem(static_cast<const char*>(nullptr));
  menu.AddItem("Group")->SetSubmenu(&sub);
  ContextMenu host;
  int32_t tag = 7;
  // Tags are handed out from 7 upward, and tag is left at the next free value.
  ifx::FillHostContextMenu(host, menu, nullptr, tag);
  const struct {
    int32 tag, flags;
    const char* name;
  } items[] = {{7, 0, "Plain"}, {8, 2, "Greyed"}, {9, 4, "Checked"}, {10, 6, "Both"}, {11, 6, "Disabled"},
               {12, 1, ""},     {13, 0, ""},      {14, 10, "Group"}, {15, 0, "In"},   {16, 17, "Group"}};
  ASSERT_EQ(host.entries.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host.entries[i].item.tag, items[i].tag);
    EXPECT_EQ(host.entries[i].item.flags, items[i].flags);
    EXPECT_EQ(Narrow(host.entries[i].item.name), items[i].name);
  }
  // Ten entries use tags 7 to 16, so the next free tag is 17.
  EXPECT_EQ(tag, 17);
}

TEST_F(ViewTest, WithoutComponentHandler3NoMenuIsShown) {
  ComponentHandler plain;
  // A plain ComponentHandler does not answer IComponentHandler3, which the menu needs.
  ASSERT_EQ(plug->setComponentHandler(&plain), kResultOk);
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  ifx::igraphics::PointerRecord press;
  press.ms.R = true;
  plug->GetUI()->OnMouseDown({press});
  // The fixture's menu handler is no longer the component handler, so it sees no menu created.
  EXPECT_EQ(handler.menusCreated, 0);
  // The prompt menu is still filled with its three items; there is just no host menu to hand them
  // to.
  EXPECT_EQ(plug->GetUI()->GetPromptMenu().NItems(), 3); // filled, handed to nobody
  view->removed();
}

TEST_F(ViewTest, ControlsAreCountedObjectsTheHostMayHold) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
  IControl* control = plug->GetUI()->GetControl(1);
  EXPECT_TRUE(control->isTypeOf("IControl"));
  EXPECT_TRUE(control->isTypeOf("FObject"));
  // With false as the second argument only the control's own class name matches, not a base class.
  EXPECT_FALSE(control->isTypeOf("FObject", false));
  void* obj = nullptr;
  ASSERT_EQ(control->queryInterface(IContextMenuTarget::iid, &obj), kResultOk);
  EXPECT_EQ(obj, static_cast<IContextMenuTarget*>(control));
  // Two references: the editor's and the one queryInterface just added.
  EXPECT_EQ(control->getRefCount(), 2);

  // Closing the editor lets go of the control; the host's reference keeps it alive.
  view->removed();
  // After removed only the host's reference remains, so one control is still alive and can still
  // run a menu item.
  EXPECT_EQ(GetEditorLog().controlsAlive, 1);
  EXPECT_EQ(static_cast<IContextMenuTarget*>(obj)->executeMenuItem(4), kResultOk);
  EXPECT_EQ(GetEditorLog().hostItems, (std::vector<int32_t>{4}));
  static_cast<IContextMenuTarget*>(obj)->release();
  // Dropping the last reference frees the control.
  EXPECT_EQ(GetEditorLog().controlsAlive, 0);
}

} // namespace
