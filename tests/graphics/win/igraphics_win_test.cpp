// The Windows window layer under a real top-level parent: opening and closing, frames drawn by
// GL and read back through WM_PRINTCLIENT, mouse, wheel and keys converted to editor units,
// the cursor, the vertical-blank pacing and resources by UTF-8 path.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/win_text.h"
#include "graphics/win/igraphics_win.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/graphics/renderer/font_fixture.h"
#include "tests/graphics/win/win_test_support.h"
#include "tests/screen/x_screen.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

using namespace ifx;
using namespace ifx::igraphics;

// The tests' frame pump counts the window's own clock.
static_assert(qntest::kEditorTickMessage == IGraphicsWin::kDisplayTickMessage);
static_assert(qntest::kEditorTimerId == IGraphicsWin::kTimerId);

qntest::Log* gParentLog = nullptr;

LRESULT CALLBACK ParentProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && gParentLog)
    gParentLog->push_back(std::string(msg == WM_KEYDOWN ? "root.keydown(" : "root.keyup(") +
                          std::to_string(static_cast<int>(wParam)) + ")");
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// Fills its rect with its colour; logs what reaches it in editor units.
class Swatch : public IControl {
public:
  Swatch(qntest::Log& log, const char* name, const Rect& r, const Color& c, int32_t paramIdx = -1)
      : IControl(r, paramIdx), mLog(log), mName(name), color(c) {}
  void Draw(IGraphics& g) override {
    ++draws;
    g.FillRect(color, mRECT);
  }
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override {
    Add("down", x, y, mod.R ? "R" : mod.L ? "L" : "");
    if (hidesPointer) GetUI()->HidePointer(true, false);
  }
  void ReleaseEditGestures() override { mLog.push_back(mName + ".cancel"); }
  void OnMouseUp(float x, float y, const PointerModifiers&) override { Add("up", x, y); }
  void OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers&) override {
    Add("drag", dX, dY);
  }
  void OnMouseWheel(float x, float y, const PointerModifiers&, float d) override { Add("wheel", x, d); }
  bool OnKeyDown(float x, float y, const KeyEvent& key) override {
    if (key.vk != 'A' && key.vk != VK_PACKET) return false;
    mLog.push_back(mName + ".key(" + key.utf8 + ")");
    return true;
  }
  void Add(const char* what, float a, float b, const char* extra = "") {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%s.%s(%g,%g)%s", mName.c_str(), what, a, b, extra);
    mLog.push_back(buf);
  }
  qntest::Log& mLog;
  std::string mName;
  Color color;
  int draws = 0;
  bool hidesPointer = false;
};

class Delegate : public qntest::FakeDelegate {
public:
  explicit Delegate(qntest::Log& log) : FakeDelegate(log) {}
  void PopulateEditor(IGraphics* g) override {
    if (tooltips) g->SetTooltipsEnabled(true);
    background =
        static_cast<Swatch*>(g->AttachControl(new Swatch(mLog, "bg", g->GetBounds(), Color(255, 200, 0, 0))));
    box = static_cast<Swatch*>(
        g->AttachControl(new Swatch(mLog, "box", Rect(20, 20, 60, 50), Color(255, 0, 200, 0), boxParam)));
    box->SetTooltip("Box tip");
    if (resizer)
      g->AddResizeHandle(0, false, Color(255, 1, 2, 3), Color(255, 1, 2, 3), Color(255, 1, 2, 3), 20.f);
  }
  void OnEditorOpened() override { mLog.push_back("opened"); }
  bool RequestEditorResize(int32_t w, int32_t h, bool needsPlatformResize) override { return hostResizes; }
  bool hostResizes = true;
  int32_t boxParam = -1;
  bool resizer = false;
  bool tooltips = false;
  Swatch* background = nullptr;
  Swatch* box = nullptr;
};

class TestWin : public IGraphicsWin {
public:
  TestWin(IGEditorDelegate& dlg, int32_t w, int32_t h, float scale, bool vsync)
      : IGraphicsWin(dlg, w, h, 60, scale) {
    mVSync = vsync;
  }
  // The editor window swaps its own GL frames, as on Windows.
  void UseGLWindow() { mGdiPresent = false; }
};

std::pair<LONG, LONG> WindowSize(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return std::make_pair(r.right - r.left, r.bottom - r.top);
}

struct Image {
  int32_t w = 0, h = 0;
  std::vector<unsigned char> bgra; // top row first
  COLORREF At(int32_t x, int32_t y) const {
    const unsigned char* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
    return RGB(p[2], p[1], p[0]);
  }
};

class WinGraphicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    gParentLog = &log;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuilloranTestParent";
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, L"QuilloranTestParent", L"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                             600, 450, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    g.reset();
    DestroyWindow(parent);
    gParentLog = nullptr;
  }
  void Open(float scale = 1.f, bool vsync = false, bool glWindow = false) {
    g = std::make_unique<TestWin>(dlg, 200, 150, scale, vsync);
    if (glWindow) g->UseGLWindow();
    wnd = static_cast<HWND>(g->OpenWindow(parent));
    ASSERT_NE(wnd, nullptr);
    Pump();
  }
  void Pump() { qntest::PumpMessages(); }
  // One display tick (the timer's message) and the paint it causes.
  void Tick() {
    SendMessageW(wnd, WM_TIMER, IGraphicsWin::kTimerId, 0);
    Pump();
  }
  Image Print() {
    const qntest::Picture own = qntest::ReadClient(wnd);
    Image img;
    img.w = own.w;
    img.h = own.h;
    img.bgra.resize(own.px.size() * 4);
    std::memcpy(img.bgra.data(), own.px.data(), img.bgra.size());
    return img;
  }
  void SavePng(const Image& img, const char* name) {
    std::vector<unsigned char> rgba(img.bgra);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      std::swap(rgba[i], rgba[i + 2]);
      rgba[i + 3] = 255;
    }
    stbi_write_png(name, img.w, img.h, 4, rgba.data(), img.w * 4);
  }

  qntest::Log log;
  Delegate dlg{log};
  HWND parent = nullptr;
  HWND wnd = nullptr;
  std::unique_ptr<TestWin> g;
};

TEST(WinGraphicsTimer, PeriodFollowsTheFrameRate) {
  const struct {
    int32_t fps;
    UINT ms;
  } cases[] = {{60, 15}, {50, 20}, {51, 15}, {40, 25}, {30, 33}, {0, 15}, {-5, 15}};
  for (const auto& c : cases)
    EXPECT_EQ(IGraphicsWin::TimerPeriodMs(c.fps), c.ms) << c.fps;
}

TEST_F(WinGraphicsTest, OpensAChildWindowAndClosesItWithItsControls) {
  Open();
  EXPECT_EQ(GetParent(wnd), parent);
  wchar_t cls[64] = {};
  GetClassNameW(wnd, cls, 64);
  EXPECT_STREQ(cls, L"IPluginWndClass");
  RECT r{};
  GetClientRect(wnd, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 150);
  EXPECT_EQ(g->NControls(), 2);
  EXPECT_NE(g->GetBackendContext(), nullptr);
  EXPECT_EQ(log.back(), "opened");
  EXPECT_STREQ(g->GetBackendName(), "Vector | GL2");

  // Reopening keeps the place and the pixel size.
  SetWindowPos(wnd, nullptr, 10, 20, 220, 160, SWP_NOZORDER);
  HWND again = static_cast<HWND>(g->OpenWindow(parent));
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(IsWindow(wnd));
  wnd = again;
  RECT wr{};
  GetWindowRect(wnd, &wr);
  GetClientRect(parent, &r);
  POINT origin{0, 0};
  ClientToScreen(parent, &origin);
  EXPECT_EQ(wr.right - wr.left, 220);
  EXPECT_EQ(wr.bottom - wr.top, 160);
  EXPECT_EQ(wr.left - origin.x, 10);
  EXPECT_EQ(wr.top - origin.y, 20);

  g->CloseWindow();
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_FALSE(g->HasWindow());
  EXPECT_EQ(g->NControls(), 0);
  WNDCLASSW info{};
  EXPECT_FALSE(GetClassInfoW(nullptr, L"IPluginWndClass", &info));
}

TEST_F(WinGraphicsTest, ResizingGrowsTheWindowAndTheParentUnlessTheHostDidThat) {
  Open();
  RECT before{};
  GetWindowRect(parent, &before);
  g->Resize(240, 170, 1.f, true); // the host resized its window already
  EXPECT_EQ(WindowSize(wnd), std::make_pair(240L, 170L));
  EXPECT_EQ(WindowSize(parent), std::make_pair(before.right - before.left, before.bottom - before.top));
  dlg.hostResizes = false;
  g->Resize(200, 150, 2.f, true); // 400 x 300 pixels: 160 and 130 more
  EXPECT_EQ(WindowSize(wnd), std::make_pair(400L, 300L));
  EXPECT_EQ(WindowSize(parent),
            std::make_pair(before.right - before.left + 160, before.bottom - before.top + 130));
  // The main framebuffer follows: the whole window draws at the new scale.
  Tick();
  const Image img = Print();
  ASSERT_EQ(img.w, 400);
  EXPECT_EQ(img.At(80, 80), RGB(0, 200, 0));
  EXPECT_EQ(img.At(395, 295), RGB(200, 0, 0));
}

TEST_F(WinGraphicsTest, AtADisplayOf144DpiTheWindowAndItsParentGrowWithTheScale) {
  if (!qntest::InChildRun()) {
    qntest::DisplayDpi dpi(144);
    EXPECT_EQ(
        qntest::RunThisProgram("WinGraphicsTest.AtADisplayOf144DpiTheWindowAndItsParentGrowWithTheScale"), 0);
    return;
  }
  dlg.hostResizes = false;
  RECT before{};
  GetWindowRect(parent, &before);
  // Opened at whole screen scale 1; the first frame takes the display's 1.5.
  Open();
  Tick();
  EXPECT_FLOAT_EQ(g->GetScreenScale(), 1.5f);
  EXPECT_EQ(WindowSize(wnd), std::make_pair(300L, 225L));
  EXPECT_EQ(WindowSize(parent),
            std::make_pair(before.right - before.left + 100, before.bottom - before.top + 75));
  // The whole window shows the editor: the box where it belongs, the background to the corner.
  Tick();
  const Image img = Print();
  ASSERT_EQ(img.w, 300);
  EXPECT_EQ(img.At(60, 50), RGB(0, 200, 0));
  EXPECT_EQ(img.At(295, 220), RGB(200, 0, 0));
}

