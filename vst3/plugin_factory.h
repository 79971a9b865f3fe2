// The module's class factory: one vendor record and a short list of registered classes.
// The SDK copy we build against has no factory helper, so this is our own: it implements
// IPluginFactory and IPluginFactory2, matches class IDs before creating, and hands the host
// the interface it asked for. One reference count; deleting the factory clears the slot
// that GetPluginFactory reads, so a later call builds a new factory instead of reusing a
// freed one.
#pragma once

#include <atomic>

#include "pluginterfaces/base/ipluginbase.h"

namespace ifx {

// Builds one object and returns it with one reference held by the caller, or null.
using CreateInstanceFunc = Steinberg::FUnknown* (*)(void* context);

class PluginFactory : public Steinberg::IPluginFactory2 {
public:
  // slot, when given, is cleared (if it still points here) by the destructor.
  PluginFactory(const Steinberg::PFactoryInfo& info, std::atomic<PluginFactory*>* slot);
  virtual ~PluginFactory();

  // Returns false when the list is full.
  bool AddClass(const Steinberg::PClassInfo2& info, CreateInstanceFunc create, void* context);

  // FUnknown
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override;
  Steinberg::uint32 PLUGIN_API release() override;

  // IPluginFactory / IPluginFactory2
  Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
  Steinberg::int32 PLUGIN_API countClasses() override;
  Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
  Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                               void** obj) override;

private:
  static constexpr int kMaxClasses = 4;
  struct Entry {
    Steinberg::PClassInfo2 info;
    CreateInstanceFunc create;
    void* context;
  };

  std::atomic<Steinberg::uint32> mRefCount{1};
  Steinberg::PFactoryInfo mInfo;
  Entry mClasses[kMaxClasses];
  int mClassCount = 0;
  std::atomic<PluginFactory*>* mSlot;
};

} // namespace ifx
