// Text and image decoding of the vector renderer.
#include "graphics/renderer/vector_context.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/renderer/image_check.h"
#include "stb_image.h"

namespace ifx::igraphics {

namespace {

// Word-breaking classes: whitespace, line breaks, ordinary characters, and ideographs or syllables
// that allow a break before each one.
enum CodepointType { kSpace, kNewline, kChar, kCJKChar };

// Rounds a to the nearest multiple of d, with halves rounding up for positive a. For example,
// 1.234 with d = 0.01 gives int(123.9) = 123, which is 1.23.
float Quantize(float a, float d) {
  return (float)(int)(a / d + 0.5f) * d;
}

// prev is the previous codepoint, so a \r\n or \n\r pair counts as only one newline: its second
// half is treated as a space.
CodepointType Classify(uint32_t cp, uint32_t prev) {
  switch (cp) {
  case 9:      // \t
  case 11:     // \v
  case 12:     // \f
  case 32:     // space
  case 0x00a0: // no-break space
    return kSpace;
  case 10: // \n
    return prev == 13 ? kSpace : kNewline;
  case 13: // \r
    return prev == 10 ? kSpace : kNewline;
  case 0x0085: // next line
    return kNewline;
  default:
    // Ideographs, CJK punctuation and kana, fullwidth forms, and Hangul jamo and syllables count
    // as kCJKChar, so a row may break before any of them.
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
        (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) || (cp >= 0xAC00 && cp <= 0xD7AF))
      return kCJKChar;
    return kChar;
  }
}

// The atlas measures and rasterises in device pixels: the state's font settings, scaled.
void ApplyFontState(FontAtlas* fs, const VectorState& state, float scale) {
  fs->SetSize(state.fontSize * scale);
  fs->SetSpacing(state.letterSpacing * scale);
  fs->SetBlur(state.fontBlur * scale);
  fs->SetAlign(state.textAlign);
  fs->SetFont(state.fontId);
}

} // namespace

void VectorContext::SetFontSize(float size) {
  GetState()->fontSize = size;
}
void VectorContext::SetFontBlur(float blur) {
  GetState()->fontBlur = blur;
}
void VectorContext::SetLetterSpacing(float spacing) {
  GetState()->letterSpacing = spacing;
}
void VectorContext::SetTextLineHeight(float lineHeight) {
  GetState()->lineHeight = lineHeight;
}
void VectorContext::SetTextAlign(int align) {
  GetState()->textAlign = align;
}
void VectorContext::SetFontFaceId(int font) {
  GetState()->fontId = font;
}

// The mean length of the transform's two axis vectors, rounded to 0.01 and capped at 4. For
// example, Scale(2, 3) gives (2 + 3) / 2 = 2.5.
float VectorContext::GetFontScale() {
  const float* t = GetState()->xform;
  float sx = std::sqrt(t[0] * t[0] + t[2] * t[2]);
  float sy = std::sqrt(t[1] * t[1] + t[3] * t[3]);
  float s = (sx + sy) * 0.5f;
  // A NaN fails both comparisons, so it returns 0, which callers take as "draw nothing".
  if (!(s < 4.0f)) return s >= 4.0f ? 4.0f : 0.0f; // huge or not a number
  float q = Quantize(s, 0.01f);
  return q < 4.0f ? q : 4.0f;
}

// dirty is the changed rectangle as x0, y0, x1, y1. Only that rectangle is uploaded to the current
// atlas image, as width x1 - x0 by height y1 - y0.
void VectorContext::FlushTextTexture() {
  int dirty[4];
  if (fs->ValidateTexture(dirty)) {
    int fontImage = fontImages[fontImageIdx];
    if (fontImage != 0) {
      int iw, ih;
      const unsigned char* data = fs->GetTextureData(&iw, &ih);
      params.renderUpdateTexture(params.user, fontImage, dirty[0], dirty[1], dirty[2] - dirty[0],
                                 dirty[3] - dirty[1], data);
    }
  }
}

