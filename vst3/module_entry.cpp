// DLL entry and the three exported module functions.
#include "vst3/module_entry.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "pluginterfaces/base/funknown.h"
#include "vst3/plugin_factory.h"

using namespace Steinberg;

namespace {

HINSTANCE gModuleInstance = nullptr;
wchar_t gModuleFolder[MAX_PATH + 1] = {};
std::atomic<int32_t> gModuleCount{0};
std::atomic<ifx::PluginFactory*> gFactory{nullptr};

bool InitModule() {
  // Resource look-ups go through the handle DllMain stored.
  return true;
}

bool DeinitModule() {
  return true;
}

void StoreModuleFolder(HINSTANCE instance) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
  gModuleFolder[0] = 0;
  if (n == 0 || n >= MAX_PATH) return;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash) return;
  slash[1] = 0;
  wcscpy(gModuleFolder, path);
}

} // namespace

namespace ifx {

void CopyFixedText(char* field, int32_t fieldSize, const char* text) {
  int32_t i = 0;
  if (text)
    for (; i < fieldSize && text[i]; ++i)
      field[i] = text[i];
  for (; i < fieldSize; ++i)
    field[i] = 0;
}

PFactoryInfo MakeFactoryInfo() {
  PFactoryInfo info;
  CopyFixedText(info.vendor, PFactoryInfo::kNameSize, "DAVRELKIN");
  CopyFixedText(info.url, PFactoryInfo::kURLSize, "https://www.davrelkin.com");
  CopyFixedText(info.email, PFactoryInfo::kEmailSize, "support@davrelkin.com");
  info.flags = PFactoryInfo::kUnicode;
  return info;
}

const PClassInfo2& GetClassEntry() {
  static const PClassInfo2 entry = [] {
    PClassInfo2 c;
    const FUID id(kClassIdWords[0], kClassIdWords[1], kClassIdWords[2], kClassIdWords[3]);
    id.toTUID(c.cid);
    c.cardinality = PClassInfo::kManyInstances;
    CopyFixedText(c.category, PClassInfo::kCategorySize, "Audio Module Class");
    CopyFixedText(c.name, PClassInfo::kNameSize, "Quilloran");
    c.classFlags = 2;
    CopyFixedText(c.subCategories, PClassInfo2::kSubCategoriesSize, "Fx|EQ");
    CopyFixedText(c.vendor, PClassInfo2::kVendorSize, nullptr);
    CopyFixedText(c.version, PClassInfo2::kVersionSize, "0.1.0");
    CopyFixedText(c.sdkVersion, PClassInfo2::kVersionSize, "VST 3.8.1");
    return c;
  }();
  return entry;
}

const wchar_t* GetModuleFolder() {
  return gModuleFolder;
}
void* GetModuleInstance() {
  return gModuleInstance;
}

} // namespace ifx

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModuleInstance = instance;
    StoreModuleFolder(instance);
  }
  return TRUE;
}

bool InitDll() {
  if (gModuleCount.fetch_add(1) == 0) return InitModule();
  return true;
}

bool ExitDll() {
  // Never below zero: an unmatched call is refused and changes nothing.
  int32_t count = gModuleCount.load();
  while (count > 0 && !gModuleCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return false;
  if (count == 1) return DeinitModule();
  return true;
}

IPluginFactory* PLUGIN_API GetPluginFactory() {
  if (ifx::PluginFactory* existing = gFactory.load(std::memory_order_acquire)) {
    existing->addRef();
    return existing;
  }
  auto* factory = new (std::nothrow) ifx::PluginFactory(ifx::MakeFactoryInfo(), &gFactory);
  if (!factory) return nullptr;
  factory->AddClass(ifx::GetClassEntry(), &CreateVST3PluginInstance, nullptr);
  gFactory.store(factory, std::memory_order_release);
  return factory;
}

} // extern "C"
