#include "graphics/platform_graphics.h"

#include "graphics/win/igraphics_win.h"

namespace ifx {
namespace igraphics {

namespace {

// The module this code is linked into: the plug-in module when the host loaded it, else the
// program. Its resources hold the editor's font and logo.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModule), &module))
    return GetModuleHandleW(nullptr);
  return module;
}

} // namespace

IGraphics* MakePlatformGraphics(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps, float scale) {
  try {
    IGraphicsWin* graphics = new IGraphicsWin(dlg, w, h, fps, scale);
    graphics->SetResourceModule(ThisModule());
    return graphics;
  } catch (...) {
    return nullptr; // the editor stays closed
  }
}

} // namespace igraphics
} // namespace ifx
