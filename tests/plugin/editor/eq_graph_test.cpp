// The EQ graph: axes, node hit-testing, drags with bracketed host edits, wheel, double-click,
// keys and what it draws from the engine's snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/math_constants.h"
#include "plugin/editor/help_texts.h"
#include "tests/plugin/editor/editor_test_support.h"

namespace qn_test {
namespace {

using namespace qn;

using EQGraphTest = EditorFixture;

// Shorthands for a band's frequency and gain parameter indices, used by every case below.
int Freq(int band) {
  return BandParam(band, kBandFrequency);
}
int Gain(int band) {
  return BandParam(band, kBandGain);
}

// The plot always spans x 70 to 1013. Frequencies are clamped to 20 Hz..MaxFrequency before
// mapping, and XToFreq clamps too, so x 2000 gives the top frequency. At 32000 Hz the top is 15680
// Hz, while 44100 and 48000 both stop at 20000 Hz.
TEST_F(EQGraphTest, AxesFollowTheRateAndGraphRange) {
  struct Case {
    double rate, fMax;
  } cases[] = {{48000, 20000}, {44100, 20000}, {32000, 15680}};
  for (const Case& c : cases) {
    Prepare(c.rate);
    EXPECT_DOUBLE_EQ(Graph().MaxFrequency(), c.fMax) << c.rate;
    EXPECT_FLOAT_EQ(Graph().FreqToX(20.0), 70.f);
    EXPECT_FLOAT_EQ(Graph().FreqToX(5.0), 70.f);
    EXPECT_FLOAT_EQ(Graph().FreqToX(c.fMax), 1013.f);
    EXPECT_FLOAT_EQ(Graph().FreqToX(21000.0), 1013.f);
    EXPECT_NEAR(Graph().XToFreq(Graph().FreqToX(1234.0)), 1234.0, 0.01);
    EXPECT_DOUBLE_EQ(Graph().XToFreq(2000.f), c.fMax);
  }
  // With a 12 dB range the gain axis runs from 296 at 0 dB up to 169 at +12 dB, which is 127 px
  // per 12 dB, so 6 dB sits 63.5 px above centre. Values past the range are clamped, and NaN is
  // drawn on the zero line.
  Set(kGraphRange, 0); // 12 dB
  EXPECT_FLOAT_EQ(Graph().DbToY(0.0), 296.f);
  EXPECT_FLOAT_EQ(Graph().DbToY(6.0), 296.f - 63.5f);
  EXPECT_FLOAT_EQ(Graph().DbToY(18.0), 169.f); // clamped to the top
  EXPECT_FLOAT_EQ(Graph().DbToY(std::nan("")), 296.f);
  EXPECT_DOUBLE_EQ(Graph().YToDb(169.f), 12.0);
  EXPECT_DOUBLE_EQ(Graph().YToDb(600.f), -12.0);
  // The spectrum axis does not follow the graph range: 0 dBFS is at 169 and -48 at 296, so -96
  // lands at 423, where silence (-inf) and NaN also go.
  EXPECT_FLOAT_EQ(EQGraph::SpectrumY(0.f), 169.f);
  EXPECT_FLOAT_EQ(EQGraph::SpectrumY(-48.f), 296.f);
  EXPECT_FLOAT_EQ(EQGraph::SpectrumY(-INFINITY), 423.f);
  EXPECT_FLOAT_EQ(EQGraph::SpectrumY(NAN), 423.f);
}

// Hit-testing returns the closest enabled node within the grab radius; when two nodes share a spot
// the lower slot index wins.
TEST_F(EQGraphTest, FindNodeAtPicksTheNearestEnabledNodeAndTheLowerSlotOnATie) {
  Set(Freq(0), 1000.0);
  Set(Freq(1), 1000.0);
  const float x = NodeX(0), y = NodeY(0);
  // Both bands have the same frequency and gain here, so the distances tie and slot 0 is returned.
  EXPECT_EQ(Graph().FindNodeAt(x + 3.f, y), 0); // tie
  // +1 dB lifts band 1's node about 5 px at the default 24 dB range, enough that a point just
  // above it is nearer to band 1.
  Set(Gain(1), 1.0);                            // band 1 a little higher on screen
  EXPECT_EQ(Graph().FindNodeAt(x, NodeY(1) - 1.f), 1);
  // 15.9 px to the side still hits, but 16 px right and 30 px down is outside the radius.
  EXPECT_EQ(Graph().FindNodeAt(x + 15.9f, y), 0);
  EXPECT_EQ(Graph().FindNodeAt(x + 16.f, y + 30.f), -1);
  // Disabled bands are skipped, so with both off the same point finds nothing.
  Set(BandParam(0, kBandEnabled), 0.0);
  Set(BandParam(1, kBandEnabled), 0.0);
  EXPECT_EQ(Graph().FindNodeAt(x, y), -1);
}

// A press on a bell node opens two host gestures, frequency then gain. Each drag step in between
// is a plain value edit, and the release ends the gestures in the same order.
TEST_F(EQGraphTest, NodeDragSetsFrequencyAndGainInsideOneHostEditEach) {
  const float x = NodeX(2), y = NodeY(2);
  Press(x, y);
  EXPECT_EQ(View().band, 2u);
  EXPECT_EQ(View().helpTitle, "GRAPH / FREQUENCY AND GAIN");
  DragTo(x + 50.f, y - 20.f);
  // 63.5 px up is half the 127 px half-height, which at the default 24 dB range is +12 dB.
  DragTo(x + 100.f, y - 63.5f);
  Release(x + 100.f, y - 63.5f);

  EXPECT_NEAR(Get(Freq(2)), Graph().XToFreq(x + 100.f), 0.01);
  EXPECT_NEAR(Get(Gain(2)), 12.0, 1e-3); // half the 24 dB range
  ASSERT_GE(plugin.edits.size(), 4u);
  EXPECT_EQ(plugin.edits.front(), (HostEdit{HostEdit::kBegin, Freq(2), 0.0}));
  EXPECT_EQ(plugin.edits[1], (HostEdit{HostEdit::kBegin, Gain(2), 0.0}));
  EXPECT_EQ(plugin.edits[plugin.edits.size() - 2], (HostEdit{HostEdit::kEnd, Freq(2), 0.0}));
  EXPECT_EQ(plugin.edits.back(), (HostEdit{HostEdit::kEnd, Gain(2), 0.0}));
  for (size_t i = 2; i + 2 < plugin.edits.size(); ++i)
    EXPECT_EQ(plugin.edits[i].kind, HostEdit::kValue);
  EXPECT_FALSE(Graph().IsDragging());
}

// With Shift, pointer motion is scaled by a tenth: a 10 px drag moves the node 1 px in x and
// leaves gain where it was.
TEST_F(EQGraphTest, ShiftDragIsTenTimesFiner) {
  const float x = NodeX(1), y = NodeY(1);
  Press(x, y, true);
  DragTo(x + 10.f, y, true);
  EXPECT_NEAR(Graph().FreqToX(Get(Freq(1))), x + 1.f, 1e-3);
  EXPECT_NEAR(Get(Gain(1)), 0.0, 1e-6);
}

// A high pass has no gain, so its node is drawn on the 0 dB line (y 296) whatever gain is stored.
// Vertical motion is ignored, and only the frequency parameter sees host edits.
TEST_F(EQGraphTest, HighPassNodeMovesOnlyInFrequencyAndStaysOnTheZeroLine) {
  Set(BandParam(0, kBandType), kHighPass);
  Set(Gain(0), 9.0);
  const float x = NodeX(0), y = NodeY(0);
  EXPECT_FLOAT_EQ(y, 296.f);
  Press(x, y);
  DragTo(x + 40.f, y - 80.f);
  Release(x + 40.f, y - 80.f);
  EXPECT_EQ(Get(Gain(0)), 9.0);
  EXPECT_NEAR(Graph().FreqToX(Get(Freq(0))), x + 40.f, 1e-3);
  for (const HostEdit& e : plugin.edits)
    EXPECT_EQ(e.index, Freq(0));
}

// Scale changes how far gain is drawn: at 50 % a stored +12 dB node sits at +6 dB on screen. A
// horizontal drag must write the stored +12 back, not the +6 shown.
TEST_F(EQGraphTest, ScaleMovesNodesButDraggingKeepsTheStoredGain) {
  Set(kScale, 50.0);
  Set(Gain(0), 12.0);
  EXPECT_FLOAT_EQ(NodeY(0), Graph().DbToY(6.0));
  const float x = NodeX(0), y = NodeY(0);
  Press(x, y);
  DragTo(x + 5.f, y);
  EXPECT_NEAR(Get(Gain(0)), 12.0, 1e-3);
  Release(x + 5.f, y);

  // Scale 0 freezes gain: only the frequency edit opens.
  plugin.edits.clear();
  // With scale at zero, a press and release produce only the begin and end of the frequency
  // gesture.
  Set(kScale, 0.0);
  Press(NodeX(0), NodeY(0));
  Release(NodeX(0), NodeY(0));
  ASSERT_EQ(plugin.edits.size(), 2u);
  EXPECT_EQ(plugin.edits[0], (HostEdit{HostEdit::kBegin, Freq(0), 0.0}));
}

// A dynamic band shows a range handle 17 px right of its node. It is offset vertically by the
// range in the band's direction: downward for Downward Cut, upward for Upward Boost.
TEST_F(EQGraphTest, RangeHandleDragsRangeOfTheSelectedDynamicBand) {
  const int range = BandParam(0, kBandRange);
  Set(BandParam(0, kBandDynamic), 1.0);
  Set(range, 6.0);
  float hx = 0.f, hy = 0.f;
  Graph().RangeHandlePosition(hx, hy);
  EXPECT_FLOAT_EQ(hx, NodeX(0) + 17.f);
  EXPECT_FLOAT_EQ(hy, Graph().DbToY(-6.0)); // Downward Cut hangs below the node

  // The press lands 11 px off on both axes and still grabs the handle, opening a gesture on the
  // range parameter only.
  Press(hx + 11.f, hy - 11.f);
  EXPECT_EQ(View().helpTitle, "DYNAMIC RANGE / STABLE PARAMETER");
  // At the 24 dB range, 127 px is 24 dB, so 127/6 px further down adds 4 dB of range: 6 becomes
  // 10.
  DragTo(hx, hy - 11.f + 127.f / 6.f); // 4 dB further down at 24 dB range
  Release(hx, hy - 11.f + 127.f / 6.f);
  EXPECT_NEAR(Get(range), 10.0, 1e-3);
  EXPECT_EQ(plugin.edits.front(), (HostEdit{HostEdit::kBegin, range, 0.0}));
  EXPECT_EQ(plugin.edits.back(), (HostEdit{HostEdit::kEnd, range, 0.0}));

  // Upward Boost points the other way; the range stays within 0..24.
  Set(BandParam(0, kBandDirection), 1.0);
  // Direction 1 moves the handle above the node, at +10 dB for the current range, so dragging up
  // grows the range. 400 px up is far past 24 and is clamped to it.
  Graph().RangeHandlePosition(hx, hy);
  EXPECT_FLOAT_EQ(hy, Graph().DbToY(10.0));
  Press(hx, hy);
  DragTo(hx, hy - 400.f);
  Release(hx, hy - 400.f);
  EXPECT_EQ(Get(range), 24.0);

  // Without a handle (Dynamic off) the same press grabs nothing.
  Set(BandParam(0, kBandDynamic), 0.0);
  plugin.edits.clear();
  // The handle's old spot is now empty plot, so a single press opens no gesture.
  Press(hx, hy);
  EXPECT_TRUE(plugin.edits.empty());
}

// On empty plot a double-click enables the first free slot at the pointer. Bands 0 to 3 are on by
// default, so slot 4 is used. Screen gain is divided by the scale, so 3 dB on screen at 50 %
// stores 6 dB.
TEST_F(EQGraphTest, DoubleClickAddsABandOnEmptyPlotAndResetsANodesGain) {
  Set(kScale, 50.0);
  const float x = Graph().FreqToX(4000.0), y = Graph().DbToY(3.0);
  g->OnPointerDoubleClick(x, y, Pt(x, y).ms);
  EXPECT_EQ(View().band, 4u);
  EXPECT_EQ(Get(BandParam(4, kBandEnabled)), 1.0);
  EXPECT_NEAR(Get(Freq(4)), 4000.0, 1.0);
  EXPECT_NEAR(Get(Gain(4)), 6.0, 1e-3); // 3 dB on screen at 50 % scale

  plugin.edits.clear();
  // A double-click within a couple of pixels of a node zeroes that node's gain, sent to the host
  // as exactly three edits, instead of adding a band.
  g->OnPointerDoubleClick(NodeX(4) + 2.f, NodeY(4), Pt(0, 0).ms);
  EXPECT_EQ(Get(Gain(4)), 0.0);
  EXPECT_EQ(plugin.edits.size(), 3u);

  // The labels around the plot add nothing.
  const ParamSet before = plugin.GetCurrentValues();
  // These points lie outside the plot's 70..1013 by 169..423 area, on the labels, and must leave
  // every parameter unchanged.
  g->OnPointerDoubleClick(50.f, 157.f, Pt(0, 0).ms);   // "EQ dB"
  g->OnPointerDoubleClick(500.f, 435.f, Pt(0, 0).ms);  // frequency labels
  g->OnPointerDoubleClick(1030.f, 300.f, Pt(0, 0).ms); // spectrum labels
  EXPECT_EQ(plugin.GetCurrentValues(), before);
}

// Each wheel notch multiplies Q by e^0.12, or by e^0.015 with Shift. A node under the pointer is
// selected first; on empty plot the selected band is edited.
TEST_F(EQGraphTest, WheelShapesQOfTheNodeUnderThePointerOrTheSelectedBand) {
  const int q1 = BandParam(1, kBandQ);
  const double q0 = Get(q1);
  g->OnMouseWheel(NodeX(1), NodeY(1), Pt(0, 0).ms, 1.f);
  EXPECT_EQ(View().band, 1u);
  EXPECT_NEAR(Get(q1), q0 * std::exp(0.12), 1e-4);
  EXPECT_EQ(View().helpTitle, "GRAPH / BAND Q");
  EXPECT_EQ(View().helpText, ParamHelpText(q1));

  // Two notches down with Shift: -2 × 0.015 = -0.03 in log Q.
  g->OnMouseWheel(900.f, 200.f, Pt(0, 0, 0, 0, 0, false, true).ms, -2.f); // empty spot, Shift
  EXPECT_NEAR(Get(q1), q0 * std::exp(0.12 - 0.03), 1e-4);

  // Turned on against the end of Q's range: the host hears nothing.
  Set(q1, 30.0);
  plugin.edits.clear();
  // Q is already at its top of 30, so the clamped result equals the old value and no host edit is
  // sent.
  g->OnMouseWheel(900.f, 200.f, Pt(0, 0).ms, 1.f);
  EXPECT_EQ(Get(q1), 30.0);
  EXPECT_TRUE(plugin.edits.empty());

  // A disabled selected band's Q is inactive.
  Set(BandParam(1, kBandEnabled), 0.0);
  const double before = Get(q1);
  // Band 1 is still selected but is disabled, so the wheel leaves its Q unchanged.
  g->OnMouseWheel(900.f, 200.f, Pt(0, 0).ms, 3.f);
  EXPECT_EQ(Get(q1), before);
}

TEST_F(EQGraphTest, KeysEditTheSelectedBand) {
  using ifx::igraphics::KeyEvent;
  View().band = 3;
  const float x = 900.f, y = 200.f;
  struct Case {
    int vk;
    bool shift;
    int param;
    double expected;
  } cases[] = {
      {0x26, false, Gain(3), 0.5},                    // Up
      {0x26, true, Gain(3), 0.6},                     // Shift+Up
      {0x28, false, Gain(3), 0.1},                    // Down
      {0x24, false, Gain(3), 0.0},                    // Home
      {0x27, false, Freq(3), 500.0 * std::exp(0.02)}, // Right
      {0x25, true, Freq(3), 500.0 * std::exp(0.018)}, // Shift+Left
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Graph().OnKeyDown(x, y, KeyEvent(c.vk, "", c.shift)));
    EXPECT_NEAR(Get(c.param), c.expected, 1e-3) << c.vk;
  }
  // A key the graph does not handle returns false.
  EXPECT_FALSE(Graph().OnKeyDown(x, y, KeyEvent('A', "a")));

