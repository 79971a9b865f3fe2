// StandaloneRunner: the standalone program's one host object. It owns the plug-in (IPluginAPP),
// the RtAudio duplex stream (DirectSound) and the RtMidi input and output ports, keeps the
// device settings (settings.ini) and runs the plug-in in 512-frame blocks inside the audio
// callback, fading the stream in after each start and out before each stop.
//
//   Create(factory)        makes the plug-in and installs the runner as the program's one host
//                          (destroying the previous one); null when the plug-in cannot be made
//   Get(), Destroy()       the installed runner; destroys it (audio and MIDI closed)
//   Init()                 host name, settings, device lists, MIDI ports, plug-in activation
//   StartAudio()           opens the devices named in the settings (a name no device has falls
//                          back to the system's default device and is saved). When that
//                          stream does not open, the user is told once and a configuration
//                          that opens is run instead (the device's own rate, 512 frames, the
//                          default devices); the file keeps what the user chose.
//   OpenAudio(in, out, sr, buffer), CloseAudio()
//                          OpenAudio comes back once the stream has moved (its second
//                          callback, some 70 ms here); one that has not within a second plus
//                          two buffers is given up on a thread of its own and opened once
//                          more, without a word; failing again, it counts as not opened.
//                          CloseAudio fades out, stops and closes the stream. A stream whose
//                          device stopped moving would keep RtAudio's stop and close waiting
//                          for ever: after a bounded wait it is left to them on a thread of its
//                          own, cut off from the runner, and a new RtAudio object takes its
//                          place. StartAudio and CreateAudio tell the user about it once. Until
//                          every stream so left has closed, its DirectSound devices are held
//                          (DirectSoundHold): the program opens new streams meanwhile.
//   LoadSettings(), SaveSettings()
//
// Buffer sizes: a stream whose buffer is a whole multiple of 512 frames runs the plug-in in
// place at frames 0, 512, ...; any other size goes through a 512-frame FIFO, which adds 512
// frames of delay but never reaches past the callback's buffers.
//
// Threads: everything but the callbacks runs on the UI thread; a stream's stop and close run on
// a helper thread the UI thread waits for (or gives up on), which never frees the RtAudio object:
// that, COM use included, stays with the UI thread. OnStreamBuffer runs on RtAudio's thread (no
// allocation, no locks), OnMidiInput on RtMidi's input thread. The fade flags and the
// shutting-down flag are atomics.
//
// Alerts (message boxes) go through SetAlertFunc; without one they are written to stderr, so
// nothing modal ever appears in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/capture_rates.h"
#include "app/device_settings.h"
#include "app/plugin_app.h"
#include "app/system_audio.h"
#include "RtAudio.h"
#include "RtMidi.h"

namespace ifx {

struct AudioDeviceEntry {
  std::string name; // RtAudio's name after its first colon
  unsigned int id = 0;
  unsigned int channels = 0; // of this direction
  std::string rtName;        // RtAudio's whole name (UTF-8)
};

class StandaloneRunner {
public:
  using PluginFactory = std::function<IPluginAPP*(StandaloneRunner*)>;
  using AlertFunc = std::function<void(const char* text, const char* caption)>;

  static constexpr int32_t kMaxStreamChannels = 2; // DirectSound takes at most 2 per device
  // A settings file up to this size is read (and kept as a copy when it cannot be used whole).
  static constexpr size_t kMaxKeptSettingsBytes = 16u << 20;
  enum MidiDirection : int32_t { kMidiIn = 0, kMidiOut = 1 };

  // factory empty: the standalone's own plug-in class (MakePlugin), made under the creation
  // lock. Inline, so that only a program or test that asks for it links the plug-in class.
  static StandaloneRunner* Create(PluginFactory factory = {}) {
    if (!factory) factory = [](StandaloneRunner* runner) { return MakePlugin(InstanceInfo{runner}); };
    return CreateWith(factory);
  }
  static StandaloneRunner* Get();
  static void Destroy();
  ~StandaloneRunner();

  IPluginAPP* GetPlugin() const { return mPlugin; }

