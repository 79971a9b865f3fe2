/*
 * Reads one face of a TrueType/OpenType font or font collection from a byte buffer the caller
 * keeps alive, and fills in its table offsets, family and style names, units per em, mac style and
 * hhea metrics. Parse first resets everything. It then finds the face's table directory, which is
 * at offset 0 for a single font or comes from the "ttcf" offset array for a collection. FindTable
 * then locates "head", "name" and "hhea", and the public fields are read from those tables. Every
 * read goes through U16/U32, which return 0 when Has finds the bytes outside mSize.
 * FindFaceForStyle builds one info per face index until a face comes out invalid.
 */
#include "graphics/font_data.h"

#include <cstring>
#include <string>

#include "core/utf8.h"

namespace ifx {
namespace igraphics {

void FontTableInfo::Reset() {
  mData = nullptr;
  mSize = 0;
  mFace = nullptr;
  mHead = mName = mHhea = 0;
  family.Clear();
  style.Clear();
  macStyle = unitsPerEm = 0;
  ascender = descender = lineGap = 0;
}

// Big-endian read: bytes 0x01 0x02 give 0x0102 = 258. A read past the end gives 0, the same as a
// stored zero.
uint16_t FontTableInfo::U16(uint32_t offset) const {
  if (!Has(offset, 2)) return 0;
  return static_cast<uint16_t>((mData[offset] << 8) | mData[offset + 1]);
}

uint32_t FontTableInfo::U32(uint32_t offset) const {
  if (!Has(offset, 4)) return 0;
  return (static_cast<uint32_t>(mData[offset]) << 24) | (static_cast<uint32_t>(mData[offset + 1]) << 16) |
         (static_cast<uint32_t>(mData[offset + 2]) << 8) | mData[offset + 3];
}

void FontTableInfo::Parse(const void* data, int32_t size, int32_t faceIndex) {
  Reset();
  // Twelve bytes are the smallest header either layout has, so anything shorter stays invalid.
  if (!data || size < 12 || faceIndex < 0) return;
  mData = static_cast<const uint8_t*>(data);
  mSize = size;
  const uint8_t* d = mData;
  uint32_t directory = 0;
  const bool single = (d[0] == 0 && d[1] == 1 && d[2] == 0 && d[3] == 0) || std::memcmp(d, "OTTO", 4) == 0 ||
                      (d[0] == '1' && d[1] == 0 && d[2] == 0 && d[3] == 0) || std::memcmp(d, "typ1", 4) == 0;
  if (single) {
    // A single font has only face 0. Any other index leaves the info invalid, which is what ends
    // the loop in FindFaceForStyle.
    if (faceIndex != 0) return;
    directory = 0;
  } else if (std::memcmp(d, "ttcf", 4) == 0) {
    const uint32_t version = U32(4);
    if (version != 0x00010000 && version != 0x00020000) return;
    const uint32_t faces = U32(8);
    if (static_cast<uint32_t>(faceIndex) >= faces) return;
    // The per-face offset array starts at byte 12 with four bytes per face, so face 2's directory
    // offset is read at byte 20.
    const uint32_t at = 12 + 4u * static_cast<uint32_t>(faceIndex);
    if (!Has(at, 4)) return;
    directory = U32(at);
  } else {
    return;
  }
  if (!Has(directory, 12)) return;
  mFace = d + directory;

  mHead = FindTable("head");
  mName = FindTable("name");
  mHhea = FindTable("hhea");
  // Tables too short for the fields read below count as absent.
  if (!Has(mHead, 46)) mHead = 0;
  if (!Has(mName, 6)) mName = 0;
  if (!Has(mHhea, 10)) mHhea = 0;
  if (!IsValid()) return;
  // Offsets 18 and 44 fit because a head table shorter than 46 bytes was already dropped.
  unitsPerEm = U16(mHead + 18);
  macStyle = U16(mHead + 44);
  // The Windows record first, the Macintosh one when that gives nothing.
  GetName(1, 3, family);
  if (family.Empty()) GetName(1, 1, family);
  GetName(2, 3, style);
  if (style.Empty()) GetName(2, 1, style);
  // The hhea metrics are signed, so a stored 0xFF38 reads as -200.
  ascender = static_cast<int16_t>(U16(mHhea + 4));
  descender = static_cast<int16_t>(U16(mHhea + 6));
  lineGap = static_cast<int16_t>(U16(mHhea + 8));
}

uint32_t FontTableInfo::FindTable(const char* tag) const {
  if (!mFace || !tag || std::strlen(tag) != 4) return 0;
  const uint32_t directory = static_cast<uint32_t>(mFace - mData);
  const uint32_t count = U16(directory + 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Records are 16 bytes after a 12-byte header, so record 3 is at directory + 60. The table
    // offset at +8 counts from the start of the data, also inside a collection.
    const uint32_t record = directory + 12 + 16 * i;
    if (!Has(record, 16)) return 0;
    if (std::memcmp(mData + record, tag, 4) == 0) return U32(record + 8);
  }
  return 0;
}

// Walks the name records (count at +2, string storage offset at +4, 12-byte records from +6).
// Platform 3 must have encoding 1 and language 0x0409; platform 1 must have encoding 0 and
// language 0.
void FontTableInfo::GetName(uint16_t nameID, uint16_t platform, TextBuffer& out) const {
  out.Clear();
  if (!mName || !Has(mName, 6)) return;
  const uint32_t count = U16(mName + 2);
  const uint32_t storage = mName + U16(mName + 4);
  const uint16_t encoding = platform == 3 ? 1 : 0;
  const uint16_t language = platform == 3 ? 0x0409 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = mName + 6 + 12 * i;
    if (!Has(record, 12)) return;
    if (U16(record) != platform || U16(record + 2) != encoding || U16(record + 4) != language ||
        U16(record + 6) != nameID)
      continue;
    const uint32_t length = U16(record + 8);
    const uint32_t at = storage + U16(record + 10);
    // The first matching record decides the result, even when it is unusable; later records are
    // not tried.
    if (!Has(at, length)) return; // points outside the file
    if (length == 0) return;
    if (platform != 3) {
      out.Set(reinterpret_cast<const char*>(mData + at), static_cast<int32_t>(length));
      // Set copies at most `length` bytes but stops at a NUL: both are right here.
      return;
    }
    std::u16string units;
    // Strings are stored as big-endian UTF-16 units, and an odd trailing byte is dropped: a length
    // of 7 gives 3 units.
    for (uint32_t k = 0; k + 1 < length; k += 2)
      units.push_back(static_cast<char16_t>(U16(at + k)));
    // The name ends at a NUL unit.
    const std::string utf8 = Utf8FromUtf16(units.data(), units.size());
    // An empty conversion, or one starting with NUL, leaves out empty, so Parse falls back to the
    // Macintosh record.
    if (!utf8.empty() && utf8[0]) out.Set(utf8.c_str());
    return;
  }
}

int32_t FindFaceForStyle(const void* data, int32_t size, const char* styleName) {
  const char* wanted = styleName ? styleName : "";
  // Faces are tried from index 0 up, and the first invalid face ends the search. An empty
  // styleName accepts the first face that has any style name.
  for (int32_t i = 0; i < 65536; ++i) {
    FontTableInfo info(data, size, i);
    if (!info.IsValid()) break;
    if (!info.style.Empty() && (!wanted[0] || info.style == wanted)) return i;
  }
  // GDI picked this file for the style: a single font is the right face whatever it calls itself.
  const bool collection = size >= 4 && std::memcmp(data, "ttcf", 4) == 0;
  if (!collection && FontTableInfo(data, size, 0).IsValid()) return 0;
  return -1;
}

} // namespace igraphics
} // namespace ifx
