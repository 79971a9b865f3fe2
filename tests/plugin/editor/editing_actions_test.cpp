// Setting parameters from the editor, adding and deleting bands, selecting slots.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/param.h"
#include "plugin/editor/editing_actions.h"
#include "plugin/editor/help_texts.h"
#include "tests/plugin/editor/editor_test_support.h"

namespace qn_test {
namespace {

using namespace qn;

class Bound : public ifx::igraphics::IControl {
public:
  explicit Bound(int param) : IControl(ifx::igraphics::Rect(0.f, 0.f, 1.f, 1.f), param) {}
  void Draw(ifx::igraphics::IGraphics&) override {}
};

using EditingActions = EditorFixture;

// With the bracketing flag set, one call yields exactly one begin, value and end for the
// parameter. The value sent to the host and to the bound control is the normalized fraction, not
// the plain 2.0.
TEST_F(EditingActions, SetParamFromEditorBracketsTheHostEditAndShowsTheValue) {
  const int q = BandParam(1, kBandQ);
  auto* control = static_cast<Bound*>(g->AttachControl(new Bound(q)));
  // This is the fraction of 2.0 within Q's range, taken before the write so both the control and
  // the host edit can be compared with it.
  const double expected = plugin.GetParam(q)->FractionOfValue(2.0);

  SetParamFromEditor(plugin, q, 2.0, true);
  EXPECT_NEAR(Get(q), 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(control->GetValue(), expected);
  ASSERT_EQ(plugin.edits.size(), 3u);
  EXPECT_EQ(plugin.edits[0], (HostEdit{HostEdit::kBegin, q, 0.0}));
  EXPECT_EQ(plugin.edits[1], (HostEdit{HostEdit::kValue, q, expected}));
  EXPECT_EQ(plugin.edits[2], (HostEdit{HostEdit::kEnd, q, 0.0}));

  plugin.edits.clear();
  SetParamFromEditor(plugin, q, 100.0, false); // clamped to 30
  EXPECT_NEAR(Get(q), 30.0, 1e-9);
  ASSERT_EQ(plugin.edits.size(), 1u);
  EXPECT_EQ(plugin.edits[0].kind, HostEdit::kValue);
  // The host gets the fraction of the clamped value: 30 is the top of Q's range, so 1.0.
  EXPECT_DOUBLE_EQ(plugin.edits[0].value, 1.0);
}

// A NaN value, a negative index and the index one past the last parameter are each dropped before
// any write or host edit.
TEST_F(EditingActions, SetParamFromEditorRefusesBadInput) {
  const double before = Get(kMix);
  SetParamFromEditor(plugin, kMix, std::nan(""), true);
  SetParamFromEditor(plugin, -1, 1.0, true);
  SetParamFromEditor(plugin, kParamCount, 1.0, true);
  EXPECT_EQ(Get(kMix), before);
  EXPECT_TRUE(plugin.edits.empty());
}

// The lowest disabled slot is taken. Frequency and gain come from the call, the other fields from
// their defaults, and the view moves to the shape tab with the new band selected.
TEST_F(EditingActions, AddBandEnablesTheLowestFreeSlotWithItsDefaults) {
  View().tab = kTabDynamics;
  ASSERT_EQ(AddBand(plugin, View(), g, 1000.0, 0.0), 4); // slots 1-4 are on by default
  EXPECT_EQ(Get(BandParam(4, kBandEnabled)), 1.0);
  EXPECT_EQ(Get(BandParam(4, kBandType)), kBell);
  EXPECT_NEAR(Get(BandParam(4, kBandFrequency)), 1000.0, 1e-6);
  EXPECT_NEAR(Get(BandParam(4, kBandQ)), 0.7071, 1e-4);
  EXPECT_EQ(View().band, 4u);
  EXPECT_EQ(View().tab, kTabShape);
  EXPECT_EQ(View().helpTitle, "ADDED STABLE BAND SLOT");

  // Every write is its own host edit; the slot is off while its fields change.
  ASSERT_EQ(plugin.edits.size(), 3u * 20u);
  // The first write turns the slot off. The second-to-last entry turns it back on, just before the
  // final end, so the fields never change on a live band.
  EXPECT_EQ(plugin.edits[0], (HostEdit{HostEdit::kBegin, BandParam(4, kBandEnabled), 0.0}));
  EXPECT_EQ(plugin.edits[1], (HostEdit{HostEdit::kValue, BandParam(4, kBandEnabled), 0.0}));
  EXPECT_EQ(plugin.edits[plugin.edits.size() - 2],
            (HostEdit{HostEdit::kValue, BandParam(4, kBandEnabled), 1.0}));
}

// Deleting writes only enabled and listen, leaving the other fields in place. A later AddBand
// picks slot 1 as the lowest free slot and resets those fields to defaults.
TEST_F(EditingActions, AddBandReusesADeletedSlotAndReplacesItsSettings) {
  View().band = 1;
  Set(BandParam(1, kBandQ), 9.0);
  Set(BandParam(1, kBandType), kHighPass);
  Set(BandParam(1, kBandListen), 1.0);
  DeleteBand(plugin, View(), g);
  EXPECT_EQ(Get(BandParam(1, kBandEnabled)), 0.0);
  EXPECT_EQ(Get(BandParam(1, kBandListen)), 0.0);
  EXPECT_EQ(Get(BandParam(1, kBandQ)), 9.0); // kept while deleted
  EXPECT_EQ(View().helpTitle, "BAND DISABLED / IDS PRESERVED");

  ASSERT_EQ(AddBand(plugin, View(), g, 3000.0, -6.0), 1);
  EXPECT_NEAR(Get(BandParam(1, kBandQ)), 0.7071, 1e-4);
  EXPECT_EQ(Get(BandParam(1, kBandType)), kBell);
  EXPECT_NEAR(Get(BandParam(1, kBandFrequency)), 3000.0, 1e-6);
  EXPECT_NEAR(Get(BandParam(1, kBandGain)), -6.0, 1e-6);
  // Slot 4 stays off because the freed slot 1 came before it.
  EXPECT_EQ(Get(BandParam(4, kBandEnabled)), 0.0);
}

// With every slot enabled, AddBand returns -1 and leaves parameters, host and selected band
// untouched; only the help title changes.
TEST_F(EditingActions, AddBandWithEverySlotInUseChangesNothing) {
  for (int b = 0; b < kBandCount; ++b)
    Set(BandParam(b, kBandEnabled), 1.0);
  const ParamSet before = plugin.GetCurrentValues();
  View().band = 7;
  EXPECT_EQ(AddBand(plugin, View(), g, 1000.0, 0.0), -1);
  EXPECT_EQ(plugin.GetCurrentValues(), before);
  EXPECT_TRUE(plugin.edits.empty());
  EXPECT_EQ(View().band, 7u);
  EXPECT_EQ(View().helpTitle, "TWELVE SLOTS IN USE");
}

// Slot 9 starts disabled, yet DeleteBand still writes listen, then enabled, each in its own
// begin/value/end bracket.
TEST_F(EditingActions, DeleteBandOfADisabledSlotRepeatsTheSameWrites) {
  View().band = 9;
  DeleteBand(plugin, View(), g);
  const std::vector<HostEdit> expected = {{HostEdit::kBegin, BandParam(9, kBandListen), 0.0},
                                          {HostEdit::kValue, BandParam(9, kBandListen), 0.0},
                                          {HostEdit::kEnd, BandParam(9, kBandListen), 0.0},
                                          {HostEdit::kBegin, BandParam(9, kBandEnabled), 0.0},
                                          {HostEdit::kValue, BandParam(9, kBandEnabled), 0.0},
                                          {HostEdit::kEnd, BandParam(9, kBandEnabled), 0.0}};
  EXPECT_EQ(plugin.edits, expected);
  EXPECT_EQ(View().helpTitle, "BAND DISABLED / IDS PRESERVED");
}

// The roads of an edit: a control's own value, the editing actions, recipes and A/B. Each tells
// the host once per value it changes and the editor once, and runs the plug-in's change hook at
// most once: no road stores or announces a value twice.
TEST_F(EditingActions, EveryRoadOfAnEditAnnouncesEachValueOnce) {
  const int q = BandParam(0, kBandQ);
  ifx::igraphics::IControl* control = nullptr;
  for (int i = 0; i < g->NControls() && !control; ++i)
    if (g->GetControl(i)->GetBoundParamIndex(0) == q) control = g->GetControl(i);
  ASSERT_NE(control, nullptr);
  // allParams marks roads that rewrite every parameter, valueHooks is the change-hook count
  // expected per edited value, and editorOrigin is the origin the editor must see last.
  const struct {
    const char* road;
    std::function<void()> edit;
    bool allParams;     // else only q
    int32_t valueHooks; // OnParamValueChanged per value
    ifx::ChangeOrigin editorOrigin;
  } roads[] = {
      {"control", [&] { control->SetValueAndNotify(0.8, 0); }, false, 1, ifx::kOriginUI},
      {"action", [&] { SetParamFromEditor(plugin, q, 2.0, true); }, false, 1, ifx::kOriginEditorDelegate},
      {"recipe", [&] { plugin.SelectRecipe(3); }, true, 0, ifx::kOriginEditorDelegate},
      {"A/B", [&] { plugin.SwapAB(); }, true, 0, ifx::kOriginEditorDelegate},
  };
  // This gives SwapAB a second set to swap in.
  plugin.CopyCurrentToOtherAB();
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    // The counters are reset for each road, so every count below belongs to that road alone.
    plugin.edits.clear();
    plugin.valueChanges.fill(0);
    plugin.editorChanges.fill(0);
    r.edit();
    for (int i = 0; i < kParamCount; ++i) {
      const bool edited = r.allParams || i == q;
      std::vector<HostEdit::Kind> kinds;
      for (const HostEdit& e : plugin.edits)
        if (e.index == i) kinds.push_back(e.kind);
      const std::vector<HostEdit::Kind> expected = {HostEdit::kBegin, HostEdit::kValue, HostEdit::kEnd};
      // Each edited parameter must show exactly one begin, value and end in that order; every
      // other parameter must show none.
      EXPECT_EQ(kinds, edited ? expected : std::vector<HostEdit::Kind>{}) << i;
      // Recipes and A/B expect no value hook, while the control and the action expect one per
      // value.
      EXPECT_EQ(plugin.valueChanges[i], edited ? r.valueHooks : 0) << i;
      EXPECT_EQ(plugin.editorChanges[i], edited ? 1 : 0) << i;
    }
    EXPECT_EQ(plugin.lastEditorOrigin, r.editorOrigin);
  }
}

// 40 is clamped to the last slot, 11, and -3 to slot 0. Selecting a band changes neither the tab
// nor any parameter.
TEST_F(EditingActions, SelectBandClampsAndKeepsTabAndParameters) {
  View().tab = kTabDynamics;
  const ParamSet before = plugin.GetCurrentValues();
  SelectBand(View(), g, 40);
  EXPECT_EQ(View().band, 11u);
  SelectBand(View(), g, -3);
  EXPECT_EQ(View().band, 0u);
  EXPECT_EQ(View().tab, kTabDynamics);
  EXPECT_EQ(plugin.GetCurrentValues(), before);
}

} // namespace
} // namespace qn_test
