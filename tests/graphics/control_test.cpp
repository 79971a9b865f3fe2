// The control base and the knob base: values, notification, geometry, animation, knob maths.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics_test_support.h"

using namespace qntest;

namespace {

// A knob that draws nothing, with a settable drag travel rect of 100 by 100 so one test can shrink
// it to zero size.
class Knob : public IKnobControlBase {
public:
  Knob(const Rect& r, int32_t param, int32_t direction = kVertical, double gearing = 1.0)
      : IKnobControlBase(r, param, direction, gearing) {}
  void Draw(IGraphics&) override {}
  Rect travel = Rect(0, 0, 100, 100);
  Rect GetDragTravelRect() const override { return travel; }
};

class Controls : public ::testing::Test {
protected:
  Log log;
  FakeDelegate dlg{log};
  RecordingGraphics g{dlg};

  // A full-size background control is attached first, then the knob over the same area.
  Knob* AddKnob(int32_t param, int32_t direction = Knob::kVertical, double gearing = 1.0) {
    g.AttachControl(new LoggingControl(log, "bg", g.GetBounds()));
    return static_cast<Knob*>(g.AttachControl(new Knob(Rect(0, 0, 100, 100), param, direction, gearing)));
  }
  // Press, drag in steps of (dx, dy), release.
  void Drag(int steps, float dx, float dy, bool shift = false) {
    g.OnMouseDown({Pt(50, 50)});
    for (int i = 0; i < steps; ++i)
      g.OnMouseDrag({Pt(50, 50, dx, dy, 0, false, shift)});
    g.OnMouseUp({Pt(50, 50)});
  }
};

} // namespace

TEST_F(Controls, KnobDragTravelAndGearing) {
  struct Case {
    const char* what;
    int32_t direction;
    double gearing;
    int steps;
    float dx, dy;
    bool shift;
    double start, expected;
  };
  // With 100 units of travel, ten 10-unit steps cover the full height and move the value by 1.0.
  // Gearing 4 reduces that to 0.25 and shift to 0.1, and five 10-unit steps across the width give
  // 0.5.
  const Case cases[] = {
      {"full height up", Knob::kVertical, 1.0, 10, 0, -10, false, 0.0, 1.0},
      {"full height down", Knob::kVertical, 1.0, 10, 0, 10, false, 1.0, 0.0},
      {"shift moves a tenth", Knob::kVertical, 1.0, 10, 0, -10, true, 0.0, 0.1},
      {"gearing 4", Knob::kVertical, 4.0, 10, 0, -10, false, 0.0, 0.25},
      {"clamped at the top", Knob::kVertical, 1.0, 30, 0, -10, false, 0.5, 1.0},
      {"horizontal right", Knob::kHorizontal, 1.0, 5, 10, 0, false, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    g.DeleteAllControls();
    Knob* k = AddKnob(0, c.direction, c.gearing);
    k->SetValue(c.start);
    Drag(c.steps, c.dx, c.dy, c.shift);
    EXPECT_NEAR(k->GetValue(), c.expected, 1e-9) << c.what;
  }
}

TEST_F(Controls, KnobOnSteppedParameterAccumulatesToTheNextStep) {
  // Dragging keeps an unrounded total across events, and the value shows that total rounded to a
  // step. Four 1-unit moves over 100 units make 0.04 (step 0), two more make 0.06 (nearer 0.1),
  // and ten more make 0.16 (nearer 0.2).
  Knob* k = AddKnob(3); // 0..10 step 1, a step is 0.1 of the range
  g.OnMouseDown({Pt(50, 50)});
  for (int i = 0; i < 4; ++i)
    g.OnMouseDrag({Pt(50, 50, 0, -1)}); // 0.04 in total
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.0);
  for (int i = 0; i < 2; ++i)
    g.OnMouseDrag({Pt(50, 50, 0, -1)}); // 0.06: rounds to step 1
  EXPECT_NEAR(k->GetValue(), 0.1, 1e-12);
  for (int i = 0; i < 10; ++i)
    g.OnMouseDrag({Pt(50, 50, 0, -1)}); // 0.16
  EXPECT_NEAR(k->GetValue(), 0.2, 1e-12);
  g.OnMouseUp({Pt(50, 50)});
  EXPECT_FALSE(k->IsDragging());
}

