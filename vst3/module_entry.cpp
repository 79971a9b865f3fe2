// DLL entry and the three exported module functions.
#include "vst3/module_entry.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "pluginterfaces/base/funknown.h"

using namespace Steinberg;

namespace {

// Counts InitDll calls not yet matched by ExitDll: only the first InitDll runs InitModule, and
// only the ExitDll that takes the count from 1 to 0 runs DeinitModule.
std::atomic<int32_t> gModuleCount{0};
// The factory GetPluginFactory hands out; it holds no reference of its own, and the factory's
// destructor clears it.
std::atomic<ifx::PluginFactory*> gFactory{nullptr};

// Resource look-ups find the module by address (the graphics layer): nothing to set up.
bool InitModule() {
  return true;
}

bool DeinitModule() {
  return true;
}

} // namespace

namespace ifx {

// Copies at most fieldSize characters and zero-fills the rest: with fieldSize 4, "ab" gives a, b,
// 0, 0, while "abcdef" gives a, b, c, d with no terminator left. A null text gives all zeros.
void CopyFixedText(char* field, int32_t fieldSize, const char* text) {
  int32_t i = 0;
  if (text)
    for (; i < fieldSize && text[i]; ++i)
      field[i] = text[i];
  for (; i < fieldSize; ++i)
    field[i] = 0;
}

PFactoryInfo MakeFactoryInfo() {
  const ModuleDescription& d = GetModuleDescription();
  PFactoryInfo info;
  CopyFixedText(info.vendor, PFactoryInfo::kNameSize, d.vendor);
  CopyFixedText(info.url, PFactoryInfo::kURLSize, d.url);
  CopyFixedText(info.email, PFactoryInfo::kEmailSize, d.email);
  info.flags = PFactoryInfo::kUnicode;
  return info;
}

PClassInfo2 MakeClassEntry(const ModuleClass& m) {
  PClassInfo2 c;
  // The four words, in FUID order, become the 16-byte class ID the host matches in createInstance.
  const FUID id(m.classIdWords[0], m.classIdWords[1], m.classIdWords[2], m.classIdWords[3]);
  id.toTUID(c.cid);
  c.cardinality = PClassInfo::kManyInstances;
  CopyFixedText(c.category, PClassInfo::kCategorySize, "Audio Module Class");
  CopyFixedText(c.name, PClassInfo::kNameSize, m.name);
  c.classFlags = 2;
  CopyFixedText(c.subCategories, PClassInfo2::kSubCategoriesSize, m.subCategories);
  CopyFixedText(c.vendor, PClassInfo2::kVendorSize, nullptr);
  CopyFixedText(c.version, PClassInfo2::kVersionSize, m.version);
  CopyFixedText(c.sdkVersion, PClassInfo2::kVersionSize, "VST 3.8.1");
  return c;
}

} // namespace ifx

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}

bool InitDll() {
  // fetch_add returns the value before the increment, so only the call that finds 0 initialises
  // the module.
  if (gModuleCount.fetch_add(1) == 0) return InitModule();
  return true;
}

bool ExitDll() {
  // Never below zero: an unmatched call is refused and changes nothing.
  int32_t count = gModuleCount.load();
  // On a failed exchange count is reloaded with the current value. The loop stops either after a
  // successful decrement or when the count is already 0 or less.
  while (count > 0 && !gModuleCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return false;
  // count holds the value before the decrement, so 1 means this call removed the last use.
  if (count == 1) return DeinitModule();
  return true;
}

IPluginFactory* PLUGIN_API GetPluginFactory() {
  // Each caller receives its own reference, so each must release once.
  if (ifx::PluginFactory* existing = gFactory.load(std::memory_order_acquire)) {
    existing->addRef();
    return existing;
  }
  // A new factory starts with one reference, which goes to the caller. When the last release
  // deletes it, its destructor clears gFactory, and a later call builds a fresh factory.
  auto* factory = new (std::nothrow) ifx::PluginFactory(ifx::MakeFactoryInfo(), &gFactory);
  if (!factory) return nullptr;
  const ifx::ModuleDescription& d = ifx::GetModuleDescription();
  // Built once: the entries outlive every factory.
  static const std::vector<PClassInfo2> entries = [&d] {
    std::vector<PClassInfo2> list;
    for (int32_t i = 0; i < d.classCount; ++i)
      list.push_back(ifx::MakeClassEntry(d.classes[i]));
    return list;
  }();
  // Entries and d.classes share indices because both come from the same description in the same
  // order. AddClass takes at most kMaxClasses of them.
  for (size_t i = 0; i < entries.size(); ++i)
    factory->AddClass(entries[i], d.classes[i].create, nullptr);
  gFactory.store(factory, std::memory_order_release);
  return factory;
}

} // extern "C"