// Moves to the next font image slot and returns 0 once the last of the kMaxFontImages slots is in
// use. Pending glyphs are flushed first, because the atlas is reset afterwards.
int VectorContext::AllocTextAtlas() {
  FlushTextTexture();
  if (fontImageIdx >= kMaxFontImages - 1) return 0;
  int iw = 0, ih = 0;
  // A slot that already holds an image is reused at its current size.
  if (fontImages[fontImageIdx + 1] != 0) {
    ImageSize(fontImages[fontImageIdx + 1], &iw, &ih);
  } else {
    ImageSize(fontImages[fontImageIdx], &iw, &ih);
    // The smaller side of the current image is doubled, so 512x512 becomes 1024x512. If either
    // side then exceeds 2048, both become 2048.
    if (iw <= ih)
      iw *= 2;
    else
      ih *= 2;
    if (iw > kMaxFontImageSize || ih > kMaxFontImageSize) iw = ih = kMaxFontImageSize;
    fontImages[fontImageIdx + 1] = params.renderCreateTexture(params.user, kTextureAlpha, iw, ih, 0, nullptr);
    if (fontImages[fontImageIdx + 1] == 0) return 0;
  }
  ++fontImageIdx;
  fs->ResetAtlas(iw, ih);
  return 1;
}

// Draws glyph quads with a copy of the fill paint: its image is the current atlas image and both
// alpha values are scaled by the global alpha.
void VectorContext::RenderText(Vertex* verts, int nverts) {
  if (nverts <= 0) return;
  VectorState* state = GetState();
  VectorPaint paint = state->fill;
  paint.image = fontImages[fontImageIdx];
  paint.innerColor.a *= state->alpha;
  paint.outerColor.a *= state->alpha;
  params.renderTriangles(params.user, &paint, state->composite, &state->scissor, verts, nverts, fringeWidth);
  drawCallCount++;
  textTriCount += nverts / 3;
}

float VectorContext::Text(float x, float y, const char* string, const char* end) {
  if (!string) return x;
  if (!end) end = string + std::strlen(string);
  VectorState* state = GetState();
  if (state->fontId == -1) return x;

  // Glyphs are laid out in device pixels. Each quad corner is later divided by scale and passed
  // through the state transform.
  float scale = GetFontScale() * devicePxRatio;
  if (!(scale > 0.0f)) return x; // a degenerate transform draws nothing
  float invscale = 1.0f / scale;

  ApplyFontState(fs, *state, scale);

  int nbytes = (int)(end - string);
  // One glyph takes at least one byte, so six vertices per byte are enough. For example, "ab"
  // reserves 12.
  int cverts = (nbytes > 2 ? nbytes : 2) * 6;
  // Glyph vertices live in the path cache's vertex array; the path itself is unaffected.
  Vertex* verts = AllocTempVerts(cverts);
  if (!verts) return x;
  int nverts = 0;

  TextIterator iter, prevIter;
  GlyphQuad q;
  // The pen starts at (x, y) scaled into device pixels.
  if (!fs->TextIterInit(&iter, x * scale, y * scale, string, end, kGlyphBitmapRequired)) return x;
  prevIter = iter;
  while (fs->TextIterNext(&iter, &q)) {
    // A prevGlyphIndex of -1 means the glyph could not be placed in the atlas.
    if (iter.prevGlyphIndex == -1) {
      if (iter.isize < 2) break; // too small to rasterise
      // The atlas is full: draw what is gathered, move on to a larger atlas image and retry.
      if (nverts != 0) {
        RenderText(verts, nverts);
        nverts = 0;
      }
      if (!AllocTextAtlas()) break;
      // The glyph is re-read from the position before it, now with the fresh atlas.
      iter = prevIter;
      fs->TextIterNext(&iter, &q);
      if (iter.prevGlyphIndex == -1) break;
    }
    prevIter = iter;
    float c[4 * 2];
    TransformPoint(&c[0], &c[1], state->xform, q.x0 * invscale, q.y0 * invscale);
    TransformPoint(&c[2], &c[3], state->xform, q.x1 * invscale, q.y0 * invscale);
    TransformPoint(&c[4], &c[5], state->xform, q.x1 * invscale, q.y1 * invscale);
    TransformPoint(&c[6], &c[7], state->xform, q.x0 * invscale, q.y1 * invscale);
    // Each glyph becomes two triangles: (c0, c2, c1) and (c0, c3, c2), in corner order.
    if (nverts + 6 <= cverts) {
      verts[nverts++] = {c[0], c[1], q.s0, q.t0};
      verts[nverts++] = {c[4], c[5], q.s1, q.t1};
      verts[nverts++] = {c[2], c[3], q.s1, q.t0};
      verts[nverts++] = {c[0], c[1], q.s0, q.t0};
      verts[nverts++] = {c[6], c[7], q.s0, q.t1};
      verts[nverts++] = {c[4], c[5], q.s1, q.t1};
    }
  }

  // The atlas texture is uploaded before the draw, so newly rasterised glyphs are present.
  FlushTextTexture();
  RenderText(verts, nverts);
  // The returned pen position is converted back out of device pixels.
  return iter.nextx / scale;
}

