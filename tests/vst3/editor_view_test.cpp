// The equaliser's editor in the plug-in module as a host shows it: sizes the view promises and
// keeps, the corner handle and the display's scale through the host's frame (however the host
// answers a resize request), a host window beyond what the editor fills, the tooltip, and a view
// that cannot open its window; what a person sees of it is read from the X screen. Everything
// goes through the VST3 interfaces of the loaded module and real window messages to the editor
// window.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugin/param_table.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "tests/graphics/win/win_test_support.h"
#include "tests/screen/x_screen.h"
#include "tests/vst3/vst3_host.h"

using namespace vst3host;

namespace {

// The host's parent window, made once: under Wine without a window manager, destroying a
// shown top-level window waits for the X server.
HWND gHost = nullptr;
HWND HostWindow() {
  if (!gHost)
    gHost = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                            1800, 1250, nullptr, nullptr, nullptr, nullptr);
  return gHost;
}

SIZE ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return SIZE{r.right, r.bottom};
}

// Runs the message loop for a while (the editor redraws its graph every frame, so the queue
// is never empty for long).
void Pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  while (static_cast<int32_t>(end - GetTickCount()) > 0) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else {
      Sleep(5);
    }
  }
}

// Dispatches what is queued now (bounded: the editor queues a frame after every frame).
void PumpQueued() {
  MSG msg;
  for (int i = 0; i < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A host's own window whose client area is the view, sized by the host; it paints its background
// white where the view does not cover it. Made once (see HostWindow); without a frame, so that
// the editor's largest size fits on the screen.
HWND SizingHostWindow() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"QnTestSizingHost";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"Host", WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 400,
                           300, nullptr, nullptr, wc.hInstance, nullptr);
  }();
  return window;
}

void SetClientSize(HWND window, int32 w, int32 h) {
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the X screen shows. xwd shows some of Wine's windows black (popups, and top-level windows
// made once the process has an OpenGL context): the screen's own picture is read instead.
std::string CaptureScreen(qntest::Picture& out) {
  return qntest::CaptureXRoot(out, QN_X_ROOT_IMAGE);
}

// The X screen shows the picture at the top left of the window's client area (bounded wait: frames
// may be late on a busy machine).
void ExpectScreenShows(HWND window, const std::function<qntest::Picture()>& picture) {
  const RECT area = qntest::ScreenRect(window);
  qntest::Picture screen;
  std::string error;
  const qntest::Comparison shown = qntest::WaitForScreen(
      CaptureScreen, POINT{area.left, area.top}, picture, [] { Pump(50); }, screen, error);
  ASSERT_EQ(error, "");
  EXPECT_GT(shown.matching, 0.999) << "black: " << shown.black;
}

// Points of the editor (editor units) with the colour they show at any scale: a cut, shifted or
// half-drawn editor misses them.
const struct Probe {
  const char* what;
  float x, y;
  uint32_t rgb;
} kProbes[] = {
    {"backdrop, top left", 5, 5, 0x232C31},
    {"backdrop, right margin low down", 1165, 740, 0x131A1F},
    {"control panel between columns", 777, 600, 0x1B2328},
};

// The picture is the whole editor drawn at `scale`, its corner handle in the bottom right corner.
void ExpectWholeEditor(const qntest::Picture& p, float scale) {
  auto similar = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d > 8 || d < -8) return false;
    }
    return true;
  };
  for (const Probe& probe : kProbes) {
    const int32_t x = static_cast<int32_t>(probe.x * scale), y = static_cast<int32_t>(probe.y * scale);
    ASSERT_TRUE(x < p.w && y < p.h) << probe.what;
    EXPECT_TRUE(similar(p.At(x, y), probe.rgb)) << probe.what << std::hex << ": " << p.At(x, y);
  }
  // The handle, in any of its three colours (resting, pointer over, dragged).
  const uint32_t corner = p.At(p.w - 2, p.h - 2);
  EXPECT_TRUE(similar(corner, 0x364349) || similar(corner, 0x69CCC2) || similar(corner, 0xD7A56D))
      << std::hex << corner;
}

