#include "tests/vst3/fixture_plugin.h"

#include <limits>

namespace vst3fixture {

namespace {

ifx::PluginConfig MakeConfig() {
  ifx::PluginConfig c;
  c.nParams = kParamCount;
  c.nPresets = 2;
  c.channelIOStr = "1-1 2-2 1.1-1 1.2-1 2.1-2 2.2-2";
  c.pluginName = c.productName = "Fixture";
  c.mfrName = "DAVRELKIN";
  c.vendorVersion = ifx::PackVersion(0, 1, 0);
  c.latency = 64;
  return c;
}

} // namespace

FixturePlugin::FixturePlugin(int32_t api)
    : IPluginAPIBase(MakeConfig(), api), IPluginProcessor(MakeConfig()) {
  GetParam(kGain)->ConfigureNumeric("Gain", 1.0, 0.0, 2.0, 0.01, "x", 0, "Level", ifx::IParam::ShapeLinear());
  GetParam(kMode)->ConfigureChoice("Mode", 0, {"One", "Two", "Three", "Four", "Five"}, 0, "Modes");
  GetParam(kLong)->ConfigureToggle("Long", false, "", 0, "Level", "short", "long");
  ifx::StateBuffer chunk;
  SerializeParams(chunk);
  FillNextPreset("First", chunk);
}

void FixturePlugin::ProcessFrames(float** inputs, float** outputs, int32_t nFrames) {
  const float gain = mHostBypass.load() ? 1.0f : static_cast<float>(GetParam(kGain)->Value());
  const bool side = !mHostBypass.load();
  for (int32_t c = 0; c < 2; ++c) {
    if (!IsChannelConnected(ifx::kOutput, c)) continue;
    const float* main = inputs[c];
    const float* sc = inputs[2 + c];
    for (int32_t i = 0; i < nFrames; ++i)
      outputs[c][i] = gain * main[i] + (side ? sc[i] : 0.0f);
  }
}

void FixturePlugin::OnReset() {
  mResets.fetch_add(1);
  const bool isLong = GetParam(kLong)->Value() > 0.5;
  SetLatency(isLong ? 128 : 64);
  OnParamValueChanged(kLong);
}

void FixturePlugin::OnParamValueChanged(int32_t) {
  SetTailSize(GetParam(kLong)->Value() > 0.5 ? std::numeric_limits<int32_t>::max() : 100);
}

} // namespace vst3fixture
