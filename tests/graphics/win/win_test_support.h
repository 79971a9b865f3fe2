// Windows test helpers:
//   TestWindows    a visible top-level host window with an editor-sized child (test thread)
//   ModalDriver    acts on a modal menu ("#32768") or dialog ("#32770") from a second thread
//                  while the test thread sits in the modal loop, and makes sure it closes
//   DialogText     text of a dialog's control
//   DisplayDpi     the Wine prefix's display scale (LogPixels) for programs started meanwhile
//   RunThisProgram runs this test program again (one test, extra environment) and waits
//   InChildRun     true inside such a run
//   PumpMessages   dispatches every message waiting for this thread
//   PumpFrames     dispatches messages until an editor window has had a number of display ticks
//                  and painted what they found dirty (however late they come on a busy machine)
//   EditorTooltip  the tooltip control of an editor window; TooltipText its text
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include <commctrl.h>

namespace qntest {

inline void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The editor window's frame clock (IGraphicsWin::kDisplayTickMessage and kTimerId): the
// vertical-blank thread's posted tick or the paint timer.
constexpr UINT kEditorTickMessage = WM_USER + 1;
constexpr UINT_PTR kEditorTimerId = 2;

// A tick collects the dirty controls and invalidates them; the paint follows once the queue is
// empty. So after `ticks` ticks and an empty queue, whatever was dirty before is drawn. False
// when the ticks do not come within a minute (a window that stopped its clock).
inline bool PumpFrames(HWND editor, int ticks = 3) {
  const DWORD start = GetTickCount();
  int seen = 0;
  MSG msg;
  while (GetTickCount() - start < 60000) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == editor &&
          (msg.message == kEditorTickMessage || (msg.message == WM_TIMER && msg.wParam == kEditorTimerId)))
        ++seen;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    } else if (seen >= ticks) {
      return true;
    } else {
      Sleep(1);
    }
  }
  return false;
}

// HKCU\Control Panel\Desktop LogPixels: a process reads it when it starts, so the setting
// reaches the programs started while this object lives. The old setting comes back after.
class DisplayDpi {
public:
  explicit DisplayDpi(DWORD dpi) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &mKey, nullptr) != ERROR_SUCCESS)
      return;
    DWORD size = sizeof(mOld), type = 0;
    mHad = RegQueryValueExW(mKey, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&mOld), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD;
    RegSetValueExW(mKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
  }
  ~DisplayDpi() {
    if (!mKey) return;
    if (mHad)
      RegSetValueExW(mKey, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mOld), sizeof(mOld));
    else
      RegDeleteValueW(mKey, L"LogPixels");
    RegCloseKey(mKey);
  }
  DisplayDpi(const DisplayDpi&) = delete;
  DisplayDpi& operator=(const DisplayDpi&) = delete;

private:
  HKEY mKey = nullptr;
  DWORD mOld = 0;
  bool mHad = false;
};

inline bool InChildRun() {
  return GetEnvironmentVariableW(L"QN_CHILD_RUN", nullptr, 0) > 0;
}

// Runs this test program with --gtest_filter=filter and the variables ("NAME=value") added to
// the environment; the exit code, or -1 when it did not start or end within the wait.
inline int RunThisProgram(const std::string& filter, const std::vector<std::wstring>& env = {},
                          DWORD waitMs = 180000) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring cmd =
      L"\"" + std::wstring(path) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
  std::wstring block;
  if (wchar_t* current = GetEnvironmentStringsW()) {
    for (const wchar_t* v = current; *v; v += wcslen(v) + 1)
      block.append(v).push_back(L'\0');
    FreeEnvironmentStringsW(current);
  }
  for (const std::wstring& v : env)
    block.append(v).push_back(L'\0');
  block.append(L"QN_CHILD_RUN=1").push_back(L'\0');
  block.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, &block[0],
                      nullptr, &si, &pi))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