TEST_F(Controls, KnobWheelSteps) {
  struct Case {
    const char* what;
    int32_t param;
    double start;
    float delta;
    bool fine;
    double expected;
  };
  // Continuous parameters move 0.01 per unit of delta, or 0.001 with the fine modifier. Stepped
  // ones move exactly one step in the delta's direction whatever its size, so 0.3 up and -5 down
  // each move 0.1.
  const Case cases[] = {
      {"continuous up", 0, 0.5, 1.f, false, 0.51},
      {"continuous fine", 0, 0.5, -1.f, true, 0.499},
      {"continuous clamps", 0, 0.995, 2.f, false, 1.0},
      {"stepped up one step", 3, 0.2, 0.3f, false, 0.3},
      {"stepped down one step", 3, 0.2, -5.f, false, 0.1},
      {"stepped zero delta", 3, 0.2, 0.f, false, 0.2},
      {"continuous at the top", 0, 1.0, 1.f, false, 1.0},
      {"stepped at the bottom", 3, 0.0, -1.f, false, 0.0},
  };
  for (const Case& c : cases) {
    g.DeleteAllControls();
    Knob* k = AddKnob(c.param);
    k->SetValue(c.start);
    log.clear();
    PointerModifiers mod;
    mod.C = c.fine;
    g.OnMouseWheel(50, 50, mod, c.delta);
    EXPECT_NEAR(k->GetValue(), c.expected, 1e-9) << c.what;
    // Every wheel step that moves the value is its own bracketed host edit; one that leaves
    // it tells the host nothing.
    if (c.expected == c.start) {
      EXPECT_TRUE(log.empty()) << c.what;
      continue;
    }
    // The middle entry is the relayed value.
    ASSERT_EQ(log.size(), 3u) << c.what;
    EXPECT_EQ(log[0], "begin(" + std::to_string(c.param) + ")") << c.what;
    EXPECT_EQ(log[2], "end(" + std::to_string(c.param) + ")") << c.what;
  }
}

TEST_F(Controls, KnobNeverProducesNonFiniteValues) {
  // Zero gearing, zero-size travel, a NaN wheel delta, a zero-height rect and non-finite values
  // each leave the value at 0.3.
  Knob* k = AddKnob(0, Knob::kVertical, 0.0); // zero gearing
  dlg.GetParam(0)->SetNormalized(0.3);        // what a released knob shows again
  k->SetValue(0.3);
  Drag(3, 0, -10);
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.3);
  k->SetGearing(1.0);
  k->travel = Rect(10, 10, 10, 10); // zero travel
  Drag(3, 0, -10);
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.3);
  g.OnMouseWheel(50, 50, PointerModifiers(), std::nanf(""));
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.3);
  k->SetValueFromPosition(5, 5, 0, Rect(0, 0, 10, 0), 0);
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.3);
  k->SetValue(std::nan(""));
  k->SetValueAndNotify(INFINITY);
  EXPECT_DOUBLE_EQ(k->GetValue(), 0.3);
}

TEST_F(Controls, KnobHidesThePointerWhileDragging) {
  Knob* k = AddKnob(0);
  k->SetHideCursorOnDrag(true);
  Drag(1, 0, -1);
  // Hiding and showing the pointer fall inside the begin/end bracket; one unit up over 100 units
  // of travel relays 0.010.
  EXPECT_EQ(log, (Log{"begin(0)", "hidecursor", "relay(0,0.010)", "showcursor", "end(0)"}));
}

TEST_F(Controls, SetDirtyClampsRelaysAndRunsTheAction) {
  int actions = 0;
  auto* c = new LoggingControl(log, "c", Rect(0, 0, 10, 10), {0, 1});
  c->SetActionFunction([&](IControl*) { ++actions; });
  g.AttachControl(c);
  // SetDirty clamps values to 0..1 (1.5 to 1 and -2 to 0) and sends each slot in its own
  // begin/relay/end bracket; -1 sends every slot. The action runs once per call, not per slot.
  c->SetValue(1.5, 0);
  c->SetValue(-2.0, 1);
  c->SetDirty(true, -1);
  EXPECT_EQ(c->GetValue(0), 1.0);
  EXPECT_EQ(c->GetValue(1), 0.0);
  EXPECT_EQ(log, (Log{"begin(0)", "relay(0,1.000)", "end(0)", "begin(1)", "relay(1,0.000)", "end(1)"}));
  EXPECT_EQ(actions, 1);
  log.clear();
  // With false nothing is sent and the action does not run, but the control stays dirty until
  // SetClean.
  c->SetDirty(false, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(c->IsDirty());
  c->SetClean();
  EXPECT_FALSE(c->IsDirty());
}

TEST_F(Controls, DefaultsAreRestoredPerSlotOrForAll) {
  auto* single =
      static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, "s", Rect(0, 0, 10, 10), {4})));
  auto* multi = static_cast<LoggingControl*>(
      g.AttachControl(new LoggingControl(log, "m", Rect(20, 0, 30, 10), {0, 1, -1})));
  single->RestoreDefaultValue(5); // one slot: always slot 0
  // Param 4's default is 440 in plain units, recovered from the normalized value in slot 0.
  EXPECT_NEAR(dlg.GetParam(4)->FromNormalized(single->GetValue()), 440.0, 1e-6);
  // The point lies inside multi but in no particular slot, so a double click there restores every
  // bound slot; slot 2, bound to -1, reads 0.
  EXPECT_EQ(multi->FindValueSlotAtPoint(25, 5), -1);
  multi->OnPointerDoubleClick(25, 5, PointerModifiers()); // -1: all bound slots
  EXPECT_DOUBLE_EQ(multi->GetValue(0), 0.5);
  EXPECT_DOUBLE_EQ(multi->GetValue(1), 0.25);
  EXPECT_DOUBLE_EQ(multi->GetValue(2), 0.0);
  // A three-slot control has no slot 3, so binding it throws. An index outside the delegate's
  // parameters leaves the slot with no parameter.
  EXPECT_THROW(multi->BindValueSlot(2, 3), std::out_of_range);
  multi->BindValueSlot(2, 2);
  EXPECT_EQ(multi->GetBoundParamIndex(2), 2);
  EXPECT_EQ(multi->FindValueSlotForParam(2), 2);
  EXPECT_EQ(multi->GetParam(2), dlg.GetParam(2));
  multi->BindValueSlot(99, 2); // outside the list: no parameter
  EXPECT_EQ(multi->GetParam(2), nullptr);
}

