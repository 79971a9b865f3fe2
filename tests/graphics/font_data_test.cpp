// The font table reader on the system's DejaVu Sans and on small fonts built here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/font_data.h"
#include "tests/graphics/renderer/font_fixture.h"

using namespace ifx::igraphics;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of x big-endian, high byte first, as font tables store them: 0x1234 gives
// v[at] = 0x12 and v[at + 1] = 0x34. Higher bits are dropped, and at + 1 must already lie inside
// v.
void Put16(Bytes& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 8);
  v[at + 1] = uint8_t(x);
}
// Two Put16 calls with the high half first, so 0x00010000 lands as the bytes 00 01 00 00.
void Put32(Bytes& v, size_t at, uint32_t x) {
  Put16(v, at, x >> 16);
  Put16(v, at + 2, x & 0xFFFF);
}
// Appends n zero bytes and returns the offset where they start. Every field the builders below
// leave unset therefore reads as zero.
size_t Grow(Bytes& v, size_t n) {
  const size_t at = v.size();
  v.resize(at + n);
  return at;
}

// One name record to write. Only the string matching the platform (3 or 1) is written; the other
// is ignored.
struct Name {
  uint16_t platform;
  uint16_t id;
  std::u16string windows; // platform 3
  std::string mac;        // platform 1
};

// Appends a face (directory, head, hhea, name) and returns its directory offset. Table offsets
// count from the start of `v`, as in a collection.
uint32_t AppendFace(Bytes& v, const std::vector<Name>& names, uint16_t macStyle = 0) {
  // Offset table: a 12-byte header (version 0x00010000, numTables 3) and three 16-byte table
  // records. The records are filled in at the end, once each table's offset and size are known.
  const size_t dir = Grow(v, 12 + 16 * 3);
  Put32(v, dir, 0x00010000);
  Put16(v, dir + 4, 3);
  // The head table is all zeros except unitsPerEm at byte 18 and macStyle at byte 44.
  const size_t head = Grow(v, 54);
  Put16(v, head + 18, 2048);
  Put16(v, head + 44, macStyle);
  // hhea carries the ascender, descender and lineGap. -483 is stored as its 16-bit two's
  // complement, so the reader must sign-extend it to get -483 back. The values equal DejaVu
  // Sans's, so both kinds of font are expected to give the same metrics.
  const size_t hhea = Grow(v, 36);
  Put16(v, hhea + 4, 1901);
  Put16(v, hhea + 6, uint16_t(-483));
  Put16(v, hhea + 8, 67);
  // The name table is a 6-byte header (format, count, storage offset) plus 12 bytes per record.
  // The storage offset counts from the start of the name table, and the strings begin right after
  // the last record, at v.size().
  const size_t name = Grow(v, 6 + 12 * names.size());
  Put16(v, name + 2, uint32_t(names.size()));
  Put16(v, name + 4, uint32_t(6 + 12 * names.size()));
  const size_t storage = v.size();
  for (size_t i = 0; i < names.size(); ++i) {
    const Name& n = names[i];
    const size_t rec = name + 6 + 12 * i;
    Put16(v, rec, n.platform);
    // Windows records get encoding 1 and language 0x0409; Macintosh records get 0 and 0.
    Put16(v, rec + 2, n.platform == 3 ? 1 : 0);
    Put16(v, rec + 4, n.platform == 3 ? 0x0409 : 0);
    Put16(v, rec + 6, n.id);
    // Strings are appended to v one after another: Windows ones as big-endian UTF-16 code units,
    // Macintosh ones as raw bytes.
    const size_t at = v.size();
    if (n.platform == 3) {
      for (char16_t c : n.windows)
        Put16(v, Grow(v, 2), c);
    } else {
      v.insert(v.end(), n.mac.begin(), n.mac.end());
    }
    // Length is in bytes and offset counts from the start of storage. With Windows names Fam then
    // Bold, the first record is length 6 at offset 0 and the second is length 8 at offset 6.
    Put16(v, rec + 8, uint32_t(v.size() - at));
    Put16(v, rec + 10, uint32_t(at - storage));
  }
  // Each table record is tag, checksum (left zero), offset and length. A table's length runs to
  // the start of the next table, and name's runs to the current end of v, so it covers all string
  // storage.
  const char* tags[3] = {"head", "hhea", "name"};
  const size_t offsets[3] = {head, hhea, name};
  const size_t ends[3] = {hhea, name, v.size()};
  for (int i = 0; i < 3; ++i) {
    const size_t rec = dir + 12 + 16 * i;
    std::memcpy(&v[rec], tags[i], 4);
    Put32(v, rec + 8, uint32_t(offsets[i]));
    Put32(v, rec + 12, uint32_t(ends[i] - offsets[i]));
  }
  // In a collection this is where the face's offset table lies in v, and the caller writes it into
  // the collection header.
  return uint32_t(dir);
}

