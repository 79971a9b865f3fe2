// A sound device that stops moving, for the standalone's Windows tests, and a bound on steps
// that would otherwise hang a test for ever.
//
//   DeviceFifo::Get()   the process's reader of tools/wine-run's WINE_RUN_ALSA_FIFO device
//                       (null when the run has none): the ALSA default writes what it plays
//                       into that FIFO. While this reads, the device moves; Flow(false) stops
//                       reading, the FIFO fills and the device stops as a hung card does.
//                       Fill(kStartRoom) stops reading and fills the FIFO itself but for the
//                       room a stream needs to open and start: the stream opened next starts
//                       and never moves (less room and the open itself waits); Flow(true)
//                       lets it go.
//                       ALSA's "null" device is listed as a second output that never stops (a
//                       value in the prefix's registry: run in a prefix of its own).
//                       Get() must come before anything opens a device (ALSA waits for a reader).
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
  void Flow(bool on) {
    if (on) mFilling.store(false); // a filler stuck on the full FIFO ends once it drains
    mFlow.store(on);
  }
  uint64_t BytesRead() const { return mRead.load(); }

  // Tried: with 16 to 48 KiB left a stream opens, starts and never moves; with 8 KiB it does not open.
  static constexpr DWORD kStartRoom = 32768;
  // Stops reading and fills the FIFO until `room` bytes are left; false when it could not.
  bool Fill(DWORD room) {
    Flow(false);
    mWriteFailed.store(false);
    mFilling.store(true);
    HANDLE filler = CreateThread(nullptr, 0, &DeviceFifo::Write, this, 0, nullptr);
    if (!filler) return false;
    // Full once the filler's write has not come back for a second; it may have filled the FIFO
    // before the first look.
    uint64_t last = mWritten.load();
    for (int still = 0, i = 0; still < 100; ++i) {
      if (i == 3000) break;
      Sleep(10);
      const uint64_t now = mWritten.load();
      still = now == last ? still + 1 : 0;
      last = now;
    }
    // The filler's last write goes through once this much is read; then it ends.
    mFilling.store(false);
    bool ok = !mWriteFailed.load() && Drain(sizeof(kZeros)) && WaitForSingleObject(filler, 10000) == WAIT_OBJECT_0;
    CloseHandle(filler);
    return ok && Drain(room);
  }

private:
  static DeviceFifo* Open() {
    const char* path = std::getenv("WINE_RUN_ALSA_FIFO");
    if (!path || path[0] != '/') return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      return nullptr;
    static const wchar_t kOutputs[] = L"null\0";
    RegSetValueExW(key, L"ALSAOutputDevices", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kOutputs),
                   sizeof(kOutputs));
    RegCloseKey(key);
    std::wstring dos = L"Z:";
    for (const char* p = path; *p; ++p) dos += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    // Read and write: opening a FIFO this way does not wait for the other end.
    HANDLE file = CreateFileW(dos.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DeviceFifo* fifo = new DeviceFifo();
    fifo->mFile = file;
    // Opening for writing does not wait either: this process reads.
    fifo->mWriteFile = CreateFileW(dos.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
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
      DWORD n = 0;
      if (!fifo->mFlow.load() || !ReadFile(fifo->mFile, buffer, sizeof(buffer), &n, nullptr)) {
        Sleep(2);
        continue;
      }
      fifo->mRead.fetch_add(n);
    }
  }
  static DWORD WINAPI Write(void* p) {
    DeviceFifo* fifo = static_cast<DeviceFifo*>(p);
    while (fifo->mFilling.load()) {
      DWORD n = 0;
      if (!WriteFile(fifo->mWriteFile, kZeros, sizeof(kZeros), &n, nullptr)) {
        fifo->mWriteFailed.store(true);
        break;
      }
      fifo->mWritten.fetch_add(n);
    }
    return 0;
  }

  bool Drain(DWORD bytes) {
    static char buffer[4096];
    while (bytes > 0) {
      DWORD n = 0;
      if (!ReadFile(mFile, buffer, std::min<DWORD>(bytes, sizeof(buffer)), &n, nullptr) || n == 0) return false;
      bytes -= n;
    }
    return true;
  }

  static constexpr char kZeros[4096] = {};
  HANDLE mFile = INVALID_HANDLE_VALUE;
  HANDLE mWriteFile = INVALID_HANDLE_VALUE;
  std::atomic<bool> mFlow{true};
  std::atomic<bool> mFilling{false};
  std::atomic<bool> mWriteFailed{false};
  std::atomic<uint64_t> mRead{0};
  std::atomic<uint64_t> mWritten{0};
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
