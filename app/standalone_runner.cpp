#include "app/standalone_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/app_files.h"
#include "app/system_audio.h"

namespace ifx {

namespace {

StandaloneRunner* sRunner = nullptr;

constexpr const char* kCheckAudio = "Please check the audio settings";
constexpr int kFadeWaitStepMs = 10;
// A stream whose callback stopped running must not hang the program: give the fade-out this
// many steps before stopping the stream anyway.
constexpr int kFadeWaitSteps = 200;
// RtAudio's stop waits for its callback thread to drain a few buffers, and its close for that
// thread to end, both without a limit. Past this much time plus ten buffers the device is taken
// to have stopped moving.
constexpr int kFinishWaitMs = 2000;
// A started stream's second callback comes some 70 ms after the start here (under 200 ms with
// the machine loaded); one that has not come within this much time plus two buffers never will.
constexpr int kStartWaitMs = 1000;
constexpr int kStartPollMs = 1;

// RtMidi warns from its constructors, before an error callback can be installed, by writing to
// std::cerr. What it writes meanwhile is taken here and reported as the callback's warnings
// are. Only at start-up on the UI thread, before any stream runs: nothing else writes there.
class StdErrCapture {
public:
  StdErrCapture() : mOld(std::cerr.rdbuf(&mText)) {}
  ~StdErrCapture() { std::cerr.rdbuf(mOld); }
  StdErrCapture(const StdErrCapture&) = delete;
  StdErrCapture& operator=(const StdErrCapture&) = delete;
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    std::istringstream text(mText.str());
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    mText.str(std::string());
    return lines;
  }

private:
  std::stringbuf mText;
  std::streambuf* mOld;
};

// RtMidi's texts begin with the function that met the problem ("MidiInWinMM::initialize: ");
// what follows is what a person needs.
std::string PlainMidiText(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  std::string s = text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
  const size_t colon = s.find(": ");
  if (colon != std::string::npos && s.find("::") < colon) s.erase(0, colon + 2);
  return s;
}

} // namespace

// What RtAudio's callback reaches the runner through. Cutting `runner` leaves an abandoned
// stream's callback, should RtAudio ever call it again, nothing to touch but this record.
struct StandaloneRunner::StreamLink {
  std::atomic<StandaloneRunner*> runner{nullptr};
  std::atomic<int32_t> inside{0}; // callbacks running now
  int32_t outputs = 0;
};

// The stop and close of one stream, run on a thread of their own. The helper only stops and
// closes; the RtAudio object and the link are freed on the UI thread, once `done` (RtAudio's
// destructor ends the COM use its constructor began on that thread).
struct StandaloneRunner::StreamFinish {
  std::unique_ptr<RtAudio> audio;
  std::unique_ptr<StreamLink> link;
  bool stop = false;
  std::atomic<bool> done{false};
  std::string error; // written by the helper before `done`
};

// Streams given up on whose stop and close may still be under way, and the hold on the
// DirectSound devices they use: taken before a helper starts releasing, so that no release of
// theirs is a device's last while the UI thread opens streams (see DirectSoundHold). The hold
// goes on the UI thread once every given-up stream has closed (their closes waited for their
// devices to move), where no helper runs and the devices have just been seen moving: letting go
// of a device that hangs would wait for it. Process-wide, as a given-up stream can outlive its
// runner; UI thread only; never freed, since a helper may still be closing at exit.
struct StandaloneRunner::GivenUpStreams {
  std::vector<std::shared_ptr<StreamFinish>> closing;
  DirectSoundHold hold;
};

StandaloneRunner::GivenUpStreams& StandaloneRunner::GivenUp() {
  static GivenUpStreams* given = new GivenUpStreams();
  return *given;
}

void StandaloneRunner::ReapGivenUpStreams(bool releaseHold) {
  GivenUpStreams& given = GivenUp();
  auto& closing = given.closing;
  for (auto it = closing.begin(); it != closing.end();) {
    if (!(*it)->done.load()) {
      ++it;
      continue;
    }
    if (!(*it)->error.empty()) OnAudioError(RtAudioError::SYSTEM_ERROR, (*it)->error);
    // Freed here, not by whichever thread lets the job go last: the helper may still hold it.
    std::unique_ptr<RtAudio> audio = std::move((*it)->audio);
    std::unique_ptr<StreamLink> link = std::move((*it)->link);
    it = closing.erase(it);
  }
  if (releaseHold && closing.empty()) given.hold.Clear();
}

int32_t StandaloneRunner::GetClosingStreams() {
  int32_t n = 0;
  for (const auto& job : GivenUp().closing)
    n += job->done.load() ? 0 : 1;
  return n;
}

// =============================================================================================
// Construction

StandaloneRunner* StandaloneRunner::CreateWith(const PluginFactory& factory) {
  Destroy();
  StandaloneRunner* runner = new (std::nothrow) StandaloneRunner();
  if (!runner) return nullptr;
  runner->mPlugin = factory(runner);
  if (!runner->mPlugin) {
    delete runner;
    return nullptr;
  }
  sRunner = runner;
  return runner;
}

StandaloneRunner::StandaloneRunner() = default;

