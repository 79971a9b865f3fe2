// What an open editor costs while the user does nothing: the standalone's plug-in object
// (IPluginAPP with its 20 ms UI timer) and its editor in a top-level window of their own, the
// message loop running, no audio device. Reports the process's CPU seconds per wall second
// (every thread: the UI thread, the pacing source and Mesa's software-renderer threads), the
// Wine server's CPU beside it, the frames drawn, then how long a message to the editor window
// waits for its answer, and what a display tick costs. With --signal a thread plays a moving
// test signal through the engine in real time (48 kHz, 512-frame blocks: a sweeping, swelling
// sine), and its own CPU is reported apart. With --program the built standalone program is
// measured instead (started with --no-io; CPU only, read from Linux: its frames are not visible
// from outside), and the time from its window appearing to a --screenshot file appearing.
//
// Usage: bench_editor_idle [--seconds S] [--signal] [--program PATH [--runs N]]
// Run under Wine: tools/wine-run build/windows/bench/bench_editor_idle.exe --seconds 20
// (a prefix whose Windows version is 8 or later paces by the vertical-blank thread instead of
// the window timer).
#include <windows.h>
// Before any header that uses the names windows.h maps to its W functions (LoadBitmap, DrawText).
#include "graphics/win/igraphics_win.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin_app.h"
#include "graphics/igraphics.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = ifx::kAppBlockSize;
constexpr double kTwoPi = 6.283185307179586;

double Seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<double>(v.QuadPart) * 1e-7;
}

double ProcessCpu(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0.0;
  return Seconds(kernel) + Seconds(user);
}

double ThreadCpu(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0.0;
  return Seconds(kernel) + Seconds(user);
}

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(freq.QuadPart);
}

// Dispatches window messages until the deadline or until done() holds. An editor that draws all
// the time always has a timer message due, so the time is checked after every message.
template <class Done> void Pump(double deadline, Done done) {
  for (;;) {
    const double left = deadline - Now();
    if (left <= 0.0 || done()) return;
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left * 1000.0) + 1, QS_ALLINPUT);
  }
}

void Pump(double deadline) {
  Pump(deadline, [] { return false; });
}

// Plays the test signal through the plug-in at the rate of real time until stopped.
class SignalThread {
public:
  explicit SignalThread(ifx::IPluginAPP& plugin) : mPlugin(plugin) {
    mThread = std::thread([this] { Run(); });
    while (!mHandle.load())
      Sleep(1);
  }
  ~SignalThread() {
    mStop = true;
    mThread.join();
    CloseHandle(mHandle.load());
  }
  double Cpu() const { return ThreadCpu(mHandle.load()); }
  int64_t Late() const { return mLate.load(); }

private:
  void Run() {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    mHandle = self;
    std::vector<double> in(2 * kBlock), out(2 * kBlock);
    double* ins[2] = {in.data(), in.data() + kBlock};
    double* outs[2] = {out.data(), out.data() + kBlock};
    double phase = 0.0;
    int64_t n = 0;
    const double start = Now();
    for (int64_t block = 0; !mStop; ++block) {
      for (int i = 0; i < kBlock; ++i, ++n) {
        const double t = static_cast<double>(n) / kRate;
        // 50 Hz to 10 kHz and back every 8 s; the level swells between -40 and -3 dBFS every 3 s.
        const double sweep = 0.5 - 0.5 * std::cos(kTwoPi * t / 8.0);
        const double f = 50.0 * std::pow(200.0, sweep);
        const double db = -21.5 + 18.5 * std::sin(kTwoPi * t / 3.0);
        phase += kTwoPi * f / kRate;
        if (phase > kTwoPi) phase -= kTwoPi;
        const double v = std::pow(10.0, db / 20.0) * std::sin(phase);
        ins[0][i] = v;
        ins[1][i] = 0.8 * v;
      }
      mPlugin.ProcessBlock(ins, 2, outs, 2, kBlock);
      const double due = start + static_cast<double>(block + 1) * kBlock / kRate;
      const double wait = due - Now();
      if (wait > 0.0)
        Sleep(static_cast<DWORD>(wait * 1000.0));
      else if (wait < -static_cast<double>(kBlock) / kRate)
        ++mLate;
    }
  }

