// One automatable parameter: kind, names, range, step, default, the current value (atomic),
// the real <-> normalised (0..1) mapping and the texts its values are shown with.
//
//   ConfigureNumeric / ConfigureChoice / ConfigureToggle  set up once, on the UI thread
//   Constrain(v)         round to the step (Stepped), clamp; never returns a non-finite value
//   Set(v) / SetNormalized(x)  store Constrain(...) atomically; non-finite input is ignored
//   Value() / GetNormalized()  one atomic load; safe from any thread
//   FormatValue / ParseValueText  value <-> text, locale independent
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/buffers.h"

namespace ifx {

class IParam {
public:
  enum EParamType : int32_t { kTypeNone = 0, kTypeBool = 1, kTypeInt = 2, kTypeEnum = 3, kTypeDouble = 4 };
  enum EFlags : int32_t { kFlagsNone = 0, kFlagStepped = 2, kFlagNegateDisplay = 4, kFlagSignDisplay = 8 };
  static constexpr int32_t kDefaultUnit = 21;
  static constexpr int32_t kMaxTextLength = 32; // including the NUL

  using DisplayFunc = std::function<void(double value, TextBuffer& out)>;

  // Real <-> normalised mapping. No clamping happens inside a shape: callers clamp.
  class Shape {
  public:
    virtual ~Shape() = default;
    virtual Shape* Clone() const = 0;
    virtual void Init(const IParam& param) {}
    virtual int32_t GetType() const = 0;
    virtual double FractionToValue(double x, const IParam& param) const = 0;
    virtual double ValueToFraction(double v, const IParam& param) const = 0;
  };

  class ShapeLinear : public Shape {
  public:
    Shape* Clone() const override { return new ShapeLinear(*this); }
    int32_t GetType() const override { return 0; }
    double FractionToValue(double x, const IParam& p) const override;
    double ValueToFraction(double v, const IParam& p) const override;
  };

  // exp(x * mul + add); coefficients fixed at Init from min (1e-8 when not above 0) and max.
  class ShapeExp : public Shape {
  public:
    Shape* Clone() const override { return new ShapeExp(*this); }
    void Init(const IParam& p) override;
    int32_t GetType() const override { return 1; }
    double FractionToValue(double x, const IParam& p) const override;
    double ValueToFraction(double v, const IParam& p) const override;

  private:
    double mMul = 1.0;
    double mAdd = 0.0;
  };

  struct DisplayText {
    double value;
    char text[kMaxTextLength];
  };

  IParam();
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // --- Configuration (UI thread, during construction) ---------------------------------------
  void ConfigureNumeric(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label = "", int32_t flags = 0, const char* group = "",
                        const Shape& shape = ShapeLinear(), int32_t unit = kDefaultUnit,
                        DisplayFunc displayFunc = nullptr);
  void ConfigureChoice(const char* name, int defaultValue, const std::vector<const char*>& texts,
                       int32_t flags = 0, const char* group = "");
  // texts may be null (no display texts) or hold count entries.
  void ConfigureChoiceTexts(const char* name, int defaultValue, int count, const char* label, int32_t flags,
                            const char* group, const char* const* texts);
  void ConfigureToggle(const char* name, bool defaultValue, const char* label = "", int32_t flags = 0,
                       const char* group = "", const char* offText = "off", const char* onText = "on");
  // Appends a (value, text) record; never replaces an existing one. Text is cut at 31 bytes.
  void AssignDisplayText(double value, const char* text);

  // --- Values --------------------------------------------------------------------------------
  double Constrain(double v) const;
  double FractionOfValue(double v) const; // normalised, clamped to [0, 1]
  double SnapFraction(double x) const;
  double FromNormalized(double x) const { return Constrain(FractionToValue(x)); }
  double FractionToValue(double x) const { return mShape->FractionToValue(x, *this); }
  double ValueToFraction(double v) const { return mShape->ValueToFraction(v, *this); }
  double GetDefault(bool normalised = false) const;

  double Value() const { return mValue.load(); }
  double GetNormalized() const { return FractionOfValue(Value()); }
  // Return false (and change nothing) for a non-finite input.
  bool Set(double v);
  bool SetNormalized(double x);
  bool SetToDefault() { return Set(mDefault); }

  // --- Texts ---------------------------------------------------------------------------------
  uint32_t GetDisplayTextCount() const { return static_cast<uint32_t>(mDisplayTexts.size()); }
  const DisplayText* GetDisplayText(uint32_t i) const {
    return i < mDisplayTexts.size() ? &mDisplayTexts[i] : nullptr;
  }
  const char* LookupDisplayText(double value) const;
  const char* GetDisplayLabel() const;
  void FormatValue(double value, bool normalised, TextBuffer& out, bool useDisplayTexts = true) const;
  void GetDisplay(TextBuffer& out, bool useDisplayTexts = true) const {
    FormatValue(Value(), false, out, useDisplayTexts);
  }
  double ParseValueText(const char* text) const;

  // --- Properties ----------------------------------------------------------------------------
  int32_t Type() const { return mType; }
  int32_t Unit() const { return mUnit; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  int32_t GetPrecision() const { return mPrecision; }
  int32_t GetFlags() const { return mFlags; }
  bool IsStepped() const { return (mFlags & kFlagStepped) != 0; }
  const char* GetName() const { return mName; }
  const char* GetLabel() const { return mLabel; }
  const char* GetGroup() const { return mGroup; }
  const Shape& GetShape() const { return *mShape; }

private:
  int32_t mType = kTypeNone;
  int32_t mUnit = kDefaultUnit;
  std::atomic<double> mValue{0.0};
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int32_t mPrecision = 0;
  int32_t mFlags = 0;
  char mName[kMaxTextLength] = {};
  char mLabel[kMaxTextLength] = {};
  char mGroup[kMaxTextLength] = {};
  std::unique_ptr<Shape> mShape;
  DisplayFunc mDisplayFunc;
  std::vector<DisplayText> mDisplayTexts;
};

// Reads a leading decimal number ("-12.5", "3e2", ".5") independent of the C locale, after
// optional blanks. No hex, no inf/nan. Returns false (value 0, *end = text) when none is there.
bool ReadDecimalNumber(const char* text, double& value, const char** end = nullptr);

} // namespace ifx
