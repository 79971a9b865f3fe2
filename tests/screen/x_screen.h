// What a person sees: the X screen under Wine, captured with `xwd -root` or with one XGetImage
// of the root (Wine starts a Unix program from CreateProcess; its environment carries the
// display), and pictures to hold against it.
//
//   Picture                 0x00RRGGBB pixels, top row first
//   CaptureXScreen(out)     -> "" on success, else what went wrong
//   CaptureXRoot(out, grabber)
//                           the same through the Unix program x_root_image at `grabber` (built
//                           beside this file): xwd reads windows of other visuals apart and
//                           shows some of Wine's windows black (popups such as tooltips, and
//                           top-level windows made once the process has an OpenGL context);
//                           this reads the screen as it is
//   ReadClient(window)      the window's own read-back: WM_PRINTCLIENT into a DIB
//   ScreenRect(window)      the window's client area in screen (= X root) coordinates
//   Compare(screen, at, picture) -> pixels of picture that the screen shows at `at` within
//                           2 levels per channel, and pixels of the screen area that are black
//   WaitForScreen(capture, at, picture, between, screen)
//                           captures until the screen shows the picture at `at` (bounded: frames
//                           may be late on a busy machine), calling `between` before each capture
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qntest {

struct Picture {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * w + x]; }
};

inline uint32_t ReadBig32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An XWD file of a 24-bit screen: 4 bytes per pixel, or 3 where xwd met windows of several
// visuals on the screen (Wine makes some) and wrote its own packed image.
inline std::string ParseXwd(const std::vector<unsigned char>& d, Picture& out) {
  if (d.size() < 100) return "the xwd file is too short";
  uint32_t f[25];
  for (int i = 0; i < 25; ++i)
    f[i] = ReadBig32(&d[4 * i]);
  const uint32_t headerSize = f[0], w = f[4], h = f[5], byteOrder = f[7], bpp = f[11], bpl = f[12];
  const uint32_t redMask = f[14], ncolors = f[19];
  const uint32_t bytes = bpp / 8;
  if ((bpp != 24 && bpp != 32) || redMask != 0xFF0000u || bpl < bytes * w)
    return "not a 24-bit true-colour screen";
  const size_t offset = headerSize + static_cast<size_t>(ncolors) * 12;
  if (w == 0 || h == 0 || d.size() < offset + static_cast<size_t>(bpl) * h)
    return "the xwd file is cut short";
  out.w = static_cast<int32_t>(w);
  out.h = static_cast<int32_t>(h);
  out.px.resize(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const unsigned char* p = &d[offset + static_cast<size_t>(y) * bpl + bytes * x];
      uint32_t v = 0;
      for (uint32_t b = 0; b < bytes; ++b)
        v |= uint32_t(p[b]) << (8 * (byteOrder == 0 ? b : bytes - 1 - b));
      out.px[static_cast<size_t>(y) * w + x] = v & 0xFFFFFFu;
    }
  return "";
}

// A binary PPM (P6) of 8-bit channels, as x_root_image writes it.
inline std::string ParsePpm(const std::vector<unsigned char>& d, Picture& out) {
  int w = 0, h = 0, max = 0, used = 0;
  const std::string head(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(d.size(), 64)));
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || w <= 0 || h <= 0 || max != 255)
    return "not an 8-bit binary PPM";
  const size_t offset = static_cast<size_t>(used) + 1; // one blank after the maximum
  if (d.size() < offset + static_cast<size_t>(w) * h * 3) return "the PPM file is cut short";
  out.w = w;
  out.h = h;
  out.px.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < out.px.size(); ++i) {
    const unsigned char* p = &d[offset + 3 * i];
    out.px[i] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  return "";
}

// Runs `command FILE` (a Unix command line) and reads FILE once the command has written it
// whole. The file's name is this process's and this moment's own.
inline std::string RunUnixCapture(const std::string& command, std::vector<unsigned char>& bytes) {
  char name[64];
  std::snprintf(name, sizeof(name), "qn-xscreen-%lu-%lu", GetCurrentProcessId(), GetTickCount());
  const std::string unixPath = std::string("/tmp/") + name;
  const std::string winPath = std::string("Z:\\tmp\\") + name;
  // Written under another name first: the Unix process cannot be waited for from here.
  std::string cmd =
      "/bin/sh -c \"" + command + " " + unixPath + ".part && mv " + unixPath + ".part " + unixPath + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "could not start /bin/sh";
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  std::FILE* f = nullptr;
  for (int i = 0; i < 3000 && !f; ++i) {
    f = std::fopen(winPath.c_str(), "rb");
    if (!f) Sleep(10);
  }
  if (!f) return "nothing was written in 30 s by: " + command;
  bytes.clear();
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  DeleteFileA(winPath.c_str());
  return "";
}

inline std::string CaptureXScreen(Picture& out) {
  std::vector<unsigned char> bytes;
  std::string error = RunUnixCapture("xwd -root -silent -out", bytes);
  if (!error.empty()) return error + " (is x11-apps installed and DISPLAY set?)";
  return ParseXwd(bytes, out);
}

inline std::string CaptureXRoot(Picture& out, const char* grabber) {
  std::vector<unsigned char> bytes;
  std::string error = RunUnixCapture(std::string("'") + grabber + "'", bytes);
  if (!error.empty()) return error;
  return ParsePpm(bytes, out);
}

inline Picture ReadClient(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  Picture img;
  img.w = r.right;
  img.h = r.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = img.w;
  info.bmiHeader.biHeight = -img.h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
  GdiFlush();
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  img.px.assign(p, p + static_cast<size_t>(img.w) * img.h);
  for (uint32_t& v : img.px)
    v &= 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return img;
}

inline RECT ScreenRect(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

struct Comparison {
  double matching = 0.0; // share of the picture's pixels the screen shows
  double black = 0.0;    // share of the screen area that is black
};

inline Comparison Compare(const Picture& screen, POINT at, const Picture& picture) {
  Comparison c;
  if (picture.w <= 0 || picture.h <= 0) return c;
  int64_t same = 0, black = 0;
  for (int32_t y = 0; y < picture.h; ++y)
    for (int32_t x = 0; x < picture.w; ++x) {
      const int32_t sx = at.x + x, sy = at.y + y;
      if (sx < 0 || sy < 0 || sx >= screen.w || sy >= screen.h) continue;
      const uint32_t a = screen.At(sx, sy), b = picture.At(x, y);
      if (a == 0) ++black;
      bool close = true;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 2 || d < -2) close = false;
      }
      if (close) ++same;
    }
  const double n = static_cast<double>(picture.w) * picture.h;
  c.matching = same / n;
  c.black = black / n;
  return c;
}

inline Comparison WaitForScreen(const std::function<std::string(Picture&)>& capture, POINT at,
                                const std::function<Picture()>& picture, const std::function<void()>& between,
                                Picture& screen, std::string& error, double enough = 0.999) {
  Comparison c;
  for (int round = 0; round < 20; ++round) {
    between();
    error = capture(screen);
    if (!error.empty()) return c;
    c = Compare(screen, at, picture());
    if (c.matching > enough) return c;
    Sleep(250);
  }
  return c;
}

} // namespace qntest
