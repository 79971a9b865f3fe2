/*
 * Holds the audio-thread side of the VST3 processor. StoreProcessSetup checks and keeps the host's
 * set-up, the block size and the MIDI output queue's storage; IsProcessDataValid then checks each
 * block against that stored set-up, so it relies on a set-up having been accepted first.
 * ProcessAudio marks which plug-in channels are connected, binds the host's buffers and runs or
 * bypasses the plug-in, and SetSilenceFlags marks all-zero outputs. MIDI moves between VST3 events
 * and timed status/data messages, and outgoing messages wait in a queue sorted by sample offset,
 * filled by OutputMidiEvent and drained per block by DeliverOutputEvents.
 */
#include "vst3/plugin_vst3_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace sv = Steinberg::Vst;

namespace ifx {

namespace {

// Keeps the block size in range of the 32-bit sizes of the channel buffers.
constexpr int32_t kMaxBlockSize = std::numeric_limits<int32_t>::max() / 16;
// Page size for the MIDI output queue: its byte size is rounded up to a multiple of this.
constexpr int32_t kQueuePage = 4096;

uint8_t ToMidiByte(double v) {
  // NaN or infinity becomes 0, the value is clamped to 0..1 and scaled to 0..127 with half
  // rounding away from zero; 0.5 gives 63.5, which becomes 64.
  return static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 127.0));
}

} // namespace

static_assert(sizeof(sv::ProcessContext) == 112, "the stored context is the host's 112-byte record");

sv::SpeakerArrangement IPluginVST3ProcessorBase::ArrangementForChannels(int32_t n) {
  switch (n) {
  case 1: return 0x80000;
  case 2: return 0x3;
  case 3: return 0x7;
  case 4: return 0xF00000;
  case 5: return 0x37;
  case 6: return 0x3F;
  case 7: return 0xF7;
  case 8: return 0x63F;
  case 9: return 0x7C000F00000;
  case 10: return 0x3000C3F;
  case 16: return 0x3FFC000F00000;
  default: return 0;
  }
}

int32_t IPluginVST3ProcessorBase::ChannelsOfArrangement(sv::SpeakerArrangement arr) {
  // The channel count is the number of set bits, so an arrangement with two bits set reports 2
  // channels.
  return __builtin_popcountll(static_cast<unsigned long long>(arr));
}

bool IPluginVST3ProcessorBase::StoreProcessSetup(const sv::ProcessSetup& setup) {
  if (setup.symbolicSampleSize != sv::kSample32 && setup.symbolicSampleSize != sv::kSample64) return false;
  // A rate that is no rate is refused before anything changes.
  if (!std::isfinite(setup.sampleRate) || !(setup.sampleRate > 0.0)) return false;
  // Buffers that cannot hold the promised block would let process overrun them.
  if (setup.maxSamplesPerBlock < 0 || setup.maxSamplesPerBlock > kMaxBlockSize) return false;
  // Every check runs before anything is stored, so a refused set-up leaves mSetup as it was.
  if (!SetBlockSize(setup.maxSamplesPerBlock)) return false;
  mSetup = setup;
  SetSampleRate(setup.sampleRate);

  // One event per sample of the largest block, in whole pages; never fewer than are waiting.
  const int64_t bytes = static_cast<int64_t>(setup.maxSamplesPerBlock) * sizeof(TimedMidiEvent);
  // For example, with 1000 samples and an 8-byte event, 8000 bytes round up to 2 pages, giving
  // 1024 entries; entries are never fewer than the block size.
  const int64_t pages = (bytes + kQueuePage - 1) / kQueuePage;
  const size_t entries = std::max<size_t>(static_cast<size_t>(pages * kQueuePage / sizeof(TimedMidiEvent)),
                                          static_cast<size_t>(mMidiOutCount));
  // If the resize throws, setup still succeeds with the old queue, so OutputMidiEvent may have
  // fewer entries and drop more messages.
  try {
    mMidiOut.resize(entries);
  } catch (...) {
    // The old storage stays.
  }
  return true;
}

