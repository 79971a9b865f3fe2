// The editor delegate against a fake graphics context: no window, no drawing.
#include "core/ig_editor_delegate.h"

#include "graphics/icontrol.h"
#include "graphics/igraphics.h"
#include "tests/graphics/null_graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace ifx;
using namespace ifx::igraphics;

namespace {

// Collects what the fakes and the delegate report, so each test can compare the whole sequence at
// once.
struct Journal {
  std::vector<std::string> lines;
  void Add(const std::string& s) { lines.push_back(s); }
};

// Drawing does nothing; the window side logs to the journal.
class FakeGraphics : public qntest::NullGraphics {
public:
  // Each context the delegate makes logs its own deletion, which shows when CloseWindow releases
  // it.
  FakeGraphics(IGEditorDelegate& dlg, Journal& j, int32_t w, int32_t h)
      : qntest::NullGraphics(dlg, w, h), mJournal(j) {}
  ~FakeGraphics() override { mJournal.Add("deleted"); }

  // Returns the parent handle unchanged, so the delegate's own return value can be compared with
  // it.
  void* OpenWindow(void* parent) override {
    mJournal.Add("open");
    return parent;
  }
  void CloseWindow() override { mJournal.Add("close"); }
  // Tests set windowScale to make the conversion between window pixels and drawing size visible.
  float GetWindowScale() const override { return windowScale; }
  // The fixed pointer at (150, 160) decides which control a key press reaches.
  void GetPointerPosition(float& x, float& y) const override {
    x = 150.f;
    y = 160.f;
  }
  // Logs the pixel size the delegate asks the window for, after any scale is applied.
  void ResizeWindow(int32_t w, int32_t h, bool) override {
    mJournal.Add("window " + std::to_string(w) + "x" + std::to_string(h));
  }

  const char* GetBackendName() const override { return "fake"; }

  float windowScale = 1.f;

private:
  Journal& mJournal;
};

// Logs what the delegate hands to controls.
class FakeControl : public IControl {
public:
  FakeControl(Journal& j, const char* name, const Rect& r, std::initializer_list<int32_t> params)
      : IControl(r, params), mJournal(j), mName(name) {}
  void Draw(IGraphics&) override {}
  // Logs the value slot and the value to four places, then stores it as the base class does.
  void SetValueSilently(double value, int32_t valIdx) override {
    char text[64];
    std::snprintf(text, sizeof(text), "%s[%d]=%.4f", mName.c_str(), valIdx, value);
    mJournal.Add(text);
    IControl::SetValueSilently(value, valIdx);
  }
  void OnTaggedMessage(int32_t msgTag, int32_t size, const void*) override {
    mJournal.Add(mName + " message " + std::to_string(msgTag) + "/" + std::to_string(size));
  }
  void OnMidi(const TimedMidiEvent& m) override { mJournal.Add(mName + " midi " + std::to_string(m.status)); }
  bool OnKeyDown(float x, float y, const KeyEvent& key) override {
    mJournal.Add(mName + " key " + key.utf8 + " at " + std::to_string(static_cast<int>(x)) + "," +
                 std::to_string(static_cast<int>(y)));
    return true;
  }

private:
  Journal& mJournal;
  std::string mName;
};

// Has four parameters, and parameter 0 maps 20 to 22000 Hz exponentially. The make function counts
// the contexts it creates and keeps the latest, so a test can change that context's window scale.
class TestDelegate : public IGEditorDelegate {
public:
  explicit TestDelegate(Journal& j) : IGEditorDelegate(4), mJournal(j) {
    GetParam(0)->ConfigureNumeric("Frequency", 1000., 20., 22000., 1., "Hz", 0, "", IParam::ShapeExp());
    SetSizeConstraints(393, 3540, 266, 2400);
    SetMakeGraphicsFunc([this]() {
      ++made;
      lastMade = new FakeGraphics(*this, mJournal, 1180, 800);
      return lastMade;
    });
  }
  void StartEditGesture(int32_t) override {}
  void RelayEditorValue(int32_t, double) override {}
  void FinishEditGesture(int32_t) override {}
  void OnEditorClosing() override {
    mJournal.Add("closing");
    // If this nested call closed the window again, the journal would show a second "close".
    CloseWindow(); // re-entry must do nothing
  }
  void OnEditorParamChange(int32_t i, ChangeOrigin o) override {
    mJournal.Add("param " + std::to_string(i) + " " + ChangeOriginName(o));
  }
  void OnEditorMidiEvent(const TimedMidiEvent& m) override {
    mJournal.Add("plugin midi " + std::to_string(m.status));
  }
  bool OnMessage(int32_t msgTag, int32_t, int32_t, const void*) override {
    mJournal.Add("plugin message " + std::to_string(msgTag));
    return true;
  }

