/*
 * Wraps each IParam as a VST3 SDK Parameter and adds the host's bypass switch as a list parameter.
 * MakeInfo fixes the ParameterInfo once, at construction. Each conversion after that goes through
 * the wrapped IParam. Normalised values coming from the host pass through FromHost before any
 * look-up. The bypass class wraps the SDK's own list conversions the same way.
 */
#include "vst3/vst3_parameter.h"

#include <cmath>

#include "core/clamp.h"

#include "vst3/vst3_text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace ifx {

namespace {

// A double parameter reports 0 steps, meaning continuous. Other types report max minus min steps:
// an enum from 0 to 3 gives 3 steps, so four values. Title and units are cut to fit the 128-unit
// fields.
ParameterInfo MakeInfo(const IParam& p, ParamID id, UnitID unit) {
  ParameterInfo info{};
  info.id = id;
  Utf8ToUtf16(p.GetName(), info.title, 128);
  Utf8ToUtf16(p.GetLabel(), info.units, 128);
  info.stepCount = p.Type() == IParam::kTypeDouble ? 0 : static_cast<int32>(p.GetMax() - p.GetMin());
  info.defaultNormalizedValue = p.GetDefault(true);
  info.unitId = unit;
  info.flags = ParameterInfo::kCanAutomate;
  if (p.Type() == IParam::kTypeEnum) info.flags |= ParameterInfo::kIsList;
  return info;
}

// What the host hands the objects may be anything: a value that is not finite reads as 0 (the
// first entry, the minimum), one outside the range as the nearer end.
double FromHost(double normalised) {
  return std::isfinite(normalised) ? Clamp01(normalised) : 0.0;
}

} // namespace

// Precision and the current normalised value are copied from the IParam, so the host's first read
// matches the parameter's state.
IPluginVST3Parameter::IPluginVST3Parameter(IParam* param, ParamID id, UnitID unit)
    : Parameter(MakeInfo(*param, id, unit)), mParam(param) {
  precision = param->GetPrecision();
  valueNormalized = param->GetNormalized();
}

// The value is clamped first, then formatted by the IParam. The UTF-8 text is converted and cut to
// the 128-unit String128.
void IPluginVST3Parameter::toString(ParamValue normalised, String128 text) const {
  TextBuffer display;
  mParam->FormatValue(FromHost(normalised), true, display);
  Utf8ToUtf16(display.Get(), text, 128);
}

// The host's UTF-16 text becomes UTF-8, is parsed to a plain value by the IParam, and is then
// turned into its fraction of the range.
bool IPluginVST3Parameter::fromString(const TChar* text, ParamValue& normalised) const {
  TextBuffer utf8;
  Utf16ToUtf8(text, utf8);
  normalised = mParam->FractionOfValue(mParam->ParseValueText(utf8.Get()));
  return true;
}

ParamValue IPluginVST3Parameter::toPlain(ParamValue normalised) const {
  return mParam->FromNormalized(FromHost(normalised));
}

ParamValue IPluginVST3Parameter::toNormalized(ParamValue plain) const {
  return mParam->FractionOfValue(plain);
}

IPluginVST3BypassParameter::IPluginVST3BypassParameter()
    : StringListParameter(STR16("Bypass"), kBypassParamId, nullptr,
                          ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass,
                          kRootUnitId) {}

void IPluginVST3BypassParameter::toString(ParamValue normalised, String128 text) const {
  StringListParameter::toString(FromHost(normalised), text);
}

ParamValue IPluginVST3BypassParameter::toPlain(ParamValue normalised) const {
  return StringListParameter::toPlain(FromHost(normalised));
}

ParamValue IPluginVST3BypassParameter::toNormalized(ParamValue plain) const {
  // The SDK's result is clamped too, so the host never gets a normalised value outside 0..1.
  return FromHost(StringListParameter::toNormalized(plain));
}

} // namespace ifx