TEST_F(WinGraphicsTest, FramesKeepTheirContentAndOnlyDirtyControlsRedraw) {
  Open(1.5f);
  // 200 x 150 units at draw scale 1.5.
  RECT r{};
  GetClientRect(wnd, &r);
  EXPECT_EQ(r.right, 300);
  Tick();
  const int boxDraws = dlg.box->draws;
  ASSERT_GE(boxDraws, 1);
  Image first = Print();
  ASSERT_EQ(first.w, 300);
  SavePng(first, "win_editor_first.png");
  EXPECT_EQ(first.At(5, 5), RGB(200, 0, 0));
  EXPECT_EQ(first.At(60, 50), RGB(0, 200, 0)); // (40, 33) units: inside the box
  EXPECT_EQ(first.At(100, 80), RGB(200, 0, 0));

  // Nothing dirty: no paint.
  const int bgDraws = dlg.background->draws;
  Tick();
  EXPECT_EQ(dlg.box->draws, boxDraws);
  EXPECT_EQ(dlg.background->draws, bgDraws);

  // Only the box changes; the rest of the picture is what the first frame drew.
  dlg.box->color = Color(255, 0, 0, 220);
  dlg.box->SetDirty(false);
  Tick();
  EXPECT_EQ(dlg.box->draws, boxDraws + 1);
  Image second = Print();
  SavePng(second, "win_editor_second.png");
  EXPECT_EQ(second.At(60, 50), RGB(0, 0, 220));
  EXPECT_EQ(second.At(5, 5), RGB(200, 0, 0));
  EXPECT_EQ(second.At(250, 200), RGB(200, 0, 0));
  // The background was redrawn only around the box (its rect is clipped, not whole).
  EXPECT_EQ(dlg.background->draws, bgDraws + 1);
}

TEST_F(WinGraphicsTest, OnTheGLWindowPathFramesAreSwappedAndReadBackAlike) {
  Open(1.f, false, true);
  EXPECT_FALSE(g->PresentsThroughGdi());
  Tick();
  const Image img = Print();
  EXPECT_EQ(img.At(30, 30), RGB(0, 200, 0));
  EXPECT_EQ(img.At(150, 100), RGB(200, 0, 0));
  g->CloseWindow();
  // Under Wine the other path is the one taken.
  Open();
  EXPECT_TRUE(g->PresentsThroughGdi());
}

// A picture like the editor's backdrop (a gradient, faint lines, a rounded panel), drawn directly
// or once into a layer that is then copied back.
class Picture : public IControl {
public:
  Picture(const Rect& r, bool layered) : IControl(r), mLayered(layered) {}
  void Draw(IGraphics& g) override {
    if (!mLayered) return Paint(g);
    if (!mLayer) {
      g.BeginLayer(this, mRECT, true);
      Paint(g);
      mLayer.reset(g.FinishLayer());
    }
    ASSERT_TRUE(mLayer && mLayer->bitmap);
    BitmapValue v;
    v.Assign(mLayer->bitmap, 1, false, "");
    g.DrawBitmap(v, mLayer->layerRect, 0, 0, nullptr);
  }
  void Paint(IGraphics& g) {
    Pattern gradient(PatternType::Linear);
    gradient.AddStop(Color(255, 35, 44, 49), 0.f);
    gradient.AddStop(Color(255, 17, 24, 29), 1.f);
    gradient.transform = Matrix2D(1.0 / mRECT.H(), 0.0, 0.0, 1.0 / mRECT.H(), 0.0, 0.0);
    g.PathBegin();
    g.AddRectToPath(mRECT);
    g.PathFill(gradient);
    for (int y = 0; y < mRECT.H(); y += 4)
      g.DrawLine(Color(y % 12 == 0 ? 3 : 1, 255, 255, 255), 0.f, float(y), mRECT.R, float(y), nullptr, 1.f);
    g.FillRoundRect(Color(255, 17, 26, 31), Rect(12, 20, 150, 90), 8.f);
    g.DrawRoundRect(Color(255, 90, 106, 109), Rect(12, 20, 150, 90), 8.f, nullptr, 1.f);
  }

private:
  bool mLayered;
  std::unique_ptr<Layer> mLayer;
};

class PictureDelegate : public qntest::FakeDelegate {
public:
  PictureDelegate(qntest::Log& log, bool layered) : FakeDelegate(log), mLayered(layered) {}
  void PopulateEditor(IGraphics* g) override { g->AttachControl(new Picture(g->GetBounds(), mLayered)); }
  bool mLayered;
};

