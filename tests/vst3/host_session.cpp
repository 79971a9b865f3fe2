/*
 * Runs a randomised host session against a VST3 plug-in object: a main thread plays host actions
 * while a second thread keeps calling `process`, and every broken expectation is collected. `Open`
 * queries the component, processor and controller and initialises them. `Run` then starts the
 * audio thread and repeats a weighted random `Step`: parameter writes and reads, state saves and
 * loads (live, round trip, corrupted, failing streams, recipe states), processing toggles, set-up
 * and arrangement changes, and re-initialisation. Actions that change the host's view first park
 * the audio thread with `Pause` and release it with `Resume` through `mLock` and `mWake`.
 * `RunSessionsFromCommandLine` runs one session per seed and prints the results.
 */
#include "tests/vst3/host_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "plugin/recipes.h"
#include "plugin/state_chunk.h"
#include "tests/vst3/host_objects.h"

namespace vst3session {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3host::Answer;
using vst3host::Query;
using Stream = vst3host::MemoryStream;

namespace {

// `Step` checks this latency after every action, and `Run` expects no latency restarts at all.
constexpr uint32 kLatency = 4352;
// The state layout read from the offsets used below: three header words at 0, 4 and 8, then 432
// floats (two sets of 216) from 12 to 1739, then the recipe word at 1740, the A/B flag at 1744 and
// the bypass word at 1748, giving 1752 bytes.
constexpr int32 kStateSize = 1752;
// The bypass parameter is counted on top of the 216 indexed ones, so the controller reports 217
// parameters.
constexpr ParamID kBypassId = 65536;
constexpr int32 kParamCount = 216;
// The audio buffers hold one frame more than this, so a block of `kMaxBlock + 1` frames (which the
// plug-in must refuse) still points at real memory.
constexpr int32 kMaxBlock = 8192;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Randomness ------------------------------------------------------------------------------

class Rng {
public:
  explicit Rng(uint64_t seed) : mState(seed) {}
  // Each call advances the state by a fixed odd increment and then mixes it with xor-shifts and
  // multiplies. A given seed therefore replays the same sequence.
  uint64_t Next() {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The draw is taken modulo `n`, giving 0..n-1. A count of zero or less always yields 0.
  int32 Below(int32 n) { return n > 0 ? static_cast<int32>(Next() % static_cast<uint64_t>(n)) : 0; }
  // Both ends are inclusive. For example, `Between(1, 16)` is `1 + Below(16)`, which gives 1..16.
  int32 Between(int32 lo, int32 hi) { return lo + Below(hi - lo + 1); }
  // The top 53 bits are scaled by 1/2^53, giving a value in [0, 1) that never reaches 1.
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  bool Chance(double p) { return Unit() < p; }
  // The value is spread evenly on a log scale. For example, for 20..20000 a unit draw of 0.5 gives
  // 20 * 1000^0.5, about 632.
  double LogBetween(double lo, double hi) { return lo * std::pow(hi / lo, Unit()); }
  template <class T, size_t N> const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int32>(N))];
  }
  // A normalised value as hosts send them, now and then one they should not.
  double HostValue() {
    static const double kOdd[] = {kNaN, kInf, -kInf, -0.25, 1.75, -0.0, 1e-310, 1e308, 0.0, 1.0};
    // One draw in five is an odd value: NaN, ±infinity, values outside 0..1, negative zero, a
    // subnormal, a huge value, or exactly 0 or 1.
    return Chance(0.2) ? Pick(kOdd) : Unit();
  }

private:
  uint64_t mState;
};

// ---- Host objects (their lifetime is the session's; reference counts are not used) -------------

#define SESSION_UNCOUNTED                                                                                    \
  uint32 PLUGIN_API addRef() override {                                                                      \
    return 1;                                                                                                \
  }                                                                                                          \
  uint32 PLUGIN_API release() override {                                                                     \
    return 1;                                                                                                \
  }

class HostApp : public IHostApplication {
public:
  tresult PLUGIN_API getName(String128 name) override {
    const char16_t text[] = u"Quilloran Session Host";
    // `sizeof text` includes the `char16_t` terminator, so the name arrives terminated and fits
    // well inside `String128`.
    std::memcpy(name, text, sizeof text);
    return kResultOk;
  }
  // The host creates no objects for the plug-in, and every request comes back with a null object.
  tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kResultFalse;
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override { return Answer(this, iid, obj); }
  SESSION_UNCOUNTED
};

// Edits and restarts arrive from whichever thread the plug-in is on.
class Handler : public IComponentHandler {
public:
  tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
  tresult PLUGIN_API performEdit(ParamID, ParamValue value) override {
    // The negated range test also counts NaN as a bad edit, because NaN fails both comparisons.
    if (!(value >= 0.0 && value <= 1.0)) badEdits++;
    return kResultOk;
  }
  tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
  tresult PLUGIN_API restartComponent(int32 flags) override {
    // Only restarts carrying the latency flag are counted. `Run` requires this count to stay at
    // zero.
    if (flags & kLatencyChanged) latencyRestarts++;
    return kResultOk;
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override { return Answer(this, iid, obj); }
  SESSION_UNCOUNTED

  std::atomic<int32> badEdits{0};
  std::atomic<int32> latencyRestarts{0};
};

// A read-only queue filled directly by the session. The plug-in can read its points, but
// `addPoint` is refused.
class Queue final : public IParamValueQueue {
public:
  ParamID PLUGIN_API getParameterId() override { return id; }
  int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
  tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
    // An out-of-range index returns `kInvalidArgument` and leaves `offset` and `value` untouched.
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    offset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override { return Answer(this, iid, obj); }
  SESSION_UNCOUNTED

  ParamID id = 0;
  // The points are (sample offset, normalised value) pairs. The session writes their offsets in
  // non-decreasing order.
  std::vector<std::pair<int32, ParamValue>> points;
};

class Changes : public IParameterChanges {
public:
  int32 PLUGIN_API getParameterCount() override { return count; }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
    // Only the first `count` queues are visible. Queues beyond that keep their old contents but
    // are never handed out.
    return index >= 0 && index < count ? &queues[static_cast<size_t>(index)] : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override { return Answer(this, iid, obj); }
  SESSION_UNCOUNTED

