// The editor the plug-in lays out when its window opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "graphics/svg_parser.h"
#include "plugin/editor/editing_actions.h"
#include "plugin/editor/editor_layout.h"
#include "plugin/editor/help_texts.h"
#include "plugin/editor/editor_controls.h"
#include "tests/plugin/editor/editor_test_support.h"

namespace qn_test {
namespace {

using namespace qn;

using EditorLayout = EditorFixture;

TEST_F(EditorLayout, SetsUpTheContextAndPlacesTheGraph) {
  EXPECT_FLOAT_EQ(g->GetMinScale(), 0.85f);
  EXPECT_FLOAT_EQ(g->GetMaxScale(), 1.5f);
  EXPECT_TRUE(g->TooltipsEnabled());
  EXPECT_NE(g->GetCornerResizer(), nullptr);
  // The fixture has already opened the window and laid it out, so this checks what layout leaves
  // behind: the draw-scale limits, tooltips, a corner resizer, the graph's rect, and a view state
  // that starts on band 0 with the shape tab and the default help title.
  EXPECT_EQ(Graph().GetRECT(), ifx::igraphics::Rect(36.f, 147.f, 1050.f, 451.f));
  EXPECT_EQ(View().band, 0u);
  EXPECT_EQ(View().tab, kTabShape);
  EXPECT_EQ(View().helpTitle, "SCULPT THE SPECTRUM");
}

TEST_F(EditorLayout, LoadsTheBundledFontUnderTheEditorsFontId) {
  // A second recording back end that holds the font file's bytes; the log is cleared so that only
  // this LayoutEditor call's entries are searched for the font being cached under the editor's
  // font id.
  RecordingGraphics other(plugin, log, 1180, 800);
  other.files["Roboto-Regular.ttf"] = "font bytes";
  log.clear();
  LayoutEditor(plugin, &other);
  EXPECT_NE(std::find(log.begin(), log.end(), "cachefont(DAVRELKIN)"), log.end());
}

TEST_F(EditorLayout, NullGraphicsIsIgnored) {
  // The control count is taken before and after, so a null graphics pointer must add nothing to
  // the already populated g.
  const int32_t n = g->NControls();
  LayoutEditor(plugin, nullptr);
  EXPECT_EQ(g->NControls(), n);
}

TEST_F(EditorLayout, ReopeningGivesAFreshViewState) {
  // Band 6 is set before closing, so reading band 0 after reopening shows that the new graph's
  // view state is not carried over from the old window.
  View().band = 6;
  plugin.CloseWindow();
  plugin.OpenWindow(nullptr);
  // g is fetched again because OpenWindow builds a new RecordingGraphics through the fixture's
  // factory.
  g = static_cast<RecordingGraphics*>(plugin.GetUI());
  plugin.PopulateEditor(g);
  for (int i = 0; i < g->NControls(); ++i)
    if (auto* graph = dynamic_cast<EQGraph*>(g->GetControl(i))) {
      EXPECT_EQ(graph->GetViewState().band, 0u);
    }
}

#if defined(_WIN32)
TEST_F(EditorLayout, WindowsGraphicsFindTheBundledFontAndLogo) {
  // On Windows the real editor graphics must be 1180 by 800 at 30 frames per second, find the font
  // in the binary's resources and load the logo.
  std::unique_ptr<ifx::igraphics::IGraphics> win(MakeEditorGraphics(plugin));
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->Width(), 1180);
  EXPECT_EQ(win->Height(), 800);
  EXPECT_EQ(win->FPS(), 30);
  EXPECT_EQ(win->GetDrawScale(), 1.f);
  ifx::GrowableBuffer bytes;
  EXPECT_EQ(win->ReadResourceData("Roboto-Regular.ttf", "TTF", bytes),
            ifx::igraphics::EResourceLocation::kWinBinary);
  EXPECT_GT(bytes.Size(), 100000);
  ifx::igraphics::SVGValue logo;
  win->LoadSVG(logo, kEditorLogoFile, "px", 72.f);
  EXPECT_TRUE(logo.IsValid());
}
#else
TEST_F(EditorLayout, LogoParses) {
  // On other platforms the logo is read from the source tree and parsed from memory instead.
  std::FILE* f = std::fopen(QN_SOURCE_DIR "/resources/davrelkin_logo.svg", "rb");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  // The file is read in 4096-byte chunks until fread returns 0.
  for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;)
    text.append(buf, n);
  std::fclose(f);
  ifx::igraphics::SVGValue logo;
  g->LoadSVGFromMemory(logo, "logo-test", text.data(), static_cast<int32_t>(text.size()), "px", 72.f);
  ASSERT_TRUE(logo.IsValid());
  int shapes = 0;
  // Shapes form a singly linked list, counted by following next until null.
  for (const ifx::igraphics::SVGShape* s = logo.image->shapes; s; s = s->next)
    ++shapes;
  EXPECT_EQ(shapes, 12);
  EXPECT_FLOAT_EQ(logo.image->width, 210.f);
  EXPECT_FLOAT_EQ(logo.image->height, 42.f);
}
#endif