TEST_F(WinGraphicsTest, APictureCopiedBackFromItsLayerIsThePictureDrawnDirectly) {
  for (float scale : {1.f, 1.37f}) {
    Image images[2];
    for (int layered = 0; layered < 2; ++layered) {
      PictureDelegate pictureDlg(log, layered != 0);
      auto win = std::make_unique<TestWin>(pictureDlg, 200, 150, scale, false);
      wnd = static_cast<HWND>(win->OpenWindow(parent));
      ASSERT_NE(wnd, nullptr);
      KillTimer(wnd, IGraphicsWin::kTimerId);
      Tick();
      // A second frame copies the kept picture only.
      win->MarkAllDirty();
      Tick();
      images[layered] = Print();
      win.reset();
    }
    ASSERT_EQ(images[0].bgra.size(), images[1].bgra.size());
    int differ = 0, most = 0;
    for (size_t i = 0; i < images[0].bgra.size(); ++i) {
      const int d = std::abs(images[0].bgra[i] - images[1].bgra[i]);
      differ += d != 0;
      most = std::max(most, d);
    }
    // On whole pixels the copy is exact; between them the anti-aliasing may round otherwise.
    EXPECT_LE(differ, scale == 1.f ? 0 : static_cast<int>(images[0].bgra.size() / 1000)) << scale;
    EXPECT_LE(most, scale == 1.f ? 0 : 1) << scale;
  }
}

TEST_F(WinGraphicsTest, MouseAndWheelArriveInEditorUnits) {
  Open(2.f);
  log.clear();
  // Window pixels / 2.
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 60));
  EXPECT_EQ(GetCapture(), wnd);
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 64));
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 64)); // no movement: no drag
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(90, 64));
  EXPECT_NE(GetCapture(), wnd);
  const qntest::Log expected = {"box.down(40,30)L", "box.drag(5,2)", "box.up(45,32)"};
  EXPECT_EQ(log, expected);

  // The wheel's position is in screen pixels. Parts of a notch add up to whole notches; a
  // turn back starts counting afresh.
  log.clear();
  POINT p{100, 70};
  ClientToScreen(wnd, &p);
  auto wheel = [&](int delta) {
    SendMessageW(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(p.x, p.y));
  };
  wheel(240);
  wheel(-60);
  wheel(-40);
  wheel(-30);
  wheel(50);
  wheel(40);
  wheel(40);
  const qntest::Log turns = {"box.wheel(50,2)", "box.wheel(50,-1)", "box.wheel(50,1)"};
  EXPECT_EQ(log, turns);

  // The wheel's position is where the pointer is: a drag after it moves from there.
  log.clear();
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 60));
  wheel(120);
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(104, 72));
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(104, 72));
  const qntest::Log drag = {"box.down(40,30)L", "box.wheel(50,1)", "box.drag(2,1)", "box.up(52,36)"};
  EXPECT_EQ(log, drag);
}

TEST_F(WinGraphicsTest, EveryButtonReleasesTheControlItPressed) {
  dlg.boxParam = 0;
  Open();
  log.clear();
  SendMessageW(wnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(30, 30));
  EXPECT_EQ(GetCapture(), wnd);
  SendMessageW(wnd, WM_MBUTTONUP, 0, MAKELPARAM(30, 30));
  EXPECT_NE(GetCapture(), wnd);
  // The next click goes where it is, not to the control the middle button pressed.
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  const qntest::Log expected = {"begin(0)", "box.down(30,30)",   "box.up(30,30)",
                                "end(0)",   "bg.down(100,100)L", "bg.up(100,100)"};
  EXPECT_EQ(log, expected);
}

TEST_F(WinGraphicsTest, APressEndsWhenItsCaptureOrTheWindowsActivationIsTakenAway) {
  dlg.boxParam = 0;
  Open();
  dlg.box->hidesPointer = true;
  SetFocus(wnd);
  // Another window takes the pointer mid-drag (a host dialog, a system menu).
  log.clear();
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
  EXPECT_TRUE(g->IsCursorHidden());
  SetCapture(parent);
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(40, 40));
  ReleaseCapture();
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(40, 40));
  const qntest::Log captureTaken = {"begin(0)", "box.down(30,30)L", "box.cancel", "end(0)"};
  EXPECT_EQ(log, captureTaken);
  EXPECT_FALSE(g->IsCursorHidden());

  // The keys go to another top-level window: the press ends and the pointer is let go.
  log.clear();
  SetFocus(wnd);
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
  HWND other = CreateWindowExW(0, L"QuilloranTestParent", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 50,
                               200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetFocus(other);
  EXPECT_NE(GetCapture(), wnd);
  const qntest::Log deactivated = {"begin(0)", "box.down(30,30)L", "box.cancel", "end(0)"};
  EXPECT_EQ(log, deactivated);
  // Focus moving within the same top-level window leaves a press alone.
  log.clear();
  SetFocus(wnd);
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
  SetFocus(parent);
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
  const qntest::Log inside = {"begin(0)", "box.down(30,30)L", "box.up(30,30)", "end(0)"};
  EXPECT_EQ(log, inside);
  DestroyWindow(other);
}

