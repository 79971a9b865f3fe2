// Buttons, menus of enumerated parameters and the recipe menu.
#include <string>

#include "core/param.h"
#include "graphics/igraphics.h"
#include "plugin/editor/control_support.h"
#include "plugin/editor/editing_actions.h"
#include "plugin/editor/editor_controls.h"
#include "plugin/editor/help_texts.h"
#include "plugin/param_table.h"
#include "plugin/quilloran.h"
#include "plugin/recipes.h"

namespace qn {

using namespace ifx::igraphics;
using namespace controls;

namespace {

const char* ParamName(const Quilloran& plugin, int32_t index) {
  const ifx::IParam* p = plugin.GetParam(index);
  // An unknown index yields an empty name, so the help title is never null.
  return p ? p->GetName() : "";
}

void SetParamHelp(ViewState& view, const Quilloran& plugin, int32_t index) {
  // The help title is the parameter's name and the text is its help entry.
  view.SetHelp(ParamName(plugin, index), ParamHelpText(index));
}

// A menu box or recipe box: Panel fill, outline amber under the pointer.
void DrawMenuBox(IGraphics& g, const Rect& box, bool hovered) {
  g.FillRoundRect(palette::kPanel, box, 5.f);
  g.DrawRoundRect(hovered ? palette::kAmber : palette::kGrid, box.GetPadded(-0.5f), 5.f, nullptr, 1.f);
}

void DrawChevron(IGraphics& g, const Color& c, float x1, float y1, float x2, float y2, float x3, float y3) {
  // Draws two strokes joined at the middle point; the callers pass a downward V.
  g.DrawLine(c, x1, y1, x2, y2, nullptr, 1.f);
  g.DrawLine(c, x2, y2, x3, y3, nullptr, 1.f);
}

// Refresh of a parameter control: greyed while its parameter has no effect.
bool RefreshDisabled(IControl& c, const Quilloran& plugin) {
  // Greys the control while its bound parameter has no effect on the sound.
  const bool inactive = IsParamInactive(plugin, c.GetBoundParamIndex(0));
  // Returns true only when the disabled state flips, so each change causes exactly one redraw.
  if (inactive == c.IsDisabled()) return false;
  c.SetDisabled(inactive);
  return true;
}

} // namespace

// ---- EnumMenu ------------------------------------------------------------------------------

EnumMenu::EnumMenu(const Rect& bounds, int32_t paramIdx, Quilloran& plugin, std::shared_ptr<ViewState> view,
                   const char* label)
    : IControl(bounds, paramIdx), mPlugin(plugin), mView(std::move(view)), mLabel(label ? label : "") {
  // Allows PromptForValue in Prompt to open the value popup for this control.
  SetPromptDisabled(false);
  SetTooltip(ParamHelpText(paramIdx));
  SetTextStyle(EditorTextStyle(15.f, HAlign::Near));
}

EnumMenu::~EnumMenu() = default;

Rect EnumMenu::Box() const {
  const Rect& r = mRECT;
  // With a label, the box is inset 12 on each side and spans 39..91 below the top, under the
  // 24-high label strip; for a rect at L=100, T=200 the box is 112,239 to R-12,291.
  return mLabel.empty() ? r : Rect(r.L + 12.f, r.T + 39.f, r.R - 12.f, r.T + 91.f);
}

// The popup opens at the box the user sees, not at the control's whole rect with its label.
void EnumMenu::Prompt() {
  SetParamHelp(*mView, mPlugin, GetBoundParamIndex(0));
  PromptForValue(0, Box());
}

void EnumMenu::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  // A disabled menu ignores clicks and, below, key presses.
  if (mDisabled) return;
  Prompt();
}

bool EnumMenu::OnKeyDown(float x, float y, const KeyEvent& key) {
  if (mDisabled || !IsPressKey(key)) return false;
  Prompt();
  return true;
}

void EnumMenu::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  // Help is set only while the control does not yet count as hovered, before the base call updates
  // that, so moving within the control doesn't keep rewriting the help.
  if (!GetMouseIsOver()) SetParamHelp(*mView, mPlugin, GetBoundParamIndex(0));
  IControl::OnMouseOver(x, y, mod);
}

