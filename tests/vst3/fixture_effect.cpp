// Create function of the entry-glue fixture module: a bare effect with no parameters,
// enough to check the factory and entry glue without the plug-in class.
#include <new>

#include "vst3/module_entry.h"
#include "vst3/single_component_effect.h"

Steinberg::FUnknown* CreateVST3PluginInstance(void*) {
  auto* effect = new (std::nothrow) ifx::SingleComponentEffect();
  return effect ? static_cast<Steinberg::Vst::IAudioProcessor*>(effect) : nullptr;
}