  int made = 0;
  FakeGraphics* lastMade = nullptr;

private:
  Journal& mJournal;
};

// Its address is passed as the parent window handle.
int kParent = 0;

} // namespace

// A second open keeps the existing context. Closing records the editor's width, height and scale,
// and reopening builds a fresh context at that size.
TEST(IGEditorDelegate, OpenReusesTheContextAndCloseSavesItsSize) {
  Journal j;
  TestDelegate d(j);
  EXPECT_EQ(d.OpenWindow(&kParent), &kParent);
  EXPECT_EQ(d.OpenWindow(&kParent), &kParent);
  EXPECT_EQ(d.made, 1) << "a second open reuses the context";
  EXPECT_EQ(j.lines, (std::vector<std::string>{"open", "open"})) << "and resizes nothing";

  d.GetUI()->Resize(1000, 700, 1.5f, true);
  j.lines.clear();
  // The plug-in's hook runs before the window closes and before the context is deleted.
  d.CloseWindow();
  EXPECT_EQ(j.lines, (std::vector<std::string>{"closing", "close", "deleted"}));
  EXPECT_EQ(d.GetUI(), nullptr);
  EXPECT_EQ(d.GetSavedWidth(), 1000u);
  EXPECT_EQ(d.GetSavedHeight(), 700u);
  EXPECT_EQ(d.GetSavedScale(), 1.5f);

  j.lines.clear();
  d.CloseWindow(); // already closed: only the plug-in's hook runs
  EXPECT_EQ(j.lines, (std::vector<std::string>{"closing"}));

  j.lines.clear();
  d.OpenWindow(&kParent);
  EXPECT_EQ(d.made, 2);
  ASSERT_NE(d.GetUI(), nullptr);
  EXPECT_EQ(d.GetUI()->Width(), 1000);
  EXPECT_EQ(d.GetUI()->Height(), 700);
  EXPECT_EQ(d.GetUI()->GetDrawScale(), 1.5f);
  // The window is sized in pixels, 1000 x 1.5 by 700 x 1.5, before it opens.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"window 1500x1050", "open"}));
}

TEST(IGEditorDelegate, NoContextWithoutAMakeFunction) {
  Journal j;
  TestDelegate d(j);
  d.SetMakeGraphicsFunc(nullptr);
  // Without a make function there is no context, so there is no window to return.
  EXPECT_EQ(d.OpenWindow(&kParent), nullptr);
  EXPECT_EQ(d.GetUI(), nullptr);
  int laidOut = 0;
  d.PopulateEditor(nullptr); // no layout function: nothing
  d.SetLayoutFunc([&](IGraphics*) { ++laidOut; });
  d.PopulateEditor(nullptr);
  EXPECT_EQ(laidOut, 1);
}

TEST(IGEditorDelegate, ResizeToParentWindowDividesByTheWindowScale) {
  Journal j;
  TestDelegate d(j);
  d.ResizeToParentWindow(1000, 800); // closed: nothing
  d.OpenWindow(&kParent);
  d.GetUI()->Resize(1180, 800, 2.f, true);
  d.lastMade->windowScale = 2.f;
  // Dividing 1601 and 1001 by 2 gives 800 and 500, with the fractions dropped, and the drawing
  // scale goes back to 1.
  d.ResizeToParentWindow(1601, 1001);
  EXPECT_EQ(d.GetUI()->Width(), 800);
  EXPECT_EQ(d.GetUI()->Height(), 500);
  EXPECT_EQ(d.GetUI()->GetDrawScale(), 1.f);
}

