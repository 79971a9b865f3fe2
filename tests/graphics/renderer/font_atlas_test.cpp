/*
 * Checks FontAtlas, which rasterises glyphs from loaded fonts into a one-byte-per-texel texture
 * and packs them with a skyline allocator. The fixture creates a 512 by 512 atlas and loads the
 * test font's bytes, and TearDown deletes the atlas. The tests cover the reserved 2 by 2 white
 * patch and the dirty rect, and the glyph cache keyed by size in tenths and clamped blur. They
 * also cover blur padding, the scratch allocator and its error callback, skyline placement, full
 * atlases and reset, font loading and refusal, UTF-8 iteration, aligned bounds and the texture
 * callbacks.
 */
#include "graphics/renderer/font_atlas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/renderer/font_fixture.h"

using namespace ifx::igraphics;

namespace {

// Handle is a plain function that finds its log through the user pointer, so a test must set both
// handleError and errorUptr before errors are recorded.
struct ErrorLog {
  std::vector<std::pair<int, int>> errors;
  static void Handle(void* uptr, int error, int val) {
    static_cast<ErrorLog*>(uptr)->errors.push_back({error, val});
  }
};

class FontAtlasTest : public ::testing::Test {
protected:
  void SetUp() override {
    font = qn_test::ReadTestFont();
    // An empty vector means the font bytes could not be read, and every test depends on them.
    ASSERT_FALSE(font.empty()) << "DejaVu Sans is missing";
    AtlasParams p;
    p.width = 512;
    p.height = 512;
    p.flags = kAtlasZeroTopLeft;
    atlas = FontAtlas::Create(p);
    ASSERT_NE(atlas, nullptr);
  }
  void TearDown() override { FontAtlas::Delete(atlas); }

  // Face 0, and the last argument 0 leaves the bytes owned by the fixture. The call returns the
  // new font's index, or -1 when the font is refused.
  int AddDejaVu() { return atlas->AddFontMem("sans", font.data(), (int32_t)font.size(), 0, 0); }

  // The texture is stored row by row with a stride of params.width bytes.
  int TexelAt(int x, int y) const { return atlas->texData[x + y * atlas->params.width]; }

  std::vector<unsigned char> font;
  FontAtlas* atlas = nullptr;
};

} // namespace

TEST_F(FontAtlasTest, FreshAtlasHoldsTheWhitePatchAndTheFirstGlyphGoesRightOfIt) {
  int dirty[4];
  // Returns 1 while something is dirty and writes the dirty rect as x0, y0, x1, y1. On a fresh
  // atlas that rect is only the white patch.
  ASSERT_EQ(atlas->ValidateTexture(dirty), 1);
  EXPECT_EQ(std::vector<int>(dirty, dirty + 4), (std::vector<int>{0, 0, 2, 2}));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++)
      EXPECT_EQ(TexelAt(x, y), x < 2 && y < 2 ? 255 : 0) << x << "," << y;

  int f = AddDejaVu();
  ASSERT_EQ(f, 0);
  // The size is given in tenths, so 120 is 12 px. The first glyph is packed beside the patch at x
  // 2, y 0.
  AtlasGlyph* g = atlas->GetGlyph(atlas->fonts[f], 'A', 120, 0, kGlyphBitmapRequired);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->x0, 2);
  EXPECT_EQ(g->y0, 0);
  // The glyph keeps an empty border and has ink inside.
  int ink = 0;
  for (int y = g->y0; y < g->y1; y++)
    for (int x = g->x0; x < g->x1; x++) {
      bool border = x == g->x0 || x == g->x1 - 1 || y == g->y0 || y == g->y1 - 1;
      if (border) {
        EXPECT_EQ(TexelAt(x, y), 0);
      }
      ink += TexelAt(x, y) > 0;
    }
  EXPECT_GT(ink, 10);
  // The first ValidateTexture call cleared the dirty rect, so it now spans exactly the new glyph's
  // columns.
  ASSERT_EQ(atlas->ValidateTexture(dirty), 1);
  EXPECT_EQ(dirty[0], g->x0);
  EXPECT_EQ(dirty[2], g->x1);
}

