// Presenting the editor through GDI where a GL child window's pixels never reach the screen.
//
// Under Wine on an X server the pixels an OpenGL child window draws stay off the screen (a
// top-level GL window shows them). There the editor window is a plain child window: the GL
// context lives on a window that is never shown, every frame is drawn into the main framebuffer
// as usual, and the rects that changed are read back from it and copied into the editor window
// with SetDIBitsToDevice. On Windows the editor window keeps its own GL context and swaps.
//
//   RunningUnderWine()                  -> ntdll exports wine_get_version (looked up once)
//   CreateHiddenGLWindow(instance)      -> a top-level window that is never shown, with a device
//                                          context of its own to carry the GL pixel format; null
//                                          on failure
//   DestroyHiddenGLWindow(window)       destroys it (its class goes with the last one)
//   FramebufferCopy::Copy(dc, rects, n, fbW, fbH)
//                                       reads each rect (window pixels, origin top left) from the
//                                       bound framebuffer of fbW x fbH pixels and draws it into dc
//                                       at the same place; the part of a rect outside the
//                                       framebuffer is painted black. GL context current.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace ifx {
namespace igraphics {

bool RunningUnderWine();

HWND CreateHiddenGLWindow(HINSTANCE instance);
void DestroyHiddenGLWindow(HWND window);

class FramebufferCopy {
public:
  void Copy(HDC dc, const RECT* rects, int32_t n, int32_t fbW, int32_t fbH);

private:
  std::vector<unsigned char> mPixels; // kept between frames: a steady editor allocates nothing
};

} // namespace igraphics
} // namespace ifx
