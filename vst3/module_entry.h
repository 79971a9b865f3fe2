// Module entry of a plug-in module: DllMain, InitDll, ExitDll and GetPluginFactory (in
// module_entry.cpp) register the classes the module describes. The description and the create
// functions come from the one file that knows the module's plug-in classes.
#pragma once

#include <cstdint>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "vst3/plugin_factory.h"

namespace ifx {

inline constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// One class of the module: its identifier (four words, FUID order), texts and create function.
struct ModuleClass {
  uint32_t classIdWords[4];
  const char* name;
  const char* subCategories;
  const char* version;
  CreateInstanceFunc create;
};

struct ModuleDescription {
  const char* vendor;
  const char* url;
  const char* email;
  const ModuleClass* classes;
  int32_t classCount; // at most PluginFactory::kMaxClasses
};

// Supplied by the module's plug-in instance file.
const ModuleDescription& GetModuleDescription();

// Copies text into a fixed field: up to its NUL or the field size, zeros after it.
void CopyFixedText(char* field, int32_t fieldSize, const char* text);

// The factory record and the class entries the module registers.
Steinberg::PFactoryInfo MakeFactoryInfo();
Steinberg::PClassInfo2 MakeClassEntry(const ModuleClass& c);

} // namespace ifx
