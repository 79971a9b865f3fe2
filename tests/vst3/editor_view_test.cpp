// The equaliser's editor in the plug-in module as a host shows it: sizes the view promises and
// keeps, the corner handle and the display's scale through the host's frame, and a view that
// cannot open its window. Everything goes through the VST3 interfaces of the loaded module and
// real window messages to the editor window.
#include <gtest/gtest.h>

#include <cstring>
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
  if (!gHost) gHost = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                       0, 0, 1800, 1250, nullptr, nullptr, nullptr, nullptr);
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
      {5, 5, 1003, 680},        {9000, 9000, 1770, 1200}, {1400, 900, 1328, 900},
      {1100, 1000, 1100, 746},  {1416, 960, 1416, 960},   {1180, 800, 1180, 800},
      {1004, 2000, 1004, 681},  {1769, 1199, 1769, 1199},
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

TEST_F(EditorViewTest, AtADisplayOf144DpiTheHostIsAskedForTheScaledSize) {
  if (!qntest::InChildRun()) {
    qntest::DisplayDpi dpi(144);
    EXPECT_EQ(qntest::RunThisProgram("EditorViewTest.AtADisplayOf144DpiTheHostIsAskedForTheScaledSize"), 0);
    return;
  }
  ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
  Pump(300); // the first frames take the display's scale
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
    bool loadState; // else automation
    bool captureLost; // else the button comes up
  } cases[] = {{"automation", false, false}, {"state load", true, false}, {"capture lost", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(plug.controller->setParamNormalized(freq, 0.5), kResultOk);
    ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
    HWND editor = Editor();
    ASSERT_NE(editor, nullptr);
    Pump(100);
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
    // The knob puts the pointer back where it hid it: moved off, no hover frame is drawn.
    POINT away{5, 795};
    ClientToScreen(editor, &away);
    SetCursorPos(away.x, away.y);
    Pump(100);
    const qntest::Picture shown = qntest::ReadClient(editor);
    int32 open = 0;
    for (const auto& e : handler.edits)
      open += e.kind == 'b' ? 1 : e.kind == 'e' ? -1 : 0;
    EXPECT_EQ(open, 0);
    // A fresh editor on the same values draws the knob the same.
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(view->attached(HostWindow(), kPlatformTypeHWND), kResultOk);
    editor = Editor();
    Pump(100);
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
