// IPluginVST3View: the plug view the host shows the editor through. It forwards the host's
// window, size, scale and key calls to the plug-in's editor delegate, which opens the Windows
// editor window inside the host's parent window. It holds one reference on the plug-in for its
// whole life; the plug-in keeps a pointer to its current view (cleared when the view dies).
//
// Plugin provides: HasEditor, IsEditorResizable, GetEditorWidth/Height, SetEditorSize,
// OpenWindow, CloseWindow, ResizeToParentWindow, ConstrainEditorWindowSize, SetScreenScale, OnKeyDown,
// OnKeyUp, GetHost, addRef, release and ForgetView(view).
//
// Host UI thread only. Nothing is thrown out of these calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"
#include "vst3/view_keys.h"

namespace ifx {

template <class Plugin>
class IPluginVST3View : public Steinberg::CPluginView, public Steinberg::IPlugViewContentScaleSupport {
public:
  using TResult = Steinberg::tresult;

  explicit IPluginVST3View(Plugin& plug) : mPlug(plug) { mPlug.addRef(); }
  ~IPluginVST3View() override {
    // A host that lets go of a view it never removed still gets the editor window closed.
    if (isAttached()) removed();
    mPlug.ForgetView(this);
    mPlug.release();
  }

  Steinberg::IPlugFrame* GetFrame() const { return plugFrame; }
  // How many sizes the host has given through onSize: tells whether it answered a request.
  uint32_t HostSizeCount() const { return mHostSizes; }

  TResult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override {
    return mPlug.HasEditor() && IsHwnd(type) ? Steinberg::kResultOk : Steinberg::kResultFalse;
  }

  TResult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override {
    if (!mPlug.HasEditor()) return Steinberg::kResultFalse;
    if (IsHwnd(type)) {
      // An editor window that could not be made (no OpenGL 2, say) is no editor: the host
      // must not show an empty area as one.
      void* window = nullptr;
      try {
        window = mPlug.OpenWindow(parent);
        if (!window) mPlug.CloseWindow();
      } catch (...) {
        window = nullptr;
      }
      if (!window) return Steinberg::kResultFalse;
      systemWindow = parent;
      attachedToParent();
    }
    return Steinberg::kResultOk;
  }

  TResult PLUGIN_API removed() override {
    if (mPlug.HasEditor()) {
      try {
        mPlug.CloseWindow();
      } catch (...) {
      }
    }
    return CPluginView::removed();
  }

  TResult PLUGIN_API getSize(Steinberg::ViewRect* size) override {
    if (!mPlug.HasEditor()) return Steinberg::kResultFalse;
    if (!size) return Steinberg::kInvalidArgument;
    *size = Steinberg::ViewRect(0, 0, mPlug.GetEditorWidth(), mPlug.GetEditorHeight());
    return Steinberg::kResultOk;
  }

  TResult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override {
    if (!newSize || !mPlug.HasEditor() || !mPlug.IsEditorResizable()) return Steinberg::kResultFalse;
    rect = *newSize;
    ++mHostSizes;
    // The host sized the view: report that size from now on, or its next getSize would undo
    // the resize. Stored first, so a size the editor asks for while fitting itself wins.
    mPlug.SetEditorSize(newSize->getWidth(), newSize->getHeight());
    try {
      mPlug.ResizeToParentWindow(newSize->getWidth(), newSize->getHeight());
    } catch (...) {
      return Steinberg::kResultFalse;
    }
    return Steinberg::kResultOk;
  }

  TResult PLUGIN_API canResize() override {
    return mPlug.HasEditor() && mPlug.IsEditorResizable() ? Steinberg::kResultOk : Steinberg::kResultFalse;
  }

  // Only sizes the editor fills exactly: onSize then never has to ask the host for another.
  TResult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* r) override {
    if (!r) return Steinberg::kInvalidArgument;
    // In 64 bits: a host's rectangle may span more than 32 bits hold.
    auto clamp32 = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    int32_t w = clamp32(int64_t(r->right) - r->left);
    int32_t h = clamp32(int64_t(r->bottom) - r->top);
    try {
      mPlug.ConstrainEditorWindowSize(w, h);
    } catch (...) {
      return Steinberg::kResultFalse;
    }
    const int64_t right = int64_t(r->left) + w, bottom = int64_t(r->top) + h;
    if (right > INT32_MAX || bottom > INT32_MAX) return Steinberg::kInvalidArgument; // not representable
    r->right = static_cast<int32_t>(right);
    r->bottom = static_cast<int32_t>(bottom);
    return Steinberg::kResultOk;
  }

  TResult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                               Steinberg::int16 modifiers) override {
    return OnKey(key, keyCode, modifiers, true);
  }
  TResult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                             Steinberg::int16 modifiers) override {
    return OnKey(key, keyCode, modifiers, false);
  }

  TResult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override {
    try {
      mPlug.SetScreenScale(factor);
    } catch (...) {
    }
    return Steinberg::kResultOk;
  }

  TResult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    QUERY_INTERFACE(iid, obj, Steinberg::IPlugViewContentScaleSupport::iid,
                    Steinberg::IPlugViewContentScaleSupport)
    QUERY_INTERFACE(iid, obj, Steinberg::IPlugView::iid, Steinberg::IPlugView)
    return CPluginView::queryInterface(iid, obj);
  }
  REFCOUNT_METHODS(CPluginView)

private:
  static bool IsHwnd(Steinberg::FIDString type) {
    return type && std::strcmp(type, Steinberg::kPlatformTypeHWND) == 0;
  }

  TResult OnKey(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers, bool down) {
    igraphics::KeyEvent ev;
    if (!MakeHostKeyEvent(mPlug.GetHost(), key, keyCode, modifiers, ev)) return Steinberg::kResultFalse;
    bool handled = false;
    try {
      handled = down ? mPlug.OnKeyDown(ev) : mPlug.OnKeyUp(ev);
    } catch (...) {
      handled = false;
    }
    return handled ? Steinberg::kResultOk : Steinberg::kResultFalse;
  }

  Plugin& mPlug;
  uint32_t mHostSizes = 0;
};

} // namespace ifx
