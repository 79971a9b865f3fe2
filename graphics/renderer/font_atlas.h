// FontAtlas: fonts loaded from memory, glyphs rasterised on demand into one 8-bit coverage
// texture, packed with a skyline packer and cached by code point, size (tenths of a pixel)
// and blur. Runs on the UI thread only.
//
//   FontAtlas::Create(params)              -> atlas or null (allocation or texture failure)
//   FontAtlas::Delete(atlas)               frees everything, fonts included
//   AddFontMem(name, data, size, face, own)-> font index or -1 (bad face, bad metrics)
//   FindFont(name)                          -> index or -1
//   SetFont / SetSize / SetColor / SetBlur / SetSpacing / SetAlign   write the top state
//   TextIterInit(it, x, y, text, end, opt) -> 1, or 0 when the current font is unusable
//   TextIterNext(it, quad)                 -> 1 per code point, 0 at the end
//   TextBounds(x, y, text, end, bounds)    -> advance (0 when the font is unusable)
//   LineBounds(y, &miny, &maxy)            vertical extent of a line at y
//   ResetAtlas(w, h)                       -> 1, or 0 when the texels cannot be reallocated
//   ValidateTexture(dirty)                 -> 1 and the dirty rect when texels changed
//   Flush()                                hands the dirty rect to the update callback
//
// Fonts go through stb_truetype, which trusts its input: AddFontMem refuses a face that
// CheckFontForRasteriser (font_check.h) does not pass.
//
// Text is decoded with DecodeUtf8 (core/utf8.h): a broken sequence yields U+FFFD and decoding
// carries on; a string that ends inside a multi-byte sequence yields nothing for that sequence.
#pragma once

#include <cstdint>

#include "stb_truetype.h"

namespace ifx::igraphics {

enum AtlasAlign : int32_t {
  kAlignLeft = 1,
  kAlignCenter = 2,
  kAlignRight = 4,
  kAlignTop = 8,
  kAlignMiddle = 16,
  kAlignBottom = 32,
  kAlignBaseline = 64,
};

enum AtlasErrorCode : int32_t {
  kAtlasFull = 1,
  kAtlasScratchFull = 2,
  kAtlasStatesOverflow = 3,
};

enum GlyphBitmapOption : int32_t {
  kGlyphBitmapOptional = 1,
  kGlyphBitmapRequired = 2,
};

constexpr uint8_t kAtlasZeroTopLeft = 1;
constexpr int32_t kAtlasScratchSize = 96000;
constexpr int32_t kAtlasMaxStates = 20;
constexpr int32_t kAtlasHashSize = 256;
constexpr int32_t kAtlasVertexCount = 1024;
constexpr int32_t kAtlasMaxBlur = 20;

struct AtlasParams {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t flags = 0;
  void* user = nullptr;
  int (*renderCreate)(void* user, int width, int height) = nullptr;
  int (*renderResize)(void* user, int width, int height) = nullptr;
  void (*renderUpdate)(void* user, int* rect, const unsigned char* data) = nullptr;
  void (*renderDraw)(void* user, const float* positions, const float* tcoords, const unsigned int* colors,
                     int count) = nullptr;
  void (*renderDelete)(void* user) = nullptr;
};

struct AtlasState {
  int32_t font;
  int32_t align;
  float size; // pixels
  uint32_t color;
  float blur;
  float spacing;
};

struct AtlasGlyph {
  uint32_t codepoint;
  int32_t index; // glyph index in the font
  int32_t next;  // next glyph of the same hash chain, -1 ends
  int16_t size;  // tenths of a pixel
  int16_t blur;
  int16_t x0, y0, x1, y1; // rectangle in the atlas; x0, y0 are -1 without a bitmap
  int16_t xadv;           // tenths of a pixel
  int16_t xoff, yoff;
};
static_assert(sizeof(AtlasGlyph) == 32, "glyph records are 32 bytes");

struct AtlasFont {
  stbtt_fontinfo info;
  char name[64];
  unsigned char* data;
  int32_t dataSize;
  uint8_t freeData;
  float ascender; // fractions of ascent - descent
  float descender;
  float lineh;
  AtlasGlyph* glyphs;
  int32_t cglyphs;
  int32_t nglyphs;
  int32_t lut[kAtlasHashSize];
};

struct GlyphQuad {
  float x0, y0, s0, t0;
  float x1, y1, s1, t1;
};

struct TextIterator {
  float x, y, nextx, nexty, scale, spacing;
  uint32_t codepoint;
  int16_t isize, iblur;
  AtlasFont* font;
  int32_t prevGlyphIndex;
  const char* str;
  const char* next;
  const char* end;
  uint32_t utf8state;
  int32_t bitmapOption;
};

struct SkylineNode {
  int16_t x, y, width;
};

struct SkylineAtlas {
  int32_t width, height;
  SkylineNode* nodes;
  int32_t nnodes;
  int32_t cnodes;
};

struct FontAtlas {
  AtlasParams params;
  float itw, ith; // 1 / width, 1 / height
  unsigned char* texData;
  int32_t dirtyRect[4];
  AtlasFont** fonts;
  SkylineAtlas* atlas;
  int32_t cfonts;
  int32_t nfonts;
  float verts[kAtlasVertexCount * 2];
  float tcoords[kAtlasVertexCount * 2];
  unsigned int colors[kAtlasVertexCount];
  int32_t nverts;
  unsigned char* scratch;
  int32_t nscratch;
  uint8_t scratchRefused; // the scratch refused a block since the current glyph began
  AtlasState states[kAtlasMaxStates];
  int32_t nstates;
  void (*handleError)(void* uptr, int error, int val);
  void* errorUptr;

