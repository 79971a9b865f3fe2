// IControlHostBase: what a control carries in the plug-in module only. Every control is a
// reference-counted SDK object (FObject, count 1 at construction) and a target of the host's
// context menu, so the host can hold it while its menu is up. Such a control is released,
// never deleted directly (graphics/icontrol.h: DestroyControl). UI thread only.
#pragma once

#include <cstdint>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

namespace ifx {

class IControlHostBase : public Steinberg::FObject, public Steinberg::Vst::IContextMenuTarget {
public:
  IControlHostBase() = default;
  IControlHostBase(const IControlHostBase&) = delete;
  IControlHostBase& operator=(const IControlHostBase&) = delete;
  ~IControlHostBase() override = default;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (obj && Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IContextMenuTarget::iid)) {
      addRef();
      *obj = static_cast<Steinberg::Vst::IContextMenuTarget*>(this);
      return Steinberg::kResultOk;
    }
    return FObject::queryInterface(iid, obj);
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
  Steinberg::uint32 PLUGIN_API release() override { return FObject::release(); }

  // The host's menu reports the chosen item by the tag it was given when the menu was filled.
  Steinberg::tresult PLUGIN_API executeMenuItem(Steinberg::int32 tag) override {
    try {
      OnHostMenuItemChosen(static_cast<int32_t>(tag));
    } catch (...) {
      return Steinberg::kInternalError;
    }
    return Steinberg::kResultOk;
  }

  static Steinberg::FClassID getFClassID() { return "IControl"; }
  Steinberg::FClassID isA() const override { return getFClassID(); }
  bool isA(Steinberg::FClassID s) const override { return isTypeOf(s, false); }
  bool isTypeOf(Steinberg::FClassID s, bool askBaseClass = true) const override {
    return classIDsEqual(s, getFClassID()) || (askBaseClass && FObject::isTypeOf(s, true));
  }

  // Overridden by IControl.
  virtual void OnHostMenuItemChosen(int32_t tag) {}
};

} // namespace ifx
