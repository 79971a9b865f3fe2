// IPluginProcessor: the audio-side base of the plug-in object.
//
// Sample rate, block size, latency, tail, transport, the channel configurations parsed from
// the channel I/O string, one ChannelBinding per input and output channel and the pointer
// arrays through which one block reaches ProcessFrames. Before each block the wrapper marks
// channels connected and binds the host's buffers (f32: used in place; f64: converted through
// the channel's scratch), then calls ProcessBoundBuffers.
//
// Channel I/O string: configurations separated by blanks, inputs and outputs by '-', buses by
// '.'; a bus is a decimal channel count or '*' (kWildcardChannels). "1-1 2-2 1.2-1".
//
// Set-up calls (construction, SetBlockSize, SetLatency, MarkChannelsConnected) allocate and
// run outside processing; everything else runs on the audio thread and never allocates.
//
// Per-block bus state: before each block the wrapper stores the host's bypass switch, the
// main input's channel count and silence flags and whether a side-chain is connected; the
// plug-in reads them in ProcessFrames. A plug-in that does not handle the host's bypass itself
// is bypassed by the wrapper (PassThroughBoundBuffers: input delayed by the latency).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "core/buffers.h"
#include "core/messages.h"
#include "core/plugin_config.h"

namespace ifx {

enum ERoute : int32_t { kInput = 0, kOutput = 1 };

constexpr int32_t kWildcardChannels = -64;

struct BusSpec {
  int32_t direction = kInput;
  int32_t nChannels = 0; // kWildcardChannels for '*'
};

struct IOLayout {
  PointerVector<BusSpec> inputBuses;
  PointerVector<BusSpec> outputBuses;
  TextBuffer text; // "<inputs>-<outputs>"

  IOLayout() = default;
  IOLayout(const IOLayout&) = delete;
  IOLayout& operator=(const IOLayout&) = delete;
  ~IOLayout();
  int32_t NBuses(int32_t direction) const;
  // Sum of the channel counts of the buses of a direction.
  int32_t NChannels(int32_t direction) const;
  const BusSpec* GetBus(int32_t direction, int32_t idx) const;
};

struct ChannelBinding {
  bool connected = false;
  float** entry = nullptr;      // this channel's slot in the input or output pointer array
  double* hostData64 = nullptr; // host f64 output that receives the scratch after processing
  GrowableBuffer scratch{4096}; // f32 samples, block size long
  TextBuffer label;

  float* Scratch() const { return static_cast<float*>(scratch.Data()); }
  int32_t ScratchFrames() const { return scratch.Size() / static_cast<int32_t>(sizeof(float)); }
};

// Host transport of the current block; unknown positions are -1.
struct TransportSnapshot {
  double tempo = 120.0;
  double samplePos = -1.0;
  double ppqPos = -1.0;
  double lastBar = -1.0;
  double cycleStart = -1.0;
  double cycleEnd = -1.0;
  int32_t numerator = 4;
  int32_t denominator = 4;
  bool transportIsRunning = false;
  bool transportLoopEnabled = false;
};

// Delays every channel by the latency (used to keep a dry path aligned with processed audio).
class LatencyDelayLine {
public:
  explicit LatencyDelayLine(int32_t nChannels) : mChannels(nChannels > 0 ? nChannels : 0) {}
  // Allocates delay * channels samples, zeroed; false (and no delay) when that failed.
  bool SetDelay(int32_t delay);
  int32_t GetDelay() const { return mDelay; }
  // Zeroes the line (no allocation).
  void Clear();
  int32_t NChannels() const { return mChannels; }
  // Writes in[c] delayed into out[c] for the first nChannels channels (in place allowed).
  void Process(const float* const* in, float** out, int32_t nChannels, int32_t frames);

private:
  int32_t mChannels;
  int32_t mDelay = 0;
  int32_t mWritePos = 0;
  GrowableBuffer mBuffer{4096};
};

class IPluginProcessor {
public:
  // Throws std::bad_alloc when the channel records cannot be made.
  explicit IPluginProcessor(const PluginConfig& config);
  IPluginProcessor(const IPluginProcessor&) = delete;
  IPluginProcessor& operator=(const IPluginProcessor&) = delete;
  virtual ~IPluginProcessor();

