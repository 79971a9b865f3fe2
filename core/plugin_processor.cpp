/*
 * Turns the channel I/O string into IOLayout bus lists, sizes the processor from the widest
 * layout, and binds host buffers to the pointer arrays that ProcessFrames receives. Each
 * ChannelBinding points at its own slot in mInputPtrs or mOutputPtrs. BindHostBuffers writes host
 * float pointers straight into those slots. For double buffers it points the slots at float
 * scratch and converts, and CopyOutHostOutputs writes double outputs back after the block.
 * SetBlockSize sizes the scratch, and its size bounds the frame count that double binds and
 * BeginBoundBlock accept. Each block then binds, processes or passes through with latency delay,
 * and copies out.
 */
#include "core/plugin_processor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ifx {

// ---------------------------------------------------------------------------------------------
// Layouts

IOLayout::~IOLayout() {
  inputBuses.DeleteAll();
  outputBuses.DeleteAll();
}

// Any direction other than kInput counts output buses.
int32_t IOLayout::NBuses(int32_t direction) const {
  return direction == kInput ? inputBuses.Count() : outputBuses.Count();
}

int32_t IOLayout::NChannels(int32_t direction) const {
  int32_t n = 0;
  for (int32_t i = 0; i < NBuses(direction); ++i)
    n += GetBus(direction, i)->nChannels;
  return n;
}

const BusSpec* IOLayout::GetBus(int32_t direction, int32_t idx) const {
  return direction == kInput ? inputBuses.Get(idx) : outputBuses.Get(idx);
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Adds the buses of one side ("2.1", "*", "0"). Channel counts are read as decimal integers
// (digits only; anything else reads as 0 and adds no bus), capped so sums cannot overflow.
bool ParseBuses(const char* begin, const char* end, int32_t direction, PointerVector<BusSpec>& buses) {
  const char* p = begin;
  // Fields end at '.' or end, and p = stop + 1 steps past the dot; p <= end also reads a final
  // empty field. For "2.1", fields "2" and "1" add buses of 2 and 1 channels.
  while (p <= end) {
    const char* stop = p;
    while (stop < end && *stop != '.')
      ++stop;
    int32_t count = 0;
    // Only a field that is exactly "*" is a wildcard; "2*" reads digits up to the '*' and gives 2.
    if (stop - p == 1 && *p == '*') {
      count = kWildcardChannels;
    } else {
      for (const char* q = p; q < stop && *q >= '0' && *q <= '9'; ++q)
        count = std::min(count * 10 + (*q - '0'), 1 << 20);
    }
    // A zero count adds no bus, so a side written as "0" or left empty has no buses.
    if (count != 0) {
      BusSpec* bus = new (std::nothrow) BusSpec{direction, count};
      if (!bus || !buses.Add(bus)) {
        delete bus;
        return false;
      }
    }
    p = stop + 1;
  }
  return true;
}

} // namespace

int32_t IPluginProcessor::ParseIOLayouts(const char* text, PointerVector<IOLayout>& layouts,
                                         int32_t& maxInputs, int32_t& maxOutputs, int32_t& maxInputBuses,
                                         int32_t& maxOutputBuses) {
  // The outputs are reset first, so they describe only layouts parsed in this call, while layouts
  // itself is appended to.
  maxInputs = maxOutputs = maxInputBuses = maxOutputBuses = 0;
  const char* p = text ? text : "";
  // Tokens are separated by blanks; each token is one layout running to the next blank or the end.
  while (*p) {
    while (IsBlank(*p))
      ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && !IsBlank(*end))
      ++end;
    // The first '-' splits inputs from outputs. "1-1 2.2-2" gives two layouts, the second with
    // input buses of 2 and 2 and one output bus of 2, so maxInputs is 4 and maxInputBuses is 2.
    // With no dash, the whole token is inputs.
    const char* dash = p;
    while (dash < end && *dash != '-')
      ++dash;

    IOLayout* layout = new (std::nothrow) IOLayout;
    if (!layout) break;
    const int32_t inLen = static_cast<int32_t>(dash - p);
    const int32_t outLen = dash < end ? static_cast<int32_t>(end - dash - 1) : 0;
    // text keeps the token as "in-out", with an empty output side when there was no dash.
    layout->text.FormatReplace(256, "%.*s-%.*s", inLen, p, outLen, dash < end ? dash + 1 : dash);
    const bool ok = ParseBuses(p, dash, kInput, layout->inputBuses) &&
                    (dash >= end || ParseBuses(dash + 1, end, kOutput, layout->outputBuses));
    // A failed allocation or parse stops the whole loop; layouts added earlier are kept and
    // counted.
    if (!ok || !layouts.Add(layout)) {
      delete layout;
      break;
    }
    maxInputs = std::max(maxInputs, layout->NChannels(kInput));
    maxOutputs = std::max(maxOutputs, layout->NChannels(kOutput));
    maxInputBuses = std::max(maxInputBuses, layout->NBuses(kInput));
    maxOutputBuses = std::max(maxOutputBuses, layout->NBuses(kOutput));
    p = end;
  }
  return layouts.Count();
}

