// Font file bytes and the few facts the graphics code reads from their tables. Portable.
//
//   FontTableInfo(data, size, faceIndex)  parses one face of a TrueType/OpenType file or
//                                         collection ("ttcf"); IsValid() when the face was found
//                                         and it has "head", "name" and "hhea" tables.
//   FindTable(tag)                        offset of a table from the start of the data, 0 when absent
//   GetName(nameID, platform, out)        a name string: platform 3 (Windows, US English, UTF-16BE
//                                         converted to UTF-8) or 1 (Macintosh Roman, bytes as they
//                                         are); "" when there is no such record
//   FindFaceForStyle(data, size, style)  the face a font of that style name uses, -1 for none
//   FontDataRecord                        an owned copy of a font file, the info of one face and
//                                         its index (-1: no face; the renderer treats it as no font)
//
// All numbers in the file are big-endian. Every read is checked against the data size: a
// truncated or hostile file gives an invalid info, never a read past the end.
#pragma once

#include <cstdint>

#include "core/buffers.h"

namespace ifx {
namespace igraphics {

class FontTableInfo {
public:
  FontTableInfo() = default;
  FontTableInfo(const void* data, int32_t size, int32_t faceIndex) { Parse(data, size, faceIndex); }
  FontTableInfo(const FontTableInfo&) = delete;
  FontTableInfo& operator=(const FontTableInfo&) = delete;

  // Replaces the info with that of face `faceIndex` of the data (which must outlive the info).
  void Parse(const void* data, int32_t size, int32_t faceIndex);
  void Reset();

  bool IsValid() const { return mFace != nullptr && mHead != 0 && mName != 0 && mHhea != 0; }
  uint32_t FindTable(const char* tag) const;
  void GetName(uint16_t nameID, uint16_t platform, TextBuffer& out) const;

  const uint8_t* FaceStart() const { return mFace; }
  uint32_t HeadTable() const { return mHead; }
  uint32_t NameTable() const { return mName; }
  uint32_t HheaTable() const { return mHhea; }

  TextBuffer family;
  TextBuffer style;
  uint16_t macStyle = 0;
  uint16_t unitsPerEm = 0;
  int16_t ascender = 0;
  int16_t descender = 0;
  int16_t lineGap = 0;

private:
  bool Has(uint32_t offset, uint32_t count) const {
    return offset <= static_cast<uint32_t>(mSize) && count <= static_cast<uint32_t>(mSize) - offset;
  }
  uint16_t U16(uint32_t offset) const;
  uint32_t U32(uint32_t offset) const;

  const uint8_t* mData = nullptr;
  int32_t mSize = 0;
  const uint8_t* mFace = nullptr;
  uint32_t mHead = 0, mName = 0, mHhea = 0;
};

// Picks the face of a font file that a font of `styleName` uses: the first face whose own style
// name equals it (any named face when styleName is empty); a single font's only face when its
// style is named differently ("Book" for "Regular"). -1 when none fits.
int32_t FindFaceForStyle(const void* data, int32_t size, const char* styleName);

struct FontDataRecord {
  FontTableInfo info;
  GrowableBuffer bytes{4096};
  int32_t faceIndex = -1;
};

} // namespace igraphics
} // namespace ifx