StandaloneRunner* StandaloneRunner::Get() {
  return sRunner;
}

void StandaloneRunner::Destroy() {
  StandaloneRunner* runner = sRunner;
  sRunner = nullptr;
  delete runner;
}

StandaloneRunner::~StandaloneRunner() {
  mShuttingDown.store(1);
  CloseAudio();
  try {
    if (mMidiIn) mMidiIn->cancelCallback();
  } catch (...) {
  }
  mAudio.reset();
  mMidiIn.reset();
  mMidiOut.reset();
  mMidiOutOpen.store(0);
  delete mPlugin;
  mPlugin = nullptr;
  if (sRunner == this) sRunner = nullptr;
}

void StandaloneRunner::Alert(const char* text, const char* caption) const {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  if (mAlert) mAlert(text, caption);
}

// =============================================================================================
// Start-up

bool StandaloneRunner::Init() {
  mPlugin->SetHost("standalone", mPlugin->VersionNumber());
  // Without a settings file the program still runs, on the record's defaults.
  LoadSettings();

  if (!DevicesDisabled()) {
    if (CreateAudio()) ProbeAudioDevices();
    InitMidi();
    ProbeMidiPorts();
    // Port choices are kept as they are when devices are off, so such a run never rewrites them.
    SelectMidiPort(kMidiIn, mSettings.midiInput);
    SelectMidiPort(kMidiOut, mSettings.midiOutput);
  }

  mPlugin->OnAllParamsChanged(kOriginReset);
  mPlugin->Activate(true);
  return true;
}

bool StandaloneRunner::CreateAudio() {
  CloseAudio();
  ReportStalledStream();
  mAudio.reset();
  return MakeAudioBackEnd();
}

bool StandaloneRunner::MakeAudioBackEnd() {
  try {
#ifdef _WIN32
    mAudio.reset(new RtAudio(RtAudio::WINDOWS_DS));
#else
    mAudio.reset(new RtAudio());
#endif
    mAudio->showWarnings(false);
  } catch (const std::exception& e) {
    OnAudioError(RtAudioError::UNSPECIFIED, e.what());
    mAudio.reset();
  }
  return mAudio != nullptr;
}

std::string StandaloneRunner::ShortDeviceName(const std::string& rtName) {
  const size_t colon = rtName.find(':');
  if (colon == std::string::npos) return rtName;
  size_t start = colon + 1;
  while (start < rtName.size() && rtName[start] == ' ')
    ++start;
  return rtName.substr(start);
}

void StandaloneRunner::ProbeAudioDevices() {
  mAudioInputs.clear();
  mAudioOutputs.clear();
  mSystemDefaultInput.clear();
  mSystemDefaultOutput.clear();
  mCaptureRates.Clear();
  if (!mAudio) return;
  try {
    const unsigned int n = mAudio->getDeviceCount();
    for (unsigned int id = 0; id < n; ++id) {
      const RtAudio::DeviceInfo info = mAudio->getDeviceInfo(id);
      if (!info.probed) continue;
      const std::string& rtName = info.name; // UTF-8
#ifndef _WIN32
      if (info.isDefaultInput && mSystemDefaultInput.empty()) mSystemDefaultInput = rtName;
      if (info.isDefaultOutput && mSystemDefaultOutput.empty()) mSystemDefaultOutput = rtName;
#endif
      const std::string name = ShortDeviceName(rtName);
      if (info.inputChannels > 0) mAudioInputs.push_back({name, id, info.inputChannels, rtName});
      if (info.outputChannels > 0) mAudioOutputs.push_back({name, id, info.outputChannels, rtName});
    }
  } catch (const std::exception& e) {
    OnAudioError(RtAudioError::UNSPECIFIED, e.what());
  }
#ifdef _WIN32
  // RtAudio calls its first device the default of both directions: the system knows better.
  const SystemAudioDefaults defaults = QuerySystemAudioDefaults();
  mSystemDefaultInput = defaults.input;
  mSystemDefaultOutput = defaults.output;
#endif
}

bool StandaloneRunner::PickSystemDefault(const std::vector<AudioDeviceEntry>& list,
                                         const std::string& systemName, unsigned int& id) {
  if (systemName.empty()) return false;
  for (const AudioDeviceEntry& d : list)
    if (d.rtName == systemName) {
      id = d.id;
      return true;
    }
  return false;
}

bool StandaloneRunner::FindDefaultAudioDevice(bool input, unsigned int& id) const {
  return PickSystemDefault(input ? mAudioInputs : mAudioOutputs,
                           input ? mSystemDefaultInput : mSystemDefaultOutput, id);
}

bool StandaloneRunner::FindAudioDeviceId(bool input, const std::string& name, unsigned int& id) const {
  const std::vector<AudioDeviceEntry>& list = input ? mAudioInputs : mAudioOutputs;
  for (const AudioDeviceEntry& d : list)
    if (d.name == name) {
      id = d.id;
      return true;
    }
  for (const AudioDeviceEntry& d : list)
    if (SavedNameMatches(name, d.name)) {
      id = d.id;
      return true;
    }
  return false;
}

