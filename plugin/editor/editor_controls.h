// The editor's controls other than the EQ graph: the band slot strip, knobs, buttons, menus,
// meters and the passive panels. LayoutEditor creates them with these constructors; each
// keeps a reference to the plug-in and, where it reads or writes what the editor shows, a
// shared reference to the ViewState.
//
// UI thread only. Controls read parameters (atomic) and engine snapshots (copies).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "graphics/icontrol.h"
#include "graphics/popup_menu.h"
#include "plugin/dsp/engine.h"
#include "plugin/editor/view_state.h"

namespace qn {

class Quilloran;

// Supplied by the maker: shown on and opened by the support button and the logo.
constexpr const char* kSupportAddress = "support@davrelkin.com";
constexpr const char* kMakerWebAddress = "https://www.davrelkin.com";

using ifx::igraphics::IControl;
using ifx::igraphics::IGraphics;
using ifx::igraphics::KeyEvent;
using ifx::igraphics::PointerModifiers;
using ifx::igraphics::Rect;

// The rounded frame shared by the band slots and the buttons.
void DrawControlFrame(IGraphics& g, const Rect& r, bool active, bool hovered);

// Window background, title, panels (click-through).
class Backdrop : public IControl {
public:
  explicit Backdrop(const Rect& bounds);
  ~Backdrop() override;
  void Draw(IGraphics& g) override;

private:
  void DrawPicture(IGraphics& g);

  // The picture lies under every rect a frame redraws and is dear to draw (a gradient and 200
  // lines over the whole editor): it is drawn once per scale into a layer and copied from there.
  std::unique_ptr<ifx::igraphics::Layer> mPicture;
  float mPictureScale = 0.f;
};

// Maker's logo; opens the maker's web site.
class Brand : public IControl {
public:
  // logo may be invalid: the maker's name is drawn instead.
  Brand(const Rect& bounds, Quilloran& plugin, std::shared_ptr<ViewState> view,
        const ifx::igraphics::SVGValue& logo);
  ~Brand() override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override;
  void Draw(IGraphics& g) override;

private:
  [[maybe_unused]] Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;
  ifx::igraphics::SVGValue mLogo;
};

// Menu of an enumerated parameter, optionally with a label above its box.
class EnumMenu : public IControl {
public:
  // label: null or "" for none.
  EnumMenu(const Rect& bounds, int32_t paramIdx, Quilloran& plugin, std::shared_ptr<ViewState> view,
           const char* label);
  ~EnumMenu() override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override;
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  Rect Box() const; // the framed box under the label; the whole rect without a label
  void Prompt();    // help texts, then the popup of the display texts at the box

  [[maybe_unused]] Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;
  std::string mLabel;
};

// The 32 factory recipes (fixed rectangle 747, 40, 1015, 82).
class PresetMenu : public IControl {
public:
  PresetMenu(Quilloran& plugin, std::shared_ptr<ViewState> view);
  ~PresetMenu() override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override;
  void OnMenuItemChosen(ifx::igraphics::IPopupMenu* menu, int32_t valIdx) override;
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  [[maybe_unused]] Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;
  ifx::igraphics::IPopupMenu mMenu;
  mutable int32_t mLastRecipe = -2;
};

enum ButtonKind : int32_t {
  kParamToggle = 0,
  kABSwitch = 1,
  kCopyAB = 2,
  kTab = 3,
  kAddBandButton = 4,
  kDeleteBandButton = 5,
  kSupportLink = 6,
};

class Button : public IControl {
public:
  // paramIdx: the toggled parameter for kParamToggle, else -1; tab: for kTab, else ignored.
  Button(const Rect& bounds, const char* caption, Quilloran& plugin, std::shared_ptr<ViewState> view,
         ButtonKind kind, int32_t paramIdx, int32_t tab);
  ~Button() override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  void OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override;
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

  ButtonKind GetKind() const { return mKind; }
  int32_t GetTab() const { return mTab; }
  const char* GetCaption() const { return mCaption.c_str(); }

private:
  std::string mCaption;
  [[maybe_unused]] Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;
  ButtonKind mKind;
  int32_t mTab;
  mutable bool mLastLit = false;
};

// Explains the graph's traces and names the phase mode (click-through).
class Legend : public IControl {
public:
  Legend(const Rect& bounds, Quilloran& plugin);
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  const char* Caption() const; // the mode caption of the current parameters

