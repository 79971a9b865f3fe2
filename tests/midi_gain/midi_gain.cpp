/*
 * Implements the MidiGain processor. The constructor sets up three parameters and records two
 * factory presets from the serialized parameters. The MIDI and SysEx handlers queue level changes
 * with their sample offsets. ProcessFrames applies those changes sample by sample while passing
 * each channel through its own 32-sample delay line, then empties the queue, so changes queued
 * before a ProcessFrames call affect only that call and later ones. MidiGainMemo also keeps the
 * last SysEx bytes and writes them after the parameters in its state. It checks a whole incoming
 * state before applying any of it.
 */
#include "tests/midi_gain/midi_gain.h"

#include <algorithm>
#include <cstring>

namespace midigain {

namespace {

ifx::PluginConfig MakeConfig() {
  ifx::PluginConfig c;
  c.nParams = kParamCount;
  // There are three records: the constructor fills two, and the third stays free for the user.
  c.nPresets = 3;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = c.productName = "MidiGain";
  c.mfrName = "DAVRELKIN";
  c.vendorVersion = ifx::PackVersion(0, 1, 0);
  c.latency = kLatency;
  c.midiIn = 1;
  c.midiOut = 1;
  c.presetsAsPrograms = 1;
  return c;
}

} // namespace

MidiGain::MidiGain(const ifx::InstanceInfo& info) : PluginFormatBase(info, MakeConfig()) {
  GetParam(kGain)->ConfigureNumeric("Gain", 1.0, 0.0, 2.0, 0.01, "x", 0, "Level", ifx::IParam::ShapeLinear());
  GetParam(kEchoDelay)
      ->ConfigureNumeric("Echo Delay", 0.0, 0.0, 1000.0, 1.0, "smp", 0, "", ifx::IParam::ShapeLinear());
  GetParam(kTitles)->ConfigureToggle("Titles", false, "", 0, "", "off", "on");
  // Two factory presets; the third record stays free for the user.
  for (double gain : {0.5, 1.5}) {
    // Each preset is the serialized parameters with Gain set to 0.5 ("Quiet") or 1.5 ("Loud").
    GetParam(kGain)->Set(gain);
    ifx::StateBuffer chunk;
    SerializeParams(chunk);
    FillNextPreset(gain < 1.0 ? "Quiet" : "Loud", chunk);
  }
  // Gain goes back to its default of 1.0, so the instance does not start on the last preset's
  // value.
  GetParam(kGain)->Set(1.0);
}

void MidiGain::OnReset() {
  mLevel = 1.0f;
  mChangeCount = 0;
  // The delay line is cleared, so audio from before the reset is never played after it.
  std::memset(mDelay, 0, sizeof(mDelay));
  mDelayPos = 0;
}

void MidiGain::AddLevelChange(int32_t offset, float level) {
  // A negative offset is clamped to 0, so the change applies from the block's first sample. Once
  // 64 changes are queued, further ones in the block are dropped.
  if (mChangeCount < kMaxLevelChanges) mChanges[mChangeCount++] = LevelChange{std::max(offset, 0), level};
}

void MidiGain::OnMidiEvent(const ifx::TimedMidiEvent& msg) {
  OutputMidiEvent(msg);
  // Every message is sent on first. Only a note-on (status 0x9n) with nonzero velocity changes the
  // level, since a velocity-0 note-on ends a note; for example, velocity 64 gives 64/127 ≈ 0.504.
  if ((msg.status & 0xF0) != 0x90 || msg.data2 == 0) return;
  AddLevelChange(msg.offset, msg.data2 / 127.0f);
  // Echo Delay is in samples. The note-off keeps the note's channel (the low nibble of the status)
  // and pitch, with velocity 0, and its offset may lie beyond the current block.
  const int32_t echo = static_cast<int32_t>(GetParam(kEchoDelay)->Value());
  if (echo > 0)
    OutputMidiEvent(
        ifx::TimedMidiEvent{msg.offset + echo, static_cast<uint8_t>(0x80 | (msg.status & 15)), msg.data1, 0});
}

void MidiGain::OnSysExEvent(const ifx::SysExRef& msg) {
  static const uint8_t kHeader[3] = {0xF0, 0x7D, 0x01};
  // Only the five-byte message F0 7D 01 vv F7 is accepted. vv is masked to 7 bits, so the level
  // stays within 0..1; for example, vv = 32 gives 32/127 ≈ 0.252.
  if (msg.size == 5 && msg.data && std::memcmp(msg.data, kHeader, 3) == 0 && msg.data[4] == 0xF7)
    AddLevelChange(msg.offset, (msg.data[3] & 127) / 127.0f);
}

void MidiGain::OnEditorParamChange(int32_t paramIdx, ifx::ChangeOrigin origin) {
  if (paramIdx == kTitles && origin == ifx::kOriginHost) NotifyHostTitlesChanged();
}

void MidiGain::ProcessFrames(float** inputs, float** outputs, int32_t nFrames) {
  const float gain = static_cast<float>(GetParam(kGain)->Value());
  // Connected inputs are capped at two; a mono input feeds both output channels, and no input
  // gives silence.
  const int32_t nIn = std::min(CountConnectedChannels(ifx::kInput), 2);
  int32_t next = 0;
  for (int32_t t = 0; t < nFrames; ++t) {
    // Changes are taken in queue order as their offsets are reached. The loop stops at the first
    // change whose offset lies ahead, so a change queued behind a later offset waits for that one.
    while (next < mChangeCount && mChanges[next].offset <= t)
      mLevel = mChanges[next++].level;
    for (int32_t c = 0; c < 2; ++c) {
      const float x = c < nIn ? inputs[c][t] : (nIn > 0 ? inputs[0][t] : 0.0f);
      // The slot read now was written kLatency frames ago and is overwritten with the new scaled
      // sample, so every output is its input 32 samples late.
      const float delayed = mDelay[c][mDelayPos];
      mDelay[c][mDelayPos] = gain * mLevel * x;
      if (c < MaxNChannels(ifx::kOutput) && IsChannelConnected(ifx::kOutput, c)) outputs[c][t] = delayed;
    }
    mDelayPos = (mDelayPos + 1) % kLatency;
  }
  // Changes whose offsets fall past the end of the block still apply, so the final level carries
  // into the next block.
  while (next < mChangeCount)
    mLevel = mChanges[next++].level;
  mChangeCount = 0;
}

void MidiGainMemo::OnSysExEvent(const ifx::SysExRef& msg) {
  MidiGain::OnSysExEvent(msg);
  // The copy is kept only when it fits the size reserved in the constructor, so assign stays
  // within the existing capacity.
  if (msg.data && msg.size > 0 && msg.size <= ifx::kMaxSysExBytes)
    mMemo.assign(msg.data, msg.data + msg.size);
}

bool MidiGainMemo::SerializeState(ifx::StateBuffer& chunk) const {
  return SerializeParams(chunk) && chunk.AppendU32(static_cast<uint32_t>(mMemo.size())) > 0 &&
         chunk.AppendBytes(mMemo.data(), static_cast<int32_t>(mMemo.size())) == chunk.Size();
}

int32_t MidiGainMemo::UnserializeState(const ifx::StateBuffer& chunk, int32_t pos) {
  // Checked whole before anything is applied.
  const int32_t paramsEnd = pos + 8 * NParams();
  uint32_t size = 0;
  // The length is capped at the chunk size before it is added, which keeps the end computed below
  // in range.
  if (pos < 0 || chunk.ReadU32(size, paramsEnd) < 0 || size > static_cast<uint32_t>(chunk.Size())) return -1;
  const int32_t end = paramsEnd + 4 + static_cast<int32_t>(size);
  if (end > chunk.Size()) return -1;
  // Parameters are applied only after the whole record is known to fit; for example, a five-byte
  // message at pos 0 ends at 24 + 4 + 5 = 33.
  if (UnserializeParams(chunk, pos) != paramsEnd) return -1;
  mMemo.assign(chunk.Data() + paramsEnd + 4, chunk.Data() + end);
  return end;
}

} // namespace midigain