std::string StandaloneRunner::GetAudioDeviceName(unsigned int id) const {
  for (const auto* list : {&mAudioOutputs, &mAudioInputs})
    for (const AudioDeviceEntry& d : *list)
      if (d.id == id) return d.name;
  return std::string();
}

unsigned int StandaloneRunner::GetDeviceChannels(bool input, const std::string& name) const {
  unsigned int id = 0;
  if (!FindAudioDeviceId(input, name, id)) return 0;
  for (const AudioDeviceEntry& d : input ? mAudioInputs : mAudioOutputs)
    if (d.id == id) return d.channels;
  return 0;
}

std::vector<unsigned int> StandaloneRunner::GetSupportedRates() const {
  unsigned int inId = 0, outId = 0;
  const bool haveIn = FindAudioDeviceId(true, mSettings.audioInput, inId);
  if (!FindAudioDeviceId(false, mSettings.audioOutput, outId)) {
    if (!haveIn || !mAudio) return {};
    try {
      return mAudio->getDeviceInfo(inId).sampleRates;
    } catch (const std::exception& e) {
      OnAudioError(RtAudioError::UNSPECIFIED, e.what());
      return {};
    }
  }
  return GetSupportedRates(haveIn ? &inId : nullptr, outId);
}

std::vector<unsigned int> StandaloneRunner::GetSupportedRates(const unsigned int* inputId,
                                                              unsigned int outputId) const {
  std::vector<unsigned int> rates;
  if (!mAudio) return rates;
  try {
    const std::vector<unsigned int> outRates = mAudio->getDeviceInfo(outputId).sampleRates;
    if (!inputId) return outRates;
    const RtAudio::DeviceInfo in = mAudio->getDeviceInfo(*inputId);
    // The input's list from the back end may leave out rates it opens at (DirectSound's
    // capture flags name four): the device itself is asked.
    if (mCaptureRates.Filter(in.name, outRates, rates)) return rates;
    for (unsigned int r : outRates)
      if (std::find(in.sampleRates.begin(), in.sampleRates.end(), r) != in.sampleRates.end())
        rates.push_back(r);
  } catch (const std::exception& e) {
    OnAudioError(RtAudioError::UNSPECIFIED, e.what());
  }
  return rates;
}

void StandaloneRunner::TellCheckAudio() {
  mStallUnreported = false;
  Alert(kCheckAudio, "Error");
}

void StandaloneRunner::ReportStalledStream() {
  if (mStallUnreported && !mShuttingDown.load()) TellCheckAudio();
}

bool StandaloneRunner::StartAudio() {
  if (DevicesDisabled()) return true;
  if (!mAudio) {
    TellCheckAudio();
    return false;
  }
  bool replaced = false;
  // A device is found by its saved name (then the settings take its whole name), else the
  // system's default of that direction stands in and is saved.
  auto resolve = [&](bool input, const std::string& name, std::string& setting, unsigned int& id) {
    if (!FindAudioDeviceId(input, name, id)) {
      if (!FindDefaultAudioDevice(input, id)) return false;
      replaced = true;
    }
    setting = GetAudioDeviceName(id);
    return true;
  };
  const std::string inName = mSettings.driver == 1 ? mSettings.audioOutput : mSettings.audioInput;
  unsigned int inId = 0, outId = 0;
  if (!resolve(true, inName, mSettings.audioInput, inId) ||
      !resolve(false, mSettings.audioOutput, mSettings.audioOutput, outId)) {
    TellCheckAudio();
    return false;
  }
  if (replaced) SaveSettings();
  // A previous stream that stalled on the way out is told with the same one box.
  if (OpenAudio(inId, outId, mSettings.sampleRate, mSettings.bufferSize)) {
    ReportStalledStream();
    return true;
  }
  // Silence without a word is worse than a box: say it once, then run what does work.
  TellCheckAudio();
  return OpenWorkingConfiguration(inId, outId);
}

bool StandaloneRunner::OpenWorkingConfiguration(unsigned int inputId, unsigned int outputId) {
  if (!mAudio) return false;
  struct Candidate {
    unsigned int in, out;
    int32_t rate, buffer;
  };
  // The rate the output device prefers when both devices offer it, else 48000 or 44100, else
  // any rate both offer; 0 when they share none.
  auto rateFor = [this](unsigned int in, unsigned int out) -> int32_t {
    const std::vector<unsigned int> rates = GetSupportedRates(&in, out);
    unsigned int preferred = 0;
    try {
      if (mAudio) preferred = mAudio->getDeviceInfo(out).preferredSampleRate;
    } catch (const std::exception&) {
    }
    for (unsigned int want : {preferred, 48000u, 44100u})
      if (want && std::find(rates.begin(), rates.end(), want) != rates.end())
        return static_cast<int32_t>(want);
    return rates.empty() ? 0 : static_cast<int32_t>(rates.front());
  };
  std::vector<Candidate> candidates;
  const int32_t rate = rateFor(inputId, outputId);
  candidates.push_back({inputId, outputId, rate, mSettings.bufferSize});
  candidates.push_back({inputId, outputId, rate, static_cast<int32_t>(kAppBlockSize)});
  unsigned int defIn = 0, defOut = 0;
  if (FindDefaultAudioDevice(true, defIn) && FindDefaultAudioDevice(false, defOut))
    candidates.push_back({defIn, defOut, rateFor(defIn, defOut), static_cast<int32_t>(kAppBlockSize)});

  const DeviceSettings chosen = mSettings;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    bool tried = c.rate <= 0 || (c.in == inputId && c.out == outputId && c.rate == chosen.sampleRate &&
                                 c.buffer == chosen.bufferSize);
    for (size_t k = 0; k < i && !tried; ++k)
      tried = candidates[k].in == c.in && candidates[k].out == c.out && candidates[k].rate == c.rate &&
              candidates[k].buffer == c.buffer;
    if (tried) continue;
    // The record shows what runs (the Preferences dialog lists it); the file is not written.
    mSettings.audioInput = GetAudioDeviceName(c.in);
    mSettings.audioOutput = GetAudioDeviceName(c.out);
    mSettings.sampleRate = c.rate;
    mSettings.bufferSize = c.buffer;
    if (OpenAudio(c.in, c.out, c.rate, c.buffer)) return true;
    mSettings = chosen;
  }
  return false;
}