Bytes SingleFont(const std::vector<Name>& names) {
  Bytes v;
  AppendFace(v, names);
  return v;
}

// A collection whose faces carry the given style names (family "Coll").
Bytes Collection(uint32_t version, const std::vector<std::u16string>& styles) {
  // Collection header: the tag, the version, the face count, then one 4-byte offset per face. Each
  // offset is left zero here and patched once that face has been appended after the header.
  Bytes v(12 + 4 * styles.size());
  std::memcpy(v.data(), "ttcf", 4);
  Put32(v, 4, version);
  Put32(v, 8, uint32_t(styles.size()));
  for (size_t i = 0; i < styles.size(); ++i) {
    // Every face gets name ID 1 "Coll" and name ID 2 set to its style, so the faces differ only by
    // style.
    const uint32_t dir = AppendFace(v, {{3, 1, u"Coll", ""}, {3, 2, styles[i], ""}});
    Put32(v, 12 + 4 * i, dir);
  }
  return v;
}

} // namespace

// The font bytes come from the fixture. The table lookup is checked against the fixture's own
// search, and an unknown tag must give offset 0.
TEST(FontTableInfo, ReadsDejaVuSans) {
  const std::vector<unsigned char> font = qn_test::ReadTestFont();
  ASSERT_FALSE(font.empty()) << "DejaVu Sans is missing";
  FontTableInfo info(font.data(), int32_t(font.size()), 0);
  ASSERT_TRUE(info.IsValid());
  EXPECT_STREQ(info.family.Get(), "DejaVu Sans");
  EXPECT_STREQ(info.style.Get(), "Book");
  EXPECT_EQ(info.unitsPerEm, 2048);
  EXPECT_EQ(info.ascender, 1901);
  EXPECT_EQ(info.descender, -483);
  EXPECT_EQ(info.macStyle & 3, 0);
  EXPECT_EQ(int(info.FindTable("glyf")), qn_test::FindFontTable(font, "glyf"));
  EXPECT_EQ(info.FindTable("zzzz"), 0u);
  EXPECT_FALSE(FontTableInfo(font.data(), int32_t(font.size()), 1).IsValid())
      << "a single font has face 0 only";
}

