// Input dispatch: hit testing, capture, edit gestures, hover, keys, menus and text entry.
#include <gtest/gtest.h>

#include "graphics_test_support.h"

using namespace qntest;

namespace {

// Members are built in declaration order, so the log must exist before the delegate that writes to
// it, and the delegate before the graphics that uses it; reordering these fields would bind to
// objects not yet constructed.
class Dispatch : public ::testing::Test {
protected:
  Log log;
  FakeDelegate dlg{log};
  RecordingGraphics g{dlg};

  // Params default to {-1}, which the peer test treats as an unbound slot. The static_cast passes
  // through whatever AttachControl returns, including nullptr when the tag is already taken.
  LoggingControl* Add(const std::string& name, const Rect& r, std::initializer_list<int32_t> params = {-1},
                      int32_t tag = -1) {
    return static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, name, r, params), tag));
  }
  // Press and release at one point, with no drag in between; the sixth Pt argument selects the
  // right button.
  void Click(float x, float y, bool right = false) {
    g.OnMouseDown({Pt(x, y, 0, 0, 0, right)});
    g.OnMouseUp({Pt(x, y, 0, 0, 0, right)});
  }
};

} // namespace

// The point (60, 60) lies inside both "below" (10..100) and "above" (50..150), so only the flags
// on "above" decide which control takes the press.
TEST_F(Dispatch, PressGoesToTheTopmostEligibleControl) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* below = Add("below", Rect(10, 10, 100, 100));
  LoggingControl* above = Add("above", Rect(50, 50, 150, 150));

  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* expected;
  };
  const Case cases[] = {
      {"later attached wins", [] {}, "above.down"},
      {"hidden falls through", [&] { above->Hide(true); }, "below.down"},
      {"click-through falls through", [&] { above->SetClickThrough(true); }, "below.down"},
      {"disabled falls through", [&] { above->SetDisabled(true); }, "below.down"},
      {"disabled with pointer events",
       [&] {
         above->SetDisabled(true);
         above->SetMouseEventsWhenDisabled(true);
       },
       "above.down"},
      {"outside both reaches the background", [] {}, "bg.down"},
  };
  // The four flags are reset before each case, so every setup starts from a visible, enabled and
  // hit-testable "above" and no case inherits the last one's changes.
  for (const Case& c : cases) {
    above->Hide(false);
    above->SetClickThrough(false);
    above->SetDisabled(false);
    above->SetMouseEventsWhenDisabled(false);
    c.setup();
    // The log is cleared after setup, so its front is the first event caused by the click itself.
    log.clear();
    // The case is chosen by its label. (300, 250) lies only inside the 400x300 background, while
    // (60, 60) lies inside both smaller controls.
    const bool outside = std::string(c.what).find("outside") != std::string::npos;
    Click(outside ? 300.f : 60.f, outside ? 250.f : 60.f);
    // ASSERT stops this iteration before front() would be read on an empty log.
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(log.front(), c.expected) << c.what;
  }
  EXPECT_EQ(below->GetUI(), &g);
  // Index 2 is the third attachment, after bg at 0 and below at 1.
  EXPECT_EQ(g.GetControlIdx(above), 2);
}

// For the rect (10, 20, 30, 40), the left and top edges hit, while the right edge (x = 30) and the
// bottom edge (y = 40) do not.
TEST_F(Dispatch, HitEdgesAndEmptyTargets) {
  LoggingControl* c = Add("c", Rect(10, 20, 30, 40));
  EXPECT_TRUE(c->IsHit(10, 20));
  EXPECT_FALSE(c->IsHit(30, 25));
  EXPECT_FALSE(c->IsHit(15, 40));
  // An all-zero target rect hits nothing, not even its own origin, so FindControlAt finds no
  // control there.
  c->SetTargetRECT(Rect());
  EXPECT_FALSE(c->IsHit(0, 0));
  EXPECT_EQ(g.FindControlAt(0, 0, false), nullptr);
}

