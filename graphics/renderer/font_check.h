// The gate in front of stb_truetype, which trusts every offset and count in a font. A face
// passes when everything the atlas asks of stb_truetype (initialisation, cmap look-up of any
// code point, horizontal metrics, glyph boxes, outlines, kerning from "kern" or "GPOS") stays
// inside the data, and no outline makes it recurse without end or convert an out-of-range float.
//
//   CheckFontForRasteriser(data, size, faceIndex) -> true when face faceIndex of the file is safe
//                                                    to hand to stb_truetype
//
// Refused: collections and faces whose directory or tables leave the data, fonts without
// TrueType outlines (CFF outlines are read by stb_truetype as if the table were 512 MB long),
// cmap subtables it cannot read (it asserts on format 2) or that map to glyphs beyond the glyph
// count, glyph records that run past their glyph, composite glyphs that refer to themselves,
// nest deeper than 16, expand past 4096 components or move points out of 16-bit range.
#pragma once

#include <cstdint>

namespace ifx::igraphics {

bool CheckFontForRasteriser(const unsigned char* data, int32_t size, int32_t faceIndex);

} // namespace ifx::igraphics