void EnumMenu::Draw(IGraphics& g) {
  const Rect& r = mRECT;
  const Rect box = Box();
  if (!mLabel.empty())
    DrawLabel(g, mLabel.c_str(), Rect(r.L, r.T, r.R, r.T + 24.f), 15.f, HAlign::Center, palette::kText);
  // The amber hover outline is suppressed while the menu is disabled.
  DrawMenuBox(g, box, GetMouseIsOver() && !mDisabled);
  if (const ifx::IParam* p = GetParam(0)) {
    ifx::TextBuffer text;
    // Draws the parameter's display text for its current value, not the raw number.
    p->FormatValue(GetValue(0), true, text, true);
    DrawLabel(g, text.Get(), Rect(box.L + 12.f, box.T, box.R - 24.f, box.B), 15.f, HAlign::Near,
              mDisabled ? palette::kMuted : palette::kText);
  }
  const float cy = box.MH();
  // A 10-wide downward chevron, 8 from the box's right edge and centred vertically.
  DrawChevron(g, palette::kTeal, box.R - 18.f, cy - 3.f, box.R - 13.f, cy + 2.f, box.R - 8.f, cy - 3.f);
}

bool EnumMenu::IsDirty() const {
  // IsDirty is const, but refreshing the disabled state changes the control, hence the const_cast.
  const bool changed = RefreshDisabled(const_cast<EnumMenu&>(*this), mPlugin);
  return changed || IControl::IsDirty();
}

// ---- Button --------------------------------------------------------------------------------

Button::Button(const Rect& bounds, const char* caption, Quilloran& plugin, std::shared_ptr<ViewState> view,
               ButtonKind kind, int32_t paramIdx, int32_t tab)
    : IControl(bounds, kind == kParamToggle ? paramIdx : -1), mCaption(caption ? caption : ""),
      mPlugin(plugin), mView(std::move(view)), mKind(kind), mTab(tab) {
  // Only a toggle is bound to a parameter, so only it takes that parameter's help as tooltip;
  // every other kind is unbound (-1).
  if (kind == kParamToggle) SetTooltip(ParamHelpText(paramIdx));
  // Only a toggle gives a double-click a meaning of its own (its default); every other button
  // acts on each press, so a quick second click is not lost to the double-click message.
  SetMouseDblAsSingleClick(kind != kParamToggle);
  SetTextStyle(EditorTextStyle(13.f, HAlign::Near));
}

Button::~Button() = default;

namespace {

bool ButtonIsLit(ButtonKind kind, const IControl& c, const Quilloran& plugin, const ViewState& view,
                 int32_t tab) {
  switch (kind) {
  // A toggle is lit when its parameter is at least 0.5; A/B follows the plug-in's flag.
  case kParamToggle: return ParamValue(plugin, c.GetBoundParamIndex(0)) >= 0.5;
  case kABSwitch: return plugin.GetABFlag();
  // A negative tab is never lit, even though view.tab is unsigned.
  case kTab: return tab >= 0 && view.tab == static_cast<uint32_t>(tab);
  default: return false;
  }
}

} // namespace

// Help texts of a button under the pointer or pressed; tab buttons keep the current ones.
static void SetButtonHelp(ButtonKind kind, const IControl& c, const Quilloran& plugin, ViewState& view) {
  switch (kind) {
  case kParamToggle: SetParamHelp(view, plugin, c.GetBoundParamIndex(0)); break;
  case kABSwitch: view.SetHelp(help::kABTitle, help::kABText); break;
  case kCopyAB: view.SetHelp(help::kCopyTitle, help::kCopyText); break;
  case kAddBandButton: view.SetHelp(help::kAddBandTitle, help::kAddBandText); break;
  case kDeleteBandButton: view.SetHelp(help::kDeleteBandTitle, help::kDeleteBandText); break;
  case kSupportLink:
    // The support help text is built at run time as a string, so both fields are assigned directly
    // instead of through SetHelp.
    view.helpTitle = kSupportHelpTitle;
    view.helpText = SupportHelpText();
    break;
  // Tab buttons leave the help as it is; selecting a tab is left to set its own.
  case kTab: break;
  }
}

