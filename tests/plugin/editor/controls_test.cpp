// The editor's controls (all but the graph) on a real plug-in and a recording back end: what
// they draw, which parameters they set and how the host hears the edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/editor/editor_controls.h"
#include "plugin/editor/help_texts.h"
#include "plugin/editor/view_state.h"
#include "plugin/recipes.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/plugin/editor/editor_test_support.h"
#include "tests/plugin/recording_plugin.h"

namespace qn_test {
namespace {

using namespace qn;
using ifx::igraphics::Color;
using ifx::igraphics::HAlign;
using ifx::igraphics::IPopupMenu;
using qntest::Pt;

// Virtual-key codes handed to OnKeyDown; each name gives its key.
constexpr int32_t kEnter = 13, kSpace = 32, kHome = 36, kUp = 38, kDown = 40;

// A recording back end that also keeps what the tests inspect: every link opened, every wrapped
// text drawn, and the length and bounds of the last native text entry.
class ControlsGraphics : public qntest::RecordingGraphics {
public:
  ControlsGraphics(ifx::igraphics::IGEditorDelegate& dlg, qntest::Log& log)
      : RecordingGraphics(dlg, log, 1180, 800) {}
  // Records the address and reports it as opened, so a test can count how many clicks or keys
  // opened a link.
  bool OpenLink(const char* url, const char*, const char*, const char*) override {
    links.push_back(url);
    return true;
  }
  // The base only draws a placeholder; the real back end wraps the text.
  void DrawWrappedText(const ifx::igraphics::TextStyle& text, const char* str, const Rect& bounds,
                       const ifx::igraphics::Blend* blend) override {
    // Only the string, its bounds and its style are kept, so Texts() can check wrapped help and
    // labels just like plain text.
    texts.push_back({str, bounds, text});
  }
  void CreateNativeTextEntry(int32_t paramIdx, const ifx::igraphics::TextStyle& style, const Rect& bounds,
                             int32_t length, const char* str) override {
    // The base call runs first so its own record (the entry text and the entry target) is kept;
    // the length and bounds are added after it.
    RecordingGraphics::CreateNativeTextEntry(paramIdx, style, bounds, length, str);
    entryLength = length;
    entryBounds = bounds;
  }
  std::vector<std::string> links;
  int32_t entryLength = 0;
  Rect entryBounds;
};

// Each test gets a fresh plug-in, a shared ViewState that the controls read and write, and the
// window's ControlsGraphics.
class Controls : public ::testing::Test {
protected:
  // The factory is set before OpenWindow so that the window builds a ControlsGraphics, which is
  // what makes the cast of GetUI() below valid.
  Controls() : view(std::make_shared<ViewState>()) {
    plugin.SetMakeGraphicsFunc([this]() { return new ControlsGraphics(plugin, log); });
    plugin.OpenWindow(nullptr);
    g = static_cast<ControlsGraphics*>(plugin.GetUI());
    // Without mouse-over events, Hover() would never reach a control's OnMouseOver, and the help
    // would never change on hover.
    g->SetMouseOverEventsEnabled(true);
    // Control 0 never takes keys (it is the background in the editor too).
    g->AttachControl(new Backdrop(Rect(0.f, 0.f, 1180.f, 800.f)));
  }
  ~Controls() override { plugin.CloseWindow(); }

  // Attaches the control and then syncs it, so its first draw shows the current parameter values
  // instead of its own defaults.
  template <class T> T* Add(T* control) {
    g->AttachControl(control);
    Sync();
    return control;
  }
  // What the delegate does when the editor opens or the state is restored.
  void Sync() {
    // Each parameter is pushed to the editor as a normalised value, with the last argument set to
    // true, just as happens when the window opens.
    for (int i = 0; i < plugin.NParams(); ++i)
      plugin.DeliverParamValueToEditor(i, Param(i).GetNormalized(), true);
  }
  void Set(int index, double value) {
    // Setting the parameter alone does not notify the controls; the Sync that follows is what
    // updates them, the way a host automation or restore would.
    Param(index).Set(value);
    Sync();
  }
  double Get(int index) const { return Param(index).Value(); }
  ifx::IParam& Param(int index) const {
    ifx::IParam* p = plugin.GetParam(index);
    // Throws rather than dereferencing null, so a bad band or field index fails the test with its
    // number.
    if (!p) throw std::out_of_range("no parameter " + std::to_string(index));
    return *p;
  }

  // Clicks the centre of the control's rectangle.
  void Click(const IControl* c, bool right = false) { Click(c->GetRECT().MW(), c->GetRECT().MH(), right); }
  void Click(float x, float y, bool right = false) {
    // Press and release at the same point, with no drag in between, so a knob sees a click and not
    // a change of value.
    g->OnMouseDown({Pt(x, y, 0, 0, 0, right)});
    g->OnMouseUp({Pt(x, y, 0, 0, 0, right)});
  }
  // Sends the key at the control's centre and returns whether the graphics reports it as handled.
  bool Key(const IControl* c, int32_t vk, bool shift = false) {
    return g->OnKeyDown(c->GetRECT().MW(), c->GetRECT().MH(), KeyEvent(vk, "", shift));
  }
  void Hover(const IControl* c) { g->OnMouseOver(c->GetRECT().MW(), c->GetRECT().MH(), PointerModifiers()); }

  // Texts the control draws, in order.
  std::vector<qntest::RecordingGraphics::DrawnText> Texts(IControl* c) {
    // Both records are cleared so that OpsNamed and Count afterwards see only this control's
    // drawing.
    g->ops.clear();
    g->texts.clear();
    // IsDirty is called before Draw, as a frame does, so controls that compare their inputs there
    // draw the current state.
    c->IsDirty();
    c->Draw(*g);
    return g->texts;
  }
  std::vector<std::string> Strings(IControl* c) {
    std::vector<std::string> out;
    for (const auto& t : Texts(c))
      out.push_back(t.str);
    return out;
  }
  // Colour of the drawn text str, or transparent when it is not drawn.
  Color TextColor(IControl* c, const std::string& str) {
    // Returns the colour of the first drawn text that matches.
    for (const auto& t : Texts(c))
      if (t.str == str) return t.style.textColor;
    return Color(0, 0, 0, 0);
  }
  // Keeps only this parameter's host notifications, in the order the plug-in recorded them.
  std::vector<HostEdit> EditsOf(int index) const {
    std::vector<HostEdit> out;
    for (const HostEdit& e : plugin.edits)
      if (e.index == index) out.push_back(e);
    return out;
  }
  // True when the edits run begin, then at least one more, then end; for example, begin, value,
  // end is the shortest that passes.
  static bool Bracketed(const std::vector<HostEdit>& edits) {
    return edits.size() >= 3 && edits.front().kind == HostEdit::kBegin && edits.back().kind == HostEdit::kEnd;
  }
  // Sets up the engine at this rate with blocks of 512 and activates it; the meters and latency
  // texts read the result.
  void Prepare(double rate) {
    plugin.Setup(rate, 512);
    plugin.OnActivate(true);
  }

