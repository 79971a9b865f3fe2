/*
 * Renders a window's client area into a 32-bit top-down DIB and writes it as a PNG with
 * stb_image_write. PrintWindow draws the window, and then each visible direct child is printed at
 * its place in the client area. If PrintWindow fails, BitBlt copies the pixels from the window's
 * device context instead. The pixels are turned from BGRX into opaque RGBA before encoding, and a
 * failed write deletes the file.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_files.h"
#include "app/app_win.h"
#include "app/win_text.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace ifx {

namespace {

struct PrintChildren {
  HWND parent;
  HDC dc;
};

BOOL CALLBACK PrintChild(HWND child, LPARAM lParam) {
  const PrintChildren* p = reinterpret_cast<const PrintChildren*>(lParam);
  // EnumChildWindows visits every descendant, so deeper ones are skipped here; PRF_CHILDREN on
  // their direct-child ancestor prints them.
  if (GetParent(child) != p->parent || !IsWindowVisible(child)) return TRUE;
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, p->parent, reinterpret_cast<POINT*>(&r), 2);
  POINT old;
  // The viewport origin is moved so the child draws at its position in the parent's client
  // coordinates, and then it is restored.
  SetViewportOrgEx(p->dc, r.left, r.top, &old);
  SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(p->dc), PRF_CLIENT | PRF_CHILDREN);
  SetViewportOrgEx(p->dc, old.x, old.y, nullptr);
  return TRUE;
}

} // namespace

bool CaptureWindowToPng(HWND window, const char* path) {
  if (!window || !path || !*path) return false;
  RECT rc;
  if (!GetClientRect(window, &rc)) return false;
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  HDC windowDC = GetDC(window);
  if (!windowDC) return false;

  bool ok = false;
  HDC memDC = CreateCompatibleDC(windowDC);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h; // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = memDC ? CreateDIBSection(windowDC, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(memDC, dib);
    bool drawn = PrintWindow(window, memDC, 3) != 0; // client only, full content
    if (drawn) {
      PrintChildren pc{window, memDC};
      EnumChildWindows(window, PrintChild, reinterpret_cast<LPARAM>(&pc));
    } else {
      drawn = BitBlt(memDC, 0, 0, w, h, windowDC, 0, 0, SRCCOPY) != 0;
    }
    // Pending GDI drawing is flushed so it reaches the DIB bits before they are read.
    GdiFlush();
    SelectObject(memDC, old);
    if (drawn) {
      unsigned char* px = static_cast<unsigned char*>(bits);
      const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
      // GDI stores each pixel as B, G, R, X. Swapping bytes 0 and 2 and setting the fourth byte to
      // 255 gives opaque RGBA.
      for (size_t i = 0; i < n; ++i) {
        unsigned char* p = px + 4 * i;
        const unsigned char b = p[0];
        p[0] = p[2];
        p[2] = b;
        p[3] = 255;
      }
      int len = 0;
      // The row stride is 4 * w because rows of a 32-bit DIB need no padding.
      unsigned char* png = stbi_write_png_to_mem(px, 4 * w, w, h, 4, &len);
      if (png && len > 0) {
        if (std::FILE* f = OpenFileUtf8(path, "wb")) {
          const bool written = std::fwrite(png, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len);
          const bool closed = std::fclose(f) == 0;
          // Both the write and the close must succeed. Otherwise the file is deleted so no
          // truncated PNG is left behind.
          ok = written && closed;
          if (!ok) DeleteFileW(Utf8ToWide(path).c_str());
        }
      }
      STBIW_FREE(png);
    }
  }
  if (dib) DeleteObject(dib);
  if (memDC) DeleteDC(memDC);
  ReleaseDC(window, windowDC);
  return ok;
}

} // namespace ifx