namespace {

void PressButton(Button& b, ButtonKind kind, int32_t tab, Quilloran& plugin, ViewState& view, IGraphics* g) {
  switch (kind) {
  case kParamToggle: {
    // Notified even when the control's copy already shows the target, so the plug-in always hears it.
    const double next = ParamValue(plugin, b.GetBoundParamIndex(0)) >= 0.5 ? 0.0 : 1.0;
    // The new value is read from the parameter, not the control's copy, so a toggle flips from
    // whatever the plug-in currently holds.
    b.SetValue(next, 0);
    b.SetDirty(true, 0);
    break;
  }
  case kABSwitch: plugin.SwapAB(); break;
  case kCopyAB: plugin.CopyCurrentToOtherAB(); break;
  case kTab:
    // A negative tab is ignored rather than cast to a huge unsigned index.
    if (tab >= 0) view.SelectTab(static_cast<uint32_t>(tab), g);
    break;
  // Adds a band at frequency 1000 and gain 0; when no slot is free AddBand only sets the
  // no-free-slot help.
  case kAddBandButton: AddBand(plugin, view, g, 1000.0, 0.0); break;
  case kDeleteBandButton: DeleteBand(plugin, view, g); break;
  case kSupportLink:
    if (g) g->OpenLink((std::string("mailto:") + kSupportAddress).c_str());
    break;
  }
  // Every kind can change several controls (A/B swap, band add or delete, tab visibility), so the
  // whole editor is redrawn after any press.
  if (g) g->MarkAllDirty();
}

} // namespace

void Button::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  if (mDisabled) return;
  SetButtonHelp(mKind, *this, mPlugin, *mView);
  PressButton(*this, mKind, mTab, mPlugin, *mView, mGraphics);
}

void Button::OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) {
  // Only toggles have a double-click action; for other kinds the constructor turns double-clicks
  // into single clicks.
  if (mDisabled || mKind != kParamToggle) return;
  RestoreDefaultValue(-1);
}

bool Button::OnKeyDown(float x, float y, const KeyEvent& key) {
  if (mDisabled || !IsPressKey(key)) return false;
  SetButtonHelp(mKind, *this, mPlugin, *mView);
  PressButton(*this, mKind, mTab, mPlugin, *mView, mGraphics);
  return true;
}

void Button::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  if (!GetMouseIsOver()) SetButtonHelp(mKind, *this, mPlugin, *mView);
  IControl::OnMouseOver(x, y, mod);
}

void Button::Draw(IGraphics& g) {
  const Rect& r = mRECT;
  // A disabled toggle is drawn unlit whatever its value.
  const bool lit = ButtonIsLit(mKind, *this, mPlugin, *mView, mTab) && !mDisabled;
  // Stored without the disabled mask, matching the value IsDirty compares against.
  mLastLit = ButtonIsLit(mKind, *this, mPlugin, *mView, mTab);
  DrawControlFrame(g, r, lit, GetMouseIsOver() && !mDisabled);
  if (mKind == kParamToggle) {
    g.FillCircle(lit ? palette::kTeal : palette::kMuted, r.L + 12.f, r.MH(), 3.f);
    DrawLabel(g, mCaption.c_str(), Rect(r.L + 23.f, r.T, r.R - 4.f, r.B), 13.f, HAlign::Near,
              lit ? palette::kText : palette::kMuted);
    return;
  }
  const char* caption = mCaption.c_str();
  // The A/B switch shows which set is active, "B" when the flag is set.
  if (mKind == kABSwitch) caption = lit ? "B" : "A";
  // The support link uses a smaller font than the other caption buttons.
  DrawLabel(g, caption, r, mKind == kSupportLink ? 12.f : 14.f, HAlign::Center, palette::kText);
}