TEST_F(FontAtlasTest, GlyphsAreCachedBySizeInTenthsAndClampedBlur) {
  ASSERT_EQ(AddDejaVu(), 0);
  AtlasFont* f = atlas->fonts[0];
  struct Case {
    float size;
    float blur;
    int glyphsAfter;
  } cases[] = {
      {12.0f, 0, 1},  {12.09f, 0, 1}, // truncated to 120 tenths: same glyph
      {12.1f, 0, 2},                  // 121 tenths: a new one
      {12.0f, 20, 3}, {12.0f, 25, 3}, // blur is clamped to 20
      {12.0f, -4, 3},                 // negative blur is none
      {0.1f, 0, 3},                   // below 0.2 px: no glyph at all
  };
  TextIterator it;
  GlyphQuad q;
  // A new glyph is added only for a new key. 12.09 truncates to 120 tenths like 12.0, while 12.1
  // is 121. Blur 25 clamps to 20, which is already cached, and -4 counts as 0. At 0.1 px,
  // TextIterNext still reports a step but no glyph is added.
  for (const Case& c : cases) {
    atlas->SetSize(c.size);
    atlas->SetBlur(c.blur);
    ASSERT_EQ(atlas->TextIterInit(&it, 0, 0, "A", nullptr, kGlyphBitmapRequired), 1);
    ASSERT_EQ(atlas->TextIterNext(&it, &q), 1);
    EXPECT_EQ(f->nglyphs, c.glyphsAfter) << "size " << c.size << " blur " << c.blur;
  }
  // One tenth of a pixel gives no glyph even when the bitmap is optional.
  EXPECT_EQ(atlas->GetGlyph(f, 'A', 1, 0, kGlyphBitmapOptional), nullptr);
  AtlasGlyph* blurred = atlas->GetGlyph(f, 'A', 120, 25, kGlyphBitmapRequired);
  ASSERT_NE(blurred, nullptr);
  EXPECT_EQ(blurred->blur, 20);
}

TEST_F(FontAtlasTest, BlurSpreadsInkAndKeepsTheBorderEmpty) {
  ASSERT_EQ(AddDejaVu(), 0);
  AtlasFont* f = atlas->fonts[0];
  // Both are 20 px (200 tenths) 'I's. They are copied so the later lookup cannot disturb the first
  // result.
  AtlasGlyph sharp = *atlas->GetGlyph(f, 'I', 200, 0, kGlyphBitmapRequired);
  AtlasGlyph soft = *atlas->GetGlyph(f, 'I', 200, 6, kGlyphBitmapRequired);
  // Six more texels of padding on every side.
  EXPECT_EQ((soft.x1 - soft.x0) - (sharp.x1 - sharp.x0), 12);
  // The offset moves left by the blur radius, so the padded bitmap stays over the same ink.
  EXPECT_EQ(soft.xoff, sharp.xoff - 6);
  // Counts inked texels inside the glyph rect, and writes the count found on its outermost ring to
  // border instead.
  auto count = [&](const AtlasGlyph& g, int* border) {
    int n = 0;
    *border = 0;
    for (int y = g.y0; y < g.y1; y++)
      for (int x = g.x0; x < g.x1; x++) {
        bool edge = x == g.x0 || x == g.x1 - 1 || y == g.y0 || y == g.y1 - 1;
        if (TexelAt(x, y) > 0) (edge ? *border : n)++;
      }
    return n;
  };
  int borderSharp, borderSoft;
  int inkSharp = count(sharp, &borderSharp);
  int inkSoft = count(soft, &borderSoft);
  EXPECT_GT(inkSoft, inkSharp);
  EXPECT_EQ(borderSharp, 0);
  EXPECT_EQ(borderSoft, 0);
}