// ---------------------------------------------------------------------------------------------
// Latency delay line

bool LatencyDelayLine::SetDelay(int32_t delay) {
  // Size is delay frames times channels, computed in 64 bits; a negative delay counts as zero. A
  // delay of 48000 with 2 channels needs 96000 floats, or 384000 bytes.
  const int64_t samples = static_cast<int64_t>(std::max(delay, 0)) * mChannels;
  // Every call restarts the ring at frame 0, whether it succeeds or fails.
  mWritePos = 0;
  if (samples > INT32_MAX / static_cast<int64_t>(sizeof(float))) {
    mBuffer.Free();
    mDelay = 0;
    return false;
  }
  const int32_t bytes = static_cast<int32_t>(samples) * static_cast<int32_t>(sizeof(float));
  mBuffer.Resize(bytes, true);
  if (mBuffer.Size() != bytes) {
    mBuffer.Free();
    mDelay = 0;
    return false;
  }
  // The new ring starts silent, so the first mDelay output frames are zeros.
  if (bytes > 0) std::memset(mBuffer.Data(), 0, static_cast<size_t>(bytes));
  mDelay = std::max(delay, 0);
  return true;
}

void LatencyDelayLine::Clear() {
  mWritePos = 0;
  if (mBuffer.Size() > 0) std::memset(mBuffer.Data(), 0, static_cast<size_t>(mBuffer.Size()));
}

