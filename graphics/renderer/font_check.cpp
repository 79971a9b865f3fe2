/*
 * Decides whether a font blob and face can be handed to stb_truetype's reads without any read
 * leaving the buffer or any of its asserts firing. FontChecker finds the face's table directory,
 * looks up the tables it needs, and then checks in turn the cmap subtable, every glyph outline,
 * and GPOS or kern. Every read goes through Bytes, which checks bounds in 64 bits and latches the
 * first failure, so a run of reads can go on and be judged once with Ok(). The order matters:
 * Table needs mStart, and the glyph checks need mLoca, mGlyf, mLocaFormat and mGlyphs set by Check
 * first.
 */
#include "graphics/renderer/font_check.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

// Every check below follows the reads stb_truetype 1.26 makes for the atlas's calls
// (stbtt_InitFont, FindGlyphIndex, GetGlyphHMetrics, GetGlyphBox, GetGlyphShape, MakeGlyphBitmap,
// GetGlyphKernAdvance). Offsets are computed as it computes them, bounds in 64 bits.

namespace ifx::igraphics {

namespace {

// Composite nesting deeper than this fails the check; the top glyph is depth 0.
constexpr int kMaxCompositeDepth = 16;
// Limit on how many non-composite glyphs a composite adds up to through all its nested components;
// past it the check fails.
constexpr int64_t kMaxCompositeExpansion = 4096;

// Big-endian reader over the font bytes. A failed read sets mOk false, and it stays false for the
// rest of the check.
class Bytes {
public:
  Bytes(const unsigned char* data, int32_t size) : mData(data), mSize(static_cast<uint64_t>(size)) {}
  // Checks at <= size before count <= size - at, so neither side can wrap; e.g. size 10, at 8,
  // count 4 gives 4 <= 2, false.
  bool Has(uint64_t at, uint64_t count) const { return at <= mSize && count <= mSize - at; }
  // Reads that fail make the whole check fail; they return 0 so callers can carry on.
  uint16_t U16(uint64_t at) {
    if (!Has(at, 2)) return Fail();
    return static_cast<uint16_t>((mData[at] << 8) | mData[at + 1]);
  }
  // Reinterprets U16's bits as signed, so a failed read also gives 0 here.
  int16_t S16(uint64_t at) { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(uint64_t at) {
    if (!Has(at, 4)) return Fail();
    return (uint32_t(mData[at]) << 24) | (uint32_t(mData[at + 1]) << 16) | (uint32_t(mData[at + 2]) << 8) |
           mData[at + 3];
  }
  uint8_t U8(uint64_t at) {
    if (!Has(at, 1)) return static_cast<uint8_t>(Fail());
    return mData[at];
  }
  // Checks a span without reading it and returns the overall state, so an earlier failure makes
  // this false even when the span fits.
  bool Need(uint64_t at, uint64_t count) {
    if (!Has(at, count)) Fail();
    return mOk;
  }
  // Out-of-range tag bytes fail the whole check, not just this comparison.
  bool Tag(uint64_t at, const char* tag) { return Need(at, 4) && std::memcmp(mData + at, tag, 4) == 0; }
  // Returns 0 so the readers can return its result directly.
  uint16_t Fail() {
    mOk = false;
    return 0;
  }
  bool Ok() const { return mOk; }
  uint64_t Size() const { return mSize; }

private:
  const unsigned char* mData;
  uint64_t mSize;
  bool mOk = true;
};

// Bounding box of a glyph's points, as stb_truetype's 16-bit vertices hold them.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Stays true for glyphs without points, and CheckComposite skips those children.
  bool empty = true;
  void Add(float x, float y) {
    if (empty) {
      x0 = x1 = x;
      y0 = y1 = y;
      empty = false;
      return;
    }
    x0 = std::fmin(x0, x);
    x1 = std::fmax(x1, x);
    y0 = std::fmin(y0, y);
    y1 = std::fmax(y1, y);
  }
};

// Single-use: Check sets the members that the private checks read later.
class FontChecker {
public:
  FontChecker(const unsigned char* data, int32_t size) : b(data, size) {}

