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
// given one) when no editor is open.
void EditorPixelSize(HWND dlg, int& w, int& h, float scaleOverride = 0.f) {
  StandaloneRunner* runner = StandaloneRunner::Get();
  IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
  if (!plugin) {
    w = h = 0;
    return;
  }
  if (igraphics::IGraphics* ui = plugin->GetUI()) {
    const float s = ui->GetWindowScale();
    w = static_cast<int>(std::ceil(ui->Width() * s));
    h = static_cast<int>(std::ceil(ui->Height() * s));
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
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a folder";
  const size_t slash = w.find_last_of(L"\\/");
  if (slash != std::wstring::npos && slash > 0) {
    const DWORD folder = GetFileAttributesW(w.substr(0, slash).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) return "its folder does not exist";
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
      const std::string text = std::string("Quilloran, a twelve-band dynamic equaliser by DAVRELKIN\nBuilt ") +
                               __DATE__ + " " + __TIME__;
      ShowMessageBox(dlg, text.c_str(), kProductName, MB_OK);
    }
    break;
  case ID_PREFERENCES:
    if (DialogBoxParamW(gInstance, MAKEINTRESOURCEW(IDD_PREFERENCES), dlg, PreferencesDlgProc, 0) == IDOK) {
      if ((runner = StandaloneRunner::Get())) runner->SaveSettings();
    }
    break;
  case ID_QUIT:
    DestroyWindow(dlg);
    break;
  case ID_SHOW_MANUAL:
    if (!plugin || !plugin->OnHelpRequest()) ShowMessageBox(dlg, "See the manual", kProductName, MB_OK);
    break;
  case ID_SAVE_SCREENSHOT:
    SaveScreenshotFromMenu(dlg);
    break;
  default:
    break;
  }
}

} // namespace

float GetWindowScaleOf(HWND window) {
  static GetDpiForWindowFn getDpi = nullptr;
  static bool looked = false;
  if (!looked) {
    looked = true;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
      getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  }
  if (!getDpi || !window) return 1.f;
  const UINT dpi = getDpi(window);
  return dpi == 0 || dpi == 96 ? 1.f : static_cast<float>(dpi) / 96.f;
}

namespace {
MessageBoxFunc gMessageBoxFunc = nullptr;
} // namespace

void SetMessageBoxFunc(MessageBoxFunc f) { gMessageBoxFunc = f; }

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (gMessageBoxFunc) return gMessageBoxFunc(owner, text, caption, type);
  return MessageBoxW(owner, Utf8ToWide(text ? text : "").c_str(), Utf8ToWide(caption ? caption : "").c_str(), type);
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
      MoveWindow(dlg, sw / 2 - w / 2, sh / 2 - h / 2, w + fw, h + fh, FALSE);
      // The menu bar may wrap at the new width, so the client height is checked once more.
      RECT cr;
      GetClientRect(dlg, &cr);
      if (cr.bottom - cr.top != h) MoveWindow(dlg, sw / 2 - w / 2, sh / 2 - h / 2, w + fw, h + fh + (h - (cr.bottom - cr.top)), FALSE);
      ShowWindow(dlg, SW_SHOW);
      if (runner && !runner->GetScreenshotPath().empty()) SetTimer(dlg, kScreenshotTimer, kScreenshotDelayMs, nullptr);
      return TRUE;
    }
    case WM_GETMINMAXINFO: {
      StandaloneRunner* runner = StandaloneRunner::Get();
      IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
      if (!plugin) return FALSE;
      // Track sizes are outer sizes: the editor's limits plus the frame.
      const float s = GetWindowScaleOf(dlg);
      int fw = 0, fh = 0;
      FrameSize(dlg, fw, fh);
      MINMAXINFO* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      mmi->ptMinTrackSize.x = static_cast<LONG>(plugin->GetMinWidth() * s) + fw;
      mmi->ptMinTrackSize.y = static_cast<LONG>(plugin->GetMinHeight() * s) + fh;
      mmi->ptMaxTrackSize.x = static_cast<LONG>(plugin->GetMaxWidth() * s) + fw;
      mmi->ptMaxTrackSize.y = static_cast<LONG>(plugin->GetMaxHeight() * s) + fh;
      return FALSE;
    }
    case WM_SIZE:
      if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
        StandaloneRunner* runner = StandaloneRunner::Get();
        IPluginAPP* plugin = runner ? runner->GetPlugin() : nullptr;
        if (plugin && plugin->GetUI()) plugin->ResizeToParentWindow(LOWORD(lParam), HIWORD(lParam));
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
    case WM_COMMAND:
      OnCommand(dlg, LOWORD(wParam));
      return FALSE;
    case WM_CLOSE:
      DestroyWindow(dlg);
      return FALSE;
    case WM_DESTROY:
      if (StandaloneRunner* runner = StandaloneRunner::Get()) runner->CloseEditorWindow();
      StandaloneRunner::Destroy();
      gMainDialog = nullptr;
      PostQuitMessage(0);
      return FALSE;
    default:
      return FALSE;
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