int VectorContext::TextBreakLines(const char* string, const char* end, float breakRowWidth, TextRow* rows,
                                  int maxRows) {
  if (maxRows <= 0 || !rows || !string) return 0;
  VectorState* state = GetState();
  if (state->fontId == -1) return 0;
  if (!end) end = string + std::strlen(string);
  if (string == end) return 0;

  float scale = GetFontScale() * devicePxRatio;
  if (!(scale > 0.0f)) return 0;
  float invscale = 1.0f / scale;

  ApplyFontState(fs, *state, scale);

  // Widths are measured in device pixels, and emit converts them back with invscale.
  breakRowWidth *= scale;

  TextIterator iter, prevIter;
  GlyphQuad q;
  // The layout starts at the origin, so iter.x values are offsets from the text start.
  if (!fs->TextIterInit(&iter, 0, 0, string, end, kGlyphBitmapOptional)) return 0;
  prevIter = iter;

  int nrows = 0;
  const char* rowStart = nullptr;
  const char* rowEnd = nullptr;
  float rowStartX = 0, rowWidth = 0, rowMinX = 0, rowMaxX = 0;
  const char* wordStart = nullptr;
  float wordStartX = 0, wordMinX = 0;
  const char* breakEnd = nullptr;
  float breakWidth = 0, breakMaxX = 0;
  CodepointType type = kSpace, ptype = kSpace;
  uint32_t pcodepoint = 0;

  // Returns true once maxRows rows are written, and each caller then returns at once.
  auto emit = [&](const char* s, const char* e, const char* next, float width, float minx, float maxx) {
    rows[nrows].start = s;
    rows[nrows].end = e;
    rows[nrows].next = next;
    rows[nrows].width = width * invscale;
    rows[nrows].minx = minx * invscale;
    rows[nrows].maxx = maxx * invscale;
    nrows++;
    return nrows >= maxRows;
  };
  // Starts a row at this glyph. minx and maxx are kept relative to the row's start x.
  auto startRow = [&](const TextIterator& it, const GlyphQuad& gq) {
    rowStartX = it.x;
    rowStart = it.str;
    rowEnd = it.next;
    rowWidth = it.nextx - rowStartX;
    rowMinX = gq.x0 - rowStartX;
    rowMaxX = gq.x1 - rowStartX;
    wordStart = it.str;
    wordStartX = it.x;
    wordMinX = gq.x0;
    breakEnd = rowStart;
    breakWidth = 0;
    breakMaxX = 0;
  };

  while (fs->TextIterNext(&iter, &q)) {
    // As in Text, a full atlas is grown once and the glyph is retried.
    if (iter.prevGlyphIndex < 0 && iter.isize >= 2 && AllocTextAtlas()) {
      iter = prevIter;
      fs->TextIterNext(&iter, &q);
    }
    // A glyph without a bitmap still advances the pen, measured as a zero-size quad at the pen
    // position.
    if (iter.prevGlyphIndex < 0) q = GlyphQuad{iter.x, iter.y, 0, 0, iter.x, iter.y, 0, 0};
    prevIter = iter;
    type = Classify(iter.codepoint, pcodepoint);

    if (type == kNewline) {
      // A newline ends the current row. If no row was open, an empty row at the newline is
      // written.
      if (emit(rowStart ? rowStart : iter.str, rowEnd ? rowEnd : iter.str, iter.next, rowWidth, rowMinX,
               rowMaxX))
        return nrows;
      breakEnd = rowStart;
      breakWidth = 0;
      breakMaxX = 0;
      rowStart = nullptr;
      rowEnd = nullptr;
      rowWidth = rowMinX = rowMaxX = 0;
    } else if (!rowStart) {
      // Whitespace at the start of a row is skipped.
      if (type == kChar || type == kCJKChar) startRow(iter, q);
    } else {
      bool isChar = type == kChar || type == kCJKChar;
      bool pChar = ptype == kChar || ptype == kCJKChar;
      if (type == kSpace && pChar) {
        // A break opportunity just after a word.
        breakEnd = iter.str;
        breakWidth = rowWidth;
        breakMaxX = rowMaxX;
      }
      // A new word begins after whitespace, or at each ideograph.
      if (isChar && (ptype == kSpace || type == kCJKChar)) {
        if (type == kCJKChar) {
          // Ideographs may break before any of them.
          breakEnd = iter.str;
          breakWidth = rowWidth;
          breakMaxX = rowMaxX;
        }
        wordStart = iter.str;
        wordStartX = iter.x;
        wordMinX = q.x0;
      }
      if (isChar) {
        float nextWidth = iter.nextx - rowStartX;
        // This character would pass the row width.
        if (nextWidth > breakRowWidth) {
          if (breakEnd == rowStart) {
            // A single word wider than the row: break right before this character.
            if (emit(rowStart, rowEnd, iter.str, rowWidth, rowMinX, rowMaxX)) return nrows;
            startRow(iter, q);
          } else {
            // The row ends at the last break point, and the next row starts with the overflowing
            // word, keeping the width already measured for it. For example, with "hello world" and
            // a width that fits only "hello", the row is "hello" and the next one starts at
            // "world".
            if (emit(rowStart, breakEnd, wordStart, breakWidth, rowMinX, breakMaxX)) return nrows;
            rowStartX = wordStartX;
            rowStart = wordStart;
            rowEnd = iter.next;
            rowWidth = iter.nextx - rowStartX;
            rowMinX = wordMinX - rowStartX;
            rowMaxX = q.x1 - rowStartX;
            breakEnd = rowStart;
            breakWidth = 0;
            breakMaxX = 0;
          }
        } else {
          rowEnd = iter.next;
          rowWidth = nextWidth;
          rowMaxX = q.x1 - rowStartX;
        }
      }
    }
    pcodepoint = iter.codepoint;
    ptype = type;
  }

  // The final row's next points at end.
  if (rowStart) emit(rowStart, rowEnd, end, rowWidth, rowMinX, rowMaxX);
  return nrows;
}