  std::vector<Queue> queues = std::vector<Queue>(64);
  int32 count = 0;
};

// ---- Audio buffers -----------------------------------------------------------------------------

// Main input, side chain and output, two channels each, 32- and 64-bit, one block plus one.
class Buffers {
public:
  // The raw pointer tables are set once here. The vectors are never resized afterwards, so the
  // pointers stay valid for the session's lifetime.
  Buffers() {
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 2; ++c) {
        m32[b][c].assign(kMaxBlock + 1, 0.f);
        m64[b][c].assign(kMaxBlock + 1, 0.0);
        p32[b][c] = m32[b][c].data();
        p64[b][c] = m64[b][c].data();
      }
  }
  // Index `b` selects the bus: 0 is the main input, 1 the side chain, 2 the output. Only the
  // pointer table for the requested sample width is set in the bus.
  AudioBusBuffers Bus(int b, int32 channels, bool wide) {
    AudioBusBuffers bus;
    bus.numChannels = channels;
    bus.silenceFlags = 0;
    if (wide)
      bus.channelBuffers64 = p64[b];
    else
      bus.channelBuffers32 = p32[b];
    return bus;
  }
  std::vector<float> m32[3][2];
  std::vector<double> m64[3][2];
  float* p32[3][2];
  double* p64[3][2];
};

// ---- The session -----------------------------------------------------------------------------

struct Arrangement {
  // Channel counts come from the arrangement. A side count of 0 means only one input bus is passed
  // to `setBusArrangements` and to `process`.
  int32 mainIn, side, out; // channels; side 0: no side-chain bus in the request
  bool valid;
};

// The first six entries are arrangements the plug-in must accept, and the last four ones it must
// refuse. The first entry is also the host's starting view after initialisation.
const Arrangement kArrangements[] = {
    {2, 2, 2, true}, {1, 0, 1, true},  {2, 0, 2, true},  {1, 1, 1, true},  {1, 2, 1, true},
    {2, 1, 2, true}, {2, 2, 1, false}, {3, 0, 3, false}, {2, 0, 1, false}, {0, 0, 2, false},
};

class Session {
public:
  // The audio generator's seed is the main seed xor a fixed value, so the two threads draw
  // separate but reproducible streams.
  Session(const CreateFunction& create, const Options& options, AudioThreadWatch* watch)
      : mCreate(create), mOptions(options), mWatch(watch), mRng(options.seed),
        mAudioRng(options.seed ^ 0xA0D10) {}

  std::vector<std::string> Run();
  int StepsRun() const { return mStepsRun; }

private:
  // Failures, from either thread; a repeat of the same check only counts.
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mFailLock);
    // The key is the text before the first " (", so repeats of one check that differ only in step
    // or context are counted together. For example, two "getState succeeds (step 3, …)" and "(step
    // 9, …)" failures become one entry counted twice.
    const std::string key = what.substr(0, what.find(" ("));
    for (auto& f : mFailures)
      if (f.first.compare(0, key.size(), key) == 0) {
        ++f.second;
        return;
      }
    // At most 40 distinct failures are kept. Further new checks are dropped, but repeats of stored
    // ones are still counted.
    if (mFailures.size() < 40) mFailures.emplace_back(what, 1);
  }
  void Expect(bool ok, const char* what) {
    // The suffix includes the current action name, which only the main thread writes.
    if (!ok) Fail(std::string(what) + " (step " + std::to_string(mStep.load()) + ", " + mAction + ")");
  }
  // The same on the audio thread, which must not read the main thread's action name.
  void ExpectAudio(bool ok, const char* what) {
    if (!ok) Fail(std::string(what) + " (audio thread, near step " + std::to_string(mStep.load()) + ")");
  }

  std::vector<std::string> Failures() {
    std::vector<std::string> out;
    for (const auto& f : mFailures)
      out.push_back(f.second > 1 ? f.first + " [" + std::to_string(f.second) + " times]" : f.first);
    return out;
  }

  bool Open();
  void Close();
  bool InitializeInstance();
  tresult Setup(double rate, int32 block, int32 sampleSize, int32 mode);

  // Main-thread actions.
  void Step();
  void SetParameter();
  void ReadParameter();
  void StateLive();
  void StateRoundTrip();
  void StateCorrupt();
  void StateWriteFails();
  void LoadRecipe();
  void ToggleProcessing();
  void Reactivate(bool newSetup, bool newArrangement);
  void Reinitialize();

  std::vector<uint8_t> GetState(bool expectOk = true);
  tresult SetState(std::vector<uint8_t> bytes, int32 readChunk = 1 << 30, int64 failReadAt = -1);
  std::vector<uint8_t> RecipeState(int32 recipe, int32 other, uint32 flag, uint32 bypass);

  // The audio thread and its hand-over.
  void AudioLoop();
  void ProcessOneBlock();
  void FillInput(float* x32, double* x64, int32 frames, int kind, bool wide);
  void Pause();
  void Resume();

  CreateFunction mCreate;
  Options mOptions;
  AudioThreadWatch* mWatch;
  Rng mRng;      // main thread
  Rng mAudioRng; // audio thread
  HostApp mHost;
  Handler mHandler;

  // Each of the three interface pointers comes from `Query` with its own reference. `Close`
  // releases those together with `mObject`.
  FUnknown* mObject = nullptr;
  IComponent* mComponent = nullptr;
  IAudioProcessor* mProcessor = nullptr;
  IEditController* mController = nullptr;

  // Host-side view of the plug-in, changed by the main thread while the audio thread is parked.
  ProcessSetup mSetup{kRealtime, kSample32, 512, 48000.0};
  Arrangement mArrangement = kArrangements[0];
  bool mSideChainActive = false;
  bool mActive = false;
  bool mProcessing = false;

  // Hand-over between the threads.
  std::mutex mLock;
  std::condition_variable mWake;
  // `mRunAudio` is written by the main thread and `mPaused` by the audio thread, both under
  // `mLock`. `Pause` waits on `mPaused`, and the audio thread waits on `mRunAudio` or `mStop`.
  bool mRunAudio = false; // the audio thread may process
  bool mPaused = true;    // the audio thread is parked
  bool mStop = false;
  // This flag defers `setProcessing(true)` to the audio thread. It is consumed at most once, by
  // `exchange`, before the next block.
  std::atomic<bool> mAudioStartsProcessing{false};
  std::thread mAudio;

  Buffers mBuffers;
  Changes mChanges;
  ProcessContext mContext{};
  // The block counter is incremented on the audio thread and reported by `Run` when verbose.
  std::atomic<uint64_t> mBlocks{0};

  std::mutex mFailLock;
  std::vector<std::pair<std::string, int>> mFailures; // first message of a check, times it failed
  std::atomic<int> mStep{0};
  int mStepsRun = 0;
  std::string mAction = "open"; // main thread only
};

