// UTF-8 <-> UTF-16 at the VST3 boundary for native builds of the wrapper (tests and fuzzers), the
// same conversions vst3_text.cpp gets from Windows: invalid input becomes U+FFFD.
#include "vst3/vst3_text.h"

#include <algorithm>
#include <string>

#include "core/utf8.h"

namespace ifx {

void Utf8ToUtf16(const char* text, Steinberg::Vst::TChar* out, int32_t capacity) {
  if (!out || capacity < 1) return;
  std::u16string units;
  for (const char* p = text ? text : ""; *p;) {
    const Utf8Step step = DecodeUtf8(p);
    AppendUtf16(units, step.cp); // U+FFFD for each byte that starts no character
    p += step.status == Utf8Status::kOk ? step.length : 1;
  }
  const size_t n = std::min(units.size(), static_cast<size_t>(capacity - 1));
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<Steinberg::Vst::TChar>(units[i]);
  out[n] = 0;
}

void Utf16ToUtf8(const Steinberg::Vst::TChar* text, TextBuffer& out, int32_t maxUnits) {
  out.Set("");
  if (!text) return;
  std::u16string units;
  for (int32_t i = 0; i < maxUnits && text[i]; ++i)
    units.push_back(static_cast<char16_t>(text[i]));
  out.Set(Utf8FromUtf16(units.data(), units.size()).c_str());
}

} // namespace ifx