  // The graphics factory captures log by reference; the window opens in the constructor body after
  // every member exists and closes in the destructor body before any member is destroyed.
  RecordingPlugin plugin;
  qntest::Log log;
  std::shared_ptr<ViewState> view;
  ControlsGraphics* g = nullptr;
};

// ---- Band slots and title ------------------------------------------------------------------

TEST_F(Controls, BandSlotSelectsWithoutTouchingTheSlotAndShowsItsControls) {
  // Slots sit 79 pixels apart from x = 36 and are 72 wide, so index 6 spans 510 to 582.
  auto* slot = Add(new BandSlot(Rect(36.f + 79.f * 6, 465.f, 108.f + 79.f * 6, 508.f), 6, plugin, view));
  auto* other = Add(new BandSlot(Rect(36.f, 465.f, 108.f, 508.f), 0, plugin, view));
  auto* band6Menu =
      Add(new EnumMenu(Rect(135.f, 531.f, 310.f, 565.f), BandParam(6, kBandType), plugin, view, nullptr));
  auto* band0Menu =
      Add(new EnumMenu(Rect(135.f, 531.f, 310.f, 565.f), BandParam(0, kBandType), plugin, view, nullptr));
  // Each entry ties a control to a band and a tab; with band 0 selected, ApplyVisibility hides
  // band 6's menu.
  view->visibility = {{band6Menu, 6, -1}, {band0Menu, 0, -1}};
  view->tab = kTabDynamics;
  view->ApplyVisibility(g);
  ASSERT_TRUE(band6Menu->IsHidden());

  // Selecting a slot only moves view->band; it keeps the tab, leaves the band's Enabled at 0 and
  // sends the host nothing.
  Click(slot); // slot 7 is disabled by default
  EXPECT_EQ(view->band, 6u);
  EXPECT_EQ(view->tab, uint32_t(kTabDynamics));
  EXPECT_FALSE(band6Menu->IsHidden());
  EXPECT_TRUE(band0Menu->IsHidden());
  EXPECT_EQ(view->helpTitle, help::kBandSelectedTitle);
  EXPECT_EQ(view->helpText, help::kBandSelectedText);
  EXPECT_EQ(Get(BandParam(6, kBandEnabled)), 0.0);
  EXPECT_TRUE(plugin.edits.empty());

  // Space and Enter select just as a click does, while Up is not handled and returns false.
  EXPECT_TRUE(Key(other, kSpace));
  EXPECT_EQ(view->band, 0u);
  EXPECT_TRUE(Key(slot, kEnter));
  EXPECT_EQ(view->band, 6u);
  EXPECT_FALSE(Key(slot, kUp));
}

// Slot 6 is off by default and slot 1 is on, which gives one example of each state.
TEST_F(Controls, BandSlotShowsStateNumberAndLiveGain) {
  auto* off = Add(new BandSlot(Rect(36.f + 79.f * 6, 465.f, 108.f + 79.f * 6, 508.f), 6, plugin, view));
  auto* on = Add(new BandSlot(Rect(36.f + 79.f, 465.f, 108.f + 79.f, 508.f), 1, plugin, view));
  // Selecting slot 1 gives the "on" slot its selected fill and outline below.
  view->band = 1;

  // An off slot draws its one-based two-digit number and OFF, both muted.
  const auto offTexts = Texts(off);
  ASSERT_EQ(offTexts.size(), 2u);
  EXPECT_EQ(offTexts[0].str, "07");
  EXPECT_EQ(offTexts[0].style.textColor, palette::kMuted);
  EXPECT_EQ(offTexts[1].str, "OFF");
  EXPECT_EQ(offTexts[1].style.textColor, palette::kMuted);
  // Unselected, not hovered: Panel fill and Grid outline.
  const auto fills = g->OpsNamed("fill");
  const auto strokes = g->OpsNamed("stroke");
  ASSERT_FALSE(fills.empty());
  ASSERT_FALSE(strokes.empty());
  EXPECT_EQ(fills[0].pattern.stops[0].color, palette::kPanel);
  EXPECT_EQ(strokes[0].pattern.stops[0].color, palette::kGrid);
  EXPECT_EQ(fills[1].pattern.stops[0].color, palette::kMuted); // the state dot

  const auto onTexts = Texts(on);
  ASSERT_EQ(onTexts.size(), 2u);
  EXPECT_EQ(onTexts[0].str, "02");
  EXPECT_EQ(onTexts[0].style.textColor, palette::kText);
  EXPECT_EQ(onTexts[1].str, "+0.0 dB"); // an engine at rest applies no dynamic gain
  // An on slot's gain text takes the band's own colour.
  EXPECT_EQ(onTexts[1].style.textColor, BandColor(1));
  // Selected: active fill and a teal outline, amber once the pointer is over it.
  EXPECT_EQ(g->OpsNamed("fill")[0].pattern.stops[0].color, Color(255, 36, 65, 65));
  EXPECT_EQ(g->OpsNamed("stroke")[0].pattern.stops[0].color, palette::kTeal);
  Hover(on);
  Texts(on);
  EXPECT_EQ(g->OpsNamed("stroke")[0].pattern.stops[0].color, palette::kAmber);
  // The hover changes the drawing, so IsDirty must report it; otherwise the amber outline would
  // wait for some other change.
  EXPECT_TRUE(on->IsDirty()); // the hover is drawn
}

TEST_F(Controls, BandTitleFollowsTheSelectedSlot) {
  // The title ignores the mouse and shows the selected band one-based, so the default band 0 reads
  // BAND 01.
  auto* title = Add(new BandTitle(Rect(47.f, 528.f, 126.f, 569.f), view));
  EXPECT_TRUE(title->GetIgnoreMouse());
  auto texts = Texts(title);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].str, "BAND 01");
  // After MarkAllClean, only a change of view->band may make the title dirty; band 11 then reads
  // BAND 12, in band 11's colour.
  g->MarkAllClean();
  EXPECT_FALSE(title->IsDirty());
  view->band = 11;
  EXPECT_TRUE(title->IsDirty());
  texts = Texts(title);
  EXPECT_EQ(texts[0].str, "BAND 12");
  EXPECT_EQ(texts[0].style.textColor, BandColor(11));
}

// ---- Knob and typed values -----------------------------------------------------------------

class KnobTest : public Controls {
protected:
  // Builds a knob over band's field, labelled label, with its own ValueEntry; the entry is
  // attached after the knob so it lies above it.
  Knob* MakeKnob(int field, const char* label, int band = 0) {
    entry = new ValueEntry();
    knob = Add(new Knob(Rect(46.f, 578.f, 220.f, 711.f), BandParam(band, field), label, plugin, view, entry));
    g->AttachControl(entry);
    return knob;
  }
  Knob* knob = nullptr;
  ValueEntry* entry = nullptr;
};

