// UTF-8 and UTF-16 text: the one codec of the system, and the checks of the Windows text
// layer. Portable; nothing here allocates except the functions that return or grow a string.
//
// Codec:
//   DecodeUtf8(p, end)       one code point at p as a Utf8Step (below). end bounds the text; with
//                            null it runs to the NUL. Overlong forms, surrogates and values past
//                            U+10FFFF are not UTF-8.
//   EncodeUtf8(cp, out)      writes the code point's 1 to 4 bytes into out; returns how many.
//   AppendUtf8(out, cp)      appends the code point's UTF-8 bytes.
//   AppendUtf16(out, cp)     appends the code point as one UTF-16 unit or a surrogate pair.
//   Utf8FromUtf16(units, n, unpaired)
//                            n UTF-16 units as UTF-8; a surrogate without its partner becomes
//                            the bytes of unpaired (U+FFFD unless given). A NUL unit is kept.
//
// Checks:
//   Utf8NeedsWide(text)      0 for null or pure ASCII text, 1 when it holds well-formed
//                            multi-byte sequences and nothing invalid, -1 at the first invalid byte.
//   Utf8LooksLikeUtf8(text)  true when the text has multi-byte sequences and they outweigh the
//                            stray bytes (so it is not some 8-bit code page).
//   Utf8Compare(a, b)        compares code point by code point; the sign of the first difference.
//                            Bytes outside valid sequences compare as their own value.
// The first two take "well-formed" as the Windows text layer needs it: a lead byte 0xC2..0xF7
// followed by its continuation bytes, without the overlong 3- and 4-byte forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ifx {

// U+FFFD REPLACEMENT CHARACTER as UTF-8.
constexpr const char* kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr uint32_t kReplacementCodePoint = 0xFFFD;

enum class Utf8Status : uint8_t {
  kOk,        // a well-formed sequence
  kInvalid,   // no character starts here: a bad lead byte, or a sequence broken by its next byte
  kTruncated, // the text ends inside a sequence
};

struct Utf8Step {
  uint32_t cp;    // the code point; U+FFFD unless kOk
  int32_t length; // bytes taken: the sequence, or the broken part (a bad lead byte alone, else
                  // every byte before the one that broke it); what is left when truncated
  Utf8Status status;
};

Utf8Step DecodeUtf8(const char* p, const char* end = nullptr);
int32_t EncodeUtf8(uint32_t cp, char (&out)[4]);
void AppendUtf8(std::string& out, uint32_t cp);
void AppendUtf16(std::u16string& out, uint32_t cp);
std::string Utf8FromUtf16(const char16_t* units, size_t count, const char* unpaired = kReplacementUtf8);

int32_t Utf8NeedsWide(const char* text);
bool Utf8LooksLikeUtf8(const char* text);
int32_t Utf8Compare(const char* a, const char* b);

} // namespace ifx