TEST_F(Dispatch, BackgroundNeverHoversNorTakesKeys) {
  g.SetMouseOverEventsEnabled(true);
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* knob = Add("knob", Rect(10, 10, 50, 50));
  bool handlerCalled = false;
  // The handler reports the key as unhandled, so OnKeyDown's result depends only on whether a
  // control consumed the key.
  g.SetKeyHandlerFunc([&](const KeyEvent&, bool isUp) {
    handlerCalled = true;
    return false;
  });

  // (200, 200) is over the background alone, and the background takes no hover, so there is no
  // hovered control and the index is -1.
  EXPECT_FALSE(g.OnMouseOver(200, 200, PointerModifiers()));
  EXPECT_EQ(g.GetMouseOverControl(), nullptr);
  EXPECT_EQ(g.GetMouseOverIdx(), -1);
  // The key falls through to the handler, which returns false; the background is never offered the
  // key.
  EXPECT_FALSE(g.OnKeyDown(200, 200, KeyEvent(65, "a")));
  EXPECT_TRUE(handlerCalled);
  EXPECT_EQ(std::count(log.begin(), log.end(), "bg.key"), 0);

  EXPECT_TRUE(g.OnMouseOver(20, 20, PointerModifiers()));
  EXPECT_EQ(g.GetMouseOverControl(), knob);
  // Index 1 is the knob's attach index, after the background at 0.
  EXPECT_EQ(g.GetMouseOverIdx(), 1);
  EXPECT_TRUE(knob->GetMouseIsOver());
  EXPECT_TRUE(g.OnKeyDown(20, 20, KeyEvent(65, "a")));
  EXPECT_EQ(log.back(), "knob.key");

  // Leaving the window clears the hovered control and sends the knob its own "out" event.
  g.OnMouseOut();
  EXPECT_EQ(g.GetMouseOverControl(), nullptr);
  EXPECT_FALSE(knob->GetMouseIsOver());
  EXPECT_EQ(log.back(), "knob.out");
}

TEST_F(Dispatch, HoverIsOffUntilEnabled) {
  Add("bg", Rect(0, 0, 400, 300));
  Add("knob", Rect(10, 10, 50, 50));
  // Hover reporting starts disabled; turning on tooltips alone is enough to enable it.
  EXPECT_FALSE(g.OnMouseOver(20, 20, PointerModifiers()));
  g.SetTooltipsEnabled(true);
  EXPECT_TRUE(g.OnMouseOver(20, 20, PointerModifiers()));
}

TEST_F(Dispatch, PressDragReleaseBracketsBothParameters) {
  Add("bg", Rect(0, 0, 400, 300));
  // The graph is bound to params 0 and 1, so one press must open and later close a gesture on each
  // of them.
  Add("graph", Rect(10, 10, 100, 100), {0, 1});
  g.OnMouseDown({Pt(20, 20)});
  g.OnMouseDrag({Pt(25, 20, 5, 0)});
  g.OnMouseDrag({Pt(25, 20, 0, 0)});       // no movement: not delivered
  g.OnMouseDrag({Pt(300, 250, 275, 230)}); // outside: still the captured control
  g.OnMouseUp({Pt(300, 250)});
  // Both gestures open before "down" and close after "up". Only two of the three drags arrive,
  // because the zero-delta drag is dropped.
  const Log expected = {"begin(0)",   "begin(1)", "graph.down", "graph.drag",
                        "graph.drag", "graph.up", "end(0)",     "end(1)"};
  EXPECT_EQ(log, expected);
  log.clear();
  g.OnMouseUp({Pt(20, 20)}); // never captured: ignored
  EXPECT_TRUE(log.empty());
}

TEST_F(Dispatch, TouchesEndOnlyTheirOwnGestures) {
  Add("bg", Rect(0, 0, 400, 300));
  Add("a", Rect(0, 0, 50, 50), {0});
  Add("b", Rect(100, 0, 150, 50), {1});
  // The fifth Pt argument is the touch id. Touches 1 and 2 land on a (param 0) and b (param 1),
  // and each press opens only its own control's gesture.
  g.OnMouseDown({Pt(10, 10, 0, 0, 1), Pt(110, 10, 0, 0, 2)});
  g.OnMouseDrag({Pt(12, 10, 2, 0, 1), Pt(112, 10, 2, 0, 2)});
  // Releasing touch 2 ends only param 1. Touch 1 keeps a captured, so a still receives the next
  // drag while b, now released, does not.
  g.OnMouseUp({Pt(12, 10, 0, 0, 2)});
  EXPECT_EQ(log, (Log{"begin(0)", "a.down", "begin(1)", "b.down", "a.drag", "b.drag", "b.up", "end(1)"}));
  log.clear();
  g.OnMouseDrag({Pt(14, 10, 2, 0, 1), Pt(114, 10, 2, 0, 2)});
  g.OnMouseUp({Pt(14, 10, 0, 0, 1)});
  EXPECT_EQ(log, (Log{"a.drag", "a.up", "end(0)"}));
}

