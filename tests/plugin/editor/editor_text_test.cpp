// Every text of the editor whole at the draw scales a person sizes it to, in the real window
// class under Wine: each frame is held against the same frame drawn with every text freed of its
// control's clip, so a glyph that a clip cuts shows as a difference; and the two context-help
// lines as the X screen shows them.
#include <windows.h>
// Before the headers that use the names windows.h maps to its W functions (LoadBitmap, DrawText).
#include "graphics/win/igraphics_win.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "graphics/renderer/vector_context.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editor_controls.h"
#include "plugin/editor/editor_layout.h"
#include "plugin/editor/eq_graph.h"
#include "plugin/editor/help_texts.h"
#include "plugin/param_table.h"
#include "tests/graphics/win/win_test_support.h"
#include "tests/plugin/recording_plugin.h"
#include "tests/screen/x_screen.h"

namespace qn_test {
namespace {

using namespace qn;
using ifx::igraphics::Blend;
using ifx::igraphics::IGraphicsWin;
using ifx::igraphics::TextStyle;

const float kScales[] = {0.85f, 0.9f, 1.f, 1.1f, 1.17f, 1.25f, 1.3f, 1.4f, 1.5f};

// The editor's window class; with `freeText` set every text is drawn without any clip.
class TextWindow : public IGraphicsWin {
public:
  explicit TextWindow(ifx::igraphics::IGEditorDelegate& dlg)
      : IGraphicsWin(dlg, kEditorWidth, kEditorHeight, kEditorFps, 1.f) {}
  void DrawTextImpl(const TextStyle& text, const char* str, const Rect& bounds, const Blend* blend) override {
    Unclipped([&] { IGraphicsWin::DrawTextImpl(text, str, bounds, blend); });
  }
  void DrawWrappedText(const TextStyle& text, const char* str, const Rect& bounds,
                       const Blend* blend) override {
    Unclipped([&] { IGraphicsWin::DrawWrappedText(text, str, bounds, blend); });
  }
  bool freeText = false;

private:
  template <class F> void Unclipped(F draw) {
    if (!freeText || !mVG) return draw();
    mVG->Save();
    mVG->ResetScissor();
    draw();
    mVG->Restore();
  }
};

// The parent: a borderless top-level window at the screen's origin, as large as the editor at its
// largest scale. Made once: without a window manager destroying a shown window waits for X.
HWND ParentWindow() {
  static HWND window = CreateWindowExW(0, L"STATIC", L"Host", WS_POPUP | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                                       static_cast<int>(std::ceil(kEditorWidth * kEditorMaxScale)),
                                       static_cast<int>(std::ceil(kEditorHeight * kEditorMaxScale)), nullptr,
                                       nullptr, nullptr, nullptr);
  return window;
}

// Where pixels of two pictures of one size differ, in editor units.
struct Difference {
  int count = 0;
  float x = 0.f, y = 0.f; // the first one
};

class EditorText : public ::testing::Test {
protected:
  void SetUp() override {
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, 0); // beside the editor: no hover
    ASSERT_NE(ParentWindow(), nullptr);
    plugin.SetMakeGraphicsFunc([this]() { return new TextWindow(plugin); });
    wnd = static_cast<HWND>(plugin.OpenWindow(ParentWindow()));
    ASSERT_NE(wnd, nullptr);
    ui = static_cast<TextWindow*>(plugin.GetUI());
    // Every frame of these tests is one of ours.
    KillTimer(wnd, IGraphicsWin::kTimerId);
    for (int i = 0; i < ui->NControls(); ++i) {
      if (auto* found = dynamic_cast<EQGraph*>(ui->GetControl(i))) graph = found;
      if (auto* found = dynamic_cast<ContextHelp*>(ui->GetControl(i))) helpLine = found;
    }
    ASSERT_TRUE(graph && helpLine);
    view = &graph->GetViewState();
  }
  void TearDown() override { plugin.CloseWindow(); }

