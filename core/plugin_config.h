// The configuration record a plug-in's constructor fills and hands to the framework bases.
#pragma once

#include <cstdint>

namespace ifx {

// Four characters packed with the first in the high byte ('Qlrn').
constexpr int32_t FourCharCode(const char (&c)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
}

// major << 16 | minor << 8 | patch
constexpr int32_t PackVersion(int32_t major, int32_t minor, int32_t patch) {
  return (major << 16) | ((minor & 255) << 8) | (patch & 255);
}

// What kind of plug-in it is: an instrument takes no audio input, a MIDI effect gets an output
// bus in the plug-in module even without audio outputs, an effect neither.
enum PluginType : int32_t {
  kPluginTypeEffect = 0,
  kPluginTypeInstrument = 1,
  kPluginTypeMidiEffect = 2,
};

struct PluginConfig {
  int32_t nParams = 0;
  int32_t nPresets = 0;
  const char* channelIOStr = "";
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int32_t vendorVersion = 0; // PackVersion
  int32_t uniqueId = 0;      // FourCharCode
  int32_t mfrId = 0;         // FourCharCode
  int32_t latency = 0;       // samples
  uint8_t midiIn = 0;        // takes MIDI and SysEx (the plug-in module adds an event input bus)
  uint8_t midiOut = 0;       // sends MIDI (an event output bus)
  // The plug-in saves its state as a chunk of its own (SerializeState). Every wrapper here saves
  // state that way, so nothing reads it.
  uint8_t stateChunks = 0;
  int32_t pluginType = kPluginTypeEffect;
  uint8_t hasEditor = 0;
  int32_t editorWidth = 0;
  int32_t editorHeight = 0;
  int32_t minWidth = 10;
  int32_t maxWidth = 100000;
  int32_t minHeight = 10;
  int32_t maxHeight = 100000;
  uint8_t editorResizable = 0; // the host may resize the editor
  const char* extraText1 = "";
  const char* extraText2 = "";
  // The presets are offered to hosts as programs: a program-change parameter (65537) restores them.
  uint8_t presetsAsPrograms = 0;
};

} // namespace ifx