bool Button::IsDirty() const {
  bool changed = false;
  // Only toggles have a bound parameter whose inactivity can grey them.
  if (mKind == kParamToggle) changed = RefreshDisabled(const_cast<Button&>(*this), mPlugin);
  const bool lit = ButtonIsLit(mKind, *this, mPlugin, *mView, mTab);
  if (lit != mLastLit) {
    mLastLit = lit;
    changed = true;
  }
  // Either a disabled-state change or a lit change triggers a redraw, besides the base's own dirt
  // such as hover.
  return changed || IControl::IsDirty();
}

// ---- PresetMenu ----------------------------------------------------------------------------

PresetMenu::PresetMenu(Quilloran& plugin, std::shared_ptr<ViewState> view)
    : IControl(Rect(747.f, 40.f, 1015.f, 82.f)), mPlugin(plugin), mView(std::move(view)) {
  // Items are added in recipe order, so a menu item index equals the recipe index passed to
  // SelectRecipe.
  for (const FactoryRecipe& recipe : GetFactoryRecipes())
    mMenu.AddItem(recipe.name);
  SetTooltip(help::kRecipeMenuTooltip);
  SetTextStyle(EditorTextStyle(15.f, HAlign::Near));
}

PresetMenu::~PresetMenu() = default;

namespace {

void ShowRecipes(IControl& c, IPopupMenu& menu, const Quilloran& plugin, ViewState& view, IGraphics* g) {
  view.SetHelp(help::kRecipesTitle, help::kRecipesText);
  // Without graphics only the help is updated and no menu opens.
  if (!g) return;
  const int32_t match = plugin.FindMatchingRecipe();
  for (int32_t i = 0; i < menu.NItems(); ++i)
    menu.GetItem(i)->SetFlags(i == match ? MenuEntry::kChecked : 0);
  // Clears any earlier choice so a dismissed menu reports a negative index, which OnMenuItemChosen
  // ignores.
  menu.SetChosenItemIdx(-1);
  g->ShowPopupMenu(&c, menu, c.GetRECT(), 0);
}

} // namespace

void PresetMenu::OnMouseDown(float x, float y, const PointerModifiers& mod) {
  ShowRecipes(*this, mMenu, mPlugin, *mView, mGraphics);
}

bool PresetMenu::OnKeyDown(float x, float y, const KeyEvent& key) {
  if (!IsPressKey(key)) return false;
  ShowRecipes(*this, mMenu, mPlugin, *mView, mGraphics);
  return true;
}

void PresetMenu::OnMouseOver(float x, float y, const PointerModifiers& mod) {
  if (!GetMouseIsOver()) mView->SetHelp(help::kRecipesTitle, help::kRecipesText);
  IControl::OnMouseOver(x, y, mod);
}

void PresetMenu::OnMenuItemChosen(IPopupMenu* menu, int32_t valIdx) {
  if (!menu) return;
  const int32_t index = menu->GetChosenItemIdx();
  if (index < 0) return;
  // Selecting a recipe changes many parameters, so every control is redrawn.
  mPlugin.SelectRecipe(index);
  if (mGraphics) mGraphics->MarkAllDirty();
}

void PresetMenu::Draw(IGraphics& g) {
  DrawMenuBox(g, mRECT, GetMouseIsOver());
  const int32_t match = mPlugin.FindMatchingRecipe();
  // Remembers the drawn match so IsDirty redraws only when the matching recipe changes.
  mLastRecipe = match;
  const char* name =
      match >= 0 && match < kRecipeCount ? GetFactoryRecipes()[static_cast<size_t>(match)].name : "Custom";
  DrawLabel(g, name, Rect(761.f, 40.f, 988.f, 82.f), 15.f, HAlign::Near, palette::kText);
  DrawChevron(g, palette::kAmber, 993.f, 57.f, 999.f, 63.f, 1005.f, 57.f);
}

bool PresetMenu::IsDirty() const {
  // The -2 start value differs from every match, including -1, so the first call always redraws.
  const int32_t match = mPlugin.FindMatchingRecipe();
  if (match != mLastRecipe) {
    mLastRecipe = match;
    return true;
  }
  return IControl::IsDirty();
}

} // namespace qn