TEST(IGEditorDelegate, DeliversValuesToEveryBoundSlotAsNormalisedValues) {
  Journal j;
  TestDelegate d(j);
  // While closed, only the plug-in hook runs, with origin Editor Delegate.
  d.DeliverParamValueToEditor(0, 663.3, false); // closed: only the plug-in hears of it
  EXPECT_EQ(j.lines, (std::vector<std::string>{"param 0 Editor Delegate"}));

  d.OpenWindow(&kParent);
  IGraphics* g = d.GetUI();
  g->AttachControl(new FakeControl(j, "bg", Rect(0, 0, 10, 10), {-1}));
  // The "pair" control binds value slots 0 and 2 to parameter 0 and slot 1 to parameter 1, so one
  // delivery must reach two of its slots.
  g->AttachControl(new FakeControl(j, "pair", Rect(10, 10, 20, 20), {0, 1, 0}));
  g->AttachControl(new FakeControl(j, "other", Rect(20, 20, 30, 30), {2}));
  j.lines.clear();
  // With the exponential shape, the geometric mean of 20 and 22000 (about 663.3) sits at the
  // fraction 0.5. Controls receive that fraction, and the plug-in hook runs after them.
  d.DeliverParamValueToEditor(0, std::sqrt(20. * 22000.), false); // the geometric mean is halfway
  EXPECT_EQ(j.lines,
            (std::vector<std::string>{"pair[0]=0.5000", "pair[2]=0.5000", "param 0 Editor Delegate"}));
  j.lines.clear();
  // The value is already normalised, so it passes through unchanged. Indexes outside the four
  // parameters reach neither controls nor the hook.
  d.DeliverParamValueToEditor(2, 0.25, true);
  d.DeliverParamValueToEditor(4, 0.25, true); // past the list: ignored
  d.DeliverParamValueToEditor(-1, 0.25, true);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"other[0]=0.2500", "param 2 Editor Delegate"}));
}

TEST(IGEditorDelegate, TaggedValuesMessagesMidiAndKeysReachTheirControls) {
  Journal j;
  TestDelegate d(j);
  const TimedMidiEvent note{0, 0x90, 60, 100};
  // While closed, key presses are refused, MIDI reaches only the plug-in, and tagged values and
  // messages are dropped without reaching OnMessage.
  EXPECT_FALSE(d.OnKeyDown(KeyEvent(65, "a")));
  d.DeliverMidiToEditor(note);
  d.DeliverControlValue(7, 0.5);
  d.DeliverControlMessage(7, 3, 0, nullptr);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"plugin midi 144"}));

  d.OpenWindow(&kParent);
  IGraphics* g = d.GetUI();
  g->AttachControl(new FakeControl(j, "bg", Rect(0, 0, 1180, 800), {-1}));
  // The second argument is the tag that DeliverControlValue and DeliverControlMessage look up.
  IControl* a = g->AttachControl(new FakeControl(j, "a", Rect(100, 100, 200, 200), {-1}), 7);
  IControl* b = g->AttachControl(new FakeControl(j, "b", Rect(300, 100, 400, 200), {-1}), 8);
  a->SetWantsMidi(true);
  b->SetWantsMidi(true);
  g->AttachControl(new FakeControl(j, "deaf", Rect(500, 100, 600, 200), {-1}));
  j.lines.clear();

  // Each control that wants MIDI gets the event in attachment order, then the plug-in does. The
  // "deaf" control never does, and unknown tags reach nothing.
  d.DeliverMidiToEditor(note);
  d.DeliverControlValue(8, 0.75);
  d.DeliverControlValue(99, 0.75); // no such tag
  d.DeliverControlMessage(7, 3, 12, nullptr);
  d.DeliverControlMessage(99, 3, 12, nullptr);
  // The key goes to the control under the fixed pointer, which lies inside control a's rectangle.
  EXPECT_TRUE(d.OnKeyDown(KeyEvent(65, "a"))); // at the pointer (150, 160): control a
  EXPECT_EQ(j.lines, (std::vector<std::string>{"a midi 144", "b midi 144", "plugin midi 144", "b[0]=0.7500",
                                               "a message 3/12", "a key a at 150,160"}));
}

