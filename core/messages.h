// Records that travel between the host, the audio thread and the editor.
//
//   ChangeOrigin       where a parameter change comes from; ChangeOriginName() for traces
//   ParamChange        one queued parameter value (index, real value)
//   TimedMidiEvent     a three-byte MIDI message at a sample offset
//   SysExMessage       a SysEx message copied into a queue slot (at most kMaxSysExBytes)
//   SysExRef           a SysEx message viewed in place (not owned)
//
// All are trivially copyable so they can sit in a RingQueue.
#pragma once

#include <cstdint>
#include <cstring>

namespace ifx {

enum ChangeOrigin : int32_t {
  kOriginReset = 0,
  kOriginHost = 1,
  kOriginPreset = 2,
  kOriginUI = 3,
  kOriginEditorDelegate = 4,
  kOriginRecompile = 5,
  kOriginUnknown = 6,
};

// "Reset", "Host", "Preset", "UI", "Editor Delegate", "Recompile", "Unknown" (any other value).
const char* ChangeOriginName(int32_t origin);

struct ParamChange {
  int32_t index;
  double value;
};

struct TimedMidiEvent {
  int32_t offset = 0; // sample offset in the block
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

constexpr int32_t kMaxSysExBytes = 512;

struct SysExRef {
  int32_t offset = 0;
  int32_t size = 0;
  const uint8_t* data = nullptr;
};

struct SysExMessage {
  int32_t offset = 0;
  int32_t size = 0;
  uint8_t data[kMaxSysExBytes] = {};

  // False (nothing changed) when the message does not fit a slot: size below 0 or above
  // kMaxSysExBytes. Null data with a valid size gives zeroed bytes.
  bool Assign(const SysExRef& msg) {
    if (msg.size < 0 || msg.size > kMaxSysExBytes) return false;
    offset = msg.offset;
    size = msg.size;
    std::memset(data, 0, sizeof(data));
    if (msg.data && msg.size > 0) std::memcpy(data, msg.data, static_cast<size_t>(msg.size));
    return true;
  }
  SysExRef Ref() const { return SysExRef{offset, size, data}; }
};

} // namespace ifx