TEST_F(Dispatch, RightPressOnBoundControlShowsContextMenuInstead) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* bound = Add("bound", Rect(0, 0, 50, 50), {0});
  Add("free", Rect(100, 0, 150, 50));

  Click(10, 10, true);
  // A control bound to a parameter but with no context items gets neither a menu nor a press on a
  // right click.
  EXPECT_TRUE(log.empty()); // no items: nothing shown, no press delivered
  bound->contextItems = {"Copy", "Paste"};
  // The answer picks item 1 and returns the menu, so the choice reaches the bound control as
  // hostitem(1) after the two-item menu is logged.
  g.menuAnswer = [](IPopupMenu& m) {
    m.SetChosenItemIdx(1);
    return &m;
  };
  Click(10, 10, true);
  EXPECT_EQ(log, (Log{"menu(2)", "bound.hostitem(1)"}));
  log.clear();
  // The free control has no bound parameter, so its right click is an ordinary press and release,
  // logged with (R).
  Click(110, 10, true);
  EXPECT_EQ(log, (Log{"free.down(R)", "free.up"}));

  // The plug-in module hands the menu to the host, even without items of its own.
  log.clear();
  bound->contextItems.clear();
  // With the host menu function set, the host receives the bound param index 0 and the item count,
  // which is 0 here because the items were cleared.
  g.SetHostContextMenuFunc([&](IControl* c, IPopupMenu& m, int32_t paramIdx, float x, float y) {
    log.push_back("host(" + std::to_string(paramIdx) + "," + std::to_string(m.NItems()) + ")");
  });
  Click(10, 10, true);
  EXPECT_EQ(log, (Log{"host(0,0)"}));
}

TEST_F(Dispatch, DropPointerCaptureEndsTheGesturesItBegan) {
  Add("bg", Rect(0, 0, 400, 300));
  Add("knob", Rect(0, 0, 50, 50), {3});
  g.OnMouseDown({Pt(10, 10)});
  // The press on the knob opened a gesture on param 3, which DropPointerCapture must close without
  // any release arriving.
  EXPECT_TRUE(g.IsEditGestureOpen(3));
  g.DropPointerCapture();
  EXPECT_EQ(log, (Log{"begin(3)", "knob.down", "end(3)"}));
  log.clear();
  g.OnMouseUp({Pt(10, 10)}); // the release after the capture was dropped ends nothing
  g.DropPointerCapture();
  EXPECT_TRUE(log.empty());
}

TEST_F(Dispatch, ChangesOutsideAPressAreBracketedTheirOwn) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* c = Add("c", Rect(0, 0, 50, 50), {0});
  // The value is set to 0.9 with no bracket, so the double click that follows is the only change
  // logged.
  c->SetValue(0.9);
  g.OnPointerDoubleClick(10, 10, PointerModifiers()); // restores the default 0.5
  // A change made outside any press is wrapped in its own begin/end on param 0, and the double
  // click leaves nothing captured.
  EXPECT_EQ(log, (Log{"begin(0)", "relay(0,0.500)", "end(0)"}));
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.5);
  EXPECT_FALSE(g.IsCaptured(c));

  log.clear();
  g.OnMouseDown({Pt(10, 10)});
  c->SetValueAndNotify(0.7); // inside the press: the press's gesture carries it
  g.OnMouseUp({Pt(10, 10)});
  EXPECT_EQ(log, (Log{"begin(0)", "c.down", "relay(0,0.700)", "c.up", "end(0)"}));
}

TEST_F(Dispatch, DoubleClickAsSingleClickPresses) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* c = Add("c", Rect(0, 0, 50, 50), {2});
  // With this flag, a double click acts as a press: it opens a gesture on param 2, delivers "down"
  // and keeps the control captured until the OnMouseUp below.
  c->SetMouseDblAsSingleClick(true);
  EXPECT_TRUE(g.OnPointerDoubleClick(10, 10, PointerModifiers()));
  g.OnMouseUp({Pt(10, 10)});
  EXPECT_EQ(log, (Log{"begin(2)", "c.down", "c.up", "end(2)"}));
  // A double click outside every control reports that nothing took it.
  EXPECT_FALSE(g.OnPointerDoubleClick(500, 500, PointerModifiers()));
}

