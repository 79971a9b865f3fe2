/*
 * Implements the module's class factory. The constructor takes the vendor record and the slot the
 * entry point reads, and AddClass fills a fixed table. The IPluginFactory2 methods then answer the
 * host from that table. createInstance matches the asked class ID against the table, builds the
 * object through the entry's create function, and returns only the interface the host asked for.
 * The reference count starts at one; the release that brings it to zero deletes the factory.
 */
#include "vst3/plugin_factory.h"

#include <cstring>
#include <new>

using namespace Steinberg;

namespace ifx {

PluginFactory::PluginFactory(const PFactoryInfo& info, std::atomic<PluginFactory*>* slot)
    : mInfo(info), mSlot(slot) {}

PluginFactory::~PluginFactory() {
  if (mSlot) {
    PluginFactory* self = this;
    // The exchange only succeeds while the slot still holds this factory, so a newer factory
    // stored there stays untouched.
    mSlot->compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  }
}

bool PluginFactory::AddClass(const PClassInfo2& info, CreateInstanceFunc create, void* context) {
  // A null create function is refused like a full table, and the count only grows on success.
  if (mClassCount >= kMaxClasses || !create) return false;
  mClasses[mClassCount++] = Entry{info, create, context};
  return true;
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
      FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid)) {
    // One reference per successful query, matched by the caller's release.
    addRef();
    *obj = static_cast<IPluginFactory2*>(this);
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef() {
  return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API PluginFactory::release() {
  // fetch_sub returns the value before the decrement, so left is the count after it; the caller
  // whose release reaches 0 deletes the factory.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  std::memcpy(info, &mInfo, sizeof(PFactoryInfo));
  return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() {
  return mClassCount;
}

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  if (!info) return kInvalidArgument;
  if (index < 0 || index >= mClassCount) return kInvalidArgument;
  const PClassInfo2& c = mClasses[index].info;
  *info = PClassInfo();
  std::memcpy(info->cid, c.cid, sizeof(TUID));
  info->cardinality = c.cardinality;
  std::memcpy(info->category, c.category, sizeof(info->category));
  std::memcpy(info->name, c.name, sizeof(info->name));
  return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (!info) return kInvalidArgument;
  if (index < 0 || index >= mClassCount) return kInvalidArgument;
  std::memcpy(info, &mClasses[index].info, sizeof(PClassInfo2));
  return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  for (int i = 0; i < mClassCount; ++i) {
    if (!FUnknownPrivate::iidEqual(cid, mClasses[i].info.cid)) continue;
    FUnknown* instance = mClasses[i].create(mClasses[i].context);
    // A create function that returns null is reported as kOutOfMemory.
    if (!instance) return kOutOfMemory;
    // The host's interface takes its own reference; ours goes, so a refused interface
    // leaves no object behind.
    const tresult r = instance->queryInterface(iid, obj);
    // For example, an object created with one reference rises to two after a successful query, and
    // this release leaves the host's one. On refusal it drops to zero here.
    instance->release();
    if (r != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  // No registered class ID matched.
  return kNoInterface;
}

} // namespace ifx