TEST(IGEditorDelegate, EditorSizeRoundTripsAndBadSizesAreIgnored) {
  Journal j;
  TestDelegate d(j);
  d.OpenWindow(&kParent);
  d.GetUI()->Resize(900, 600, 1.25f, true);
  StateBuffer chunk;
  // The chunk holds the width and height as 32-bit values and the scale as a float, 12 bytes in
  // all.
  ASSERT_TRUE(d.SerializeEditorSize(chunk));
  ASSERT_EQ(chunk.Size(), 12);
  d.CloseWindow();

  TestDelegate closed(j);
  EXPECT_EQ(closed.UnserializeEditorSize(chunk, 0), 12);
  EXPECT_EQ(closed.GetSavedWidth(), 900u);
  EXPECT_EQ(closed.GetSavedHeight(), 600u);
  EXPECT_EQ(closed.GetSavedScale(), 1.25f);
  StateBuffer again;
  // With no context, serialising writes the saved size, byte for byte what was read in.
  ASSERT_TRUE(closed.SerializeEditorSize(again)); // closed: the saved size
  EXPECT_EQ(again.Size(), 12);
  EXPECT_EQ(std::memcmp(again.Data(), chunk.Data(), 12), 0);

  TestDelegate open(j);
  open.OpenWindow(&kParent);
  EXPECT_EQ(open.UnserializeEditorSize(chunk, 0), 12);
  EXPECT_EQ(open.GetUI()->Width(), 900);
  EXPECT_EQ(open.GetUI()->GetDrawScale(), 1.25f);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint32_t w, h;
    float scale;
    int32_t bytes, result;
  };
  // Each row writes a width, height and scale, then cuts the chunk to the given byte count. The
  // 8-byte row is too short and returns -1. The other rows are read past (12) but rejected: a
  // zero, negative or NaN scale, a zero side, or a side above the 3540 by 2400 limits.
  const Case cases[] = {
      {900, 600, 1.25f, 8, -1}, {900, 600, 0.f, 12, 12}, {900, 600, -1.f, 12, 12}, {900, 600, nan, 12, 12},
      {0, 600, 1.f, 12, 12},    {900, 0, 1.f, 12, 12},   {5000, 600, 1.f, 12, 12}, {900, 3000, 1.f, 12, 12},
  };
  for (const Case& c : cases) {
    StateBuffer bad;
    bad.AppendU32(c.w);
    bad.AppendU32(c.h);
    bad.AppendF32(c.scale);
    bad.Resize(c.bytes, true);
    TestDelegate fresh(j);
    EXPECT_EQ(fresh.UnserializeEditorSize(bad, 0), c.result) << c.w << "x" << c.h << " @" << c.scale;
    // Nothing is saved while the delegate is closed.
    EXPECT_EQ(fresh.GetSavedWidth(), 0u);
    EXPECT_EQ(fresh.GetSavedScale(), 0.f);
    fresh.OpenWindow(&kParent);
    const int32_t before = fresh.GetUI()->Width();
    EXPECT_EQ(fresh.UnserializeEditorSize(bad, 0), c.result);
    // An open delegate also keeps its context's width and a drawing scale of 1.
    EXPECT_EQ(fresh.GetUI()->Width(), before);
    EXPECT_EQ(fresh.GetUI()->GetDrawScale(), 1.f);
  }
}

TEST(IGEditorDelegate, ScreenScaleReachesAnOpenEditor) {
  Journal j;
  TestDelegate d(j);
  // With no context the call has nothing to update.
  d.SetScreenScale(2.f); // closed: nothing to do
  d.OpenWindow(&kParent);
  d.SetScreenScale(2.f);
  EXPECT_EQ(d.GetUI()->GetScreenScale(), 2.f);
}
