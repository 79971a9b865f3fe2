#include "app/app_win.h"

namespace ifx {

HANDLE AcquireSingleInstance(const wchar_t* mutexName, const wchar_t* windowTitle) {
  HANDLE existing = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, mutexName);
  HANDLE mine = nullptr;
  if (!existing) {
    mine = CreateMutexW(nullptr, FALSE, mutexName);
    // Two instances starting at once both miss the open; the later create finds the mutex.
    if (mine && GetLastError() == ERROR_ALREADY_EXISTS) {
      existing = mine;
      mine = nullptr;
    }
  }
  if (existing) {
    CloseHandle(existing);
    // Only the program's own dialog, not any window that happens to share the title.
    if (HWND other = FindWindowW(L"#32770", windowTitle)) {
      if (IsIconic(other)) ShowWindow(other, SW_RESTORE);
      SetForegroundWindow(other);
    }
    return nullptr;
  }
  return mine;
}

void ReleaseSingleInstance(HANDLE mutex) {
  if (mutex) CloseHandle(mutex);
}

} // namespace ifx
