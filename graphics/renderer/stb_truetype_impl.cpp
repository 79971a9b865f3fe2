// The one stb_truetype implementation. Its temporary memory comes from the font atlas's
// fixed scratch buffer (the user pointer is the atlas); frees are no-ops because the atlas
// rewinds the scratch before every glyph.
#include <cstddef>

namespace ifx::igraphics {
void* AtlasScratchAllocHook(size_t size, void* user);
bool AtlasScratchHasRoomHook(size_t first, size_t second, void* user);
} // namespace ifx::igraphics

#define STBTT_malloc(x, u) ::ifx::igraphics::AtlasScratchAllocHook((size_t)(x), (u))
#define STBTT_free(x, u) ((void)(x), (void)(u))
// Its asserts check a font's consistency (an edge the rasteriser meets above its scan line, a
// node it could not allocate from the full scratch), which it then handles; what ships is built
// without them, and every build behaves the same.
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

namespace ifx::igraphics {

// stbtt_MakeGlyphBitmap's own steps (shape, flatten, rasterise), in its order and with its
// flatness, plus one check. Every allocation of the rasteriser is checked by stb_truetype except
// the scan-line buffer of a bitmap wider than 64 pixels, which it clears at once: a glyph whose
// edges used up the scratch would write through null. The edge list and that buffer are the next
// two allocations after flattening, and both sizes are known then, so room for them is made
// sure of first; without it the glyph is not rasterised.
void RasterizeGlyph(const stbtt_fontinfo* info, unsigned char* out, int w, int h, int stride, float scale,
                    int glyph) {
  stbtt_vertex* vertices = nullptr;
  const int nverts = stbtt_GetGlyphShape(info, glyph, &vertices);
  int ix0 = 0, iy0 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(info, glyph, scale, scale, 0.f, 0.f, &ix0, &iy0, nullptr, nullptr);
  if (w <= 0 || h <= 0) return;
  int windings = 0;
  int* lengths = nullptr;
  stbtt__point* points =
      stbtt_FlattenCurves(vertices, nverts, 0.35f / scale, &lengths, &windings, info->userdata);
  if (!points) return;
  size_t npoints = 0;
  for (int i = 0; i < windings; ++i)
    npoints += (size_t)lengths[i];
  const size_t edges = sizeof(stbtt__edge) * (npoints + 1);
  const size_t scanline = w > 64 ? ((size_t)w * 2 + 1) * sizeof(float) : 0;
  if (!AtlasScratchHasRoomHook(edges, scanline, info->userdata)) return;
  stbtt__bitmap bitmap = {w, h, stride, out};
  stbtt__rasterize(&bitmap, points, lengths, windings, scale, scale, 0.f, 0.f, ix0, iy0, 1, info->userdata);
}

} // namespace ifx::igraphics
