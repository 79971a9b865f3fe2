/*
 * Helpers for presenting through GDI. There is a Wine probe checked once, and a hidden top-level
 * window that carries the GL context. FramebufferCopy reads changed rects out of the bound
 * framebuffer and draws them into a device context. gHiddenWindows counts the hidden windows, so
 * the window class is registered with the first and unregistered with the last.
 */
#include "graphics/win/gdi_present.h"

#include <algorithm>

#include "graphics/renderer/gl_loader.h"

namespace ifx {
namespace igraphics {

namespace {

constexpr const wchar_t* kHiddenClass = L"IPluginGLContextClass";
int32_t gHiddenWindows = 0;

} // namespace

bool RunningUnderWine() {
  // Computed once per process, on the first call.
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

HWND CreateHiddenGLWindow(HINSTANCE instance) {
  // Registers only when the count goes from 0 to 1. A failed creation takes back its increment,
  // and unregisters when it was the only one.
  if (gHiddenWindows++ == 0) {
    WNDCLASSW wc{};
    // Its own device context: the pixel format and the current GL context stay with it.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kHiddenClass;
    RegisterClassW(&wc);
  }
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kHiddenClass, L"", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, instance, nullptr);
  if (!window && --gHiddenWindows == 0) UnregisterClassW(kHiddenClass, instance);
  return window;
}

void DestroyHiddenGLWindow(HWND window) {
  if (!window) return;
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  DestroyWindow(window);
  if (--gHiddenWindows == 0) UnregisterClassW(kHiddenClass, instance);
}

void FramebufferCopy::Copy(HDC dc, const RECT* rects, int32_t n, int32_t fbW, int32_t fbH) {
  if (!dc || !rects || !gl.ReadPixels) return;
  if (gl.PixelStorei) gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int32_t i = 0; i < n; ++i) {
    const RECT& r = rects[i];
    if (r.right <= r.left || r.bottom <= r.top) continue;
    const LONG l = std::max<LONG>(r.left, 0), t = std::max<LONG>(r.top, 0);
    const LONG rr = std::min<LONG>(r.right, fbW), b = std::min<LONG>(r.bottom, fbH);
    // A rect reaching outside the framebuffer is painted black in full, then its inside part is
    // drawn over it. Example: a rect 100 wide starting at 0 with fbW 80 is blacked, then 80
    // columns are copied.
    if (l != r.left || t != r.top || rr != r.right || b != r.bottom)
      PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, BLACKNESS);
    if (rr <= l || b <= t) continue;
    const int32_t w = rr - l, h = b - t;
    mPixels.resize(static_cast<size_t>(w) * h * 4);
    // GL rows count from the bottom: the rect's last row is the first read, which is what a
    // bottom-up DIB wants; BGRA is the DIB's byte order.
    gl.ReadPixels(l, fbH - b, w, h, GL_BGRA, GL_UNSIGNED_BYTE, mPixels.data());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, l, t, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                      mPixels.data(), &info, DIB_RGB_COLORS);
  }
}

} // namespace igraphics
} // namespace ifx
