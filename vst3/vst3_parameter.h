// Host-side parameter objects: one per IParam (identifier = parameter index) and the host
// bypass switch (identifier 65536). Conversions go through the wrapped IParam.
#pragma once

#include "core/param.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace ifx {

constexpr Steinberg::Vst::ParamID kBypassParamId = 65536;

class IPluginVST3Parameter : public Steinberg::Vst::Parameter {
public:
  IPluginVST3Parameter(IParam* param, Steinberg::Vst::ParamID id, Steinberg::Vst::UnitID unit);

  void toString(Steinberg::Vst::ParamValue normalised, Steinberg::Vst::String128 text) const override;
  bool fromString(const Steinberg::Vst::TChar* text, Steinberg::Vst::ParamValue& normalised) const override;
  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalised) const override;
  Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

  OBJ_METHODS(IPluginVST3Parameter, Parameter)

private:
  IParam* mParam;
};

class IPluginVST3BypassParameter : public Steinberg::Vst::StringListParameter {
public:
  IPluginVST3BypassParameter();

  // A value that is not finite reads as the first entry and one out of range as the nearer
  // one, instead of reaching the SDK's list look-up (whose float-to-int conversion is
  // undefined for NaN).
  void toString(Steinberg::Vst::ParamValue normalised, Steinberg::Vst::String128 text) const override;
  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalised) const override;
  Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

  OBJ_METHODS(IPluginVST3BypassParameter, StringListParameter)
};

} // namespace ifx
