// UTF-8 <-> UTF-16 at the VST3 boundary for native builds of the wrapper (tests and fuzzers), the
// same conversions vst3_text.cpp gets from Windows: invalid input becomes U+FFFD.
#include "vst3/vst3_text.h"

#include <string>

#include "core/utf8.h"

namespace ifx {

void Utf8ToUtf16(const char* text, Steinberg::Vst::TChar* out, int32_t capacity) {
  if (!out || capacity < 1) return;
  int32_t n = 0;
  auto put = [&](uint32_t unit) {
    if (n < capacity - 1) out[n++] = static_cast<Steinberg::Vst::TChar>(unit);
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;) {
    uint32_t c = *p;
    const int32_t len = c < 0x80 ? 1 : Utf8SequenceLength(p);
    if (len == 0) {
      c = 0xFFFD;
      ++p;
    } else {
      if (len > 1) {
        c = p[0] & (0xFF >> (len + 1));
        for (int32_t k = 1; k < len; ++k) c = (c << 6) | (p[k] & 0x3F);
      }
      p += len;
    }
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  out[n] = 0;
}

void Utf16ToUtf8(const Steinberg::Vst::TChar* text, TextBuffer& out, int32_t maxUnits) {
  out.Set("");
  if (!text) return;
  std::string utf8;
  for (int32_t i = 0; i < maxUnits && text[i]; ++i) {
    uint32_t c = static_cast<uint16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD; // unpaired surrogate
    }
    AppendUtf8(utf8, c);
  }
  out.Set(utf8.c_str());
}

} // namespace ifx
