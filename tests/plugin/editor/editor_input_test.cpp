// The plug-in's editor in its real Windows window, driven by window messages as a person's
// mouse and keys drive it: node drags on the graph, the wheel during a drag, hover help over
// the graph's feedback, typed values, quick clicks on the buttons and the menus' popups.
#include <windows.h>
// Before the headers that use the names windows.h maps to its W functions (LoadBitmap, DrawText).
#include "graphics/win/igraphics_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graphics/igraphics.h"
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
using ifx::igraphics::IGraphics;

// One top-level window stands for the host's parent; made once (destroying a shown window
// under Wine without a window manager waits for the X server).
HWND HostWindow() {
  static HWND window =
      CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1300,
                      900, nullptr, nullptr, nullptr, nullptr);
  return window;
}

LPARAM At(float x, float y) {
  return MAKELPARAM(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// The editor's window class, keeping the links it is asked to open instead of opening them.
class LinkLog : public ifx::igraphics::IGraphicsWin {
public:
  explicit LinkLog(ifx::igraphics::IGEditorDelegate& dlg)
      : IGraphicsWin(dlg, kEditorWidth, kEditorHeight, kEditorFps, 1.f) {}
  bool OpenLink(const char* url, const char*, const char*, const char*) override {
    links.push_back(url);
    return true;
  }
  std::vector<std::string> links;
};

class EditorWindow : public ::testing::Test {
protected:
  void SetUp() override {
    plugin.SetMakeGraphicsFunc([this]() { return new LinkLog(plugin); });
    editor = static_cast<HWND>(plugin.OpenWindow(HostWindow()));
    ASSERT_NE(editor, nullptr);
    IGraphics* g = plugin.GetUI();
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* found = dynamic_cast<EQGraph*>(g->GetControl(i))) graph = found;
    ASSERT_NE(graph, nullptr);
    graph->IsDirty(); // a frame's snapshot
    plugin.edits.clear();
  }
  void TearDown() override { plugin.CloseWindow(); }

  double Get(int index) const { return plugin.GetParam(index)->Value(); }
  void Set(int index, double value) { plugin.GetParam(index)->Set(value); }
  float NodeX(int band) const { return graph->FreqToX(Get(BandParam(band, kBandFrequency))); }
  float NodeY(int band) const { return graph->DbToY(graph->NodeGainDb(band)); }
  void Send(UINT msg, WPARAM wParam, float x, float y) { SendMessageW(editor, msg, wParam, At(x, y)); }
  void Wheel(int delta, float x, float y) {
    POINT p{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
    ClientToScreen(editor, &p);
    SendMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(p.x, p.y));
  }
  // Host edits of one parameter that carried a value.
  int ValuesSentFor(int index) const {
    int n = 0;
    for (const HostEdit& e : plugin.edits)
      n += e.kind == HostEdit::kValue && e.index == index;
    return n;
  }

  RecordingPlugin plugin;
  HWND editor = nullptr;
  EQGraph* graph = nullptr;
};

TEST_F(EditorWindow, TheWheelDuringANodeDragLeavesTheDragOnItsBand) {
  const double freq1 = Get(BandParam(1, kBandFrequency)), gain1 = Get(BandParam(1, kBandGain));
  const float x0 = NodeX(0), y0 = NodeY(0);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x0, y0);
  // The wheel over another node shapes that band's Q and selects it...
  Wheel(120, NodeX(1), NodeY(1));
  EXPECT_EQ(graph->GetViewState().band, 1u);
  // ...but the drag goes on moving the band it pressed.
  Send(WM_MOUSEMOVE, MK_LBUTTON, x0 + 40.f, y0 - 20.f);
  Send(WM_LBUTTONUP, 0, x0 + 40.f, y0 - 20.f);
  EXPECT_NEAR(NodeX(0), x0 + 40.f, 0.01f);
  EXPECT_NEAR(NodeY(0), y0 - 20.f, 0.01f);
  EXPECT_EQ(Get(BandParam(1, kBandFrequency)), freq1);
  EXPECT_EQ(Get(BandParam(1, kBandGain)), gain1);
}