// ---- Opening and closing -----------------------------------------------------------------------

bool Session::Open() {
  mObject = mCreate();
  mComponent = Query<IComponent>(mObject);
  mProcessor = Query<IAudioProcessor>(mObject);
  mController = Query<IEditController>(mObject);
  // The session needs all three interfaces. Without any one of them, it fails and `Run` closes at
  // once.
  if (!mComponent || !mProcessor || !mController) {
    Fail("the plug-in object has no component, processor or controller");
    return false;
  }
  if (!InitializeInstance()) return false;
  // The watch must see what it is there to see: saving a state takes the heap.
  if (mWatch) {
    // The watch's earlier report is discarded. Then a `getState` under the armed watch must
    // produce at least one report line, which shows the watch can see heap calls at all.
    mWatch->Report();
    mWatch->Arm();
    GetState();
    mWatch->Disarm();
    Expect(!mWatch->Report().empty(), "the audio-thread watch sees the plug-in's heap calls");
    // A block that carries parameter changes makes the plug-in recompute its tail inside
    // process: Phase to Linear Phase lengthens it by the kernel.
    ProcessData flush;
    // Only the sample size and parameter changes are set. The block carries the change without
    // audio of its own.
    flush.symbolicSampleSize = mSetup.symbolicSampleSize;
    flush.inputParameterChanges = &mChanges;
    mChanges.count = 1;
    mChanges.queues[0].id = static_cast<ParamID>(qn::kPhase);
    mChanges.queues[0].points.assign(1, {0, 1.0});
    // The tail is read before and after `process`, so the change inside `process` must lengthen
    // the tail.
    const uint32 tail = mProcessor->getTailSamples();
    mWatch->Arm();
    mProcessor->process(flush);
    mWatch->Disarm();
    Expect(mProcessor->getTailSamples() > tail, "a parameter change in process recomputes the tail");
    // Any heap call reported during this `process` counts as a failure.
    for (const std::string& line : mWatch->Report())
      Fail("audio thread, recomputing the tail: " + line);
    // Phase is put back to 0 so the session starts from its usual setting. `count` is then cleared
    // so later blocks do not resend the queue.
    mChanges.queues[0].points.assign(1, {0, 0.0});
    mProcessor->process(flush);
    mChanges.count = 0;
  }
  return true;
}

bool Session::InitializeInstance() {
  if (mComponent->initialize(&mHost) != kResultOk) {
    Fail("initialize refused");
    return false;
  }
  mController->setComponentHandler(&mHandler);
  // 217 is the 216 indexed parameters plus the bypass.
  Expect(mController->getParameterCount() == kParamCount + 1, "217 parameters after initialize");
  mComponent->activateBus(kAudio, kInput, 0, true);
  mComponent->activateBus(kAudio, kOutput, 0, true);
  // After (re)initialisation, the host's view is reset to the first arrangement with the side
  // chain inactive. The bus arrangement is not sent to the plug-in here.
  mArrangement = kArrangements[0];
  mSideChainActive = false;
  // The current `mSetup` values are sent again, so a re-initialised instance gets the set-up the
  // host last had accepted.
  Expect(Setup(mSetup.sampleRate, mSetup.maxSamplesPerBlock, mSetup.symbolicSampleSize, mSetup.processMode) ==
             kResultOk,
         "setupProcessing after initialize");
  return true;
}

void Session::Close() {
  // The teardown order is processing off, then deactivate, then terminate. Each of the first two
  // steps runs only if the host's view says it is on.
  if (mComponent) {
    if (mProcessing) mProcessor->setProcessing(false);
    if (mActive) mComponent->setActive(false);
    mComponent->terminate();
  }
  // Four references are released: the three query results and the object from `mCreate`. The null
  // checks let a failed `Open` close cleanly.
  for (FUnknown* p : {static_cast<FUnknown*>(mController), static_cast<FUnknown*>(mProcessor),
                      static_cast<FUnknown*>(mComponent), mObject})
    if (p) p->release();
  mController = nullptr;
  mProcessor = nullptr;
  mComponent = nullptr;
  mObject = nullptr;
}

tresult Session::Setup(double rate, int32 block, int32 sampleSize, int32 mode) {
  ProcessSetup setup{mode, sampleSize, block, rate};
  const tresult r = mProcessor->setupProcessing(setup);
  // `mSetup` changes only when the plug-in accepts, so the host's view always matches the last
  // accepted set-up.
  if (r == kResultOk) mSetup = setup;
  return r;
}

// ---- The audio thread ----------------------------------------------------------------------------

void Session::Pause() {
  std::unique_lock<std::mutex> lock(mLock);
  // Processing is stopped first, then the call blocks until the audio thread has parked. After it
  // returns, the main thread can change activation, set-up or arrangement while no `process` call
  // is running.
  mRunAudio = false;
  mWake.notify_all();
  mWake.wait(lock, [this] { return mPaused; });
}

void Session::Resume() {
  std::lock_guard<std::mutex> lock(mLock);
  // The audio thread runs again only while the plug-in is both active and processing. Otherwise it
  // stays parked.
  mRunAudio = mActive && mProcessing;
  mWake.notify_all();
}

