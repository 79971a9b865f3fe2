// Module entry of the plug-in module: the class registration and the create function.
// DllMain, InitDll, ExitDll and GetPluginFactory live in module_entry.cpp; the create
// function is supplied by the file that knows the plug-in class (plugin_instance.cpp).
#pragma once

#include <cstdint>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace ifx {

inline constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The four words of the class identifier, in FUID order.
inline constexpr uint32_t kClassIdWords[4] = {FourCC("DAVR"), FourCC("ELKI"), FourCC("Dvlk"), FourCC("Qlrn")};

// Copies text into a fixed field: up to its NUL or the field size, zeros after it.
void CopyFixedText(char* field, int32_t fieldSize, const char* text);

// The factory record and the one class entry the module registers.
Steinberg::PFactoryInfo MakeFactoryInfo();
const Steinberg::PClassInfo2& GetClassEntry();

// Module folder (ends with a backslash; empty when unknown), set by DllMain.
const wchar_t* GetModuleFolder();
// Module handle as stored by DllMain.
void* GetModuleInstance();

} // namespace ifx

// Builds one plug-in object and returns its IAudioProcessor interface, or null.
Steinberg::FUnknown* CreateVST3PluginInstance(void* context);
