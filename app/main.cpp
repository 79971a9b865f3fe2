// Entry of the standalone program: one instance, the host object, the command line, audio,
// the main dialog and the message loop.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/app_win.h"
#include "app/command_line.h"
#include "app/standalone_runner.h"
#include "app/win_text.h"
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

// A program of the windows subsystem started from a console has no standard error of its own:
// borrow the console's, so command-line mistakes are seen where they were typed.
void ConnectStandardError() {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err && err != INVALID_HANDLE_VALUE) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stderr);
}

int Run(HINSTANCE instance) {
  using namespace ifx;
  ConnectStandardError();
  // The wide command line: the narrow one has lost every character outside the code page.
  const CommandLine cl = ParseCommandLine(ArgumentsAfterProgramName(WideToUtf8(GetCommandLineW())));
  for (const std::string& token : cl.unknown)
    std::fprintf(stderr, "Quilloran: unknown option \"%s\" ignored (options: --no-io, --screenshot PATH)\n",
                 token.c_str());
  if (cl.screenshotWithoutPath) {
    std::fprintf(stderr, "Quilloran: --screenshot needs the path of the PNG file to write\n");
    return 2;
  }

  HANDLE mutex = AcquireSingleInstance(L"Quilloran", L"Quilloran");
  if (!mutex) {
    // The running instance was raised; a screenshot asked of this one is not taken.
    if (cl.screenshotPath.empty()) return 0;
    std::fprintf(stderr, "Quilloran: another instance is running; no screenshot was written to \"%s\"\n",
                 cl.screenshotPath.c_str());
    return 1;
  }

  int code = 0;
  try {
    gInstance = instance;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    gWheelMessage = RegisterWindowMessageW(L"MSWHEEL_ROLLMSG");

    StandaloneRunner* runner = StandaloneRunner::Create();
    if (!runner) throw 1;
    // A screenshot run is unattended: nothing modal may stop it, its alerts stay on stderr.
    if (cl.screenshotPath.empty())
      runner->SetAlertFunc([](const char* text, const char* caption) {
        ShowMessageBox(gMainDialog, text, caption, MB_OK | MB_ICONERROR);
      });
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
  return code != 0 ? code : gExitCode;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return Run(instance);
}