  // Moves the real pointer to a screen point and dispatches messages until `arrived` holds
  // (bounded, for a busy machine).
  template <class F> void MovePointer(POINT to, F arrived) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = MulDiv(to.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
    move.mi.dy = MulDiv(to.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ASSERT_EQ(SendInput(1, &move, sizeof(INPUT)), 1u);
    for (int i = 0; i < 2000 && !arrived(); ++i) {
      Sleep(5);
      qntest::PumpMessages();
    }
  }
  void Tick() {
    SendMessageW(wnd, WM_TIMER, IGraphicsWin::kTimerId, 0);
    qntest::PumpMessages();
  }
  // The editor drawn again (the whole of it, or one control), with its texts clipped as always or
  // free.
  qntest::Picture Frame(bool freeText, IControl* only = nullptr) {
    ui->freeText = freeText;
    if (only)
      only->SetDirty(false);
    else
      ui->MarkAllDirty();
    Tick();
    ui->freeText = false;
    return qntest::ReadClient(wnd);
  }
  // Pixels that differ, but for the window's last column and row: at some scales the composite of
  // a frame leaves them to the frame before, and no text comes near them.
  Difference Compare(const qntest::Picture& a, const qntest::Picture& b) const {
    Difference d;
    if (a.w != b.w || a.h != b.h) {
      d.count = -1;
      return d;
    }
    const float s = ui->GetDrawScale();
    for (int y = 0; y + 1 < a.h; ++y)
      for (int x = 0; x + 1 < a.w; ++x)
        if (a.At(x, y) != b.At(x, y) && d.count++ == 0) {
          d.x = x / s;
          d.y = y / s;
        }
    return d;
  }

  RecordingPlugin plugin;
  HWND wnd = nullptr;
  TextWindow* ui = nullptr;
  EQGraph* graph = nullptr;
  ContextHelp* helpLine = nullptr;
  ViewState* view = nullptr;
};

// Every help title and text the context-help line shows; parameters under the longest names,
// those of band 12.
std::vector<std::pair<std::string, std::string>> AllHelp(const Quilloran& plugin) {
  std::vector<std::pair<std::string, std::string>> all = {
      {"SCULPT THE SPECTRUM", ViewState().helpText},
      {help::kGraphTitle, help::kGraphText},
      {help::kBandSelectedTitle, help::kBandSelectedText},
      {help::kBandAddedTitle, help::kBandAddedText},
      {help::kNoFreeSlotTitle, help::kNoFreeSlotText},
      {help::kBandDeletedTitle, help::kBandDeletedText},
      {help::kAddBandTitle, help::kAddBandText},
      {help::kDeleteBandTitle, help::kDeleteBandText},
      {help::kABTitle, help::kABText},
      {help::kCopyTitle, help::kCopyText},
      {help::kRecipesTitle, help::kRecipesText},
      {help::kNodeGrabbedTitle, help::kNodeGrabbedText},
      {help::kRangeGrabbedTitle, ParamHelpText(BandParam(0, kBandRange))},
      {help::kInvalidValueTitle, help::kInvalidValueText},
      {controls::kSupportHelpTitle, controls::SupportHelpText()},
      {controls::kLogoHelpTitle, controls::LogoHelpText()},
  };
  for (uint32_t tab = 0; tab < 3; ++tab)
    all.push_back({TabHelpTitle(tab), TabHelpText(tab)});
  for (int32_t i = 0; i < kGlobalParamCount; ++i)
    all.push_back({plugin.GetParam(i)->GetName(), ParamHelpText(i)});
  for (int32_t field = 0; field < kBandFieldCount; ++field) {
    const int32_t i = BandParam(kBandCount - 1, field);
    all.push_back({plugin.GetParam(i)->GetName(), ParamHelpText(i)});
  }
  return all;
}

TEST_F(EditorText, EveryTextIsWholeAtEveryScale) {
  const auto help = AllHelp(plugin);
  for (float scale : kScales) {
    ui->Resize(kEditorWidth, kEditorHeight, scale, true);
    ASSERT_FLOAT_EQ(ui->GetDrawScale(), scale);
    // The controls of each tab, with the values and texts they show at first.
    for (uint32_t tab = 0; tab < 3; ++tab) {
      view->SelectTab(tab, ui);
      const Difference d = Compare(Frame(false), Frame(true));
      EXPECT_EQ(d.count, 0) << "scale " << scale << ", tab " << tab << ": a text is cut at (" << d.x << ", "
                            << d.y << ")";
    }
    for (const auto& h : help) {
      view->SetHelp(h.first.c_str(), h.second.c_str());
      const Difference d = Compare(Frame(false, helpLine), Frame(true, helpLine));
      EXPECT_EQ(d.count, 0) << "scale " << scale << ", \"" << h.second.substr(0, 40) << "...\" is cut at ("
                            << d.x << ", " << d.y << ")";
      // Only a cut text reaches beyond what its frame repaints; it must not linger into the next.
      if (d.count != 0) Frame(false);
    }
  }
}

// Pixels of the screen at `at` that differ from the picture by more than 2 levels in a channel, in
// the picture's rows [y0, y1) and columns [x0, x1).
int ScreenDifferences(const qntest::Picture& screen, POINT at, const qntest::Picture& p, int x0, int x1,
                      int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const int sx = at.x + x, sy = at.y + y;
      if (sx < 0 || sy < 0 || sx >= screen.w || sy >= screen.h) {
        ++n;
        continue;
      }
      const uint32_t a = screen.At(sx, sy), b = p.At(x, y);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) {
          ++n;
          break;
        }
    }
  return n;
}

