// The built standalone program driven from outside, as a user or the system would: started with
// a command line, seen through its windows, its standard error and its exit code.
//
//   WinePath(path)           a Unix path as the program sees it (Z:\...); others unchanged
//   Process                  the program started (Start), its exit code (Wait), its standard
//                            error (StandardError); ended when the object goes
//   WaitForBox(pid, caption, ms)
//                            a dialog box of the program (no menu) with that caption once it
//                            shows; null when none appeared within ms
//   TakeMessageBox(pid, caption, ms)
//                            the text of a message box of the program with that caption, which
//                            is then closed with OK; empty when none appeared within ms
//   FindMainDialog(pid), WaitForMainDialog(pid)
//                            the program's main dialog (the visible "Quilloran" dialog with a
//                            menu), or null
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "app/app_files.h"
#include "app/win_text.h"

namespace ifx {
namespace test {

inline std::wstring WinePath(const std::string& path) {
  std::wstring p = Utf8ToWide(path);
  if (!p.empty() && p[0] == L'/') {
    for (wchar_t& c : p)
      if (c == L'/') c = L'\\';
    p = L"Z:" + p;
  }
  return p;
}

// The program, started with a wide command line; its standard error goes to a file.
struct Process {
#ifdef QN_APP_PATH
  explicit Process(std::wstring path = WinePath(QN_APP_PATH)) : program(std::move(path)) {}
#else
  explicit Process(std::wstring path) : program(std::move(path)) {}
#endif
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::wstring program;
  PROCESS_INFORMATION pi = {};
  std::wstring errPath;
  bool Start(const std::wstring& args) {
    std::wstring cmd = L"\"" + program + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int started = 0;
    errPath = std::wstring(temp) + L"qn_program_err_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(started++) + L".txt";
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE err =
        CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = err;
    const bool ok =
        CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
    CloseHandle(err);
    return ok;
  }
  // Exit code, or -1 when it has not ended within the wait.
  long Wait(DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<long>(code);
  }
  std::string StandardError() const {
    std::string text;
    ReadFileBytes(WideToUtf8(errPath), text, 1u << 20);
    return text;
  }
  ~Process() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    if (!errPath.empty()) DeleteFileW(errPath.c_str());
  }
};

struct BoxSearch {
  DWORD pid;
  const wchar_t* caption;
  HWND found;
};

inline BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
  BoxSearch* s = reinterpret_cast<BoxSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(w, &owner);
  wchar_t cls[16] = {}, title[64] = {};
  GetClassNameW(w, cls, 16);
  GetWindowTextW(w, title, 64);
  if (owner == s->pid && lstrcmpW(cls, L"#32770") == 0 && lstrcmpW(title, s->caption) == 0 &&
      IsWindowVisible(w) && !GetMenu(w)) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

// A dialog box of the program (no menu) with this caption, once it shows; null when none
// appeared within ms.
inline HWND WaitForBox(DWORD pid, const wchar_t* caption, DWORD ms = 60000) {
  for (DWORD waited = 0; waited < ms; waited += 20) {
    BoxSearch s{pid, caption, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    Sleep(20);
  }
  return nullptr;
}

// Nothing modal may be left to block the run: a box found is closed, and gone before this
// returns (so it is not taken twice).
inline std::string TakeMessageBox(DWORD pid, const wchar_t* caption, DWORD ms = 60000) {
  HWND box = WaitForBox(pid, caption, ms);
  if (!box) return std::string();
  wchar_t text[2048] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 2048); // the box's text control
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 3000 && IsWindow(box) && IsWindowVisible(box); ++i)
    Sleep(10);
  return WideToUtf8(text);
}

// The main dialog carries the menu; a message box with the same caption has none.
inline HWND FindMainDialog(DWORD pid) {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", L"Quilloran"); w;
       w = FindWindowExW(nullptr, w, L"#32770", L"Quilloran")) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && IsWindowVisible(w) && GetMenu(w)) return w;
  }
  return nullptr;
}

inline HWND WaitForMainDialog(DWORD pid) {
  for (int i = 0; i < 3000; ++i) {
    if (HWND w = FindMainDialog(pid)) return w;
    Sleep(10);
  }
  return nullptr;
}

} // namespace test
} // namespace ifx