  ifx::IPluginAPP& mPlugin;
  std::thread mThread;
  std::atomic<HANDLE> mHandle{nullptr};
  std::atomic<bool> mStop{false};
  std::atomic<int64_t> mLate{0};
};

// ---- Linux processes seen from Wine ------------------------------------------------------------

// Under Wine another process's times are not served (GetProcessTimes gives 0), so they are read
// from Linux through the Z: drive.
std::string ReadLinuxFile(const std::string& path) {
  std::wstring wide = L"Z:";
  for (char c : path)
    wide += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  HANDLE f = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  char buffer[4096];
  DWORD got = 0;
  std::string out;
  while (out.size() < (1u << 20) && ReadFile(f, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    out.append(buffer, got);
  CloseHandle(f);
  return out;
}

// Fields after the command name of /proc/N/stat: [0] state, ..., [11] utime, [12] stime.
std::vector<long long> StatFields(const std::string& stat) {
  std::vector<long long> out;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return out;
  const char* p = stat.c_str() + close + 2;
  while (*p) {
    char* end = nullptr;
    out.push_back(std::strtoll(p, &end, 10));
    if (end == p) ++end; // the state letter
    p = *end ? end + 1 : end;
  }
  return out;
}

// The Unix process of our Wine prefix that runs a file of this name, or 0: a program we started
// (Wine starts it detached) or the Wine server. Wine opens files from its server process, so
// /proc/self is not this process.
long long UnixPidOf(const std::string& programName) {
  char prefix[1024];
  const DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof(prefix));
  if (n == 0 || n >= sizeof(prefix)) return 0;
  const std::string needle = std::string("WINEPREFIX=") + prefix + '\0';
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  long long child = 0;
  do {
    const long long pid = std::wcstoll(found.cFileName, nullptr, 10);
    if (pid <= 0) continue;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string argv0 = ReadLinuxFile(proc + "/cmdline").c_str();
    if (argv0.size() < programName.size() ||
        argv0.compare(argv0.size() - programName.size(), programName.size(), programName) != 0)
      continue;
    if (ReadLinuxFile(proc + "/environ").find(needle) != std::string::npos) child = pid;
  } while (!child && FindNextFileW(find, &found));
  FindClose(find);
  return child;
}

// CPU seconds of a Unix process (all its threads); USER_HZ is 100 on Linux.
double UnixCpu(long long pid) {
  const std::vector<long long> f = StatFields(ReadLinuxFile("/proc/" + std::to_string(pid) + "/stat"));
  return f.size() > 12 ? static_cast<double>(f[11] + f[12]) / 100.0 : 0.0;
}

// ---- The editor in a window of its own ----------------------------------------------------

// Sends a message to the editor window from another thread every 50 ms while it runs and keeps
// how long the window took to answer: what a host waits for when it talks to the editor.
class RoundTrips {
public:
  explicit RoundTrips(HWND window) : mWindow(window) {
    mThread = std::thread([this] {
      while (!mStop) {
        const double t = Now();
        SendMessageW(mWindow, WM_NULL, 0, 0);
        const double dt = Now() - t;
        mSum = mSum + dt;
        if (dt > mMax) mMax = dt;
        ++mCount;
        Sleep(50);
      }
      mDone = true;
    });
  }
  ~RoundTrips() { Stop(); }
  // On the window's thread: a message in flight is answered while the sender ends.
  void Stop() {
    mStop = true;
    while (!mDone) {
      MSG msg;
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
      else
        Sleep(1);
    }
    if (mThread.joinable()) mThread.join();
  }
  double MeanMs() const { return mCount ? mSum / mCount * 1000.0 : 0.0; }
  double MaxMs() const { return mMax * 1000.0; }

private:
  HWND mWindow;
  std::thread mThread;
  std::atomic<bool> mStop{false}, mDone{false};
  double mSum = 0.0, mMax = 0.0;
  int mCount = 0;
};

HWND MakeHostWindow(int w, int h) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QnBenchHostWindow";
  RegisterClassW(&wc);
  RECT r{0, 0, w, h};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
  AdjustWindowRect(&r, style, FALSE);
  return CreateWindowExW(0, wc.lpszClassName, L"Quilloran editor bench", style, 0, 0, r.right - r.left,
                         r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
}

int RunEditor(double seconds, bool signal) {
  ifx::IPluginAPP* plugin = ifx::MakePlugin(ifx::InstanceInfo{});
  if (!plugin) {
    std::fprintf(stderr, "the plug-in could not be made\n");
    return 1;
  }
  plugin->SetSampleRate(kRate);
  plugin->OnReset();
  plugin->OnActivate(true);
  HWND host = MakeHostWindow(plugin->GetEditorWidth(), plugin->GetEditorHeight());
  const double opened = Now();
  if (!host || !plugin->OpenWindow(host) || !plugin->GetUI()) {
    std::fprintf(stderr, "the editor could not be opened\n");
    return 1;
  }
  ifx::igraphics::IGraphics& ui = *plugin->GetUI();
  Pump(opened + 30.0, [&] { return ui.FrameCount() > 0; });
  if (ui.FrameCount() == 0) {
    std::fprintf(stderr, "no frame within 30 s\n");
    return 1;
  }
  const double firstFrame = Now() - opened;
  // Whatever the first frame left behind (uploads, a late tick) settles first.
  Pump(Now() + 1.0);

  SignalThread* audio = signal ? new SignalThread(*plugin) : nullptr;
  if (audio) Pump(Now() + 1.0);
  const double audio0 = audio ? audio->Cpu() : 0.0;
  const int64_t frames0 = ui.FrameCount();
  long long server = UnixPidOf("wineserver64");
  if (!server) server = UnixPidOf("wineserver");
  const double server0 = server ? UnixCpu(server) : 0.0;
  const double cpu0 = ProcessCpu(GetCurrentProcess());
  const double t0 = Now();
  Pump(t0 + seconds);
  const double wall = Now() - t0;
  const double cpu = ProcessCpu(GetCurrentProcess()) - cpu0;
  const double serverCpu = server ? UnixCpu(server) - server0 : 0.0;
  const int64_t frames = ui.FrameCount() - frames0;
  const double audioCpu = audio ? audio->Cpu() - audio0 : 0.0;
  const int64_t late = audio ? audio->Late() : 0;
  // Then, in the same state, how long a message to the editor window waits for an answer.
  RoundTrips trips(static_cast<HWND>(ui.GetWindow()));
  Pump(Now() + std::min(seconds, 5.0));
  trips.Stop();
  delete audio;

  const auto* win = dynamic_cast<ifx::igraphics::IGraphicsWin*>(&ui);
  std::printf("editor %s, %.1f s, paced by the %s: first frame after %.0f ms\n",
              signal ? "with a moving signal" : "idle, no audio", wall,
              win && win->IsVSyncMode() ? "vertical-blank thread" : "window timer", firstFrame * 1000.0);
  std::printf("  process CPU %.3f s/s, frames drawn %lld (%.1f per s)\n", cpu / wall,
              static_cast<long long>(frames), static_cast<double>(frames) / wall);
  if (signal)
    std::printf("  of which the signal thread %.3f s/s (%lld late blocks); the rest %.3f s/s\n",
                audioCpu / wall, static_cast<long long>(late), (cpu - audioCpu) / wall);
  if (server) std::printf("  and the Wine server process beside it %.3f s/s\n", serverCpu / wall);
  std::printf("  a message to the editor window answered in %.2f ms on average, %.1f ms at most\n",
              trips.MeanMs(), trips.MaxMs());
  // What a display tick costs: the dirty collection alone, then the whole tick (at most 2 s of
  // each, since an editor that draws on every tick makes them slow).
  constexpr int kTicks = 2000;
  ifx::igraphics::RectList rects;
  int collections = 0;
  const double c0 = Now();
  for (; collections < kTicks && Now() - c0 < 2.0; ++collections) {
    rects.Clear();
    if (ui.CollectDirtyRects(rects)) ui.MarkAllClean();
  }
  std::printf("  dirty collection of %d controls: %.1f us\n", ui.NControls(),
              (Now() - c0) * 1e6 / collections);
  if (auto* w = dynamic_cast<ifx::igraphics::IGraphicsWin*>(&ui)) {
    int ticks = 0;
    const int64_t f0 = ui.FrameCount();
    const double d0 = Now();
    for (; ticks < kTicks && Now() - d0 < 2.0; ++ticks)
      w->OnDisplayTimer(0);
    std::printf("  a whole display tick: %.1f us (%lld of %d drew a frame)\n", (Now() - d0) * 1e6 / ticks,
                static_cast<long long>(ui.FrameCount() - f0), ticks);
  }
  std::fflush(stdout);
  plugin->CloseWindow();
  DestroyWindow(host);
  delete plugin;
  return 0;
}

// ---- The standalone program from outside ----------------------------------------------------

HWND FindDialogOf(DWORD pid) {
  HWND w = nullptr;
  while ((w = FindWindowExW(nullptr, w, L"#32770", L"Quilloran"))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

bool Start(const std::wstring& program, const std::wstring& args, PROCESS_INFORMATION& pi) {
  std::wstring cmd = L"\"" + program + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  return CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
}

void End(PROCESS_INFORMATION& pi) {
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

int RunProgram(const std::wstring& program, double seconds, int runs) {
  PROCESS_INFORMATION pi{};
  if (!Start(program, L"--no-io", pi)) {
    std::fprintf(stderr, "the program could not be started\n");
    return 1;
  }
  HWND dialog = nullptr;
  for (int i = 0; i < 3000 && !dialog; ++i, Sleep(10))
    dialog = FindDialogOf(pi.dwProcessId);
  if (!dialog) {
    std::fprintf(stderr, "no window within 30 s\n");
    TerminateProcess(pi.hProcess, 99);
    End(pi);
    return 1;
  }
  // Its first frames are drawn in the first seconds; what follows is the idle cost.
  Sleep(3000);
  const size_t slash = program.find_last_of(L"\\/");
  const std::wstring base = program.substr(slash == std::wstring::npos ? 0 : slash + 1);
  const long long unixPid = UnixPidOf(std::string(base.begin(), base.end()));
  const double cpu0 = UnixCpu(unixPid);
  const double t0 = Now();
  Sleep(static_cast<DWORD>(seconds * 1000.0));
  const double wall = Now() - t0;
  const double cpu = UnixCpu(unixPid) - cpu0;
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  End(pi);
  if (unixPid)
    std::printf("program --no-io, idle %.1f s: process CPU %.3f s/s\n", wall, cpu / wall);
  else
    std::printf("program --no-io: its Unix process was not found, no CPU figure\n");

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  for (int run = 0; run < runs; ++run) {
    const std::wstring shot = std::wstring(temp) + L"qn_bench_shot.png";
    DeleteFileW(shot.c_str());
    if (!Start(program, L"--screenshot \"" + shot + L"\"", pi)) return 1;
    double shown = 0.0, written = 0.0;
    const double start = Now();
    while (Now() - start < 60.0 && !written) {
      if (!shown && FindDialogOf(pi.dwProcessId)) shown = Now();
      if (shown && GetFileAttributesW(shot.c_str()) != INVALID_FILE_ATTRIBUTES) written = Now();
      Sleep(2);
    }
    End(pi);
    if (!written)
      std::printf("screenshot run %d: no file\n", run + 1);
    else
      std::printf("screenshot run %d: file %.0f ms after the window appeared (window %.0f ms after start)\n",
                  run + 1, (written - shown) * 1000.0, (shown - start) * 1000.0);
    DeleteFileW(shot.c_str());
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  double seconds = 20.0;
  bool signal = false;
  int runs = 3;
  std::string program;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--signal"))
      signal = true;
    else if (!std::strcmp(argv[i], "--program") && i + 1 < argc)
      program = argv[++i];
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: bench_editor_idle [--seconds S] [--signal] [--program PATH [--runs N]]\n");
      return 2;
    }
  }
  if (!(seconds > 0.0)) seconds = 20.0;
  if (!program.empty()) {
    // A Unix path is reached through Wine's Z: drive.
    std::wstring wide(program.begin(), program.end());
    if (!wide.empty() && wide[0] == L'/') {
      for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
      wide = L"Z:" + wide;
    }
    return RunProgram(wide, seconds, runs);
  }
  return RunEditor(seconds, signal);
}