class EditorViewTest : public ::testing::Test, protected LoadedPlugin {
protected:
  EditorViewTest() : LoadedPlugin(WindowsPath(QN_MODULE_PATH)) {}
  void SetUp() override {
    ASSERT_EQ(Open(), "");
    view = plug.controller->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
  }
  void TearDown() override {
    if (view) {
      if (Editor()) view->removed();
      view->setFrame(nullptr);
      view->release();
    }
    Close();
    gHost = nullptr;
  }
  HWND Editor() const { return GetWindow(HostWindow(), GW_CHILD); }
  // As a host opens the view in its own window: the window takes the view's size and comes up
  // (over the windows of the tests before), the frame resizes it from then on, and the view is
  // attached. The editor's window, or null.
  HWND OpenInSizingHost() {
    HWND host = SizingHostWindow();
    ViewRect size;
    if (!host || view->getSize(&size) != kResultOk) return nullptr;
    SetClientSize(host, size.getWidth(), size.getHeight());
    SetWindowPos(host, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    frame.window = host;
    if (view->attached(host, kPlatformTypeHWND) != kResultOk) return nullptr;
    Pump(100);
    return GetWindow(host, GW_CHILD);
  }
  // The host was last asked for w x h, the view reports it and the editor window has it.
  void ExpectEditorSize(int32 w, int32 h) {
    ASSERT_FALSE(frame.requests.empty());
    EXPECT_EQ(frame.requests.back().second.getWidth(), w);
    EXPECT_EQ(frame.requests.back().second.getHeight(), h);
    ViewRect r;
    EXPECT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), w);
    EXPECT_EQ(r.getHeight(), h);
    const SIZE client = ClientSize(Editor());
    EXPECT_EQ(client.cx, w);
    EXPECT_EQ(client.cy, h);
  }

  PlugFrame frame;
  IPlugView* view = nullptr;
};

TEST_F(EditorViewTest, TheSizesItPromisesAreFilledWithoutAskingTheHostAgain) {
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  ASSERT_NE(Editor(), nullptr);
  // As a host resizing the view: it asks the constraint, then sets what it was given.
  const struct {
    int32 w, h;       // what the user dragged to
    int32 outW, outH; // what the view takes: the editor's shape, scales 0.85 to 1.5
  } cases[] = {
      {5, 5, 1003, 680},      {9000, 9000, 1770, 1200}, {1400, 900, 1328, 900},  {1100, 1000, 1100, 746},
      {1416, 960, 1416, 960}, {1180, 800, 1180, 800},   {1004, 2000, 1004, 681}, {1769, 1199, 1769, 1199},
  };
  for (const auto& c : cases) {
    ViewRect r(10, 20, 10 + c.w, 20 + c.h);
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.getWidth(), c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(r.getHeight(), c.outH) << c.w << "x" << c.h;
    ASSERT_EQ(view->onSize(&r), kResultOk);
    const SIZE editor = ClientSize(Editor());
    EXPECT_EQ(editor.cx, r.getWidth()) << c.w << "x" << c.h;
    EXPECT_EQ(editor.cy, r.getHeight()) << c.w << "x" << c.h;
    // A host runs its message loop between two sizes (Wine's X windows need it: resizing a GL
    // window again and again without it ends in an X error).
    Pump(30);
  }
  EXPECT_TRUE(frame.requests.empty());

  // At a content scale of 1.5 the same holds in the host's pixels.
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
  scale->release();
  frame.requests.clear();
  for (int32 w : {900, 1504, 1505, 1800, 2655, 4000}) {
    ViewRect r(0, 0, w, 3000);
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultOk);
    ASSERT_EQ(view->onSize(&r), kResultOk);
    const SIZE editor = ClientSize(Editor());
    EXPECT_EQ(editor.cx, r.getWidth()) << w;
    EXPECT_EQ(editor.cy, r.getHeight()) << w;
    Pump(30);
    EXPECT_GE(r.getWidth(), 1504) << w;
    EXPECT_LE(r.getWidth(), 2655) << w;
  }
  EXPECT_TRUE(frame.requests.empty());
}