  // Gain of a pass filter ignores the arrows; Delete disables the slot.
  Set(BandParam(3, kBandType), kLowPass);
  // On a low pass, Up is still reported as handled but gain stays at 0. Delete (0x2E) then
  // disables the slot.
  EXPECT_TRUE(Graph().OnKeyDown(x, y, KeyEvent(0x26, "")));
  EXPECT_EQ(Get(Gain(3)), 0.0);
  EXPECT_TRUE(Graph().OnKeyDown(x, y, KeyEvent(0x2E, "")));
  EXPECT_EQ(Get(BandParam(3, kBandEnabled)), 0.0);
}

// A press on a bell node leaves two gestures pending until something ends them.
// ReleaseEditGestures closes both, with gain ending last.
TEST_F(EQGraphTest, OpenEditsCloseOnCancelANewPressAndClosingTheEditor) {
  Press(NodeX(0), NodeY(0));
  ASSERT_EQ(Graph().PendingGestures().size(), 2u);
  Graph().ReleaseEditGestures();
  EXPECT_TRUE(Graph().PendingGestures().empty());
  EXPECT_EQ(plugin.edits.back(), (HostEdit{HostEdit::kEnd, Gain(0), 0.0}));

  // A right press only ends what is open.
  Press(NodeX(0), NodeY(0));
  // The sixth Pt flag marks a right press. It ends the pending gestures but selects nothing, so
  // band 0 stays selected.
  g->OnMouseDown({Pt(NodeX(1), NodeY(1), 0, 0, 0, true)});
  EXPECT_TRUE(Graph().PendingGestures().empty());
  EXPECT_EQ(View().band, 0u);

  Press(NodeX(0), NodeY(0));
  plugin.edits.clear();
  // Closing the window ends the open gestures, frequency then gain, and sends no other edits.
  plugin.CloseWindow();
  const std::vector<HostEdit> expected = {{HostEdit::kEnd, Freq(0), 0.0}, {HostEdit::kEnd, Gain(0), 0.0}};
  EXPECT_EQ(plugin.edits, expected);
}

// After a frame the target curve holds kCurvePoints gains in dB. A +12 dB bell at 1 kHz must peak
// within 40 Hz of it and within 0.2 dB of +12.
TEST_F(EQGraphTest, TargetCurveFollowsTheParameters) {
  Set(Gain(0), 12.0);
  Set(Freq(0), 1000.0);
  Frame();
  ASSERT_TRUE(Graph().TargetValid());
  int peak = 0;
  for (int i = 1; i < kCurvePoints; ++i)
    if (Graph().TargetCurve()[i] > Graph().TargetCurve()[peak]) peak = i;
  EXPECT_NEAR(Graph().PointFrequency(peak), 1000.0, 40.0);
  EXPECT_NEAR(Graph().TargetCurve()[peak], 12.0, 0.2);

  // Moving the same bell to -6 dB turns that point into a dip.
  Set(Gain(0), -6.0);
  Frame();
  EXPECT_LT(Graph().TargetCurve()[peak], -5.5f);
}

// Tick reports whether the graph needs redrawing. Each listed change must give exactly one true
// tick followed by a false one.
TEST_F(EQGraphTest, IsDrawnAgainOnlyWhenWhatItShowsChanged) {
  Prepare(48000);
  Tick(Graph());
  EXPECT_FALSE(Tick(Graph())) << "nothing changed";
  struct Case {
    const char* change;
    std::function<void()> apply;
  } cases[] = {
      {"a band's gain", [&] { Set(Gain(1), 6.0); }},
      {"the graph range", [&] { Set(kGraphRange, 2.0); }},
      {"the selected band", [&] { View().band = 2; }},
      {"a tone through the engine", [&] { PlayTone(plugin, 440.0, 0.3f, 10); }},
      {"the analyzer off", [&] { Set(kAnalyzer, 0.0); }},
      {"another rate",
       [&] {
         // A new sample rate moves the top frequency and with it the axes.
         plugin.Setup(44100, 512);
         plugin.OnActivate(true);
       }},
  };
  for (const Case& c : cases) {
    c.apply();
    EXPECT_TRUE(Tick(Graph())) << c.change;
    EXPECT_FALSE(Tick(Graph())) << "after " << c.change;
  }

  // In linear phase the target follows an edit up to 100 ms late; the frame that follows shows it.
  Set(kPhase, 1.0);
  Tick(Graph());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Tick(Graph());
  Set(Gain(1), -9.0);
  // Whether this tick already recomputed the target depends on timing, so the check below only
  // requires that a redraw and a changed target go together.
  EXPECT_TRUE(Tick(Graph())) << "the gain";
  // (Unless that tick came more than 100 ms after the last target: then it was already current.)
  const std::vector<float> target(Graph().TargetCurve(), Graph().TargetCurve() + kCurvePoints);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const bool drawn = Tick(Graph());
  const bool recomputed = !std::equal(target.begin(), target.end(), Graph().TargetCurve());
  EXPECT_EQ(drawn, recomputed);
  // By this point the -9 dB edit must have reached the target, with its dip below -8.5 dB.
  EXPECT_LT(*std::min_element(Graph().TargetCurve(), Graph().TargetCurve() + kCurvePoints), -8.5f);
  EXPECT_FALSE(Tick(Graph()));
}

// At 32000 Hz the top is 15680 Hz. An 18000 Hz band is therefore pinned to the right edge (1013)
// and flagged with a warning, and no "20k" grid label is drawn.
TEST_F(EQGraphTest, DrawsGridNodesStatusAndWarnings) {
  Prepare(32000);
  Set(Freq(1), 18000.0);
  View().band = 1;
  DrawGraph();
  EXPECT_TRUE(Drew("+12"));
  EXPECT_TRUE(Drew("-24"));
  EXPECT_TRUE(Drew("10k"));
  EXPECT_FALSE(Drew("20k")); // above the 15680 Hz limit
  EXPECT_TRUE(Drew("EQ dB"));
  EXPECT_TRUE(Drew("-96"));
  // The status line describes the selected band, numbered from 1, with its frequency, gain, Q and
  // dynamic range.
  EXPECT_TRUE(Drew("BAND 02   18000 Hz   +0.0 dB   Q 0.71   DYN +0.0 dB"));
  EXPECT_TRUE(Drew("FREQ ABOVE GRAPH LIMIT"));
  EXPECT_FLOAT_EQ(NodeX(1), 1013.f);
  // Only the four bands enabled by default get numbered node labels.
  for (const char* n : {"1", "2", "3", "4"})
    EXPECT_TRUE(Drew(n)) << n;
  EXPECT_FALSE(Drew("5"));

  // Once the band is back inside the limit, the warning is gone.
  Set(Freq(1), 120.0);
  DrawGraph();
  EXPECT_FALSE(Drew("FREQ ABOVE GRAPH LIMIT"));
}

TEST_F(EQGraphTest, SilentSpectraAndMissingTargetDrawNoTrace) {
  // Nothing processed: the spectra are at the floor, so only lines are stroked, never filled
  // spectra; the dashed target is stroked once it is valid.
  DrawGraph();
  // Spectrum fills are recognised by alpha 140, and the target stroke by its 1.8 width.
  size_t fills = 0;
  for (const auto& op : g->ops)
    if (op.op == "fill" && op.pattern.stops[0].color.A == 140) ++fills;
  EXPECT_EQ(fills, 0u);
  size_t targetStrokes = 0;
  for (const auto& op : g->ops)
    if (op.op == "stroke" && op.args[0] == 1.8f) ++targetStrokes;
  EXPECT_EQ(targetStrokes, 1u);
}

// Points of the first path stroked with this width and alpha.
std::vector<std::pair<float, float>> StrokedPath(const RecordingGraphics& g, float width, int alpha) {
  std::vector<std::pair<float, float>> points;
  for (const auto& op : g.ops) {
    // Points restart at each "begin", so the result holds only the matching stroke's path; an
    // empty result means no stroke matched.
    if (op.op == "begin") points.clear();
    if (op.op == "moveto" || op.op == "lineto") points.push_back({op.args[0], op.args[1]});
    // Width and alpha must match exactly, and the first match wins.
    if (op.op == "stroke" && op.args[0] == width && op.pattern.stops[0].color.A == alpha) return points;
  }
  return {};
}

TEST_F(EQGraphTest, CurvesAndSpectraComeFromTheEngineSnapshot) {
  Set(Freq(0), 1000.0);
  Set(Gain(0), 12.0);
  Set(kAnalyzer, 1.0);
  Prepare(48000);
  std::vector<std::vector<float>> in(2, std::vector<float>(512)), out(2, std::vector<float>(512));
  // Forty 512-sample blocks of a 1 kHz sine at amplitude 0.25 go into both channels. n keeps
  // counting across blocks, so the phase is continuous.
  for (int block = 0, n = 0; block < 40; ++block) {
    for (int i = 0; i < 512; ++i, ++n)
      in[0][i] = in[1][i] = 0.25f * static_cast<float>(std::sin(2.0 * ifx::kPi * 1000.0 * n / 48000.0));
    plugin.Run(in, out);
  }
  DrawGraph();

  // Static wet EQ (amber, 1.5) and current wet EQ (teal, 2.5): 256 points peaking at 1 kHz, +12 dB.
  for (auto curve : {StrokedPath(*g, 1.5f, 190), StrokedPath(*g, 2.5f, 255)}) {
    ASSERT_EQ(curve.size(), 256u);
    // The smallest y is highest on screen, so this finds the curve's peak.
    auto top = std::min_element(curve.begin(), curve.end(),
                                [](const std::pair<float, float>& a, const std::pair<float, float>& b) {
                                  return a.second < b.second;
                                });
    EXPECT_NEAR(Graph().XToFreq(top->first), 1000.0, 60.0);
    EXPECT_NEAR(Graph().YToDb(top->second), 12.0, 0.5);
    // The first point is at the low end, far from the bell, so it sits near 0 dB.
    EXPECT_NEAR(Graph().YToDb(curve.front().second), 0.0, 0.5);
  }
  // The input spectrum (blue, alpha 140) is filled and its peak sits at the tone.
  bool filled = false;
  for (const auto& op : g->ops)
    filled = filled || (op.op == "fill" && op.pattern.stops[0].color.A == 140);
  EXPECT_TRUE(filled);
  auto spectrum = StrokedPath(*g, 1.f, 140);
  ASSERT_EQ(spectrum.size(), 256u);
  // The loudest spectrum point is likewise the highest one, and it must fall within 100 Hz of the
  // tone.
  auto loudest = std::min_element(
      spectrum.begin(), spectrum.end(),
      [](const std::pair<float, float>& a, const std::pair<float, float>& b) { return a.second < b.second; });
  EXPECT_NEAR(Graph().XToFreq(loudest->first), 1000.0, 100.0);

  // Analyzer off: no spectra.
  Set(kAnalyzer, 0.0);
  DrawGraph();
  // With the analyzer off, no path is stroked at width 1 with alpha 140.
  EXPECT_TRUE(StrokedPath(*g, 1.f, 140).empty());
}

} // namespace
} // namespace qn_test
