#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/app_files.h"
#include "app/app_win.h"

#include <shellapi.h>
#include "app/standalone_runner.h"
#include "app/win_text.h"
#include "graphics/igraphics.h"
#include "resources/resource.h"

namespace ifx {

HINSTANCE gInstance = nullptr;
UINT gWheelMessage = 0;
HWND gMainDialog = nullptr;
int gExitCode = 0;

namespace {

constexpr UINT_PTR kScreenshotTimer = 1001;
constexpr UINT kScreenshotDelayMs = 500;
constexpr const char* kProductName = "Quilloran";

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Frame sizes of the dialog: window rectangle minus client rectangle.
void FrameSize(HWND dlg, int& fw, int& fh) {
  RECT wr, cr;
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  fw = (wr.right - wr.left) - (cr.right - cr.left);
  fh = (wr.bottom - wr.top) - (cr.bottom - cr.top);
}

// The editor's size in window pixels; the plug-in's editor size at the window's scale (or the
// given one) when no editor is open, or when asked for the open editor at another screen scale.
void EditorPixelSize(HWND dlg, int& w, int& h, float scaleOverride = 0.f, bool atOverride = false) {
  StandaloneRunner* runner = StandaloneRunner::Get();
  IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
  if (!plugin) {
    w = h = 0;
    return;
  }
  if (igraphics::IGraphics* ui = plugin->GetUI()) {
    int32_t pw = 0, ph = 0;
    igraphics::EditorWindowSize(ui->Width(), ui->Height(), ui->GetDrawScale(),
                                atOverride && scaleOverride > 0.f ? scaleOverride : ui->GetWindowScale(), pw,
                                ph);
    w = pw;
    h = ph;
    return;
  }
  const float s = scaleOverride > 0.f ? scaleOverride : GetWindowScaleOf(dlg);
  w = static_cast<int>(std::ceil(plugin->GetEditorWidth() * s));
  h = static_cast<int>(std::ceil(plugin->GetEditorHeight() * s));
}

// Why a screenshot file could not be written there, in words for the person who chose the path.
std::string ScreenshotFailureReason(const std::string& path) {
  const std::wstring w = Utf8ToWide(path);
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return "it is a folder";
  const size_t slash = w.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 0) {
    const DWORD folder = GetFileAttributesW(w.substr(0, slash).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY))
      return "its folder does not exist";
  }
  return "the file could not be created or written";
}