TEST_F(KnobTest, DragAndWheelSetTheParameterAsBracketedHostEdits) {
  MakeKnob(kBandGain, "GAIN");
  const int gain = BandParam(0, kBandGain);
  // T + 62 is a point on the dial itself; points 10 above the bottom fall in the value box
  // instead.
  const float cx = knob->GetRECT().MW(), cy = knob->GetRECT().T + 62.f;
  // Half the knob's height with gearing 4 covers 1/8 of the range: 48 dB / 8 = 6 dB up.
  const float dy = -knob->GetRECT().H() / 2.f;
  // Two drag steps of dy / 2 each add up to dy, and each step gives one value edit.
  g->OnMouseDown({Pt(cx, cy)});
  g->OnMouseDrag({Pt(cx, cy + dy / 2, 0, dy / 2)});
  g->OnMouseDrag({Pt(cx, cy + dy, 0, dy / 2)});
  g->OnMouseUp({Pt(cx, cy + dy)});
  EXPECT_NEAR(Get(gain), 6.0, 1e-3);
  auto edits = EditsOf(gain);
  // Four edits: begin, one value per drag step, and end.
  ASSERT_EQ(edits.size(), 4u);
  EXPECT_EQ(edits.front().kind, HostEdit::kBegin);
  EXPECT_EQ(edits[1].kind, HostEdit::kValue);
  EXPECT_EQ(edits.back().kind, HostEdit::kEnd);
  EXPECT_EQ(view->helpTitle, "GAIN");
  EXPECT_EQ(view->helpText, ParamHelpText(gain));

  plugin.edits.clear();
  g->OnMouseWheel(cx, cy, PointerModifiers(), 2.f); // 2 x 1 % of 48 dB
  // The wheel adds 2 × 0.48 = 0.96 dB to the 6 dB from the drag.
  EXPECT_NEAR(Get(gain), 6.96, 1e-3);
  edits = EditsOf(gain);
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_TRUE(Bracketed(edits));
}

TEST_F(KnobTest, KeysStepRestoreAndOpenTheEntry) {
  MakeKnob(kBandGain, "GAIN");
  const int gain = BandParam(0, kBandGain);
  struct Row {
    int32_t vk;
    bool shift;
    double expected;
  } rows[] = {{kUp, false, 0.48}, {kUp, true, 0.528}, {kDown, false, 0.048}, {kHome, false, 0.0}};
  for (const Row& r : rows) {
    plugin.edits.clear();
    EXPECT_TRUE(Key(knob, r.vk, r.shift));
    EXPECT_NEAR(Get(gain), r.expected, 1e-6) << r.vk;
    EXPECT_TRUE(Bracketed(EditsOf(gain))) << r.vk;
  }
  // A key the knob does not use is reported as unhandled, so the host can still receive it.
  EXPECT_FALSE(Key(knob, 'A'));
  // Enter hands the knob's value to its ValueEntry as the text entry target.
  EXPECT_TRUE(Key(knob, kEnter));
  EXPECT_EQ(g->GetTextEntryTarget(), entry);
}

TEST_F(KnobTest, DoubleClickRestoresTheDefault) {
  MakeKnob(kBandFrequency, "FREQUENCY", 1);
  const int freq = BandParam(1, kBandFrequency);
  // A far-off value, so that the double-click's return to 120 Hz is clearly seen.
  Set(freq, 5000.0);
  g->OnPointerDoubleClick(knob->GetRECT().MW(), knob->GetRECT().T + 62.f, PointerModifiers());
  EXPECT_NEAR(Get(freq), 120.0, 1e-3);
}

TEST_F(KnobTest, ValueBoxOpensTheEntryAndTypedTextSetsThePhysicalValue) {
  MakeKnob(kBandFrequency, "FREQUENCY", 4);
  const int freq = BandParam(4, kBandFrequency);
  // Band 4 is enabled first, because the knob of a disabled slot ignores input; its frequency then
  // reads 1000 Hz.
  Set(BandParam(4, kBandEnabled), 1.0);
  ASSERT_EQ(Get(freq), 1000.0);
  auto shown = Strings(knob);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "FREQUENCY");

  // A drag that starts in the value box is no knob drag.
  g->OnMouseDown({Pt(knob->GetRECT().MW(), knob->GetRECT().B - 10.f)});
  g->OnMouseDrag({Pt(knob->GetRECT().MW(), knob->GetRECT().T, 0.f, -100.f)});
  g->OnMouseUp({Pt(knob->GetRECT().MW(), knob->GetRECT().T)});
  EXPECT_EQ(Get(freq), 1000.0);
  // The entry starts from the physical value with no trailing zeros.
  EXPECT_EQ(g->lastTextEntry, "1000");
  // The box is 138 wide and centred on the knob's middle, (46 + 220) / 2 = 133, and runs from 29
  // to 3 pixels above its bottom.
  EXPECT_EQ(g->entryBounds, Rect(133.f - 69.f, 711.f - 29.f, 133.f + 69.f, 711.f - 3.f));
  EXPECT_EQ(g->GetTextEntryTarget(), entry);
  EXPECT_EQ(Strings(knob), std::vector<std::string>{"FREQUENCY"}); // the value text gives way to the entry

  struct Row {
    const char* typed;
    double expected;
    bool accepted;
  } rows[] = {{"2k", 2000.0, true},    {"2 kHz", 2000.0, true}, {"30000", 22000.0, true},
              {"2 s", 22000.0, false}, {"nan", 22000.0, false}, {"", 22000.0, false}};
  for (const Row& r : rows) {
    // Rejected rows start at 22000, so an unchanged value equals the expected one, while accepted
    // rows start at 1000, so a change can be seen.
    Set(freq, r.accepted ? 1000.0 : 22000.0);
    // A known help text beforehand proves that the invalid-value help comes from this rejection.
    view->SetHelp("x", "y");
    plugin.edits.clear();
    Click(knob->GetRECT().MW(), knob->GetRECT().B - 10.f);
    g->ApplyTextEntryResult(r.typed);
    EXPECT_NEAR(Get(freq), r.expected, 1e-3) << r.typed;
    if (r.accepted) {
      EXPECT_TRUE(Bracketed(EditsOf(freq))) << r.typed;
    } else {
      // Opening and closing the entry may still bracket edits, but a rejected text must send no
      // value.
      for (const HostEdit& e : EditsOf(freq))
        EXPECT_NE(e.kind, HostEdit::kValue) << r.typed;
      EXPECT_EQ(view->helpTitle, help::kInvalidValueTitle) << r.typed;
      EXPECT_EQ(view->helpText, help::kInvalidValueText) << r.typed;
    }
  }
  EXPECT_EQ(Strings(knob).size(), 2u); // closed again: the value text is back

  // The entry holds every digit of the value it starts with.
  Set(freq, 1234.5678);
  Click(knob->GetRECT().MW(), knob->GetRECT().B - 10.f);
  EXPECT_EQ(g->lastTextEntry, "1234.5678");
  // The native entry must allow at least as many characters as the starting text, or "1234.5678"
  // would be cut off.
  EXPECT_GE(g->entryLength, int32_t(g->lastTextEntry.size()));
}