TEST_F(Dispatch, CapturedControlIgnoresHostValues) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* c = Add("c", Rect(0, 0, 50, 50), {0});
  // While the press holds capture, values pushed silently from outside are ignored, so the value
  // stays at its initial 0.0; after release the same call takes effect.
  g.OnMouseDown({Pt(10, 10)});
  c->SetValueSilently(0.8);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.0);
  g.OnMouseUp({Pt(10, 10)});
  c->SetValueSilently(0.8);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.8);
}

TEST_F(Dispatch, PeersFollowAValueChange) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* a = Add("a", Rect(0, 0, 50, 50), {0});
  // b's slot 1 is bound to param 0, the same param as a, while b's slot 0 is bound to param 1. A
  // change on param 0 therefore reaches only b's slot 1.
  LoggingControl* b = Add("b", Rect(60, 0, 90, 50), {1, 0});
  LoggingControl* unbound = Add("u", Rect(100, 0, 150, 50));
  a->SetValueAndNotify(0.25);
  EXPECT_DOUBLE_EQ(b->GetValue(1), 0.25);
  EXPECT_DOUBLE_EQ(b->GetValue(0), 0.0);
  unbound->SetValueAndNotify(0.5); // an unbound slot has no peers
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.25);
}

TEST_F(Dispatch, TagsAreUniqueAndRefusedControlsAreDestroyed) {
  // alive counts live LoggingControls, so destruction can be observed.
  int alive = 0;
  IControl* first = g.AttachControl(new LoggingControl(log, "a", Rect(0, 0, 1, 1), {-1}, &alive), 7);
  ASSERT_NE(first, nullptr);
  // The second control asks for tag 7, which is already taken. It is refused with nullptr and
  // destroyed at once, leaving one live control.
  EXPECT_EQ(g.AttachControl(new LoggingControl(log, "b", Rect(0, 0, 1, 1), {-1}, &alive), 7), nullptr);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(g.FindControlByTag(7), first);
  EXPECT_EQ(g.NControls(), 1);
  // Deleting every control destroys the survivor and empties the tag lookup.
  g.DeleteAllControls();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(g.FindControlByTag(7), nullptr);
}

TEST_F(Dispatch, EnumPromptIsAMenuWithTheCurrentItemChecked) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* c = Add("type", Rect(0, 0, 50, 50), {2});
  c->SetPromptDisabled(false);
  // With three items, normalized 0.5 maps to index 1 (0.5 × 2), so item 1 is checked; choosing
  // item 2 gives 2 / 2 = 1.0.
  c->SetValue(0.5); // "Low Shelf"
  IPopupMenu* shown = nullptr;
  g.menuAnswer = [&](IPopupMenu& m) {
    shown = &m;
    EXPECT_EQ(m.NItems(), 3);
    EXPECT_STREQ(m.GetTitle(), "Type");
    EXPECT_EQ(m.GetItem(0)->GetFlags(), 0);
    EXPECT_EQ(m.GetItem(1)->GetFlags(), MenuEntry::kChecked);
    EXPECT_STREQ(m.GetItem(2)->GetText(), "Notch");
    m.SetChosenItemIdx(2);
    return &m;
  };
  c->PromptForValue(0);
  ASSERT_NE(shown, nullptr);
  EXPECT_DOUBLE_EQ(c->GetValue(), 1.0);
  // The menu is logged before the gesture opens, so the edit is bracketed only once a choice
  // exists, and the menu target is cleared afterwards.
  EXPECT_EQ(log, (Log{"menu(3)", "begin(2)", "relay(2,1.000)", "end(2)"}));
  EXPECT_EQ(g.GetMenuTarget(), nullptr);
}