TEST_F(Controls, PositionSizeAndFlags) {
  auto* c = static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, "c", Rect(10, 10, 30, 20))));
  c->SetTargetRECT(Rect(12, 12, 28, 18));
  // Negative positions clamp to 0, and the target keeps its offset: (12,12) against (10,10)
  // becomes (2,2) against (0,0).
  c->SetPosition(-3, -3);
  EXPECT_EQ(c->GetRECT(), Rect(0, 0, 20, 10));
  EXPECT_EQ(c->GetTargetRECT(), Rect(2, 2, 18, 8));
  // A negative width becomes 0, and the target rect is reset to the control's rect.
  c->SetSize(-5, 10);
  EXPECT_EQ(c->GetRECT(), Rect(0, 0, 0, 10));
  EXPECT_EQ(c->GetTargetRECT(), Rect(0, 0, 0, 10));
  c->SetDisabled(true);
  // A disabled control is drawn at weight 0.25 and returns to full weight when enabled.
  EXPECT_FLOAT_EQ(c->GetBlend().weight, 0.25f);
  EXPECT_EQ(c->GetBlend().method, 0);
  c->SetDisabled(false);
  EXPECT_FLOAT_EQ(c->GetBlend().weight, 1.f);
  EXPECT_EQ(c->GetTextEntryLength(), 7);
  EXPECT_STREQ(c->GetText().fontName, "Roboto-Regular");
  EXPECT_TRUE(c->GetPromptDisabled());
}

TEST_F(Controls, AnimationKeepsTheControlDirtyUntilFinished) {
  auto* c = static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, "c", Rect(0, 0, 10, 10))));
  int ended = 0;
  c->SetEndAnimationFunction([&](IControl*) { ++ended; });
  EXPECT_EQ(c->GetAnimationElapsedFraction(), 0.0);
  int steps = 0;
  // The step finishes the animation from inside itself.
  c->SetAnimation(
      [&](IControl* self) {
        if (++steps == 2) self->FinishAnimation();
      },
      0.0);
  // A duration of 0 makes the elapsed fraction 1 at once, yet the control keeps animating until
  // its step calls FinishAnimation.
  EXPECT_EQ(c->GetAnimationElapsedFraction(), 1.0);
  c->SetClean();
  // While animating, SetClean leaves the control dirty.
  EXPECT_TRUE(c->IsDirty());
  EXPECT_FALSE(c->AcceptsGestures());
  RectList rects;
  // Each collection runs the step; on the second run the step finishes the animation, which calls
  // the end function once.
  g.CollectDirtyRects(rects);
  EXPECT_TRUE(c->IsAnimating());
  g.CollectDirtyRects(rects);
  EXPECT_FALSE(c->IsAnimating());
  EXPECT_EQ(ended, 1);
  c->SetClean();
  EXPECT_FALSE(c->IsDirty());
}

TEST_F(Controls, GesturesGoToTheirHandlers) {
  auto* c = static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, "c", Rect(0, 0, 10, 10))));
  EXPECT_FALSE(c->AcceptsGestures());
  int pinches = 0;
  // Handlers are keyed by gesture type. A type with no handler is refused and leaves the last
  // gesture at the handled one.
  c->AttachGestureHandler(3, [&](IControl*, const GestureRecord&) { ++pinches; });
  EXPECT_TRUE(c->AcceptsGestures());
  GestureRecord pinch;
  pinch.type = 3;
  EXPECT_TRUE(c->OnGesture(pinch));
  GestureRecord other;
  other.type = 4;
  EXPECT_FALSE(c->OnGesture(other));
  EXPECT_EQ(pinches, 1);
  EXPECT_EQ(c->GetLastGesture(), 3);
}

TEST(ControlPalette, GivenEntriesThenDefaults) {
  const ControlPalette p{Color(255, 1, 2, 3), Color(255, 4, 5, 6)};
  EXPECT_EQ(p.Get(0), Color(255, 1, 2, 3));
  EXPECT_EQ(p.Get(1), Color(255, 4, 5, 6));
  // Indices past the given entries fall back to defaults. An empty palette returns Color(0, 0, 0,
  // 0) at index 0, unlike a default-built Color.
  EXPECT_EQ(p.Get(2), Color(255, 240, 240, 240));
  EXPECT_EQ(p.Get(8), Color(255, 0, 0, 255));
  EXPECT_EQ(ControlPalette().Get(0), Color(0, 0, 0, 0));
  EXPECT_EQ(Color(), Color(255, 0, 0, 0));
}