  bool Check(int32_t faceIndex) {
    int64_t start = FaceOffset(faceIndex);
    // The face must hold the 12-byte offset table; the table count is at +4.
    if (start < 0 || !b.Ok() || !b.Has(static_cast<uint64_t>(start), 12)) return false;
    mStart = static_cast<uint64_t>(start);
    const uint64_t numTables = b.U16(mStart + 4);
    // Table records are 16 bytes each; checking them all here keeps every scan in Table in range.
    if (!b.Need(mStart + 12, 16 * numTables)) return false;

    // Each value is the offset stored in the record and is not checked against the size yet; later
    // reads check it as they go.
    const uint64_t cmap = Table("cmap");
    mLoca = Table("loca");
    const uint64_t head = Table("head");
    mGlyf = Table("glyf");
    const uint64_t hhea = Table("hhea");
    const uint64_t hmtx = Table("hmtx");
    const uint64_t kern = Table("kern");
    const uint64_t gpos = Table("GPOS");
    const uint64_t maxp = Table("maxp");
    // TrueType outlines only; without maxp stb_truetype takes 65535 glyphs on trust.
    if (!cmap || !mLoca || !head || !mGlyf || !hhea || !hmtx || !maxp) return false;

    // Format 0 means 16-bit halved loca entries and 1 means 32-bit ones (see GlyphOffset); other
    // values are refused.
    mLocaFormat = b.U16(head + 50);
    if (mLocaFormat > 1) return false;
    if (!b.Need(hhea, 36)) return false;
    // hhea must hold 36 bytes so this field at +34 is readable.
    const uint64_t longMetrics = b.U16(hhea + 34);
    mGlyphs = b.U16(maxp + 4);
    if (longMetrics == 0 || !b.Ok()) return false;
    const uint64_t glyphs = mGlyphs > 0 ? mGlyphs : 1; // glyph 0 is asked for unmapped code points
    // hmtx has 4-byte records for the long metrics, then 2 bytes for each remaining glyph; e.g. 10
    // glyphs with 4 long metrics need 16 + 12 = 28 bytes.
    if (glyphs <= longMetrics ? !b.Need(hmtx, 4 * glyphs)
                              : !b.Need(hmtx, 4 * longMetrics + 2 * (glyphs - longMetrics)))
      return false;

    // When GPOS is present, kern is never checked. The final Ok() catches any failure latched
    // along the way.
    return CheckCmap(cmap) && CheckGlyphs() && (gpos ? CheckGpos(gpos) : (!kern || CheckKern(kern))) &&
           b.Ok();
  }

private:
  // stbtt_GetFontOffsetForIndex.
  int64_t FaceOffset(int32_t index) {
    if (!b.Need(0, 4)) return -1;
    const bool single = b.Tag(0, "1\0\0\0") || b.Tag(0, "typ1") || b.Tag(0, "OTTO") || b.Tag(0, "\0\1\0\0") ||
                        b.Tag(0, "true");
    // Single-font signatures accept only face 0.
    if (single) return index == 0 ? 0 : -1;
    if (!b.Tag(0, "ttcf")) return -1;
    const uint32_t version = b.U32(4);
    if (version != 0x00010000 && version != 0x00020000) return -1;
    // Read as signed, so a count with its top bit set is negative and every index fails.
    const int32_t count = static_cast<int32_t>(b.U32(8));
    if (index < 0 || index >= count) return -1;
    const uint32_t offset = b.U32(12 + 4 * static_cast<uint64_t>(index));
    // An offset that is negative as int32 is refused; any other is returned as is.
    return static_cast<int32_t>(offset) < 0 ? -1 : offset;
  }

  // stbtt__find_table: the first record with the tag; 0 when none.
  uint64_t Table(const char* tag) {
    const uint64_t count = b.U16(mStart + 4);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t record = mStart + 12 + 16 * i;
      if (b.Tag(record, tag)) return b.U32(record + 8);
    }
    return 0;
  }

