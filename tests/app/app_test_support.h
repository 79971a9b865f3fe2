// Helpers of the standalone tests: a private settings folder per test and a runner whose
// plug-in records the MIDI and SysEx it receives.
#pragma once

#include <atomic>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "app/app_files.h"
#include "app/standalone_runner.h"
#include "plugin/quilloran.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "app/win_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ifx {
namespace test {

// Folders made by MakeTempFolder are removed when the test program ends.
struct TempFolders {
  std::vector<std::string> paths;
  ~TempFolders() {
    for (const std::string& p : paths) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::u8path(p), ec);
    }
  }
};

inline std::string MakeTempFolder(const char* tag) {
  static TempFolders made;
  static std::atomic<int> counter{0};
  std::string base;
  GetTempFolder(base);
#ifdef _WIN32
  const unsigned long pid = static_cast<unsigned long>(_getpid());
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  std::string path = base + "qn_app_" + tag + "_" + std::to_string(pid) + "_" + std::to_string(counter++);
  EnsureFolder(path);
  made.paths.push_back(path);
  return path;
}

inline bool SetReadOnly(const std::string& path, bool readOnly) {
#ifdef _WIN32
  return SetFileAttributesW(Utf8ToWide(path).c_str(),
                            readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != 0;
#else
  return chmod(path.c_str(), readOnly ? 0444 : 0644) == 0;
#endif
}

class RecordingApp : public qn::Quilloran {
public:
  explicit RecordingApp(StandaloneRunner* runner) : Quilloran(InstanceInfo{runner}) {
    midi.reserve(256);
    sysex.reserve(16);
  }
  void OnMidiEvent(const TimedMidiEvent& msg) override { midi.push_back(msg); }
  void OnSysExEvent(const SysExRef& msg) override {
    sysex.push_back(std::vector<uint8_t>(msg.data, msg.data + msg.size));
  }
  std::vector<TimedMidiEvent> midi;
  std::vector<std::vector<uint8_t>> sysex;
};

// A runner with devices off, its settings in a fresh folder, initialised.
inline StandaloneRunner* MakeRunner(const std::string& folder, bool recording = false) {
  StandaloneRunner::PluginFactory factory;
  if (recording) factory = [](StandaloneRunner* r) -> IPluginAPP* { return new RecordingApp(r); };
  StandaloneRunner* runner = StandaloneRunner::Create(factory);
  if (!runner) return nullptr;
  runner->SetNoIO(true);
  runner->SetSettingsFolder(folder);
  runner->Init();
  return runner;
}

} // namespace test
} // namespace ifx