TEST(FontTableInfo, ReadsSingleFontsAndTheirMetrics) {
  const Bytes v = SingleFont({{3, 1, u"Fam", ""}, {3, 2, u"Bold", ""}});
  FontTableInfo info(v.data(), int32_t(v.size()), 0);
  ASSERT_TRUE(info.IsValid());
  EXPECT_STREQ(info.family.Get(), "Fam");
  EXPECT_STREQ(info.style.Get(), "Bold");
  EXPECT_EQ(info.unitsPerEm, 2048);
  EXPECT_EQ(info.ascender, 1901);
  EXPECT_EQ(info.descender, -483);
  EXPECT_EQ(info.lineGap, 67);
  // For a single font the face starts at the first byte.
  EXPECT_EQ(info.FaceStart(), v.data());

  // Each case overwrites the first four bytes (the sfnt version) and asks for one face. The
  // expected results say which of these tags and face indices are accepted.
  struct Case {
    const char* magic;
    int32_t face;
    bool valid;
  } cases[] = {
      {"\x00\x01\x00\x00", 0, true},  {"OTTO", 0, true},  {"1\x00\x00\x00", 0, true}, {"typ1", 0, true},
      {"\x00\x01\x00\x00", 1, false}, {"true", 0, false}, {"wOFF", 0, false},         {"OTTO", -1, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so every patch starts from the valid font.
    Bytes w = v;
    std::memcpy(w.data(), c.magic, 4);
    EXPECT_EQ(FontTableInfo(w.data(), int32_t(w.size()), c.face).IsValid(), c.valid)
        << c.magic << " " << c.face;
  }
}

TEST(FontTableInfo, CollectionsPickTheFaceByIndex) {
  const Bytes v = Collection(0x00020000, {u"Regular", u"Italic", u"Bold"});
  const char* styles[3] = {"Regular", "Italic", "Bold"};
  for (int i = 0; i < 3; ++i) {
    FontTableInfo info(v.data(), int32_t(v.size()), i);
    ASSERT_TRUE(info.IsValid()) << i;
    EXPECT_STREQ(info.style.Get(), styles[i]);
    EXPECT_STREQ(info.family.Get(), "Coll");
  }
  // Index 3 is one past the three faces.
  EXPECT_FALSE(FontTableInfo(v.data(), int32_t(v.size()), 3).IsValid());
  // Only header versions 1.0 and 2.0 are expected to be accepted; 3.0 and 0 must be refused.
  for (uint32_t version : {0x00010000u, 0x00020000u, 0x00030000u, 0u}) {
    Bytes w = v;
    Put32(w, 4, version);
    const bool known = version == 0x00010000 || version == 0x00020000;
    EXPECT_EQ(FontTableInfo(w.data(), int32_t(w.size()), 0).IsValid(), known) << std::hex << version;
  }
}

TEST(FontTableInfo, NamesPreferWindowsRecordsAndFallBackToMacintosh) {
  struct Case {
    const char* what;
    std::vector<Name> names;
    const char* family;
  } cases[] = {
      {"mac only", {{1, 1, u"", "MacFam"}}, "MacFam"},
      {"both", {{1, 1, u"", "MacFam"}, {3, 1, u"WinFam", ""}}, "WinFam"},
      {"empty windows", {{3, 1, u"", ""}, {1, 1, u"", "MacFam"}}, "MacFam"},
      {"other name id", {{3, 4, u"Full", ""}}, ""},
      {"non-ASCII", {{3, 1, u"Caf\u00e9 \u6587", ""}}, "Caf\xc3\xa9 \xe6\x96\x87"},
      {"surrogate pair", {{3, 1, u"A\U0001D11E", ""}}, "A\xf0\x9d\x84\x9e"},
      {"lone surrogate",
       {{3, 1, std::u16string(u"A") + char16_t(0xD800) + u"B", ""}},
       "A\xef\xbf\xbd"
       "B"},
  };
  // The cases in order: a Macintosh record alone is used; a Windows record wins over an earlier
  // Macintosh one; an empty Windows string falls back to Macintosh; a font with only name ID 4
  // leaves the family empty; UTF-16 becomes UTF-8 (U+00E9 gives C3 A9); a surrogate pair becomes
  // one four-byte sequence; a lone high surrogate becomes U+FFFD (EF BF BD) and the B after it is
  // kept.
  for (const Case& c : cases) {
    const Bytes v = SingleFont(c.names);
    FontTableInfo info(v.data(), int32_t(v.size()), 0);
    ASSERT_TRUE(info.IsValid()) << c.what;
    EXPECT_STREQ(info.family.Get(), c.family) << c.what;
  }
  const Bytes v = SingleFont({{1, 1, u"", "MacFam"}, {3, 1, u"WinFam", ""}});
  FontTableInfo info(v.data(), int32_t(v.size()), 0);
  ifx::TextBuffer out;
  // With 1 as the second argument the Macintosh string comes back even though a Windows one
  // exists, and with 3 the Windows one does, so that argument picks the platform.
  info.GetName(1, 1, out);
  EXPECT_STREQ(out.Get(), "MacFam");
  info.GetName(1, 3, out);
  EXPECT_STREQ(out.Get(), "WinFam");
}

TEST(FontTableInfo, TruncatedOrHostileDataIsRefusedWithoutReadingPastTheEnd) {
  const Bytes full = Collection(0x00020000, {u"Regular", u"Italic", u"Bold"});
  // Every prefix of a three-face collection is parsed asking for face 2. The parse may succeed or
  // fail, but any style it reports must be empty or the true one.
  for (size_t n = 0; n < full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + n); // exact size: any over-read is caught by the sanitizer
    FontTableInfo info(cut.data(), int32_t(cut.size()), 2);
    if (info.IsValid()) {
      EXPECT_TRUE(info.style.Empty() || info.style == "Bold") << n;
    }
  }
  EXPECT_FALSE(FontTableInfo(nullptr, 100, 0).IsValid());

  Bytes v = SingleFont({{3, 1, u"Fam", ""}});
  // Each case patches one field of a valid single font, with a 16-bit value or, when wide, a
  // 32-bit one. The family must then come out empty. Offset 12 + 8 is the head record's offset
  // field.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool wide;
  } cases[] = {
      {"huge table count, name not among the real ones", 4, 0xFFFF, false},
      {"head past the end", 12 + 8, 0xFFFFFF00, true},
      {"name storage past the end", 0, 0xFFFF, false}, // patched below at the name table
      {"string offset past the end", 0, 0xFFF0, false},
  };
  // The name table's offset, read from the unpatched font, aims cases 2 and 3. name + 4 is the
  // storage offset and name + 6 + 10 is the first record's string offset.
  const uint32_t name = FontTableInfo(v.data(), int32_t(v.size()), 0).NameTable();
  cases[2].at = name + 4;
  cases[3].at = name + 6 + 10;
  for (const Case& c : cases) {
    Bytes w = v;
    if (c.wide) {
      Put32(w, c.at, c.value);
    } else {
      Put16(w, c.at, c.value);
    }
    // With numTables set to 0xFFFF, the third record's tag (12 + 16 × 2 = 44) is overwritten so no
    // real record matches name. The search over records must then stop at the end of the data.
    if (c.at == 4) std::memcpy(&w[12 + 32], "xxxx", 4); // the search runs off the end
    FontTableInfo info(w.data(), int32_t(w.size()), 0);
    EXPECT_TRUE(info.family.Empty()) << c.what;
  }
}