  // --- Overridables --------------------------------------------------------------------------
  // Copies input i to output i for i below both channel counts, zeroes the other outputs.
  virtual void ProcessFrames(float** inputs, float** outputs, int32_t nFrames);
  virtual void OnMidiEvent(const TimedMidiEvent& msg) { OutputMidiEvent(msg); }
  virtual void OnSysExEvent(const SysExRef& msg) {}
  // Sample rate or block size set, or the host asked for a reset (host's main thread).
  virtual void OnReset() {}
  virtual void OnActivate(bool active) {}
  // The host starts or stops processing. It may call from its audio thread, so an override
  // must not allocate. By default stopping resets the plug-in.
  virtual void OnProcessingChanged(bool processing) {
    if (!processing) OnReset();
  }
  // The host's bypass switch changed. By default the processor bypasses itself (audio passes
  // through, delayed by the latency); a plug-in that fades its own bypass overrides this and
  // reads GetHostBypass in ProcessFrames.
  virtual void OnHostBypass(bool bypass) { SetBypassed(bypass); }
  // Activated by the host and ready to process (plug-ins that can fail to prepare override).
  virtual bool IsActive() const { return mActive.load() != 0; }
  virtual bool OutputMidiEvent(const TimedMidiEvent& msg) { return false; }
  // True only when every message was sent (true for none).
  virtual bool OutputMidiEvents(const TimedMidiEvent* msgs, int32_t count);
  virtual bool OutputSysEx(const SysExRef& msg) { return false; }
  virtual void GetBusName(int32_t direction, int32_t busIdx, int32_t nBuses, TextBuffer& out) const;
  // Stores the latency; an existing delay line is resized to it and cleared.
  virtual void SetLatency(int32_t samples);
  virtual void SetTailSize(int32_t samples) { mTailSize.store(samples); }

  // --- Configuration -------------------------------------------------------------------------
  // Parses a channel I/O string into owned layouts; returns their number. Out: the largest
  // channel and bus counts of any layout (wildcards count as kWildcardChannels).
  static int32_t ParseIOLayouts(const char* text, PointerVector<IOLayout>& layouts, int32_t& maxInputs,
                                int32_t& maxOutputs, int32_t& maxInputBuses, int32_t& maxOutputBuses);
  int32_t NIOLayouts() const { return mLayouts.Count(); }
  const IOLayout* GetIOLayout(int32_t idx) const { return mLayouts.Get(idx); }
  int32_t MaxNChannels(int32_t direction) const { return direction == kInput ? mMaxInputs : mMaxOutputs; }
  int32_t MaxNBuses(int32_t direction) const {
    return direction == kInput ? mMaxInputBuses : mMaxOutputBuses;
  }

