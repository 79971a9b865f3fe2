/*
 * Builds and reads TrueType font bytes for the renderer tests. ReadTestFont and ReadFontFile load
 * a font file whole into memory. MakeRingFont builds a small font entirely in memory: each table
 * is written into its own Table buffer, then a directory of tags, checksums and offsets is written
 * in front of the tables. FindFontTable reads that directory back to find a table by its tag.
 * Every multi-byte field goes through Table's U16, U32 or Zeros, so byte order is set in one
 * place.
 */
#include "tests/graphics/renderer/font_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace qn_test {

std::vector<unsigned char> ReadTestFont() {
#if defined(_WIN32)
  // The same file as the Unix path below, reached through a drive-letter path on Windows.
  const char* path = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
#else
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
#endif
  return ReadFontFile(path);
}

namespace {

// Big-endian table writer.
struct Table {
  // Bytes written so far; U16 and U32 append most significant byte first, and each returns *this
  // so that writes can be chained.
  std::vector<unsigned char> b;
  Table& U16(uint32_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  // Writes the high half and then the low half, so U32(0x10000) gives the bytes 00 01 00 00.
  Table& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  Table& Zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

// Builds a format 0 name table with one Windows Unicode, US English record per entry (platform 3,
// encoding 1, language 0x409). The header is 6 bytes and each record is 12, so the string data
// starts at 6 + 12 * count: with the four names MakeRingFont passes, that is 54.
Table NameTable(const std::vector<std::pair<uint16_t, std::string>>& names) {
  Table t, strings;
  t.U16(0).U16(static_cast<uint32_t>(names.size())).U16(static_cast<uint32_t>(6 + 12 * names.size()));
  for (const auto& [id, text] : names) {
    t.U16(3).U16(1).U16(0x409).U16(id).U16(static_cast<uint32_t>(2 * text.size()));
    // A record's offset is measured from the start of the string data, so it is the size of
    // strings so far. A record's length counts two bytes per character: "Regular" takes 14.
    t.U16(static_cast<uint32_t>(strings.b.size()));
    for (char c : text) // ASCII names: UTF-16BE is a zero byte before each
      strings.U16(static_cast<unsigned char>(c));
  }
  t.b.insert(t.b.end(), strings.b.begin(), strings.b.end());
  return t;
}

} // namespace

std::vector<unsigned char> MakeRingFont(int32_t points) {
  // "A": alternate points at radius 450 and 400 round (500, 450), as 16-bit deltas.
  std::vector<int32_t> xs, ys;
  // The box starts inverted so that the first point sets all four bounds. The points stay within x
  // 50..950 and y 0..900, inside the 1000-unit em.
  int32_t xMin = 1000, yMin = 1000, xMax = 0, yMax = 0;
  for (int32_t i = 0; i < points; ++i) {
    // Points step evenly round the circle, with even indices on radius 450 and odd ones on 400.
    // Point 0 is (950, 450).
    const double a = 6.283185307179586 * i / points, r = i % 2 ? 400.0 : 450.0;
    xs.push_back(500 + static_cast<int32_t>(r * std::cos(a)));
    ys.push_back(450 + static_cast<int32_t>(r * std::sin(a)));
    xMin = std::min(xMin, xs.back()), xMax = std::max(xMax, xs.back());
    yMin = std::min(yMin, ys.back()), yMax = std::max(yMax, ys.back());
  }
  Table glyf;
  // Glyph header: one contour, the bounding box, the index of the contour's last point, and zero
  // bytes of instructions.
  glyf.U16(1).U16(xMin).U16(yMin).U16(xMax).U16(yMax).U16(points - 1).U16(0);
  // Flag 1 with no short-vector or same-value bits set makes every x and every y a signed 16-bit
  // delta from the previous point.
  glyf.b.insert(glyf.b.end(), static_cast<size_t>(points), 1); // on the curve, two-byte x and y
  // Writes all x deltas first and then all y deltas, each starting from 0. The first x delta is
  // therefore 950, the absolute x of point 0.
  for (const std::vector<int32_t>* c : {&xs, &ys})
    for (int32_t i = 0, last = 0; i < points; last = (*c)[i++])
      glyf.U16(static_cast<uint16_t>((*c)[i] - last));
  // The head table below sets the short loca format, which stores offsets divided by two, so glyf
  // must have even length.
  if (glyf.b.size() % 2) glyf.b.push_back(0);

  std::map<std::string, Table> tables;
  tables["glyf"] = glyf;
  // Glyph 0 spans offsets 0..0, so it is empty. Glyph 1 ends at the halved glyf size.
  tables["loca"].U16(0).U16(0).U16(static_cast<uint32_t>(glyf.b.size() / 2)); // glyph 0 is empty
  tables["head"].U32(0x10000).U32(0x10000).U32(0).U32(0x5F0F3CF5).U16(0).U16(1000).Zeros(16);
  tables["head"].U16(0).U16(0).U16(1000).U16(1000).U16(0).U16(8).U16(2).U16(0).U16(0);
  tables["hhea"].U32(0x10000).U16(900).U16(-100 & 0xFFFF).U16(0).U16(1000).Zeros(4).U16(1000);
  tables["hhea"].U16(1).Zeros(14).U16(2);
  tables["maxp"].U32(0x10000).U16(2).U16(points).U16(1).Zeros(4).U16(2).Zeros(16);
  // Glyph 0 advances 500 units, and "A" advances 1000 with its left side bearing equal to xMin.
  tables["hmtx"].U16(500).U16(0).U16(1000).U16(xMin);
  // cmap format 4: "A" to glyph 1, and the closing segment.
  tables["cmap"].U16(0).U16(1).U16(3).U16(1).U32(12);
  tables["cmap"].U16(4).U16(32).U16(0).U16(4).U16(4).U16(1).U16(0);
  // Two segments. The first maps 'A' with delta 1 - 65 + 65536, so 65 + 65472 wraps to glyph 1.
  // The closing 0xFFFF segment takes delta 1, so 0xFFFF + 1 wraps to glyph 0.
  tables["cmap"].U16('A').U16(0xFFFF).U16(0).U16('A').U16(0xFFFF).U16(1 - 'A' + 0x10000).U16(1).U16(0).U16(0);
  tables["name"] =
      NameTable({{1, "Ring Test"}, {2, "Regular"}, {4, "Ring Test Regular"}, {6, "RingTest-Regular"}});
  // OS/2 version 3: widths and weight; type flags, script and strike-out metrics, class and
  // panose left 0; Latin; vendor; regular, "A" only; typographic and Windows metrics; code page.
  Table& os2 = tables["OS/2"];
  os2.U16(3).U16(500).U16(400).U16(5).Zeros(34).U32(1).Zeros(12).U32(0x4E4F4E45);
  os2.U16(0x40).U16('A').U16('A').U16(900).U16(-100 & 0xFFFF).U16(0).U16(1000).U16(100);
  os2.U32(1).U32(0).Zeros(10);
  tables["post"].U32(0x30000).U32(0).U16(-100 & 0xFFFF).U16(50).Zeros(20);

  // The directory, tables in tag order, each on a four-byte boundary with its checksum.
  const uint32_t count = static_cast<uint32_t>(tables.size());
  // Finds the largest power of two not above the table count. For the ten tables here, power is 8
  // and log2 is 3, giving a search range of 128 and a range shift of 32.
  uint32_t power = 1, log2 = 0;
  for (; power * 2 <= count; power *= 2)
    ++log2;
  Table font;
  font.U32(0x10000).U16(count).U16(power * 16).U16(log2).U16((count - power) * 16);
  // The tables start after the 12-byte header and the 16-byte records: 172 bytes for ten tables.
  uint32_t offset = 12 + 16 * count;
  std::vector<unsigned char> body;
  // std::map orders tags by byte value, so "OS/2" (upper case) comes before the lower-case tags.
  // This gives the sorted directory the format expects.
  for (auto& [tag, t] : tables) {
    // The length is taken before padding, so the directory records the real size while the
    // checksum and the offsets cover the padded bytes.
    const uint32_t length = static_cast<uint32_t>(t.b.size());
    t.Zeros((4 - length % 4) % 4);
    uint32_t sum = 0;
    // The checksum is the sum of the big-endian 32-bit words, wrapping modulo 2^32. The table was
    // just padded to a multiple of four bytes, so i + 3 stays in range.
    for (size_t i = 0; i < t.b.size(); i += 4)
      sum +=
          (uint32_t(t.b[i]) << 24) | (uint32_t(t.b[i + 1]) << 16) | (uint32_t(t.b[i + 2]) << 8) | t.b[i + 3];
    font.b.insert(font.b.end(), tag.begin(), tag.end());
    font.U32(sum).U32(offset + static_cast<uint32_t>(body.size())).U32(length);
    body.insert(body.end(), t.b.begin(), t.b.end());
  }
  font.b.insert(font.b.end(), body.begin(), body.end());
  return font.b;
}

// Reads in 64 KiB chunks until fread returns 0, so a read error ends the loop with the bytes read
// so far. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> ReadFontFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

int FindFontTable(const std::vector<unsigned char>& font, const char* tag) {
  if (font.size() < 12) return -1;
  // numTables is the big-endian 16-bit value at bytes 4 and 5. The 16-byte records start at byte
  // 12.
  int ntables = (font[4] << 8) | font[5];
  for (int i = 0; i < ntables; i++) {
    size_t rec = 12 + 16 * (size_t)i;
    // Stops with -1 as soon as a record would run past the end of the buffer, rather than trusting
    // the count.
    if (rec + 16 > font.size()) return -1;
    // The tag is the record's first four bytes, and the table's offset is the big-endian word at
    // bytes 8 to 11.
    if (std::memcmp(&font[rec], tag, 4) == 0)
      return (font[rec + 8] << 24) | (font[rec + 9] << 16) | (font[rec + 10] << 8) | font[rec + 11];
  }
  return -1;
}

} // namespace qn_test
