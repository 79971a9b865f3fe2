// IPluginAPP: the plug-in object as the standalone program sees it, and the base a plug-in
// class derives from in the program (IPluginAPIBase and IPluginProcessor). It takes MIDI and
// SysEx from the host's MIDI input thread through two single-producer queues and runs one
// 512-frame block at a time for the audio callback (StandaloneRunner).
//
// Threads:
//   PushMidiInput, PushSysExInput                      MIDI input thread (one producer each)
//   ProcessBlock, OutputMidiEvent, OutputSysEx          audio thread: no allocation, no locks
//   OnIdle (20 ms UI timer), SubmitEditorSysEx,
//   ResizeHostView                                      UI thread
// MIDI the plug-in sends from the audio thread waits in a queue until the UI timer hands it to
// the MIDI output port, so the audio thread never enters the system's MIDI functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/buffers.h"
#include "core/messages.h"
#include "core/plugin_api_base.h"
#include "core/plugin_processor.h"

namespace ifx {

class StandaloneRunner;

// Bytes of a MIDI message with this status byte (0 for a data byte; SysEx start counts 1).
size_t MidiMessageSize(uint8_t status);

constexpr int32_t kAppBlockSize = 512;
constexpr int32_t kAppMidiQueueCapacity = 32;
constexpr int32_t kAppSysExQueueCapacity = 4;

// What a plug-in class hands its format base when it is made: the host object (may be null).
struct InstanceInfo {
  StandaloneRunner* runner = nullptr;
};

class IPluginAPP;
// The program's plug-in, made under the creation lock; null when it could not be made. Supplied
// by the one file that names the program's plug-in class (plugin_instance.cpp).
IPluginAPP* MakePlugin(const InstanceInfo& info);

class IPluginAPP : public IPluginAPIBase, public IPluginProcessor {
public:
  // Throws std::bad_alloc when a queue cannot be made (CreatePluginInstance catches it).
  IPluginAPP(const InstanceInfo& info, const PluginConfig& config);
  ~IPluginAPP() override;

  StandaloneRunner* GetRunner() const { return mRunner; }

  // --- MIDI input thread ----------------------------------------------------------------------
  // False (dropped) when the queue is full or the SysEx message does not fit a slot.
  bool PushMidiInput(const TimedMidiEvent& msg) { return mMidiIn.Push(msg); }
  bool PushSysExInput(const SysExRef& msg);

  // --- Audio thread ---------------------------------------------------------------------------
  // One block of at most kAppBlockSize frames: nInputs input and nOutputs output channels of
  // 64-bit samples. Channels past those counts read silence / are not written.
  void ProcessBlock(double** inputs, int32_t nInputs, double** outputs, int32_t nOutputs, int32_t frames);
  // True when a MIDI output port is open and the message was queued for it.
  bool OutputMidiEvent(const TimedMidiEvent& msg) override;
  bool OutputSysEx(const SysExRef& msg) override;

  // --- UI thread ------------------------------------------------------------------------------
  void SubmitEditorSysEx(const SysExRef& msg) override;
  // Stores a new editor size; the main dialog resizes itself, so this always answers false.
  bool ResizeHostView(int32_t width, int32_t height) override;
  // Sends the queued MIDI output, then the plug-in's own idle work.
  void OnIdle() override;

private:
  StandaloneRunner* mRunner;
  RingQueue<TimedMidiEvent> mMidiIn;
  RingQueue<SysExMessage> mSysExIn;
  RingQueue<TimedMidiEvent> mMidiOut;
  RingQueue<SysExMessage> mSysExOut;
  int32_t mBoundInputs = -1; // channel counts the connection flags were last set for
  int32_t mBoundOutputs = -1;
};

} // namespace ifx