  // Glyph 0 always passes, even when maxp gives 0 glyphs; GlyphOffset then finds no outline for
  // it.
  bool GlyphOk(uint64_t glyph) const { return glyph == 0 || glyph < mGlyphs; }

  // The subtable stbtt_InitFont picks (the last one it understands) and every look-up in it.
  bool CheckCmap(uint64_t cmap) {
    // Encoding records are 8 bytes each and start at +4.
    const uint64_t count = b.U16(cmap + 2);
    if (!b.Need(cmap + 4, 8 * count)) return false;
    uint32_t map = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t record = cmap + 4 + 8 * i;
      const uint16_t platform = b.U16(record);
      const uint16_t encoding = b.U16(record + 2);
      // Later matching records overwrite earlier ones, so the last match is the one checked.
      if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
        map = static_cast<uint32_t>(cmap + b.U32(record + 4)); // 32-bit sum, as stb_truetype keeps it
    }
    // map is the 32-bit sum; zero, or negative as int32, is refused.
    if (map == 0 || static_cast<int32_t>(map) < 0) return false;
    switch (b.U16(map)) {
    case 0: {
      // Glyph ids are single bytes from +6 up to the length field; a length of 6 or less leaves
      // nothing to check.
      const uint64_t bytes = b.U16(map + 2);
      if (bytes > 6 && !b.Need(map, bytes)) return false;
      for (uint64_t i = 6; i < bytes; ++i)
        if (!GlyphOk(b.U8(map + i))) return false;
      return b.Ok();
    }
    case 6: {
      // The entry count is at +8, with 16-bit glyph ids from +10.
      const uint64_t n = b.U16(map + 8);
      if (!b.Need(map + 10, 2 * n)) return false;
      for (uint64_t i = 0; i < n; ++i)
        if (!GlyphOk(b.U16(map + 10 + 2 * i))) return false;
      return true;
    }
    case 4: return CheckCmap4(map);
    case 12:
    case 13: {
      const uint64_t groups = b.U32(map + 12);
      if (!b.Need(map + 16, 12 * groups)) return false;
      // Format 12 maps a range to consecutive glyphs and 13 maps it to one glyph, so only 12 adds
      // the span.
      const bool ranged = b.U16(map) == 12;
      for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t first = b.U32(map + 16 + 12 * g);
        const uint64_t last = b.U32(map + 20 + 12 * g);
        const uint64_t glyph = b.U32(map + 24 + 12 * g);
        if (first > last || first > 0x10FFFF) continue; // no code point the atlas decodes lands here
        // E.g. first 0x41, last 0x5A, glyph 3 gives top 28, which must be below mGlyphs.
        const uint64_t top = ranged ? glyph + (std::min<uint64_t>(last, 0x10FFFF) - first) : glyph;
        if (!GlyphOk(glyph) || !GlyphOk(top)) return false;
      }
      return true;
    }
    default: return false; // stb_truetype asserts on the others
    }
  }

  // Format 4: the binary search trusts the header's search fields, so every code point of the
  // plane is looked up the way stb_truetype does it, with each read checked.
  bool CheckCmap4(uint64_t map) {
    // The fields at +6, +8 and +12 are byte counts, halved here into entry counts. The one at +10
    // is a loop count, capped at 16 so the search loop is bounded.
    const uint64_t segments = b.U16(map + 6) >> 1;
    const uint64_t searchRange0 = b.U16(map + 8) >> 1;
    const uint64_t entrySelector0 = b.U16(map + 10);
    const uint64_t rangeShift = b.U16(map + 12) >> 1;
    if (entrySelector0 > 16 || !b.Ok()) return false;
    const uint64_t endCount = map + 14;
    // Runs 65536 look-ups, each with at most about 20 reads, all checked.
    for (uint64_t cp = 0; cp <= 0xFFFF; ++cp) {
      uint64_t search = endCount;
      // A code point at or above the end code rangeShift entries in starts the search there.
      if (cp >= b.U16(search + rangeShift * 2)) search += rangeShift * 2;
      if (search < 2) return false;
      search -= 2;
      uint64_t searchRange = searchRange0;
      for (uint64_t e = entrySelector0; e > 0; --e) {
        searchRange >>= 1;
        if (cp > b.U16(search + searchRange * 2)) search += searchRange * 2;
      }
      search += 2;
      if (search < endCount) return false;
      // Truncated to 16 bits, the same way stb_truetype keeps the segment index.
      const uint64_t item = static_cast<uint16_t>((search - endCount) >> 1);
      // Start codes come after the end codes and a 2-byte pad.
      const uint64_t start = b.U16(map + 14 + segments * 2 + 2 + 2 * item);
      const uint64_t last = b.U16(endCount + 2 * item);
      if (!b.Ok()) return false;
      // Outside the segment the code point is left unmapped and nothing more is read.
      if (cp < start || cp > last) continue;
      // The range offsets follow the end codes, pad, start codes and deltas.
      const uint64_t rangeAt = map + 14 + segments * 6 + 2 + 2 * item;
      const uint64_t offset = b.U16(rangeAt);
      uint64_t glyph;
      // A zero offset gives cp plus the delta, mod 65536; e.g. 0x41 with delta -29 gives 36.
      // Otherwise the id is read at the offset field's own position plus offset plus 2 per code
      // point past start.
      if (offset == 0)
        glyph =
            static_cast<uint16_t>(cp + static_cast<uint64_t>(b.S16(map + 14 + segments * 4 + 2 + 2 * item)));
      else
        glyph = b.U16(rangeAt + offset + (cp - start) * 2);
      if (!b.Ok() || !GlyphOk(glyph)) return false;
    }
    return true;
  }

  // stbtt__GetGlyfOffset: -1 for no outline.
  int64_t GlyphOffset(uint64_t glyph) {
    // Glyphs at or past the maxp count have no outline.
    if (glyph >= mGlyphs) return -1;
    uint32_t g1, g2;
    if (mLocaFormat == 0) {
      // Short entries hold halved offsets: an entry of 5 means byte 10 of glyf. The sums are
      // truncated to 32 bits.
      g1 = static_cast<uint32_t>(mGlyf + b.U16(mLoca + glyph * 2) * 2u);
      g2 = static_cast<uint32_t>(mGlyf + b.U16(mLoca + glyph * 2 + 2) * 2u);
    } else {
      g1 = static_cast<uint32_t>(mGlyf + b.U32(mLoca + glyph * 4));
      g2 = static_cast<uint32_t>(mGlyf + b.U32(mLoca + glyph * 4 + 4));
    }
    // Equal consecutive entries mean an empty glyph.
    if (g1 == g2 || static_cast<int32_t>(g1) < 0) return -1;
    return g1;
  }

  // Per-glyph memo, so each glyph is walked once however many composites use it.
  struct GlyphState {
    uint8_t state = 0; // 0 unseen, 1 being checked, 2 checked
    Box box;
    // 1 for any glyph that is not composite; a composite holds the sum over its components.
    int64_t expansion = 1;
  };

  bool CheckGlyphs() {
    mState.assign(mGlyphs, GlyphState());
    for (uint64_t g = 0; g < mGlyphs; ++g)
      if (!CheckGlyph(g, 0)) return false;
    return true;
  }

  bool CheckGlyph(uint64_t glyph, int depth) {
    if (glyph >= mGlyphs) return true; // stb_truetype finds no outline
    GlyphState& s = mState[glyph];
    if (s.state == 2) return true;
    // State 1 means the glyph was reached again while its own check is still running.
    if (s.state == 1 || depth > kMaxCompositeDepth) return false; // a loop, or nesting without end
    s.state = 1;
    const int64_t g = GlyphOffset(glyph);
    bool ok = b.Ok();
    if (ok && g >= 0) {
      const uint64_t at = static_cast<uint64_t>(g);
      ok = b.Need(at, 10); // numberOfContours and the box
      // Zero contours checks nothing more and leaves the box empty.
      const int16_t contours = b.S16(at);
      if (ok && contours > 0) ok = CheckSimple(at, static_cast<uint64_t>(contours), mState[glyph].box);
      if (ok && contours < 0) ok = CheckComposite(at, glyph, depth);
    }
    // Set even on failure; any failure ends the whole check anyway.
    mState[glyph].state = 2;
    return ok;
  }

  // A simple glyph: flags, then x and y deltas, for 1 + the last end point points.
  bool CheckSimple(uint64_t g, uint64_t contours, Box& box) {
    // End-point indices follow the 10-byte header, and the instruction length follows them.
    const uint64_t ends = g + 10;
    const uint64_t instructions = b.U16(ends + contours * 2);
    uint64_t p = ends + contours * 2 + 2 + instructions;
    // The point count is the last end point plus one; e.g. a last end of 11 gives 12 points.
    const uint64_t n = 1 + static_cast<uint64_t>(b.U16(ends + contours * 2 - 2));
    if (!b.Ok()) return false;
    std::vector<uint8_t> flags(n);
    uint8_t flag = 0, repeat = 0;
    // With flag bit 8 set, the next byte repeats the flag; e.g. a count of 3 fills four points
    // with the same flag.
    for (uint64_t i = 0; i < n; ++i) {
      if (repeat == 0) {
        flag = b.U8(p++);
        if (flag & 8) repeat = b.U8(p++);
      } else {
        --repeat;
      }
      flags[i] = flag;
    }
    std::vector<int16_t> xs(n), ys(n);
    int32_t x = 0;
    for (uint64_t i = 0; i < n; ++i) {
      // Bit 2 means a 1-byte delta with its sign from bit 16. Bit 16 alone means no change.
      // Otherwise a 2-byte signed delta follows. The sums are kept as int16, as stb_truetype's
      // vertices hold them.
      if (flags[i] & 2) {
        const int16_t dx = b.U8(p++);
        x += (flags[i] & 16) ? dx : -dx;
      } else if (!(flags[i] & 16)) {
        x += b.S16(p);
        p += 2;
      }
      xs[i] = static_cast<int16_t>(x);
    }
    int32_t y = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (flags[i] & 4) {
        const int16_t dy = b.U8(p++);
        y += (flags[i] & 32) ? dy : -dy;
      } else if (!(flags[i] & 32)) {
        y += b.S16(p);
        p += 2;
      }
      ys[i] = static_cast<int16_t>(y);
    }
    if (!b.Ok()) return false;
    box.Add(0, 0); // lines and moves carry a control point of (0, 0)
    for (uint64_t i = 0; i < n; ++i)
      box.Add(xs[i], ys[i]);

    // The contour walk: a contour that starts off the curve looks at the point after its
    // start, which for the last point is past the points stb_truetype holds.
    uint64_t nextMove = 0, j = 0;
    for (uint64_t i = 0; i < n; ++i) {
      // Only contour starts are examined; nextMove is one past contour j's last end point.
      if (nextMove != i) continue;
      if (!(flags[i] & 1)) {
        // An off-curve start needs a following point. When that point is on the curve, it is used
        // and skipped.
        if (i + 1 >= n) return false;
        if (flags[i + 1] & 1) ++i;
      }
      nextMove = 1 + static_cast<uint64_t>(b.U16(ends + j * 2));
      ++j;
    }
    return b.Ok();
  }

  // A composite glyph: components with an offset (a point match makes stb_truetype assert) and
  // an optional scale, each placed in 16-bit vertices by a float conversion.
  bool CheckComposite(uint64_t g, uint64_t glyph, int depth) {
    // Components start after the 10-byte header.
    uint64_t p = g + 10;
    bool more = true;
    Box box;
    int64_t expansion = 0;
    while (more) {
      const uint16_t flags = b.U16(p);
      const uint16_t child = b.U16(p + 2);
      p += 4;
      float m[6] = {1, 0, 0, 1, 0, 0};
      // Without flag bit 2 the component is placed by point matching, which is refused.
      if (!(flags & 2)) return false;
      // Bit 1 selects 16-bit offsets; otherwise they are signed bytes.
      if (flags & 1) {
        m[4] = b.S16(p);
        m[5] = b.S16(p + 2);
        p += 4;
      } else {
        m[4] = static_cast<int8_t>(b.U8(p));
        m[5] = static_cast<int8_t>(b.U8(p + 1));
        p += 2;
      }
      // Bit 8 gives one scale, bit 64 separate x and y scales, and bit 128 a 2x2 matrix. Each is
      // fixed point with 14 fraction bits, so 16384 is 1.0.
      if (flags & (1 << 3)) {
        m[0] = m[3] = b.S16(p) / 16384.0f;
        p += 2;
      } else if (flags & (1 << 6)) {
        m[0] = b.S16(p) / 16384.0f;
        m[3] = b.S16(p + 2) / 16384.0f;
        p += 4;
      } else if (flags & (1 << 7)) {
        m[0] = b.S16(p) / 16384.0f;
        m[1] = b.S16(p + 2) / 16384.0f;
        m[2] = b.S16(p + 4) / 16384.0f;
        m[3] = b.S16(p + 6) / 16384.0f;
        p += 8;
      }
      more = (flags & (1 << 5)) != 0;
      // The child is checked first, so its box and expansion are ready to read below.
      if (!b.Ok() || !CheckGlyph(child, depth + 1)) return false;
      // A child past the glyph count has no outline and adds nothing.
      if (child >= mGlyphs) continue;
      const GlyphState& c = mState[child];
      expansion += c.expansion;
      if (expansion > kMaxCompositeExpansion) return false;
      if (c.box.empty) continue;
      // stb_truetype scales each transformed point by the column lengths of the matrix and
      // converts it to a 16-bit integer: every corner must land in range.
      const float sx = std::sqrt(m[0] * m[0] + m[1] * m[1]);
      const float sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
      for (float cx : {c.box.x0, c.box.x1})
        for (float cy : {c.box.y0, c.box.y1}) {
          const float vx = sx * (m[0] * cx + m[2] * cy + m[4]);
          const float vy = sy * (m[1] * cx + m[3] * cy + m[5]);
          if (!(std::fabs(vx) < 32000.0f) || !(std::fabs(vy) < 32000.0f)) return false;
          // Truncated toward zero, the way a float-to-integer conversion rounds.
          box.Add(std::trunc(vx), std::trunc(vy));
        }
    }
    mState[glyph].box = box;
    // A composite whose components all lie past the glyph count still counts as 1.
    mState[glyph].expansion = expansion > 0 ? expansion : 1;
    return true;
  }

  // The first subtable, horizontal, format 0: a binary search over its pairs.
  bool CheckKern(uint64_t kern) {
    if (!b.Need(kern, 12)) return false;
    // Without subtables, or with a coverage field other than 1, the table is left unread.
    if (b.U16(kern + 2) < 1 || b.U16(kern + 8) != 1) return true; // not used
    // Pairs are 6 bytes from +18; their count is at +10.
    return b.Need(kern + 18, 6 * static_cast<uint64_t>(b.U16(kern + 10)));
  }

  // The coverage index stb_truetype can compute for some glyph; -1 when none.
  int64_t MaxCoverageIndex(uint64_t coverage) {
    // Format 1 lists n glyphs, so the top index is n - 1. Format 2 ranges carry a start index;
    // e.g. glyphs 10 to 14 starting at index 3 reach 7.
    const uint16_t format = b.U16(coverage);
    int64_t top = -1;
    if (format == 1) {
      const uint64_t n = b.U16(coverage + 2);
      if (b.Need(coverage + 4, 2 * n)) top = static_cast<int64_t>(n) - 1;
    } else if (format == 2) {
      const uint64_t n = b.U16(coverage + 2);
      if (!b.Need(coverage + 4, 6 * n)) return -1;
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t r = coverage + 4 + 6 * i;
        const int64_t first = b.U16(r), last = b.U16(r + 2);
        if (first <= last) top = std::max<int64_t>(top, b.U16(r + 4) + (last - first));
      }
    }
    return top; // other formats are skipped by stb_truetype
  }

  bool CheckClassDef(uint64_t table) {
    const uint16_t format = b.U16(table);
    // Format 1 has its count at +4 and 2-byte classes from +6; format 2 has its range count at +2
    // and 6-byte records. Other formats read nothing.
    if (format == 1) return b.Need(table + 6, 2 * static_cast<uint64_t>(b.U16(table + 4)));
    if (format == 2) return b.Need(table + 4, 6 * static_cast<uint64_t>(b.U16(table + 2)));
    return b.Ok();
  }

  // Pair adjustment lookups (type 2), the only ones stb_truetype reads.
  bool CheckGpos(uint64_t gpos) {
    // Only major version 1, minor 0 is checked further.
    if (b.U16(gpos) != 1 || b.U16(gpos + 2) != 0) return b.Ok(); // not used
    const uint64_t list = gpos + b.U16(gpos + 8);
    const uint64_t lookups = b.U16(list);
    for (uint64_t i = 0; i < lookups && b.Ok(); ++i) {
      const uint64_t lookup = list + b.U16(list + 2 + 2 * i);
      const uint16_t type = b.U16(lookup);
      const uint64_t subtables = b.U16(lookup + 4);
      if (type != 2) continue;
      for (uint64_t s = 0; s < subtables && b.Ok(); ++s) {
        const uint64_t table = lookup + b.U16(lookup + 6 + 2 * s);
        const uint16_t format = b.U16(table);
        // The coverage offset is at +2; a coverage without entries cannot match any glyph, so the
        // subtable is skipped.
        const int64_t top = MaxCoverageIndex(table + b.U16(table + 2));
        if (top < 0) continue;
        const uint16_t vf1 = b.U16(table + 4), vf2 = b.U16(table + 6);
        // Only the value-format pair 4 and 0 is checked further; any other pair leaves the
        // subtable unread.
        if (!(vf1 == 4 && vf2 == 0)) continue;
        if (format == 1) {
          const uint64_t pairSets = b.U16(table + 8);
          // One pair-set offset is read for each coverage index up to top. Only sets below the
          // stored count get their 4-byte pair records span-checked, and a failure there is
          // latched for the final Ok().
          for (int64_t k = 0; k <= top && b.Ok(); ++k) {
            const uint64_t set = table + b.U16(table + 10 + 2 * static_cast<uint64_t>(k));
            const uint64_t pairs = b.U16(set);
            if (static_cast<uint64_t>(k) < pairSets) b.Need(set + 2, 4 * pairs);
          }
        } else if (format == 2) {
          if (!CheckClassDef(table + b.U16(table + 8)) || !CheckClassDef(table + b.U16(table + 10)))
            return false;
          const uint64_t class1 = b.U16(table + 12), class2 = b.U16(table + 14);
          // Class records are 2 bytes each; e.g. 3 by 4 classes need 24 bytes from +16.
          b.Need(table + 16, 2 * class1 * class2);
        }
      }
    }
    return b.Ok();
  }

  Bytes b;
  // Offset of the chosen face's table directory, set by Check.
  uint64_t mStart = 0;
  uint64_t mLoca = 0, mGlyf = 0;
  uint16_t mLocaFormat = 0;
  uint64_t mGlyphs = 0;
  std::vector<GlyphState> mState;
};

} // namespace

// Null data, or fewer than 12 bytes, is refused before any read; each call uses a fresh checker.
bool CheckFontForRasteriser(const unsigned char* data, int32_t size, int32_t faceIndex) {
  if (!data || size < 12) return false;
  return FontChecker(data, size).Check(faceIndex);
}

} // namespace ifx::igraphics