TEST_F(EditorViewTest, TheCornerHandleScalesTheEditorThroughTheHostsFrame) {
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  Pump(100);
  // From the middle of the 20-pixel handle out to 1.2 times the distance from the corner.
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1170, 790));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1287, 869));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1404, 948));
  SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(1404, 948));
  ExpectEditorSize(1416, 960);
  // Every request the host answered with onSize was one the editor could fill as it was.
  for (const auto& request : frame.requests) {
    ViewRect r = request.second;
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), request.second.getWidth());
    EXPECT_EQ(r.getHeight(), request.second.getHeight());
  }
}

TEST_F(EditorViewTest, AHostThatGivesLessThanAskedGetsAnEditorOfTheSizeItGave) {
  // A host on a smaller screen: of what the editor asks for it gives at most 1600 x 1100, fitted
  // by the view's constraint, from inside the request.
  frame.behaviour = PlugFrame::kGiveAtMost;
  frame.maxWidth = 1600;
  frame.maxHeight = 1100;
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  Pump(100);
  auto expectGiven = [&](const char* after) {
    SCOPED_TRACE(after);
    ASSERT_FALSE(frame.given.empty());
    const ViewRect given = frame.given.back();
    EXPECT_LE(given.getWidth(), 1600);
    EXPECT_LE(given.getHeight(), 1100);
    ViewRect r;
    EXPECT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), given.getWidth());
    EXPECT_EQ(r.getHeight(), given.getHeight());
    const SIZE client = ClientSize(editor);
    EXPECT_EQ(client.cx, given.getWidth());
    EXPECT_EQ(client.cy, given.getHeight());
  };
  // The corner handle dragged to twice the size, then the display's scale to 1.5.
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1170, 790));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1755, 1185));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2340, 1580));
  SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(2340, 1580));
  Pump(30);
  expectGiven("corner drag");
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &obj), kResultOk);
  auto* scale = static_cast<IPlugViewContentScaleSupport*>(obj);
  EXPECT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
  scale->release();
  Pump(30);
  expectGiven("content scale 1.5");
}

TEST_F(EditorViewTest, TheCornerDragResizesTheHostWindowHoweverTheHostAnswers) {
  // What the host's window, the view's getSize and the editor show after the corner handle was
  // dragged from (1170, 790) out to 1.2 times that and back again.
  const struct {
    const char* what;
    PlugFrame::Behaviour behaviour;
    int32 outW, outH; // 0: as the host gave it; -1: as before
  } cases[] = {
      {"resizes its window and calls onSize inside resizeView", PlugFrame::kResizeNow, 1416, 960},
      {"resizes its window and calls onSize from its message loop", PlugFrame::kResizeLater, 1416, 960},
      {"gives at most 1300 x 900", PlugFrame::kGiveAtMost, 0, 0},
      {"refuses", PlugFrame::kRefuse, -1, -1},
  };
  HWND host = SizingHostWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame.behaviour = c.behaviour;
    frame.maxWidth = 1300;
    frame.maxHeight = 900;
    frame.requests.clear();
    frame.given.clear();
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    HWND editor = OpenInSizingHost();
    ASSERT_NE(editor, nullptr);

    // The host's message loop runs between two moves of the pointer.
    auto drag = [&](POINT from, POINT to) {
      SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
      for (int step = 1; step <= 2; ++step) {
        const LONG x = from.x + (to.x - from.x) * step / 2, y = from.y + (to.y - from.y) * step / 2;
        SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
        for (int i = 0; i < 100 && frame.Pending() > 0; ++i)
          PumpQueued();
        EXPECT_EQ(frame.Pending(), 0u);
      }
      SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    };
    // The host's window, getSize and the editor window have one size, and the screen shows
    // the whole editor at it in the host's window.
    auto expectAgreed = [&](int32 w, int32 h, const char* after) {
      SCOPED_TRACE(after);
      const SIZE hostSize = ClientSize(host), editorSize = ClientSize(editor);
      ViewRect r;
      EXPECT_EQ(view->getSize(&r), kResultOk);
      EXPECT_EQ(hostSize.cx, w);
      EXPECT_EQ(hostSize.cy, h);
      EXPECT_EQ(r.getWidth(), w);
      EXPECT_EQ(r.getHeight(), h);
      EXPECT_EQ(editorSize.cx, w);
      EXPECT_EQ(editorSize.cy, h);
      const RECT area = qntest::ScreenRect(host);
      EXPECT_EQ(qntest::ScreenRect(editor).left, area.left);
      EXPECT_EQ(qntest::ScreenRect(editor).top, area.top);
      ExpectScreenShows(host, [&] { return qntest::ReadClient(editor); });
      ExpectWholeEditor(qntest::ReadClient(editor), static_cast<float>(w) / 1180.f);
    };

    drag(POINT{1170, 790}, POINT{1404, 948});
    int32 w = c.outW, h = c.outH;
    if (w < 0) {
      w = size.getWidth();
      h = size.getHeight();
      EXPECT_TRUE(frame.given.empty());
    } else if (w == 0) {
      ASSERT_FALSE(frame.given.empty());
      w = frame.given.back().getWidth();
      h = frame.given.back().getHeight();
      EXPECT_LE(w, 1300);
      EXPECT_LE(h, 900);
      EXPECT_GT(w, 1180);
    }
    expectAgreed(w, h, "dragged out");
    EXPECT_FALSE(frame.requests.empty());

    // Back from the handle where it is now to where the drag began.
    drag(POINT{w * 1170 / 1180, h * 790 / 800}, POINT{1170, 790});
    const SIZE back = ClientSize(host);
    EXPECT_NEAR(back.cx, 1180, 1);
    EXPECT_NEAR(back.cy, 800, 1);
    expectAgreed(back.cx, back.cy, "dragged back");
    ASSERT_EQ(view->removed(), kResultOk);
  }
}

