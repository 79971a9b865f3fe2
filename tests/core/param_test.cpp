/*
 * Checks how IParam maps values to fractions and back, constrains input, picks display precision
 * and formats values, sets up choices and toggles, and parses typed text. Each test configures its
 * own parameters. Shown formats a real value, not a normalised one, so each expected string
 * follows directly from the value passed.
 */
#include "core/param.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using ifx::IParam;
using ifx::TextBuffer;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::string Shown(const IParam& p, double v) {
  TextBuffer t;
  p.FormatValue(v, false, t);
  return t.Get();
}
} // namespace

TEST(IParam, ExponentialShapeCoversTheRange) {
  IParam p;
  p.ConfigureNumeric("Frequency", 1000, 20, 22000, 1, "Hz", 0, "", IParam::ShapeExp());
  EXPECT_NEAR(p.FractionToValue(0.0), 20.0, 1e-9);
  EXPECT_NEAR(p.FractionToValue(1.0), 22000.0, 1e-6);
  EXPECT_NEAR(p.FractionToValue(0.5), std::sqrt(20.0 * 22000.0), 1e-6);
  EXPECT_NEAR(p.ValueToFraction(p.FractionToValue(0.3)), 0.3, 1e-12);
  // At 0.5 the exponential shape gives the geometric mean of the two ends, about 663.3. It shows
  // as "663" because a step of 1 gives no decimals.
  EXPECT_EQ(Shown(p, p.FromNormalized(0.5)), "663");

  IParam zero;
  zero.ConfigureNumeric("z", 1, 0, 100, 1, "", 0, "", IParam::ShapeExp());
  // With a minimum of 0, the bottom of the range becomes 1e-8 rather than zero.
  EXPECT_NEAR(zero.FractionToValue(0.0), 1e-8, 1e-20);
}

TEST(IParam, ConstrainRoundsOnlySteppedAndNeverStoresNonFinite) {
  IParam stepped;
  stepped.ConfigureNumeric("s", 0, 0, 10, 1, "", IParam::kFlagStepped);
  IParam plain;
  plain.ConfigureNumeric("p", 5, 0, 10, 1);
  IParam zeroStep;
  zeroStep.ConfigureNumeric("z", 0, 0, 10, 0, "", IParam::kFlagStepped);
  // Only stepped parameters round, so 2.5 becomes 3. The value -2.5 ends at the minimum 0.
  EXPECT_EQ(stepped.Constrain(2.6), 3.0);
  EXPECT_EQ(stepped.Constrain(2.5), 3.0);
  EXPECT_EQ(stepped.Constrain(-2.5), 0.0);
  EXPECT_EQ(plain.Constrain(2.6), 2.6);
  EXPECT_EQ(plain.Constrain(11.0), 10.0);
  // A zero step turns rounding off even with the stepped flag.
  EXPECT_EQ(zeroStep.Constrain(2.6), 2.6);
  // NaN becomes the default 5, and infinity becomes the maximum.
  EXPECT_EQ(plain.Constrain(kNaN), 5.0);
  EXPECT_EQ(plain.Constrain(kInf), 10.0);

  EXPECT_TRUE(plain.Set(7.0));
  // Set and SetNormalized refuse non-finite input, report it, and keep the stored 7.
  EXPECT_FALSE(plain.Set(kNaN));
  EXPECT_FALSE(plain.SetNormalized(-kInf));
  EXPECT_EQ(plain.Value(), 7.0);
  EXPECT_TRUE(plain.SetNormalized(0.5));
  EXPECT_EQ(plain.Value(), 5.0);
}

TEST(IParam, RangeIsNeverNarrowerThanAStep) {
  IParam p;
  // A maximum below the minimum is raised to one step above the minimum, 3 + 0.5.
  p.ConfigureNumeric("r", 3, 3, 1, 0.5);
  EXPECT_EQ(p.GetMax(), 3.5);
}

TEST(IParam, PrecisionFollowsTheStep) {
  struct Case {
    double step;
    int precision;
  } cases[] = {{1, 0}, {0.1, 1}, {0.01, 2}, {0.001, 3}, {1e-9, 6}, {2.5, 1}};
  for (const Case& c : cases) {
    IParam p;
    p.ConfigureNumeric("x", 0, 0, 100, c.step);
    EXPECT_EQ(p.GetPrecision(), c.precision) << "step " << c.step;
  }
}

