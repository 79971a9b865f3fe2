/*
 * Exercises VectorContext's text and image paths against a recording back end that keeps every
 * draw call, texture and upload for inspection. Before each test the fixture loads the test font
 * into the context's font stash, opens an 800 x 600 frame and selects face 0 at size 16, so every
 * expected advance and row assumes that state. Text tests compare drawn advances with measured
 * ones, check the rows from line breaking, and follow glyphs into the font image and its growth.
 * Image tests feed PNGs built in memory with stb_image_write and a hand-built JPEG, then check
 * which inputs become textures and with what size, format and bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/renderer/image_check.h"
#include "graphics/renderer/vector_context.h"
#include "tests/graphics/renderer/recording_backend.h"
#include "tests/graphics/renderer/font_fixture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

using namespace ifx::igraphics;
using qn_test::RecordedCall;
using qn_test::Recorder;

namespace {

class VectorTextTest : public ::testing::Test {
protected:
  // The order matters: the context is built on the recorder's function table, the font must be
  // added before face 0 can be selected, and a frame is begun before anything is drawn. AddFontMem
  // is expected to return 0, the id that SetFontFaceId(0) then uses; it is handed a pointer into
  // `font`, which lives as long as the fixture.
  void SetUp() override {
    font = qn_test::ReadTestFont();
    ASSERT_FALSE(font.empty()) << "DejaVu Sans is missing";
    ctx = VectorContext::Create(rec.Table());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->fs->AddFontMem("sans", font.data(), (int32_t)font.size(), 0, 0), 0);
    ctx->BeginFrame(800, 600, 1.0f);
    ctx->SetFontFaceId(0);
    ctx->SetFontSize(16);
  }
  void TearDown() override { VectorContext::Delete(ctx); }

  // Breaks `text` into at most 16 rows and turns each row's [start, end) byte span into a string.
  // The rows hold pointers into `text`, so `out` is only meaningful while `text` is alive.
  std::vector<std::string> Break(const char* text, float width, std::vector<TextRow>* out = nullptr) {
    TextRow rows[16];
    int n = ctx->TextBreakLines(text, nullptr, width, rows, 16);
    std::vector<std::string> lines;
    for (int i = 0; i < n; i++)
      lines.emplace_back(rows[i].start, rows[i].end);
    if (out) out->assign(rows, rows + n);
    return lines;
  }

  Recorder rec;
  VectorContext* ctx = nullptr;
  std::vector<unsigned char> font;
};

// The image id of the font atlas now in use: the slot of fontImages selected by fontImageIdx.
int FontImage(const VectorContext* ctx) {
  return ctx->fontImages[ctx->fontImageIdx];
}

} // namespace

TEST_F(VectorTextTest, AdvancesOfDejaVuSansAreStable) {
  // clang-format off
  struct Case {
    const char* text;
    float size;
    float advance;
  } cases[] = {
      {"Quilloran", 16, 63}, {"Hello, world", 16, 80}, {"-24.0 dB", 12, 45},
      {"1.00 kHz", 12, 46},  {"AVAT", 24, 54},         {"\xC3\x9C" "ber", 16, 33},
  };
  // clang-format on
  for (const Case& c : cases) {
    ctx->SetFontSize(c.size);
    // Text returns the pen's x after the last glyph, so subtracting the start x of 10 leaves the
    // advance; "Quilloran" at 16 ends at 73. These are exact values for this font, so any change
    // to the font or its metrics shows here first.
    EXPECT_FLOAT_EQ(ctx->Text(10, 50, c.text, nullptr) - 10, c.advance) << c.text;
    // Measuring gives the same advance as drawing.
    ctx->fs->SetSize(c.size);
    EXPECT_FLOAT_EQ(ctx->fs->TextBounds(0, 0, c.text, nullptr, nullptr), c.advance) << c.text;
  }
  // Kerning pulls "AV" together: the pair is narrower than its letters drawn apart.
  ctx->SetFontSize(24);
  // Drawing each letter alone from x 0 and summing the returned ends gives the width with no pair
  // kerning between the letters.
  float apart = 0;
  for (const char* s : {"A", "V", "A", "T"})
    apart += ctx->Text(0, 0, s, nullptr);
  EXPECT_LT(54, apart);
  // Letter spacing widens every gap between glyphs, not the ends.
  ctx->SetFontSize(16);
  ctx->SetLetterSpacing(2);
  // Nine letters have eight gaps, so spacing 2 adds 16: 63 + 16 = 79, with nothing added before
  // the first glyph or after the last.
  EXPECT_FLOAT_EQ(ctx->Text(0, 0, "Quilloran", nullptr), 63 + 8 * 2);
  ctx->SetLetterSpacing(0);
  // Half the size under a 2x transform measures the same in user units.
  ctx->SetFontSize(8);
  ctx->Scale(2, 2);
  // Under Scale(2, 2) a size of 8 covers as many pixels as 16 unscaled, and the returned advance
  // is in user units: 63 / 2 = 31.5.
  EXPECT_FLOAT_EQ(ctx->Text(0, 50, "Quilloran", nullptr), 63.0f / 2);
}

TEST_F(VectorTextTest, LinesBreakAtSpacesNewlinesAndInsideLongWords) {
  struct Case {
    const char* text;
    float width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Hello world", 1000, {"Hello world"}},
      {"Hello world", 60, {"Hello", "world"}},
      {"one two three four", 70, {"one two", "three four"}},
      {"first\nsecond", 1000, {"first", "second"}},
      {"a\r\nb", 1000, {"a", "b"}},
      {"a\n\rb", 1000, {"a", "b"}},
      {"Supercalifragilistic", 50, {"Superc", "alifragi", "listic"}},
      {"  leading", 1000, {"leading"}},
      {"trailing  ", 1000, {"trailing"}},
      {"\n\nx", 1000, {"", "", "x"}},
      {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B",
       20,
       {"\xE4\xB8\x80\xE4\xBA\x8C", "\xE4\xB8\x89\xE5\x9B\x9B"}}, // ideographs break anywhere
  };
  for (const Case& c : cases) {
    std::vector<TextRow> rows;
    EXPECT_EQ(Break(c.text, c.width, &rows), c.lines) << c.text << " / " << c.width;
    // Rows never overlap: the point where one row says the next may begin is at or before the next
    // row's start.
    for (size_t i = 0; i + 1 < rows.size(); i++)
      EXPECT_EQ(rows[i].next <= rows[i + 1].start, true) << c.text;
    // A row of one byte is exempt because a single glyph cannot be split further; every longer row
    // must fit the width it was broken to.
    for (const TextRow& r : rows) {
      if (r.end - r.start > 1) {
        EXPECT_LE(r.width, c.width) << c.text;
      }
    }
  }
  std::vector<TextRow> rows;
  Break("Hello world", 60, &rows);
  ASSERT_EQ(rows.size(), 2u);
  // The row's width is the advance of "Hello" alone, so the space that ended the row is not
  // counted.
  EXPECT_FLOAT_EQ(rows[0].width, ctx->Text(0, 0, "Hello", nullptr));
  // next skips the separating space and points at "world"; on the last row it points at the
  // terminating NUL.
  EXPECT_STREQ(rows[0].next, "world");
  EXPECT_EQ(*rows[1].next, '\0');

  // Row limit, unknown font and empty text.
  TextRow few[2];
  // The text has four lines, but the row limit of 2 caps the count; an empty text and a limit of 0
  // both give none.
  EXPECT_EQ(ctx->TextBreakLines("a\nb\nc\nd", nullptr, 100, few, 2), 2);
  EXPECT_EQ(ctx->TextBreakLines("", nullptr, 100, few, 2), 0);
  EXPECT_EQ(ctx->TextBreakLines("a", nullptr, 100, few, 0), 0);
  // Face -1 selects no font, so no rows are produced.
  ctx->SetFontFaceId(-1);
  EXPECT_EQ(ctx->TextBreakLines("a", nullptr, 100, few, 2), 0);
}

TEST_F(VectorTextTest, TextIsDrawnAsTexturedTrianglesFromTheFontImage) {
  // Clears calls left over from SetUp so that the first recorded call is this text's draw.
  rec.calls.clear();
  ctx->SetFillColor(MakeColor(0, 1, 0, 1));
  ctx->SetGlobalAlpha(0.5f);
  ctx->Translate(100, 0);
  // The returned x stays in user space, while the recorded vertices carry the translate of 100, so
  // each vertex lies between 100 and 100 + x plus a 2-unit margin.
  float x = ctx->Text(0, 40, "Eq", nullptr);
  ASSERT_EQ(rec.calls.size(), 1u);
  const RecordedCall& t = rec.calls[0];
  EXPECT_EQ(t.kind, RecordedCall::kTriangles);
  // Two glyphs of two triangles, each of three vertices, give 12 vertices; textTriCount counts the
  // 4 triangles.
  EXPECT_EQ(t.verts.size(), 12u);
  EXPECT_EQ(t.paint.image, FontImage(ctx));
  // Global alpha 0.5 scales the fill's alpha of 1 down to 0.5 in the paint.
  EXPECT_FLOAT_EQ(t.paint.innerColor.a, 0.5f);
  for (const Vertex& v : t.verts) {
    EXPECT_GE(v.x, 100);
    EXPECT_LE(v.x, 100 + x + 2);
    // Texture coordinates are fractions of the font image, so they stay within 0 to 1.
    EXPECT_GE(v.u, 0);
    EXPECT_LE(v.u, 1);
    EXPECT_GE(v.v, 0);
    EXPECT_LE(v.v, 1);
  }
  EXPECT_EQ(ctx->textTriCount, 4);
  // The new glyphs reached the font image before the draw.
  ASSERT_FALSE(rec.updates.empty());
  // The last upload targets the current font image and covers a non-zero width.
  EXPECT_EQ(rec.updates.back().image, FontImage(ctx));
  EXPECT_GT(rec.updates.back().w, 0);
  size_t updates = rec.updates.size();
  // The same glyphs at the same size are already in the atlas.
  ctx->Text(0, 80, "Eq", nullptr);
  EXPECT_EQ(rec.updates.size(), updates); // cached: nothing to upload

  rec.calls.clear();
  // Face -1 and face 9, which was never added, both return the start x 7 unchanged and record no
  // draw.
  ctx->SetFontFaceId(-1);
  EXPECT_FLOAT_EQ(ctx->Text(7, 40, "Eq", nullptr), 7);
  ctx->SetFontFaceId(9);
  EXPECT_FLOAT_EQ(ctx->Text(7, 40, "Eq", nullptr), 7);
  EXPECT_TRUE(rec.calls.empty());
}

// At size 200 the 26 capitals overflow the first atlas, so the context moves to a new font image
// partway through the string and keeps drawing from it.
TEST_F(VectorTextTest, AFullAtlasMovesToALargerFontImage) {
  const int first = FontImage(ctx);
  ctx->SetFontSize(200);
  std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  rec.calls.clear();
  ctx->Text(0, 200, text.c_str(), nullptr);
  ASSERT_NE(FontImage(ctx), first);
  const auto& grown = rec.textures.at(FontImage(ctx));
  EXPECT_EQ(grown.type, kTextureAlpha);
  // The replacement is an alpha texture of 2 x 512 x 512 pixels, whichever side grew.
  EXPECT_EQ(grown.w * grown.h, 2 * 512 * 512);
  // Every letter was drawn once: some from the old image, the rest from the new one.
  size_t verts = 0;
  for (const auto& c : rec.calls)
    verts += c.verts.size();
  // 26 letters x 6 vertices = 156 across all calls, so no glyph was lost or drawn twice at the
  // switch.
  EXPECT_EQ(verts, text.size() * 6);
  EXPECT_GE(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls.front().paint.image, first);
  EXPECT_EQ(rec.calls.back().paint.image, FontImage(ctx));

  // The frame's end keeps only the larger image, in the first slot.
  const int grownId = FontImage(ctx);
  // EndFrame moves the grown image into slot 0, deletes the old texture from the back end and
  // zeroes the remaining slots.
  ctx->EndFrame();
  EXPECT_EQ(ctx->fontImageIdx, 0);
  EXPECT_EQ(ctx->fontImages[0], grownId);
  EXPECT_EQ(rec.textures.count(first), 0u);
  for (int i = 1; i < kMaxFontImages; i++)
    EXPECT_EQ(ctx->fontImages[i], 0);
}

TEST_F(VectorTextTest, ImagesDecodeThroughTheBackEnd) {
  // A 3 x 2 PNG, left column red, others blue with half alpha.
  unsigned char px[3 * 2 * 4];
  // Pixel i sits in column i % 3 of a 3-wide image, so pixels 0 and 3 form the left column of the
  // two rows.
  for (int i = 0; i < 6; i++) {
    bool left = i % 3 == 0;
    px[i * 4 + 0] = left ? 255 : 0;
    px[i * 4 + 1] = 0;
    px[i * 4 + 2] = left ? 0 : 255;
    px[i * 4 + 3] = left ? 255 : 128;
  }
  int len = 0;
  // Row stride 3 x 4 = 12 bytes for 3 x 2 pixels of 4 channels; len receives the PNG's byte count,
  // and the buffer is released later with STBIW_FREE.
  unsigned char* png = stbi_write_png_to_mem(px, 3 * 4, 3, 2, 4, &len);
  ASSERT_NE(png, nullptr);
  int image = ctx->CreateImageFromMemory(kImageRepeatX, png, len);
  ASSERT_NE(image, 0);
  const auto& tex = rec.textures.at(image);
  EXPECT_EQ(tex.type, kTextureRGBA);
  EXPECT_EQ(tex.w, 3);
  EXPECT_EQ(tex.h, 2);
  EXPECT_EQ(tex.flags, kImageRepeatX);
  // The decoded bytes reach the back end unchanged, including the 128 alphas, so no
  // premultiplication happens on the way.
  EXPECT_EQ(tex.data, std::vector<unsigned char>(px, px + sizeof(px)));
  int w = 0, h = 0;
  EXPECT_EQ(ctx->ImageSize(image, &w, &h), 1);
  // Packs both sizes into one number: 3 x 10 + 2 = 32.
  EXPECT_EQ(w * 10 + h, 32);
  // Deleting returns 1 once; a second call on the same id finds nothing and returns 0.
  EXPECT_EQ(ctx->DeleteImage(image), 1);
  EXPECT_EQ(ctx->DeleteImage(image), 0);

  // The same bytes from a file.
  const char* path = "renderer_test_image.png";
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(png, 1, (size_t)len, f), (size_t)len);
  std::fclose(f);
  int fromFile = ctx->CreateImageFromFile(path, 0);
  // The file is removed before the result is checked, so a failed assertion does not leave it
  // behind.
  std::remove(path);
  ASSERT_NE(fromFile, 0);
  EXPECT_EQ(rec.textures.at(fromFile).data, std::vector<unsigned char>(px, px + sizeof(px)));

  // Truncated and foreign data, empty input and a missing file make nothing.
  size_t textures = rec.textures.size();
  // Half of the PNG's bytes, so the data stops partway through.
  std::vector<unsigned char> cut(png, png + len / 2);
  std::vector<unsigned char> junk(200, 0x42);
  EXPECT_EQ(ctx->CreateImageFromMemory(0, cut.data(), (int)cut.size()), 0);
  EXPECT_EQ(ctx->CreateImageFromMemory(0, junk.data(), (int)junk.size()), 0);
  EXPECT_EQ(ctx->CreateImageFromMemory(0, png, 0), 0);
  EXPECT_EQ(ctx->CreateImageFromFile("/nonexistent/quilloran.png", 0), 0);
  // None of the four refusals added a texture.
  EXPECT_EQ(rec.textures.size(), textures);
  STBIW_FREE(png);
}

// An 8 x 8 grey baseline JPEG made by hand: one quantiser of ones, a DC and an AC table of one
// one-bit code each, and a scan of one block (DC difference 0, end of block) using table
// `table` for both; the decoder skips any number of FF fill bytes before the start marker.
std::vector<unsigned char> GreyJpeg(size_t fill, unsigned char table) {
  std::vector<unsigned char> j(fill, 0xFF);
  j.insert(j.end(), {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
  j.insert(j.end(), 64, 1);
  j.insert(j.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00});
  for (unsigned char tableClass : {0x00, 0x10}) {
    j.insert(j.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 0x01});
    j.insert(j.end(), 16, 0); // 15 more code counts and the one value, 0
  }
  j.insert(j.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, table, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9});
  return j;
}

// Across 0, 1 and 3 leading fill bytes, the pre-check CheckImageForDecoder and the decode through
// the context must agree. Only table byte 0x00 refers to tables the stream defines, and a refused
// stream adds no texture.
TEST_F(VectorTextTest, JpegScansOnUndefinedTablesAreRefusedWhateverFillPrecedesTheStart) {
  for (size_t fill : {0, 1, 3}) {
    for (unsigned char table : {0x00, 0x11}) {
      SCOPED_TRACE(std::to_string(fill) + " fill bytes, table " + std::to_string(table));
      const bool defined = table == 0x00;
      const std::vector<unsigned char> jpeg = GreyJpeg(fill, table);
      EXPECT_EQ(CheckImageForDecoder(jpeg.data(), static_cast<int32_t>(jpeg.size())), defined);
      const size_t textures = rec.textures.size();
      const int image = ctx->CreateImageFromMemory(0, jpeg.data(), static_cast<int>(jpeg.size()));
      EXPECT_EQ(image != 0, defined);
      EXPECT_EQ(rec.textures.size(), textures + (defined ? 1 : 0));
      if (!image) continue;
      const auto& tex = rec.textures.at(image);
      // Width and height packed as 8 x 100 + 8 = 808.
      EXPECT_EQ(tex.w * 100 + tex.h, 808);
      EXPECT_EQ(tex.data[0], 128); // the level shift of a zero DC
      ctx->DeleteImage(image);
    }
  }
}

// Each side at exactly kMaxImageSize is accepted and one more is refused; the other side is kept
// at 1 so the pixel buffer stays small.
TEST_F(VectorTextTest, ImagesLargerThanTheLimitOnEitherSideAreRefused) {
  struct Case {
    int w, h;
    bool accepted;
  } cases[] = {{kMaxImageSize, 1, true},
               {1, kMaxImageSize, true},
               {kMaxImageSize + 1, 1, false},
               {1, kMaxImageSize + 1, false}};
  for (const Case& c : cases) {
    // The size is widened to size_t before multiplying, so w x h x 4 is computed in size_t rather
    // than int.
    std::vector<unsigned char> px(static_cast<size_t>(c.w) * c.h * 4, 200);
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(px.data(), c.w * 4, c.w, c.h, 4, &len);
    ASSERT_NE(png, nullptr);
    const size_t textures = rec.textures.size();
    const int image = ctx->CreateImageFromMemory(0, png, len);
    STBIW_FREE(png);
    EXPECT_EQ(image != 0, c.accepted) << c.w << " x " << c.h;
    EXPECT_EQ(rec.textures.size(), textures + (c.accepted ? 1 : 0));
    if (image) {
      // Width and height are combined into one number so a single check covers both.
      EXPECT_EQ(rec.textures.at(image).w * 100000 + rec.textures.at(image).h, c.w * 100000 + c.h);
      ctx->DeleteImage(image);
    }
  }
}