TEST_F(KnobTest, InactiveParameterGreysTheKnobAndIgnoresInput) {
  MakeKnob(kBandGain, "GAIN");
  const int gain = BandParam(0, kBandGain);
  Set(BandParam(0, kBandType), 3.0); // High Pass: no gain
  // The type change reaches the knob through Sync; the knob becomes dirty and disabled.
  EXPECT_TRUE(knob->IsDirty());
  EXPECT_TRUE(knob->IsDisabled());
  EXPECT_FALSE(Key(knob, kUp));
  // Neither a click in the value box nor a double-click on the dial opens an entry or sends an
  // edit.
  Click(knob->GetRECT().MW(), knob->GetRECT().B - 10.f);
  g->OnPointerDoubleClick(knob->GetRECT().MW(), knob->GetRECT().T + 62.f, PointerModifiers());
  EXPECT_EQ(g->GetTextEntryTarget(), nullptr);
  EXPECT_TRUE(EditsOf(gain).empty());
  const auto texts = Texts(knob);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].style.textColor, palette::kMuted);

  // Type 0 uses gain again, so the knob is enabled and redrawn.
  Set(BandParam(0, kBandType), 0.0);
  EXPECT_TRUE(knob->IsDirty());
  EXPECT_FALSE(knob->IsDisabled());
}

TEST_F(KnobTest, ValueArcSpansTheNormalisedValue) {
  MakeKnob(kBandGain, "GAIN");
  const int gain = BandParam(0, kBandGain);
  struct Row {
    double value;
    size_t arcs;
    float end;
  } rows[] = {{-24.0, 1, 138.f}, {24.0, 2, 138.f}, {0.0, 2, 0.f}};
  for (const Row& r : rows) {
    Set(gain, r.value);
    Texts(knob);
    std::vector<qntest::DrawOp> arcs;
    // Only arcs whose third argument is 36 are counted.
    for (const auto& op : g->OpsNamed("arc"))
      if (op.args[2] == 36.f) arcs.push_back(op);
    ASSERT_EQ(arcs.size(), r.arcs) << r.value;
    EXPECT_FLOAT_EQ(arcs[0].args[3], -138.f); // the track
    EXPECT_FLOAT_EQ(arcs.back().args[4], r.end) << r.value;
  }
}

// ---- Menus ---------------------------------------------------------------------------------

TEST_F(Controls, EnumMenuChoosesAValueAndNamesItsParameter) {
  const int type = BandParam(2, kBandType);
  auto* menu = Add(new EnumMenu(Rect(135.f, 531.f, 310.f, 565.f), type, plugin, view, nullptr));
  int shown = -1;
  g->menuAnswer = [&](IPopupMenu& m) -> IPopupMenu* {
    shown = m.NItems();
    m.SetChosenItemIdx(7);
    return &m;
  };
  Click(menu);
  // The menu lists eight types, and choosing one sends a bracketed edit and shows that type's
  // help.
  EXPECT_EQ(shown, 8);
  EXPECT_EQ(Get(type), 7.0);
  EXPECT_TRUE(Bracketed(EditsOf(type)));
  EXPECT_EQ(view->helpTitle, plugin.GetParam(type)->GetName());
  EXPECT_EQ(view->helpText, ParamHelpText(type));
  EXPECT_EQ(Strings(menu), std::vector<std::string>{"Tilt"});

  // A null answer acts like a dismissed popup.
  g->menuAnswer = nullptr; // dismissed
  plugin.edits.clear();
  // Enter still opens the menu and counts as handled, but a dismissed popup leaves the value and
  // the host untouched.
  EXPECT_TRUE(Key(menu, kEnter));
  EXPECT_EQ(Get(type), 7.0);
  EXPECT_TRUE(plugin.edits.empty());
}

TEST_F(Controls, EnumMenuWithLabelDrawsItAboveTheBox) {
  auto* menu =
      Add(new EnumMenu(Rect(598.f, 578.f, 772.f, 711.f), BandParam(0, kBandSlope), plugin, view, "SLOPE"));
  // Slope only applies to some types; type 3 makes the menu usable so that its text is drawn as it
  // normally is.
  Set(BandParam(0, kBandType), 3.0); // High Pass uses Slope
  const auto texts = Texts(menu);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].str, "SLOPE");
  EXPECT_EQ(texts[1].str, "12 dB/oct");
  // The value box is inset 24 on the left, 36 on the right, and runs from 39 to 91 below the top.
  EXPECT_EQ(texts[1].bounds, Rect(598.f + 24.f, 578.f + 39.f, 772.f - 36.f, 578.f + 91.f));
}

TEST_F(Controls, SlopeOfABellIsGreyedAndIgnoresClicksAndKeys) {
  const int slope = BandParam(0, kBandSlope);
  auto* menu = Add(new EnumMenu(Rect(598.f, 578.f, 772.f, 711.f), slope, plugin, view, "SLOPE"));
  // The default type does not use Slope, so the menu starts out disabled.
  EXPECT_TRUE(menu->IsDirty());
  EXPECT_TRUE(menu->IsDisabled());
  int menus = 0;
  g->menuAnswer = [&](IPopupMenu& m) -> IPopupMenu* {
    ++menus;
    return nullptr;
  };
  // Calling the control directly, rather than through the graphics, shows that the control itself
  // ignores input while disabled.
  menu->OnMouseDown(650.f, 640.f, PointerModifiers());
  EXPECT_FALSE(menu->OnKeyDown(650.f, 640.f, KeyEvent(kEnter, "")));
  EXPECT_EQ(menus, 0);
  EXPECT_EQ(Texts(menu)[1].style.textColor, palette::kMuted);
}

TEST_F(Controls, RecipeMenuSelectsRecipesAndShowsTheMatchingOne) {
  auto* menu = Add(new PresetMenu(plugin, view));
  // The recipe menu places itself; the test only passes the plug-in and the view.
  EXPECT_EQ(menu->GetRECT(), Rect(747.f, 40.f, 1015.f, 82.f));
  const auto& recipes = GetFactoryRecipes();
  // The default parameters match recipe 0, so its name is shown.
  ASSERT_EQ(plugin.FindMatchingRecipe(), 0);
  EXPECT_EQ(Strings(menu), std::vector<std::string>{recipes[0].name});

  int items = 0, checked = -1;
  g->menuAnswer = [&](IPopupMenu& m) -> IPopupMenu* {
    items = m.NItems();
    for (int i = 0; i < m.NItems(); ++i)
      if (m.GetItem(i)->IsChecked()) checked = i;
    m.SetChosenItemIdx(5);
    return &m;
  };
  Hover(menu);
  EXPECT_EQ(view->helpTitle, help::kRecipesTitle);
  Click(menu);
  EXPECT_EQ(items, kRecipeCount);
  // The popup checks the item for the recipe that currently matches.
  EXPECT_EQ(checked, 0);
  EXPECT_EQ(plugin.GetSelectedRecipe(), 5);
  EXPECT_TRUE(menu->IsDirty());
  EXPECT_EQ(Strings(menu), std::vector<std::string>{recipes[5].name});

  // An edit away from the recipe reads Custom; undoing it brings the name back.
  const int mix = kMix;
  const double before = Get(mix);
  // Moving the mix 10 away from the recipe makes nothing match; setting it back makes the recipe's
  // name return without choosing it again.
  Set(mix, before - 10.0);
  EXPECT_TRUE(menu->IsDirty());
  EXPECT_EQ(Strings(menu), std::vector<std::string>{"Custom"});
  Set(mix, before);
  EXPECT_EQ(Strings(menu), std::vector<std::string>{recipes[5].name});

  g->menuAnswer = nullptr; // dismissed
  // Space opens the menu; a dismissed popup keeps recipe 5.
  EXPECT_TRUE(Key(menu, kSpace));
  EXPECT_EQ(plugin.GetSelectedRecipe(), 5);
}