TEST(IParam, FormatValue) {
  IParam gain;
  gain.ConfigureNumeric("Gain", 0, -24, 24, 0.01, "dB");
  IParam sign;
  sign.ConfigureNumeric("Gain", 0, -24, 24, 0.01, "dB", IParam::kFlagSignDisplay);
  IParam negate;
  negate.ConfigureNumeric("Cut", 0, 0, 24, 0.01, "dB", IParam::kFlagNegateDisplay);
  IParam whole;
  whole.ConfigureNumeric("Freq", 1000, 20, 22000, 1, "Hz");
  // Values that round to zero, including -0.0, show without a minus sign.
  EXPECT_EQ(Shown(gain, -0.0), "0.00");
  EXPECT_EQ(Shown(gain, -0.001), "0.00");
  EXPECT_EQ(Shown(gain, -3.256), "-3.26");
  EXPECT_EQ(Shown(sign, 0.0), "0.00");
  // The sign flag adds "+" only above zero. The negate flag flips the sign shown, except for zero.
  EXPECT_EQ(Shown(sign, 1.5), "+1.50");
  EXPECT_EQ(Shown(sign, -1.5), "-1.50");
  EXPECT_EQ(Shown(negate, 6.0), "-6.00");
  EXPECT_EQ(Shown(negate, 0.0), "0.00");
  // Halves round away from zero.
  EXPECT_EQ(Shown(whole, 999.5), "1000");
  EXPECT_EQ(Shown(whole, -2.5), "-3");

  TextBuffer t;
  // A normalised 0.75 over -24 to 24 is 12.
  gain.FormatValue(0.75, true, t);
  EXPECT_STREQ(t.Get(), "12.00");
}

TEST(IParam, ChoicesAndToggles) {
  IParam phase;
  phase.ConfigureChoice("Phase", 0, {"Minimum Phase", "Linear Phase FIR"});
  EXPECT_EQ(phase.Type(), IParam::kTypeEnum);
  EXPECT_TRUE(phase.IsStepped());
  // Text has to match a choice name exactly, case included. Anything else, even a digit, gives 0.
  EXPECT_EQ(phase.ParseValueText("Linear Phase FIR"), 1.0);
  EXPECT_EQ(phase.ParseValueText("linear phase fir"), 0.0);
  EXPECT_EQ(phase.ParseValueText("1"), 0.0);
  EXPECT_EQ(Shown(phase, 1.0), "Linear Phase FIR");
  // A value between two choices has no text.
  EXPECT_STREQ(phase.LookupDisplayText(0.5), "");

  IParam toggle;
  toggle.ConfigureToggle("Bypass", true);
  EXPECT_EQ(toggle.Type(), IParam::kTypeBool);
  EXPECT_EQ(toggle.GetMax(), 1.0);
  EXPECT_EQ(toggle.Value(), 1.0);
  EXPECT_EQ(toggle.GetDisplayTextCount(), 2u);
  EXPECT_STREQ(toggle.GetDisplayLabel(), "");
  // A toggle shows its choice text rather than a number.
  EXPECT_EQ(Shown(toggle, 0.0), "off");

  IParam labelled;
  labelled.ConfigureNumeric("Gain", 0, -24, 24, 0.01, "dB");
  EXPECT_STREQ(labelled.GetDisplayLabel(), "dB");
}

TEST(IParam, ParseValueTextIsDecimalAndLocaleIndependent) {
  IParam unit;
  unit.ConfigureNumeric("u", 0, 0, 1, 0.01);
  IParam wide;
  wide.ConfigureNumeric("w", 0, -100, 100, 0.01, "", IParam::kFlagNegateDisplay);
  // A comma-decimal locale, when it exists, shows the parser ignores the process locale. When it
  // is missing, setlocale returns null and the locale stays "C".
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing: then "C"
  // Text is read as a plain decimal, with leading spaces and a trailing unit allowed, and then
  // clamped. Non-decimal text, hex, nan and inf give 0. The negate-display parameter negates what
  // is typed, so "12.5" means -12.5 and the overflowing "1e999" ends at the minimum -100.
  struct Case {
    const IParam* p;
    const char* text;
    double expect;
  } cases[] = {
      {&unit, "3.7", 1.0},   {&unit, "0.25", 0.25},    {&unit, " .5dB", 0.5}, {&unit, "abc", 0.0},
      {&unit, "0x1", 0.0},   {&unit, "nan", 0.0},      {&unit, "inf", 0.0},   {&wide, "12.5", -12.5},
      {&wide, "-1e1", 10.0}, {&wide, "1e999", -100.0}, {&wide, "", 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(c.p->ParseValueText(c.text), c.expect) << c.text;
  // The locale is restored only if it was changed.
  if (previous) std::setlocale(LC_NUMERIC, "C");
}