bool IPluginVST3ProcessorBase::IsProcessDataValid(const sv::ProcessData& data) const {
  // Blocks longer than the accepted maxSamplesPerBlock are refused because the bound buffers were
  // sized from it.
  if (data.numSamples < 0 || data.numSamples > mSetup.maxSamplesPerBlock) return false;
  if (data.numInputs < 0 || data.numInputs > kMaxProcessInputs) return false;
  if (data.numOutputs < 0 || data.numOutputs > kMaxProcessOutputs) return false;
  if (data.numInputs > 0 && !data.inputs) return false;
  if (data.numOutputs > 0 && !data.outputs) return false;
  if (data.symbolicSampleSize != mSetup.symbolicSampleSize) return false;
  auto busOk = [&](const sv::AudioBusBuffers& bus) {
    if (bus.numChannels < 0 || bus.numChannels > kMaxBusChannels) return false;
    // With no samples or no channels the buffer pointers are never read, so they may be null.
    if (data.numSamples == 0 || bus.numChannels == 0) return true;
    if (data.symbolicSampleSize == sv::kSample32) {
      if (!bus.channelBuffers32) return false;
      for (int32_t c = 0; c < bus.numChannels; ++c)
        if (!bus.channelBuffers32[c]) return false;
      return true;
    }
    if (data.symbolicSampleSize == sv::kSample64) {
      if (!bus.channelBuffers64) return false;
      for (int32_t c = 0; c < bus.numChannels; ++c)
        if (!bus.channelBuffers64[c]) return false;
      return true;
    }
    return false;
  };
  for (int32_t i = 0; i < data.numInputs; ++i)
    if (!busOk(data.inputs[i])) return false;
  for (int32_t i = 0; i < data.numOutputs; ++i)
    if (!busOk(data.outputs[i])) return false;
  return true;
}

TransportSnapshot IPluginVST3ProcessorBase::TakeProcessContext(const sv::ProcessContext* context,
                                                               int32_t processMode) {
  // A null context reuses the last stored one, so the transport repeats the previous block's
  // values.
  if (context) std::memcpy(&mContext, context, sizeof(mContext));
  TransportSnapshot t;
  t.tempo = mContext.tempo;
  t.samplePos = (mContext.state & sv::ProcessContext::kProjectTimeMusicValid)
                    ? double(mContext.projectTimeSamples)
                    : -1.0;
  t.ppqPos = mContext.projectTimeMusic;
  t.lastBar = mContext.barPositionMusic;
  t.cycleStart = mContext.cycleStartMusic;
  t.cycleEnd = mContext.cycleEndMusic;
  t.numerator = mContext.timeSigNumerator;
  t.denominator = mContext.timeSigDenominator;
  t.transportIsRunning = (mContext.state & sv::ProcessContext::kPlaying) != 0;
  t.transportLoopEnabled = (mContext.state & sv::ProcessContext::kCycleActive) != 0;
  // The offline flag is refreshed on every call, whether or not a context came with it.
  mOffline = processMode == sv::kOffline;
  return t;
}

} // namespace ifx