TEST_F(EditorWindow, ADragAlongOneAxisLeavesAClampedNodesOtherValue) {
  // Graph Range 12 dB: +18 dB draws at the top edge.
  Set(kGraphRange, 0.0);
  Set(BandParam(0, kBandGain), 18.0);
  float x = NodeX(0), y = NodeY(0);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
  Send(WM_MOUSEMOVE, MK_LBUTTON, x + 60.f, y);
  Send(WM_LBUTTONUP, 0, x + 60.f, y);
  EXPECT_EQ(Get(BandParam(0, kBandGain)), 18.0);
  EXPECT_GT(Get(BandParam(0, kBandFrequency)), 60.0);
  EXPECT_EQ(ValuesSentFor(BandParam(0, kBandGain)), 0);

  // Above the graph's frequency limit the node sits on the right edge.
  Set(BandParam(0, kBandFrequency), 21000.0);
  Set(BandParam(0, kBandGain), 0.0);
  x = NodeX(0);
  y = NodeY(0);
  ASSERT_FLOAT_EQ(x, EQGraph::kPlotRight);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
  Send(WM_MOUSEMOVE, MK_LBUTTON, x, y - 30.f);
  Send(WM_LBUTTONUP, 0, x, y - 30.f);
  EXPECT_EQ(Get(BandParam(0, kBandFrequency)), 21000.0);
  EXPECT_GT(Get(BandParam(0, kBandGain)), 1.0);
  EXPECT_EQ(ValuesSentFor(BandParam(0, kBandFrequency)), 1); // the horizontal drag's only
}

TEST_F(EditorWindow, MovingOverTheGraphKeepsTheFeedbackItShows) {
  for (int b = 0; b < kBandCount; ++b)
    Set(BandParam(b, kBandEnabled), 1.0);
  // The pointer enters the graph: its own help.
  Send(WM_MOUSEMOVE, 0, 600.f, 200.f);
  EXPECT_EQ(graph->GetViewState().helpTitle, help::kGraphTitle);
  // A double-click on empty ground with every slot in use says so...
  Send(WM_LBUTTONDBLCLK, MK_LBUTTON, 600.f, 200.f);
  Send(WM_LBUTTONUP, 0, 600.f, 200.f);
  EXPECT_EQ(graph->GetViewState().helpTitle, help::kNoFreeSlotTitle);
  // ...and it stays while the pointer moves on over the graph.
  Send(WM_MOUSEMOVE, 0, 640.f, 230.f);
  Send(WM_MOUSEMOVE, 0, 700.f, 260.f);
  EXPECT_EQ(graph->GetViewState().helpTitle, help::kNoFreeSlotTitle);
}

// The knob of a parameter in the shape row of band 1.
Knob* FindKnob(IGraphics* g, int32_t paramIdx) {
  for (int i = 0; i < g->NControls(); ++i) {
    auto* k = dynamic_cast<Knob*>(g->GetControl(i));
    if (k && k->GetBoundParamIndex(0) == paramIdx) return k;
  }
  return nullptr;
}

TEST_F(EditorWindow, AKnobsHostEditEndsWhenItsDragLosesThePointer) {
  const int32_t gain = BandParam(0, kBandGain);
  Knob* knob = FindKnob(plugin.GetUI(), gain);
  ASSERT_NE(knob, nullptr);
  const ifx::igraphics::Rect r = knob->GetRECT();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, r.MW(), r.T + 62.f);
  Send(WM_MOUSEMOVE, MK_LBUTTON, r.MW(), r.T + 40.f);
  EXPECT_TRUE(plugin.GetUI()->IsCursorHidden());
  // A host dialog takes the pointer before the button comes up.
  SetCapture(HostWindow());
  ReleaseCapture();
  ASSERT_FALSE(plugin.edits.empty());
  EXPECT_EQ(plugin.edits.front().kind, HostEdit::kBegin);
  EXPECT_EQ(plugin.edits.back().kind, HostEdit::kEnd);
  EXPECT_EQ(plugin.edits.back().index, gain);
  EXPECT_FALSE(plugin.GetUI()->IsCursorHidden());
}

TEST_F(EditorWindow, AFineWheelTurnsAKnobByWholeNotchesAndTellsTheHostNothingForNoChange) {
  const int32_t gain = BandParam(0, kBandGain);
  Knob* knob = FindKnob(plugin.GetUI(), gain);
  ASSERT_NE(knob, nullptr);
  const ifx::igraphics::Rect r = knob->GetRECT();
  // A touchpad's quarter notches: one notch's change, told once.
  for (int i = 0; i < 4; ++i)
    Wheel(30, r.MW(), r.T + 62.f);
  EXPECT_EQ(ValuesSentFor(gain), 1);
  EXPECT_NEAR(Get(gain), 0.48, 1e-9); // one hundredth of -24..24
  // At the top of its range a turn up changes nothing, and the host hears nothing.
  Set(gain, 24.0);
  plugin.GetUI()->GetDelegate()->DeliverParamValueToEditor(gain, 24.0, false);
  plugin.edits.clear();
  for (int i = 0; i < 8; ++i)
    Wheel(30, r.MW(), r.T + 62.f);
  EXPECT_TRUE(plugin.edits.empty());
  EXPECT_EQ(Get(gain), 24.0);
}