void LatencyDelayLine::Process(const float* const* in, float** out, int32_t nChannels, int32_t frames) {
  // Only channels present both in the call and in the line are touched; extra output channels keep
  // what they held.
  const int32_t n = std::min(nChannels, mChannels);
  if (mDelay == 0) {
    for (int32_t c = 0; c < n; ++c)
      if (in[c] != out[c]) std::memmove(out[c], in[c], sizeof(float) * static_cast<size_t>(frames));
    return;
  }
  float* ring = static_cast<float*>(mBuffer.Data());
  // The ring is interleaved with mChannels floats per frame. Each slot is read before it is
  // overwritten, so output lags input by exactly mDelay frames and in-place buffers work. With
  // delay 2, inputs a, b, c give 0, 0, a.
  for (int32_t s = 0; s < frames; ++s) {
    float* slot = ring + static_cast<size_t>(mWritePos) * static_cast<size_t>(mChannels);
    for (int32_t c = 0; c < n; ++c) {
      const float x = in[c][s];
      out[c][s] = slot[c];
      slot[c] = x;
    }
    if (++mWritePos == mDelay) mWritePos = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Processor

IPluginProcessor::IPluginProcessor(const PluginConfig& config)
    : mPluginType(config.pluginType), mMidiIn(config.midiIn), mMidiOut(config.midiOut),
      mLatency(config.latency) {
  // Parsing comes first because AllocateChannels sizes its arrays from mMaxInputs and mMaxOutputs,
  // which stay zero when no layout is kept.
  ParseIOLayouts(config.channelIOStr, mLayouts, mMaxInputs, mMaxOutputs, mMaxInputBuses, mMaxOutputBuses);
  // A throwing constructor skips the destructor, so whatever was allocated is released here before
  // throwing.
  if (!AllocateChannels()) {
    FreeChannels();
    throw std::bad_alloc();
  }
}

IPluginProcessor::~IPluginProcessor() {
  FreeChannels();
}

bool IPluginProcessor::AllocateChannels() {
  const int32_t nIn = std::max(mMaxInputs, 0);
  const int32_t nOut = std::max(mMaxOutputs, 0);
  // One extra slot past the last channel; the trailing () value-initialises every slot to null.
  mInputPtrs = new (std::nothrow) float*[static_cast<size_t>(nIn) + 1]();
  mOutputPtrs = new (std::nothrow) float*[static_cast<size_t>(nOut) + 1]();
  if (!mInputPtrs || !mOutputPtrs) return false;
  for (int32_t d = kInput; d <= kOutput; ++d) {
    const int32_t n = d == kInput ? nIn : nOut;
    PointerVector<ChannelBinding>& list = d == kInput ? mInChannels : mOutChannels;
    float** ptrs = d == kInput ? mInputPtrs : mOutputPtrs;
    for (int32_t i = 0; i < n; ++i) {
      ChannelBinding* ch = new (std::nothrow) ChannelBinding;
      if (!ch) return false;
      // Each binding keeps the address of its own slot, so rebinding writes that slot directly and
      // ProcessFrames sees the change.
      ch->entry = &ptrs[i];
      if (!list.Add(ch)) {
        delete ch;
        return false;
      }
    }
  }
  return true;
}

void IPluginProcessor::FreeChannels() {
  mInChannels.DeleteAll();
  mOutChannels.DeleteAll();
  mLayouts.DeleteAll();
  delete[] mInputPtrs;
  delete[] mOutputPtrs;
  delete mLatencyDelay;
  mInputPtrs = mOutputPtrs = nullptr;
  mLatencyDelay = nullptr;
}

// By default, input i is copied to output i, and outputs with no matching input are zeroed. Null
// outputs are skipped, and a negative frame count copies nothing.
void IPluginProcessor::ProcessFrames(float** inputs, float** outputs, int32_t nFrames) {
  const int32_t nIn = mInChannels.Count();
  const int32_t nOut = mOutChannels.Count();
  const size_t bytes = sizeof(float) * static_cast<size_t>(std::max(nFrames, 0));
  for (int32_t i = 0; i < nOut; ++i) {
    if (!outputs[i]) continue;
    if (i < nIn && inputs[i]) {
      if (inputs[i] != outputs[i]) std::memmove(outputs[i], inputs[i], bytes);
    } else {
      std::memset(outputs[i], 0, bytes);
    }
  }
}

bool IPluginProcessor::OutputMidiEvents(const TimedMidiEvent* msgs, int32_t count) {
  bool all = true;
  for (int32_t i = 0; i < count; ++i)
    all = OutputMidiEvent(msgs[i]) && all;
  return all;
}

// Two input buses are named "Main" and "Aux", and three are "Input 0" to "Input 2". Several
// outputs are likewise numbered from 0.
void IPluginProcessor::GetBusName(int32_t direction, int32_t busIdx, int32_t nBuses, TextBuffer& out) const {
  if (direction == kOutput) {
    if (nBuses == 1)
      out.Set("Output");
    else
      out.FormatReplace(32, "Output %i", busIdx);
    return;
  }
  if (nBuses == 1)
    out.Set("Input");
  else if (nBuses == 2)
    out.Set(busIdx == 0 ? "Main" : "Aux");
  else
    out.FormatReplace(32, "Input %i", busIdx);
}

void IPluginProcessor::SetLatency(int32_t samples) {
  // SetDelay rewinds and zeros the line, so a latency change restarts the bypass delay from
  // silence.
  mLatency.store(samples);
  if (mLatencyDelay) mLatencyDelay->SetDelay(samples);
}

bool IPluginProcessor::CreateLatencyDelayLine(int32_t nChannels) {
  // Any previous line is deleted first; if sizing it for the current latency fails, no line is
  // kept and false is returned.
  delete mLatencyDelay;
  mLatencyDelay = new (std::nothrow) LatencyDelayLine(nChannels);
  if (mLatencyDelay && !mLatencyDelay->SetDelay(GetLatency())) {
    delete mLatencyDelay;
    mLatencyDelay = nullptr;
  }
  return mLatencyDelay != nullptr;
}

bool IPluginProcessor::SetBlockSize(int32_t n) {
  // An unchanged size returns at once and leaves scratch and bindings as they are.
  if (n == mBlockSize) return true;
  if (n < 0 || n > INT32_MAX / static_cast<int32_t>(sizeof(float))) return false;
  const int32_t bytes = n * static_cast<int32_t>(sizeof(float));
  bool ok = true;
  for (int32_t d = kInput; d <= kOutput; ++d) {
    const PointerVector<ChannelBinding>& list = d == kInput ? mInChannels : mOutChannels;
    for (int32_t i = 0; i < list.Count(); ++i) {
      ChannelBinding* ch = list.Get(i);
      // Each scratch is resized and zeroed; a failure on one channel is noted but the rest are
      // still handled, and mBlockSize changes only when all succeeded.
      ch->scratch.Resize(bytes, true);
      if (ch->scratch.Size() != bytes)
        ok = false;
      else if (bytes > 0)
        std::memset(ch->scratch.Data(), 0, static_cast<size_t>(bytes));
      // Pointers into the old scratch are stale now; the next bind sets host buffers again.
      *ch->entry = ch->Scratch();
      ch->hostData64 = nullptr;
    }
  }
  if (ok) mBlockSize = n;
  return ok;
}

void IPluginProcessor::MarkChannelsConnected(int32_t direction, int32_t first, int32_t count,
                                             bool connected) {
  const PointerVector<ChannelBinding>& list = direction == kInput ? mInChannels : mOutChannels;
  const int32_t begin = std::max(first, 0);
  // Clipped to the list, with the sum taken in 64 bits so a huge count cannot overflow: 4
  // channels, first 2, count 5 covers channels 2 and 3.
  const int32_t end =
      static_cast<int32_t>(std::min<int64_t>(list.Count(), static_cast<int64_t>(first) + count));
  for (int32_t i = begin; i < end; ++i) {
    ChannelBinding* ch = list.Get(i);
    ch->connected = connected;
    // Disconnecting points the slot back at zeroed scratch and drops the double output target, so
    // the plug-in reads silence and nothing is copied out for that channel.
    if (!connected) {
      *ch->entry = ch->Scratch();
      ch->hostData64 = nullptr;
      if (ch->scratch.Size() > 0) std::memset(ch->scratch.Data(), 0, static_cast<size_t>(ch->scratch.Size()));
    }
  }
}

bool IPluginProcessor::IsChannelConnected(int32_t direction, int32_t ch) const {
  const ChannelBinding* c = GetChannel(direction, ch);
  return c && c->connected;
}

int32_t IPluginProcessor::CountConnectedChannels(int32_t direction) const {
  const PointerVector<ChannelBinding>& list = direction == kInput ? mInChannels : mOutChannels;
  int32_t n = 0;
  for (int32_t i = 0; i < list.Count(); ++i)
    n += list.Get(i)->connected ? 1 : 0;
  return n;
}

namespace {
// Range of channels of a bind call, or false when the pointers are missing.
template <class T>
bool BindRange(const PointerVector<ChannelBinding>& list, int32_t first, int32_t count, T** host,
               int32_t& begin, int32_t& end) {
  begin = std::max(first, 0);
  end = static_cast<int32_t>(std::min<int64_t>(list.Count(), static_cast<int64_t>(first) + count));
  // An empty range succeeds even with a null host array.
  if (begin >= end) return true;
  if (!host) return false;
  // Only connected channels need a host pointer; host is indexed from first, so host[0] belongs to
  // channel first.
  for (int32_t i = begin; i < end; ++i)
    if (list.Get(i)->connected && !host[i - first]) return false;
  return true;
}
} // namespace

bool IPluginProcessor::BindHostBuffers(int32_t direction, int32_t first, int32_t count, float** host,
                                       int32_t frames) {
  const PointerVector<ChannelBinding>& list = direction == kInput ? mInChannels : mOutChannels;
  int32_t begin, end;
  if (frames < 0 || !BindRange(list, first, count, host, begin, end)) return false;
  for (int32_t i = begin; i < end; ++i) {
    ChannelBinding* ch = list.Get(i);
    // Unconnected channels keep their scratch pointers.
    if (!ch->connected) continue;
    *ch->entry = host[i - first];
    ch->hostData64 = nullptr;
  }
  return true;
}

bool IPluginProcessor::BindHostBuffers(int32_t direction, int32_t first, int32_t count, double** host,
                                       int32_t frames) {
  const PointerVector<ChannelBinding>& list = direction == kInput ? mInChannels : mOutChannels;
  int32_t begin, end;
  // Double buffers pass through scratch, so frames may not exceed mBlockSize, the size the scratch
  // was last given.
  if (frames < 0 || frames > mBlockSize || !BindRange(list, first, count, host, begin, end)) return false;
  for (int32_t i = begin; i < end; ++i) {
    ChannelBinding* ch = list.Get(i);
    if (!ch->connected) continue;
    *ch->entry = ch->Scratch();
    if (direction == kInput) {
      // Inputs are converted now; outputs only remember the host buffer, and CopyOutHostOutputs
      // converts them after processing.
      ConvertSamples(host[i - first], ch->Scratch(), frames);
      ch->hostData64 = nullptr;
    } else {
      ch->hostData64 = host[i - first];
    }
  }
  return true;
}

bool IPluginProcessor::BeginBoundBlock(int32_t frames) {
  if (frames < 0 || frames > mBlockSize) return false;
  // Silence on every unconnected input, even if the plug-in wrote into it last block.
  for (int32_t i = 0; i < mInChannels.Count(); ++i) {
    ChannelBinding* ch = mInChannels.Get(i);
    if (!ch->connected && frames > 0)
      std::memset(ch->Scratch(), 0, sizeof(float) * static_cast<size_t>(frames));
  }
  return true;
}

bool IPluginProcessor::ProcessBoundBuffers(int32_t frames) {
  if (!BeginBoundBlock(frames)) return false;
  // Clearing the flag tells the next bypass block that the delay line holds old audio.
  mPassingThrough.store(0);
  ProcessFrames(mInputPtrs, mOutputPtrs, frames);
  CopyOutHostOutputs(frames);
  return true;
}

bool IPluginProcessor::PassThroughBoundBuffers(int32_t frames) {
  if (!BeginBoundBlock(frames)) return false;
  const int32_t nOut = mOutChannels.Count();
  const int32_t nBoth = std::min(nOut, mInChannels.Count());
  // Bypass keeps the reported latency by delaying through the line when one exists with a positive
  // delay; otherwise it copies straight through.
  if (mLatencyDelay && mLatencyDelay->GetDelay() > 0) {
    // What the line held from an earlier bypass is old audio: start from silence.
    if (!mPassingThrough.load()) mLatencyDelay->Clear();
    mLatencyDelay->Process(mInputPtrs, mOutputPtrs, nBoth, frames);
  } else {
    for (int32_t i = 0; i < nBoth; ++i)
      if (mInputPtrs[i] != mOutputPtrs[i])
        std::memmove(mOutputPtrs[i], mInputPtrs[i], sizeof(float) * static_cast<size_t>(frames));
  }
  // Outputs without a matching input get silence.
  for (int32_t i = nBoth; i < nOut; ++i)
    std::memset(mOutputPtrs[i], 0, sizeof(float) * static_cast<size_t>(frames));
  mPassingThrough.store(1);
  CopyOutHostOutputs(frames);
  return true;
}

void IPluginProcessor::CopyOutHostOutputs(int32_t frames) {
  for (int32_t i = 0; i < mOutChannels.Count(); ++i) {
    ChannelBinding* ch = mOutChannels.Get(i);
    // Converts only channels bound to a double host buffer, and only when frames fits the scratch.
    if (ch->connected && ch->hostData64 && frames <= ch->ScratchFrames())
      ConvertSamples(ch->Scratch(), ch->hostData64, frames);
  }
}

std::mutex& PluginCreationLock() {
  // A function-local static is created on the first call, and its initialisation runs once even
  // when first calls race, so every caller gets the same mutex.
  static std::mutex lock;
  return lock;
}

void IPluginProcessor::ConvertSamples(const float* in, double* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<double>(in[i]);
}

void IPluginProcessor::ConvertSamples(const double* in, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(in[i]);
}

} // namespace ifx
