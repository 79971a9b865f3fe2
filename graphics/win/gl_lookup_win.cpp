#include "graphics/win/gl_lookup_win.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "graphics/renderer/gl_loader.h"

namespace ifx::igraphics {

void* WinGLLookup(const char* name, void* /*user*/) {
  if (!name) return nullptr;
  PROC proc = wglGetProcAddress(name);
  const intptr_t value = reinterpret_cast<intptr_t>(proc);
  // Some drivers answer 1, 2, 3 or -1 instead of null for what they do not export.
  if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1) {
    HMODULE module = GetModuleHandleW(L"opengl32.dll");
    if (!module) module = LoadLibraryW(L"opengl32.dll");
    proc = module ? GetProcAddress(module, name) : nullptr;
  }
  return reinterpret_cast<void*>(proc);
}

bool EnsureGLEntryPoints() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // Loaded once for the process: every editor window draws through the same table, so a later
  // window never refills (or empties) it under the open ones.
  if (gl.hasShaders && gl.hasFramebuffers) return true;
  return LoadGL(WinGLLookup, nullptr) && gl.hasShaders && gl.hasFramebuffers;
}

} // namespace ifx::igraphics