bool StandaloneRunner::PrepareStream(int32_t sampleRate, unsigned int bufferFrames, int32_t nInputs,
                                     int32_t nOutputs) {
  if (sampleRate <= 0 || bufferFrames == 0) return false;
  mBlockPos = 0;
  mFirstCallbackDone.store(0);
  mSampleCount.store(0);
  mCallbackCount.store(0);
  mFadeOutRequested.store(0);
  mFadeOutDone.store(0);
  mStreamSampleRate = static_cast<double>(sampleRate);
  mBufferFrames = bufferFrames;
  mStreamInputs = std::max(0, std::min<int32_t>(nInputs, kMaxStreamChannels));
  mStreamOutputs = std::max(0, std::min<int32_t>(nOutputs, kMaxStreamChannels));
  mUseFifo = bufferFrames % kAppBlockSize != 0;
  try {
    mFifoIn.assign(static_cast<size_t>(kMaxStreamChannels) * kAppBlockSize, 0.0);
    mFifoOut.assign(static_cast<size_t>(kMaxStreamChannels) * kAppBlockSize, 0.0);
  } catch (...) {
    return false;
  }
  mPlugin->SetBlockSize(kAppBlockSize);
  mPlugin->SetSampleRate(mStreamSampleRate);
  mPlugin->OnReset();
  return true;
}

bool StandaloneRunner::OpenAudio(unsigned int inputId, unsigned int outputId, int32_t sampleRate,
                                 int32_t bufferSize) {
  StreamStart started = OpenStream(inputId, outputId, sampleRate, bufferSize);
  // A device that does not start moving may well start the next time (Wine's DirectSound
  // capture loses such a race under load): the same settings get one more go, the saved ones
  // and each fallback alike.
  if (started == StreamStart::kNeverMoved) started = OpenStream(inputId, outputId, sampleRate, bufferSize);
  return started == StreamStart::kRunning;
}