// FindFaceForStyle returns the index of the face whose style name matches, and -1 when none does.
// An empty style takes the first face whose style name is not empty (face 1 of unnamed). A single
// font gives face 0 whatever style is asked for.
TEST(FontTableInfo, FaceForAStyleName) {
  const Bytes coll = Collection(0x00020000, {u"Regular", u"Italic", u"Bold"});
  const Bytes unnamed = Collection(0x00010000, {u"", u"Bold"});
  const Bytes single = SingleFont({{3, 1, u"Fam", ""}, {3, 2, u"Book", ""}});
  struct Case {
    const char* what;
    const Bytes* data;
    const char* style;
    int32_t face;
  } cases[] = {
      {"collection, bold", &coll, "Bold", 2},
      {"collection, italic", &coll, "Italic", 1},
      {"collection, any", &coll, "", 0},
      {"collection, no such style", &coll, "Oblique", -1},
      {"unnamed faces are passed over", &unnamed, "", 1},
      {"single font named otherwise", &single, "Regular", 0},
      {"single font, same name", &single, "Book", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFaceForStyle(c.data->data(), int32_t(c.data->size()), c.style), c.face) << c.what;
  const Bytes junk(64, 7);
  // 64 bytes of 7s are no font at all.
  EXPECT_EQ(FindFaceForStyle(junk.data(), int32_t(junk.size()), "Regular"), -1);
}
