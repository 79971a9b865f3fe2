/*
 * Sets up a real OpenGL context for pixel tests: a small, never-shown window with an RGBA,
 * double-buffered pixel format with 24 depth and 8 stencil bits, a WGL context made current on its
 * DC, and the global GL table loaded through WinGLLookup. Each step stops at the first failure and
 * leaves a message in mError; mOk is set only after all of them pass. The destructor undoes
 * whatever was created, context first, then DC, then window. ReadBack reads the framebuffer
 * through the loaded table, so it needs a context that is Ok, and WritePng saves the result with
 * stb_image_write.
 */
#include "tests/graphics/renderer/gl_test_context.h"

#include <windows.h>

#include <cstring>

#include "graphics/renderer/gl_loader.h"
#include "graphics/win/gl_lookup_win.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

using namespace ifx::igraphics;

namespace qn_test {

namespace {
const wchar_t kClassName[] = L"QuilloranGLTest";
}

GLTestContext::GLTestContext() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  // CS_OWNDC gives the window a private DC, so the pixel format set on it stays in place for the
  // context's lifetime.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc); // a second fixture finds it registered
  HWND window = CreateWindowExW(0, kClassName, L"GL test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                nullptr, instance, nullptr);
  mWindow = window;
  if (!window) {
    mError = "CreateWindowExW failed";
    return;
  }
  HDC dc = GetDC(window);
  mDC = dc;
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
    mError = "no pixel format";
    return;
  }
  HGLRC rc = wglCreateContext(dc);
  mGLRC = rc;
  if (!rc || !wglMakeCurrent(dc, rc)) {
    mError = "no WGL context";
    return;
  }
  if (!LoadGL(WinGLLookup, nullptr)) {
    mError = "LoadGL failed";
    return;
  }
  mOk = true;
}

GLTestContext::~GLTestContext() {
  if (mGLRC) {
    // The context is released from the thread before it is deleted.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(mGLRC));
  }
  if (mDC) ReleaseDC(static_cast<HWND>(mWindow), static_cast<HDC>(mDC));
  if (mWindow) DestroyWindow(static_cast<HWND>(mWindow));
}

Pixels ReadBack(int32_t w, int32_t h) {
  Pixels p;
  p.w = w;
  p.h = h;
  std::vector<unsigned char> raw(static_cast<size_t>(w) * h * 4);
  // An alignment of 1 packs rows at exactly w*4 bytes, the stride the copy loop assumes. GL
  // returns the bottom row first, so output row y takes raw row h-1-y; with h 64, row 0 comes from
  // raw row 63.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  p.rgba.resize(raw.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&p.rgba[y * row], &raw[(h - 1 - y) * row], row);
  return p;
}

bool WritePng(const char* path, const Pixels& pixels) {
  // Tightly packed RGBA, so the stride is w*4. Returns true when stbi_write_png reports success
  // with a nonzero result.
  return stbi_write_png(path, pixels.w, pixels.h, 4, pixels.rgba.data(), pixels.w * 4) != 0;
}

} // namespace qn_test