void Session::AudioLoop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mLock);
      // Before waiting, the thread sets `mPaused` and notifies, which is what releases a waiting
      // `Pause`.
      if (!mRunAudio) {
        mPaused = true;
        mWake.notify_all();
        mWake.wait(lock, [this] { return mRunAudio || mStop; });
      }
      // `mStop` is checked after the wait, so a stop request ends the thread even while it is
      // parked.
      if (mStop) {
        mPaused = true;
        mWake.notify_all();
        return;
      }
      // `mPaused` is cleared under the lock before processing runs outside it. A `Pause` arriving
      // meanwhile waits until the next loop parks.
      mPaused = false;
    }
    if (mAudioStartsProcessing.exchange(false)) {
      // Some hosts switch processing on from the audio thread.
      if (mWatch) mWatch->Arm();
      ExpectAudio(mProcessor->setProcessing(true) == kResultOk, "setProcessing(true) on the audio thread");
      if (mWatch) mWatch->Disarm();
    }
    ProcessOneBlock();
  }
}

void Session::FillInput(float* x32, double* x64, int32 frames, int kind, bool wide) {
  Rng& r = mAudioRng;
  // The frequency is in cycles per sample. For example, 1000 Hz at 48000 Hz gives about 0.0208, so
  // the sine repeats every 48 samples.
  const double f = r.LogBetween(20.0, 20000.0) / mSetup.sampleRate;
  static const double kSpecial[] = {kNaN, kInf, -kInf, 3e38, -3e38, 1e300, 1e-40, -1e-310, 1e30};
  for (int32 i = 0; i < frames; ++i) {
    double v = 0.0;
    // Input kinds: 0 is silence, 1 a sine at 0.8, 2 noise in ±1, 3 small noise with 5% special
    // values, 4 a square wave, 5 tiny subnormal-range values, and any higher kind special values
    // only.
    switch (kind) {
    case 0: v = 0.0; break;
    case 1: v = 0.8 * std::sin(6.283185307179586 * f * i); break;
    case 2: v = r.Unit() * 2.0 - 1.0; break;
    case 3: v = r.Chance(0.05) ? r.Pick(kSpecial) : r.Unit() - 0.5; break;
    // Integer division makes a square wave with a 128-sample period: samples 0..63 are -1 and
    // 64..127 are +1.
    case 4: v = (i / 64) % 2 ? 1.0 : -1.0; break;
    case 5: v = r.Chance(0.5) ? 1e-39 : -1e-42; break; // denormal floats
    default: v = r.Pick(kSpecial); break;
    }
    if (wide)
      x64[i] = v;
    else
      x32[i] = static_cast<float>(v);
  }
}

void Session::ProcessOneBlock() {
  Rng& r = mAudioRng;
  // The block size is read from `mSetup`. That is only changed while this thread is parked, so it
  // is stable for the whole block.
  const int32 maxBlock = mSetup.maxSamplesPerBlock;
  const bool wide = mSetup.symbolicSampleSize == kSample64;
  int32 frames;
  const double pick = r.Unit();
  // Block sizes: 8% zero frames, 8% 1..16 frames, 4% exactly the maximum, 3% one over the maximum
  // (which must be refused), and the rest uniform in 1..maximum.
  if (pick < 0.08)
    frames = 0;
  else if (pick < 0.16)
    frames = std::min(maxBlock, r.Between(1, 16));
  else if (pick < 0.2)
    frames = maxBlock;
  else if (pick < 0.23)
    frames = maxBlock + 1; // refused
  else
    frames = r.Between(1, std::max(1, maxBlock));

  // Buses as the arrangement has them; now and then the side chain is left out or a bus is
  // passed with no channels.
  AudioBusBuffers inputs[2];
  AudioBusBuffers outputs[1];
  static const int kPlain[] = {0, 1, 2, 4};
  const bool plain = mOptions.plainInput;
  // With `plainInput` set, only silence, sine, noise and square inputs are used. Otherwise all
  // seven kinds are used.
  const int kind = plain ? r.Pick(kPlain) : r.Below(7);
  inputs[0] = mBuffers.Bus(0, mArrangement.mainIn, wide);
  inputs[1] = mBuffers.Bus(1, mArrangement.side, wide);
  outputs[0] = mBuffers.Bus(2, mArrangement.out, wide);
  int32 numInputs = mArrangement.side > 0 ? 2 : 1;
  // In one block of ten, the bus count is drawn from 0..2 regardless of the arrangement. In
  // another tenth of two-bus blocks, the side chain has no channels.
  if (r.Chance(0.1)) numInputs = r.Below(3);
  if (numInputs == 2 && r.Chance(0.1)) inputs[1].numChannels = 0;
  // The fill is capped at the buffer length. It only differs from `frames` if `frames` exceeded
  // `kMaxBlock + 1`, which the draws above never do.
  const int32 fill = std::min(frames, kMaxBlock + 1);
  for (int b = 0; b < 2; ++b)
    for (int c = 0; c < 2; ++c)
      FillInput(mBuffers.p32[b][c], mBuffers.p64[b][c], fill,
                b == 0  ? kind
                : plain ? r.Pick(kPlain)
                        : r.Below(7),
                wide);

  // Parameter changes: a few queues, some with many points, some values hosts should not send.
  mChanges.count = 0;
  if (r.Chance(0.5)) {
    // Half of the blocks carry changes, usually 1..8 queues and sometimes 40. All of these fit in
    // the 64 preallocated queues.
    mChanges.count = r.Chance(0.1) ? 40 : r.Between(1, 8);
    for (int32 q = 0; q < mChanges.count; ++q) {
      Queue& queue = mChanges.queues[static_cast<size_t>(q)];
      const double which = r.Unit();
      // Queue IDs: 85% real parameter indices, 10% the bypass, and 5% IDs no parameter has.
      queue.id = which < 0.85   ? static_cast<ParamID>(r.Below(kParamCount))
                 : which < 0.95 ? kBypassId
                                : static_cast<ParamID>(r.Chance(0.5) ? 300 : 0x7FFFFFFF);
      const int32 points = r.Chance(0.2) ? r.Between(16, 200) : r.Between(1, 3);
      queue.points.resize(static_cast<size_t>(points));
      for (int32 k = 0; k < points; ++k)
        queue.points[static_cast<size_t>(k)] = {frames > 0 ? (frames * k) / points : 0, r.HostValue()};
    }
  }

  ProcessData data;
  data.processMode = mSetup.processMode;
  data.symbolicSampleSize = mSetup.symbolicSampleSize;
  data.numSamples = frames;
  data.numInputs = numInputs;
  data.numOutputs = r.Chance(0.03) ? 0 : 1;
  data.inputs = numInputs > 0 ? inputs : nullptr;
  data.outputs = data.numOutputs > 0 ? outputs : nullptr;
  data.inputParameterChanges = mChanges.count > 0 ? &mChanges : nullptr;
  // 70% of blocks carry a process context, with tempos including zero, negative, NaN and huge
  // values. `projectTimeSamples` keeps advancing across blocks, including blocks sent without a
  // context.
  if (r.Chance(0.7)) {
    static const double kTempos[] = {120.0, 0.0, -1.0, kNaN, 1e9, 87.5};
    mContext.tempo = r.Pick(kTempos);
    mContext.state = static_cast<uint32>(r.Next());
    mContext.projectTimeSamples += frames;
    mContext.sampleRate = mSetup.sampleRate;
    data.processContext = &mContext;
  }

  if (mWatch) mWatch->Arm();
  const tresult result = mProcessor->process(data);
  if (mWatch) mWatch->Disarm();
  mBlocks++;

  // Validity depends only on the frame count. Missing buses, empty buses and odd values must all
  // still give `kResultOk`.
  const bool valid = frames <= maxBlock;
  if (!valid) {
    ExpectAudio(result == kInvalidArgument, "a block over the maximum size is refused");
    return;
  }
  ExpectAudio(result == kResultOk, "a valid block is processed");
  // Output is checked only after a successful block that has an output bus. The scan stops at the
  // first non-finite sample, so each block reports at most once.
  if (result != kResultOk || data.numOutputs == 0) return;
  for (int32 c = 0; c < outputs[0].numChannels; ++c)
    for (int32 i = 0; i < frames; ++i) {
      const double y = wide ? mBuffers.p64[2][c][i] : mBuffers.p32[2][c][i];
      if (!std::isfinite(y)) {
        Fail("non-finite output (" + std::to_string(y) + " at " + std::to_string(i) + " of " +
             std::to_string(frames) + ", input kind " + std::to_string(kind) + ", channel " +
             std::to_string(c) + ", buses " + std::to_string(numInputs) + ":" +
             std::to_string(inputs[0].numChannels) + "/" + std::to_string(inputs[1].numChannels) + "->" +
             std::to_string(outputs[0].numChannels) + (wide ? ", 64-bit" : ", 32-bit") + ", near step " +
             std::to_string(mStep.load()) + ")");
        return;
      }
    }
}