  // --- Start-up -------------------------------------------------------------------------------
  bool Init();
  bool StartAudio();
  bool OpenAudio(unsigned int inputId, unsigned int outputId, int32_t sampleRate, int32_t bufferSize);
  void CloseAudio();
  bool IsStreamRunning() const;
  // Streams that stopped or never started moving and were left to RtAudio (see CloseAudio), and
  // of those the ones that never started. Read from any thread.
  int32_t GetAbandonedStreams() const { return mAbandonedStreams.load(); }
  int32_t GetNeverMovedStreams() const { return mNeverMovedStreams.load(); }
  // Streams of any runner, given up on, whose stop and close have not come back yet (UI thread).
  static int32_t GetClosingStreams();
  // Recreates the RtAudio object (DirectSound); false when RtAudio failed.
  bool CreateAudio();
  void ProbeAudioDevices();
  void ProbeMidiPorts();
  bool InitMidi();
  bool SelectMidiPort(int32_t direction, const std::string& name);
  // 0 for "off", port index + 1, -1 when no port has the name (or begins with a name cut to 100
  // characters by the settings file).
  int32_t FindMidiPort(int32_t direction, const std::string& name) const;
  // False when no device of that direction has the name (a name cut to 100 characters by the
  // settings file finds the device whose name it begins).
  bool FindAudioDeviceId(bool input, const std::string& name, unsigned int& id) const;
  // The system's default device of that direction; false when it is not in the list. Never
  // merely the first device listed: that may be a loopback of the program's own output.
  bool FindDefaultAudioDevice(bool input, unsigned int& id) const;
  static bool PickSystemDefault(const std::vector<AudioDeviceEntry>& list, const std::string& systemName,
                                unsigned int& id);
  std::string GetAudioDeviceName(unsigned int id) const;
  // RtAudio's device name cut to the text after its first colon (leading blanks dropped).
  static std::string ShortDeviceName(const std::string& rtName);

  // --- Settings -------------------------------------------------------------------------------
  // Reads settings.ini (a corrupt file changes nothing) and writes the current record back.
  // False when the settings folder cannot be found or made or the file cannot be written. A
  // file that cannot be read at all is never written over during the run.
  bool LoadSettings();
  bool SaveSettings();
  // Replaces the local application-data folder (tests, portable builds). Empty: the system's.
  void SetSettingsFolder(const std::string& folder) { mSettingsFolderOverride = folder; }
  const std::string& GetSettingsFolder() const { return mSettingsFolder; }
  std::string GetSettingsPath() const { return mSettingsFolder + "settings.ini"; }
  DeviceSettings& GetSettings() { return mSettings; }
  DeviceSettings& GetBackupSettings() { return mBackupSettings; }
  const DeviceSettings& GetStartedSettings() const { return mStartedSettings; }

  // --- Command line ---------------------------------------------------------------------------
  void SetNoIO(bool noIO) { mNoIO = noIO; }
  bool GetNoIO() const { return mNoIO; }
  void SetScreenshotPath(const std::string& path) { mScreenshotPath = path; }
  const std::string& GetScreenshotPath() const { return mScreenshotPath; }
  bool DevicesDisabled() const { return mNoIO || !mScreenshotPath.empty(); }

  // --- Device lists ---------------------------------------------------------------------------
  const std::vector<AudioDeviceEntry>& GetAudioInputs() const { return mAudioInputs; }
  const std::vector<AudioDeviceEntry>& GetAudioOutputs() const { return mAudioOutputs; }
  const std::vector<std::string>& GetMidiInputs() const { return mMidiInputs; }
  const std::vector<std::string>& GetMidiOutputs() const { return mMidiOutputs; }
  // Sample rates both selected devices run at: the output's that the input opens at (the
  // output's alone when there is no input). Asks each capture device once (CaptureRates).
  std::vector<unsigned int> GetSupportedRates() const;
  std::vector<unsigned int> GetSupportedRates(const unsigned int* inputId, unsigned int outputId) const;
  unsigned int GetDeviceChannels(bool input, const std::string& name) const;

  // --- Editor ---------------------------------------------------------------------------------
  void* OpenEditorWindow(void* parent);
  void CloseEditorWindow();

  // --- MIDI output (UI thread) ----------------------------------------------------------------
  bool IsMidiOutputOpen() const { return mMidiOutOpen.load() != 0; }
  void SendMidiBytes(const uint8_t* data, size_t size);

  // --- Alerts ---------------------------------------------------------------------------------
  void SetAlertFunc(AlertFunc f) { mAlert = std::move(f); }
  void Alert(const char* text, const char* caption) const;

