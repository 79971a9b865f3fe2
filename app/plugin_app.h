// IPluginAPP: the plug-in object as the standalone program sees it. It derives from the plug-in
// class (APPPluginClass: qn::Quilloran, which carries IPluginAPIBase and IPluginProcessor),
// takes MIDI and SysEx from the host's MIDI input thread through two single-producer queues and
// runs one 512-frame block at a time for the audio callback (StandaloneRunner).
//
// A program may wrap another plug-in class (the tests do): compile with QN_APP_PLUGIN_HEADER
// naming a header that defines ifx::APPPluginClass with Quilloran's constructor (API kind),
// SetMainInputChannels and SetSidechainConnected.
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

#if defined(QN_APP_PLUGIN_HEADER)
#include QN_APP_PLUGIN_HEADER
#else
#include "plugin/quilloran.h"
namespace ifx {
using APPPluginClass = qn::Quilloran;
}
#endif
#include "core/buffers.h"
#include "core/messages.h"

namespace ifx {

class StandaloneRunner;

// Bytes of a MIDI message with this status byte (0 for a data byte; SysEx start counts 1).
size_t MidiMessageSize(uint8_t status);

constexpr int32_t kAppBlockSize = 512;
constexpr int32_t kAppMidiQueueCapacity = 32;
constexpr int32_t kAppSysExQueueCapacity = 4;

class IPluginAPP : public APPPluginClass {
public:
  // Throws std::bad_alloc when a queue cannot be made (CreatePluginInstance catches it).
  explicit IPluginAPP(StandaloneRunner* runner);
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
