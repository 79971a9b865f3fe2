// The standalone program against a sound device that stalls at the start and comes back, many
// times over (a stress run, not a test): each cycle starts the built program with the device
// armed so that its first stream never moves, lets the device go once the program has given
// that stream up (the given-up stream then closes while the program opens the next), waits for
// the window, checks that the device takes sound, and quits through the menu (see
// tests/app/stall_cycle.h). Reports per cycle only what went wrong, then the counts: starts,
// cycles (first streams given up; the others moved first or waited in their open), crashes (an
// exit code other than 0, or no exit), boxes beyond the one due when a retry never moved either,
// reopened streams that did not play.
//
// Usage (the device comes from tools/wine-run; run it with busy loops beside it for load):
//   WINE_RUN_ALSA_FIFO=auto WINE_RUN_PREFIX=auto tools/wine-run
//     build/windows/bench/bench_stalled_device.exe --program build/windows/Quilloran.exe [--cycles N]
// (one command line).
// --cycles counts first streams given up (default 200); at most four times as many starts.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_files.h"
#include "tests/app/program_process.h"
#include "tests/app/stall_cycle.h"
#include "tests/app/stalled_device.h"

namespace {

using namespace ifx;

// The last lines of what the program wrote, for a crash report.
std::string Tail(const std::string& text, size_t lines) {
  size_t at = text.size();
  for (size_t n = 0; at > 0 && n <= lines; --at)
    if (text[at - 1] == '\n') ++n;
  return text.substr(at);
}

} // namespace

int main(int argc, char** argv) {
  std::string program;
  int cycles = 200;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
      program = argv[++i];
    else if (!std::strcmp(argv[i], "--cycles") && i + 1 < argc)
      cycles = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_stalled_device --program PATH [--cycles N]\n");
      return 2;
    }
  }
  if (program.empty() || cycles < 1) {
    std::fprintf(stderr, "usage: bench_stalled_device --program PATH [--cycles N]\n");
    return 2;
  }
  test::DeviceFifo* fifo = test::DeviceFifo::Get();
  if (!fifo) {
    std::fprintf(stderr, "needs the WINE_RUN_ALSA_FIFO device of tools/wine-run (WINE_RUN_ALSA_FIFO=auto)\n");
    return 2;
  }
  const std::string settings = test::SettingsFilePath();
  EnsureFolder(settings.substr(0, settings.rfind('\\')));

  int runs = 0, stalled = 0, crashes = 0, noWindow = 0, silent = 0, extraBoxes = 0, retriesGivenUp = 0,
      waited = 0;
  test::StallArming arming;
  const ULONGLONG start = GetTickCount64();
  while (stalled < cycles && runs < 4 * cycles) {
    ++runs;
    if (!WriteFileReplacing(settings, "[audio]\nsr=44100\nbuffer=256\n")) {
      std::fprintf(stderr, "cannot write %s\n", settings.c_str());
      return 1;
    }
    test::Process p(test::WinePath(program));
    const test::StallCycle c = test::RunStallCycle(*fifo, p, arming.room);
    arming.After(c.stalled, c.openWaited);
    waited += c.openWaited;
    if (!c.armed || !c.started) {
      std::fprintf(stderr, "run %d: %s\n", runs,
                   c.armed ? "the program did not start" : "the FIFO could not be filled");
      return 1;
    }
    if (c.stalled) ++stalled;
    if (c.givenUp >= 2) ++retriesGivenUp;
    // One box is due only when the retry never moved either.
    const size_t boxesDue = c.givenUp >= 2 ? 1 : 0;
    const bool crashed = c.exitCode != 0;
    crashes += crashed;
    noWindow += !c.window;
    silent += c.window && !c.played;
    extraBoxes += c.boxes.size() > boxesDue;
    if (crashed || !c.window || !c.played || c.boxes.size() > boxesDue)
      std::printf("run %d: exit code %ld (0x%lx)%s%s, %zu boxes, %d streams given up\n%s\n", runs, c.exitCode,
                  static_cast<unsigned long>(c.exitCode), c.window ? "" : ", no window",
                  c.window && !c.played ? ", no sound" : "", c.boxes.size(), c.givenUp,
                  Tail(c.err, 6).c_str());
    if (runs % 10 == 0)
      std::printf("%d runs, %d cycles, %d crashes, room %lu (%.0f s)\n", runs, stalled, crashes,
                  static_cast<unsigned long>(arming.room),
                  static_cast<double>(GetTickCount64() - start) / 1000.0);
    std::fflush(stdout);
  }
  std::printf("runs %d, cycles (first stream given up) %d, retries given up too %d, opens that waited %d\n",
              runs, stalled, retriesGivenUp, waited);
  std::printf("crashes %d, no window %d, no sound %d, boxes beyond those due %d (%.0f s)\n", crashes,
              noWindow, silent, extraBoxes, static_cast<double>(GetTickCount64() - start) / 1000.0);
  return crashes || noWindow || silent || extraBoxes ? 1 : 0;
}
