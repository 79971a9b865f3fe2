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
#include "core/utf8.h"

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
  std::u16string units;
  const char* end = in.data() + in.size();
  for (const char* p = in.data(); p < end;) {
    const ifx::Utf8Step step = ifx::DecodeUtf8(p, end);
    if (step.status != ifx::Utf8Status::kOk) return false;
    ifx::AppendUtf16(units, step.cp);
    p += step.length;
  }
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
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