StandaloneRunner::StreamStart StandaloneRunner::OpenStream(unsigned int inputId, unsigned int outputId,
                                                           int32_t sampleRate, int32_t bufferSize) {
  constexpr StreamStart kFailed = StreamStart::kFailed;
  CloseAudio();
  if (!mAudio || sampleRate <= 0 || bufferSize <= 0) return kFailed;

  unsigned int inChannels = 0, outChannels = 0;
  std::vector<unsigned int> rates;
  std::string inName, outName;
  try {
    const RtAudio::DeviceInfo inInfo = mAudio->getDeviceInfo(inputId);
    inChannels = inInfo.inputChannels;
    inName = inInfo.name;
    const RtAudio::DeviceInfo outInfo = mAudio->getDeviceInfo(outputId);
    outChannels = outInfo.outputChannels;
    outName = outInfo.name;
    rates = outInfo.sampleRates;
  } catch (const std::exception& e) {
    OnAudioError(RtAudioError::INVALID_DEVICE, e.what());
    return kFailed;
  }
  // Some back ends open any rate they are given (even 1 Hz, whose stream then cannot be
  // stopped in reasonable time): only the rates the device lists are used.
  if (!rates.empty() &&
      std::find(rates.begin(), rates.end(), static_cast<unsigned int>(sampleRate)) == rates.end()) {
    OnAudioError(RtAudioError::INVALID_PARAMETER, "the output device does not offer this sample rate");
    return kFailed;
  }
  // The plug-in's side-chain channels are not fed here: only its main pair, as far as the
  // device has channels.
  const int32_t nIn = static_cast<int32_t>(std::min<unsigned int>(
      {inChannels, static_cast<unsigned int>(std::max(0, mPlugin->MaxNChannels(kInput))),
       static_cast<unsigned int>(kMaxStreamChannels)}));
  const int32_t nOut = static_cast<int32_t>(std::min<unsigned int>(
      {outChannels, static_cast<unsigned int>(std::max(0, mPlugin->MaxNChannels(kOutput))),
       static_cast<unsigned int>(kMaxStreamChannels)}));
  if (nOut < 1) return kFailed;

  RtAudio::StreamParameters in, out;
  in.deviceId = inputId;
  in.nChannels = static_cast<unsigned int>(nIn);
  in.firstChannel = 0;
  out.deviceId = outputId;
  out.nChannels = static_cast<unsigned int>(nOut);
  out.firstChannel = 0;
  RtAudio::StreamOptions options;
  options.flags = RTAUDIO_NONINTERLEAVED;

  unsigned int frames = static_cast<unsigned int>(bufferSize);
  if (!PrepareStream(sampleRate, frames, nIn, nOut)) return kFailed;
  mLink.reset(new (std::nothrow) StreamLink());
  if (!mLink) return kFailed;
  mLink->runner.store(this);
  mLink->outputs = nOut;
  mStreamOutputName = outName;
  mStreamInputName = nIn > 0 ? inName : std::string();
  try {
    mAudio->openStream(&out, nIn > 0 ? &in : nullptr, RTAUDIO_FLOAT64, static_cast<unsigned int>(sampleRate),
                       &frames, &StandaloneRunner::OnDeviceBuffer, mLink.get(), &options,
                       &StandaloneRunner::OnAudioError);
  } catch (const std::exception& e) {
    OnAudioError(RtAudioError::SYSTEM_ERROR, e.what());
    mLink.reset();
    return kFailed;
  }
  if (!mAudio->isStreamOpen()) {
    mLink.reset();
    return kFailed;
  }
  // The device may have chosen another buffer size; the callback must know the real one.
  if (frames != static_cast<unsigned int>(bufferSize)) {
    mBufferFrames = frames;
    mUseFifo = frames % kAppBlockSize != 0;
  }
  try {
    mAudio->startStream();
  } catch (const std::exception& e) {
    OnAudioError(RtAudioError::SYSTEM_ERROR, e.what());
  }
  if (!mAudio->isStreamRunning()) {
    FinishStream(false);
    return kFailed;
  }
  if (!WaitUntilStreamMoves()) {
    FinishStream(true, true);
    return StreamStart::kNeverMoved;
  }
  mStartedSettings = mSettings;
  ++mStreamStarts;
  // The stream holds its own devices; any other device held has moved since (its given-up
  // stream could only close once it did).
  ReapGivenUpStreams(true);
  return StreamStart::kRunning;
}

// RtAudio's DirectSound back end calls back once and then waits, without a limit, for the
// device to start moving: only the second callback shows that it did.
bool StandaloneRunner::WaitUntilStreamMoves() const {
  const double bufferMs = 1000.0 * mBufferFrames / std::max(1.0, mStreamSampleRate);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(kStartWaitMs + static_cast<int>(std::min(2.0 * bufferMs, 60000.0)));
  while (mCallbackCount.load() < 2) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
  }
  return true;
}

bool StandaloneRunner::IsStreamRunning() const {
  return mAudio && mAudio->isStreamRunning();
}

void StandaloneRunner::CloseAudio() {
  if (!mAudio || !mAudio->isStreamOpen()) return;
  const bool running = mAudio->isStreamRunning();
  if (running) {
    mFadeOutRequested.store(1);
    for (int i = 0; i < kFadeWaitSteps && !mFadeOutDone.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(kFadeWaitStepMs));
  }
  FinishStream(running);
}