// ---- State helpers ---------------------------------------------------------------------------

std::vector<uint8_t> Session::GetState(bool expectOk) {
  Stream stream;
  // `getState` writes into a fresh memory stream. A failed call returns empty bytes, which callers
  // treat as "no state".
  const tresult r = mComponent->getState(&stream);
  if (expectOk) {
    Expect(r == kResultOk, "getState succeeds");
    Expect(stream.data.size() == static_cast<size_t>(kStateSize), "getState writes 1752 bytes");
  }
  return r == kResultOk ? stream.data : std::vector<uint8_t>();
}

tresult Session::SetState(std::vector<uint8_t> bytes, int32 readChunk, int64 failReadAt) {
  // `readChunk` and `failReadAt` let the plug-in's reads come back short or fail partway through
  // the stream.
  Stream stream(std::move(bytes));
  stream.readChunk = readChunk;
  stream.failReadAt = failReadAt;
  return mComponent->setState(&stream);
}

std::vector<uint8_t> Session::RecipeState(int32 recipe, int32 other, uint32 flag, uint32 bypass) {
  const qn::RecipeTable& recipes = qn::GetFactoryRecipes();
  ifx::StateBuffer chunk;
  // The chunk holds both recipes' values, the recipe index and the A/B flag. The bypass word
  // appended after them fills the last four of the 1752 bytes.
  qn::WriteStateChunk(chunk, recipes[recipe].values, recipes[other].values, static_cast<uint32_t>(recipe),
                      flag);
  chunk.AppendU32(bypass);
  return std::vector<uint8_t>(chunk.Data(), chunk.Data() + chunk.Size());
}

// ---- Main-thread actions -----------------------------------------------------------------------

void Session::SetParameter() {
  const double which = mRng.Unit();
  // Target IDs: 85% an indexed parameter, 8% the bypass, and 7% an ID in 216..70215. That last
  // range includes 65536, which `known` then treats as the bypass.
  const ParamID id = which < 0.85   ? static_cast<ParamID>(mRng.Below(kParamCount))
                     : which < 0.93 ? kBypassId
                                    : static_cast<ParamID>(216 + mRng.Below(70000));
  const double v = mRng.HostValue();
  const tresult r = mController->setParamNormalized(id, v);
  const bool known = id < static_cast<ParamID>(kParamCount) || id == kBypassId;
  // Unknown IDs and non-finite values must be refused. Out-of-range finite values must be
  // accepted.
  if (!known || !std::isfinite(v)) {
    Expect(r == kResultFalse, "setParamNormalized refuses an unknown id or a non-finite value");
    return;
  }
  Expect(r == kResultOk, "setParamNormalized takes a known id and a finite value");
  const double stored = mController->getParamNormalized(id);
  // Finite values are clamped into 0..1. For example, 1.75 reads back as 1.0 and -0.25 as 0.0,
  // while 1e-310 reads back unchanged.
  Expect(stored == std::min(1.0, std::max(0.0, v)), "getParamNormalized gives the value set, clamped");
}