  static FontAtlas* Create(const AtlasParams& params);
  static void Delete(FontAtlas* atlas);

  int AddFontMem(const char* name, unsigned char* data, int32_t dataSize, int32_t fontIndex, int freeData);
  int FindFont(const char* name) const;
  int ResetAtlas(int width, int height);
  void Flush();

  void SetSize(float size);
  void SetColor(uint32_t color);
  void SetSpacing(float spacing);
  void SetBlur(float blur);
  void SetAlign(int align);
  void SetFont(int font);
  AtlasState* GetState() { return &states[nstates - 1]; }
  void PushState();

  // Vertical metrics of the current font at the current size (pixels); 0 without a font.
  void VertMetrics(float* ascender, float* descender, float* lineh);
  void LineBounds(float y, float* miny, float* maxy);
  float TextBounds(float x, float y, const char* str, const char* end, float* bounds);
  int TextIterInit(TextIterator* iter, float x, float y, const char* str, const char* end, int bitmapOption);
  int TextIterNext(TextIterator* iter, GlyphQuad* quad);

  // Texels changed since the last call: copies the rect (min x, min y, max x, max y), resets it.
  int ValidateTexture(int* dirty);
  const unsigned char* GetTextureData(int* width, int* height) const;

  // Internals, reachable for tests.
  AtlasGlyph* GetGlyph(AtlasFont* font, uint32_t codepoint, int16_t isize, int16_t iblur, int bitmapOption);
  void GetQuad(AtlasFont* font, int prevGlyphIndex, AtlasGlyph* glyph, float scale, float spacing, float* x,
               float* y, GlyphQuad* q);
  float VerticalAlignOffset(AtlasFont* font, int align, int16_t isize) const;
  int AddRect(int rw, int rh, int* rx, int* ry);
  int AddSkylineLevel(int idx, int x, int y, int w, int h);
  int InsertNode(int idx, int x, int y, int w);
  void* ScratchAlloc(int32_t size);
  // Room for two more blocks; a refusal is reported as a failed allocation of both would be.
  bool ScratchHasRoom(int32_t first, int32_t second);
  // One-pole blur passes over a w x h block (alpha in 1/65536, 7 bits of accumulator precision).
  static void BlurRows(unsigned char* dst, int w, int h, int dstStride, int alpha);
  static void BlurColumns(unsigned char* dst, int w, int h, int dstStride, int alpha);
};

} // namespace ifx::igraphics
