// The standalone program's Windows side: program globals, the dialog procedures, the
// single-instance guard and the screenshot writer. UI thread only.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace ifx {

class StandaloneRunner;

// --- Program globals (app/main_dialog.cpp) ---------------------------------------------------
extern HINSTANCE gInstance;
extern UINT gWheelMessage; // "MSWHEEL_ROLLMSG"
extern HWND gMainDialog;   // set by MainDlgProc, null once destroyed
extern int gExitCode;      // the program's exit code once the loop ends (a failed screenshot run: 1)

// The main dialog (resource 40001) and the Preferences dialog (resource 40002).
INT_PTR CALLBACK MainDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PreferencesDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

// DPI of the window / 96 through GetDpiForWindow (looked up at first use); 1 without it.
float GetWindowScaleOf(HWND window);

// Message box with UTF-8 texts. Every box of the program goes through it; a replacement
// (tests: nothing modal may appear) answers in its place.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
using MessageBoxFunc = int (*)(HWND owner, const char* text, const char* caption, UINT type);
void SetMessageBoxFunc(MessageBoxFunc f); // null: the system's message box

// Writes the window's client area as an RGBA PNG (alpha 255). Child windows are asked to draw
// themselves through WM_PRINTCLIENT (GL children are invisible to PrintWindow). False when
// the window, its client area or the path is unusable, or the file could not be written
// completely (a partial file is removed).
bool CaptureWindowToPng(HWND window, const char* path);

// Single instance: null when another instance holds the named mutex; that instance's dialog
// (class "#32770", the given title) is restored and brought to the front. Otherwise the mutex
// (not owned) that marks this instance.
HANDLE AcquireSingleInstance(const wchar_t* mutexName, const wchar_t* windowTitle);
void ReleaseSingleInstance(HANDLE mutex);

// The message loop: accelerators and dialog messages for the main dialog and any dialog a
// message's window belongs to; a failed fetch waits 10 ms and tries again. Returns at WM_QUIT.
// fetch replaces GetMessageW (tests).
using MessageFetchFunc = BOOL(WINAPI*)(LPMSG msg, HWND window, UINT first, UINT last);
void RunMessageLoop(HACCEL accelerators, MessageFetchFunc fetch = GetMessageW);

} // namespace ifx
#endif
