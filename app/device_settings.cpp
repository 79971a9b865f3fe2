/*
 * Reads and writes the settings.ini text through one key table, kKeys, which maps each section and
 * key to a DeviceSettings member with its kind and range. Parsing looks each line up in that
 * table, and formatting walks it in order. Parsing starts from FileDefaults and replaces only
 * values that pass their checks, recording a problem for each rejected line. SettingsName cuts and
 * cleans a name the same way for writing it and for comparing a saved name with a device's real
 * one.
 */
#include "app/device_settings.h"

#include <cstdio>

#include "core/utf8.h"

namespace ifx {

namespace {

// Defaults for keys the file lacks (they differ from the record's own defaults on purpose: a
// name nobody has makes the host fall back to the default device and save it).
constexpr const char* kNoMidiInput = "no input";
constexpr const char* kNoMidiOutput = "no output";

// Only the four names are changed, so numbers missing from the file keep the record's own
// defaults.
DeviceSettings FileDefaults() {
  DeviceSettings s;
  s.audioInput = "Built-in Input";
  s.audioOutput = "Built-in Output";
  s.midiInput = kNoMidiInput;
  s.midiOutput = kNoMidiOutput;
  return s;
}

// A file saved as "Unicode" by a text editor: UTF-16LE after its byte-order mark. An unpaired
// surrogate or a last odd byte becomes a byte that is not UTF-8, so only its own line is lost.
std::string Utf16LeToUtf8(const std::string& in) {
  std::u16string units;
  size_t i = 2;
  for (; i + 1 < in.size(); i += 2) {
    const unsigned lo = static_cast<uint8_t>(in[i]), hi = static_cast<uint8_t>(in[i + 1]);
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  std::string out = Utf8FromUtf16(units.data(), units.size(), "\xFF");
  if (i < in.size()) out += '\xFF';
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b]))
    ++b;
  while (e > b && IsBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Well-formed UTF-8 without NUL; returns the number of characters.
bool CountUtf8(const std::string& s, size_t& chars) {
  chars = 0;
  const char* end = s.data() + s.size();
  for (const char* p = s.data(); p < end; ++chars) {
    const Utf8Step step = DecodeUtf8(p, end);
    if (step.status != Utf8Status::kOk || step.cp == 0) return false;
    p += step.length;
  }
  return true;
}

enum class Kind { Text, Unsigned, Signed };

// There is one row per file key. Text keys set text and leave number null, numeric keys the
// reverse, and lo and hi bound a number inclusively.
struct KeyEntry {
  const char* section;
  const char* key;
  Kind kind;
  int64_t lo, hi;
  std::string DeviceSettings::*text;
  int32_t DeviceSettings::*number;
};

// The file's keys in the order they are written.
const KeyEntry kKeys[] = {
    {"audio", "driver", Kind::Unsigned, 0, 0, nullptr, &DeviceSettings::driver},
    {"audio", "indev", Kind::Text, 0, 0, &DeviceSettings::audioInput, nullptr},
    {"audio", "outdev", Kind::Text, 0, 0, &DeviceSettings::audioOutput, nullptr},
    {"audio", "in1", Kind::Unsigned, 1, 1024, nullptr, &DeviceSettings::in1},
    {"audio", "in2", Kind::Unsigned, 1, 1024, nullptr, &DeviceSettings::in2},
    {"audio", "out1", Kind::Unsigned, 1, 1024, nullptr, &DeviceSettings::out1},
    {"audio", "out2", Kind::Unsigned, 1, 1024, nullptr, &DeviceSettings::out2},
    {"audio", "buffer", Kind::Signed, 1, 8192, nullptr, &DeviceSettings::bufferSize},
    {"audio", "sr", Kind::Signed, 1000, 768000, nullptr, &DeviceSettings::sampleRate},
    {"midi", "indev", Kind::Text, 0, 0, &DeviceSettings::midiInput, nullptr},
    {"midi", "outdev", Kind::Text, 0, 0, &DeviceSettings::midiOutput, nullptr},
    {"midi", "inchan", Kind::Unsigned, 0, 16, nullptr, &DeviceSettings::midiInChannel},
    {"midi", "outchan", Kind::Unsigned, 0, 16, nullptr, &DeviceSettings::midiOutChannel},
};

} // namespace

bool DeviceSettings::operator==(const DeviceSettings& o) const {
  return AudioPartsMatch(*this, o) && MidiPartsMatch(*this, o);
}

bool AudioPartsMatch(const DeviceSettings& a, const DeviceSettings& b) {
  return a.driver == b.driver && a.audioInput == b.audioInput && a.audioOutput == b.audioOutput &&
         a.sampleRate == b.sampleRate && a.bufferSize == b.bufferSize && a.in1 == b.in1 && a.in2 == b.in2 &&
         a.out1 == b.out1 && a.out2 == b.out2;
}

bool MidiPartsMatch(const DeviceSettings& a, const DeviceSettings& b) {
  return a.midiInput == b.midiInput && a.midiOutput == b.midiOutput && a.midiInChannel == b.midiInChannel &&
         a.midiOutChannel == b.midiOutChannel;
}

bool ReadDecimal(const std::string& text, bool allowNegative, int64_t lo, int64_t hi, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (allowNegative && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  // At most ten digits keep v far below the int64_t limit, and every kKeys range lies within
  // int32_t, so the cast after the range check loses nothing. Leading zeros are accepted; a '+' is
  // not.
  if (i == text.size() || text.size() - i > 10) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool ParseSettingsIni(const char* text, size_t size, DeviceSettings& out,
                      std::vector<std::string>* problems) {
  constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);
  DeviceSettings result = FileDefaults();
  bool clean = true;
  auto problem = [&](const std::string& what) {
    clean = false;
    if (problems) problems->push_back(what);
  };
  // A null text reads as an empty file, which yields all the file defaults and true.
  if (!text) size = 0;
  // An oversized file is not read at all: out gets the file defaults and the result is false.
  if (size > kMaxSettingsFileBytes) {
    problem("the file is larger than 64 KiB");
    out = result;
    return false;
  }
  std::string all(text ? text : "", size);
  // A UTF-16LE byte-order mark means the whole text is converted; a UTF-8 mark is just dropped.
  if (all.compare(0, 2, "\xFF\xFE") == 0)
    all = Utf16LeToUtf8(all);
  else if (all.compare(0, 3, "\xEF\xBB\xBF") == 0)
    all.erase(0, 3);

  bool seen[kKeyCount] = {};
  std::string section;
  size_t pos = 0;
  int lineNumber = 0;
  while (pos < all.size()) {
    // Either line break ends a line, so no name read here can hold one.
    size_t end = all.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    if (all[pos] != '\n' || pos == 0 || all[pos - 1] != '\r') ++lineNumber;
    const std::string line = Trim(all.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber);
    if (line[0] == '[') {
      // An unclosed header still names its section, as the system's profile reader takes it.
      if (line.back() != ']') problem(where + ": the section header is not closed");
      // The brackets come off and the name is lowercased, so "[ Audio ]" and "[AUDIO" both select
      // section "audio".
      section = Lower(Trim(line.substr(1, line.size() - (line.back() == ']' ? 2 : 1))));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      problem(where + ": not a key and value");
      continue;
    }
    const std::string key = Lower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    // Only one pair of surrounding quotes comes off, which lets FormatSettingsIni keep blanks or
    // quotes at a name's ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // A key that matches no entry in the current section is passed over without recording a
    // problem.
    for (size_t k = 0; k < kKeyCount; ++k) {
      const KeyEntry& entry = kKeys[k];
      if (section != entry.section || key != entry.key) continue;
      if (seen[k]) break; // the first occurrence counts, as with the system's profile reader
      seen[k] = true;
      const std::string name = std::string(entry.section) + " " + entry.key;
      // A rejected text value leaves the file default in place. ReadDecimal writes its member only
      // on success, so a bad number does the same.
      if (entry.kind == Kind::Text) {
        size_t chars = 0;
        if (!CountUtf8(value, chars))
          problem(name + ": the name holds bytes that are not text");
        else if (chars > static_cast<size_t>(kMaxSettingsText))
          problem(name + ": the name is longer than 100 characters");
        else
          result.*entry.text = value;
      } else if (!ReadDecimal(value, entry.kind == Kind::Signed, entry.lo, entry.hi, result.*entry.number)) {
        // SettingsName keeps the quoted value printable and at most 100 characters long in the
        // problem text.
        problem(name + ": \"" + SettingsName(value) + "\" is not a usable value");
      }
      break;
    }
  }
  out = result;
  return clean;
}

std::string SettingsName(const std::string& name) {
  std::string safe;
  size_t chars = 0;
  // Each character counts as one, and so does an undecodable byte, so a 150-character name comes
  // out as its first 100. An invalid byte or NUL is replaced and passed one byte at a time, and CR
  // and LF become a space so the name stays on one file line.
  for (size_t i = 0; i < name.size() && chars < static_cast<size_t>(kMaxSettingsText);) {
    const Utf8Step step = DecodeUtf8(name.data() + i, name.data() + name.size());
    size_t n = 1;
    if (step.status != Utf8Status::kOk || step.cp == 0) {
      safe += kReplacementUtf8; // for a byte that starts no character
    } else if (step.cp == '\n' || step.cp == '\r') {
      safe += ' ';
    } else {
      n = static_cast<size_t>(step.length);
      safe.append(name, i, n);
    }
    i += n;
    ++chars;
  }
  return safe;
}

bool NamesMidiPort(const std::string& name) {
  return name != "off" && name != kNoMidiInput && name != kNoMidiOutput;
}

bool SavedNameMatches(const std::string& saved, const std::string& actual) {
  if (saved == actual) return true;
  size_t chars = 0;
  // A saved name of exactly 100 valid characters may be the cut-down form of a longer device name.
  // It matches when cleaning and cutting actual gives the same text.
  return CountUtf8(saved, chars) && chars == static_cast<size_t>(kMaxSettingsText) &&
         SettingsName(actual) == saved;
}

std::string FormatSettingsIni(const DeviceSettings& s) {
  std::string text;
  const char* section = "";
  for (const KeyEntry& entry : kKeys) {
    // kKeys keeps each section's keys together, so each header is written once.
    if (std::string(section) != entry.section) {
      section = entry.section;
      text += std::string("[") + section + "]\n";
    }
    text += entry.key;
    text += '=';
    if (entry.kind == Kind::Text) {
      const std::string name = SettingsName(s.*entry.text);
      // The reader trims blanks and takes one pair of quotes off: keep such names as they are.
      const bool quote = !name.empty() && (IsBlank(name.front()) || IsBlank(name.back()) ||
                                           (name.size() >= 2 && name.front() == '"' && name.back() == '"'));
      // Example: a name that is "x" with its quotes is written as ""x"", and the reader's single
      // unquoting gives back "x".
      text += quote ? '"' + name + '"' : name;
    } else {
      char buf[16];
      // The 16-byte buf holds any 32-bit value with its sign and terminator.
      if (entry.kind == Kind::Unsigned)
        std::snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(s.*entry.number));
      else
        std::snprintf(buf, sizeof(buf), "%i", static_cast<int>(s.*entry.number));
      text += buf;
    }
    text += '\n';
  }
  return text;
}

} // namespace ifx
