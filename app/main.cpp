// Entry of the standalone program: one instance, the host object, the command line, audio,
// the main dialog and the message loop.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/app_win.h"
#include "app/command_line.h"
#include "app/standalone_runner.h"
#include "resources/resource.h"

namespace {

using SetDpiContextFn = BOOL(WINAPI*)(HANDLE);
// 0 = not looked up yet, 1 = not available, else the function.
uintptr_t gSetDpiContext = 0;

void RequestPerMonitorDpiAwareness() {
  if (gSetDpiContext == 0) {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    FARPROC f = user32 ? GetProcAddress(user32, "SetProcessDpiAwarenessContext") : nullptr;
    gSetDpiContext = f ? reinterpret_cast<uintptr_t>(f) : 1;
  }
  if (gSetDpiContext != 1)
    reinterpret_cast<SetDpiContextFn>(gSetDpiContext)(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));
}

int Run(HINSTANCE instance, const char* cmdLine) {
  using namespace ifx;
  HANDLE mutex = AcquireSingleInstance(L"Quilloran", L"Quilloran");
  if (!mutex) return 0;

  int code = 0;
  try {
    gInstance = instance;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    gWheelMessage = RegisterWindowMessageW(L"MSWHEEL_ROLLMSG");

    StandaloneRunner* runner = StandaloneRunner::Create();
    if (!runner) throw 1;
    runner->SetAlertFunc([](const char* text, const char* caption) {
      ShowMessageBox(gMainDialog, text, caption, MB_OK | MB_ICONERROR);
    });
    const CommandLine cl = ParseCommandLine(std::string(cmdLine ? cmdLine : ""));
    runner->SetNoIO(cl.noIO);
    runner->SetScreenshotPath(cl.screenshotPath);

    runner->Init();
    runner->StartAudio();

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    RequestPerMonitorDpiAwareness();
    HWND dlg = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), GetDesktopWindow(), MainDlgProc, 0);
    if (!dlg) throw 2;
    if (HMENU menu = GetMenu(dlg)) {
      RemoveMenu(menu, 1, MF_BYPOSITION); // the Debug menu; its accelerators stay
      DrawMenuBar(dlg);
    }
    RunMessageLoop(accelerators);
  } catch (...) {
    code = 1;
  }
  if (gMainDialog) DestroyWindow(gMainDialog);
  StandaloneRunner::Destroy();
  ReleaseSingleInstance(mutex);
  return code;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int) { return Run(instance, cmdLine); }
