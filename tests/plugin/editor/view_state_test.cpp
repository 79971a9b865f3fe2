// Visibility, tabs and the parameter rules the controls share.
#include <gtest/gtest.h>

#include <string>

#include "plugin/editor/help_texts.h"
#include "plugin/editor/view_state.h"
#include "tests/plugin/editor/editor_test_support.h"

namespace qn_test {
namespace {

using namespace qn;

// A minimal control with an empty Draw, used only for its hidden flag.
class Dummy : public ifx::igraphics::IControl {
public:
  Dummy() : IControl(ifx::igraphics::Rect(0.f, 0.f, 10.f, 10.f)) {}
  void Draw(ifx::igraphics::IGraphics&) override {}
};

TEST(ViewState, ShowsOnlyTheEntriesOfTheSelectedBandAndTab) {
  Dummy anyBandShape, band3Any, band3Dynamics, always;
  ViewState v;
  // Each entry pairs a control with a band and a tab, where -1 matches any. A control is shown
  // only when both match the current selection.
  v.visibility = {{&anyBandShape, -1, kTabShape},
                  {&band3Any, 3, -1},
                  {&band3Dynamics, 3, kTabDynamics},
                  {&always, -1, -1}};
  struct Case {
    uint32_t band, tab;
    bool anyBandShape, band3Any, band3Dynamics;
  } cases[] = {
      {0, kTabShape, true, false, false},
      {3, kTabShape, true, true, false},
      {3, kTabDynamics, false, true, true},
      {3, kTabGlobal, false, true, false},
  };
  for (const Case& c : cases) {
    v.band = c.band;
    v.tab = c.tab;
    v.ApplyVisibility(nullptr);
    EXPECT_EQ(!anyBandShape.IsHidden(), c.anyBandShape) << c.band << "/" << c.tab;
    EXPECT_EQ(!band3Any.IsHidden(), c.band3Any) << c.band << "/" << c.tab;
    EXPECT_EQ(!band3Dynamics.IsHidden(), c.band3Dynamics) << c.band << "/" << c.tab;
    EXPECT_FALSE(always.IsHidden());
  }
}

// The first check reads the help title before any tab is chosen. Selecting a tab re-applies
// visibility and sets that tab's help; an unknown index such as 7 leaves the previous tab (Global,
// 2) selected.
TEST(ViewState, SelectTabSetsTheTabAndItsHelpAndIgnoresUnknownTabs) {
  Dummy dynamicsOnly;
  ViewState v;
  v.visibility = {{&dynamicsOnly, -1, kTabDynamics}};
  EXPECT_EQ(v.helpTitle, "SCULPT THE SPECTRUM");
  v.SelectTab(kTabDynamics, nullptr);
  EXPECT_EQ(v.tab, 1u);
  EXPECT_FALSE(dynamicsOnly.IsHidden());
  EXPECT_EQ(v.helpTitle, "BAND / DYNAMICS");
  v.SelectTab(kTabGlobal, nullptr);
  EXPECT_TRUE(dynamicsOnly.IsHidden());
  EXPECT_EQ(v.helpTitle, "GLOBAL / SIGNAL AND SCALE");
  v.SelectTab(7, nullptr);
  EXPECT_EQ(v.tab, 2u);
}

// A band field has one help text shared by all bands. Indices outside the table give an empty
// string rather than null.
TEST(ViewState, ParamHelpTextPicksTheGlobalOrBandFieldText) {
  EXPECT_EQ(std::string(ParamHelpText(kPhase)).rfind("Minimum Phase uses biquads.", 0), 0u);
  EXPECT_STREQ(ParamHelpText(BandParam(0, kBandQ)), ParamHelpText(BandParam(11, kBandQ)));
  EXPECT_EQ(std::string(ParamHelpText(BandParam(5, kBandQ))).rfind("Set filter Q from 0.15 to 30.", 0), 0u);
  EXPECT_EQ(std::string(ParamHelpText(BandParam(2, kBandListen))).rfind("Listen to the actual", 0), 0u);
  EXPECT_STREQ(ParamHelpText(-1), "");
  EXPECT_STREQ(ParamHelpText(kParamCount), "");
}

// Colours are picked by band index, and an index past the last band falls back to the muted
// colour.
TEST(ViewState, BandColorsStartWithTealAmberBlue) {
  EXPECT_EQ(BandColor(0), palette::kTeal);
  EXPECT_EQ(BandColor(1), palette::kAmber);
  EXPECT_EQ(BandColor(2), palette::kBlue);
  EXPECT_EQ(BandColor(11), Color(255, 210, 211, 144));
  EXPECT_EQ(BandColor(12), palette::kMuted);
}

// Each case sets Enabled, Type and Dynamic on band 2 first, so no case depends on the one before.
// A disabled band makes every field but Enabled inactive. Pass filters lose gain and dynamics but
// keep Slope. Gain filters lose Slope and keep their dynamics fields only while Dynamic is on.
TEST(ParamRules, InactiveParametersFollowTypeDynamicAndEnable) {
  RecordingPlugin plugin;
  auto set = [&](int field, double v) { plugin.GetParam(BandParam(2, field))->Set(v); };
  auto inactive = [&](int field) { return IsParamInactive(plugin, BandParam(2, field)); };

  struct Case {
    double enabled, type, dynamic;
    int field;
    bool inactive;
  } cases[] = {
      // A disabled band: everything but Enabled.
      {0, kBell, 1, kBandEnabled, false},
      {0, kBell, 1, kBandFrequency, true},
      {0, kBell, 1, kBandListen, true},
      // High Pass: no gain, no dynamics; Slope applies.
      {1, kHighPass, 1, kBandGain, true},
      {1, kHighPass, 1, kBandDynamic, true},
      {1, kHighPass, 1, kBandThreshold, true},
      {1, kHighPass, 1, kBandSlope, false},
      {1, kHighPass, 1, kBandQ, false},
      {1, kLowPass, 0, kBandSlope, false},
      // Bell: gain applies, Slope does not, dynamics fields only with Dynamic on.
      {1, kBell, 0, kBandGain, false},
      {1, kBell, 0, kBandSlope, true},
      {1, kBell, 0, kBandRange, true},
      {1, kBell, 1, kBandRange, false},
      {1, kBell, 1, kBandDetector, false},
      // Tilt is a gain filter; Notch is not.
      {1, kTilt, 1, kBandAttack, false},
      {1, kNotch, 1, kBandGain, true},
      {1, kNotch, 0, kBandChannel, false},
  };
  for (const Case& c : cases) {
    set(kBandEnabled, c.enabled);
    set(kBandType, c.type);
    set(kBandDynamic, c.dynamic);
    EXPECT_EQ(inactive(c.field), c.inactive)
        << "enabled " << c.enabled << " type " << c.type << " dynamic " << c.dynamic << " field " << c.field;
  }
  // No global parameter is inactive in the band state left by the last case.
  for (int i = 0; i < kGlobalParamCount; ++i)
    EXPECT_FALSE(IsParamInactive(plugin, i));
}

// Graph Range's three steps map to 12, 24 and 36 dB, and Scale in percent becomes a factor: 50
// gives 0.5.
TEST(ParamRules, GraphRangeAndScale) {
  RecordingPlugin plugin;
  const float expected[3] = {12.f, 24.f, 36.f};
  for (int v = 0; v < 3; ++v) {
    plugin.GetParam(kGraphRange)->Set(v);
    EXPECT_EQ(GraphRangeDb(plugin), expected[v]);
  }
  plugin.GetParam(kScale)->Set(50.0);
  EXPECT_FLOAT_EQ(GainScaleFactor(plugin), 0.5f);
}

} // namespace
} // namespace qn_test