// ---- Buttons -------------------------------------------------------------------------------

TEST_F(Controls, ParamToggleFlipsItsParameterAndDoubleClickRestoresTheDefault) {
  auto* bypass =
      Add(new Button(Rect(36.f, 762.f, 167.f, 794.f), "BYPASS", plugin, view, kParamToggle, kBypass, -1));
  Click(bypass);
  EXPECT_EQ(Get(kBypass), 1.0);
  EXPECT_TRUE(Bracketed(EditsOf(kBypass)));
  EXPECT_EQ(view->helpTitle, "Bypass");
  EXPECT_EQ(view->helpText, ParamHelpText(kBypass));
  auto texts = Texts(bypass);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].str, "BYPASS");
  // A toggle that is on draws its label in kText; when off, the label is muted.
  EXPECT_EQ(texts[0].style.textColor, palette::kText); // lit

  EXPECT_TRUE(Key(bypass, kSpace));
  EXPECT_EQ(Get(kBypass), 0.0);
  EXPECT_EQ(TextColor(bypass, "BYPASS"), palette::kMuted);

  // Analyzer is first set to 0.0, so the double-click below can be seen to bring it to 1.0.
  Set(kAnalyzer, 0.0);
  auto* analyzer =
      Add(new Button(Rect(36.f, 107.f, 176.f, 140.f), "ANALYZER", plugin, view, kParamToggle, kAnalyzer, -1));
  g->OnPointerDoubleClick(analyzer->GetRECT().MW(), analyzer->GetRECT().MH(), PointerModifiers());
  EXPECT_EQ(Get(kAnalyzer), 1.0);
}

TEST_F(Controls, BandTogglesFollowTheirSlotsState) {
  const int listen = BandParam(6, kBandListen);
  auto* button =
      Add(new Button(Rect(707.f, 531.f, 799.f, 565.f), "LISTEN", plugin, view, kParamToggle, listen, -1));
  EXPECT_TRUE(button->IsDirty());
  EXPECT_TRUE(button->IsDisabled()); // slot 7 is disabled
  // Neither the click nor Enter may turn Listen on for a disabled slot.
  Click(button);
  EXPECT_FALSE(Key(button, kEnter));
  EXPECT_EQ(Get(listen), 0.0);
  // Enabling the slot reaches the button through Sync and enables it.
  Set(BandParam(6, kBandEnabled), 1.0);
  EXPECT_TRUE(button->IsDirty());
  EXPECT_FALSE(button->IsDisabled());
  Click(button);
  EXPECT_EQ(Get(listen), 1.0);
}

TEST_F(Controls, ABButtonSwapsTheSetsAndNamesTheCurrentOne) {
  auto* ab = Add(new Button(Rect(1028.f, 40.f, 1084.f, 82.f), "A", plugin, view, kABSwitch, -1, -1));
  auto* copy = Add(new Button(Rect(1096.f, 40.f, 1144.f, 82.f), "COPY", plugin, view, kCopyAB, -1, -1));
  Hover(copy);
  EXPECT_EQ(view->helpTitle, help::kCopyTitle);
  // COPY runs first, so both sets hold the default mix of 100 before set A's mix is changed to 50.
  Click(copy);
  Set(kMix, 50.0);
  EXPECT_EQ(Strings(ab), std::vector<std::string>{"A"});
  g->MarkAllClean();

  // Switching to B loads the copied 100, and switching back to A restores 50; the label names the
  // set that is active.
  Click(ab);
  EXPECT_TRUE(plugin.GetABFlag());
  EXPECT_EQ(Get(kMix), 100.0); // the copied set
  EXPECT_EQ(view->helpTitle, help::kABTitle);
  EXPECT_EQ(Strings(ab), std::vector<std::string>{"B"});
  Click(ab);
  EXPECT_FALSE(plugin.GetABFlag());
  EXPECT_EQ(Get(kMix), 50.0);
  EXPECT_TRUE(ab->IsDirty());
  EXPECT_EQ(Strings(ab), std::vector<std::string>{"A"});
}

TEST_F(Controls, TabButtonsSwitchTheRowAndLightTheCurrentTab) {
  auto* shape = Add(new Button(Rect(816.f, 531.f, 915.f, 565.f), "SHAPE", plugin, view, kTab, -1, 0));
  auto* dynamics = Add(new Button(Rect(923.f, 531.f, 1027.f, 565.f), "DYNAMICS", plugin, view, kTab, -1, 1));
  auto* knobShape = Add(new Knob(Rect(46.f, 578.f, 220.f, 711.f), BandParam(0, kBandFrequency), "FREQUENCY",
                                 plugin, view, nullptr));
  // The frequency knob is shown only for band 0 on tab 0, so switching to tab 1 hides it.
  view->visibility = {{knobShape, 0, 0}};
  view->SetHelp("keep", "these");
  Hover(dynamics);
  EXPECT_EQ(view->helpTitle, "keep"); // tabs leave the help alone on hover
  Click(dynamics);
  EXPECT_EQ(view->tab, 1u);
  EXPECT_TRUE(knobShape->IsHidden());
  EXPECT_EQ(view->helpTitle, TabHelpTitle(1));
  // The tab that was lit before must redraw as well, so that its highlight goes out.
  EXPECT_TRUE(shape->IsDirty());
  Texts(dynamics);
  EXPECT_EQ(g->OpsNamed("fill")[0].pattern.stops[0].color, Color(255, 36, 65, 65));
  Texts(shape);
  EXPECT_EQ(g->OpsNamed("fill")[0].pattern.stops[0].color, palette::kPanel);
}

TEST_F(Controls, AddAndDeleteButtonsEditSlots) {
  auto* add =
      Add(new Button(Rect(995.f, 465.f, 1065.f, 508.f), "+ BAND", plugin, view, kAddBandButton, -1, -1));
  auto* del =
      Add(new Button(Rect(1074.f, 465.f, 1144.f, 508.f), "DELETE", plugin, view, kDeleteBandButton, -1, -1));
  Hover(add);
  EXPECT_EQ(view->helpTitle, help::kAddBandTitle);
  Click(add);
  // In the default state, the new band lands in slot 4 at 1000 Hz and becomes the selected band.
  EXPECT_EQ(view->band, 4u);
  EXPECT_EQ(Get(BandParam(4, kBandEnabled)), 1.0);
  EXPECT_NEAR(Get(BandParam(4, kBandFrequency)), 1000.0, 1e-3);
  EXPECT_EQ(view->helpTitle, help::kBandAddedTitle);

  Hover(del);
  EXPECT_EQ(view->helpTitle, help::kDeleteBandTitle);
  Click(del);
  // Delete acts on the selected band, slot 4 here, by disabling it.
  EXPECT_EQ(Get(BandParam(4, kBandEnabled)), 0.0);
  EXPECT_EQ(view->helpTitle, help::kBandDeletedTitle);
}