TEST_F(WinGraphicsTest, DraggingTheCornerHandleScalesTheEditor) {
  dlg.resizer = true;
  dlg.hostResizes = false; // the parent grows with the editor
  Open();
  g->SetScaleLimits(0.5f, 2.f);
  RECT before{};
  GetWindowRect(parent, &before);
  // The handle is the 20 x 20 square in the bottom-right corner of the 200 x 150 editor.
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(190, 140));
  EXPECT_TRUE(g->ResizeDragInProgress());
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(285, 210));
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 1.5f);
  EXPECT_EQ(WindowSize(wnd), std::make_pair(300L, 225L));
  // Further out, and the scale follows the pointer against the press, within the limits.
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(247, 182));
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 1.3f);
  SendMessageW(wnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(600, 500));
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 2.f);
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(600, 500));
  EXPECT_FALSE(g->ResizeDragInProgress());
  EXPECT_EQ(WindowSize(wnd), std::make_pair(400L, 300L));
  EXPECT_EQ(WindowSize(parent),
            std::make_pair(before.right - before.left + 200, before.bottom - before.top + 150));
  // The whole window draws at the new scale.
  Tick();
  const Image img = Print();
  ASSERT_EQ(img.w, 400);
  EXPECT_EQ(img.At(80, 80), RGB(0, 200, 0));
  EXPECT_EQ(img.At(300, 200), RGB(200, 0, 0));
}

TEST_F(WinGraphicsTest, TouchPointsAreDispatchedWithTheirIdentifiersAndDeltas) {
  Open();
  POINT origin{0, 0};
  ClientToScreen(wnd, &origin);
  auto input = [&](DWORD id, int32_t x, int32_t y, DWORD flags) {
    TOUCHINPUT in{};
    in.x = (origin.x + x) * 100 + 40; // hundredths of a pixel; the fraction is dropped
    in.y = (origin.y + y) * 100;
    in.dwID = id;
    in.dwFlags = flags;
    return in;
  };
  log.clear();
  const TOUCHINPUT first[] = {input(7, 30, 30, TOUCHEVENTF_DOWN), input(9, 100, 100, TOUCHEVENTF_INRANGE)};
  g->OnTouchInputs(first, 2);
  const TOUCHINPUT second[] = {input(7, 35, 33, TOUCHEVENTF_MOVE)};
  g->OnTouchInputs(second, 1);
  const TOUCHINPUT third[] = {input(7, 35, 33, TOUCHEVENTF_UP)};
  g->OnTouchInputs(third, 1);
  const qntest::Log expected = {"box.down(30,30)", "box.drag(5,3)", "box.up(35,33)"};
  EXPECT_EQ(log, expected);
}