  // --- Audio callback -------------------------------------------------------------------------
  // What OpenAudio does before the stream opens: counters and fades reset, the plug-in set to
  // 512-frame blocks at the rate and reset, the channel counts and the FIFO path chosen.
  // Public so the callback can be driven without a device.
  bool PrepareStream(int32_t sampleRate, unsigned int bufferFrames, int32_t nInputs, int32_t nOutputs);
  static int OnStreamBuffer(void* outputBuffer, void* inputBuffer, unsigned int frames, double streamTime,
                            RtAudioStreamStatus status, void* userData);
  static void OnMidiInput(double timeStamp, std::vector<unsigned char>* message, void* userData);
  // RtMidi's warnings and errors (UI thread). A warning about a direction with no port chosen
  // is not said; anything else is said once, on standard error, with the port it concerns.
  static void OnMidiError(RtMidiError::Type type, const std::string& errorText, void* userData);
  static void OnAudioError(RtAudioError::Type type, const std::string& errorText);
  void RequestFadeOut() { mFadeOutRequested.store(1); }
  bool IsFadeOutDone() const { return mFadeOutDone.load() != 0; }
  uint64_t GetProcessedSamples() const { return mSampleCount.load(); }
  uint64_t GetCallbackCount() const { return mCallbackCount.load(); }
  // Streams started successfully since construction.
  int32_t GetStreamStarts() const { return mStreamStarts; }
  double GetStreamSampleRate() const { return mStreamSampleRate; }

private:
  static StandaloneRunner* CreateWith(const PluginFactory& factory);
  struct StreamLink;
  struct StreamFinish;
  struct GivenUpStreams;
  static GivenUpStreams& GivenUp();
  // Frees the given-up streams that have closed; with releaseHold, lets the device hold go once
  // none is left (only where no helper runs and the devices are known to move).
  static void ReapGivenUpStreams(bool releaseHold);
  enum class StreamStart { kRunning, kFailed, kNeverMoved };
  StandaloneRunner();
  StreamStart OpenStream(unsigned int inputId, unsigned int outputId, int32_t sampleRate, int32_t bufferSize);
  bool WaitUntilStreamMoves() const;
  static void RunFinish(const std::shared_ptr<StreamFinish>& job);
  static int OnDeviceBuffer(void* outputBuffer, void* inputBuffer, unsigned int frames, double streamTime,
                            RtAudioStreamStatus status, void* userData);
  bool MakeAudioBackEnd();
  // Stops (when asked) and closes the open stream. A stream that stopped moving is given up
  // after a bounded wait and told later; one that never started moving is given up at once
  // (its stop would wait for it to start) and not told.
  void FinishStream(bool stop, bool neverMoved = false);
  void TellCheckAudio();
  void ReportStalledStream();
  static void FadeBuffers(double* data, int32_t nChannels, unsigned int frames, bool fadeIn);
  void ProcessDirect(double* out, double* in, unsigned int frames);
  void ProcessThroughFifo(double* out, double* in, unsigned int frames);
  void CloseMidiPort(int32_t direction);
  void ReportMidiProblem(int32_t direction, RtMidiError::Type type, const std::string& text);
  bool OpenWorkingConfiguration(unsigned int inputId, unsigned int outputId);

  IPluginAPP* mPlugin = nullptr;
  std::unique_ptr<RtAudio> mAudio;
  std::unique_ptr<StreamLink> mLink;               // the open stream's callback data
  std::string mStreamOutputName, mStreamInputName; // RtAudio's names of its devices
  std::unique_ptr<RtMidiIn> mMidiIn;
  std::unique_ptr<RtMidiOut> mMidiOut;
  struct MidiErrorTarget {
    StandaloneRunner* runner;
    int32_t direction;
  };
  MidiErrorTarget mMidiErrorTargets[2] = {{this, kMidiIn}, {this, kMidiOut}};
  std::string mMidiSaid[2]; // the last MIDI problem said, per direction

  DeviceSettings mSettings, mBackupSettings, mStartedSettings;

  double mStreamSampleRate = 44100.0;
  std::atomic<uint64_t> mSampleCount{0};
  std::atomic<uint64_t> mCallbackCount{0};
  unsigned int mBufferFrames = 512;
  std::atomic<uint8_t> mFirstCallbackDone{0};
  uint16_t mBlockPos = 0; // 0..511, audio thread
  std::atomic<uint8_t> mShuttingDown{0};
  std::atomic<uint8_t> mFadeOutRequested{0};
  std::atomic<uint8_t> mFadeOutDone{0};
  std::atomic<uint8_t> mMidiOutOpen{0};
  int32_t mStreamStarts = 0;
  std::atomic<int32_t> mAbandonedStreams{0};
  std::atomic<int32_t> mNeverMovedStreams{0};
  bool mStallUnreported = false;
  bool mLeaveSettingsFile = false; // the file could not be read, or not kept: never written over this run
  bool mNoIO = false;
  bool mUseFifo = false;

  std::vector<AudioDeviceEntry> mAudioInputs, mAudioOutputs;
  std::string mSystemDefaultInput, mSystemDefaultOutput; // RtAudio names, found by ProbeAudioDevices
  std::vector<std::string> mMidiInputs, mMidiOutputs;
  mutable CaptureRates mCaptureRates; // UI thread
  std::string mSettingsFolder, mSettingsFolderOverride, mScreenshotPath;

  // Channel counts of the open stream and the pointers one block is handed through.
  int32_t mStreamInputs = 0;
  int32_t mStreamOutputs = 0;
  double* mInPtrs[kMaxStreamChannels] = {};
  double* mOutPtrs[kMaxStreamChannels] = {};
  std::vector<double> mFifoIn, mFifoOut; // kMaxStreamChannels x 512, FIFO path only

  AlertFunc mAlert;
};

} // namespace ifx