  // Sample rate, latency and tail size are atomics: hosts set them from one thread and read
  // them from another.
  double GetSampleRate() const { return mSampleRate.load(); }
  void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate); }
  int32_t GetBlockSize() const { return mBlockSize; }
  // Resizes (zeroed) every channel's scratch to n samples when n differs from the block size.
  // False when a scratch could not grow; the block size then stays.
  bool SetBlockSize(int32_t n);
  int32_t GetLatency() const { return mLatency.load(); }
  int32_t GetTailSize() const { return mTailSize.load(); }
  int32_t GetPluginType() const { return mPluginType; }
  bool DoesMidiIn() const { return mMidiIn != 0; }
  bool DoesMidiOut() const { return mMidiOut != 0; }

  // The host's activation: stored, then OnActivate. Wrappers call this, not OnActivate.
  void Activate(bool active) {
    mActive.store(active ? 1 : 0);
    OnActivate(active);
  }

  // --- Per-block bus state (set by the wrapper before each block) ----------------------------
  // Stores the host's bypass switch; OnHostBypass when it changed.
  void SetHostBypass(bool bypass) {
    if ((mHostBypass.exchange(bypass ? 1 : 0) != 0) != bypass) OnHostBypass(bypass);
  }
  bool GetHostBypass() const { return mHostBypass.load() != 0; }
  // The processor's own bypass: the wrapper passes the input through instead of processing.
  void SetBypassed(bool bypassed) { mBypassed.store(bypassed ? 1 : 0); }
  bool IsBypassed() const { return mBypassed.load() != 0; }
  // The host bus's channel count (plug-in module) or the connected inputs (standalone).
  void SetMainInputChannels(int32_t n) { mMainInputChannels.store(n); }
  int32_t GetMainInputChannels() const { return mMainInputChannels.load(); }
  void SetSidechainConnected(bool connected) { mSidechainConnected.store(connected ? 1 : 0); }
  bool GetSidechainConnected() const { return mSidechainConnected.load() != 0; }
  // Host silence flags of the main and side-chain inputs: bit c set when channel c is silent.
  void SetInputSilence(uint64_t bits) { mInputSilence.store(bits); }
  uint64_t GetInputSilence() const { return mInputSilence.load(); }
  void SetSidechainSilence(uint64_t bits) { mSidechainSilence.store(bits); }
  uint64_t GetSidechainSilence() const { return mSidechainSilence.load(); }

  // Creates the latency delay line for nChannels channels (replacing any previous one) and
  // sizes it to the current latency. False when allocation failed (then there is none).
  bool CreateLatencyDelayLine(int32_t nChannels);
  LatencyDelayLine* GetLatencyDelayLine() const { return mLatencyDelay; }

  // --- Transport -----------------------------------------------------------------------------
  const TransportSnapshot& GetTransport() const { return mTransport; }
  void SetTransport(const TransportSnapshot& t) { mTransport = t; }

  // --- Channels and buffers ------------------------------------------------------------------
  // Channels first .. first + count - 1 (cut at the channel count). A disconnected channel
  // points at its own scratch; an input's scratch is zeroed so it reads silence.
  void MarkChannelsConnected(int32_t direction, int32_t first, int32_t count, bool connected);
  bool IsChannelConnected(int32_t direction, int32_t ch) const;
  int32_t CountConnectedChannels(int32_t direction) const;
  // Binds host buffers to the connected channels of the range. f32 buffers are used in place;
  // f64 inputs are converted into the scratch and f64 outputs receive the scratch in
  // ProcessBoundBuffers. False (nothing bound) when frames exceed the block size for f64 or a
  // pointer is null.
  bool BindHostBuffers(int32_t direction, int32_t first, int32_t count, float** host, int32_t frames);
  bool BindHostBuffers(int32_t direction, int32_t first, int32_t count, double** host, int32_t frames);
  // ProcessFrames over the bound pointers, then the copy-out to f64 host outputs. False
  // (nothing processed, host outputs untouched) when frames exceed the block size.
  bool ProcessBoundBuffers(int32_t frames);
  // The bypassed path over the bound pointers: with a latency delay line each output receives
  // its input delayed by the latency (the line is cleared when the bypass starts); without one
  // input i is copied to output i and the other outputs are zeroed. Then the f64 copy-out.
  bool PassThroughBoundBuffers(int32_t frames);
  // After a reset: the bypassed path forgets what it held and starts from silence again.
  void RestartPassThrough() { mPassingThrough.store(0); }
  float** GetInputPointers() const { return mInputPtrs; }
  float** GetOutputPointers() const { return mOutputPtrs; }
  ChannelBinding* GetChannel(int32_t direction, int32_t ch) const {
    return direction == kInput ? mInChannels.Get(ch) : mOutChannels.Get(ch);
  }

  static void ConvertSamples(const float* in, double* out, int32_t n);
  static void ConvertSamples(const double* in, float* out, int32_t n);

private:
  bool AllocateChannels();
  void FreeChannels();
  // False when frames exceed the block size; else unconnected inputs read silence.
  bool BeginBoundBlock(int32_t frames);
  void CopyOutHostOutputs(int32_t frames);

  int32_t mPluginType = kPluginTypeEffect;
  uint8_t mMidiIn = 0, mMidiOut = 0;
  std::atomic<int32_t> mLatency{0};
  std::atomic<double> mSampleRate{48000.0};
  int32_t mBlockSize = 0;
  std::atomic<int32_t> mTailSize{0};
  std::atomic<uint8_t> mActive{0};
  std::atomic<uint8_t> mBypassed{0};
  std::atomic<uint8_t> mPassingThrough{0}; // the bypassed path ran last block
  std::atomic<uint8_t> mHostBypass{0};
  std::atomic<int32_t> mMainInputChannels{2};
  std::atomic<uint8_t> mSidechainConnected{0};
  std::atomic<uint64_t> mInputSilence{0};
  std::atomic<uint64_t> mSidechainSilence{0};
  PointerVector<IOLayout> mLayouts;
  int32_t mMaxInputs = 0, mMaxOutputs = 0, mMaxInputBuses = 0, mMaxOutputBuses = 0;
  float** mInputPtrs = nullptr;
  float** mOutputPtrs = nullptr;
  PointerVector<ChannelBinding> mInChannels;
  PointerVector<ChannelBinding> mOutChannels;
  LatencyDelayLine* mLatencyDelay = nullptr;
  TransportSnapshot mTransport;
};

// Makes one plug-in object while holding the process-wide creation lock (constructors touch
// process-wide caches and statics); null when construction failed. Nothing is thrown.
std::mutex& PluginCreationLock();
template <class Plugin, class... Args> Plugin* CreatePluginInstance(Args&&... args) {
  std::lock_guard<std::mutex> lock(PluginCreationLock());
  try {
    return new Plugin(std::forward<Args>(args)...);
  } catch (...) {
    return nullptr;
  }
}

} // namespace ifx