TEST_F(EditorViewTest, AHostWindowBeyondWhatTheEditorFillsHasTheWholeEditorAtItsTopLeft) {
  // The user drags the host's own frame; the host sizes its window and calls onSize with it,
  // without asking the view's constraint first.
  HWND editor = OpenInSizingHost();
  ASSERT_NE(editor, nullptr);
  HWND host = SizingHostWindow();
  const struct {
    int32 w, h;
    bool asksBack; // beyond the largest scale: the editor asks for the size it fills
  } cases[] = {
      {1500, 900, false}, {1180, 1000, false}, {1100, 700, false}, {1300, 800, false}, {1900, 1200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    frame.requests.clear();
    SetClientSize(host, c.w, c.h);
    ViewRect given(0, 0, c.w, c.h);
    ASSERT_EQ(view->onSize(&given), kResultOk);
    // The editor fills what the constraint offers for that size, at its own shape.
    ViewRect fills(0, 0, c.w, c.h);
    ASSERT_EQ(view->checkSizeConstraint(&fills), kResultOk);
    const SIZE editorSize = ClientSize(editor), hostSize = ClientSize(host);
    EXPECT_EQ(editorSize.cx, fills.getWidth());
    EXPECT_EQ(editorSize.cy, fills.getHeight());
    EXPECT_EQ(frame.requests.size(), c.asksBack ? 1u : 0u);
    ViewRect r;
    EXPECT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), hostSize.cx);
    EXPECT_EQ(r.getHeight(), hostSize.cy);
    if (c.asksBack) {
      EXPECT_EQ(hostSize.cx, fills.getWidth());
      EXPECT_EQ(hostSize.cy, fills.getHeight());
    }
    // On the screen: the whole editor at the host window's top left, the host's own white around
    // it and nothing of the editor's earlier sizes.
    const RECT area = qntest::ScreenRect(host);
    EXPECT_EQ(qntest::ScreenRect(editor).left, area.left);
    EXPECT_EQ(qntest::ScreenRect(editor).top, area.top);
    auto expected = [&] {
      const qntest::Picture own = qntest::ReadClient(editor);
      qntest::Picture p;
      p.w = hostSize.cx;
      p.h = hostSize.cy;
      p.px.assign(static_cast<size_t>(p.w) * p.h, 0xFFFFFFu);
      for (int32_t y = 0; y < own.h && y < p.h; ++y)
        for (int32_t x = 0; x < own.w && x < p.w; ++x)
          p.px[static_cast<size_t>(y) * p.w + x] = own.At(x, y);
      return p;
    };
    ExpectScreenShows(host, expected);
    ExpectWholeEditor(qntest::ReadClient(editor), static_cast<float>(editorSize.cx) / 1180.f);
  }
}