void StandaloneRunner::RunFinish(const std::shared_ptr<StreamFinish>& job) {
  try {
    if (job->stop) job->audio->stopStream();
    job->audio->closeStream();
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  job->done.store(true);
}

void StandaloneRunner::FinishStream(bool stop, bool neverMoved) {
  ReapGivenUpStreams(false);
  // Held before the helper releases anything: if it is given up, the UI thread goes on opening
  // streams while the helper's release may still be under way. Waiting instead until that
  // release has left DirectSound would tie the program to a device that may never move again.
  GivenUp().hold.Add(mStreamOutputName, mStreamInputName);
  auto job = std::make_shared<StreamFinish>();
  job->audio = std::move(mAudio);
  job->link = std::move(mLink);
  job->stop = stop;
  const double bufferMs = 1000.0 * mBufferFrames / std::max(1.0, mStreamSampleRate);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(
          neverMoved ? 0 : kFinishWaitMs + static_cast<int>(std::min(10.0 * bufferMs, 60000.0)));

  std::thread helper;
  try {
    helper = std::thread([job] { RunFinish(job); });
  } catch (const std::exception&) {
    RunFinish(job); // no thread to spare: wait as long as RtAudio does
  }
  while (!job->done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(kFadeWaitStepMs));

  if (!job->done.load()) {
    // Cut the stream off before giving it up; a callback under way is let finish first.
    if (StreamLink* link = job->link.get()) {
      link->runner.store(nullptr);
      while (link->inside.load() != 0)
        std::this_thread::yield();
    }
    helper.detach();
    GivenUp().closing.push_back(job);
    mAbandonedStreams.fetch_add(1);
    if (neverMoved) mNeverMovedStreams.fetch_add(1);
    std::fprintf(stderr, "audio: the stream %s moving; it is left to the audio back end\n",
                 neverMoved ? "never started" : "stopped");
    if (!mShuttingDown.load()) {
      if (!neverMoved) mStallUnreported = true;
      MakeAudioBackEnd();
    }
    return;
  }
  if (helper.joinable()) helper.join();
  if (!job->error.empty()) OnAudioError(RtAudioError::SYSTEM_ERROR, job->error);
  mAudio = std::move(job->audio);
  // A stream that stopped in time has drained: its devices have just moved. No helper runs.
  ReapGivenUpStreams(stop);
}

void StandaloneRunner::OnAudioError(RtAudioError::Type, const std::string& errorText) {
  std::fprintf(stderr, "\nerrorCallback: %s\n\n", errorText.c_str());
}

// =============================================================================================
// Audio callback (RtAudio thread)

int StandaloneRunner::OnDeviceBuffer(void* outputBuffer, void* inputBuffer, unsigned int frames,
                                     double streamTime, RtAudioStreamStatus status, void* userData) {
  StreamLink* link = static_cast<StreamLink*>(userData);
  if (!link) return 0;
  link->inside.fetch_add(1);
  if (StandaloneRunner* self = link->runner.load())
    OnStreamBuffer(outputBuffer, inputBuffer, frames, streamTime, status, self);
  else if (outputBuffer)
    std::memset(outputBuffer, 0, sizeof(double) * frames * static_cast<size_t>(link->outputs));
  link->inside.fetch_sub(1);
  return 0;
}

void StandaloneRunner::FadeBuffers(double* data, int32_t nChannels, unsigned int frames, bool fadeIn) {
  if (!data || frames == 0) return;
  const double n = static_cast<double>(frames);
  for (int32_t c = 0; c < nChannels; ++c) {
    double* ch = data + static_cast<size_t>(c) * frames;
    for (unsigned int i = 0; i < frames; ++i)
      ch[i] *= fadeIn ? static_cast<double>(i) / n : static_cast<double>(frames - 1 - i) / n;
  }
}

void StandaloneRunner::ProcessDirect(double* out, double* in, unsigned int frames) {
  for (unsigned int p = 0; p < frames; ++p) {
    if (mBlockPos == 0) {
      for (int32_t c = 0; c < mStreamInputs; ++c)
        mInPtrs[c] = in + static_cast<size_t>(c) * frames + p;
      for (int32_t c = 0; c < mStreamOutputs; ++c)
        mOutPtrs[c] = out + static_cast<size_t>(c) * frames + p;
      mPlugin->ProcessBlock(mInPtrs, in ? mStreamInputs : 0, mOutPtrs, mStreamOutputs, kAppBlockSize);
      mSampleCount.fetch_add(kAppBlockSize);
    }
    mBlockPos = static_cast<uint16_t>((mBlockPos + 1) % kAppBlockSize);
  }
}

void StandaloneRunner::ProcessThroughFifo(double* out, double* in, unsigned int frames) {
  const size_t block = kAppBlockSize;
  for (unsigned int p = 0; p < frames; ++p) {
    for (int32_t c = 0; c < mStreamInputs; ++c)
      mFifoIn[c * block + mBlockPos] = in ? in[static_cast<size_t>(c) * frames + p] : 0.0;
    for (int32_t c = 0; c < mStreamOutputs; ++c)
      out[static_cast<size_t>(c) * frames + p] = mFifoOut[c * block + mBlockPos];
    mBlockPos = static_cast<uint16_t>((mBlockPos + 1) % kAppBlockSize);
    if (mBlockPos == 0) {
      for (int32_t c = 0; c < kMaxStreamChannels; ++c) {
        mInPtrs[c] = &mFifoIn[c * block];
        mOutPtrs[c] = &mFifoOut[c * block];
      }
      mPlugin->ProcessBlock(mInPtrs, mStreamInputs, mOutPtrs, mStreamOutputs, kAppBlockSize);
      mSampleCount.fetch_add(kAppBlockSize);
    }
  }
}

int StandaloneRunner::OnStreamBuffer(void* outputBuffer, void* inputBuffer, unsigned int frames, double,
                                     RtAudioStreamStatus, void* userData) {
  StandaloneRunner* self = static_cast<StandaloneRunner*>(userData);
  if (!self || !outputBuffer || frames == 0) return 0;
  double* out = static_cast<double*>(outputBuffer);
  double* in = static_cast<double*>(inputBuffer);
  self->mCallbackCount.fetch_add(1);
  if (self->mFadeOutDone.load()) {
    std::memset(out, 0, sizeof(double) * frames * static_cast<size_t>(self->mStreamOutputs));
    return 0;
  }
  const bool fadeOut = self->mFadeOutRequested.load() != 0;
  const bool fade = !self->mFirstCallbackDone.load() || fadeOut;
  const bool fadeIn = !fadeOut;
  if (fade) FadeBuffers(in, self->mStreamInputs, frames, fadeIn);

  if (self->mUseFifo || frames % kAppBlockSize != 0)
    self->ProcessThroughFifo(out, in, frames);
  else
    self->ProcessDirect(out, in, frames);

  if (fade) FadeBuffers(out, self->mStreamOutputs, frames, fadeIn);
  if (fadeOut) self->mFadeOutDone.store(1);
  self->mFirstCallbackDone.store(1);
  return 0;
}

// =============================================================================================
// MIDI

bool StandaloneRunner::InitMidi() {
  if (DevicesDisabled()) return true;
  try {
    if (mMidiIn) mMidiIn->cancelCallback();
    mMidiOutOpen.store(0);
    mMidiIn.reset();
    mMidiOut.reset();
    std::vector<std::string> said[2];
    {
      StdErrCapture capture;
      mMidiIn.reset(new RtMidiIn(RtMidi::UNSPECIFIED, "RtMidi Input Client", 100));
      said[kMidiIn] = capture.TakeLines();
      mMidiOut.reset(new RtMidiOut(RtMidi::UNSPECIFIED, "RtMidi Output Client"));
      said[kMidiOut] = capture.TakeLines();
    }
    // From here on RtMidi reports through the callback and no longer throws.
    mMidiIn->setErrorCallback(&StandaloneRunner::OnMidiError, &mMidiErrorTargets[kMidiIn]);
    mMidiOut->setErrorCallback(&StandaloneRunner::OnMidiError, &mMidiErrorTargets[kMidiOut]);
    for (int32_t direction : {kMidiIn, kMidiOut})
      for (const std::string& line : said[direction])
        ReportMidiProblem(direction, RtMidiError::WARNING, line);
    mMidiIn->setCallback(&StandaloneRunner::OnMidiInput, this);
    mMidiIn->ignoreTypes(false, true, false); // pass SysEx and active sensing, drop timing
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: %s\n", e.what());
    mMidiIn.reset();
    mMidiOut.reset();
    return false;
  }
  return true;
}

void StandaloneRunner::ProbeMidiPorts() {
  mMidiInputs.clear();
  mMidiOutputs.clear();
  try {
    if (mMidiIn)
      for (unsigned int i = 0, n = mMidiIn->getPortCount(); i < n; ++i)
        mMidiInputs.push_back(mMidiIn->getPortName(i));
    if (mMidiOut)
      for (unsigned int i = 0, n = mMidiOut->getPortCount(); i < n; ++i)
        mMidiOutputs.push_back(mMidiOut->getPortName(i));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: %s\n", e.what());
  }
}

int32_t StandaloneRunner::FindMidiPort(int32_t direction, const std::string& name) const {
  if (name == "off") return 0;
  const std::vector<std::string>& list = direction == kMidiIn ? mMidiInputs : mMidiOutputs;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == name) return static_cast<int32_t>(i) + 1;
  for (size_t i = 0; i < list.size(); ++i)
    if (SavedNameMatches(name, list[i])) return static_cast<int32_t>(i) + 1;
  return -1;
}