TEST_F(WinGraphicsTest, MouseMessagesMadeFromATouchAreNotDispatched) {
  Open();
  auto click = [&](int32_t x, int32_t y, ULONG_PTR extra) {
    POINT p{x, y};
    ClientToScreen(wnd, &p);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    // Absolute positions in 0..65535 of the primary screen.
    in[0].mi.dx = in[1].mi.dx = MulDiv(p.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    in[0].mi.dy = in[1].mi.dy = MulDiv(p.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
    in[0].mi.dwExtraInfo = in[1].mi.dwExtraInfo = extra;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    for (int i = 0; i < 20; ++i) {
      Sleep(5);
      Pump();
    }
  };
  log.clear();
  // Far enough apart not to make a double click.
  click(25, 25, 0xFF515780); // pen/touch signature, low byte ignored
  click(45, 40, 0);
  const qntest::Log expected = {"box.down(45,40)L", "box.up(45,40)"};
  EXPECT_EQ(log, expected);
}

TEST_F(WinGraphicsTest, TicksWhileANativeEntryIsOpenPaintAroundItAndActOnItsState) {
  Open();
  // Every tick of this test is one of ours.
  KillTimer(wnd, IGraphicsWin::kTimerId);
  Tick();
  g->CreateNativeTextEntry(-1, TextStyle(), Rect(100, 100, 180, 120), 20, "text");
  HWND edit = g->GetTextEntryWindow();
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(g->GetTextEntryState(), TextEntryState::Editing);
  // While the entry has the keys the window procedure passes every message on: nothing is drawn.
  const int draws = dlg.box->draws;
  dlg.box->SetDirty(false);
  Tick();
  EXPECT_EQ(g->GetTextEntryState(), TextEntryState::Editing);
  EXPECT_EQ(dlg.box->draws, draws);
  // A tick that does come while editing only resets the state.
  g->OnDisplayTimer(0);
  Pump();
  EXPECT_EQ(g->GetTextEntryState(), TextEntryState::None);
  EXPECT_EQ(dlg.box->draws, draws);
  // The next one paints (round the entry) and marks that; the one after returns without painting.
  Tick();
  EXPECT_EQ(dlg.box->draws, draws + 1);
  EXPECT_EQ(g->GetTextEntryState(), TextEntryState::Updated);
  dlg.box->SetDirty(false);
  Tick();
  EXPECT_EQ(dlg.box->draws, draws + 1);
  EXPECT_EQ(g->GetTextEntryState(), TextEntryState::None);
  // A wheel turn cancels; the next tick closes the entry.
  SendMessageW(wnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(g->GetTextEntryState(), TextEntryState::Cancel);
  Tick();
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(g->GetTextEntryState(), TextEntryState::None);
}

TEST_F(WinGraphicsTest, KeysGoToTheControlUnderThePointerOrOnToTheRootWindow) {
  Open();
  g->MovePointer(30, 30); // over the box
  float x = 0.f, y = 0.f;
  g->GetPointerPosition(x, y);
  EXPECT_FLOAT_EQ(x, 30.f);
  EXPECT_FLOAT_EQ(y, 30.f);
  log.clear();
  SendMessageW(wnd, WM_KEYDOWN, 'A', 1 | (MapVirtualKeyW('A', MAPVK_VK_TO_VSC) << 16));
  SendMessageW(wnd, WM_KEYDOWN, 'B', 1 | (MapVirtualKeyW('B', MAPVK_VK_TO_VSC) << 16));
  const qntest::Log expected = {"box.key(a)", "root.keydown(66)"};
  EXPECT_EQ(log, expected);
}

TEST_F(WinGraphicsTest, KeysBeyondAsciiReachTheEditorAsUtf8) {
  Open();
  SetForegroundWindow(parent);
  SetFocus(wnd);
  g->MovePointer(30, 30); // over the box
  log.clear();
  // A typed character that no key of the layout makes (as an input method or AltGr gives it),
  // through the message loop that translates keys.
  auto type = [&](wchar_t c) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wScan = in[1].ki.wScan = c;
    in[0].ki.dwFlags = KEYEVENTF_UNICODE;
    in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    for (int i = 0; i < 20; ++i) {
      Sleep(5);
      Pump();
    }
  };
  type(L'\u00B5');
  type(L'\u20AC');
  const qntest::Log typed = {"box.key(\xC2\xB5)", "root.keyup(231)", "box.key(\xE2\x82\xAC)",
                             "root.keyup(231)"};
  EXPECT_EQ(log, typed);

  // Dead keys (Wine's X keyboard has none: the translating loop's messages are queued as it
  // queues them). The accent waits in the keyboard state; it is not offered, and the window
  // leaves it there. The next key's queued character is the combined one.
  log.clear();
  const LPARAM scanA = 1 | (MapVirtualKeyW('A', MAPVK_VK_TO_VSC) << 16);
  PostMessageW(wnd, WM_DEADCHAR, 0xB4, scanA);
  SendMessageW(wnd, WM_KEYDOWN, 'A', scanA);
  MSG pending{};
  EXPECT_TRUE(PeekMessageW(&pending, wnd, WM_DEADCHAR, WM_DEADCHAR, PM_REMOVE));
  PostMessageW(wnd, WM_CHAR, 0xE1, scanA);
  SendMessageW(wnd, WM_KEYDOWN, 'A', scanA);
  EXPECT_FALSE(PeekMessageW(&pending, wnd, WM_CHAR, WM_CHAR, PM_REMOVE));
  const qntest::Log dead = {"root.keydown(65)", "box.key(\xC3\xA1)"};
  EXPECT_EQ(log, dead);
}

TEST_F(WinGraphicsTest, NoTooltipCoversAnOpenMenuOrTextEntry) {
  dlg.tooltips = true;
  dlg.boxParam = 2; // an enumerated parameter: its prompt is a menu
  Open();
  HWND tip = qntest::EditorTooltip(wnd);
  ASSERT_NE(tip, nullptr);
  auto tipText = [&]() { return qntest::TooltipText(tip, wnd); };
  auto hover = [&]() {
    SendMessageW(wnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 30));
    SendMessageW(wnd, WM_MOUSEHOVER, 0, MAKELPARAM(30, 30));
  };
  hover();
  EXPECT_EQ(tipText(), L"Box tip");

  // A menu opens over it: the tip goes, and stays away while the menu is open.
  std::wstring duringMenu = L"?";
  {
    qntest::ModalDriver driver(L"#32768", [&](HWND menu) {
      SendMessageW(wnd, WM_MOUSEHOVER, 0, MAKELPARAM(30, 30));
      duringMenu = tipText();
      qntest::MenuKey(menu, VK_ESCAPE);
    });
    g->PromptForValue(dlg.box, Rect(20, 20, 60, 50), 0);
    driver.Join();
    EXPECT_TRUE(driver.Found());
  }
  EXPECT_EQ(duringMenu, L"");

  // A text entry likewise.
  hover();
  EXPECT_EQ(tipText(), L"Box tip");
  g->ShowTextEntry(dlg.box, TextStyle(), Rect(20, 20, 60, 50), "x", -1);
  EXPECT_EQ(tipText(), L"");
  hover();
  EXPECT_EQ(tipText(), L"");
}

TEST_F(WinGraphicsTest, CursorShapeAndHiddenStateAreKeptAndRestoredOnClose) {
  Open();
  EXPECT_EQ(g->SetPointerShape(3), 0);
  EXPECT_EQ(g->SetPointerShape(99), 3);
  EXPECT_EQ(g->GetCursorType(), 99);
  g->HidePointer(true, true);
  EXPECT_TRUE(g->IsCursorHidden());
  g->HidePointer(true, true); // already hidden: no second ShowCursor count
  g->CloseWindow();
  EXPECT_FALSE(g->IsCursorHidden());
  CURSORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetCursorInfo(&info));
  EXPECT_TRUE(info.flags & CURSOR_SHOWING);
}