void Session::ReadParameter() {
  const ParamID id = mRng.Chance(0.9) ? static_cast<ParamID>(mRng.Below(kParamCount)) : kBypassId;
  const double v = mController->getParamNormalized(id);
  Expect(v >= 0.0 && v <= 1.0, "getParamNormalized is within 0..1");
  const double x = mRng.Unit();
  // Both buffers start zeroed, so the whole-buffer compare below sees only what the plug-in wrote
  // into each.
  String128 text{}, again{};
  Expect(mController->getParamStringByValue(id, x, text) == kResultOk, "getParamStringByValue");
  ParamValue back = -1.0;
  Expect(mController->getParamValueByString(id, text, back) == kResultOk, "getParamValueByString");
  Expect(back >= 0.0 && back <= 1.0, "a value read from a text is within 0..1");
  mController->getParamStringByValue(id, back, again);
  Expect(std::memcmp(text, again, sizeof text) == 0, "a value text reads back to a value with the same text");
  const double plain = mController->normalizedParamToPlain(id, mRng.HostValue());
  Expect(std::isfinite(plain), "normalizedParamToPlain is finite");
  // One call in five passes NaN as the plain value. The normalised result must still land in 0..1.
  const double normal = mController->plainParamToNormalized(id, mRng.Chance(0.2) ? kNaN : plain);
  Expect(normal >= 0.0 && normal <= 1.0, "plainParamToNormalized is within 0..1");
}

// Hosts save while playing (autosave) and load while playing (presets).
void Session::StateLive() {
  // This runs without `Pause`, so saving and loading overlap with `process` calls on the audio
  // thread. 30% of loads arrive in reads of 1..64 bytes.
  const std::vector<uint8_t> state = GetState();
  if (state.empty()) return;
  Expect(SetState(state, mRng.Chance(0.3) ? mRng.Between(1, 64) : 1 << 30) == kResultOk,
         "a state the plug-in wrote loads while it plays");
}

void Session::StateRoundTrip() {
  // The audio thread is parked here because its blocks carry parameter changes that could alter
  // the state between the save, the load and the second save.
  Pause();
  const std::vector<uint8_t> before = GetState();
  Expect(SetState(before) == kResultOk, "a state the plug-in wrote loads");
  Expect(GetState() == before, "a loaded state reads back byte-identical");
  Resume();
}

