// UTF-8 checks shared by the Windows text layer; portable.
//
//   Utf8NeedsWide(text)      0 for null or pure ASCII text, 1 when it holds well-formed
//                            multi-byte sequences and nothing invalid, -1 at the first invalid byte.
//   Utf8LooksLikeUtf8(text)  true when the text has multi-byte sequences and they outweigh the
//                            stray bytes (so it is not some 8-bit code page).
//   Utf8Compare(a, b)        compares code point by code point; the sign of the first difference.
//                            Bytes outside valid sequences compare as their own value.
//   AppendUtf8(out, cp)      appends the code point's UTF-8 bytes (1 to 4).
#pragma once

#include <cstdint>
#include <string>

namespace ifx {

int32_t Utf8NeedsWide(const char* text);
bool Utf8LooksLikeUtf8(const char* text);
int32_t Utf8Compare(const char* a, const char* b);

// Length in bytes of the well-formed multi-byte sequence at s (2..4), or 0 when there is none.
int32_t Utf8SequenceLength(const unsigned char* s);

void AppendUtf8(std::string& out, uint32_t cp);

} // namespace ifx