// ---------------------------------------------------------------------------------------------
// Images

int VectorContext::CreateImageFromFile(const char* path, int imageFlags) {
  // Read whole, so a file passes the same checks as bytes from memory.
  std::vector<unsigned char> bytes;
  // Files longer than INT32_MAX bytes are refused, because the size is passed on as an int.
  if (!ReadImageFile(path, bytes) || bytes.size() > static_cast<size_t>(INT32_MAX)) return 0;
  return CreateImageFromMemory(imageFlags, bytes.data(), static_cast<int>(bytes.size()));
}

int VectorContext::CreateImageFromMemory(int imageFlags, const unsigned char* data, int ndata) {
  if (!data || ndata <= 0) return 0;
  int w, h, n;
  // These settings are global to stb_image, so they also affect any other decoding in the process.
  stbi_set_unpremultiply_on_load(1);
  stbi_convert_iphone_png_to_rgb(1);
  // The bytes go through CheckImageForDecoder before stb_image parses them.
  if (!CheckImageForDecoder(data, ndata)) return 0;
  // Decoding always asks for 4 channels, so img is RGBA whatever channel count n the file has.
  unsigned char* img = stbi_load_from_memory(data, ndata, &w, &h, &n, 4);
  if (!img) return 0;
  int image = CreateImageRGBA(w, h, imageFlags, img);
  // The decoded pixels are freed once CreateImageRGBA returns. The result is 0 if the image could
  // not be created.
  stbi_image_free(img);
  return image;
}

} // namespace ifx::igraphics