TEST_F(Controls, SupportButtonAndLogoOpenTheMakersAddresses) {
  auto* support =
      Add(new Button(Rect(958.f, 762.f, 1144.f, 794.f), kSupportAddress, plugin, view, kSupportLink, -1, -1));
  // Hovering sets the help; clicking opens the same address as a mail link.
  Hover(support);
  EXPECT_EQ(view->helpTitle, "DAVRELKIN SUPPORT");
  EXPECT_EQ(view->helpText, std::string("Contact ") + kSupportAddress +
                                " with your Windows version, DAW and a description of the issue.");
  Click(support);
  ASSERT_EQ(g->links.size(), 1u);
  EXPECT_EQ(g->links[0], std::string("mailto:") + kSupportAddress);
  EXPECT_EQ(Strings(support), std::vector<std::string>{kSupportAddress});

  // An empty SVG makes the brand fall back to drawing its name as text.
  auto* brand = Add(new Brand(Rect(28.f, 0.f, 238.f, 42.f), plugin, view, ifx::igraphics::SVGValue()));
  EXPECT_STREQ(brand->GetTooltip(), "Open DAVRELKIN plugins and support.");
  Hover(brand);
  EXPECT_EQ(view->helpTitle, "DAVRELKIN");
  EXPECT_EQ(view->helpText, std::string("Independent audio tools. Open ") + kMakerWebAddress +
                                " for plugins, downloads and support.");
  // A right-click opens the web address just as Enter does, which gives three links in total
  // together with the support link.
  Click(brand, true);
  EXPECT_TRUE(Key(brand, kEnter));
  ASSERT_EQ(g->links.size(), 3u);
  EXPECT_EQ(g->links[1], kMakerWebAddress);
  // Without the logo the maker's name stands in, underlined under the pointer.
  const auto texts = Texts(brand);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].str, "DAVRELKIN");
  EXPECT_EQ(texts[0].bounds, Rect(36.f, 0.f, 238.f, 42.f));
  // The single stroke is the underline that appears under the pointer.
  EXPECT_EQ(g->Count("stroke"), 1u);
}

// ---- Meters, status, legend, help ------------------------------------------------------------

TEST_F(Controls, MetersReadTheEnginesPeaks) {
  // With nothing run yet, all three levels read -inf, and no bar is drawn.
  auto* meters = Add(new Meters(Rect(1063.f, 147.f, 1144.f, 451.f), plugin));
  EXPECT_TRUE(meters->GetIgnoreMouse());
  auto strings = Strings(meters);
  EXPECT_EQ(strings,
            (std::vector<std::string>{"IN", "-inf", "WET", "-inf", "OUT", "-inf", "dBFS", "NO LIMITER"}));
  EXPECT_EQ(g->Count("fill"), 6u); // three tracks, three dots, no bars

  // A stereo block with one 0 dBFS sample and one -0.5 sample.
  Prepare(48000.0);
  std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.f)), out(2, std::vector<float>(256, 0.f));
  in[0][10] = 1.f;   // exactly 0 dBFS
  in[1][20] = -0.5f; // the peak is a magnitude
  plugin.Run(in, out);
  const auto texts = Texts(meters);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[1].str, "0");
  EXPECT_EQ(texts[1].style.textColor, palette::kAmber);
  EXPECT_EQ(texts[3].str, "-inf"); // the wet path is still inside the latency
  EXPECT_EQ(texts[3].style.textColor, palette::kMuted);
  // Track, full red bar and red dot for IN; track and grey dot for the others.
  const auto fills = g->OpsNamed("fill");
  // Seven fills: the six from before plus the IN bar; the IN bar and dot share one colour.
  ASSERT_EQ(fills.size(), 7u);
  EXPECT_EQ(fills[1].pattern.stops[0].color, Color(255, 231, 117, 101));
  EXPECT_EQ(fills[2].pattern.stops[0].color, Color(255, 231, 117, 101));
  EXPECT_EQ(fills[4].pattern.stops[0].color, palette::kGrid);
}

TEST_F(Controls, MeterNumberAndBarFollowTheLevelInDb) {
  auto* meters = Add(new Meters(Rect(1063.f, 147.f, 1144.f, 451.f), plugin));
  Prepare(48000.0);
  struct Row {
    float peak;
    const char* number;
    bool bar;
  } rows[] = {
      {0.5f, "-6", true}, {0.0009f, "-61", false}, {0.0001f, "-80", false}, {0.00001f, "-inf", false}};
  for (const Row& r : rows) {
    // A fresh mono block for each row, so the peak is this row's sample and not an earlier one.
    std::vector<std::vector<float>> in(1, std::vector<float>(256, 0.f)), out(1, std::vector<float>(256, 0.f));
    in[0][3] = r.peak;
    plugin.Run(in, out);
    const auto texts = Texts(meters);
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[1].str, r.number) << r.peak;
    EXPECT_EQ(texts[1].style.textColor, palette::kMuted) << r.peak;
    const auto fills = g->OpsNamed("fill");
    // Only a level high enough for a bar adds the seventh fill, in blue below 0 dBFS.
    ASSERT_EQ(fills.size(), r.bar ? 7u : 6u) << r.peak;
    if (r.bar) {
      EXPECT_EQ(fills[1].pattern.stops[0].color, palette::kBlue);
    }
  }
}

TEST_F(Controls, MonitorStatusNamesWhatIsHeard) {
  auto* status = Add(new MonitorStatus(Rect(322.f, 759.f, 920.f, 795.f), plugin));
  const int listen = BandParam(1, kBandListen);
  struct Row {
    // The rows run in sequence: Delta with Listen gives band listen, Bypass outranks both, and
    // Listen under Bypass turns the text amber.
    double bypass, delta, listen;
    const char* mode;
    Color colour;
  } rows[] = {
      {0, 0, 0, "NORMAL MIX / ALIGNED DRY + EQ", palette::kMuted},
      {0, 1, 0, "MONITOR / DRY MINUS WET", palette::kAmber},
      {0, 1, 1, "MONITOR / BAND LISTEN", palette::kAmber},
      {1, 0, 1, "BYPASS / ALIGNED DRY", palette::kAmber},
      {1, 0, 0, "BYPASS / ALIGNED DRY", palette::kMuted},
  };
  for (const Row& r : rows) {
    Set(kBypass, r.bypass);
    Set(kDelta, r.delta);
    Set(listen, r.listen);
    const auto texts = Texts(status);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].str, r.mode);
    EXPECT_EQ(texts[0].style.textColor, r.colour) << r.mode;
  }
  // Listen on a disabled slot is not heard.
  Set(kBypass, 0.0);
  Set(kDelta, 0.0);
  Set(BandParam(7, kBandListen), 1.0);
  Set(listen, 0.0);
  EXPECT_EQ(Strings(status)[0], "NORMAL MIX / ALIGNED DRY + EQ");
}

TEST_F(Controls, MonitorStatusShowsLatencyAtTheEnginesRate) {
  auto* status = Add(new MonitorStatus(Rect(322.f, 759.f, 920.f, 795.f), plugin));
  struct Row {
    double rate;
    const char* line;
  } rows[] = {{44100.0, "4352 smp / 98.68 ms  \xC2\xB7  MIXING LATENCY"},
              {48000.0, "4352 smp / 90.67 ms  \xC2\xB7  MIXING LATENCY"}};
  for (const Row& r : rows) {
    Prepare(r.rate);
    const auto strings = Strings(status);
    ASSERT_EQ(strings.size(), 4u);
    EXPECT_EQ(strings[1], r.line);
    EXPECT_EQ(strings[3], "WINDOWED FFT / dBFS  \xC2\xB7  EQ / dB");
  }
  // Nothing it draws is clipped away.
  for (const auto& t : Texts(status))
    EXPECT_TRUE(status->GetRECT().Contains(t.bounds)) << t.str;
}

