// The editor in the real window class under Wine, with display ticks sent as the window timer
// sends them and the picture read back through WM_PRINTCLIENT: after its first frames an idle
// editor draws nothing, audio redraws only the graph and the meters, and a change reaches the
// picture of the control that shows it.
#include <windows.h>
// Before the headers that use the names windows.h maps to its W functions (LoadBitmap, DrawText).
#include "graphics/win/igraphics_win.h"

#include <gtest/gtest.h>

#include <set>

#include "plugin/editor/editor_controls.h"
#include "plugin/editor/editor_layout.h"
#include "plugin/editor/eq_graph.h"
#include "tests/plugin/editor/editor_test_support.h"
#include "tests/graphics/win/win_test_support.h"
#include "tests/screen/x_screen.h"

namespace qn_test {
namespace {

using namespace qn;
using ifx::igraphics::IGraphicsWin;

// The editor's window class, noting which controls each frame draws.
class DrawLog : public IGraphicsWin {
public:
  explicit DrawLog(ifx::igraphics::IGEditorDelegate& dlg)
      : IGraphicsWin(dlg, kEditorWidth, kEditorHeight, kEditorFps, 1.f) {}
  void AfterControlDrawn(IControl& control) override { drawn.insert(&control); }
  std::set<IControl*> drawn;
};

// The pixels of the rect are the same in both pictures.
bool SameIn(const qntest::Picture& a, const qntest::Picture& b, const Rect& r) {
  for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y)
    for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

class EditorWindow : public ::testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QnEditorWindowTestHost";
    RegisterClassW(&wc);
    RECT r{0, 0, kEditorWidth, kEditorHeight};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
    AdjustWindowRect(&r, style, FALSE);
    parent = CreateWindowExW(0, wc.lpszClassName, L"Host", style, 0, 0, r.right - r.left, r.bottom - r.top,
                             nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(parent, nullptr);
    plugin.Setup(48000.0, 512);
    plugin.OnActivate(true);
    plugin.SetMakeGraphicsFunc([this]() { return new DrawLog(plugin); });
    wnd = static_cast<HWND>(plugin.OpenWindow(parent));
    ASSERT_NE(wnd, nullptr);
    ui = static_cast<DrawLog*>(plugin.GetUI());
    // The test sends the ticks; the window's own timer would add frames between its steps.
    KillTimer(wnd, IGraphicsWin::kTimerId);
    Pump();
    Tick();
    for (int i = 0; i < ui->NControls(); ++i) {
      if (auto* c = dynamic_cast<EQGraph*>(ui->GetControl(i))) graph = c;
      if (auto* c = dynamic_cast<Meters*>(ui->GetControl(i))) meters = c;
      if (auto* c = dynamic_cast<MonitorStatus*>(ui->GetControl(i))) status = c;
    }
    ASSERT_TRUE(graph && meters && status);
  }
  void TearDown() override {
    plugin.CloseWindow();
    DestroyWindow(parent);
  }

  void Pump() { qntest::PumpMessages(); }
  // One display tick as the window timer sends it, and the paint it causes.
  void Tick() {
    SendMessageW(wnd, WM_TIMER, IGraphicsWin::kTimerId, 0);
    Pump();
  }
  // A host's edit: the value, then the editor told (the UI timer does this in a host).
  void HostSet(int index, double value) {
    const double normalised = plugin.GetParam(index)->FractionOfValue(value);
    plugin.ApplyParamFraction(index, normalised);
    plugin.DeliverParamValueToEditor(index, normalised, true);
  }
  qntest::Picture Print() { return qntest::ReadClient(wnd); }

  RecordingPlugin plugin;
  HWND parent = nullptr;
  HWND wnd = nullptr;
  DrawLog* ui = nullptr;
  EQGraph* graph = nullptr;
  Meters* meters = nullptr;
  MonitorStatus* status = nullptr;
};

TEST_F(EditorWindow, AnIdleEditorDrawsNothingAfterItsFirstFrame) {
  const int64_t frames = ui->FrameCount();
  EXPECT_GE(frames, 1);
  for (int i = 0; i < 20; ++i)
    Tick();
  EXPECT_EQ(ui->FrameCount(), frames);
  EXPECT_FALSE(GetUpdateRect(wnd, nullptr, FALSE)); // nothing waits to be painted either
}

TEST_F(EditorWindow, AudioRedrawsOnlyTheGraphAndTheMeters) {
  const qntest::Picture before = Print();
  std::set<IControl*> drawn;
  for (int round = 0; round < 4; ++round) {
    PlayTone(plugin, 700.0, 0.1f + 0.2f * static_cast<float>(round), 8);
    ui->drawn.clear();
    Tick();
    for (IControl* c : ui->drawn)
      EXPECT_TRUE(c == graph || c == meters || c == ui->GetControl(0)) << "control " << ui->GetControlIdx(c);
    drawn.insert(ui->drawn.begin(), ui->drawn.end());
  }
  EXPECT_TRUE(drawn.count(graph));
  EXPECT_TRUE(drawn.count(meters));
  // On screen the spectra and levels moved, and nothing else.
  const qntest::Picture after = Print();
  EXPECT_FALSE(SameIn(after, before, graph->GetRECT()));
  EXPECT_FALSE(SameIn(after, before, meters->GetRECT()));
  const Rect aboveGraph(0.f, 0.f, 1180.f, 145.f), belowGraph(0.f, 453.f, 1180.f, 800.f);
  EXPECT_TRUE(SameIn(after, before, aboveGraph));
  EXPECT_TRUE(SameIn(after, before, belowGraph));
  // Audio stopped: the picture stays.
  const int64_t frames = ui->FrameCount();
  Tick();
  Tick();
  EXPECT_EQ(ui->FrameCount(), frames);
}

TEST_F(EditorWindow, AChangeReachesThePictureOfTheControlThatShowsIt) {
  // The status line reads Bypass without being bound to it; what one tick draws is what a full
  // redraw draws.
  const Rect inside = status->GetRECT().GetPadded(-2.f);
  const qntest::Picture before = Print();
  HostSet(kBypass, 1.0);
  Tick();
  const qntest::Picture changed = Print();
  EXPECT_FALSE(SameIn(changed, before, inside));
  ui->MarkAllDirty();
  Tick();
  EXPECT_TRUE(SameIn(Print(), changed, inside));
}

} // namespace
} // namespace qn_test