TEST_F(EditorWindow, RestoringAKnobThatShowsItsDefaultTellsTheHostNothing) {
  const int32_t gain = BandParam(0, kBandGain);
  Knob* knob = FindKnob(plugin.GetUI(), gain);
  ASSERT_NE(knob, nullptr);
  const ifx::igraphics::Rect r = knob->GetRECT();
  POINT over{static_cast<LONG>(r.MW()), static_cast<LONG>(r.T + 62.f)};
  ClientToScreen(editor, &over);
  SetCursorPos(over.x, over.y);
  const double def = plugin.GetParam(gain)->GetDefault();
  for (bool doubleClick : {false, true}) {
    SCOPED_TRACE(doubleClick ? "double-click" : "Home");
    ASSERT_EQ(Get(gain), def);
    plugin.edits.clear();
    if (doubleClick) {
      Send(WM_LBUTTONDOWN, MK_LBUTTON, r.MW(), r.T + 62.f);
      Send(WM_LBUTTONUP, 0, r.MW(), r.T + 62.f);
      Send(WM_LBUTTONDBLCLK, MK_LBUTTON, r.MW(), r.T + 62.f);
      Send(WM_LBUTTONUP, 0, r.MW(), r.T + 62.f);
    } else {
      SendMessageW(editor, WM_KEYDOWN, VK_HOME, 1);
      SendMessageW(editor, WM_KEYUP, VK_HOME, 0xC0000001);
    }
    EXPECT_EQ(ValuesSentFor(gain), 0);
    EXPECT_EQ(Get(gain), def);
  }
  // From another value the default is restored and told.
  Set(gain, 6.0);
  plugin.GetUI()->GetDelegate()->DeliverParamValueToEditor(gain, 6.0, false);
  plugin.edits.clear();
  SendMessageW(editor, WM_KEYDOWN, VK_HOME, 1);
  EXPECT_EQ(ValuesSentFor(gain), 1);
  EXPECT_EQ(Get(gain), def);
}

// The wheel over a node shapes its Q; a turn against the end of Q's range tells the host nothing.
TEST_F(EditorWindow, TheWheelOnANodeAgainstTheEndOfQTellsTheHostNothing) {
  const int32_t q = BandParam(0, kBandQ);
  const ifx::IParam* p = plugin.GetParam(q);
  const struct {
    const char* what;
    double from;
    int delta, values;
  } turns[] = {
      {"up from the middle", 1.0, 120, 1},
      {"up at the top", p->GetMax(), 120, 0},
      {"down at the bottom", p->GetMin(), -120, 0},
  };
  for (const auto& t : turns) {
    Set(q, t.from);
    plugin.GetUI()->GetDelegate()->DeliverParamValueToEditor(q, t.from, false);
    plugin.edits.clear();
    Wheel(t.delta, NodeX(0), NodeY(0));
    EXPECT_EQ(ValuesSentFor(q), t.values) << t.what;
    if (t.values == 0) {
      EXPECT_TRUE(plugin.edits.empty()) << t.what;
      EXPECT_EQ(Get(q), t.from) << t.what;
    }
  }
}

TEST_F(EditorWindow, AKeyOnTheGraphAgainstTheEndOfItsRangeTellsTheHostNothing) {
  const int32_t gain = BandParam(0, kBandGain), freq = BandParam(0, kBandFrequency);
  const ifx::IParam* g = plugin.GetParam(gain);
  const ifx::IParam* f = plugin.GetParam(freq);
  // Keys go to the control under the pointer.
  POINT over{600, 200};
  ClientToScreen(editor, &over);
  SetCursorPos(over.x, over.y);
  const struct {
    const char* what;
    int32_t index;
    double from;
    WORD vk;
    int values;
  } keys[] = {
      {"up from 0 dB", gain, 0.0, VK_UP, 1},
      {"up at the top", gain, g->GetMax(), VK_UP, 0},
      {"down at the bottom", gain, g->GetMin(), VK_DOWN, 0},
      {"home at 0 dB", gain, 0.0, VK_HOME, 0},
      {"right at the top", freq, f->GetMax(), VK_RIGHT, 0},
      {"left at the bottom", freq, f->GetMin(), VK_LEFT, 0},
  };
  for (const auto& k : keys) {
    Set(k.index, k.from);
    plugin.edits.clear();
    SendMessageW(editor, WM_KEYDOWN, k.vk, 1);
    SendMessageW(editor, WM_KEYUP, k.vk, 0xC0000001);
    EXPECT_EQ(ValuesSentFor(k.index), k.values) << k.what;
    if (k.values == 0) {
      EXPECT_TRUE(plugin.edits.empty()) << k.what;
      EXPECT_EQ(Get(k.index), k.from) << k.what;
    }
  }
}

