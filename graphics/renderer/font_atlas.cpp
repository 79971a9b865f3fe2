/*
 * Keeps TrueType fonts and a single-channel glyph texture for text drawing. AddFontMem checks font
 * bytes before stb_truetype reads them and derives each font's unit metrics. GetGlyph looks glyphs
 * up in a per-font hash keyed by code point, size in tenths of a pixel and blur. It packs missing
 * bitmaps into the texture with a skyline packer and widens a dirty rectangle over them. Text
 * calls read the top of a state stack (font, size, colour, blur, spacing, align), decode UTF-8 and
 * turn each glyph into a quad. Flush hands the dirty texels and buffered vertices to the renderer
 * callbacks. stb_truetype's allocations come from a bump scratch buffer that is emptied per font
 * and per glyph.
 */
#include "graphics/renderer/font_atlas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/utf8.h"
#include "graphics/renderer/font_check.h"

namespace ifx::igraphics {

namespace {

// Scrambles the code point's bits so that neighbouring code points land in different buckets.
// GetGlyph keeps only the low bits as the bucket index.
uint32_t HashInt(uint32_t a) {
  a += ~(a << 15);
  a ^= (a >> 10);
  a += (a << 3);
  a ^= (a >> 6);
  a += ~(a << 11);
  a ^= (a >> 16);
  return a;
}

template <typename T> T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Sizes are kept as 16-bit tenths of a pixel. 12.34 becomes 123 by truncation; zero, negative and
// NaN become 0; anything above 3276.7 is capped at 32767.
int16_t ToTenths(float size) {
  float t = size * 10.0f;
  if (!(t > 0.0f)) return 0; // also catches NaN
  if (t > 32767.0f) return 32767;
  return (int16_t)t;
}

// Truncates blur to whole pixels in 0..kAtlasMaxBlur, so 2.9 becomes 2.
int16_t ToBlur(float blur) {
  if (!(blur > 0.0f)) return 0;
  if (blur > (float)kAtlasMaxBlur) return kAtlasMaxBlur;
  return (int16_t)blur;
}

// ---- skyline packer ------------------------------------------------------------------------

SkylineAtlas* SkylineCreate(int w, int h, int nnodes) {
  // cnodes is the room for nodes and nnodes the number in use. The skyline starts as one node
  // spanning the whole width at height 0. On any allocation failure nothing is kept and null is
  // returned.
  auto* atlas = (SkylineAtlas*)std::calloc(1, sizeof(SkylineAtlas));
  if (!atlas) return nullptr;
  atlas->width = w;
  atlas->height = h;
  atlas->nodes = (SkylineNode*)std::calloc((size_t)nnodes, sizeof(SkylineNode));
  if (!atlas->nodes) {
    std::free(atlas);
    return nullptr;
  }
  atlas->cnodes = nnodes;
  atlas->nnodes = 1;
  atlas->nodes[0] = {0, 0, (int16_t)w};
  return atlas;
}

void SkylineDelete(SkylineAtlas* atlas) {
  if (!atlas) return;
  std::free(atlas->nodes);
  std::free(atlas);
}

void RemoveNode(SkylineAtlas* atlas, int idx) {
  // Shifts every later node down one place to fill the gap.
  if (atlas->nnodes == 0) return;
  for (int i = idx; i < atlas->nnodes - 1; i++)
    atlas->nodes[i] = atlas->nodes[i + 1];
  atlas->nnodes--;
}

// Keeps the node storage and flattens the skyline back to a single node of the new width.
void SkylineReset(SkylineAtlas* atlas, int w, int h) {
  atlas->width = w;
  atlas->height = h;
  atlas->nnodes = 1;
  atlas->nodes[0] = {0, 0, (int16_t)w};
}

// Height at which a w x h rectangle fits at node i, or -1.
int RectFits(const SkylineAtlas* atlas, int i, int w, int h) {
  int x = atlas->nodes[i].x;
  if (x + w > atlas->width) return -1;
  int y = atlas->nodes[i].y;
  // Walks right from node i over as many nodes as the width spans, and the rectangle rests on the
  // tallest of them. For nodes (x 0, y 5, w 4) and (x 4, y 9, w 10), a 6-wide rectangle spans both
  // and rests at y 9. The result is -1 when the walk runs past the last node or the top would
  // exceed the atlas height.
  int spaceLeft = w;
  while (spaceLeft > 0) {
    if (i == atlas->nnodes) return -1;
    if (atlas->nodes[i].y > y) y = atlas->nodes[i].y;
    if (y + h > atlas->height) return -1;
    spaceLeft -= atlas->nodes[i].width;
    ++i;
  }
  return y;
}

void Blur(unsigned char* dst, int w, int h, int dstStride, int blur) {
  if (blur < 1) return;
  // Two passes each way of a one-pole filter approximate a Gaussian. alpha is the filter
  // coefficient in 16.16 fixed point. For blur 2, sigma is about 1.155 and alpha is 65536 * (1 -
  // exp(-2.3 / 2.155)), about 43000.
  float sigma = (float)blur * 0.57735f; // 1 / sqrt(3)
  int alpha = (int)((1 << 16) * (1.0f - std::exp(-2.3f / (sigma + 1.0f))));
  FontAtlas::BlurColumns(dst, w, h, dstStride, alpha);
  FontAtlas::BlurRows(dst, w, h, dstStride, alpha);
  FontAtlas::BlurColumns(dst, w, h, dstStride, alpha);
  FontAtlas::BlurRows(dst, w, h, dstStride, alpha);
}

void FreeFont(AtlasFont* font) {
  if (!font) return;
  std::free(font->glyphs);
  // Font bytes are freed only when the font was given ownership of them.
  if (font->freeData && font->data) std::free(font->data);
  std::free(font);
}

// A size stb_truetype asks of the scratch, as the atlas counts it.
int32_t ScratchSize(size_t size) {
  // Clamping keeps the int32_t cast from turning a huge request negative. The scratch then refuses
  // the request by size.
  return size > (size_t)0x7fff0000 ? 0x7fff0000 : (int32_t)size;
}

// Scratch blocks start at 16-byte offsets.
int64_t ScratchBlock(int32_t size) {
  // Rounds up to a multiple of 16: 1 becomes 16, 16 stays 16, 17 becomes 32. The sum is done in 64
  // bits so a size near the int32 limit cannot overflow.
  return ((int64_t)size + 0xf) & ~(int64_t)0xf;
}

bool FontUsable(FontAtlas* atlas, int index) {
  // A usable font index lies in range, and its slot holds a font that still has data.
  return index >= 0 && index < atlas->nfonts && atlas->fonts[index] && atlas->fonts[index]->data;
}

} // namespace

// ---- skyline and blur passes -----------------------------------------------------------------

int FontAtlas::InsertNode(int idx, int x, int y, int w) {
  // Capacity doubles when it runs out. A failed realloc returns 0 and leaves the skyline as it
  // was. The new node is then slotted in at idx by shifting the rest right.
  if (atlas->nnodes + 1 > atlas->cnodes) {
    int cap = atlas->cnodes == 0 ? 8 : atlas->cnodes * 2;
    auto* nodes = (SkylineNode*)std::realloc(atlas->nodes, sizeof(SkylineNode) * (size_t)cap);
    if (!nodes) return 0;
    atlas->nodes = nodes;
    atlas->cnodes = cap;
  }
  for (int i = atlas->nnodes; i > idx; i--)
    atlas->nodes[i] = atlas->nodes[i - 1];
  atlas->nodes[idx] = {(int16_t)x, (int16_t)y, (int16_t)w};
  atlas->nnodes++;
  return 1;
}

int FontAtlas::AddSkylineLevel(int idx, int x, int y, int w, int h) {
  // The placed rectangle raises the span [x, x+w) to y+h. Following nodes that start inside that
  // span lose their covered left part, or are removed when fully covered. Example: a flat (0, 0,
  // 100) skyline with a 30x10 rectangle at node 0 becomes (0, 10, 30) followed by (30, 0, 70).
  if (!InsertNode(idx, x, y + h, w)) return 0;
  // Trim or drop the nodes the new one now shadows.
  for (int i = idx + 1; i < atlas->nnodes; i++) {
    SkylineNode& prev = atlas->nodes[i - 1];
    SkylineNode& node = atlas->nodes[i];
    if (node.x < prev.x + prev.width) {
      int shrink = prev.x + prev.width - node.x;
      node.x = (int16_t)(node.x + shrink);
      node.width = (int16_t)(node.width - shrink);
      if (node.width <= 0) {
        RemoveNode(atlas, i);
        i--;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  // Neighbours left at the same height merge into one node, so the skyline keeps as few nodes as
  // it can.
  for (int i = 0; i < atlas->nnodes - 1; i++) {
    if (atlas->nodes[i].y == atlas->nodes[i + 1].y) {
      atlas->nodes[i].width = (int16_t)(atlas->nodes[i].width + atlas->nodes[i + 1].width);
      RemoveNode(atlas, i + 1);
      i--;
    }
  }
  return 1;
}

// z carries the running value with 7 fractional bits. Each row is filtered left to right, then
// right to left. The end texels are forced back to 0 so a blurred glyph keeps its empty border.
void FontAtlas::BlurRows(unsigned char* dst, int w, int h, int dstStride, int alpha) {
  for (int y = 0; y < h; y++) {
    int z = 0;
    for (int x = 1; x < w; x++) {
      z += (alpha * (((int)(dst[x]) << 7) - z)) >> 16;
      dst[x] = (unsigned char)(z >> 7);
    }
    dst[w - 1] = 0;
    z = 0;
    for (int x = w - 2; x >= 0; x--) {
      z += (alpha * (((int)(dst[x]) << 7) - z)) >> 16;
      dst[x] = (unsigned char)(z >> 7);
    }
    dst[0] = 0;
    dst += dstStride;
  }
}

// The same filter runs down and then up each column, stepping by the stride. dst++ moves on to the
// next column.
void FontAtlas::BlurColumns(unsigned char* dst, int w, int h, int dstStride, int alpha) {
  for (int x = 0; x < w; x++) {
    int z = 0;
    for (int y = dstStride; y < h * dstStride; y += dstStride) {
      z += (alpha * (((int)(dst[y]) << 7) - z)) >> 16;
      dst[y] = (unsigned char)(z >> 7);
    }
    dst[(h - 1) * dstStride] = 0;
    z = 0;
    for (int y = (h - 2) * dstStride; y >= 0; y -= dstStride) {
      z += (alpha * (((int)(dst[y]) << 7) - z)) >> 16;
      dst[y] = (unsigned char)(z >> 7);
    }
    dst[0] = 0;
    dst++;
  }
}

// stb_truetype's allocation hooks and glyph rasteriser (see stb_truetype_impl.cpp); its frees
// do nothing.
void* AtlasScratchAllocHook(size_t size, void* user) {
  if (!user) return nullptr;
  return ((FontAtlas*)user)->ScratchAlloc(ScratchSize(size));
}

// Checks that two sizes, each rounded to a 16-byte block, both still fit without allocating
// either. A refusal is recorded like a failed allocation.
bool AtlasScratchHasRoomHook(size_t first, size_t second, void* user) {
  return user && ((FontAtlas*)user)->ScratchHasRoom(ScratchSize(first), ScratchSize(second));
}

void RasterizeGlyph(const stbtt_fontinfo* info, unsigned char* out, int w, int h, int stride, float scale,
                    int glyph);

// ---------------------------------------------------------------------------------------------
// Life cycle

FontAtlas* FontAtlas::Create(const AtlasParams& params) {
  // Sizes above 32767 are refused because skyline nodes hold 16-bit coordinates.
  if (params.width <= 0 || params.height <= 0 || params.width > 32767 || params.height > 32767)
    return nullptr;
  // Built in order: scratch, the renderer's texture, skyline, a 4-slot font list, then a zeroed
  // texture. calloc leaves every part not yet built null, so the error path's Delete frees only
  // what exists.
  auto* fs = (FontAtlas*)std::calloc(1, sizeof(FontAtlas));
  if (!fs) return nullptr;
  fs->params = params;
  fs->scratch = (unsigned char*)std::malloc(kAtlasScratchSize);
  if (!fs->scratch) goto error;
  if (fs->params.renderCreate && !fs->params.renderCreate(fs->params.user, params.width, params.height)) {
    fs->params.renderDelete = nullptr; // nothing was created on the other side
    goto error;
  }
  // Starts with room for 256 skyline nodes; InsertNode grows it.
  fs->atlas = SkylineCreate(params.width, params.height, 256);
  if (!fs->atlas) goto error;
  fs->fonts = (AtlasFont**)std::calloc(4, sizeof(AtlasFont*));
  if (!fs->fonts) goto error;
  fs->cfonts = 4;
  fs->nfonts = 0;
  fs->itw = 1.0f / (float)params.width;
  fs->ith = 1.0f / (float)params.height;
  fs->texData = (unsigned char*)std::calloc((size_t)params.width * (size_t)params.height, 1);
  if (!fs->texData) goto error;
  // An empty dirty rectangle is stored with its minimum past its maximum (width, height, 0, 0), so
  // the first area marked replaces it.
  fs->dirtyRect[0] = params.width;
  fs->dirtyRect[1] = params.height;
  fs->dirtyRect[2] = 0;
  fs->dirtyRect[3] = 0;
  {
    int gx, gy;
    // The white patch is the first rectangle packed, and the dirty rectangle is set to cover
    // exactly it.
    if (!fs->AddRect(2, 2, &gx, &gy)) goto error;
    // A solid white patch: shapes drawn through the font texture sample it.
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++)
        fs->texData[(gx + x) + (gy + y) * params.width] = 0xff;
    fs->dirtyRect[0] = gx;
    fs->dirtyRect[1] = gy;
    fs->dirtyRect[2] = gx + 2;
    fs->dirtyRect[3] = gy + 2;
  }
  // Gives GetState a state to return before any setter runs.
  fs->PushState();
  return fs;

error:
  Delete(fs);
  return nullptr;
}

void FontAtlas::Delete(FontAtlas* fs) {
  if (!fs) return;
  // The renderer is asked to delete its texture only when a renderDelete hook is set. Create
  // clears that hook when creating the texture failed.
  if (fs->params.renderDelete) fs->params.renderDelete(fs->params.user);
  for (int i = 0; i < fs->nfonts; ++i)
    FreeFont(fs->fonts[i]);
  SkylineDelete(fs->atlas);
  std::free(fs->fonts);
  std::free(fs->texData);
  std::free(fs->scratch);
  std::free(fs);
}

// ---------------------------------------------------------------------------------------------
// State

void FontAtlas::PushState() {
  // On overflow the stack is left unchanged and the error handler, if any, gets
  // kAtlasStatesOverflow.
  if (nstates >= kAtlasMaxStates) {
    if (handleError) handleError(errorUptr, kAtlasStatesOverflow, 0);
    return;
  }
  // The new top starts as a copy of the one below. Font, size, colour, blur, spacing and align are
  // then reset to defaults.
  if (nstates > 0) states[nstates] = states[nstates - 1];
  nstates++;
  AtlasState* s = GetState();
  s->font = 0;
  s->size = 12.0f;
  s->color = 0xffffffff;
  s->blur = 0;
  s->spacing = 0;
  s->align = kAlignLeft | kAlignBaseline;
}

void FontAtlas::SetSize(float size) {
  // Each setter changes only the top state. The change shows in later text calls until the state
  // is popped.
  GetState()->size = size;
}
void FontAtlas::SetColor(uint32_t color) {
  GetState()->color = color;
}
void FontAtlas::SetSpacing(float spacing) {
  GetState()->spacing = spacing;
}
void FontAtlas::SetBlur(float blur) {
  GetState()->blur = blur;
}
void FontAtlas::SetAlign(int align) {
  GetState()->align = align;
}
void FontAtlas::SetFont(int font) {
  GetState()->font = font;
}

// ---------------------------------------------------------------------------------------------
// Fonts

// stb_truetype trusts its input: CheckFontForRasteriser refuses what it cannot read safely.
int FontAtlas::AddFontMem(const char* name, unsigned char* data, int32_t dataSize, int32_t fontIndex,
                          int freeData) {
  if (!CheckFontForRasteriser(data, dataSize, fontIndex)) {
    if (freeData) std::free(data); // owned data goes with a refused font
    return -1;
  }
  // The font list doubles when full.
  if (nfonts + 1 > cfonts) {
    int cap = cfonts == 0 ? 8 : cfonts * 2;
    auto* list = (AtlasFont**)std::realloc(fonts, sizeof(AtlasFont*) * (size_t)cap);
    if (!list) return -1;
    fonts = list;
    cfonts = cap;
  }
  auto* font = (AtlasFont*)std::calloc(1, sizeof(AtlasFont));
  if (!font) return -1;
  // Each font starts with room for 256 glyphs and an empty hash, with every bucket set to -1.
  font->glyphs = (AtlasGlyph*)std::malloc(sizeof(AtlasGlyph) * 256);
  if (!font->glyphs) {
    std::free(font);
    return -1;
  }
  font->cglyphs = 256;
  font->nglyphs = 0;
  for (int i = 0; i < kAtlasHashSize; ++i)
    font->lut[i] = -1;
  // The slot is taken before the font is read, so the error path can give it back.
  int idx = nfonts++;
  fonts[idx] = font;

  std::strncpy(font->name, name ? name : "", sizeof(font->name) - 1);
  font->name[sizeof(font->name) - 1] = '\0';
  font->data = data;
  font->dataSize = dataSize;
  font->freeData = (uint8_t)freeData;

  // Any scratch use while the font is read starts from an empty buffer.
  nscratch = 0;
  int ascent, descent, lineGap, fh;
  int offset = stbtt_GetFontOffsetForIndex(data, fontIndex);
  // The offset of the chosen face must lie inside the data.
  if (offset < 0 || offset >= dataSize) goto error;
  // stb_truetype passes userdata to the allocation hooks, which is how they reach this atlas's
  // scratch.
  font->info.userdata = this;
  if (!stbtt_InitFont(&font->info, data, offset)) goto error;
  font->info.userdata = this; // initialisation leaves it alone
  stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &lineGap);
  // descent is negative, so fh is the full height. With ascent 800, descent -200 and lineGap 90,
  // fh is 1000, ascender 0.8, descender -0.2 and lineh 1.09.
  fh = ascent - descent;
  // Every size is a fraction of this height; a font without one cannot be scaled.
  if (fh <= 0) goto error;
  font->ascender = (float)ascent / (float)fh;
  font->descender = (float)descent / (float)fh;
  font->lineh = (float)(fh + lineGap) / (float)fh;
  return idx;

error:
  // The caller keeps ownership of data it did not hand over; owned data goes with the font.
  FreeFont(font);
  // The failed font was the last slot, so the font count returns to what it was.
  fonts[idx] = nullptr;
  nfonts--;
  return -1;
}

// Returns the index of the first font whose stored name matches exactly, or -1. Stored names are
// cut to the name buffer.
int FontAtlas::FindFont(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < nfonts; i++)
    if (std::strcmp(fonts[i]->name, name) == 0) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Packing and glyphs

void* FontAtlas::ScratchAlloc(int32_t size) {
  if (size < 0) return nullptr;
  // Bump allocation: with nscratch 40 and size 20, the block is 32 bytes, scratch + 40 is returned
  // and nscratch becomes 72. Nothing is freed until nscratch is reset.
  int64_t used = (int64_t)nscratch + ScratchBlock(size);
  if (used > kAtlasScratchSize) {
    // scratchRefused lets GetGlyph spot a rasteriser that ran short. The handler gets the total
    // that would have been used.
    scratchRefused = 1;
    if (handleError) handleError(errorUptr, kAtlasScratchFull, (int)used);
    return nullptr;
  }
  unsigned char* p = scratch + nscratch;
  nscratch = (int32_t)used;
  return p;
}

bool FontAtlas::ScratchHasRoom(int32_t first, int32_t second) {
  if (first < 0 || second < 0) return false;
  int64_t used = (int64_t)nscratch + ScratchBlock(first) + ScratchBlock(second);
  if (used <= kAtlasScratchSize) return true;
  scratchRefused = 1;
  if (handleError) handleError(errorUptr, kAtlasScratchFull, (int)used);
  return false;
}

int FontAtlas::AddRect(int rw, int rh, int* rx, int* ry) {
  // The node that gives the lowest top edge wins, and ties go to the narrower node. Returns 0 when
  // nothing fits or the skyline cannot take another node; the outputs are written only on success.
  int besth = atlas->height, bestw = atlas->width, besti = -1;
  int bestx = -1, besty = -1;
  for (int i = 0; i < atlas->nnodes; i++) {
    int y = RectFits(atlas, i, rw, rh);
    if (y != -1) {
      if (y + rh < besth || (y + rh == besth && atlas->nodes[i].width < bestw)) {
        besti = i;
        bestw = atlas->nodes[i].width;
        besth = y + rh;
        bestx = atlas->nodes[i].x;
        besty = y;
      }
    }
  }
  if (besti == -1) return 0;
  if (!AddSkylineLevel(besti, bestx, besty, rw, rh)) return 0;
  *rx = bestx;
  *ry = besty;
  return 1;
}

AtlasGlyph* FontAtlas::GetGlyph(AtlasFont* font, uint32_t codepoint, int16_t isize, int16_t iblur,
                                int bitmapOption) {
  // Sizes below 0.2 px get no glyph.
  if (isize < 2) return nullptr;
  // The scratch is emptied for each glyph, and scratchRefused is reset so it reflects only this
  // glyph's rasterising.
  nscratch = 0;
  scratchRefused = 0;
  if (iblur > kAtlasMaxBlur) iblur = kAtlasMaxBlur;
  if (iblur < 0) iblur = 0;
  // Padding covers the blur spread plus the empty border texel. A 10x12 bitmap box with blur 3
  // gets pad 5 and a 20x22 rectangle.
  int pad = iblur + 2;

  uint32_t h = HashInt(codepoint) & (kAtlasHashSize - 1);
  int reuse = -1;
  for (int i = font->lut[h]; i != -1; i = font->glyphs[i].next) {
    AtlasGlyph& g = font->glyphs[i];
    if (g.codepoint == codepoint && g.size == isize && g.blur == iblur) {
      // A metrics-only entry (x0 and y0 still -1, left by kGlyphBitmapOptional) satisfies only
      // optional requests. A required request reuses it and gives it a bitmap.
      if (bitmapOption == kGlyphBitmapOptional || (g.x0 >= 0 && g.y0 >= 0)) return &g;
      reuse = i; // known metrics, bitmap still missing
      break;
    }
  }

  font->info.userdata = this;
  // stb_truetype returns glyph 0 for a code point the font lacks, so that glyph is measured and
  // drawn instead.
  int g = stbtt_FindGlyphIndex(&font->info, (int)codepoint);
  float size = (float)isize / 10.0f;
  float scale = stbtt_ScaleForPixelHeight(&font->info, size);
  int advance, lsb, x0, y0, x1, y1;
  stbtt_GetGlyphHMetrics(&font->info, g, &advance, &lsb);
  stbtt_GetGlyphBitmapBox(&font->info, g, scale, scale, &x0, &y0, &x1, &y1);
  // The box is the font's own claim: an inverted one has no area.
  if (x1 < x0) x1 = x0;
  if (y1 < y0) y1 = y0;
  int gw = x1 - x0 + pad * 2;
  int gh = y1 - y0 + pad * 2;

  int gx = -1, gy = -1;
  if (bitmapOption == kGlyphBitmapRequired) {
    if (!AddRect(gw, gh, &gx, &gy)) {
      // With no handler, a full atlas means no glyph. A handler gets one chance to make room, and
      // packing is tried once more.
      if (!handleError) return nullptr;
      int before = font->nglyphs;
      handleError(errorUptr, kAtlasFull, 0);
      if (font->nglyphs < before || reuse >= font->nglyphs) reuse = -1; // the callback reset the atlas
      if (!AddRect(gw, gh, &gx, &gy)) return nullptr;
    }
  }

  AtlasGlyph* glyph;
  // New entries go to the front of their bucket's chain.
  if (reuse == -1) {
    if (font->nglyphs + 1 > font->cglyphs) {
      int cap = font->cglyphs == 0 ? 8 : font->cglyphs * 2;
      auto* glyphs = (AtlasGlyph*)std::realloc(font->glyphs, sizeof(AtlasGlyph) * (size_t)cap);
      if (!glyphs) return nullptr;
      font->glyphs = glyphs;
      font->cglyphs = cap;
    }
    int idx = font->nglyphs++;
    glyph = &font->glyphs[idx];
    std::memset(glyph, 0, sizeof(AtlasGlyph));
    glyph->codepoint = codepoint;
    glyph->size = isize;
    glyph->blur = iblur;
    glyph->next = font->lut[h];
    font->lut[h] = idx;
  } else {
    glyph = &font->glyphs[reuse];
  }
  glyph->index = g;
  // For metrics-only entries gx and gy stay -1, which marks them as having no bitmap.
  glyph->x0 = (int16_t)gx;
  glyph->y0 = (int16_t)gy;
  glyph->x1 = (int16_t)(glyph->x0 + gw);
  glyph->y1 = (int16_t)(glyph->y0 + gh);
  // The advance is stored in tenths of a pixel, clamped to int16. Scale 0.012 with advance 1000
  // gives 12 px, stored as 120.
  glyph->xadv = (int16_t)std::fmax(-32768.f, std::fmin(32767.f, scale * (float)advance * 10.0f));
  // Offsets include the padding, so the quad covers the padded rectangle.
  glyph->xoff = (int16_t)(x0 - pad);
  glyph->yoff = (int16_t)(y0 - pad);
  if (bitmapOption == kGlyphBitmapOptional) return glyph;

  const int stride = params.width;
  // The bitmap is drawn inside the padding, at the glyph's unpadded size.
  unsigned char* dst = &texData[(glyph->x0 + pad) + (glyph->y0 + pad) * stride];
  RasterizeGlyph(&font->info, dst, gw - pad * 2, gh - pad * 2, stride, scale, g);
  if (scratchRefused) {
    // The rasteriser went without some of its memory: what it drew is not the glyph.
    for (int y = 0; y < gh - pad * 2; y++)
      std::memset(dst + y * stride, 0, (size_t)(gw - pad * 2));
  }

  // Keep a one-texel empty border round every glyph so filtering never bleeds between them.
  dst = &texData[glyph->x0 + glyph->y0 * stride];
  for (int y = 0; y < gh; y++) {
    dst[y * stride] = 0;
    dst[gw - 1 + y * stride] = 0;
  }
  for (int x = 0; x < gw; x++) {
    dst[x] = 0;
    dst[x + (gh - 1) * stride] = 0;
  }

  // The blur spreads ink into the padding around the bitmap, which is why pad grows with iblur.
  if (iblur > 0) {
    Blur(&texData[glyph->x0 + glyph->y0 * stride], gw, gh, stride, iblur);
  }

  // Widens the dirty rectangle to take in this glyph's whole rectangle.
  if (glyph->x0 < dirtyRect[0]) dirtyRect[0] = glyph->x0;
  if (glyph->y0 < dirtyRect[1]) dirtyRect[1] = glyph->y0;
  if (glyph->x1 > dirtyRect[2]) dirtyRect[2] = glyph->x1;
  if (glyph->y1 > dirtyRect[3]) dirtyRect[3] = glyph->y1;
  return glyph;
}

void FontAtlas::GetQuad(AtlasFont* font, int prevGlyphIndex, AtlasGlyph* glyph, float scale, float spacing,
                        float* x, float* y, GlyphQuad* q) {
  if (prevGlyphIndex != -1) {
    // Kerning against the previous glyph plus the state's spacing moves the pen, rounded to whole
    // pixels.
    float adv = (float)stbtt_GetGlyphKernAdvance(&font->info, prevGlyphIndex, glyph->index) * scale;
    *x += std::trunc(adv + spacing + 0.5f);
  }
  // Inset by the empty border texel.
  float xoff = (float)(int16_t)(glyph->xoff + 1);
  float yoff = (float)(int16_t)(glyph->yoff + 1);
  float x0 = (float)(glyph->x0 + 1);
  float y0 = (float)(glyph->y0 + 1);
  float x1 = (float)(glyph->x1 - 1);
  float y1 = (float)(glyph->y1 - 1);

  // With a top-left origin y grows downwards, so the quad extends down from the offset. Otherwise
  // y0 is above y1 and the offset is subtracted.
  if (params.flags & kAtlasZeroTopLeft) {
    float rx = std::trunc(*x + xoff);
    float ry = std::trunc(*y + yoff);
    q->x0 = rx;
    q->y0 = ry;
    q->x1 = rx + x1 - x0;
    q->y1 = ry + y1 - y0;
  } else {
    float rx = std::trunc(*x + xoff);
    float ry = std::trunc(*y - yoff);
    q->x0 = rx;
    q->y0 = ry;
    q->x1 = rx + x1 - x0;
    q->y1 = ry - y1 + y0;
  }
  // Texture coordinates are the inset rectangle divided by the texture size.
  q->s0 = x0 * itw;
  q->t0 = y0 * ith;
  q->s1 = x1 * itw;
  q->t1 = y1 * ith;
  *x += std::trunc((float)glyph->xadv / 10.0f + 0.5f);
}

// The first flag set among top, middle, baseline and bottom decides. ascender and descender are
// fractions of the size, and the sign flips for a bottom-left origin. With ascender 0.8 at size
// 12, top alignment moves the pen 9.6 px.
float FontAtlas::VerticalAlignOffset(AtlasFont* font, int align, int16_t isize) const {
  float f = (float)isize / 10.0f;
  float sign = (params.flags & kAtlasZeroTopLeft) ? 1.0f : -1.0f;
  if (align & kAlignTop) return sign * font->ascender * f;
  if (align & kAlignMiddle) return sign * (font->ascender + font->descender) / 2.0f * f;
  if (align & kAlignBaseline) return 0.0f;
  if (align & kAlignBottom) return sign * font->descender * f;
  return 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Text

int FontAtlas::TextIterInit(TextIterator* iter, float x, float y, const char* str, const char* end,
                            int bitmapOption) {
  // The iterator is zeroed first, so a 0 return leaves nothing to iterate. That happens for null
  // text or a state font that is not usable.
  std::memset(iter, 0, sizeof(*iter));
  if (!str) return 0;
  AtlasState* state = GetState();
  if (!FontUsable(this, state->font)) return 0;
  iter->font = fonts[state->font];
  iter->isize = ToTenths(state->size);
  iter->iblur = ToBlur(state->blur);
  iter->scale = stbtt_ScaleForPixelHeight(&iter->font->info, (float)iter->isize / 10.0f);

  if (state->align & kAlignLeft) {
    // as is
  } else if (state->align & kAlignRight) {
    // Right and centre alignment measure the text first through TextBounds, which may add
    // metrics-only glyph entries.
    float width = TextBounds(x, y, str, end, nullptr);
    x -= width;
  } else if (state->align & kAlignCenter) {
    float width = TextBounds(x, y, str, end, nullptr);
    x -= width * 0.5f;
  }
  y += VerticalAlignOffset(iter->font, state->align, iter->isize);
  // A null end means the text runs to its terminating NUL.
  if (!end) end = str + std::strlen(str);

  iter->x = iter->nextx = x;
  iter->y = iter->nexty = y;
  iter->spacing = state->spacing;
  iter->str = str;
  iter->next = str;
  iter->end = end;
  iter->codepoint = 0;
  iter->prevGlyphIndex = -1;
  iter->bitmapOption = bitmapOption;
  return 1;
}

int FontAtlas::TextIterNext(TextIterator* iter, GlyphQuad* quad) {
  // Each call handles one code point. x and y give the pen before the glyph, nextx and nexty the
  // pen after it.
  iter->str = iter->next;
  if (iter->str >= iter->end) return 0;
  const Utf8Step step = DecodeUtf8(iter->str, iter->end);
  iter->utf8state = 0;
  if (step.status == Utf8Status::kTruncated) {
    // The text stops inside a sequence: nothing to draw for it.
    iter->next = iter->end;
    return 0;
  }
  const uint32_t cp = step.cp; // U+FFFD for a broken sequence
  const char* next = iter->str + step.length;
  iter->codepoint = cp;
  iter->x = iter->nextx;
  iter->y = iter->nexty;
  AtlasGlyph* glyph = GetGlyph(iter->font, cp, iter->isize, iter->iblur, iter->bitmapOption);
  // Without a glyph the quad is left untouched but the call still returns 1. prevGlyphIndex
  // becomes -1, so no kerning is applied across the gap.
  if (glyph)
    GetQuad(iter->font, iter->prevGlyphIndex, glyph, iter->scale, iter->spacing, &iter->nextx, &iter->nexty,
            quad);
  iter->prevGlyphIndex = glyph ? glyph->index : -1;
  iter->next = next;
  return 1;
}

// Measures with metrics-only glyphs, so the texture is never written. Returns the pen advance;
// bounds, when given, gets the box spanning the start point and every quad, shifted by the
// alignment as TextIterInit would shift the pen.
float FontAtlas::TextBounds(float x, float y, const char* str, const char* end, float* bounds) {
  if (!str) return 0;
  AtlasState* state = GetState();
  if (!FontUsable(this, state->font)) return 0;
  AtlasFont* font = fonts[state->font];
  int16_t isize = ToTenths(state->size);
  int16_t iblur = ToBlur(state->blur);
  float scale = stbtt_ScaleForPixelHeight(&font->info, (float)isize / 10.0f);

  y += VerticalAlignOffset(font, state->align, isize);
  float minx = x, maxx = x, miny = y, maxy = y;
  float startx = x;
  if (!end) end = str + std::strlen(str);

  int prevGlyphIndex = -1;
  const char* p = str;
  while (p < end) {
    const Utf8Step step = DecodeUtf8(p, end);
    if (step.status == Utf8Status::kTruncated) break;
    const uint32_t cp = step.cp;
    p += step.length;
    AtlasGlyph* glyph = GetGlyph(font, cp, isize, iblur, kGlyphBitmapOptional);
    if (glyph) {
      GlyphQuad q;
      GetQuad(font, prevGlyphIndex, glyph, scale, state->spacing, &x, &y, &q);
      if (q.x0 < minx) minx = q.x0;
      if (q.x1 > maxx) maxx = q.x1;
      // In bottom-left mode y1 lies below y0, so the two swap roles for the vertical extent.
      if (params.flags & kAtlasZeroTopLeft) {
        if (q.y0 < miny) miny = q.y0;
        if (q.y1 > maxy) maxy = q.y1;
      } else {
        if (q.y1 < miny) miny = q.y1;
        if (q.y0 > maxy) maxy = q.y0;
      }
    }
    prevGlyphIndex = glyph ? glyph->index : -1;
  }

  float advance = x - startx;
  if (state->align & kAlignLeft) {
    // as is
  } else if (state->align & kAlignRight) {
    minx -= advance;
    maxx -= advance;
  } else if (state->align & kAlignCenter) {
    minx -= advance * 0.5f;
    maxx -= advance * 0.5f;
  }
  if (bounds) {
    bounds[0] = minx;
    bounds[1] = miny;
    bounds[2] = maxx;
    bounds[3] = maxy;
  }
  return advance;
}

// Scaled by the size after rounding to tenths. Every output is 0 when the state font is not
// usable.
void FontAtlas::VertMetrics(float* ascender, float* descender, float* lineh) {
  AtlasState* state = GetState();
  float a = 0, d = 0, l = 0;
  if (FontUsable(this, state->font)) {
    AtlasFont* font = fonts[state->font];
    float size = (float)ToTenths(state->size) / 10.0f;
    a = font->ascender * size;
    d = font->descender * size;
    l = font->lineh * size;
  }
  if (ascender) *ascender = a;
  if (descender) *descender = d;
  if (lineh) *lineh = l;
}

void FontAtlas::LineBounds(float y, float* miny, float* maxy) {
  AtlasState* state = GetState();
  // Without a usable font miny and maxy are left as they were.
  if (!FontUsable(this, state->font)) return;
  AtlasFont* font = fonts[state->font];
  int16_t isize = ToTenths(state->size);
  float f = (float)isize / 10.0f;
  y += VerticalAlignOffset(font, state->align, isize);
  if (params.flags & kAtlasZeroTopLeft) {
    *miny = y - font->ascender * f;
    *maxy = *miny + font->lineh * f;
  } else {
    *maxy = y + font->descender * f;
    *miny = *maxy - font->lineh * f;
  }
}

// ---------------------------------------------------------------------------------------------
// Texture

int FontAtlas::ValidateTexture(int* dirty) {
  if (dirtyRect[0] < dirtyRect[2] && dirtyRect[1] < dirtyRect[3]) {
    dirty[0] = dirtyRect[0];
    dirty[1] = dirtyRect[1];
    dirty[2] = dirtyRect[2];
    dirty[3] = dirtyRect[3];
    dirtyRect[0] = params.width;
    dirtyRect[1] = params.height;
    dirtyRect[2] = 0;
    dirtyRect[3] = 0;
    return 1;
  }
  return 0;
}

const unsigned char* FontAtlas::GetTextureData(int* width, int* height) const {
  if (width) *width = params.width;
  if (height) *height = params.height;
  return texData;
}

void FontAtlas::Flush() {
  // The changed texels go to the renderer before the buffered vertices are drawn, so those
  // vertices sample up-to-date glyphs.
  if (dirtyRect[0] < dirtyRect[2] && dirtyRect[1] < dirtyRect[3]) {
    if (params.renderUpdate) params.renderUpdate(params.user, dirtyRect, texData);
    dirtyRect[0] = params.width;
    dirtyRect[1] = params.height;
    dirtyRect[2] = 0;
    dirtyRect[3] = 0;
  }
  if (nverts > 0) {
    if (params.renderDraw) params.renderDraw(params.user, verts, tcoords, colors, nverts);
    nverts = 0;
  }
}

int FontAtlas::ResetAtlas(int width, int height) {
  // Pending updates and vertices are flushed before anything changes. A refused resize returns 0
  // with the atlas as it was.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return 0;
  Flush();
  if (params.renderResize && !params.renderResize(params.user, width, height)) return 0;
  auto* data = (unsigned char*)std::realloc(texData, (size_t)width * (size_t)height);
  if (!data) return 0;
  texData = data;
  std::memset(texData, 0, (size_t)width * (size_t)height);
  SkylineReset(atlas, width, height);

  dirtyRect[0] = width;
  dirtyRect[1] = height;
  dirtyRect[2] = 0;
  dirtyRect[3] = 0;
  // Every font's glyph list is emptied but the fonts themselves are kept. Glyph entries are then
  // reused from index 0.
  for (int i = 0; i < nfonts; i++) {
    AtlasFont* font = fonts[i];
    font->nglyphs = 0;
    for (int j = 0; j < kAtlasHashSize; j++)
      font->lut[j] = -1;
  }
  params.width = width;
  params.height = height;
  itw = 1.0f / (float)width;
  ith = 1.0f / (float)height;

  int gx, gy;
  // The white patch is packed again, as in Create.
  if (AddRect(2, 2, &gx, &gy)) {
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 2; x++)
        texData[(gx + x) + (gy + y) * width] = 0xff;
    if (gx < dirtyRect[0]) dirtyRect[0] = gx;
    if (gy < dirtyRect[1]) dirtyRect[1] = gy;
    if (gx + 2 > dirtyRect[2]) dirtyRect[2] = gx + 2;
    if (gy + 2 > dirtyRect[3]) dirtyRect[3] = gy + 2;
  }
  return 1;
}

} // namespace ifx::igraphics