void StandaloneRunner::CloseMidiPort(int32_t direction) {
  try {
    if (direction == kMidiIn && mMidiIn) mMidiIn->closePort();
    if (direction == kMidiOut && mMidiOut) {
      mMidiOutOpen.store(0);
      mMidiOut->closePort();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: %s\n", e.what());
  }
}

bool StandaloneRunner::SelectMidiPort(int32_t direction, const std::string& name) {
  const int32_t found = FindMidiPort(direction, name);
  if (found == 0) {
    CloseMidiPort(direction);
    return true;
  }
  // Without a MIDI back end nothing can be looked up: the saved choice stays.
  if (direction == kMidiIn ? !mMidiIn : !mMidiOut) return false;
  if (found < 0) {
    if (NamesMidiPort(name))
      ReportMidiProblem(direction, RtMidiError::INVALID_DEVICE,
                        direction == kMidiIn ? "not found, so MIDI input is off"
                                             : "not found, so MIDI output is off");
    (direction == kMidiIn ? mSettings.midiInput : mSettings.midiOutput) = "off";
    SaveSettings();
    return false;
  }
  // A name the settings file cut short becomes the port's whole name again.
  (direction == kMidiIn ? mSettings.midiInput : mSettings.midiOutput) =
      (direction == kMidiIn ? mMidiInputs : mMidiOutputs)[static_cast<size_t>(found - 1)];
  CloseMidiPort(direction);
  try {
    // A port that does not open has been reported by OnMidiError.
    if (direction == kMidiIn) {
      mMidiIn->openPort(static_cast<unsigned int>(found - 1), "RtMidi Input");
      return mMidiIn->isPortOpen();
    }
    mMidiOut->openPort(static_cast<unsigned int>(found - 1), "RtMidi Output");
    mMidiOutOpen.store(mMidiOut->isPortOpen() ? 1 : 0);
    return mMidiOutOpen.load() != 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: %s\n", e.what());
    return false;
  }
}

void StandaloneRunner::OnMidiError(RtMidiError::Type type, const std::string& errorText, void* userData) {
  const MidiErrorTarget* target = static_cast<const MidiErrorTarget*>(userData);
  if (target && target->runner) target->runner->ReportMidiProblem(target->direction, type, errorText);
}

void StandaloneRunner::ReportMidiProblem(int32_t direction, RtMidiError::Type type, const std::string& text) {
  // RtMidi itself keeps its debugging warnings quiet.
  if (type == RtMidiError::DEBUG_WARNING) return;
  const std::string& port = direction == kMidiIn ? mSettings.midiInput : mSettings.midiOutput;
  // With no port chosen, what RtMidi says about that direction (above all, that it has no
  // devices) concerns nobody.
  if (type == RtMidiError::WARNING && !NamesMidiPort(port)) return;
  const std::string plain = PlainMidiText(text);
  if (plain.empty() || plain == mMidiSaid[direction]) return;
  mMidiSaid[direction] = plain;
  std::fprintf(stderr, "midi: MIDI %s \"%s\": %s\n", direction == kMidiIn ? "input" : "output", port.c_str(),
               plain.c_str());
}

void StandaloneRunner::OnMidiInput(double, std::vector<unsigned char>* message, void* userData) {
  StandaloneRunner* self = static_cast<StandaloneRunner*>(userData);
  if (!self || !message || message->empty() || self->mShuttingDown.load() || !self->mPlugin) return;
  const size_t n = message->size();
  // SysEx by its status byte (the shortest is two bytes); other messages have at most three.
  if (n <= 3 && (*message)[0] != 0xF0) {
    TimedMidiEvent e;
    e.offset = 0;
    e.status = (*message)[0];
    e.data1 = n > 1 ? (*message)[1] : 0;
    e.data2 = n > 2 ? (*message)[2] : 0;
    self->mPlugin->PushMidiInput(e);
  } else if (n <= static_cast<size_t>(kMaxSysExBytes)) {
    self->mPlugin->PushSysExInput(SysExRef{0, static_cast<int32_t>(n), message->data()});
  }
}

void StandaloneRunner::SendMidiBytes(const uint8_t* data, size_t size) {
  if (!data || size == 0 || !mMidiOut || !IsMidiOutputOpen()) return;
  try {
    mMidiOut->sendMessage(data, size);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "midi: %s\n", e.what());
  }
}