TEST_F(EditorWindow, ConfirmingAnUnchangedTypedValueChangesNothing) {
  const int32_t freq = BandParam(0, kBandFrequency);
  Set(freq, 1234.56789012);
  const double before = Get(freq);
  // Band 1's FREQUENCY knob; its value box is at the bottom.
  IGraphics* g = plugin.GetUI();
  Knob* knob = FindKnob(g, freq);
  ASSERT_NE(knob, nullptr);
  const ifx::igraphics::Rect r = knob->GetRECT();
  Send(WM_LBUTTONDOWN, MK_LBUTTON, r.MW(), r.B - 16.f);
  Send(WM_LBUTTONUP, 0, r.MW(), r.B - 16.f);
  ASSERT_NE(g->GetTextEntryTarget(), nullptr);
  SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 1 | (MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC) << 16));
  EXPECT_EQ(g->GetTextEntryTarget(), nullptr);
  EXPECT_EQ(Get(freq), before);
  EXPECT_EQ(ValuesSentFor(freq), 0);

  // A changed text still sets the value.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, r.MW(), r.B - 16.f);
  Send(WM_LBUTTONUP, 0, r.MW(), r.B - 16.f);
  ASSERT_NE(g->GetTextEntryTarget(), nullptr);
  SendMessageW(editor, WM_KEYDOWN, VK_END, 1);
  SendMessageW(editor, WM_KEYDOWN, VK_BACK, 1);
  SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_NEAR(Get(freq), 1234.567, 1e-6);
  EXPECT_EQ(ValuesSentFor(freq), 1);
}

TEST_F(EditorWindow, ARefusedTypedValueStaysExplainedWhileThePointerStaysOnItsKnob) {
  IGraphics* g = plugin.GetUI();
  const Knob* freq = FindKnob(g, BandParam(0, kBandFrequency));
  const Knob* gain = FindKnob(g, BandParam(0, kBandGain));
  ASSERT_TRUE(freq && gain);
  const ifx::igraphics::Rect r = freq->GetRECT();
  // The value box clicked, its text deleted and confirmed: an empty text is refused.
  Send(WM_MOUSEMOVE, 0, r.MW(), r.B - 16.f);
  Send(WM_LBUTTONDOWN, MK_LBUTTON, r.MW(), r.B - 16.f);
  Send(WM_LBUTTONUP, 0, r.MW(), r.B - 16.f);
  ASSERT_NE(g->GetTextEntryTarget(), nullptr);
  SendMessageW(editor, WM_KEYDOWN, VK_BACK, 1);
  SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(graph->GetViewState().helpTitle, help::kInvalidValueTitle);
  // The hand moves a little, over the same knob: the explanation stays.
  Send(WM_MOUSEMOVE, 0, r.MW() + 2.f, r.B - 15.f);
  Send(WM_MOUSEMOVE, 0, r.MW() - 20.f, r.T + 40.f);
  EXPECT_EQ(graph->GetViewState().helpTitle, help::kInvalidValueTitle);
  // Another knob shows its own help, and so does this one when the pointer comes back.
  const ifx::igraphics::Rect other = gain->GetRECT();
  Send(WM_MOUSEMOVE, 0, other.MW(), other.T + 40.f);
  EXPECT_EQ(graph->GetViewState().helpTitle, "GAIN");
  Send(WM_MOUSEMOVE, 0, r.MW(), r.T + 40.f);
  EXPECT_EQ(graph->GetViewState().helpTitle, "FREQUENCY");
}

// ---- Quick clicks ----------------------------------------------------------------------------

// Input time stamps, each pair of clicks a second after the last: only the two clicks of a pair
// can make a double-click, whatever the machine's load.
DWORD NextClickTime() {
  static DWORD last = 0;
  last = std::max<DWORD>(last + 1000, GetTickCount());
  return last;
}

