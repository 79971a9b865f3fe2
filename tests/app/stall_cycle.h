// One give-up-and-reopen cycle of the built program on a sound device that does not move at
// first (DeviceFifo), as a user meets it when a device stalls and comes back: the program is
// started with the device armed (Fill), the device is let go as soon as the program has given
// its first stream up, the program must then show its window and play, and it is quit through
// its menu. Every step waits for an event (a line on its standard error, its window, bytes the
// device takes, its exit), each under a generous bound.
//
// The cycle says how the device met the program (see StallArming): the stall, an open that
// waited (nothing at all for kOpenWaitMs, after which the device is let go) or a stream that
// moved first. None of them makes a cycle fail; one that did not stall is just no cycle.
//
//   RunStallCycle(fifo, process, room)   runs one cycle with a Process not started yet
//   SettingsFilePath()                   the program's settings.ini in this prefix
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/app_files.h"
#include "tests/app/program_process.h"
#include "tests/app/stalled_device.h"

namespace ifx {
namespace test {

constexpr const char* kNeverStarted = "audio: the stream never started moving";
constexpr const char* kCheckAudio = "Please check the audio settings";

struct StallCycle {
  bool armed = false;             // the FIFO was filled
  bool started = false;           // the program was started
  bool stalled = false;           // its first stream met the stall (given up before its window showed)
  bool openWaited = false;        // nothing happened for kOpenWaitMs: the device was let go
  int givenUp = 0;                // streams it gave up on that never started moving
  std::vector<std::string> boxes; // "Error" boxes it showed before its window
  bool window = false;            // its main dialog showed
  bool played = false;            // with the window showing, the device took a second of sound
  long exitCode = -1;             // -1: it did not end
  std::string err;                // its standard error
};

inline int CountOf(const std::string& text, const char* what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

inline std::string SettingsFilePath() {
  std::string base;
  GetLocalAppDataFolder(base);
  return base + "\\Quilloran\\settings.ini";
}

inline StallCycle RunStallCycle(DeviceFifo& fifo, Process& p, DWORD room) {
  StallCycle c;
  c.armed = fifo.Fill(room);
  if (!c.armed) {
    fifo.Flow(true);
    return c;
  }
  c.started = p.Start(L"");
  if (!c.started) {
    fifo.Flow(true);
    return c;
  }
  // The first stream is given up before the window shows (start-up opens audio first): its line
  // on standard error lets the device go; a window with no such line means it moved.
  HWND dialog = nullptr;
  const ULONGLONG started = GetTickCount64();
  for (int i = 0; i < 12000 && !dialog && p.Wait(0) == -1; ++i) {
    const std::string box = TakeMessageBox(p.pi.dwProcessId, L"Error", 10);
    if (!box.empty()) c.boxes.push_back(box);
    dialog = FindMainDialog(p.pi.dwProcessId);
    if (!c.stalled && !c.openWaited && p.StandardError().find(kNeverStarted) != std::string::npos) {
      c.stalled = true;
      fifo.Flow(true);
    }
    if (!c.stalled && !c.openWaited && GetTickCount64() - started > kOpenWaitMs) {
      c.openWaited = true;
      fifo.Flow(true);
    }
  }
  fifo.Flow(true);
  c.window = dialog != nullptr;
  if (dialog) {
    const uint64_t before = fifo.BytesRead();
    for (int i = 0; i < 3000 && !c.played && p.Wait(0) == -1; ++i) {
      Sleep(10);
      c.played = fifo.BytesRead() - before >= 44100u * 2 * 2;
    }
    PostMessageW(dialog, WM_COMMAND, 40007, 0); // File > Quit
  }
  c.exitCode = p.Wait(90000);
  c.err = p.StandardError();
  c.givenUp = CountOf(c.err, kNeverStarted);
  return c;
}

} // namespace test
} // namespace ifx