  [[maybe_unused]] Quilloran& mPlugin;
  mutable const char* mShownCaption = nullptr;
};

// IN, WET and OUT peak meters (click-through). They show a copy of the engine's meters that is
// replaced only when the picture would change visibly.
class Meters : public IControl {
public:
  Meters(const Rect& bounds, Quilloran& plugin);
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  [[maybe_unused]] Quilloran& mPlugin;
  mutable MeterSnapshot mMeters{}; // the levels the meters show
  mutable bool mCollected = false;
};

// One stable band slot of the strip under the graph.
class BandSlot : public IControl {
public:
  BandSlot(const Rect& bounds, int32_t slot, Quilloran& plugin, std::shared_ptr<ViewState> view);
  ~BandSlot() override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

  int32_t GetSlot() const { return mSlot; }

private:
  struct Look {
    bool enabled = false;
    bool selected = false;
    char text[32] = {}; // the live gain, or "OFF"
  };
  Look CurrentLook() const; // from the parameters, the selection and a fresh engine snapshot

  int32_t mSlot;
  [[maybe_unused]] Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;
  mutable Look mShown;
  mutable bool mCollected = false;
};

// "BAND nn" of the selected slot (click-through).
class BandTitle : public IControl {
public:
  BandTitle(const Rect& bounds, std::shared_ptr<ViewState> view);
  ~BandTitle() override;
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  std::shared_ptr<ViewState> mView;
  mutable int32_t mLastBand = -1;
};

// Hidden target of a knob's typed entry: hands the committed text to its completion.
class ValueEntry : public IControl {
public:
  using Completion = std::function<void(const char* text)>;
  explicit ValueEntry(Completion completion = nullptr);
  ~ValueEntry() override;
  void OnUserTypedText(const char* text, int32_t valIdx) override;
  void Draw(IGraphics& g) override {}
  void SetCompletion(Completion completion) { mCompletion = std::move(completion); }

private:
  Completion mCompletion;
};

class Knob : public ifx::igraphics::IKnobControlBase {
public:
  // entry: the knob's typed-entry target (attached to the same graphics context).
  Knob(const Rect& bounds, int32_t paramIdx, const char* label, Quilloran& plugin,
       std::shared_ptr<ViewState> view, ValueEntry* entry);
  ~Knob() override;
  void OnMouseDown(float x, float y, const PointerModifiers& mod) override;
  // Only a press outside the value box drags.
  void OnMouseDrag(float x, float y, float dX, float dY, const PointerModifiers& mod) override;
  void OnPointerDoubleClick(float x, float y, const PointerModifiers& mod) override;
  bool OnKeyDown(float x, float y, const KeyEvent& key) override;
  void OnMouseOver(float x, float y, const PointerModifiers& mod) override;
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;
  Rect GetDragTravelRect() const override { return mTargetRECT; }

  // The completion the layout gives the knob's ValueEntry: a valid physical value sets the
  // knob's parameter; anything else changes nothing and shows "VALID PHYSICAL VALUES".
  void ApplyTypedText(const char* text);
  const char* GetLabel() const { return mLabel.c_str(); }

private:
  void OpenValueEntry();

  std::string mLabel;
  [[maybe_unused]] Quilloran& mPlugin;
  std::shared_ptr<ViewState> mView;
  ValueEntry* mEntry;
  std::string mEntryText; // what the entry opened with
  mutable bool mEntryWasOpen = false;
  bool mKeepRefusalHelp = false; // a typed text was refused; the pointer has not come back yet
};

// The context-help title and text from the ViewState (click-through).
class ContextHelp : public IControl {
public:
  ContextHelp(const Rect& bounds, std::shared_ptr<ViewState> view);
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  std::shared_ptr<ViewState> mView;
  mutable std::string mShownText;
  mutable std::string mShownTitle;
};

// What the user hears, the fixed latency and the detector source (click-through).
class MonitorStatus : public IControl {
public:
  MonitorStatus(const Rect& bounds, Quilloran& plugin);
  void Draw(IGraphics& g) override;
  bool IsDirty() const override;

private:
  // The texts that change and whether they are drawn in Amber.
  struct Lines {
    const char* mode = nullptr;
    bool modeAmber = false;
    char latency[96] = {};
    const char* detector = nullptr;
    bool detectorAmber = false;
    bool operator==(const Lines& o) const;
  };
  Lines CurrentLines() const; // from the parameters and a fresh engine snapshot

  [[maybe_unused]] Quilloran& mPlugin;
  mutable Lines mShown;
  mutable bool mCollected = false;
};

} // namespace qn