// =============================================================================================
// Settings

bool StandaloneRunner::LoadSettings() {
  std::string base = mSettingsFolderOverride;
  if (base.empty() && !GetLocalAppDataFolder(base)) {
    std::fprintf(stderr, "settings: no application-data folder; the settings are not kept\n");
    return false;
  }
#ifdef _WIN32
  const char sep = '\\';
#else
  const char sep = '/';
#endif
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += sep;
  // The folder is named after the product.
  mSettingsFolder = base + mPlugin->GetProductName() + sep;
  if (mSettingsFolder.size() > 2048 || !EnsureFolder(mSettingsFolder.substr(0, mSettingsFolder.size() - 1))) {
    std::fprintf(stderr, "settings: the folder %s cannot be made; the settings are not kept\n",
                 mSettingsFolder.c_str());
    mSettingsFolder.clear();
    return false;
  }

  const std::string path = GetSettingsPath();
  mLeaveSettingsFile = false;
  if (FileExists(path)) {
    std::string text;
    // More than the reader takes: a file too large to use is still kept as a copy below.
    if (!ReadFileBytes(path, text, kMaxKeptSettingsBytes)) {
      // Locked, no permission or far too large: the defaults run and the file is left as it
      // is, for the whole run.
      std::fprintf(stderr, "settings: %s cannot be read; it is left as it is\n", path.c_str());
      mLeaveSettingsFile = true;
      return true;
    }
    std::vector<std::string> problems;
    if (!ParseSettingsIni(text.data(), text.size(), mSettings, &problems)) {
      // What the user had is never lost: a copy stays beside the file, or the file stays.
      const std::string bad = path + ".bad";
      std::string list;
      for (const std::string& p : problems)
        list += "\n- " + p;
      if (!WriteFileReplacing(bad, text)) {
        std::fprintf(
            stderr, "settings: %s could not be read fully and no copy could be made; it is left as it is%s\n",
            path.c_str(), list.c_str());
        mLeaveSettingsFile = true;
        return true;
      }
      const std::string message =
          "Some saved settings could not be read; they are back to their defaults:" + list +
          "\n\nThe file as it was is kept as:\n" + bad;
      Alert(message.c_str(), mPlugin->GetProductName());
    }
  }
  return SaveSettings();
}

bool StandaloneRunner::SaveSettings() {
  if (mSettingsFolder.empty()) return false;
  const std::string path = GetSettingsPath();
  // The user locked the file: it is theirs to keep as it is.
  if (IsReadOnlyFile(path)) {
    std::fprintf(stderr, "settings: %s is read-only; the settings are not saved\n", path.c_str());
    return false;
  }
  if (mLeaveSettingsFile) {
    std::fprintf(stderr, "settings: %s could not be read; the settings are not saved over it\n",
                 path.c_str());
    return false;
  }
  if (WriteFileReplacing(path, FormatSettingsIni(mSettings))) return true;
  std::fprintf(stderr, "settings: %s could not be written\n", path.c_str());
  return false;
}

// =============================================================================================
// Editor

void* StandaloneRunner::OpenEditorWindow(void* parent) {
  return mPlugin ? mPlugin->OpenWindow(parent) : nullptr;
}

void StandaloneRunner::CloseEditorWindow() {
  if (mPlugin) mPlugin->CloseWindow();
}

} // namespace ifx
