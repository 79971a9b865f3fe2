/*
 * Builds the fixture plug-in for the wrapper tests. `MakeConfig` supplies a fixed configuration,
 * and the constructor sets up the three parameters, stores the defaults as the first preset, and
 * registers the editor factories. The layout attaches a backdrop and a key-logging control over
 * the whole 400 x 300 area. Processing mixes each connected output from the scaled main input plus
 * the side chain. Reset and parameter changes derive latency and tail length from the `Long`
 * toggle.
 */
#include "tests/vst3/fixture_plugin.h"

#include <limits>

#include "graphics/icontrol.h"
#include "graphics/popup_menu.h"
#include "graphics/win/igraphics_win.h"

namespace vst3fixture {

namespace {

// The configuration is passed to the base class before the constructor body runs, so the parameter
// count and preset count are fixed there. Only one of the two presets is filled in the
// constructor.
ifx::PluginConfig MakeConfig() {
  ifx::PluginConfig c;
  c.nParams = kParamCount;
  c.nPresets = 2;
  c.channelIOStr = "1-1 2-2 1.1-1 1.2-1 2.1-2 2.2-2";
  c.pluginName = c.productName = "Fixture";
  c.mfrName = "DAVRELKIN";
  c.vendorVersion = ifx::PackVersion(0, 1, 0);
  // The starting latency of 64 matches the short value `OnReset` sets when `Long` is off.
  c.latency = 64;
  c.hasEditor = 1;
  c.editorResizable = 1;
  c.editorWidth = 400;
  c.editorHeight = 300;
  // The resize limits bracket the 400 x 300 default size on both sides.
  c.minWidth = 393;
  c.maxWidth = 3540;
  c.minHeight = 266;
  c.maxHeight = 2400;
  return c;
}

using namespace ifx::igraphics;

// The first control takes no keys; it stands for the editor's backdrop.
class Backdrop : public IControl {
public:
  explicit Backdrop(const Rect& r) : IControl(r) {}
  void Draw(IGraphics&) override {}
};

class FixtureControl : public IControl {
public:
  // Construction and destruction keep `controlsAlive` in step, so tests can see whether the
  // editor's controls were all freed.
  explicit FixtureControl(const Rect& r) : IControl(r, kGain) { ++GetEditorLog().controlsAlive; }
  ~FixtureControl() override { --GetEditorLog().controlsAlive; }
  void Draw(IGraphics&) override {}
  bool OnKeyDown(float, float, const KeyEvent& key) override {
    GetEditorLog().keysDown.push_back(key.vk);
    return true;
  }
  // `mSub` is cleared before A and B are added, so repeated calls rebuild the submenu instead of
  // adding the two items again.
  void AddContextMenuItems(IPopupMenu& menu) override {
    mSub.Clear();
    mSub.AddItem("A");
    mSub.AddItem("B");
    menu.AddItem("One");
    // The submenu is given by address, so `mSub` must live as long as any menu that refers to it.
    menu.AddItem("Sub")->SetSubmenu(&mSub);
    menu.AddItem("Two");
  }
  void OnHostMenuItemChosen(int32_t tag) override { GetEditorLog().hostItems.push_back(tag); }

private:
  IPopupMenu mSub;
};

} // namespace

FixturePlugin::FixturePlugin(const ifx::InstanceInfo& info) : IPluginVST3(info, MakeConfig()) {
  GetParam(kGain)->ConfigureNumeric("Gain", 1.0, 0.0, 2.0, 0.01, "x", 0, "Level", ifx::IParam::ShapeLinear());
  GetParam(kMode)->ConfigureChoice("Mode", 0, {"One", "Two", "Three", "Four", "Five"}, 0, "Modes");
  GetParam(kLong)->ConfigureToggle("Long", false, "", 0, "Level", "short", "long");
  // The chunk holds the parameters at their just-configured defaults, so the preset named `First`
  // captures those defaults.
  ifx::StateBuffer chunk;
  SerializeParams(chunk);
  FillNextPreset("First", chunk);
  SetMakeGraphicsFunc(
      [this]() -> IGraphics* { return new IGraphicsWin(*this, GetEditorWidth(), GetEditorHeight(), 30); });
  SetLayoutFunc([](IGraphics* g) {
    // If the graphics context already has controls, the layout does nothing, so running it again
    // does not attach a second backdrop and control.
    if (g->NControls() != 0) return;
    g->AttachControl(new Backdrop(Rect(0, 0, 400, 300)));
    g->AttachControl(new FixtureControl(Rect(0, 0, 400, 300)));
  });
}

EditorLog& GetEditorLog() {
  static EditorLog log;
  return log;
}

void FixturePlugin::ProcessFrames(float** inputs, float** outputs, int32_t nFrames) {
  // While the host bypass is on, the gain is forced to 1 and the side chain is dropped. For
  // example, with Gain at 0.5, main at 0.2 and side chain at 0.1, the output is 0.2 when bypassed
  // and 0.2 otherwise (0.5 * 0.2 + 0.1).
  const float gain = GetHostBypass() ? 1.0f : static_cast<float>(GetParam(kGain)->Value());
  const bool side = !GetHostBypass();
  for (int32_t c = 0; c < 2; ++c) {
    // Outputs the host left unconnected are skipped and not written. Inputs 2 and 3 are read as
    // the side chain for output channels 0 and 1.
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
  // `Long` counts as on above 0.5 normalised. Latency is then 128 instead of 64.
  SetLatency(isLong ? 128 : 64);
  // Calling the change handler here recomputes the tail together with the latency.
  OnParamValueChanged(kLong);
}

void FixturePlugin::OnParamValueChanged(int32_t) {
  // The tail is the largest `int32` while `Long` is on, otherwise 100 samples. Any parameter index
  // recomputes it.
  SetTailSize(GetParam(kLong)->Value() > 0.5 ? std::numeric_limits<int32_t>::max() : 100);
}

} // namespace vst3fixture
