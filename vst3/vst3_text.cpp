/*
 * Converts between UTF-8 and the host's UTF-16 strings with the Windows conversion calls. Both
 * directions leave an empty string on null or empty input. Utf8ToUtf16 writes a truncated prefix
 * when the text is too long for the field.
 */
#include "vst3/vst3_text.h"

#include <windows.h>

#include <vector>

namespace ifx {

void Utf8ToUtf16(const char* text, Steinberg::Vst::TChar* out, int32_t capacity) {
  if (!out || capacity < 1) return;
  // Clearing first means every early return leaves a valid empty string.
  out[0] = 0;
  if (!text || !*text) return;
  static_assert(sizeof(wchar_t) == sizeof(Steinberg::Vst::TChar), "UTF-16 on Windows");
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, reinterpret_cast<wchar_t*>(out), capacity);
  // A length of -1 includes the terminator, so success means the whole text and its NUL fit.
  if (n > 0) return;
  // Too long for the field: convert whole, then cut.
  const int full = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (full <= 0) return;
  std::vector<wchar_t> tmp(static_cast<size_t>(full));
  MultiByteToWideChar(CP_UTF8, 0, text, -1, tmp.data(), full);
  // With capacity 128 and 200 characters: full is 201, 127 units are copied, then the NUL.
  for (int32_t i = 0; i < capacity - 1; ++i)
    out[i] = static_cast<Steinberg::Vst::TChar>(tmp[static_cast<size_t>(i)]);
  out[capacity - 1] = 0;
}

void Utf16ToUtf8(const Steinberg::Vst::TChar* text, TextBuffer& out, int32_t maxUnits) {
  out.Set("");
  if (!text) return;
  int32_t len = 0;
  while (len < maxUnits && text[len])
    ++len;
  if (len == 0) return;
  const auto* wide = reinterpret_cast<const wchar_t*>(text);
  // Passing len rather than -1 converts no terminator, which is why tmp gets one extra zeroed
  // byte.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, len, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::vector<char> tmp(static_cast<size_t>(bytes) + 1, 0);
  WideCharToMultiByte(CP_UTF8, 0, wide, len, tmp.data(), bytes, nullptr, nullptr);
  out.Set(tmp.data());
}

} // namespace ifx