// The pointer moved as a person's mouse moves it (screen pixels).
void MovePointer(POINT p) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(p.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
  in.mi.dy = MulDiv(p.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof(in));
}

TEST_F(EditorViewTest, TheTooltipShowsOnTheScreenAndLeavesTheEditorWholeWhenItCloses) {
  HWND editor = OpenInSizingHost();
  ASSERT_NE(editor, nullptr);
  HWND tip = qntest::EditorTooltip(editor);
  ASSERT_NE(tip, nullptr);
  // The pointer comes onto the phase menu and moves on inside it, then rests: the hover gives the
  // tip its text, and the next small move shows it.
  POINT over{600, 60};
  ClientToScreen(editor, &over);
  MovePointer(POINT{over.x - 200, over.y + 300});
  Pump(50);
  MovePointer(POINT{over.x - 2, over.y});
  Pump(50);
  MovePointer(over);
  for (int i = 0; i < 200 && qntest::TooltipText(tip, editor).empty(); ++i)
    Pump(20);
  ASSERT_NE(qntest::TooltipText(tip, editor), L"");
  MovePointer(POINT{over.x + 1, over.y});
  for (int i = 0; i < 200 && !IsWindowVisible(tip); ++i)
    Pump(20);
  ASSERT_TRUE(IsWindowVisible(tip));
  // Drawn on the screen, in its own colours: no black box.
  RECT tipRect{};
  GetWindowRect(tip, &tipRect);
  const COLORREF bk = GetSysColor(COLOR_INFOBK);
  const uint32_t tipColour = (uint32_t(GetRValue(bk)) << 16) | (uint32_t(GetGValue(bk)) << 8) | GetBValue(bk);
  qntest::Picture screen;
  int64_t background = 0, all = 0;
  for (int round = 0; round < 20 && background * 2 <= all; ++round) {
    Pump(50);
    ASSERT_EQ(CaptureScreen(screen), "");
    background = all = 0;
    for (LONG y = tipRect.top; y < tipRect.bottom; ++y)
      for (LONG x = tipRect.left; x < tipRect.right; ++x, ++all)
        background += x >= 0 && y >= 0 && x < screen.w && y < screen.h && screen.At(x, y) == tipColour;
  }
  EXPECT_GT(background * 2, all) << "of the tooltip's pixels " << background << " of " << all
                                 << " show its colour";

  // The pointer leaves the editor: the tooltip goes, and the screen shows the editor whole there.
  MovePointer(POINT{1700, 1100});
  for (int i = 0; i < 200 && IsWindowVisible(tip); ++i)
    Pump(20);
  ASSERT_FALSE(IsWindowVisible(tip));
  ExpectScreenShows(editor, [&] { return qntest::ReadClient(editor); });
}

TEST_F(EditorViewTest, AtADisplayOf144DpiTheHostIsAskedForTheScaledSize) {
  if (!qntest::InChildRun()) {
    qntest::DisplayDpi dpi(144);
    EXPECT_EQ(qntest::RunThisProgram("EditorViewTest.AtADisplayOf144DpiTheHostIsAskedForTheScaledSize"), 0);
    return;
  }
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  // The first frames take the display's scale: waited for, however late they come.
  for (int i = 0; i < 1000 && frame.requests.empty(); ++i)
    Pump(20);
  ExpectEditorSize(1770, 1200);
}

// A host timer (or a remote command) runs inside the modal loop of a menu the editor opened,
// and removes the view there. Under Wine's heap checking freed memory faults when it is read:
// the editor must use nothing it freed when the menu returns.
IPlugView* gRemovedInTimer = nullptr;
void CALLBACK RemoveViewInTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (gRemovedInTimer) gRemovedInTimer->removed();
  gRemovedInTimer = nullptr;
}

