// What the X screen shows, captured with xwd, against what the editor drew: the window layer
// under a real parent (frames, changed rects, exposure, a new scale), the plug-in's view in a
// host's window through the VST3 interfaces, and the standalone program.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "graphics/win/igraphics_win.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/screen/x_screen.h"
#include "tests/vst3/vst3_host.h"

#include "stb_image.h" // the renderer holds its implementation
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

using namespace ifx;
using namespace ifx::igraphics;
using qntest::Picture;

// Bounded: an editor that draws all the time never leaves the queue empty.
void Pump() {
  MSG msg;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 200 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

POINT TopLeft(const RECT& r) {
  return POINT{r.left, r.top};
}

// The pointer rests outside every window: no hover, no tooltip.
void ParkPointer() {
  SetCursorPos(0, 0);
}

void SavePng(const Picture& p, POINT at, int32_t w, int32_t h, const std::string& name) {
  std::vector<unsigned char> rgb;
  for (int32_t y = at.y; y < at.y + h; ++y)
    for (int32_t x = at.x; x < at.x + w; ++x) {
      const uint32_t v = x >= 0 && y >= 0 && x < p.w && y < p.h ? p.At(x, y) : 0;
      rgb.push_back(static_cast<unsigned char>(v >> 16));
      rgb.push_back(static_cast<unsigned char>(v >> 8));
      rgb.push_back(static_cast<unsigned char>(v));
    }
  stbi_write_png(name.c_str(), w, h, 3, rgb.data(), w * 3);
}

// Captures the screen until the area at `at` shows the picture (bounded: frames may be late on a
// busy machine), pumping this thread's messages in between. When it never does, both pictures
// are left as PNG files named after `name`.
qntest::Comparison WaitForScreen(const char* name, POINT at, const std::function<Picture()>& picture,
                                 std::string& error, double enough = 0.999) {
  Picture screen;
  const qntest::Comparison c =
      qntest::WaitForScreen(qntest::CaptureXScreen, at, picture, Pump, screen, error, enough);
  if (error.empty() && !(c.matching > enough)) {
    const Picture own = picture();
    SavePng(screen, at, own.w, own.h, std::string("screen_") + name + ".png");
    SavePng(own, POINT{0, 0}, own.w, own.h, std::string("screen_") + name + "_own.png");
  }
  return c;
}

// ---- The window layer ------------------------------------------------------------------------

class Swatch : public IControl {
public:
  Swatch(const Rect& r, const Color& c) : IControl(r), color(c) {}
  void Draw(IGraphics& g) override { g.FillRect(color, mRECT); }
  Color color;
};

class Delegate : public qntest::FakeDelegate {
public:
  explicit Delegate(qntest::Log& log) : FakeDelegate(log) {}
  void PopulateEditor(IGraphics* g) override {
    g->AttachControl(new Swatch(g->GetBounds(), Color(255, 200, 40, 0)));
    box = static_cast<Swatch*>(g->AttachControl(new Swatch(Rect(20, 20, 60, 50), Color(255, 0, 200, 0))));
  }
  Swatch* box = nullptr;
};

TEST(Screen, TheEditorWindowShowsItsFramesChangesExposureAndScale) {
  ParkPointer();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QnScreenParent";
  RegisterClassW(&wc);
  // Top-level windows stay to the end of the process: without a window manager destroying a
  // shown one waits for the X server.
  HWND parent =
      CreateWindowExW(0, L"QnScreenParent", L"Parent", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 60,
                      40, 700, 500, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(parent, nullptr);
  qntest::Log log;
  Delegate dlg(log);
  auto g = std::make_unique<IGraphicsWin>(dlg, 200, 150, 60, 1.5f);
  HWND wnd = static_cast<HWND>(g->OpenWindow(parent));
  ASSERT_NE(wnd, nullptr);
  EXPECT_TRUE(g->PresentsThroughGdi());   // under Wine
  KillTimer(wnd, IGraphicsWin::kTimerId); // every frame of this test is one of ours
  auto tick = [&] {
    SendMessageW(wnd, WM_TIMER, IGraphicsWin::kTimerId, 0);
    Pump();
  };
  auto own = [&] { return qntest::ReadClient(wnd); };
  std::string error;

  tick();
  const Picture first = own();
  ASSERT_EQ(first.w, 300);
  EXPECT_EQ(first.At(60, 50), 0x00C800u); // the box, (40, 33) units
  EXPECT_EQ(first.At(5, 5), 0xC82800u);
  qntest::Comparison c = WaitForScreen("editor_first", TopLeft(qntest::ScreenRect(wnd)), own, error);
  ASSERT_EQ(error, "");
  EXPECT_GT(c.matching, 0.999) << "black: " << c.black;

  // Only the box changes: the screen shows the new box and keeps the rest.
  dlg.box->color = Color(255, 0, 0, 220);
  dlg.box->SetDirty(false);
  tick();
  EXPECT_EQ(own().At(60, 50), 0x0000DCu);
  c = WaitForScreen("editor_box", TopLeft(qntest::ScreenRect(wnd)), own, error);
  EXPECT_GT(c.matching, 0.999) << "black: " << c.black;

  // Covered and uncovered: the exposed part is painted again without a tick.
  const RECT area = qntest::ScreenRect(wnd);
  HWND cover = CreateWindowExW(WS_EX_TOPMOST, L"QnScreenParent", L"", WS_POPUP | WS_VISIBLE, area.left + 10,
                               area.top + 10, 150, 100, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(cover, nullptr);
  UpdateWindow(cover);
  const uint32_t under = first.At(50, 50);
  Picture screen;
  for (int i = 0; i < 20 && (screen.px.empty() || screen.At(area.left + 50, area.top + 50) == under); ++i) {
    Pump();
    Sleep(100);
    ASSERT_EQ(qntest::CaptureXScreen(screen), "");
  }
  EXPECT_NE(screen.At(area.left + 50, area.top + 50), under); // the cover is on top
  ShowWindow(cover, SW_HIDE);
  c = WaitForScreen("editor_exposed", TopLeft(area), own, error);
  EXPECT_GT(c.matching, 0.999) << "black: " << c.black;

  // A new scale: a new main framebuffer, drawn whole and shown at the new size.
  g->Resize(200, 150, 2.f, true);
  tick();
  const Picture scaled = own();
  ASSERT_EQ(scaled.w, 400);
  EXPECT_EQ(scaled.At(80, 80), 0x0000DCu);
  c = WaitForScreen("editor_scaled", TopLeft(qntest::ScreenRect(wnd)), own, error);
  EXPECT_GT(c.matching, 0.999) << "black: " << c.black;

  g->CloseWindow();
  DestroyWindow(cover);
}

// ---- The plug-in in a host's window -----------------------------------------------------------

TEST(Screen, ThePluginViewShowsInTheHostWindow) {
  ParkPointer();
  vst3host::LoadedPlugin loaded(vst3host::WindowsPath(QN_MODULE_PATH));
  ASSERT_EQ(loaded.Open(), "");
  HWND host = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20,
                              20, 1300, 900, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  Steinberg::IPlugView* view = loaded.plug.controller->createView(Steinberg::Vst::ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->attached(host, Steinberg::kPlatformTypeHWND), Steinberg::kResultOk);
  HWND editor = GetWindow(host, GW_CHILD);
  ASSERT_NE(editor, nullptr);
  const RECT area = qntest::ScreenRect(editor);
  EXPECT_EQ(area.right - area.left, 1180);
  std::string error;
  const qntest::Comparison c = WaitForScreen(
      "plugin_view", TopLeft(area), [&] { return qntest::ReadClient(editor); }, error);
  EXPECT_EQ(error, "");
  EXPECT_GT(c.matching, 0.999) << "black: " << c.black;
  EXPECT_LT(c.black, 0.5);
  EXPECT_EQ(view->removed(), Steinberg::kResultOk);
  view->release();
  loaded.Close();
}

// ---- The standalone program -------------------------------------------------------------------

std::wstring ProgramPath() {
  std::wstring p = vst3host::WindowsPath(QN_APP_PATH);
  return p;
}

struct Process {
  PROCESS_INFORMATION pi = {};
  bool Start(const std::wstring& args) {
    std::wstring cmd = L"\"" + ProgramPath() + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  bool Ended(DWORD ms) { return WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0; }
  ~Process() {
    if (!pi.hProcess) return;
    if (!Ended(0)) TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
};

HWND FindEditorOf(DWORD pid) {
  for (int i = 0; i < 3000; ++i) {
    HWND dialog = FindWindowW(L"#32770", L"Quilloran");
    DWORD owner = 0;
    if (dialog) GetWindowThreadProcessId(dialog, &owner);
    if (dialog && owner == pid && IsWindowVisible(dialog)) {
      if (HWND editor = FindWindowExW(dialog, nullptr, IGraphicsWin::kWindowClass, nullptr)) return editor;
    }
    Sleep(10);
  }
  return nullptr;
}

TEST(Screen, TheStandaloneProgramShowsItsEditor) {
  ParkPointer();
  // What the program itself captures of its window is the picture the screen must show.
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string shot = std::string(temp) + "qn-screen-standalone.png";
  {
    Process p;
    ASSERT_TRUE(p.Start(L"--screenshot \"" + std::wstring(shot.begin(), shot.end()) + L"\""));
    ASSERT_TRUE(p.Ended(60000));
  }
  int w = 0, h = 0, n = 0;
  unsigned char* rgba = stbi_load(shot.c_str(), &w, &h, &n, 4);
  ASSERT_NE(rgba, nullptr);
  Picture own;
  own.w = w;
  own.h = h;
  for (int i = 0; i < w * h; ++i)
    own.px.push_back((uint32_t(rgba[4 * i]) << 16) | (uint32_t(rgba[4 * i + 1]) << 8) | rgba[4 * i + 2]);
  stbi_image_free(rgba);
  DeleteFileA(shot.c_str());
  ASSERT_EQ(own.w, 1180);

  Process p;
  ASSERT_TRUE(p.Start(L"--no-io"));
  HWND editor = FindEditorOf(p.pi.dwProcessId);
  ASSERT_NE(editor, nullptr);
  std::string error;
  const qntest::Comparison c = WaitForScreen(
      "standalone", TopLeft(qntest::ScreenRect(editor)), [&] { return own; }, error, 0.99);
  EXPECT_EQ(error, "");
  EXPECT_GT(c.matching, 0.99) << "black: " << c.black;
  EXPECT_LT(c.black, 0.5);
  PostMessageW(GetParent(editor), WM_CLOSE, 0, 0);
  EXPECT_TRUE(p.Ended(30000));
}

} // namespace
