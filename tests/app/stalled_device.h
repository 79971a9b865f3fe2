// A sound device that stops moving, for the standalone's Windows tests, and a bound on steps
// that would otherwise hang a test for ever.
//
//   DeviceFifo::Get()   the process's reader of tools/wine-run's WINE_RUN_ALSA_FIFO device
//                       (null when the run has none): the ALSA default writes what it plays
//                       into that FIFO. While this reads, the device moves; Flow(false) stops
//                       reading, the FIFO fills and the device stops as a hung card does.
//                       Fill(room) stops reading and fills the FIFO itself but for the room a
//                       stream needs to open and start (less room and the open itself waits):
//                       the stream opened next starts and, as a rule, never moves (see
//                       StallArming). The FIFO is full when a write of its own would wait, and
//                       reading has stopped when the reader says so: no step of it is timed.
//                       Flow(true) lets the device go.
//                       ALSA's "null" device is listed as a second output that never stops (a
//                       value in the prefix's registry: run in a prefix of its own).
//                       Get() must come before anything opens a device (ALSA waits for a reader).
//   StallArming         the room for the next Fill. What a stream needs to open is written
//                       while its devices are probed and opened, partly in real time, so the
//                       machine's load decides whether the device fills the room during the open
//                       (the open waits until the device is let go), after the stream has seen
//                       it move (no stall), or in between (the stall). After each start the
//                       caller says which it was, and the room moves towards the stall. Only
//                       the open that waits is told by time: nothing at all for kOpenWaitMs.
//   Deadline(what, ms)  ends the test program with a message when it is not destroyed in time.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ifx {
namespace test {

class DeviceFifo {
public:
  static DeviceFifo* Get() {
    static DeviceFifo* fifo = Open(); // lives as long as the process; its thread never ends
    return fifo;
  }
  void Flow(bool on) { mFlow.store(on); }
  uint64_t BytesRead() const { return mRead.load(); }

  // Tried: with 16 to 48 KiB left a stream opens, starts and never moves; with 8 KiB it does not open.
  static constexpr DWORD kStartRoom = 32768;
  // Stops reading and fills the FIFO until `room` bytes are left; false when it could not.
  bool Fill(DWORD room) {
    Flow(false);
    // A read under way ends with the next bytes written: feed it until the reader has stopped.
    while (mInRead.load()) {
      if (Put(1) < 0) return false;
      Sleep(1);
    }
    // Whole pages while they fit, then single bytes: full when even one byte would wait.
    for (const DWORD piece : {static_cast<DWORD>(sizeof(kZeros)), DWORD{1}}) {
      for (;;) {
        const int put = Put(piece);
        if (put < 0) return false;
        if (put == 0) break;
      }
    }
    return Drain(room);
  }

private:
  static DeviceFifo* Open() {
    const char* path = std::getenv("WINE_RUN_ALSA_FIFO");
    if (!path || path[0] != '/') return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return nullptr;
    static const wchar_t kOutputs[] = L"null\0";
    RegSetValueExW(key, L"ALSAOutputDevices", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kOutputs),
                   sizeof(kOutputs));
    RegCloseKey(key);
    std::wstring dos = L"Z:";
    for (const char* p = path; *p; ++p)
      dos += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    // Read and write: opening a FIFO this way does not wait for the other end.
    HANDLE file = CreateFileW(dos.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DeviceFifo* fifo = new DeviceFifo();
    fifo->mFile = file;
    // Opening for writing does not wait either: this process reads. Overlapped, so a write that
    // would wait on the full FIFO stays pending and can be taken back.
    fifo->mWriteFile = CreateFileW(dos.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    fifo->mWritten = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE reader = CreateThread(nullptr, 0, &DeviceFifo::Read, fifo, 0, nullptr);
    if (!reader) {
      CloseHandle(file);
      delete fifo;
      return nullptr;
    }
    CloseHandle(reader);
    return fifo;
  }
  static DWORD WINAPI Read(void* p) {
    DeviceFifo* fifo = static_cast<DeviceFifo*>(p);
    static char buffer[1 << 16];
    for (;;) {
      // Said before flow is looked at: Fill, having stopped the flow, sees a read that may start.
      fifo->mInRead.store(true);
      DWORD n = 0;
      const bool read = fifo->mFlow.load() && ReadFile(fifo->mFile, buffer, sizeof(buffer), &n, nullptr);
      fifo->mInRead.store(false);
      if (!read) {
        Sleep(2);
        continue;
      }
      fifo->mRead.fetch_add(n);
    }
  }
  // Writes `bytes` zeros without waiting: the bytes written, 0 when the FIFO had no room for
  // them (nothing is written: a pipe takes up to a page whole or not at all), -1 on failure.
  int Put(DWORD bytes) {
    OVERLAPPED ov{};
    ov.hEvent = mWritten;
    ResetEvent(mWritten);
    DWORD n = 0;
    if (!WriteFile(mWriteFile, kZeros, bytes, &n, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) return -1;
      CancelIo(mWriteFile);
      if (!GetOverlappedResult(mWriteFile, &ov, &n, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED)
        return -1;
      return n == 0 ? 0 : -1;
    }
    return GetOverlappedResult(mWriteFile, &ov, &n, TRUE) && n == bytes ? static_cast<int>(n) : -1;
  }

  bool Drain(DWORD bytes) {
    static char buffer[4096];
    while (bytes > 0) {
      DWORD n = 0;
      if (!ReadFile(mFile, buffer, std::min<DWORD>(bytes, sizeof(buffer)), &n, nullptr) || n == 0)
        return false;
      bytes -= n;
    }
    return true;
  }

  static constexpr char kZeros[4096] = {};
  HANDLE mFile = INVALID_HANDLE_VALUE;
  HANDLE mWriteFile = INVALID_HANDLE_VALUE;
  HANDLE mWritten = nullptr;
  std::atomic<bool> mFlow{true};
  std::atomic<bool> mInRead{false};
  std::atomic<uint64_t> mRead{0};
};

constexpr ULONGLONG kOpenWaitMs = 20000;

struct StallArming {
  static constexpr DWORD kStep = 4096, kLeast = 8192, kMost = 61440;
  DWORD room = DeviceFifo::kStartRoom;
  void After(bool stalled, bool openWaited) {
    if (openWaited)
      room = std::min<DWORD>(room + kStep, kMost);
    else if (!stalled)
      room = std::max<DWORD>(room - kStep, kLeast);
  }
};

class Deadline {
public:
  Deadline(const char* what, DWORD ms) : mWhat(what), mMs(ms) {
    mDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    mWatch = CreateThread(nullptr, 0, &Deadline::Watch, this, 0, nullptr);
  }
  ~Deadline() {
    SetEvent(mDone);
    WaitForSingleObject(mWatch, INFINITE);
    CloseHandle(mWatch);
    CloseHandle(mDone);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

private:
  static DWORD WINAPI Watch(void* p) {
    Deadline* d = static_cast<Deadline*>(p);
    if (WaitForSingleObject(d->mDone, d->mMs) == WAIT_OBJECT_0) return 0;
    std::fprintf(stderr, "FAILED: %s did not come back within %lu s\n", d->mWhat.c_str(), d->mMs / 1000);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
  }

  std::string mWhat;
  DWORD mMs;
  HANDLE mDone = nullptr;
  HANDLE mWatch = nullptr;
};

} // namespace test
} // namespace ifx
