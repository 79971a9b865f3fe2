#include "core/utf8.h"

#include <cstring>

namespace ifx {

int32_t Utf8SequenceLength(const unsigned char* s) {
  const unsigned char lead = s[0];
  if (lead < 0xC2 || lead > 0xF7) return 0;
  const int32_t n = lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4);
  for (int32_t i = 1; i < n; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;     // also stops at the terminator
  if (lead == 0xE0 && s[1] < 0xA0) return 0; // overlong 3-byte form
  if (lead == 0xF0 && s[1] < 0x90) return 0; // overlong 4-byte form
  return n;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int32_t Utf8NeedsWide(const char* text) {
  if (!text) return 0;
  int32_t result = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    if (*s < 0x80) {
      ++s;
      continue;
    }
    const int32_t n = Utf8SequenceLength(s);
    if (n == 0) return -1;
    result = 1;
    s += n;
  }
  return result;
}

bool Utf8LooksLikeUtf8(const char* text) {
  if (!text) return false;
  int64_t good = 0, stray = 0, length = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    if (*s < 0x80) {
      ++s;
      ++length;
      continue;
    }
    const int32_t n = Utf8SequenceLength(s);
    if (n == 0) {
      ++stray;
      ++s;
      ++length;
    } else {
      good += n;
      s += n;
      length += n;
    }
  }
  return good > 0 && (good >= 5 * stray || good * 4 >= length * 3);
}

namespace {

// Decodes one code point and advances; invalid bytes decode as themselves.
uint32_t NextCodePoint(const unsigned char*& s) {
  const int32_t n = Utf8SequenceLength(s);
  if (n == 0) return *s++;
  uint32_t cp = s[0] & (n == 2 ? 0x1F : (n == 3 ? 0x0F : 0x07));
  for (int32_t i = 1; i < n; ++i)
    cp = (cp << 6) | (s[i] & 0x3F);
  s += n;
  return cp;
}

} // namespace

int32_t Utf8Compare(const char* a, const char* b) {
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*pa && *pb) {
    const uint32_t ca = NextCodePoint(pa);
    const uint32_t cb = NextCodePoint(pb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (*pa) return 1;
  if (*pb) return -1;
  return 0;
}

} // namespace ifx