TEST_F(Dispatch, RightClickPromptNeedsPromptingEnabled) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* c = Add("freq", Rect(100, 100, 200, 150), {4});
  // A right press with prompting still disabled opens no text entry.
  c->OnMouseDown(150, 120, Pt(0, 0, 0, 0, 0, true).ms);
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
  c->SetPromptDisabled(false);
  // The value is set through the param's own mapping of 440, and the label appears in the prompt,
  // so the entry text reads "440.0 Hz" for param 4.
  c->SetValue(dlg.GetParam(4)->FractionOfValue(440.0));
  c->SetShowLabelInPrompt(true);
  c->OnMouseDown(150, 120, Pt(0, 0, 0, 0, 0, true).ms);
  EXPECT_EQ(g.GetTextEntryTarget(), c);
  EXPECT_EQ(g.lastTextEntry, "440.0 Hz");
  EXPECT_EQ(g.lastTextEntryParam, 4);

  log.clear();
  // Applying "1000" closes the entry and sets param 4 to 1000 in its own units, opening a gesture
  // on param 4 first.
  g.ApplyTextEntryResult("1000");
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
  EXPECT_NEAR(dlg.GetParam(4)->FromNormalized(c->GetValue()), 1000.0, 1e-6);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "begin(4)");
  g.ApplyTextEntryResult("5"); // no entry open: nothing
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(Dispatch, TypedTextForAnUnboundSlotGoesToTheControl) {
  LoggingControl* c = Add("name", Rect(0, 0, 50, 50));
  // The last argument, -1, names no parameter, so the typed text is handed to the control rather
  // than to a parameter.
  g.ShowTextEntry(c, c->GetText(), c->GetRECT(), "abc", -1);
  EXPECT_EQ(g.lastTextEntryParam, -1);
  g.ApplyTextEntryResult("xyz");
  EXPECT_EQ(log.back(), "name.typed(xyz)");
}

TEST_F(Dispatch, DeletingAllControlsForgetsTargets) {
  LoggingControl* c = Add("c", Rect(0, 0, 50, 50), {4});
  // A text entry and a hover target are both opened on c so that the deletion below has to clear
  // each of them.
  g.ShowTextEntry(c, c->GetText(), c->GetRECT(), "1", 0);
  g.SetMouseOverEventsEnabled(true);
  g.OnMouseOver(10, 10, PointerModifiers());
  g.DeleteAllControls();
  EXPECT_EQ(g.GetTextEntryTarget(), nullptr);
  EXPECT_EQ(g.GetMouseOverControl(), nullptr);
  g.ApplyTextEntryResult("2"); // must not touch the deleted control
  EXPECT_EQ(g.NControls(), 0);
}

TEST_F(Dispatch, CornerResizerScalesAndResetsTheEditor) {
  Add("bg", Rect(0, 0, 400, 300));
  // On the 400x300 editor, the handle is a 20x20 square in the bottom-right corner.
  g.AddResizeHandle();
  ASSERT_NE(g.GetCornerResizer(), nullptr);
  EXPECT_EQ(g.GetCornerResizer()->GetRECT(), Rect(380, 280, 400, 300));
  g.OnMouseDown({Pt(390, 290)});
  EXPECT_TRUE(g.ResizeDragInProgress());
  // The pointer goes from (390, 290) to (585, 435), and both coordinates grow by 1.5, which
  // matches the resulting draw scale.
  g.OnMouseDrag({Pt(585, 435, 195, 145)});
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.5f);
  g.OnMouseUp({Pt(585, 435)});
  EXPECT_FALSE(g.ResizeDragInProgress());
  // The handle keeps its on-screen size: 20 pixels at scale 1.5.
  EXPECT_NEAR(g.GetCornerResizer()->GetRECT().W(), 20.f / 1.5f, 1e-4);
  // A double click on the handle returns the draw scale to 1.
  g.OnPointerDoubleClick(395, 295, PointerModifiers());
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.f);
}

TEST_F(Dispatch, ResizeAndScreenScale) {
  g.Resize(400, 300, 1.f); // unchanged: nothing happens
  EXPECT_TRUE(log.empty());
  // At draw scale 2, the 400x300 editor asks the host for 800x600 before resizing its own window.
  g.Resize(400, 300, 2.f);
  EXPECT_EQ(log, (Log{"request(800x600)", "resizewindow(800x600)"}));
  g.Resize(400, 300, 100.f); // clamped to the maximum scale
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 4.f);
  // 5x5 is raised to the delegate's minimum, giving a width of 10.
  g.Resize(5, 5, 1.f); // the delegate's limits
  EXPECT_EQ(g.Width(), 10);
  log.clear();
  // Zero, negative, NaN and infinite screen scales are each rejected: the scale stays 1 and
  // nothing is logged.
  for (float bad : {0.f, -1.f, std::nanf(""), INFINITY})
    g.SetScreenScale(bad);
  EXPECT_FLOAT_EQ(g.GetScreenScale(), 1.f);
  EXPECT_TRUE(log.empty());
  // A new display scale resizes the window (and asks the host).
  g.SetScreenScale(2.f);
  // The combined scale is the draw scale of 1, set by the previous Resize, times the new screen
  // scale of 2.
  EXPECT_FLOAT_EQ(g.GetCombinedScale(), 2.f);
  EXPECT_EQ(log, (Log{"request(10x10)", "resizewindow(10x10)"}));
}