TEST_F(Controls, MonitorStatusTellsTheDetectorSource) {
  auto* status = Add(new MonitorStatus(Rect(322.f, 759.f, 920.f, 795.f), plugin));
  Prepare(48000.0);
  // Side-chain blocks of the same size as the input, passed only in the rows that have one.
  std::vector<std::vector<float>> in(2, std::vector<float>(128, 0.1f)), out(2, std::vector<float>(128, 0.f));
  std::vector<std::vector<float>> side(2, std::vector<float>(128, 0.1f));
  const int dynamic = BandParam(0, kBandDynamic), detector = BandParam(0, kBandDetector);
  struct Row {
    double dynamic;
    bool sidechain;
    const char* line;
    Color colour;
  } rows[] = {
      {1, false, "EXTERNAL MISSING / INTERNAL", palette::kAmber},
      {0, false, "INTERNAL DETECTION", palette::kTeal},
      {1, true, "EXTERNAL CONNECTED", palette::kTeal},
  };
  for (const Row& r : rows) {
    Set(dynamic, r.dynamic);
    // Detector 1 asks for external detection; when dynamics are off the status reads internal, and
    // with no side-chain the detection falls back to internal and turns amber.
    Set(detector, 1.0);
    // A null side-chain pointer stands for an unconnected side-chain input.
    plugin.Run(in, out, r.sidechain ? &side : nullptr);
    const auto texts = Texts(status);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2].str, r.line);
    EXPECT_EQ(texts[2].style.textColor, r.colour) << r.line;
    EXPECT_EQ(texts[2].style.align, HAlign::Far);
  }
}

TEST_F(Controls, LegendNamesThePhaseMode) {
  auto* legend = Add(new Legend(Rect(325.f, 105.f, 905.f, 143.f), plugin));
  struct Row {
    double phase, dynamic, type;
    const char* caption;
  } rows[] = {
      {0, 1, 0, "MINIMUM PHASE / ANALYTIC TARGET + ENGINE RESPONSE"},
      {1, 0, 0, "ACTUAL LINEAR-PHASE FIR RESPONSE"},
      {1, 1, 0, "STATIC FIR + MINIMUM-PHASE DYNAMICS"},
      {1, 1, 7, "STATIC FIR + MINIMUM-PHASE DYNAMICS"},
      {1, 1, 3, "ACTUAL LINEAR-PHASE FIR RESPONSE"},
  };
  // Band 2's settings pick the caption: linear phase with dynamics reads as static FIR plus
  // dynamics for types 0 and 7, but type 3 still reads as a linear-phase response.
  for (const Row& r : rows) {
    Set(kPhase, r.phase);
    Set(BandParam(2, kBandDynamic), r.dynamic);
    Set(BandParam(2, kBandType), r.type);
    const auto strings = Strings(legend);
    ASSERT_EQ(strings.size(), 7u);
    EXPECT_EQ(strings[5], r.caption);
  }
  EXPECT_EQ(Strings(legend)[0], "INPUT FFT");
  EXPECT_EQ(Strings(legend)[6], "LEFT OUTPUT / ROW ENERGY");
}

TEST_F(Controls, ContextHelpShowsTheHoveredControlsHelp) {
  // The help ignores the mouse, so hovering over it never replaces the help it shows.
  auto* help = Add(new ContextHelp(Rect(36.f, 724.f, 1144.f, 750.f), view));
  auto* knob =
      Add(new Knob(Rect(230.f, 578.f, 404.f, 711.f), BandParam(0, kBandGain), "GAIN", plugin, view, nullptr));
  EXPECT_TRUE(help->GetIgnoreMouse());
  auto texts = Texts(help);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].str, kInitialHelpTitle);
  EXPECT_EQ(texts[0].style.textColor, palette::kAmber);

  g->MarkAllClean();
  EXPECT_FALSE(help->IsDirty());
  // Hovering over the knob changes the view's help, and the help control must mark itself dirty
  // for it to appear.
  Hover(knob);
  EXPECT_TRUE(help->IsDirty());
  texts = Texts(help);
  EXPECT_EQ(texts[0].str, "GAIN");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].str, ParamHelpText(BandParam(0, kBandGain)));
  // The text starts at x = 280, after the title.
  EXPECT_EQ(texts[1].bounds, Rect(280.f, 723.f, 1144.f, 752.f));
  EXPECT_TRUE(help->GetRECT().Contains(texts[0].bounds));
  EXPECT_TRUE(help->GetRECT().Contains(texts[1].bounds));
  EXPECT_EQ(texts[1].style.textColor, palette::kMuted);
  // A new title over the same text still redraws.
  g->MarkAllClean();
  EXPECT_FALSE(help->IsDirty());
  view->helpTitle = "OTHER";
  EXPECT_TRUE(help->IsDirty());
}

// ---- What a frame redraws ----------------------------------------------------------------------

TEST_F(Controls, StatusLegendAndSlotAreDrawnAgainOnlyWhenTheirTextOrColourChanges) {
  auto* status = Add(new MonitorStatus(Rect(322.f, 759.f, 920.f, 795.f), plugin));
  auto* legend = Add(new Legend(Rect(325.f, 105.f, 905.f, 143.f), plugin));
  auto* slot = Add(new BandSlot(Rect(36.f + 79.f * 4, 465.f, 108.f + 79.f * 4, 508.f), 4, plugin, view));
  const std::vector<std::pair<const char*, IControl*>> all = {
      {"status", status}, {"legend", legend}, {"slot", slot}};
  Prepare(48000.0);
  // Slot 5's band sits at 1 kHz.
  auto play = [&](float level) { PlayTone(plugin, 1000.0, level, 20); };
  // The first Tick takes up the initial drawing, and the second must report nothing, so each case
  // below starts clean.
  for (const auto& c : all) {
    Tick(*c.second);
    EXPECT_FALSE(Tick(*c.second)) << c.first << " with nothing changed";
  }
  const int band = 4;
  struct Case {
    const char* change;
    std::function<void()> apply;
    std::vector<IControl*> redrawn;
  } cases[] = {
      {"input trim", [&] { Set(kInput, -6.0); }, {}},
      {"bypass", [&] { Set(kBypass, 1.0); }, {status}},
      {"linear phase", [&] { Set(kPhase, 1.0); }, {legend}},
      {"slot enabled", [&] { Set(BandParam(band, kBandEnabled), 1.0); }, {slot}},
      {"dynamics on the slot's Bell", [&] { Set(BandParam(band, kBandDynamic), 1.0); }, {legend}},
      {"slot selected", [&] { view->band = band; }, {slot}},
      {"external detection, no side-chain", [&] { Set(BandParam(band, kBandDetector), 1.0); }, {status}},
      {"another rate", [&] { Prepare(44100.0); }, {status}},
      {"silence through the engine", [&] { play(0.f); }, {}},
      {"internal detection", [&] { Set(BandParam(band, kBandDetector), 0.0); }, {status}},
      {"a tone over the threshold", [&] { play(0.5f); }, {slot}},
  };
  for (const Case& c : cases) {
    c.apply();
    for (const auto& control : all) {
      // A control should redraw exactly when it is listed for this case.
      const bool expected = std::find(c.redrawn.begin(), c.redrawn.end(), control.second) != c.redrawn.end();
      EXPECT_EQ(Tick(*control.second), expected) << c.change << ": " << control.first;
    }
  }
  // By the end, the slot's live gain has moved away from zero.
  EXPECT_NE(Strings(slot)[1], "+0.0 dB"); // the band cuts the tone
  // Hovering is drawn too.
  Tick(*slot);
  Hover(slot);
  EXPECT_TRUE(Tick(*slot));
}