void Session::StateCorrupt() {
  Pause();
  const std::vector<uint8_t> before = GetState();
  // Every offset below assumes the full 1752-byte layout, so any other size skips the corruption.
  if (before.size() != static_cast<size_t>(kStateSize)) {
    Resume();
    return;
  }
  std::vector<uint8_t> bytes = before;
  int32 readChunk = 1 << 30;
  int64 failAt = -1;
  bool mustRefuse = true;
  auto putF32 = [&bytes](size_t at, float v) { std::memcpy(&bytes[at], &v, 4); };
  auto putU32 = [&bytes](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  const int32 variant = mRng.Below(10);
  switch (variant) {
  // The state is truncated. In 30% of cases exactly the bypass word is dropped (1748 bytes),
  // otherwise to a random length from 0 to 1751.
  case 0: bytes.resize(static_cast<size_t>(mRng.Chance(0.3) ? 1748 : mRng.Below(kStateSize))); break;
  case 1:
    for (int32 k = mRng.Between(1, 8); k > 0; --k)
      bytes.push_back(static_cast<uint8_t>(mRng.Next()));
    break;
  // The bypass word is set to 2 or more, so it is neither 0 nor 1.
  case 2: putU32(1748, 2u + static_cast<uint32_t>(mRng.Below(1 << 30))); break;
  case 3:
    for (int32 k = mRng.Between(1, 4); k > 0; --k)
      bytes[static_cast<size_t>(mRng.Below(kStateSize))] ^= static_cast<uint8_t>(1 + mRng.Below(255));
    mustRefuse = false; // a flipped bit may still be a valid state
    break;
  case 4: {
    static const float kBad[] = {std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 1e9f,
                                 -1e9f,
                                 2.5f,
                                 -0.0f,
                                 19.9f};
    // One of the 432 parameter floats is replaced with NaN, infinity, a huge value or a value out
    // of range. The plug-in may either clamp it or refuse the state.
    putF32(12 + 4 * static_cast<size_t>(mRng.Below(2 * kParamCount)), mRng.Pick(kBad));
    mustRefuse = false;
    break;
  }
  // One of the three header words at 0, 4 or 8 is replaced with a random value. The state must
  // then be refused.
  case 5: putU32(static_cast<size_t>(4 * mRng.Below(3)), static_cast<uint32_t>(mRng.Next())); break;
  case 6:
    if (mRng.Chance(0.5))
      putU32(1740, 32u + static_cast<uint32_t>(mRng.Below(1000))); // no such recipe
    else
      putU32(1744, 2u + static_cast<uint32_t>(mRng.Below(100))); // A/B flag is 0 or 1
    break;
  case 7:
    // The whole state becomes random bytes, which must be refused.
    for (uint8_t& b : bytes)
      b = static_cast<uint8_t>(mRng.Next());
    break;
  case 8:
    // The bytes are not changed, but they arrive 1..7 bytes per read, so the state must still
    // load.
    readChunk = mRng.Between(1, 7);
    mustRefuse = false;
    break;                                         // a valid state in short reads
  // The stream fails at a random offset inside the state, so the plug-in sees a read error partway
  // through.
  default: failAt = mRng.Below(kStateSize); break; // the stream fails part way
  }
  const tresult r = SetState(bytes, readChunk, failAt);
  const std::vector<uint8_t> after = GetState();
  // An accepted state must read back exactly as given. A refused one must answer `kResultFalse`
  // and leave the plug-in's state as it was before.
  if (r == kResultOk) {
    if (mustRefuse)
      Fail("a broken state (variant " + std::to_string(variant) + ") is refused (step " +
           std::to_string(mStep.load()) + ")");
    Expect(after == bytes, "an accepted state reads back byte-identical");
  } else {
    Expect(r == kResultFalse, "a refused state answers kResultFalse");
    Expect(after == before, "a refused state changes nothing");
  }
  Resume();
}

void Session::StateWriteFails() {
  Stream stream;
  // `getState` must notice that its writes were not taken. This runs without pausing the audio
  // thread.
  stream.failWrites = true; // every write takes nothing
  Expect(mComponent->getState(&stream) == kResultFalse, "getState reports a stream that takes nothing");
}

// Recipe and A/B switches arrive as states (the host's preset or undo): any recipe in either set.
void Session::LoadRecipe() {
  const int32 recipe = mRng.Below(qn::kRecipeCount);
  const int32 other = mRng.Below(qn::kRecipeCount);
  // The bypass word is 1 in one case out of five. The A/B flag is 0 or 1.
  const std::vector<uint8_t> state = RecipeState(recipe, other, mRng.Below(2), mRng.Chance(0.2) ? 1 : 0);
  Expect(SetState(state) == kResultOk, "a recipe state loads");
}

void Session::ToggleProcessing() {
  Pause();
  if (mProcessing) {
    Expect(mProcessor->setProcessing(false) == kResultOk, "setProcessing(false)");
    mProcessing = false;
    // Switching processing off also cancels a start still pending for the audio thread.
    mAudioStartsProcessing = false;
  } else if (mActive) {
    if (mRng.Chance(0.5)) {
      // Half of the starts are handed to the audio thread. `Resume` releases it because
      // `mProcessing` is now true, and it calls `setProcessing(true)` before its next block.
      mAudioStartsProcessing = true;
    } else {
      Expect(mProcessor->setProcessing(true) == kResultOk, "setProcessing(true)");
    }
    mProcessing = true;
  }
  Resume();
}

void Session::Reactivate(bool newSetup, bool newArrangement) {
  Pause();
  // Processing and activation are both switched off before any set-up or arrangement change, which
  // the plug-in receives only while inactive.
  if (mProcessing) mProcessor->setProcessing(false);
  mProcessing = false;
  mAudioStartsProcessing = false;
  if (mActive) mComponent->setActive(false);
  mActive = false;

  if (newArrangement) {
    const Arrangement& a = mRng.Pick(kArrangements);
    // 0x7 sets three speaker bits, a three-channel arrangement, for counts other than 1 or 2. A
    // main count of 0 becomes the empty arrangement below.
    SpeakerArrangement ins[2] = {a.mainIn == 1   ? SpeakerArr::kMono
                                 : a.mainIn == 2 ? SpeakerArr::kStereo
                                                 : 0x7,
                                 a.side == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo};
    SpeakerArrangement outs[1] = {a.out == 1 ? SpeakerArr::kMono : a.out == 2 ? SpeakerArr::kStereo : 0x7};
    if (a.mainIn == 0) ins[0] = 0;
    const tresult r = mProcessor->setBusArrangements(ins, a.side > 0 ? 2 : 1, outs, 1);
    if (a.valid) {
      Expect(r == kResultTrue, "a supported arrangement is taken");
      // The host's view follows only an accepted arrangement. A refused one keeps the previous
      // view, which later blocks still use.
      if (r == kResultTrue) mArrangement = a;
    } else {
      Expect(r == kResultFalse, "an unsupported arrangement is refused");
    }
    // The side chain as the host wires it.
    mSideChainActive = mRng.Chance(0.5);
    mComponent->activateBus(kAudio, kInput, 1, mSideChainActive);
  }
  if (newSetup) {
    static const double kRates[] = {8000,  11025, 22050,  32000,  44100, 48000,
                                    88200, 96000, 176400, 192000, 384000};
    static const double kBadRates[] = {kNaN, kInf, -kInf, 0.0, -48000.0};
    static const int32 kBlocks[] = {1, 2, 3, 64, 8192};
    // Block sizes: 20% from the fixed list, otherwise log-spread over 1..8192 and truncated.
    const int32 block = mRng.Chance(0.2) ? mRng.Pick(kBlocks) : static_cast<int32>(mRng.LogBetween(1, 8192));
    const int32 size = mRng.Chance(0.5) ? kSample32 : kSample64;
    const int32 mode = mRng.Chance(0.2) ? kOffline : kRealtime;
    // In 15% of set-ups the rate is NaN, infinite, zero or negative, which must be refused. The
    // host's set-up stays as it was.
    if (mRng.Chance(0.15)) {
      const ProcessSetup kept = mSetup;
      Expect(Setup(mRng.Pick(kBadRates), block, size, mode) == kResultFalse,
             "setupProcessing refuses a rate that is not a finite positive number");
      mSetup = kept;
    } else {
      // 60% of rates are common rates, and the rest are uniform between 8000 and 384000 Hz.
      const double rate = mRng.Chance(0.6) ? mRng.Pick(kRates) : 8000.0 + mRng.Unit() * 376000.0;
      Expect(Setup(rate, block, size, mode) == kResultOk,
             "setupProcessing takes 8000..384000 Hz, 1..8192 frames");
    }
  }
  Expect(mComponent->setActive(true) == kResultOk, "setActive(true)");
  mActive = true;
  // After activation, processing restarts in 90% of cases. 30% of those restarts are left to the
  // audio thread.
  if (mRng.Chance(0.9)) {
    if (mRng.Chance(0.3))
      mAudioStartsProcessing = true;
    else
      Expect(mProcessor->setProcessing(true) == kResultOk, "setProcessing(true)");
    mProcessing = true;
  }
  Resume();
}

void Session::Reinitialize() {
  Pause();
  if (mProcessing) mProcessor->setProcessing(false);
  if (mActive) mComponent->setActive(false);
  mProcessing = mActive = false;
  // The state is saved before `terminate`, so the re-initialised instance can be given back what
  // it had.
  const std::vector<uint8_t> state = GetState();
  Expect(mComponent->terminate() == kResultOk, "terminate");
  // Re-initialising also resets the host's arrangement and set-up. Any failure is recorded inside
  // `InitializeInstance`.
  InitializeInstance();
  // A host restores what it had before it re-initialised.
  if (!state.empty()) Expect(SetState(state) == kResultOk, "the state from before terminate loads");
  Resume();
  // The instance is left inactive by the steps above, so reactivating here turns it back on and
  // usually restarts processing.
  Reactivate(false, false);
}

void Session::Step() {
  struct Action {
    const char* name;
    int weight;
    void (Session::*run)();
  };
  static const Action kActions[] = {
      {"set parameter", 24, &Session::SetParameter},
      {"read parameter", 10, &Session::ReadParameter},
      {"state while playing", 8, &Session::StateLive},
      {"state round trip", 5, &Session::StateRoundTrip},
      {"corrupted state", 7, &Session::StateCorrupt},
      {"state write fails", 1, &Session::StateWriteFails},
      {"recipe / A-B state", 6, &Session::LoadRecipe},
      {"processing on/off", 5, &Session::ToggleProcessing},
      {"set-up", 6, nullptr},
      {"arrangement and side chain", 4, nullptr},
      {"reactivate", 3, nullptr},
      {"terminate and initialize", 1, &Session::Reinitialize},
  };
  // Weights total 80. For example, a pick of 40 passes 24 (set parameter) and 10 (read parameter),
  // leaving 6, which is below 8 and so selects "state while playing".
  int total = 0;
  for (const Action& a : kActions)
    total += a.weight;
  int pick = mRng.Below(total);
  const Action* chosen = &kActions[0];
  for (const Action& a : kActions) {
    if (pick < a.weight) {
      chosen = &a;
      break;
    }
    pick -= a.weight;
  }
  // The action name is stored for `Expect` messages. Entries without a function are dispatched by
  // name to `Reactivate`.
  mAction = chosen->name;
  if (mOptions.verbose) std::printf("  step %d: %s\n", mStep.load(), chosen->name);
  if (chosen->run)
    (this->*chosen->run)();
  else if (std::strcmp(chosen->name, "set-up") == 0)
    Reactivate(true, false);
  else if (std::strcmp(chosen->name, "reactivate") == 0)
    Reactivate(false, false);
  else
    Reactivate(mRng.Chance(0.3), true);

  // Whatever the action, the reported latency must stay at 4352.
  Expect(mProcessor->getLatencySamples() == kLatency, "the latency is 4352");
  // Let the audio thread run a little between host actions.
  std::this_thread::sleep_for(std::chrono::microseconds(mRng.Below(1500)));
}

std::vector<std::string> Session::Run() {
  if (!Open()) {
    Close();
    return Failures();
  }
  // The audio thread starts parked because `mRunAudio` is false. The first `Reactivate` activates
  // the plug-in and lets the thread run.
  mAudio = std::thread([this] { AudioLoop(); });
  Reactivate(false, false);

  const auto start = std::chrono::steady_clock::now();
  // The loop ends after the requested steps or once the time limit has passed. `mStepsRun` records
  // how many steps completed.
  for (mStep = 0; mStep < mOptions.steps; ++mStep) {
    Step();
    mStepsRun = mStep + 1;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (spent.count() > mOptions.seconds) break;
  }
  mAction = "close";
  {
    // `mStop` is set under the lock and all waiters are woken, so a parked audio thread exits as
    // well.
    std::lock_guard<std::mutex> lock(mLock);
    mStop = true;
    mWake.notify_all();
  }
  // The thread is joined before `Close`, so no `process` call overlaps deactivation or
  // `terminate`.
  mAudio.join();
  Close();

  // These checks cover the whole session, including calls made during `Close`.
  Expect(mHandler.badEdits == 0, "the plug-in tells the host only values within 0..1");
  Expect(mHandler.latencyRestarts == 0, "the latency never changes");
  if (mWatch)
    for (const std::string& line : mWatch->Report())
      Fail("audio thread: " + line);
  if (mOptions.verbose)
    std::printf("  %d steps, %llu blocks\n", mStep.load(), static_cast<unsigned long long>(mBlocks.load()));
  return Failures();
}

} // namespace

