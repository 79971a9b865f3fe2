/*
 * Connects the standalone program's threads to the plug-in. MIDI and SysEx pushed by the input
 * thread wait in queues that ProcessBlock drains before it processes each block. MIDI the plug-in
 * emits on the audio thread waits in output queues that OnIdle sends from the UI thread.
 * ProcessBlock clamps the stream's channel counts and resets the connection flags only when those
 * counts change.
 */
#include "app/plugin_app.h"

#include <algorithm>
#include <new>

#include "app/standalone_runner.h"

namespace ifx {

size_t MidiMessageSize(uint8_t status) {
  if (status < 0x80) return 0;
  // Status bytes 0x80–0xBF, 0xE0–0xEF and 0xF2 take 3 bytes; 0xC0–0xDF, 0xF1 and 0xF3 take 2; any
  // other status byte counts 1. For example, 0xC5 fails the first test but is below 0xE0, so it
  // takes 2.
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) return 3;
  if (status < 0xE0 || status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

IPluginAPP::IPluginAPP(const InstanceInfo& info, const PluginConfig& config)
    : IPluginAPIBase(config, kAPIAPP), IPluginProcessor(config), mRunner(info.runner) {
  if (!mMidiIn.Init(kAppMidiQueueCapacity) || !mSysExIn.Init(kAppSysExQueueCapacity) ||
      !mMidiOut.Init(kAppMidiQueueCapacity) || !mSysExOut.Init(kAppSysExQueueCapacity))
    throw std::bad_alloc();
  // Every channel starts connected. mBoundInputs and mBoundOutputs start at -1, which no clamped
  // count can equal, so the first ProcessBlock always resets these flags.
  MarkChannelsConnected(kInput, 0, MaxNChannels(kInput), true);
  MarkChannelsConnected(kOutput, 0, MaxNChannels(kOutput), true);
  SetBlockSize(kAppBlockSize);
  CreateTimer();
}

IPluginAPP::~IPluginAPP() = default;

bool IPluginAPP::PushSysExInput(const SysExRef& msg) {
  SysExMessage slot;
  // When Assign refuses the message, nothing is queued and the caller sees false.
  if (!slot.Assign(msg)) return false;
  return mSysExIn.Push(slot);
}

void IPluginAPP::ProcessBlock(double** inputs, int32_t nInputs, double** outputs, int32_t nOutputs,
                              int32_t frames) {
  // For example, a host passing 8 inputs to a 2-input plug-in binds 2, and a negative count binds
  // none.
  nInputs = std::max(0, std::min(nInputs, MaxNChannels(kInput)));
  nOutputs = std::max(0, std::min(nOutputs, MaxNChannels(kOutput)));
  if (GetPluginType() == kPluginTypeInstrument) nInputs = 0;
  // Connection flags change only with the stream's channel counts; setting them clears scratch.
  if (nInputs != mBoundInputs) {
    MarkChannelsConnected(kInput, 0, MaxNChannels(kInput), false);
    MarkChannelsConnected(kInput, 0, nInputs, true);
    mBoundInputs = nInputs;
  }
  if (nOutputs != mBoundOutputs) {
    MarkChannelsConnected(kOutput, 0, MaxNChannels(kOutput), false);
    MarkChannelsConnected(kOutput, 0, nOutputs, true);
    mBoundOutputs = nOutputs;
  }
  SetMainInputChannels(nInputs);
  SetSidechainConnected(false);
  // A failed bind skips the whole block, so the queued MIDI waits for the next one.
  if (nInputs > 0 && !BindHostBuffers(kInput, 0, nInputs, inputs, frames)) return;
  if (nOutputs > 0 && !BindHostBuffers(kOutput, 0, nOutputs, outputs, frames)) return;

  TimedMidiEvent midi;
  while (mMidiIn.Pop(midi)) {
    OnMidiEvent(midi);
    QueueMidiForEditor(midi);
  }
  SysExMessage sysex;
  while (mSysExIn.Pop(sysex)) {
    OnSysExEvent(sysex.Ref());
    QueueSysExForEditor(sysex.Ref());
  }
  // Events from the editor are applied after all of this block's host input.
  while (DequeueEditorMidi(midi))
    OnMidiEvent(midi);

  ProcessBoundBuffers(frames);
}

bool IPluginAPP::OutputMidiEvent(const TimedMidiEvent& msg) {
  // Nothing is queued without an open port, so the queue cannot fill with messages that would
  // never be sent.
  if (!mRunner || !mRunner->IsMidiOutputOpen()) return false;
  return mMidiOut.Push(msg);
}

bool IPluginAPP::OutputSysEx(const SysExRef& msg) {
  if (!mRunner || !mRunner->IsMidiOutputOpen()) return false;
  SysExMessage slot;
  if (!slot.Assign(msg)) return false;
  return mSysExOut.Push(slot);
}

void IPluginAPP::SubmitEditorSysEx(const SysExRef& msg) {
  // This runs on the UI thread, so the bytes go straight to the port without a queue. Empty, null
  // or oversized messages are ignored.
  if (!mRunner || !mRunner->IsMidiOutputOpen() || msg.size <= 0 || msg.size > kMaxSysExBytes || !msg.data)
    return;
  mRunner->SendMidiBytes(msg.data, static_cast<size_t>(msg.size));
}

bool IPluginAPP::ResizeHostView(int32_t width, int32_t height) {
  if (width != GetEditorWidth() || height != GetEditorHeight()) SetEditorSize(width, height);
  return false;
}

void IPluginAPP::OnIdle() {
  TimedMidiEvent midi;
  while (mMidiOut.Pop(midi)) {
    const size_t size = MidiMessageSize(midi.status);
    // Events with a data-byte status are drained and dropped. For a 2-byte message, only the
    // status and data1 are sent.
    if (!mRunner || size == 0) continue;
    const uint8_t bytes[3] = {midi.status, midi.data1, midi.data2};
    mRunner->SendMidiBytes(bytes, size);
  }
  SysExMessage sysex;
  while (mSysExOut.Pop(sysex))
    if (mRunner && sysex.size > 0) mRunner->SendMidiBytes(sysex.data, static_cast<size_t>(sysex.size));
  IPluginAPIBase::OnIdle();
}

} // namespace ifx
