// The module's create function: one plug-in object per call, built under a process-wide lock
// because constructors touch process-wide caches and statics.
#include <mutex>

#include "vst3/module_entry.h"
#include "vst3/plugin_vst3.h"

Steinberg::FUnknown* CreateVST3PluginInstance(void*) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  try {
    auto* plugin = new ifx::IPluginVST3();
    return static_cast<Steinberg::Vst::IAudioProcessor*>(plugin);
  } catch (...) {
    return nullptr;
  }
}