std::vector<std::string> RunHostSession(const CreateFunction& create, const Options& options,
                                        AudioThreadWatch* watch, int* stepsRun) {
  // Each call builds a fresh session, so seeds run independently of one another.
  Session session(create, options, watch);
  std::vector<std::string> failures = session.Run();
  if (stepsRun) *stepsRun = session.StepsRun();
  return failures;
}

int RunSessionsFromCommandLine(int argc, char** argv, const CreateFunction& create, AudioThreadWatch* watch) {
  Options options;
  std::vector<uint64_t> seeds;
  // Arguments other than the four flags are read as seeds in any base `strtoull` accepts, for
  // example "0x10" as 16. A flag missing its value also falls through to the seed case.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--steps" && i + 1 < argc)
      options.steps = std::atoi(argv[++i]);
    else if (arg == "--seconds" && i + 1 < argc)
      options.seconds = std::atof(argv[++i]);
    else if (arg == "--verbose")
      options.verbose = true;
    else if (arg == "--plain-input")
      options.plainInput = true;
    else
      seeds.push_back(std::strtoull(argv[i], nullptr, 0));
  }
  // With no seeds given, seeds 1 to 8 are run.
  if (seeds.empty()) seeds = {1, 2, 3, 4, 5, 6, 7, 8};
  int failed = 0, cut = 0;
  for (uint64_t seed : seeds) {
    options.seed = seed;
    const auto start = std::chrono::steady_clock::now();
    int steps = 0;
    const std::vector<std::string> failures = RunHostSession(create, options, watch, &steps);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("seed %llu: %s (%.1f s, %d steps)\n", static_cast<unsigned long long>(seed),
                failures.empty() ? "ok" : "FAILED", spent.count(), steps);
    // Not a failure, but the session did less than it was asked to: say so.
    if (steps < options.steps) {
      ++cut;
      std::printf("  the %g s limit ended it after %d of its %d steps\n", options.seconds, steps,
                  options.steps);
    }
    for (const std::string& f : failures)
      std::printf("  %s\n", f.c_str());
    std::fflush(stdout);
    if (!failures.empty()) ++failed;
  }
  std::printf("%zu passed, %d failed", seeds.size() - static_cast<size_t>(failed), failed);
  if (cut > 0) std::printf("; %d of %zu cut short by the time limit", cut, seeds.size());
  std::printf("\n");
  // The exit code is nonzero if any seed reported a failure.
  return failed == 0 ? 0 : 1;
}

} // namespace vst3session