TEST_F(FontAtlasTest, ScratchServesUpToItsSizeAndReportsOverflow) {
  ErrorLog log;
  atlas->handleError = &ErrorLog::Handle;
  atlas->errorUptr = &log;
  // The scratch is used as a bump allocator that starts again when nscratch is set back to 0. A
  // request of 96000 bytes fits exactly, and one more byte fails.
  atlas->nscratch = 0;
  EXPECT_NE(atlas->ScratchAlloc(96000), nullptr);
  EXPECT_TRUE(log.errors.empty());
  atlas->nscratch = 0;
  EXPECT_EQ(atlas->ScratchAlloc(96001), nullptr);
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0].first, kAtlasScratchFull);
  // The reported value is at least the size that did not fit.
  EXPECT_GE(log.errors[0].second, 96001);
  // Blocks are 16-byte aligned offsets into the scratch.
  atlas->nscratch = 0;
  auto* a = (unsigned char*)atlas->ScratchAlloc(3);
  auto* b = (unsigned char*)atlas->ScratchAlloc(3);
  // A 3-byte request takes a full 16-byte block.
  EXPECT_EQ(b - a, 16);
  // Room for two blocks is room for both as they would be allocated, each rounded up.
  atlas->nscratch = 0;
  log.errors.clear();
  // 47990 rounds up to 48000 and 48000 stays, for 96000 in all, which fits. The check reserves
  // nothing, so nscratch is unchanged.
  EXPECT_TRUE(atlas->ScratchHasRoom(47990, 48000));
  EXPECT_EQ(atlas->nscratch, 0);
  EXPECT_FALSE(atlas->ScratchHasRoom(48001, 47999));
  ASSERT_EQ(log.errors.size(), 1u);
  // 48001 rounds to 48016 and 47999 to 48000, and the 96016 total is what the error reports.
  EXPECT_EQ(log.errors[0], std::make_pair(int(kAtlasScratchFull), 96016));
}

TEST_F(FontAtlasTest, SkylinePrefersTheLowestFitThenTheNarrowerNode) {
  // Resizing to 100 by 100 also clears the packing and writes the patch again.
  ASSERT_EQ(atlas->ResetAtlas(100, 100), 1); // the white patch takes (0,0)-(2,2) again
  struct Step {
    int w, h, x, y;
  } steps[] = {
      {90, 2, 2, 0},                  // lowest fit beside the patch; the level merges with it
      {5, 10, 92, 0},                 // only the right gap is at y 0
      {3, 2, 97, 0},   {3, 3, 97, 2}, // y + h ties at 5 with the wide left level: the narrower node wins
      {100, 1, 0, 10},
  };
  // Worked through: after 90x2 the skyline is y 2 over x 0..92. 5x10 takes the only gap at y 0, x
  // 92..100, raising x 92..97 to y 10. 3x2 fills x 97..100 at y 0. For 3x3, x 0 and x 97 both end
  // at y 5, and the 3-wide node wins. 100x1 must span every level, so it goes at their maximum, y
  // 10.
  for (const Step& s : steps) {
    int x = -1, y = -1;
    ASSERT_EQ(atlas->AddRect(s.w, s.h, &x, &y), 1) << s.w << "x" << s.h;
    EXPECT_EQ(x, s.x) << s.w << "x" << s.h;
    EXPECT_EQ(y, s.y) << s.w << "x" << s.h;
  }
  int x, y;
  // 101 is wider than the atlas. After the full-width row every level is at y 11, and 11 + 95
  // exceeds 100.
  EXPECT_EQ(atlas->AddRect(101, 1, &x, &y), 0);
  EXPECT_EQ(atlas->AddRect(10, 95, &x, &y), 0);
}