TEST_F(EditorViewTest, TheHostRemovingTheViewInsideTheEditorsMenuUsesNothingFreed) {
  // Wine takes its debug channels from the run's start (the test vst3_editor_view_heap_checked).
  char channels[64] = {};
  if (!GetEnvironmentVariableA("WINEDEBUG", channels, sizeof(channels)) || !std::strstr(channels, "+heap"))
    GTEST_SKIP() << "runs with WINEDEBUG=warn+heap (vst3_editor_view_heap_checked)";
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  Pump(100);
  gRemovedInTimer = view;
  SetTimer(nullptr, 0, 200, RemoveViewInTimer);
  // Ends the menu should it outlive its window.
  qntest::ModalDriver driver(L"#32768", [](HWND) { Sleep(400); });
  // The phase menu: the press opens it and returns when it closes.
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 60));
  driver.Join();
  EXPECT_EQ(gRemovedInTimer, nullptr);
  EXPECT_FALSE(IsWindow(editor));
  // The host can show the view again, and its menu works.
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  editor = Editor();
  ASSERT_NE(editor, nullptr);
  Pump(100);
  qntest::ModalDriver again(L"#32768", [](HWND menu) { qntest::MenuKey(menu, VK_ESCAPE); });
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 60));
  SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(600, 60));
  again.Join();
  EXPECT_TRUE(again.Found());
}

// The pixels of a rect of two read-backs differ.
bool Differ(const qntest::Picture& a, const qntest::Picture& b, const RECT& r) {
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (a.At(x, y) != b.At(x, y)) return true;
  return false;
}

TEST_F(EditorViewTest, AKnobHeldWhileTheHostChangesItsValueShowsTheHostsValueWhenLetGo) {
  // Band 1's frequency knob on the shape tab.
  const ParamID freq = qn::BandParam(0, qn::kBandFrequency);
  const RECT knob{46, 578, 220, 711};
  const int32 x = 133, y = 630;
  ASSERT_EQ(plug.controller->setParamNormalized(freq, 0.2), kResultOk);
  const std::vector<uint8_t> state = plug.GetState();
  ASSERT_FALSE(state.empty());
  const struct {
    const char* what;
    bool loadState;   // else automation
    bool captureLost; // else the button comes up
  } cases[] = {{"automation", false, false}, {"state load", true, false}, {"capture lost", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(plug.controller->setParamNormalized(freq, 0.5), kResultOk);
    ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
    HWND editor = Editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(qntest::PumpFrames(editor));
    handler.edits.clear();
    // A drag, then the host changes the value before the button comes up.
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 20));
    if (c.loadState)
      ASSERT_EQ(plug.SetState(state), kResultOk);
    else
      ASSERT_EQ(plug.controller->setParamNormalized(freq, 0.8), kResultOk);
    if (c.captureLost) {
      SetCapture(HostWindow());
      ReleaseCapture();
    } else {
      SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(x, y - 20));
    }
    // The knob puts the pointer back where it hid it: moved off, no hover frame is drawn. The
    // move reaches the editor now, not when the X server's event comes.
    POINT away{5, 795};
    SendMessageW(editor, WM_MOUSEMOVE, 0, MAKELPARAM(away.x, away.y));
    ClientToScreen(editor, &away);
    SetCursorPos(away.x, away.y);
    ASSERT_TRUE(qntest::PumpFrames(editor));
    const qntest::Picture shown = qntest::ReadClient(editor);
    int32 open = 0;
    for (const auto& e : handler.edits)
      open += e.kind == 'b' ? 1 : e.kind == 'e' ? -1 : 0;
    EXPECT_EQ(open, 0);
    // A fresh editor on the same values draws the knob the same.
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
    editor = Editor();
    ASSERT_TRUE(qntest::PumpFrames(editor));
    EXPECT_FALSE(Differ(shown, qntest::ReadClient(editor), knob));
    ASSERT_EQ(view->removed(), kResultOk);
  }
}

TEST_F(EditorViewTest, WithoutOpenGL2TheViewRefusesToAttach) {
  // Mesa reports the version it is told to when the whole run starts with it (the test
  // vst3_editor_view_without_gl2): an OpenGL 1.4 context has no shaders.
  char version[16] = {};
  if (!GetEnvironmentVariableA("MESA_GL_VERSION_OVERRIDE", version, sizeof(version)))
    GTEST_SKIP() << "runs with MESA_GL_VERSION_OVERRIDE=1.4 (vst3_editor_view_without_gl2)";
  EXPECT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(Editor(), nullptr);
  // The host may try again (the plug-in stays usable) and removes nothing it was refused.
  EXPECT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(Editor(), nullptr);
}

} // namespace