TEST_F(WinGraphicsTest, VerticalBlankTicksPaintAndStaleOnesAreDropped) {
  Open(1.f, true);
  ASSERT_TRUE(g->IsVSyncMode());
  // The thread posts numbered ticks (Wine has no vertical-blank wait: it sleeps between them).
  for (int i = 0; i < 400 && g->VBlankCount() < 3; ++i) {
    Sleep(5);
    Pump();
  }
  EXPECT_GE(g->VBlankCount(), 3u);

  const int draws = dlg.box->draws;
  dlg.box->SetDirty(false);
  SendMessageW(wnd, IGraphicsWin::kDisplayTickMessage, g->VBlankCount() + 1000, 0);
  EXPECT_EQ(dlg.box->draws, draws);
  EXPECT_TRUE(dlg.box->IsDirty());
  // The thread's own ticks paint it (bounded wait; a slow machine may skip a few).
  for (int i = 0; i < 400 && dlg.box->draws == draws; ++i) {
    Sleep(5);
    Pump();
  }
  EXPECT_EQ(dlg.box->draws, draws + 1);

  g->CloseWindow();
  const uint32_t stopped = g->VBlankCount();
  Sleep(40);
  EXPECT_EQ(g->VBlankCount(), stopped);
}

// A window object whose memory is zeroed and kept when it is deleted: whatever writes there
// afterwards shows.
class KeptWin : public TestWin {
public:
  KeptWin(IGEditorDelegate& dlg) : TestWin(dlg, 200, 150, 1.f, true) {
    mVBlankJoinMs = 0; // CloseWindow gives up on the thread at once
  }
  static void operator delete(void* p, size_t n) {
    std::memset(p, 0, n);
    kept = static_cast<unsigned char*>(p);
    keptSize = n;
  }
  HANDLE Thread() const { return mVBlankThread; }
  static unsigned char* kept;
  static size_t keptSize;
};
unsigned char* KeptWin::kept = nullptr;
size_t KeptWin::keptSize = 0;