inline LRESULT CALLBACK PlainWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(w, m, wp, lp);
}

class TestWindows {
public:
  TestWindows() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QnTestHost";
    RegisterClassW(&wc);
    wc.lpszClassName = L"QnTestEditor";
    RegisterClassW(&wc);
    host = CreateWindowExW(0, L"QnTestHost", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 640, 480,
                           nullptr, nullptr, wc.hInstance, nullptr);
    editor = CreateWindowExW(0, L"QnTestEditor", L"Editor", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, host,
                             nullptr, wc.hInstance, nullptr);
  }
  ~TestWindows() {
    DestroyWindow(host);
    PumpMessages();
  }
  HWND host = nullptr;
  HWND editor = nullptr;
};

// A visible top-level window of this process with the class, or null.
inline HWND FindOwnWindow(const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    HWND found;
  } search{cls, nullptr};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        wchar_t name[64];
        if (pid == GetCurrentProcessId() && IsWindowVisible(w) && GetClassNameW(w, name, 64) &&
            wcscmp(name, s->cls) == 0) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A top-level window owned by the editor window's top-level window; null when there is none.
inline HWND EditorTooltip(HWND editor) {
  std::pair<HWND, HWND> search(GetAncestor(editor, GA_ROOT), nullptr);
  EnumThreadWindows(
      GetWindowThreadProcessId(editor, nullptr),
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<std::pair<HWND, HWND>*>(lp);
        wchar_t cls[64] = {};
        GetClassNameW(w, cls, 64);
        if (wcscmp(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == s->first) s->second = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// The text the editor window's tool has in the tooltip control.
inline std::wstring TooltipText(HWND tip, HWND editor) {
  wchar_t text[512] = {};
  TOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = editor;
  ti.uId = reinterpret_cast<UINT_PTR>(editor);
  ti.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&ti));
  return text;
}

inline std::wstring WindowText(HWND w) {
  wchar_t buf[512] = {};
  GetWindowTextW(w, buf, 512);
  return buf;
}

inline std::wstring DialogText(HWND dialog, int id) {
  return WindowText(GetDlgItem(dialog, id));
}

// Presses a dialog button the way a click does.
inline void PressButton(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Keys for a modal menu go through the menu loop of the thread that tracks it.
inline void MenuKey(HWND menuWindow, WORD vk) {
  PostMessageW(menuWindow, WM_KEYDOWN, vk, 0);
  PostMessageW(menuWindow, WM_KEYUP, vk, 0xC0000000);
  Sleep(20);
}

class ModalDriver {
public:
  // action runs once on the first visible window of the class; afterwards the window must go
  // away, else it is cancelled so that the test thread never stays stuck.
  ModalDriver(const wchar_t* cls, std::function<void(HWND)> action) : mCls(cls), mAction(std::move(action)) {
    mThread = std::thread([this] { Run(); });
  }
  ~ModalDriver() { Join(); }
  void Join() {
    if (mThread.joinable()) mThread.join();
  }
  bool Found() const { return mFound; }

private:
  void Run() {
    HWND w = nullptr;
    for (int i = 0; i < 1000 && !w; ++i) {
      w = FindOwnWindow(mCls.c_str());
      if (!w) Sleep(10);
    }
    if (!w) return;
    Sleep(50); // let the modal loop settle
    mFound = true;
    mAction(w);
    for (int i = 0; i < 300 && IsWindow(w) && IsWindowVisible(w); ++i)
      Sleep(10);
    if (IsWindow(w) && IsWindowVisible(w)) {
      if (mCls == L"#32768") {
        PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
      } else {
        PressButton(w, IDCANCEL);
        PostMessageW(w, WM_CLOSE, 0, 0);
      }
    }
  }
  std::wstring mCls;
  std::function<void(HWND)> mAction;
  std::atomic<bool> mFound{false};
  std::thread mThread;
};

} // namespace qntest
