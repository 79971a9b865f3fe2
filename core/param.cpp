/*
 * Configures, stores and formats IParam values. The Configure methods copy names into fixed
 * 32-byte buffers, set range, step and flags, clone the shape, and store the constrained default.
 * Every stored value passes through Constrain, and normalised values go through the shape, with
 * FractionOfValue clamping the result to [0, 1]. FormatValue and ParseValueText turn values into
 * text and back: they prefer the display-text records, and otherwise use the precision taken from
 * the step and ReadDecimalNumber, which reads numbers without the C locale.
 */
#include "core/param.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ifx {
namespace {

// snprintf cuts at kMaxTextLength - 1 bytes and always writes the NUL; a null source becomes an
// empty string.
void CopyText(char (&dst)[IParam::kMaxTextLength], const char* src) {
  std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

double RoundHalfAway(double v) {
  // std::round rounds halves away from zero, so with step 1, 2.5 gives 3 and -2.5 gives -3.
  return std::round(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shapes

double IParam::ShapeLinear::FractionToValue(double x, const IParam& p) const {
  return p.GetMin() + x * (p.GetMax() - p.GetMin());
}

double IParam::ShapeLinear::ValueToFraction(double v, const IParam& p) const {
  const double range = p.GetMax() - p.GetMin();
  // A zero range (min equal to max) gives 0 instead of dividing by zero.
  return range != 0.0 ? (v - p.GetMin()) / range : 0.0;
}

void IParam::ShapeExp::Init(const IParam& p) {
  // The log needs a positive lower bound. Example: min 20 and max 20000 give mAdd = ln 20 and mMul
  // = ln 1000, so x = 0.5 maps to 20 * sqrt(1000), about 632.5.
  const double lo = p.GetMin() > 0.0 ? p.GetMin() : 1e-8;
  mAdd = std::log(lo);
  mMul = std::log(p.GetMax() / lo);
}

double IParam::ShapeExp::FractionToValue(double x, const IParam&) const {
  return std::exp(x * mMul + mAdd);
}

double IParam::ShapeExp::ValueToFraction(double v, const IParam&) const {
  // mMul is 0 when max equals the lower bound, and that case returns 0 instead of dividing.
  return mMul != 0.0 ? (std::log(v) - mAdd) / mMul : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Configuration

IParam::IParam() : mShape(new ShapeLinear) {}

void IParam::ConfigureNumeric(const char* name, double defaultValue, double minValue, double maxValue,
                              double step, const char* label, int32_t flags, const char* group,
                              const Shape& shape, int32_t unit, DisplayFunc displayFunc) {
  // Each Configure method sets mType only while it is still kTypeNone, so ConfigureToggle's
  // kTypeBool survives its calls into ConfigureChoiceTexts and ConfigureNumeric.
  if (mType == kTypeNone) mType = kTypeDouble;
  CopyText(mName, name);
  CopyText(mLabel, label);
  CopyText(mGroup, group);
  mMin = minValue;
  // The range always spans at least one step. A one-entry choice passes max 0 with step 1, and
  // this gives max 1.
  mMax = std::fmax(maxValue, minValue + step);
  mStep = step;
  mDefault = defaultValue;
  mUnit = unit;
  mFlags = flags;
  mDisplayFunc = std::move(displayFunc);
  // The shape is cloned and initialised only after mMin and mMax are set, because ShapeExp::Init
  // reads them. The default is constrained last, once the step and flags are in place.
  mShape.reset(shape.Clone());
  mShape->Init(*this);
  mValue.exchange(Constrain(defaultValue));

  // Decimals follow the step: 0.01 -> 2, 1 -> 0, at most 6.
  double x = step;
  mPrecision = 0;
  while (std::isfinite(x) && x != std::floor(x) && mPrecision < 6) {
    ++mPrecision;
    x *= 10.0;
  }
}

void IParam::ConfigureChoiceTexts(const char* name, int defaultValue, int count, const char* label,
                                  int32_t flags, const char* group, const char* const* texts) {
  if (mType == kTypeNone) mType = kTypeEnum;
  ConfigureNumeric(name, defaultValue, 0.0, count - 1, 1.0, label, flags | kFlagStepped, group, ShapeLinear(),
                   kDefaultUnit, nullptr);
  // A null list, or a list whose first entry is null, adds no texts. Otherwise all count entries
  // are read.
  if (!texts || !texts[0]) return;
  for (int i = 0; i < count; ++i)
    AssignDisplayText(i, texts[i]);
}

void IParam::ConfigureChoice(const char* name, int defaultValue, const std::vector<const char*>& texts,
                             int32_t flags, const char* group) {
  if (mType == kTypeNone) mType = kTypeEnum;
  const int count = static_cast<int>(texts.size());
  ConfigureNumeric(name, defaultValue, 0.0, count - 1, 1.0, "", flags | kFlagStepped, group, ShapeLinear(),
                   kDefaultUnit, nullptr);
  for (int i = 0; i < count; ++i)
    AssignDisplayText(i, texts[static_cast<size_t>(i)]);
}

void IParam::ConfigureToggle(const char* name, bool defaultValue, const char* label, int32_t flags,
                             const char* group, const char* offText, const char* onText) {
  if (mType == kTypeNone) mType = kTypeBool;
  ConfigureChoiceTexts(name, defaultValue ? 1 : 0, 2, label, flags | kFlagStepped, group, nullptr);
  // ConfigureChoiceTexts gets null texts here, so these two records are the only display texts a
  // fresh toggle has.
  AssignDisplayText(0.0, offText);
  AssignDisplayText(1.0, onText);
}

void IParam::AssignDisplayText(double value, const char* text) {
  DisplayText record{};
  record.value = value;
  CopyText(record.text, text);
  // Records are only appended. A second record for the same value is never found by
  // LookupDisplayText, FormatValue or GetDisplayLabel, which all stop at the first match.
  mDisplayTexts.push_back(record);
}

// ---------------------------------------------------------------------------------------------
// Values

double IParam::Constrain(double v) const {
  // A non-finite value never reaches the store: NaN falls back to the default.
  if (std::isnan(v)) v = mDefault;
  if (IsStepped() && mStep != 0.0 && std::isfinite(v)) v = RoundHalfAway(v / mStep) * mStep;
  // Comparisons, not fmax/fmin: a value already in range comes back bit for bit (-0.0 stays
  // -0.0), so a loaded state reads back as it was written.
  if (v < mMin) v = mMin;
  if (v > mMax) v = mMax;
  if (std::isnan(v)) v = mMin; // a range built from NaN
  return v;
}

double IParam::FractionOfValue(double v) const {
  const double x = ValueToFraction(Constrain(v));
  // The negated test also sends a NaN fraction to 0.
  if (!(x > 0.0)) return 0.0;
  return x < 1.0 ? x : 1.0;
}

double IParam::SnapFraction(double x) const {
  if (!std::isfinite(x)) return FractionOfValue(Value());
  // Snapping goes through the real value so steps apply. Example: range 0..4, step 1, Stepped: x
  // 0.3 gives 1.2, which is constrained to 1 and returns 0.25. A non-finite x returns the current
  // value's fraction.
  return FractionOfValue(FractionToValue(x));
}

double IParam::GetDefault(bool normalised) const {
  return normalised ? FractionOfValue(mDefault) : mDefault;
}

bool IParam::Set(double v) {
  // Value() therefore only ever holds finite, constrained values; exchange serves as the atomic
  // store.
  if (!std::isfinite(v)) return false;
  mValue.exchange(Constrain(v));
  return true;
}

bool IParam::SetNormalized(double x) {
  if (!std::isfinite(x)) return false;
  return Set(FromNormalized(x));
}

// ---------------------------------------------------------------------------------------------
// Texts

const char* IParam::LookupDisplayText(double value) const {
  for (const DisplayText& d : mDisplayTexts)
    if (d.value == value) return d.text;
  return "";
}

const char* IParam::GetDisplayLabel() const {
  const double whole = std::trunc(Value());
  // The value is truncated before lookup. When a non-empty text stands for it, as with "on" for a
  // toggle at 1, the unit label is suppressed.
  for (const DisplayText& d : mDisplayTexts)
    if (d.value == whole && d.text[0]) return "";
  return mLabel;
}

void IParam::FormatValue(double value, bool normalised, TextBuffer& out, bool useDisplayTexts) const {
  // A normalised input is mapped and constrained first. A DisplayFunc then takes over all
  // formatting, ahead of display texts and precision.
  if (normalised) value = Constrain(FractionToValue(value));
  if (mDisplayFunc) {
    mDisplayFunc(value, out);
    return;
  }
  if (useDisplayTexts) {
    for (const DisplayText& d : mDisplayTexts) {
      if (d.value == value && d.text[0]) {
        out.Set(d.text);
        return;
      }
    }
  }
  // Only a non-finite value passed in directly reaches this: +inf becomes mMax and NaN becomes the
  // default.
  if (!std::isfinite(value)) value = Constrain(value);
  if (mFlags & kFlagNegateDisplay) value = -value;
  // Anything that shows as zero is shown unsigned: never "-0.00".
  const double half = 0.5 * std::pow(10.0, -mPrecision);
  // Example: precision 2 gives half = 0.005, so -0.004 is printed as "0.00".
  if (std::fabs(value) < half) value = 0.0;

  const int32_t maxLen = kMaxTextLength - 1;
  if (mPrecision == 0) {
    const double r = RoundHalfAway(value);
    out.FormatReplace(maxLen, "%.0f", r == 0.0 ? 0.0 : r);
  } else if ((mFlags & kFlagSignDisplay) && value != 0.0) {
    char format[16];
    std::snprintf(format, sizeof format, "%%+.%df", mPrecision);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    out.FormatReplace(maxLen, format, value);
#pragma GCC diagnostic pop
  } else {
    out.FormatReplace(maxLen, "%.*f", mPrecision, value);
  }
}

double IParam::ParseValueText(const char* text) const {
  if (!text) text = "";
  // Display texts match first, compared exactly and case-sensitively. An enum or bool with no
  // matching text gives 0.
  for (const DisplayText& d : mDisplayTexts)
    if (std::strcmp(d.text, text) == 0) return d.value;
  if (mType == kTypeEnum || mType == kTypeBool) return 0.0;
  double v = 0.0;
  // The end pointer is not checked, so trailing text such as " dB" is ignored, and unreadable text
  // reads as 0 before constraining. The negation mirrors FormatValue so shown text parses back.
  ReadDecimalNumber(text, v);
  if (mFlags & kFlagNegateDisplay) v = -v;
  return Constrain(v);
}

// ---------------------------------------------------------------------------------------------
// Number reading

bool ReadDecimalNumber(const char* text, double& value, const char** end) {
  value = 0.0;
  if (end) *end = text;
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';

  // Digits are gathered as an integer mantissa with a decimal exponent; at most 19
  // significant digits are kept, the rest only move the exponent.
  uint64_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  bool any = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    any = true;
    // Nineteen digits always fit a uint64_t, whose maximum is about 1.8e19. Leading zeros leave
    // the mantissa 0 and do not count.
    if (digits < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      if (mantissa) ++digits;
    } else {
      ++exponent;
    }
  }
  if (*p == '.') {
    ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
      any = true;
      if (digits < 19) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        if (mantissa) ++digits;
        // Fraction digits past the nineteenth are dropped without moving the exponent. Example:
        // "12.5" gives mantissa 125 and exponent -1.
        --exponent;
      }
    }
  }
  if (!any) return false;
  // An 'e' without digits after it is not consumed, so *end stays on the 'e'. Exponent digits stop
  // accumulating at 100000, which keeps e from overflowing.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = *q++ == '-';
    if (*q >= '0' && *q <= '9') {
      int e = 0;
      for (; *q >= '0' && *q <= '9'; ++q)
        if (e < 100000) e = e * 10 + (*q - '0');
      exponent += expNegative ? -e : e;
      p = q;
    }
  }
  double v = static_cast<double>(mantissa);
  if (mantissa != 0) {
    // Scale in two steps so 1e-320-ish values do not vanish early and exact powers stay exact.
    if (exponent > 308) {
      v = HUGE_VAL;
    } else if (exponent < -340) {
      v = 0.0;
    } else if (exponent < 0) {
      // Below -300 the division is split, so the intermediate power of ten stays within the double
      // range.
      v = exponent < -300 ? v / std::pow(10.0, -exponent - 300) / 1e300 : v / std::pow(10.0, -exponent);
    } else if (exponent > 0) {
      v *= std::pow(10.0, exponent);
    }
  }
  // A large mantissa times a permitted power can still overflow, and that result is also reported
  // as HUGE_VAL.
  if (!std::isfinite(v)) v = HUGE_VAL;
  value = negative ? -v : v;
  if (end) *end = p;
  return true;
}

} // namespace ifx