TEST_F(WinGraphicsTest, AVerticalBlankThreadThatOutlivesTheCloseTouchesNothingOfTheWindow) {
  auto* win = new KeptWin(dlg);
  ASSERT_NE(win->OpenWindow(parent), nullptr);
  for (int i = 0; i < 400 && win->VBlankCount() < 2; ++i) {
    Sleep(5);
    Pump();
  }
  HANDLE thread = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), win->Thread(), GetCurrentProcess(), &thread, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  win->CloseWindow();
  delete win;
  // The thread finds its stop and ends, and never writes to the window's memory.
  EXPECT_EQ(WaitForSingleObject(thread, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(thread);
  ASSERT_NE(KeptWin::kept, nullptr);
  size_t written = 0;
  for (size_t i = 0; i < KeptWin::keptSize; ++i)
    written += KeptWin::kept[i] != 0;
  EXPECT_EQ(written, 0u);
}

class Label : public IControl {
public:
  Label(const Rect& r, const char* text, const TextStyle& style = TextStyle(28.f, Color(255, 0, 0, 0)))
      : IControl(r), mText(text), mStyle(style) {}
  void Draw(IGraphics& g) override {
    g.FillRect(Color(255, 255, 255, 255), mRECT);
    g.DrawText(mStyle, mText, mRECT);
  }
  const char* mText;
  TextStyle mStyle;
};

// White one-unit lines and a border on black, at whole-unit coordinates.
class Hairlines : public IControl {
public:
  Hairlines() : IControl(Rect(100, 60, 190, 140)) {}
  void Draw(IGraphics& g) override {
    const Color white(255, 255, 255, 255);
    g.FillRect(Color(255, 0, 0, 0), mRECT);
    g.DrawLine(white, 110, 80, 180, 80, nullptr, 1.f);
    g.DrawLine(white, 170, 90, 170, 135, nullptr, 1.f);
    g.DrawRect(white, Rect(110, 95, 150, 130), nullptr, 1.f);
  }
};

TEST_F(WinGraphicsTest, HairlinesCoverWholePixelsAtEveryScale) {
  for (float scale : {1.f, 1.25f, 1.5f, 2.f}) {
    SCOPED_TRACE(scale);
    Open(scale);
    g->AttachControl(new Hairlines());
    Tick();
    const Image img = Print();
    // The rows (or columns) a line lights: all at full strength, as many as it is wide.
    auto across = [&](bool rows, float fixed, float from, float to) {
      std::vector<int> lit;
      const int at = static_cast<int>(fixed * scale);
      for (int i = static_cast<int>(from * scale); i < static_cast<int>(to * scale); ++i) {
        const COLORREF c = rows ? img.At(at, i) : img.At(i, at);
        if (GetRValue(c) > 8) lit.push_back(GetRValue(c));
      }
      return lit;
    };
    const size_t wide = static_cast<size_t>(std::max(1.f, std::round(scale)));
    for (const auto& line : {across(true, 140, 70, 90),      // the horizontal line, down a column
                             across(false, 110, 160, 185),   // the vertical line, along a row
                             across(false, 120, 100, 130),   // the border's left edge
                             across(true, 130, 120, 135)}) { // the border's bottom edge
      EXPECT_EQ(line.size(), wide);
      for (int v : line)
        EXPECT_GE(v, 240);
    }
    g.reset();
  }
}

TEST_F(WinGraphicsTest, TextDrawsWithAFontLoadedThroughTheWindowsFonts) {
  Open();
  EXPECT_FALSE(g->LoadFont("Roboto-Regular", "no-such-font.ttf"));
  ASSERT_TRUE(g->LoadFont(
      "Roboto-Regular", "Z:\\usr\\share\\fonts\\truetype\\roboto\\unhinted\\RobotoTTF\\Roboto-Regular.ttf"));
  g->AttachControl(new Label(Rect(10, 80, 190, 140), "Quilloran"));
  Tick();
  const Image img = Print();
  SavePng(img, "win_editor_text.png");
  int dark = 0, light = 0;
  for (int32_t y = 80; y < 140; ++y)
    for (int32_t x = 10; x < 190; ++x) {
      const COLORREF c = img.At(x, y);
      if (GetRValue(c) < 64 && GetGValue(c) < 64) ++dark;
      if (c == RGB(255, 255, 255)) ++light;
    }
  // Ink, but mostly paper: the word, not a filled block.
  EXPECT_GT(dark, 200);
  EXPECT_GT(light, dark);
}

TEST_F(WinGraphicsTest, AGlyphThatOutgrowsTheAtlasScratchDrawsNothingAndTheTextAfterItDraws) {
  Open();
  ASSERT_TRUE(g->LoadFont(
      "Roboto-Regular", "Z:\\usr\\share\\fonts\\truetype\\roboto\\unhinted\\RobotoTTF\\Roboto-Regular.ttf"));
  // Installed through Windows like any font file, then handed to the atlas.
  const std::vector<unsigned char> ring = qn_test::MakeRingFont(qn_test::kOutgrownRingPoints);
  ASSERT_TRUE(g->LoadFontFromMemory("Ring", ring.data(), static_cast<int32_t>(ring.size())));
  TextStyle outgrown(100.f, Color(255, 0, 0, 0));
  outgrown.SetFont("Ring");
  g->AttachControl(new Label(Rect(0, 0, 100, 150), "A", outgrown));
  g->AttachControl(new Label(Rect(100, 0, 200, 150), "A", TextStyle(100.f, Color(255, 0, 0, 0))));
  Tick();
  // Counted on the X screen, once it shows the frame.
  const RECT area = qntest::ScreenRect(wnd);
  qntest::Picture screen;
  std::string error;
  const qntest::Comparison shown = qntest::WaitForScreen(
      qntest::CaptureXScreen, POINT{area.left, area.top}, [&] { return qntest::ReadClient(wnd); },
      [&] { Pump(); }, screen, error);
  ASSERT_EQ(error, "");
  ASSERT_GE(shown.matching, 0.999) << "the screen never showed the frame";
  int dark[2] = {0, 0};
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (((screen.At(area.left + x, area.top + y) >> 16) & 0xFF) < 128) ++dark[x >= 100];
  EXPECT_EQ(dark[0], 0) << "the glyph the rasteriser had no memory for has ink";
  EXPECT_GT(dark[1], 500) << "the text drawn after it";
}

// A minimal 2 x 2 PNG (stb's writer).
std::vector<unsigned char> SmallPng() {
  std::vector<unsigned char> out;
  const unsigned char px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<unsigned char>*>(ctx);
        v->insert(v->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      },
      &out, 2, 2, 4, px, 8);
  return out;
}

TEST_F(WinGraphicsTest, BitmapsLoadFromNonAsciiPaths) {
  Open();
  char temp[MAX_PATH * 3] = {};
  ASSERT_TRUE(GetSpecialFolderUtf8(nullptr, temp, sizeof(temp), 28 /* local app data */, true));
  std::string dir = std::string(temp) + "\\";
  const std::string path = dir + "kn\xC3\xB6"
                                 "b.png";
  std::FILE* f = OpenFileUtf8(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::vector<unsigned char> png = SmallPng();
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  g->SetResourcePath(dir.c_str());
  BitmapValue v;
  g->LoadBitmap(v,
                "kn\xC3\xB6"
                "b.png",
                1, false, 1);
  EXPECT_TRUE(v.IsValid());
  EXPECT_EQ(v.w, 2);
  BitmapValue missing;
  g->LoadBitmap(missing, "nothing-here.png", 1, false, 1);
  EXPECT_FALSE(missing.IsValid());
}

} // namespace
