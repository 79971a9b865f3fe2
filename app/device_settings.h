// DeviceSettings: the standalone program's audio and MIDI device choices, and their text
// form in settings.ini.
//
//   AudioPartsMatch(a, b)     driver, device names, rate, buffer and the four channel numbers
//   MidiPartsMatch(a, b)      MIDI port names and MIDI channels
//   ParseSettingsIni(text, n, out, problems)
//                             reads the "audio" and "midi" sections (UTF-8, or UTF-16LE
//                             with its byte-order mark) key by key into out. A key that is
//                             missing, or whose value is unusable (bad number, out of range,
//                             NUL bytes, invalid UTF-8, text over 100 characters), takes the
//                             file default; every other key is kept. out is always filled.
//                             True when every line was used; false when something was left
//                             out, and then problems (when given) says what, one entry each.
//   FormatSettingsIni(s)      the file text for s, every key, in a fixed order. Names are
//                             written so that the reader takes them back as they are: cut to
//                             100 characters, line breaks and invalid UTF-8 replaced, quoted
//                             when they begin or end with a blank or are themselves quoted.
//
// Portable: no file or Win32 access here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ifx {

constexpr int32_t kMaxSettingsText = 100;       // characters of a name read from the file
constexpr size_t kMaxSettingsFileBytes = 65536; // a larger file is not ours

struct DeviceSettings {
  std::string audioInput = "Default Device";
  std::string audioOutput = "Default Device";
  std::string midiInput = "off";
  std::string midiOutput = "off";
  int32_t driver = 0; // index into the driver list (only DirectSound)
  int32_t sampleRate = 44100;
  int32_t bufferSize = 512;  // frames
  int32_t midiInChannel = 0; // list index: 0 = all, 1..16
  int32_t midiOutChannel = 0;
  int32_t in1 = 1, in2 = 2, out1 = 1, out2 = 2; // 1-based, shown only

  bool operator==(const DeviceSettings& o) const;
  bool operator!=(const DeviceSettings& o) const { return !(*this == o); }
};

bool AudioPartsMatch(const DeviceSettings& a, const DeviceSettings& b);
bool MidiPartsMatch(const DeviceSettings& a, const DeviceSettings& b);

bool ParseSettingsIni(const char* text, size_t size, DeviceSettings& out,
                      std::vector<std::string>* problems = nullptr);
std::string FormatSettingsIni(const DeviceSettings& s);

// False for the names that stand for no MIDI port: "off", and what a file without the MIDI
// port keys reads as ("no input", "no output").
bool NamesMidiPort(const std::string& name);

// The name as the settings file keeps it (what FormatSettingsIni writes, unquoted).
std::string SettingsName(const std::string& name);
// True when saved (read back from the file) names the device called actual: the same text, or
// the first 100 characters of a longer name.
bool SavedNameMatches(const std::string& saved, const std::string& actual);

// Decimal integer reader that never looks at the C locale: optional '-' (when allowNegative)
// followed by 1 to 10 digits, nothing else, within [lo, hi].
bool ReadDecimal(const std::string& text, bool allowNegative, int64_t lo, int64_t hi, int32_t& out);

} // namespace ifx