Button* FindButton(IGraphics* g, const std::string& caption) {
  for (int i = 0; i < g->NControls(); ++i) {
    auto* b = dynamic_cast<Button*>(g->GetControl(i));
    if (b && caption == b->GetCaption()) return b;
  }
  return nullptr;
}

class QuickClicks : public EditorWindow {
protected:
  // Two clicks of the real mouse on the middle of r, the second pressed gapMs after the first,
  // stamped so that the system's double-click time decides what they become. The messages are
  // dispatched one by one; `between` runs once the first click is done. Returns the double-click
  // messages the editor got.
  int Click2(const Rect& r, DWORD gapMs, const std::function<void()>& between) {
    POINT p{static_cast<LONG>(std::lround(r.MW())), static_cast<LONG>(std::lround(r.MH()))};
    ClientToScreen(editor, &p);
    const DWORD t = NextClickTime();
    INPUT in[4] = {};
    for (int i = 0; i < 4; ++i) {
      in[i].type = INPUT_MOUSE;
      in[i].mi.dx = MulDiv(p.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
      in[i].mi.dy = MulDiv(p.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
      in[i].mi.dwFlags =
          MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | (i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN);
      in[i].mi.time = t + (i / 2) * gapMs + (i % 2) * 40; // each button held 40 ms
    }
    EXPECT_EQ(SendInput(4, in, sizeof(INPUT)), 4u);
    int ups = 0, doubles = 0;
    for (int idle = 0; ups < 2 && idle < 2000;) {
      MSG msg;
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++idle;
        Sleep(5);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (msg.hwnd != editor) continue;
      doubles += msg.message == WM_LBUTTONDBLCLK;
      if (msg.message == WM_LBUTTONUP && ++ups == 1 && between) between();
    }
    EXPECT_EQ(ups, 2) << "the clicks never arrived";
    return doubles;
  }
  int EnabledBands() const {
    int n = 0;
    for (int b = 0; b < kBandCount; ++b)
      n += Get(BandParam(b, kBandEnabled)) >= 0.5;
    return n;
  }
};

TEST_F(QuickClicks, EveryActionButtonActsOnBothOfTwoQuickClicks) {
  ViewState& view = graph->GetViewState();
  auto* links = static_cast<LinkLog*>(plugin.GetUI());
  const int32_t band1 = BandParam(0, kBandEnabled);
  // Where a second action would leave the state as the first did, the first one's effect is
  // undone between the clicks; the second click shows whether it acted.
  const struct {
    const char* caption;
    std::function<void()> between;
    std::function<void()> check;
  } buttons[] = {
      {"+ BAND", nullptr, [&] { EXPECT_EQ(EnabledBands(), 6); }},
      {"A", nullptr, [&] { EXPECT_FALSE(plugin.GetABFlag()); }}, // B and back to A
      {"COPY", [&] { Set(kMix, 40.0); },
       [&] {
         plugin.SwapAB();
         EXPECT_EQ(Get(kMix), 40.0); // the set as it was at the second click
       }},
      {"DELETE",
       [&] {
         view.band = 0;
         Set(band1, 1.0);
       },
       [&] { EXPECT_EQ(Get(band1), 0.0); }},
      {"DYNAMICS", [&] { view.SelectTab(0, plugin.GetUI()); }, [&] { EXPECT_EQ(view.tab, 1u); }},
      {kSupportAddress, nullptr, [&] { EXPECT_EQ(links->links.size(), 2u); }},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.caption);
    Button* button = FindButton(plugin.GetUI(), b.caption);
    ASSERT_NE(button, nullptr);
    // 300 ms apart: well inside the system's double-click time.
    ASSERT_GT(GetDoubleClickTime(), 300u);
    EXPECT_EQ(Click2(button->GetRECT(), 300, b.between), 1);
    b.check();
  }
}

TEST_F(QuickClicks, AToggleRestoresItsDefaultOnADoubleClick) {
  Button* bypass = FindButton(plugin.GetUI(), "BYPASS");
  ASSERT_NE(bypass, nullptr);
  const struct {
    DWORD gap;
    double after;
  } pairs[] = {
      {300, 0.0},  // on, off, then the default (off) again: not toggled back on
      {1500, 1.0}, // two single clicks: toggled twice
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.gap);
    Set(kBypass, 1.0);
    plugin.GetUI()->GetDelegate()->DeliverParamValueToEditor(kBypass, 1.0, false);
    EXPECT_EQ(Click2(bypass->GetRECT(), pair.gap, nullptr), pair.gap < GetDoubleClickTime() ? 1 : 0);
    EXPECT_EQ(Get(kBypass), pair.after);
  }
}

