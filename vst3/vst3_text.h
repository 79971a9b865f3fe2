// UTF-8 <-> UTF-16 at the VST3 boundary (String128 and friends).
#pragma once

#include <cstdint>

#include "core/buffers.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace ifx {

// Writes at most capacity - 1 UTF-16 units and a NUL; invalid UTF-8 becomes U+FFFD.
void Utf8ToUtf16(const char* text, Steinberg::Vst::TChar* out, int32_t capacity);
// Reads at most maxUnits units (or up to the NUL); null reads as empty.
void Utf16ToUtf8(const Steinberg::Vst::TChar* text, TextBuffer& out, int32_t maxUnits = 128);

} // namespace ifx