TEST_F(EditorText, TheScreenShowsBothHelpLinesOfTheGraphWhole) {
  const Rect area = graph->GetRECT();
  for (float scale : kScales) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    ui->Resize(kEditorWidth, kEditorHeight, scale, true);
    // The help line empty: its background alone.
    view->SetHelp("", "");
    const qntest::Picture empty = Frame(false);
    // The pointer comes from beside the editor over the graph, which shows its two lines of help.
    POINT over{static_cast<LONG>(area.MW() * scale), static_cast<LONG>(area.MH() * scale)};
    ClientToScreen(wnd, &over);
    MovePointer(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, 0}, [&] { return !graph->GetMouseIsOver(); });
    MovePointer(over, [&] { return view->helpTitle == help::kGraphTitle; });
    ASSERT_EQ(view->helpTitle, help::kGraphTitle);
    Tick();
    const qntest::Picture drawn = qntest::ReadClient(wnd);
    // Text rows of the help in device pixels, split between its two lines at its middle.
    const int x0 = static_cast<int>(280.f * scale), x1 = static_cast<int>(1144.f * scale);
    const int y0 = static_cast<int>(712.f * scale), mid = static_cast<int>(737.5f * scale),
              y1 = static_cast<int>(760.f * scale);
    const POINT at = {qntest::ScreenRect(wnd).left, qntest::ScreenRect(wnd).top};
    // What the screen shows once the frame has reached it (bounded: it may be late when busy).
    qntest::Picture screen;
    int late = -1;
    for (int round = 0; round < 20 && late != 0; ++round) {
      if (round > 0) {
        Sleep(250);
        qntest::PumpMessages();
      }
      ASSERT_EQ(qntest::CaptureXScreen(screen), "");
      late = ScreenDifferences(screen, at, drawn, x0, x1, y0, y1);
    }
    ASSERT_EQ(late, 0) << "the screen never showed the frame";
    // The same help with its texts free of any clip.
    const qntest::Picture free = Frame(true);
    const struct {
      const char* name;
      int top, bottom;
    } lines[] = {{"first line", y0, mid}, {"second line", mid, y1}};
    for (const auto& line : lines) {
      const int ink = ScreenDifferences(free, POINT{0, 0}, empty, x0, x1, line.top, line.bottom);
      EXPECT_GT(ink, 200) << line.name << " has no text";
      EXPECT_EQ(ScreenDifferences(screen, at, free, x0, x1, line.top, line.bottom), 0)
          << line.name << " on the screen is not the whole text";
    }
  }
  MovePointer(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, 0}, [&] { return !graph->GetMouseIsOver(); });
}

} // namespace
} // namespace qn_test
