// The system's DejaVu Sans, read at run time (Wine reaches the Unix path through Z:).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn_test {

std::vector<unsigned char> ReadTestFont();
// A well-formed TrueType font, family "Ring Test", whose "A" is one contour of the given number
// of on-curve points round a ring (1000 units wide at an em of 1000); every other code point
// shows the empty glyph 0. Windows installs it like any font.
std::vector<unsigned char> MakeRingFont(int32_t points);
// What stb_truetype's rasteriser takes from the atlas's scratch buffer for a polygon does not
// depend on its size, only on its points: with these the outline, flattened points and edge list
// leave less than a scan line of a bitmap wider than 64 pixels, so "A" outgrows the scratch at
// every size from 80 pixels up (smaller, its active edges do not fit either).
constexpr int32_t kOutgrownRingPoints = 2270;
// A font file's bytes; empty when it cannot be read.
std::vector<unsigned char> ReadFontFile(const std::string& path);
// Offset of a table of the font's directory, or -1.
int FindFontTable(const std::vector<unsigned char>& font, const char* tag);

} // namespace qn_test
