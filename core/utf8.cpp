#include "core/utf8.h"

namespace ifx {

// ---- Codec ------------------------------------------------------------------------------------

namespace {

// Bjoern Hoehrmann's decoder: a class per byte, then the state transitions (states are
// multiples of 12; 0 accepts, 12 rejects).
constexpr uint32_t kUtf8Accept = 0;
constexpr uint32_t kUtf8Reject = 12;

const uint8_t kUtf8Table[256 + 108] = {
    // byte classes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   //
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,   //
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,   //
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,   //
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, //
    // transitions, one row of 12 classes per state
    0, 12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72,  // 0: accept
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, // 12: reject
    12, 0, 12, 12, 12, 12, 12, 0, 12, 0, 12, 12,    // 24: one continuation left
    12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12, // 36: two left
    12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, // 48: after E0 (A0..BF)
    12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12, // 60: after ED (80..9F)
    12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, // 72: after F0 (90..BF)
    12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, // 84: after F1..F3
    12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, // 96: after F4 (80..8F)
};

} // namespace

Utf8Step DecodeUtf8(const char* p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  uint32_t state = kUtf8Accept;
  uint32_t cp = 0;
  // A NUL never continues a sequence, so without an end reading stops there.
  for (int32_t i = 0; !end || p + i < end; ++i) {
    const uint32_t type = kUtf8Table[s[i]];
    cp = state != kUtf8Accept ? (s[i] & 0x3Fu) | (cp << 6) : (0xFFu >> type) & s[i];
    state = kUtf8Table[256 + state + type];
    if (state == kUtf8Accept) return {cp, i + 1, Utf8Status::kOk};
    // A bad lead byte goes alone; a broken sequence stops before the byte that broke it.
    if (state == kUtf8Reject) return {kReplacementCodePoint, i == 0 ? 1 : i, Utf8Status::kInvalid};
  }
  return {kReplacementCodePoint, static_cast<int32_t>(end - p), Utf8Status::kTruncated};
}

int32_t EncodeUtf8(uint32_t cp, char (&out)[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(EncodeUtf8(cp, bytes)));
}

void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

std::string Utf8FromUtf16(const char16_t* units, size_t count, const char* unpaired) {
  std::string out;
  for (size_t i = 0; units && i < count; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      out += unpaired ? unpaired : "";
      continue;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// ---- Checks of the Windows text layer ------------------------------------------------------------

namespace {

// Length in bytes of the well-formed multi-byte sequence at s (2..4), or 0 when there is none.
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

} // namespace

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

int32_t Utf8Compare(const char* a, const char* b) {
  const char* pa = a ? a : "";
  const char* pb = b ? b : "";
  // Decodes one code point and advances; a byte that starts none stands for its own value.
  auto next = [](const char*& p) {
    const Utf8Step step = DecodeUtf8(p);
    if (step.status == Utf8Status::kOk) {
      p += step.length;
      return step.cp;
    }
    return static_cast<uint32_t>(static_cast<unsigned char>(*p++));
  };
  while (*pa && *pb) {
    const uint32_t ca = next(pa);
    const uint32_t cb = next(pb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (*pa) return 1;
  if (*pb) return -1;
  return 0;
}

} // namespace ifx