// Visible entries of the visibility list, as (band, tab) of their rows.
std::vector<ControlVisibility> Shown(const ViewState& v) {
  std::vector<ControlVisibility> out;
  for (const ControlVisibility& e : v.visibility)
    if (!e.control->IsHidden()) out.push_back(e);
  return out;
}

TEST_F(EditorLayout, PlacesEveryControlInOrder) {
  // 10 header controls, graph, meters, 12 slots, 2 band buttons, title, 3 tabs, per band 26
  // (2 menus, 3 toggles, 9 knobs with their entries, 3 menus), 6 global knobs with entries, 5 footer.
  EXPECT_EQ(g->NControls(), 10 + 1 + 1 + 12 + 2 + 1 + 3 + 12 * 26 + 12 + 5);
  EXPECT_NE(dynamic_cast<Backdrop*>(g->GetControl(0)), nullptr);
  EXPECT_TRUE(g->GetControl(0)->GetIgnoreMouse());
  // The visibility list has 210 rows, which is 17 per band for twelve bands plus 6 global rows.
  EXPECT_EQ(View().visibility.size(), 12u * 17u + 6u);
  auto* support = dynamic_cast<Button*>(g->GetControl(g->NControls() - 1));
  ASSERT_NE(support, nullptr);
  EXPECT_EQ(support->GetKind(), kSupportLink);

  int entries = 0;
  for (int i = 0; i < g->NControls(); ++i) {
    IControl* c = g->GetControl(i);
    if (dynamic_cast<ValueEntry*>(c)) {
      ++entries;
      // Every value entry is laid out with an empty rect.
      EXPECT_TRUE(c->GetRECT().Empty());
    }
    if (c->GetBoundParamIndex() >= 0) {
      EXPECT_STREQ(c->GetTooltip(), ParamHelpText(c->GetBoundParamIndex()));
    }
  }
  EXPECT_EQ(entries, 12 * 9 + 6);
}

TEST_F(EditorLayout, SelectingBandTwelveShowsExactlyItsControls) {
  // Index 11 is the twelfth band; on the shape and dynamics tabs exactly its 11 rows are visible.
  SelectBand(View(), g, 11);
  for (uint32_t tab : {uint32_t(kTabShape), uint32_t(kTabDynamics)}) {
    View().SelectTab(tab, g);
    const auto shown = Shown(View());
    EXPECT_EQ(shown.size(), 11u) << tab;
    for (const ControlVisibility& e : shown)
      EXPECT_EQ(e.band, 11);
  }
  // GLOBAL keeps the band's menus and toggles and swaps the six-column row.
  View().SelectTab(kTabGlobal, g);
  const auto shown = Shown(View());
  EXPECT_EQ(shown.size(), 11u);
  int global = 0;
  for (const ControlVisibility& e : shown)
    global += e.band < 0 ? 1 : 0;
  EXPECT_EQ(global, 6);
}

TEST_F(EditorLayout, VisibilityDoesNotDependOnBandsBeingEnabled) {
  for (int b = 0; b < kBandCount; ++b)
    Set(BandParam(b, kBandEnabled), 0.0);
  View().ApplyVisibility(g);
  const auto shown = Shown(View());
  EXPECT_EQ(shown.size(), 11u);
  for (const ControlVisibility& e : shown)
    EXPECT_EQ(e.band, 0);
}

} // namespace
} // namespace qn_test