TEST(WindowSizes, EverySizeOfAScaleFitsBackToThatSize) {
  // A host or dialog given a size the editor made gets the same window back from the scale that
  // fits it: nothing is left uncovered and nothing is renegotiated.
  for (float screen : {1.f, 1.25f, 1.5f, 1.75f, 2.f, 2.5f}) {
    for (int i = 0; i <= 650; ++i) {
      // The loop covers scales from 0.850 to 1.500 in steps of 0.001, which is 651 values for each
      // screen scale.
      const float scale = 0.85f + i * 0.001f;
      int32_t w = 0, h = 0;
      EditorWindowSize(1180, 800, scale, screen, w, h);
      const float fitted = DrawScaleToFit(1180, 800, screen, 0.85f, 1.5f, w, h);
      int32_t fw = 0, fh = 0;
      EditorWindowSize(1180, 800, fitted, screen, fw, fh);
      ASSERT_EQ(fw, w) << screen << " " << scale;
      ASSERT_EQ(fh, h) << screen << " " << scale;
      ASSERT_GE(fitted, 0.85f);
      ASSERT_LE(fitted, 1.5f);
    }
  }
  // Any other size: the largest window inside it, within the scales.
  int32_t w = 0, h = 0;
  // 900 / 800 = 1.125 is the tighter ratio, and 1180 × 1.125 = 1327.5, which comes out as 1328 by
  // 900.
  EditorWindowSize(1180, 800, DrawScaleToFit(1180, 800, 1.f, 0.85f, 1.5f, 1400, 900), 1.f, w, h);
  EXPECT_EQ(w, 1328);
  EXPECT_EQ(h, 900);
  // A space that is too small gives the minimum scale, a huge one gives the maximum, and a screen
  // scale of 0 also gives the minimum.
  EXPECT_FLOAT_EQ(DrawScaleToFit(1180, 800, 1.f, 0.85f, 1.5f, 5, 5), 0.85f);
  EXPECT_FLOAT_EQ(DrawScaleToFit(1180, 800, 1.f, 0.85f, 1.5f, 9000, 9000), 1.5f);
  EXPECT_FLOAT_EQ(DrawScaleToFit(1180, 800, 0.f, 0.85f, 1.5f, 1180, 800), 0.85f);
}

TEST_F(Dispatch, KeyEditsAreBracketed) {
  struct KeyControl : LoggingControl {
    using LoggingControl::LoggingControl;
    // Each key adds 0.125 and is reported as handled, so one key press yields exactly one
    // bracketed change on param 1.
    bool OnKeyDown(float, float, const KeyEvent& key) override {
      SetValueAndNotify(GetValue() + 0.125);
      return true;
    }
  };
  Add("bg", Rect(0, 0, 400, 300));
  g.AttachControl(new KeyControl(log, "k", Rect(0, 0, 50, 50), {1}));
  EXPECT_TRUE(g.OnKeyDown(10, 10, KeyEvent(38, "")));
  EXPECT_EQ(log, (Log{"begin(1)", "relay(1,0.125)", "end(1)"}));
}

TEST_F(Dispatch, ControlsDeletedWhileAMenuIsOpenAreNotCalled) {
  Add("bg", Rect(0, 0, 400, 300));
  LoggingControl* c = Add("type", Rect(0, 0, 50, 50), {2});
  c->SetPromptDisabled(false);
  // All controls are deleted while the menu is up, and then item 1 is chosen. The choice must not
  // reach the deleted control, so the log holds only the menu.
  g.menuAnswer = [&](IPopupMenu& m) {
    g.DeleteAllControls(); // e.g. the editor closed under the menu
    m.SetChosenItemIdx(1);
    return &m;
  };
  c->PromptForValue(0);
  EXPECT_EQ(g.NControls(), 0);
  EXPECT_EQ(g.GetMenuTarget(), nullptr);
  EXPECT_EQ(log, (Log{"menu(3)"}));
}
