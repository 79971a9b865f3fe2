/*
 * Builds the plug-in's editor. MakeEditorGraphics creates the platform context at the header's
 * fixed size, and InstallEditor registers it and LayoutEditor as the plug-in's callbacks.
 * LayoutEditor attaches the editor's controls to that context and gives them one ViewState,
 * created fresh on each layout. Controls that belong to one band, and row controls that belong to
 * one tab, are recorded in the ViewState's visibility list with that band and tab. ApplyVisibility
 * runs once after every control is attached, so the first frame shows only the current band's and
 * tab's controls.
 */
#include "plugin/editor/editor_layout.h"

#include <memory>

#include "graphics/igraphics.h"
#include "graphics/platform_graphics.h"
#include "plugin/editor/eq_graph.h"
#include "plugin/editor/help_texts.h"
#include "plugin/editor/view_state.h"
#include "plugin/quilloran.h"

#include "graphics/itext_entry_control.h"
#include "plugin/editor/editor_controls.h"

namespace qn {

using namespace ifx::igraphics;

ifx::igraphics::IGraphics* MakeEditorGraphics(Quilloran& plugin) {
  // The last argument is the starting draw scale of 1; LayoutEditor later limits resizing to
  // kEditorMinScale..kEditorMaxScale.
  return MakePlatformGraphics(plugin, kEditorWidth, kEditorHeight, kEditorFps, 1.f);
}

void InstallEditor(Quilloran& plugin) {
  // Both lambdas hold the plug-in by reference, so the plug-in must outlive the callbacks stored
  // on it.
  plugin.SetMakeGraphicsFunc([&plugin]() { return MakeEditorGraphics(plugin); });
  plugin.SetLayoutFunc([&plugin](IGraphics* graphics) { LayoutEditor(plugin, graphics); });
}

namespace {

// Casts AttachControl's result back to the concrete type so callers keep a Knob* or ValueEntry*; a
// null result stays null, and AttachRow checks for it before wiring a knob to its entry.
template <class Control> Control* Attach(IGraphics& g, Control* control) {
  return static_cast<Control*>(g.AttachControl(control));
}

// A control with a parameter shows that parameter's help as its tooltip.
template <class Control> Control* AttachParamControl(IGraphics& g, Control* control, int32_t paramIdx) {
  control->SetTooltip(ParamHelpText(paramIdx));
  return Attach(g, control);
}

template <class Control> Control* AttachClickThrough(IGraphics& g, Control* control) {
  // Used for display-only panels, so pointer events pass through to the controls beneath them.
  control->SetClickThrough(true);
  return Attach(g, control);
}

// field is a per-band field id in band rows and a global parameter index in the global row;
// AttachRow tells them apart by the sign of band.
struct RowColumn {
  int field;
  const char* label;
};

const RowColumn kShapeRow[6] = {{kBandFrequency, "FREQUENCY"}, {kBandGain, "GAIN"},
                                {kBandQ, "Q / BANDWIDTH"},     {kBandSlope, "SLOPE"},
                                {kBandAttack, "ATTACK"},       {kBandRelease, "RELEASE"}};
const RowColumn kDynamicsRow[6] = {{kBandThreshold, "THRESHOLD"}, {kBandRatio, "RATIO"},
                                   {kBandKnee, "KNEE"},           {kBandRange, "RANGE"},
                                   {kBandDirection, "DIRECTION"}, {kBandDetector, "DETECTOR"}};
const RowColumn kGlobalRow[6] = {{kInput, "INPUT TRIM"}, {kOutput, "OUTPUT TRIM"},     {kMix, "MIX"},
                                 {kScale, "GAIN SCALE"}, {kStereoLink, "STEREO LINK"}, {kScTrim, "SC TRIM"}};

Rect ColumnRect(int j) {
  // Columns are 174 px wide and step 184 px, so j = 0 spans x 46..220 and j = 5 spans x 966..1140,
  // all at y 578..711.
  return Rect(46.f + 184.f * j, 578.f, 220.f + 184.f * j, 711.f);
}

bool IsMenuField(int field) {
  // These band fields get an EnumMenu instead of a knob; the test only applies to band rows, so
  // every global column is a knob.
  return field == kBandSlope || field == kBandDirection || field == kBandDetector;
}

// One six-column row of the control panel; band -1 for the global row.
void AttachRow(IGraphics& g, Quilloran& plugin, const std::shared_ptr<ViewState>& view, const RowColumn* row,
               int band, int tab) {
  for (int j = 0; j < 6; ++j) {
    // In the global row a column's field is the parameter itself (column 2 is kMix); in band rows
    // it is mapped through BandParam to that band's copy.
    const int32_t paramIdx = band < 0 ? row[j].field : BandParam(band, row[j].field);
    IControl* control = nullptr;
    if (band >= 0 && IsMenuField(row[j].field)) {
      control =
          AttachParamControl(g, new EnumMenu(ColumnRect(j), paramIdx, plugin, view, row[j].label), paramIdx);
    } else {
      // Each knob gets its own ValueEntry, created first so the knob can hold it and attached
      // right after the knob; the completion routes typed text back to that same knob.
      ValueEntry* entry = new ValueEntry();
      Knob* knob = AttachParamControl(g, new Knob(ColumnRect(j), paramIdx, row[j].label, plugin, view, entry),
                                      paramIdx);
      entry = Attach(g, entry);
      if (knob && entry) entry->SetCompletion([knob](const char* text) { knob->ApplyTypedText(text); });
      control = knob;
    }
    // Band rows record their band and tab; the global row records band -1, so it shows under its
    // tab whatever band is selected.
    if (control) view->visibility.push_back({control, band, tab});
  }
}

} // namespace

void LayoutEditor(Quilloran& plugin, IGraphics* graphics) {
  // A null context gets no controls.
  if (!graphics) return;
  IGraphics& g = *graphics;
  // One ViewState shared by every control of this layout holds the selected band, tab, help text
  // and visibility list.
  auto view = std::make_shared<ViewState>();

  g.SetMouseOverEventsEnabled(true);
  g.SetTooltipsEnabled(true);
  g.SetScaleLimits(kEditorMinScale, kEditorMaxScale);
  g.SetUpTextEntryBox(new ITextEntryControl());
  g.LoadFont(kEditorFontId, kEditorFontFile);

  // The backdrop covers the whole 1180 x 800 editor.
  AttachClickThrough(g, new Backdrop(Rect(0.f, 0.f, 1180.f, 800.f)));
  SVGValue logo;
  g.LoadSVG(logo, kEditorLogoFile, "px", 72.f);
  Attach(g, new Brand(Rect(28.f, 0.f, 238.f, 42.f), plugin, view, logo));
  // Top-bar menus pass a null label and carry no visibility entry, so they stay visible for every
  // band and tab.
  AttachParamControl(g, new EnumMenu(Rect(497.f, 40.f, 734.f, 82.f), kPhase, plugin, view, nullptr), kPhase);
  Attach(g, new PresetMenu(plugin, view));
  // Button arguments after the view are an action, a parameter index (-1 when none) and a tab (0
  // when none).
  Attach(g, new Button(Rect(1028.f, 40.f, 1084.f, 82.f), "A", plugin, view, kABSwitch, -1, 0));
  Attach(g, new Button(Rect(1096.f, 40.f, 1144.f, 82.f), "COPY", plugin, view, kCopyAB, -1, 0));
  AttachParamControl(
      g, new Button(Rect(36.f, 107.f, 176.f, 140.f), "ANALYZER", plugin, view, kParamToggle, kAnalyzer, 0),
      kAnalyzer);
  AttachParamControl(g, new EnumMenu(Rect(187.f, 107.f, 310.f, 140.f), kAnalyzerSpeed, plugin, view, nullptr),
                     kAnalyzerSpeed);
  AttachClickThrough(g, new Legend(Rect(325.f, 105.f, 905.f, 143.f), plugin));
  AttachParamControl(g, new EnumMenu(Rect(917.f, 107.f, 1050.f, 140.f), kGraphRange, plugin, view, nullptr),
                     kGraphRange);

  Attach(g, new EQGraph(Rect(36.f, 147.f, 1050.f, 451.f), plugin, view));

  AttachClickThrough(g, new Meters(Rect(1063.f, 147.f, 1144.f, 451.f), plugin));
  for (int i = 0; i < kBandCount; ++i) {
    // Slots step 79 px across one row, slot i spanning x 36 + 79i..108 + 79i.
    BandSlot* slot = new BandSlot(Rect(36.f + 79.f * i, 465.f, 108.f + 79.f * i, 508.f), i, plugin, view);
    slot->SetTooltip(help::kBandSlotTooltip);
    Attach(g, slot);
  }
  Attach(g, new Button(Rect(995.f, 465.f, 1065.f, 508.f), "+ BAND", plugin, view, kAddBandButton, -1, 0));
  Attach(g, new Button(Rect(1074.f, 465.f, 1144.f, 508.f), "DELETE", plugin, view, kDeleteBandButton, -1, 0));
  AttachClickThrough(g, new BandTitle(Rect(47.f, 528.f, 126.f, 569.f), view));
  Attach(g, new Button(Rect(816.f, 531.f, 915.f, 565.f), "SHAPE", plugin, view, kTab, -1, kTabShape));
  Attach(g, new Button(Rect(923.f, 531.f, 1027.f, 565.f), "DYNAMICS", plugin, view, kTab, -1, kTabDynamics));
  Attach(g, new Button(Rect(1035.f, 531.f, 1132.f, 565.f), "GLOBAL", plugin, view, kTab, -1, kTabGlobal));

  // Every band's controls are stacked on the same rectangles; only the selected band's copies are
  // shown by the visibility list.
  for (int b = 0; b < kBandCount; ++b) {
    const int32_t type = BandParam(b, kBandType);
    const int32_t channel = BandParam(b, kBandChannel);
    if (IControl* c = AttachParamControl(
            g, new EnumMenu(Rect(135.f, 531.f, 310.f, 565.f), type, plugin, view, nullptr), type))
      view->visibility.push_back({c, b, -1});
    if (IControl* c = AttachParamControl(
            g, new EnumMenu(Rect(321.f, 531.f, 479.f, 565.f), channel, plugin, view, nullptr), channel))
      view->visibility.push_back({c, b, -1});
    struct ToggleSpec {
      float l, r;
      const char* caption;
      int field;
    };
    // One static table, built once and shared by every band's loop pass.
    static const ToggleSpec kToggles[3] = {{489.f, 577.f, "ENABLE", kBandEnabled},
                                           {587.f, 697.f, "DYNAMIC", kBandDynamic},
                                           {707.f, 799.f, "LISTEN", kBandListen}};
    for (const ToggleSpec& t : kToggles) {
      const int32_t idx = BandParam(b, t.field);
      if (IControl* c = AttachParamControl(
              g, new Button(Rect(t.l, 531.f, t.r, 565.f), t.caption, plugin, view, kParamToggle, idx, 0),
              idx))
        view->visibility.push_back({c, b, -1});
    }
    AttachRow(g, plugin, view, kShapeRow, b, kTabShape);
    AttachRow(g, plugin, view, kDynamicsRow, b, kTabDynamics);
  }
  // Band -1 with kTabGlobal attaches the six global parameters once, not per band.
  AttachRow(g, plugin, view, kGlobalRow, -1, kTabGlobal);

  AttachClickThrough(g, new ContextHelp(Rect(36.f, 724.f, 1144.f, 750.f), view));
  AttachParamControl(
      g, new Button(Rect(36.f, 762.f, 167.f, 794.f), "BYPASS", plugin, view, kParamToggle, kBypass, 0),
      kBypass);
  AttachParamControl(
      g, new Button(Rect(179.f, 762.f, 310.f, 794.f), "DELTA", plugin, view, kParamToggle, kDelta, 0),
      kDelta);
  AttachClickThrough(g, new MonitorStatus(Rect(322.f, 759.f, 920.f, 795.f), plugin));
  Attach(g,
         new Button(Rect(958.f, 762.f, 1144.f, 794.f), kSupportAddress, plugin, view, kSupportLink, -1, 0));

  // Runs after every visibility entry exists so the initial band and tab are the only ones shown.
  view->ApplyVisibility(&g);
  // Attached last of all the controls.
  g.AddResizeHandle(0, false, palette::kGrid, palette::kTeal, palette::kAmber, 20.f);
}

} // namespace qn
