// The system's DejaVu Sans, read at run time (Wine reaches the Unix path through Z:).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn_test {

std::vector<unsigned char> ReadTestFont();
// A font file's bytes; empty when it cannot be read.
std::vector<unsigned char> ReadFontFile(const std::string& path);
// Offset of a table of the font's directory, or -1.
int FindFontTable(const std::vector<unsigned char>& font, const char* tag);

} // namespace qn_test