void SaveScreenshotFromMenu(HWND dlg) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_s(&local, &now);
  std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
  std::string temp;
  GetTempFolder(temp);
  char path[512];
  std::snprintf(path, sizeof(path), "%s%s_screenshot_%s.png", temp.c_str(), kProductName, stamp);
  if (!CaptureWindowToPng(dlg, path)) {
    ShowMessageBox(dlg, "Failed to save screenshot", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  char text[640];
  std::snprintf(text, sizeof(text), "Screenshot saved to:\n%s\n\nOpen it?", path);
  if (ShowMessageBox(dlg, text, "Screenshot Saved", MB_YESNO | MB_ICONINFORMATION) == IDYES)
    ShellExecuteW(dlg, L"open", Utf8ToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void OnCommand(HWND dlg, int id) {
  StandaloneRunner* runner = StandaloneRunner::Get();
  IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
  switch (id) {
  case ID_ABOUT:
    if (!plugin || !plugin->OnAboutBoxRequest()) {
      const std::string text =
          std::string("Quilloran, a twelve-band dynamic equaliser by DAVRELKIN\nBuilt ") + __DATE__ + " " +
          __TIME__;
      ShowMessageBox(dlg, text.c_str(), kProductName, MB_OK);
    }
    break;
  case ID_PREFERENCES:
    if (DialogBoxParamW(gInstance, MAKEINTRESOURCEW(IDD_PREFERENCES), dlg, PreferencesDlgProc, 0) == IDOK) {
      if ((runner = StandaloneRunner::Get())) runner->SaveSettings();
    }
    break;
  case ID_QUIT: DestroyWindow(dlg); break;
  case ID_SHOW_MANUAL:
    if (!plugin || !plugin->OnHelpRequest()) ShowMessageBox(dlg, "See the manual", kProductName, MB_OK);
    break;
  case ID_SAVE_SCREENSHOT: SaveScreenshotFromMenu(dlg); break;
  default: break;
  }
}

} // namespace

float GetWindowScaleOf(HWND window) {
  static GetDpiForWindowFn getDpi = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
      getDpi = reinterpret_cast<GetDpiForWindowFn>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  }
  if (!getDpi || !window) return 1.f;
  const UINT dpi = getDpi(window);
  return dpi == 0 || dpi == 96 ? 1.f : static_cast<float>(dpi) / 96.f;
}

namespace {
MessageBoxFunc gMessageBoxFunc = nullptr;
} // namespace

void SetMessageBoxFunc(MessageBoxFunc f) {
  gMessageBoxFunc = f;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (gMessageBoxFunc) return gMessageBoxFunc(owner, text, caption, type);
  return MessageBoxW(owner, Utf8ToWide(text ? text : "").c_str(), Utf8ToWide(caption ? caption : "").c_str(),
                     type);
}

INT_PTR CALLBACK MainDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Nothing may be thrown into the system's dispatch.
  try {
    switch (msg) {
    case WM_INITDIALOG: {
      gMainDialog = dlg;
      StandaloneRunner* runner = StandaloneRunner::Get();
      if (runner) runner->OpenEditorWindow(dlg);
      int w = 0, h = 0, fw = 0, fh = 0;
      EditorPixelSize(dlg, w, h);
      FrameSize(dlg, fw, fh);
      const int sw = GetSystemMetrics(SM_CXSCREEN);
      const int sh = GetSystemMetrics(SM_CYSCREEN);
      // The editor takes the display's scale at its first frame and the dialog grows with it
      // (right and down): centred for that size, it stays on the screen.
      int cw = 0, ch = 0;
      EditorPixelSize(dlg, cw, ch, GetWindowScaleOf(dlg), true);
      const int x = std::max(0, sw / 2 - cw / 2), y = std::max(0, sh / 2 - ch / 2);
      MoveWindow(dlg, x, y, w + fw, h + fh, FALSE);
      // The menu bar may wrap at the new width, so the client height is checked once more.
      RECT cr;
      GetClientRect(dlg, &cr);
      if (cr.bottom - cr.top != h) MoveWindow(dlg, x, y, w + fw, h + fh + (h - (cr.bottom - cr.top)), FALSE);
      ShowWindow(dlg, SW_SHOW);
      if (runner && !runner->GetScreenshotPath().empty())
        SetTimer(dlg, kScreenshotTimer, kScreenshotDelayMs, nullptr);
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      StandaloneRunner* runner = StandaloneRunner::Get();
      IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
      if (!plugin) return FALSE;
      // Track sizes are outer sizes: the smallest and largest editor plus the frame; maximised,
      // the dialog is the largest editor that fits the monitor, centred on it.
      int fw = 0, fh = 0;
      FrameSize(dlg, fw, fh);
      MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      int32_t minW = 0, minH = 0, maxW = 1 << 20, maxH = 1 << 20;
      plugin->ConstrainEditorWindowSize(minW, minH);
      plugin->ConstrainEditorWindowSize(maxW, maxH);
      mmi->ptMinTrackSize.x = minW + fw;
      mmi->ptMinTrackSize.y = minH + fh;
      mmi->ptMaxTrackSize.x = maxW + fw;
      mmi->ptMaxTrackSize.y = maxH + fh;
      MONITORINFO mi{};
      mi.cbSize = sizeof(mi);
      if (GetMonitorInfoW(MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &mi)) {
        const int workW = mi.rcWork.right - mi.rcWork.left, workH = mi.rcWork.bottom - mi.rcWork.top;
        int32_t w = workW - fw, h = workH - fh;
        plugin->ConstrainEditorWindowSize(w, h);
        mmi->ptMaxSize.x = w + fw;
        mmi->ptMaxSize.y = h + fh;
        mmi->ptMaxPosition.x = mi.rcWork.left - mi.rcMonitor.left + std::max(0, (workW - (w + fw)) / 2);
        mmi->ptMaxPosition.y = mi.rcWork.top - mi.rcMonitor.top + std::max(0, (workH - (h + fh)) / 2);
      }
      return FALSE;
    }
    case WM_SIZING: {
      StandaloneRunner* runner = StandaloneRunner::Get();
      IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
      if (!plugin) return FALSE;
      // The frame keeps the editor's aspect: the edge dragged decides the size, the other
      // follows; a corner takes the largest editor inside it. The opposite side stays.
      RECT* r = reinterpret_cast<RECT*>(lParam);
      int fw = 0, fh = 0;
      FrameSize(dlg, fw, fh);
      int32_t w = (r->right - r->left) - fw, h = (r->bottom - r->top) - fh;
      if (wParam == WMSZ_LEFT || wParam == WMSZ_RIGHT) h = 1 << 20;
      if (wParam == WMSZ_TOP || wParam == WMSZ_BOTTOM) w = 1 << 20;
      plugin->ConstrainEditorWindowSize(w, h);
      const bool fromLeft = wParam == WMSZ_LEFT || wParam == WMSZ_TOPLEFT || wParam == WMSZ_BOTTOMLEFT;
      const bool fromTop = wParam == WMSZ_TOP || wParam == WMSZ_TOPLEFT || wParam == WMSZ_TOPRIGHT;
      if (fromLeft)
        r->left = r->right - (w + fw);
      else
        r->right = r->left + w + fw;
      if (fromTop)
        r->top = r->bottom - (h + fh);
      else
        r->bottom = r->top + h + fh;
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_SIZE:
      if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
        StandaloneRunner* runner = StandaloneRunner::Get();
        IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
        igraphics::IGraphics* ui = plugin ? plugin->GetUI() : nullptr;
        if (!ui) return TRUE;
        plugin->ResizeToParentWindow(LOWORD(lParam), HIWORD(lParam));
        // A size that did not come through the frame (another program, a restore) keeps the
        // editor's aspect too: the dialog wraps the editor again, so no strip stays uncovered.
        // Once: a menu bar that wraps at the new width could otherwise keep them chasing.
        static bool wrapping = false;
        int w = 0, h = 0, fw = 0, fh = 0;
        EditorPixelSize(dlg, w, h);
        if (wParam == SIZE_RESTORED && !wrapping && (w != LOWORD(lParam) || h != HIWORD(lParam))) {
          FrameSize(dlg, fw, fh);
          wrapping = true;
          SetWindowPos(dlg, nullptr, 0, 0, w + fw, h + fh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          wrapping = false;
        }
        return TRUE;
      }
      return FALSE;
    case WM_DPICHANGED: {
      StandaloneRunner* runner = StandaloneRunner::Get();
      IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
      const float scale = static_cast<float>(HIWORD(wParam)) / 96.f;
      if (plugin && plugin->GetUI()) plugin->GetUI()->SetScreenScale(scale);
      int w = 0, h = 0, fw = 0, fh = 0;
      EditorPixelSize(dlg, w, h, scale);
      FrameSize(dlg, fw, fh);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      MoveWindow(dlg, suggested->left, suggested->top, w + fw, h + fh, TRUE);
      return FALSE;
    }
    case WM_TIMER:
      if (wParam == kScreenshotTimer) {
        KillTimer(dlg, kScreenshotTimer);
        StandaloneRunner* runner = StandaloneRunner::Get();
        const std::string path = runner ? runner->GetScreenshotPath() : std::string();
        // The program ends either way; a failed capture ends it with a reason and a failure code.
        if (!CaptureWindowToPng(dlg, path.c_str())) {
          std::fprintf(stderr, "Quilloran: the screenshot could not be written to \"%s\": %s\n", path.c_str(),
                       ScreenshotFailureReason(path).c_str());
          gExitCode = 1;
        }
        DestroyWindow(dlg);
      }
      return FALSE;
    case WM_COMMAND: OnCommand(dlg, LOWORD(wParam)); return FALSE;
    case WM_CLOSE: DestroyWindow(dlg); return FALSE;
    case WM_DESTROY:
      if (StandaloneRunner* runner = StandaloneRunner::Get()) runner->CloseEditorWindow();
      StandaloneRunner::Destroy();
      gMainDialog = nullptr;
      PostQuitMessage(0);
      return FALSE;
    default: return FALSE;
    }
  } catch (...) {
    return FALSE;
  }
}

void RunMessageLoop(HACCEL accelerators, MessageFetchFunc fetch) {
  MSG msg;
  for (;;) {
    const BOOL got = fetch(&msg, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      Sleep(10);
      continue;
    }
    if (!msg.hwnd) {
      DispatchMessageW(&msg);
      continue;
    }
    if (gMainDialog) {
      if (accelerators && TranslateAcceleratorW(gMainDialog, accelerators, &msg)) continue;
      if (IsDialogMessageW(gMainDialog, &msg)) continue;
    }
    HWND dialog = nullptr;
    for (HWND w = msg.hwnd; w; w = GetParent(w)) {
      wchar_t cls[16];
      if (GetClassNameW(w, cls, 16) && lstrcmpW(cls, L"#32770") == 0) {
        dialog = w;
        if (!(GetWindowLongW(w, GWL_STYLE) & WS_CHILD)) break;
      }
    }
    if (dialog && IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

} // namespace ifx
