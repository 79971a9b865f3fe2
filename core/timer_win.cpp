// Thread timers of the Win32 message loop: ticks arrive as WM_TIMER on the creating thread.
#include "core/timer.h"

#include <windows.h>

namespace ifx {

namespace {
void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  Timer_impl::Dispatch(static_cast<uint64_t>(id));
}
} // namespace

uint64_t PlatformStartTimer(uint32_t intervalMs) {
  return static_cast<uint64_t>(SetTimer(nullptr, 0, intervalMs, TimerProc));
}

void PlatformStopTimer(uint64_t id) {
  KillTimer(nullptr, static_cast<UINT_PTR>(id));
}

} // namespace ifx
