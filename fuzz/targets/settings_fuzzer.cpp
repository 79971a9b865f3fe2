// libFuzzer entry for settings.ini as the standalone program reads it (UTF-8, or UTF-16LE with
// its byte-order mark), key by key. Whatever the file, formatting what was read and reading
// that again gives the same settings with nothing left out; the same text as UTF-16 reads the
// same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/targets/fuzz_check.h"
#include "app/device_settings.h"

using ifx::DeviceSettings;

namespace {

using qn_fuzz::Check;

// Settings that no file default or record default equals, so a key the reader skipped shows.
DeviceSettings Marked() {
  DeviceSettings s;
  s.audioInput = s.audioOutput = s.midiInput = s.midiOutput = "\x01unread";
  s.sampleRate = s.bufferSize = s.in1 = s.in2 = s.out1 = s.out2 = 77;
  s.driver = s.midiInChannel = s.midiOutChannel = 7;
  return s;
}

// UTF-8 to UTF-16LE after a byte-order mark; false when the text is not UTF-8.
bool ToUtf16(const std::string& in, std::string& out) {
  out = "\xFF\xFE";
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else return false;
    if (i + n > in.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    }
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
    auto unit = [&out](uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  // The reader takes every usable key and gives the rest their defaults: it always fills out.
  DeviceSettings read = Marked();
  std::vector<std::string> problems;
  const bool whole = ifx::ParseSettingsIni(file.data(), file.size(), read, &problems);
  Check(whole == problems.empty());

  // What the program would write back reads whole, as what it read.
  const std::string written = ifx::FormatSettingsIni(read);
  DeviceSettings again = Marked();
  Check(ifx::ParseSettingsIni(written.data(), written.size(), again));
  Check(again == read);
  Check(ifx::FormatSettingsIni(again) == written);

  // The same text saved as UTF-16 reads the same (a UTF-8 file without a byte-order mark).
  std::string wide;
  if (file.compare(0, 2, "\xFF\xFE") != 0 && file.compare(0, 3, "\xEF\xBB\xBF") != 0 && ToUtf16(file, wide) &&
      wide.size() <= ifx::kMaxSettingsFileBytes) {
    DeviceSettings fromWide = Marked();
    Check(ifx::ParseSettingsIni(wide.data(), wide.size(), fromWide) == whole);
    Check(fromWide == read);
  }
  return 0;
}