TEST_F(FontAtlasTest, FullAtlasRefusesRequiredGlyphsUntilReset) {
  ASSERT_EQ(AddDejaVu(), 0);
  ASSERT_EQ(atlas->ResetAtlas(64, 64), 1);
  AtlasFont* f = atlas->fonts[0];
  // A 100 px 'W' cannot be packed into 64 by 64, so a required bitmap fails.
  EXPECT_EQ(atlas->GetGlyph(f, 'W', 1000, 0, kGlyphBitmapRequired), nullptr);
  // Metrics alone still work without room for a bitmap.
  AtlasGlyph* metrics = atlas->GetGlyph(f, 'W', 1000, 0, kGlyphBitmapOptional);
  ASSERT_NE(metrics, nullptr);
  // A metrics-only glyph has x0 set to -1 because it has no place in the texture.
  EXPECT_EQ(metrics->x0, -1);
  EXPECT_GT(metrics->xadv, 0);

  ErrorLog log;
  atlas->handleError = &ErrorLog::Handle;
  atlas->errorUptr = &log;
  EXPECT_EQ(atlas->GetGlyph(f, 'W', 1000, 0, kGlyphBitmapRequired), nullptr);
  ASSERT_FALSE(log.errors.empty());
  // With a handler installed, the same failure is reported as kAtlasFull.
  EXPECT_EQ(log.errors[0].first, kAtlasFull);

  ASSERT_EQ(atlas->ResetAtlas(256, 256), 1);
  // Reset empties the font's glyph cache and restores the patch, so the glyph is rebuilt at x 2.
  EXPECT_EQ(f->nglyphs, 0);
  EXPECT_EQ(TexelAt(0, 0), 255);
  AtlasGlyph* g = atlas->GetGlyph(f, 'W', 1000, 0, kGlyphBitmapRequired);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->x0, 2);
  EXPECT_EQ(f->nglyphs, 1);
}

