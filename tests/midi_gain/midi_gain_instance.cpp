// The MidiGain module's classes.
#include "tests/midi_gain/midi_gain.h"
#include "vst3/module_entry.h"

namespace ifx {

namespace {

template <class Plugin> Steinberg::FUnknown* Create(void*) {
  auto* plugin = CreatePluginInstance<Plugin>(InstanceInfo{});
  return plugin ? static_cast<Steinberg::Vst::IAudioProcessor*>(plugin) : nullptr;
}

const ModuleClass kClasses[] = {
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("MGan")}, "MidiGain", "Fx", "0.1.0",
     &Create<midigain::MidiGain>},
    {{FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("MGmm")}, "MidiGain Memo", "Fx", "0.1.0",
     &Create<midigain::MidiGainMemo>},
};

} // namespace

const ModuleDescription& GetModuleDescription() {
  static const ModuleDescription d{"DAVRELKIN", "", "", kClasses, 2};
  return d;
}

} // namespace ifx