// ---- Menus ------------------------------------------------------------------------------------

// The box a menu of the editor frames its value in: its whole rect, or for the labelled menus of
// the six-column rows the part under the label.
Rect MenuBox(IControl& c) {
  const Rect r = c.GetRECT();
  if (dynamic_cast<PresetMenu*>(&c) || r.H() < 60.f) return r;
  return Rect(r.L + 12.f, r.T + 39.f, r.R - 12.f, r.T + 91.f);
}

IControl* FindMenu(IGraphics* g, int32_t paramIdx) {
  for (int i = 0; i < g->NControls(); ++i) {
    IControl* c = g->GetControl(i);
    if (paramIdx < 0 ? dynamic_cast<PresetMenu*>(c) != nullptr
                     : dynamic_cast<EnumMenu*>(c) && c->GetBoundParamIndex(0) == paramIdx)
      return c;
  }
  return nullptr;
}

TEST_F(EditorWindow, EveryMenuOpensUnderTheBoxThatWasClicked) {
  IGraphics* g = plugin.GetUI();
  ViewState& view = graph->GetViewState();
  // Band 1 dynamic, a high-pass for its Slope and a bell for the dynamics menus to take clicks.
  Set(BandParam(0, kBandDynamic), 1.0);
  const double highPass = 3.0, bell = 0.0;
  const struct {
    const char* name;
    int32_t param; // -1: the recipe menu
    uint32_t tab;
    double type;
  } menus[] = {
      {"Slope", BandParam(0, kBandSlope), 0, highPass},
      {"Direction", BandParam(0, kBandDirection), 1, bell},
      {"Detector", BandParam(0, kBandDetector), 1, bell},
      {"Type (no label)", BandParam(0, kBandType), 0, bell},
      {"recipes", -1, 0, bell},
  };
  // The pointer rests beside the editor: nothing is hovered while the pictures are taken.
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  for (const auto& m : menus) {
    SCOPED_TRACE(m.name);
    Set(BandParam(0, kBandType), m.type);
    view.SelectTab(m.tab, g);
    IControl* menu = FindMenu(g, m.param);
    ASSERT_NE(menu, nullptr);
    qntest::PumpMessages();
    SendMessageW(editor, WM_TIMER, ifx::igraphics::IGraphicsWin::kTimerId, 0);
    qntest::PumpMessages();
    ASSERT_FALSE(menu->IsDisabled());
    const qntest::Picture own = qntest::ReadClient(editor);
    const Rect box = MenuBox(*menu);
    RECT popup{};
    qntest::Picture screen;
    std::string captured = "not captured";
    qntest::ModalDriver driver(L"#32768", [&](HWND w) {
      GetWindowRect(w, &popup);
      captured = qntest::CaptureXScreen(screen);
      qntest::MenuKey(w, VK_ESCAPE);
    });
    Send(WM_LBUTTONDOWN, MK_LBUTTON, box.MW(), box.MH());
    Send(WM_LBUTTONUP, 0, box.MW(), box.MH());
    driver.Join();
    ASSERT_TRUE(driver.Found());
    ASSERT_EQ(captured, "");
    // The popup's top-left corner is the box's bottom-left one.
    POINT corner{static_cast<LONG>(box.L), static_cast<LONG>(box.B)};
    ClientToScreen(editor, &corner);
    EXPECT_NEAR(popup.left, corner.x, 1);
    EXPECT_NEAR(popup.top, corner.y, 1);
    // On the screen the box stays as the editor drew it, and the popup covers what lay under it.
    const RECT client = qntest::ScreenRect(editor);
    auto differing = [&](LONG l, LONG t, LONG r, LONG b) {
      int n = 0, all = 0;
      for (LONG y = t; y < b; ++y)
        for (LONG x = l; x < r; ++x, ++all)
          n += screen.At(client.left + x, client.top + y) != own.At(x, y);
      return all ? static_cast<double>(n) / all : 0.0;
    };
    const LONG l = static_cast<LONG>(box.L), b = static_cast<LONG>(box.B);
    EXPECT_EQ(differing(l, static_cast<LONG>(box.T), static_cast<LONG>(box.R), b), 0.0)
        << "the box is covered";
    EXPECT_GT(differing(l + 2, b + 2, popup.right - client.left - 2, b + 30), 0.9)
        << "no popup under the box";
  }
}

} // namespace
} // namespace qn_test