namespace ifx {

// ---- Audio path --------------------------------------------------------------------------

void IPluginVST3ProcessorBase::ProcessAudio(sv::ProcessData& data, int32_t nDeclaredInputs,
                                            const bool* inputActive, const bool* outputActive,
                                            int32_t sideChainOffset) {
  const int32_t frames = data.numSamples;
  const bool wide = data.symbolicSampleSize == sv::kSample64;
  auto bind = [&](int32_t direction, int32_t first, const sv::AudioBusBuffers& bus) {
    if (bus.numChannels <= 0) return;
    if (wide)
      BindHostBuffers(direction, first, bus.numChannels, bus.channelBuffers64, frames);
    else
      BindHostBuffers(direction, first, bus.numChannels, bus.channelBuffers32, frames);
  };

  // Every input starts disconnected, so channels of a bus the host left out read as unconnected.
  MarkChannelsConnected(kInput, 0, MaxNChannels(kInput), false);
  if (data.numInputs > 0) {
    const sv::AudioBusBuffers& in0 = data.inputs[0];
    const int32_t m = in0.numChannels;
    // With fewer than two declared input buses there is no side-chain and only the main channels
    // are connected.
    if (nDeclaredInputs < 2) {
      MarkChannelsConnected(kInput, 0, m, true);
    } else if (inputActive[1]) {
      mSideChainActive = true;
      MarkChannelsConnected(kInput, 0, m, true);
      if (data.numInputs > 1) {
        MarkChannelsConnected(kInput, sideChainOffset, data.inputs[1].numChannels, true);
        // Side-chain channels begin at sideChainOffset, after the widest main input, so they never
        // overlap main channels.
        bind(kInput, sideChainOffset, data.inputs[1]);
      }
    } else {
      // The clearing runs once, on the block where the side-chain becomes inactive, and covers the
      // scratch buffers of both inputs and outputs.
      if (mSideChainActive) {
        // The side-chain went away: its channels must read silence, not the last block.
        for (int32_t d : {int32_t(kInput), int32_t(kOutput)})
          for (int32_t c = 0; c < MaxNChannels(d); ++c)
            if (ChannelBinding* ch = GetChannel(d, c))
              if (ch->Scratch())
                std::memset(ch->Scratch(), 0, sizeof(float) * static_cast<size_t>(ch->ScratchFrames()));
        mSideChainActive = false;
      }
      MarkChannelsConnected(kInput, 0, m, true);
    }
    bind(kInput, 0, in0);
  }

  int32_t running = 0;
  for (int32_t b = 0; b < data.numOutputs; ++b) {
    const sv::AudioBusBuffers& bus = data.outputs[b];
    const bool active = outputActive[b];
    // Each output bus covers the next channels in order; the channels after it are first marked
    // disconnected and a later bus marks its own again. With buses of 2 and 2 channels, bus 0 uses
    // 0..1 and bus 1 uses 2..3.
    MarkChannelsConnected(kOutput, running, bus.numChannels, active);
    MarkChannelsConnected(kOutput, running + bus.numChannels, MaxNChannels(kOutput), false);
    if (active) bind(kOutput, running, bus);
    // An inactive bus still moves the channel position, so later buses keep their places.
    running += bus.numChannels;
  }

  if (IsBypassed())
    PassThroughBoundBuffers(frames);
  else
    ProcessBoundBuffers(frames);
}

void IPluginVST3ProcessorBase::SetSilenceFlags(sv::ProcessData& data) {
  const bool wide = data.symbolicSampleSize == sv::kSample64;
  for (int32_t b = 0; b < data.numOutputs; ++b) {
    sv::AudioBusBuffers& bus = data.outputs[b];
    bus.silenceFlags = 0;
    // silenceFlags is 64 bits wide, so only the first 64 channels can be flagged; with zero
    // samples every checked channel counts as silent.
    for (int32_t c = 0; c < bus.numChannels && c < 64; ++c) {
      bool silent = true;
      // A NaN compares unequal to 0, so it counts as sound.
      if (wide) {
        const double* x = bus.channelBuffers64[c];
        for (int32_t i = 0; i < data.numSamples && silent; ++i)
          silent = x[i] == 0.0;
      } else {
        const float* x = bus.channelBuffers32[c];
        for (int32_t i = 0; i < data.numSamples && silent; ++i)
          silent = x[i] == 0.0f;
      }
      if (silent) bus.silenceFlags |= uint64_t(1) << c;
    }
  }
}

// ---- MIDI --------------------------------------------------------------------------------

bool IPluginVST3ProcessorBase::ToMidiEvent(const sv::Event& e, TimedMidiEvent& out) {
  out.offset = e.sampleOffset;
  switch (e.type) {
  case sv::Event::kNoteOnEvent:
    // Channel and pitch are masked into MIDI range, so out-of-range host values wrap instead of
    // spilling into other bits.
    out.status = static_cast<uint8_t>(0x90 | (e.noteOn.channel & 15));
    out.data1 = static_cast<uint8_t>(e.noteOn.pitch & 127);
    // Velocity 0 means note-off in MIDI: a soft note-on keeps at least 1.
    out.data2 = std::max<uint8_t>(ToMidiByte(e.noteOn.velocity), e.noteOn.velocity > 0.0f ? 1 : 0);
    return true;
  case sv::Event::kNoteOffEvent:
    out.status = static_cast<uint8_t>(0x80 | (e.noteOff.channel & 15));
    out.data1 = static_cast<uint8_t>(e.noteOff.pitch & 127);
    out.data2 = ToMidiByte(e.noteOff.velocity);
    return true;
  case sv::Event::kPolyPressureEvent:
    out.status = static_cast<uint8_t>(0xA0 | (e.polyPressure.channel & 15));
    out.data1 = static_cast<uint8_t>(e.polyPressure.pitch & 127);
    out.data2 = ToMidiByte(e.polyPressure.pressure);
    return true;
  // Any other event type produces no message and gives false.
  default: return false;
  }
}

bool IPluginVST3ProcessorBase::ControllerToMidiEvent(int32_t controller, int32_t offset, double value,
                                                     TimedMidiEvent& out) {
  // Accepted numbers run from 0 through the pitch-bend number: plain controllers, aftertouch and
  // pitch bend.
  if (controller < 0 || controller > sv::kPitchBend) return false;
  out.offset = offset;
  if (controller == sv::kPitchBend) {
    // A 14-bit value split into low and high 7 bits; NaN becomes the centre. For 0.5: 8191.5
    // rounds to 8192, giving data1 0 and data2 64.
    const long bend = std::lround(std::clamp(std::isfinite(value) ? value : 0.5, 0.0, 1.0) * 16383.0);
    out.status = 0xE0;
    out.data1 = static_cast<uint8_t>(bend & 127);
    out.data2 = static_cast<uint8_t>(bend >> 7);
  } else if (controller == sv::kAfterTouch) {
    out.status = 0xD0;
    out.data1 = ToMidiByte(value);
    out.data2 = 0;
  } else {
    // Messages built here always carry channel 0 in the status byte.
    out.status = 0xB0;
    out.data1 = static_cast<uint8_t>(controller);
    out.data2 = ToMidiByte(value);
  }
  return true;
}

bool IPluginVST3ProcessorBase::ToHostEvent(const TimedMidiEvent& msg, sv::Event& out) {
  // The event is zeroed first, so fields not set below hold no earlier data.
  out = sv::Event{};
  out.busIndex = 0;
  out.sampleOffset = msg.offset;
  const int16_t channel = msg.status & 15;
  const uint8_t d1 = msg.data1 & 127, d2 = msg.data2 & 127;
  switch (msg.status & 0xF0) {
  case 0x90:
    if (d2 > 0) {
      out.type = sv::Event::kNoteOnEvent;
      // A note id of -1 is set because MIDI messages carry none.
      out.noteOn = sv::NoteOnEvent{channel, static_cast<int16_t>(d1), 0.0f, d2 / 127.0f, 0, -1};
      return true;
    }
    [[fallthrough]]; // velocity 0 ends the note
  case 0x80:
    out.type = sv::Event::kNoteOffEvent;
    out.noteOff = sv::NoteOffEvent{channel, static_cast<int16_t>(d1), d2 / 127.0f, -1, 0.0f};
    return true;
  case 0xA0:
    out.type = sv::Event::kPolyPressureEvent;
    out.polyPressure = sv::PolyPressureEvent{channel, static_cast<int16_t>(d1), d2 / 127.0f, -1};
    return true;
  case 0xB0:
  case 0xC0:
  case 0xD0:
  case 0xE0: {
    out.type = sv::Event::kLegacyMIDICCOutEvent;
    sv::LegacyMIDICCOutEvent& cc = out.midiCCOut;
    cc.channel = static_cast<Steinberg::int8>(channel);
    const uint8_t kind = msg.status & 0xF0;
    const int controller = kind == 0xB0   ? int(d1)
                           : kind == 0xC0 ? int(sv::kCtrlProgramChange)
                           : kind == 0xD0 ? int(sv::kAfterTouch)
                                          : int(sv::kPitchBend);
    cc.controlNumber = static_cast<Steinberg::uint8>(controller);
    // Controller messages send their second data byte; program change, channel pressure and pitch
    // bend send data1. Pitch bend also puts its high 7 bits in value2, so 8192 goes out as value
    // 0, value2 64.
    cc.value = static_cast<Steinberg::int8>(kind == 0xB0 ? d2 : d1);
    cc.value2 = static_cast<Steinberg::int8>(kind == 0xE0 ? d2 : 0);
    return true;
  }
  // System messages (status 0xF0 and up) have no host event, so the caller skips them.
  default: return false;
  }
}

bool IPluginVST3ProcessorBase::OutputMidiEvent(const TimedMidiEvent& msg) {
  // The audio thread never grows the queue: a message that finds it full is dropped.
  if (mMidiOutCount >= static_cast<int32_t>(mMidiOut.size())) return true;
  int32_t at = mMidiOutCount;
  // Shifts later messages up one slot; the strict comparison puts a new message after ones with
  // the same offset, so messages with the same offset keep their arrival order.
  while (at > 0 && mMidiOut[static_cast<size_t>(at - 1)].offset > msg.offset) {
    mMidiOut[static_cast<size_t>(at)] = mMidiOut[static_cast<size_t>(at - 1)];
    --at;
  }
  mMidiOut[static_cast<size_t>(at)] = msg;
  ++mMidiOutCount;
  return true;
}

void IPluginVST3ProcessorBase::DeliverOutputEvents(sv::IEventList* events, int32_t frames) {
  int32_t sent = 0;
  // Only messages inside this block are sent; a message that ToHostEvent rejects, or any message
  // when the event list is null, is still counted and removed.
  for (; sent < mMidiOutCount && mMidiOut[static_cast<size_t>(sent)].offset < frames; ++sent) {
    sv::Event e;
    if (events && ToHostEvent(mMidiOut[static_cast<size_t>(sent)], e)) events->addEvent(e);
  }
  for (int32_t i = sent; i < mMidiOutCount; ++i) {
    TimedMidiEvent later = mMidiOut[static_cast<size_t>(i)];
    // Kept messages are moved to the front and made relative to the next block: with 256 frames, a
    // message at offset 300 waits with offset 44.
    later.offset -= frames;
    mMidiOut[static_cast<size_t>(i - sent)] = later;
  }
  mMidiOutCount -= sent;
}

} // namespace ifx