TEST_F(Controls, MetersAreDrawnAgainWhenALevelMovesVisibly) {
  auto* meters = Add(new Meters(Rect(1063.f, 147.f, 1144.f, 451.f), plugin));
  Prepare(48000.0);
  // The first Tick takes up the initial drawing.
  Tick(*meters);
  EXPECT_FALSE(Tick(*meters));
  struct Row {
    float peak;
    bool redrawn;
    const char* why;
  } rows[] = {
      {0.5f, true, "-6 dBFS: a bar and a number"},
      {0.5005f, false, "+0.01 dB: the bar edge moves by 0.03 pixel"},
      {0.5f, false, "back where it was drawn"},
      {0.52f, true, "+0.34 dB: a pixel"},
      {0.52f, false, "the same level"},
      {0.55f, true, "-5 dBFS: another number"},
      {1.f, true, "0 dBFS: the clip colours"},
      {0.f, true, "silence"},
      {0.f, false, "silence again"},
  };
  // Each row is one block; the wet and output paths stay silent inside the latency.
  for (const Row& r : rows) {
    std::vector<std::vector<float>> in(1, std::vector<float>(256, 0.f)), out(1, std::vector<float>(256, 0.f));
    in[0][3] = r.peak;
    plugin.Run(in, out);
    EXPECT_EQ(Tick(*meters), r.redrawn) << r.why;
  }
  // What is drawn is the level that was last found visibly different.
  EXPECT_EQ(Strings(meters)[1], "-inf");
}

TEST_F(Controls, BackdropDrawsTheTitleBehindEverything) {
  // Control 0 is the Backdrop that the fixture's constructor attached.
  auto* backdrop = static_cast<Backdrop*>(g->GetControl(0));
  EXPECT_TRUE(backdrop->GetIgnoreMouse());
  const auto texts = Texts(backdrop);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].str, "Quilloran");
  const auto fills = g->OpsNamed("fill");
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills[0].pattern.type, ifx::igraphics::PatternType::Linear);
  EXPECT_EQ(g->Count("stroke"), 200u + 4u); // scan lines, title rule, two panels, footer rule
}

TEST_F(Controls, BackdropIsDrawnOncePerScaleAndCopiedAfterwards) {
  auto* backdrop = static_cast<Backdrop*>(g->GetControl(0));
  struct Step {
    const char* name;
    float scale;
    bool failSurfaces;
    size_t surfaces, strokes, copies;
  } steps[] = {
      {"first frame", 1.f, false, 1, 204, 1},
      {"next frame", 1.f, false, 0, 0, 1},
      {"new scale", 2.f, false, 1, 204, 1},
      {"no surface: drawn (into nothing, then directly)", 3.f, true, 1, 408, 0},
      {"and again", 3.f, true, 0, 204, 0},
  };
  for (const Step& s : steps) {
    g->SetScreenScale(s.scale);
    // Ops are cleared before each step so that the counts cover this one Draw only.
    g->failFrameBuffers = s.failSurfaces;
    g->ops.clear();
    backdrop->Draw(*g);
    EXPECT_EQ(g->Count("framebuffer"), s.surfaces) << s.name;
    EXPECT_EQ(g->Count("stroke"), s.strokes) << s.name;
    ASSERT_EQ(g->Count("bitmap"), s.copies) << s.name;
    if (s.copies) {
      // The copy covers the whole 1180 × 800 editor.
      EXPECT_EQ(g->OpsNamed("bitmap")[0].args, (std::vector<float>{0.f, 0.f, 1180.f, 800.f})) << s.name;
    }
  }
  // One picture is kept at a time.
  EXPECT_LE(g->bitmapsAlive, 1);
}

// ---- In the laid-out editor ------------------------------------------------------------------

class FullEditor : public EditorFixture {
protected:
  // Returns the first control of type T that match accepts, searching in attach order, or null.
  template <class T> T* Find(const std::function<bool(T&)>& match) {
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* c = dynamic_cast<T*>(g->GetControl(i)))
        if (match(*c)) return c;
    return nullptr;
  }
  // Like Texts(), but ops are not cleared, and the strings come from the editor fixture's
  // DrawnTexts.
  std::vector<std::string> DrawnBy(IControl* c) {
    g->texts.clear();
    c->IsDirty();
    c->Draw(*g);
    return DrawnTexts();
  }
};

TEST_F(FullEditor, SlotsKnobsAndHelpWorkTogether) {
  auto* help = Find<ContextHelp>([](ContextHelp&) { return true; });
  auto* title = Find<BandTitle>([](BandTitle&) { return true; });
  // GetSlot() is zero-based, so index 2 is the slot labelled 03.
  auto* slot3 = Find<BandSlot>([](BandSlot& s) { return s.GetSlot() == 2; });
  ASSERT_TRUE(help && title && slot3);

  // Pressing and releasing in the real layout selects the slot, and the title follows it.
  Press(slot3->GetRECT().MW(), slot3->GetRECT().MH());
  Release(slot3->GetRECT().MW(), slot3->GetRECT().MH());
  EXPECT_EQ(DrawnBy(title), std::vector<std::string>{"BAND 03"});

  // The selected band's GAIN knob is the visible one under the pointer.
  const int gain = BandParam(2, kBandGain);
  // Each band has its own knobs; the one bound to band 2's gain must be the visible one once band
  // 2 is selected.
  auto* knob = Find<Knob>([&](Knob& k) { return k.GetBoundParamIndex(0) == gain; });
  ASSERT_NE(knob, nullptr);
  EXPECT_FALSE(knob->IsHidden());
  g->OnMouseOver(knob->GetRECT().MW(), knob->GetRECT().T + 62.f, PointerModifiers());
  EXPECT_EQ(DrawnBy(help)[0], "GAIN");

  // Typed into its entry through the in-editor text entry.
  Press(knob->GetRECT().MW(), knob->GetRECT().B - 10.f);
  Release(knob->GetRECT().MW(), knob->GetRECT().B - 10.f);
  ASSERT_NE(g->GetTextEntryTarget(), nullptr);
  g->ApplyTextEntryResult("-3.5 dB");
  EXPECT_NEAR(Get(gain), -3.5, 1e-6);
}

} // namespace
} // namespace qn_test
