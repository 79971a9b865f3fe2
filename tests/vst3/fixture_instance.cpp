// The fixture module's one class.
#include "tests/vst3/fixture_plugin.h"
#include "vst3/module_entry.h"

namespace ifx {

namespace {

Steinberg::FUnknown* CreateFixture(void*) {
  auto* plugin = CreatePluginInstance<vst3fixture::FixturePlugin>(InstanceInfo{});
  return plugin ? static_cast<Steinberg::Vst::IAudioProcessor*>(plugin) : nullptr;
}

const ModuleClass kClasses[] = {
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("Fxtr")}, "Fixture", "Fx", "0.1.0", &CreateFixture},
};

} // namespace

const ModuleDescription& GetModuleDescription() {
  static const ModuleDescription d{"DAVRELKIN", "", "", kClasses, 1};
  return d;
}

} // namespace ifx