TEST_F(FontAtlasTest, FontsAreFoundByNameAndBadFontsAreRefused) {
  EXPECT_EQ(AddDejaVu(), 0);
  EXPECT_EQ(atlas->FindFont("sans"), 0);
  EXPECT_EQ(atlas->FindFont("serif"), -1);

  std::string longName(80, 'n');
  ASSERT_EQ(atlas->AddFontMem(longName.c_str(), font.data(), (int32_t)font.size(), 0, 0), 1);
  // An 80-character name is kept as its first 63 characters.
  EXPECT_EQ(std::strlen(atlas->fonts[1]->name), 63u);

  // A font whose ascent - descent is not above 0 has no scale.
  std::vector<unsigned char> flat = font;
  int hhea = qn_test::FindFontTable(flat, "hhea");
  ASSERT_GT(hhea, 0);
  // Bytes 4 to 7 of the OpenType hhea table hold the ascender and descender. Zeroing both makes
  // ascent minus descent 0.
  for (int i = 4; i < 8; i++)
    flat[(size_t)hhea + i] = 0;
  std::vector<unsigned char> junk(4096, 0x5a);
  struct Case {
    const char* what;
    unsigned char* data;
    int32_t size;
    int face;
  } cases[] = {
      {"flat metrics", flat.data(), (int32_t)flat.size(), 0},
      {"junk", junk.data(), (int32_t)junk.size(), 0},
      {"missing face", font.data(), (int32_t)font.size(), 3},
      {"no data", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(atlas->AddFontMem("bad", c.data, c.size, c.face, 0), -1) << c.what;
    // No refused font takes a slot: the count stays at the two fonts loaded above.
    EXPECT_EQ(atlas->nfonts, 2) << c.what;
  }
  EXPECT_EQ(atlas->FindFont("bad"), -1);
  // An owned copy is freed with the refused font (the sanitizer watches for leaks).
  auto* owned = (unsigned char*)std::malloc(junk.size());
  std::memcpy(owned, junk.data(), junk.size());
  EXPECT_EQ(atlas->AddFontMem("owned", owned, (int32_t)junk.size(), 0, 1), -1);
}

TEST_F(FontAtlasTest, TextIteratorYieldsAQuadPerCodePointAndSkipsATruncatedTail) {
  ASSERT_EQ(AddDejaVu(), 0);
  atlas->SetSize(20);
  // The literal is split after \xFF because a hex escape keeps consuming hex digits, and B would
  // join it. A lone bad byte still yields a quad. The incomplete three-byte sequence at the end
  // yields none. An empty text iterates zero times even though init succeeds.
  struct Case {
    const char* text;
    int quads;
  } cases[] = {
      {"AB", 2},
      {"A\xFF"
       "B",
       3}, // one bad byte does not blank the rest
      {"AB\xE2\x82", 2},
      {"", 0},
  };
  for (const Case& c : cases) {
    TextIterator it;
    GlyphQuad q;
    ASSERT_EQ(atlas->TextIterInit(&it, 0, 0, c.text, nullptr, kGlyphBitmapRequired), 1);
    int n = 0;
    float lastX = -1;
    while (atlas->TextIterNext(&it, &q)) {
      // Each quad has a real glyph index, and quads never move left.
      ASSERT_NE(it.prevGlyphIndex, -1);
      EXPECT_GE(q.x0, lastX);
      EXPECT_GE(q.s1, q.s0);
      lastX = q.x0;
      n++;
    }
    EXPECT_EQ(n, c.quads) << c.text;
  }
  // Only font 0 exists, so font 5 makes the iterator refuse to start and TextBounds return 0.
  atlas->SetFont(5);
  TextIterator it;
  EXPECT_EQ(atlas->TextIterInit(&it, 0, 0, "A", nullptr, kGlyphBitmapRequired), 0);
  float b[4];
  EXPECT_EQ(atlas->TextBounds(0, 0, "A", nullptr, b), 0.0f);
}

TEST_F(FontAtlasTest, AlignedBoundsShiftByTheAdvance) {
  ASSERT_EQ(AddDejaVu(), 0);
  atlas->SetSize(18);
  const char* texts[] = {"Quilloran", "AV To", "1 kHz"};
  for (const char* text : texts) {
    float left[4], right[4], centre[4];
    atlas->SetAlign(kAlignLeft | kAlignBaseline);
    // The returned advance is the same for every alignment. Right alignment shifts the bounds left
    // by the whole advance and centre by half of it, while the vertical bounds stay put.
    float adv = atlas->TextBounds(100, 50, text, nullptr, left);
    atlas->SetAlign(kAlignRight | kAlignBaseline);
    EXPECT_EQ(atlas->TextBounds(100, 50, text, nullptr, right), adv);
    atlas->SetAlign(kAlignCenter | kAlignBaseline);
    atlas->TextBounds(100, 50, text, nullptr, centre);
    ASSERT_GT(adv, 0);
    EXPECT_FLOAT_EQ(right[0], left[0] - adv) << text;
    EXPECT_FLOAT_EQ(right[2], left[2] - adv) << text;
    EXPECT_FLOAT_EQ(right[1], left[1]) << text;
    EXPECT_FLOAT_EQ(right[3], left[3]) << text;
    EXPECT_FLOAT_EQ(centre[0], left[0] - adv * 0.5f) << text;
    // Right-aligned glyph quads start where the bounds say.
    TextIterator it;
    GlyphQuad q;
    atlas->SetAlign(kAlignRight | kAlignBaseline);
    ASSERT_EQ(atlas->TextIterInit(&it, 100, 50, text, nullptr, kGlyphBitmapOptional), 1);
    while (atlas->TextIterNext(&it, &q)) {
    }
    // Right-aligned iteration starts at 100 minus the advance, so the pen ends back at 100.
    EXPECT_FLOAT_EQ(it.nextx, 100.0f);
  }
}

TEST_F(FontAtlasTest, VerticalAlignmentMovesTheLineBounds) {
  ASSERT_EQ(AddDejaVu(), 0);
  atlas->SetSize(20);
  float asc, desc, lineh;
  atlas->VertMetrics(&asc, &desc, &lineh);
  ASSERT_GT(asc, 0);
  ASSERT_LT(desc, 0);
  // Ascent is positive and descent negative, and at 20 px their span equals the size.
  EXPECT_NEAR(asc - desc, 20.0f, 1e-4);
  struct Case {
    int align;
    float top; // expected min y for a line at y 100
  } cases[] = {
      {kAlignLeft | kAlignTop, 100},
      {kAlignLeft | kAlignBaseline, 100 - asc},
      {kAlignLeft | kAlignBottom, 100 - asc + desc},
      {kAlignLeft | kAlignMiddle, 100 - asc + (asc + desc) / 2},
      {kAlignLeft, 100 - asc},
  };
  // For a line at y 100: bottom gives 100 - (asc - desc), so the line ends at 100. Middle gives
  // 100 - (asc - desc) / 2, so it is centred on 100. With no vertical flag the line is placed as
  // for the baseline. The height is always lineh.
  for (const Case& c : cases) {
    atlas->SetAlign(c.align);
    float miny = 0, maxy = 0;
    atlas->LineBounds(100, &miny, &maxy);
    EXPECT_NEAR(miny, c.top, 1e-3) << c.align;
    EXPECT_NEAR(maxy - miny, lineh, 1e-3) << c.align;
  }
}

TEST(FontAtlasCallbacks, TextureCallbacksSeeCreationUploadsAndRefusedResizes) {
  struct Log {
    bool allowCreate = true, allowResize = true;
    std::vector<std::vector<int>> updates;
    int deletes = 0;
  } log;
  AtlasParams p;
  p.width = 128;
  p.height = 64;
  p.user = &log;
  // Lambdas without captures convert to the callback function pointers, and they reach the log
  // through p.user.
  p.renderCreate = [](void* u, int, int) { return static_cast<Log*>(u)->allowCreate ? 1 : 0; };
  p.renderResize = [](void* u, int, int) { return static_cast<Log*>(u)->allowResize ? 1 : 0; };
  p.renderUpdate = [](void* u, int* r, const unsigned char*) {
    static_cast<Log*>(u)->updates.push_back({r[0], r[1], r[2], r[3]});
  };
  p.renderDelete = [](void* u) { static_cast<Log*>(u)->deletes++; };

  log.allowCreate = false;
  // When the renderer refuses creation, Create returns null and renderDelete is never called.
  EXPECT_EQ(FontAtlas::Create(p), nullptr);
  EXPECT_EQ(log.deletes, 0); // nothing was created on the other side

  log.allowCreate = true;
  FontAtlas* atlas = FontAtlas::Create(p);
  ASSERT_NE(atlas, nullptr);
  atlas->Flush();
  ASSERT_EQ(log.updates.size(), 1u);
  // The first Flush uploads just the dirty patch, and a second Flush has nothing left to send.
  EXPECT_EQ(log.updates[0], (std::vector<int>{0, 0, 2, 2}));
  atlas->Flush();
  EXPECT_EQ(log.updates.size(), 1u); // nothing new to upload

  log.allowResize = false;
  // A refused resize leaves the width at 128, and a zero width is refused as well.
  EXPECT_EQ(atlas->ResetAtlas(256, 256), 0);
  EXPECT_EQ(atlas->params.width, 128);
  log.allowResize = true;
  EXPECT_EQ(atlas->ResetAtlas(256, 256), 1);
  EXPECT_EQ(atlas->params.width, 256);
  EXPECT_EQ(atlas->ResetAtlas(0, 256), 0);
  FontAtlas::Delete(atlas);
  // Delete calls renderDelete exactly once.
  EXPECT_EQ(log.deletes, 1);
}
