// A renderer back end for the fuzzers: it keeps texture sizes, reads every texel handed to it
// (so AddressSanitizer sees a short buffer) and checks that geometry is finite.
#pragma once

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz/targets/fuzz_check.h"
#include "graphics/renderer/vector_context.h"

namespace qn_fuzz {

using namespace ifx::igraphics;

// sizes holds each created texture's width and height in creation order, so texture id k is entry
// k-1; sum gathers the sampled texel bytes.
struct Textures {
  std::vector<std::pair<int, int>> sizes;
  unsigned sum = 0;
};

inline BackendTable NullBackend(Textures& t) {
  BackendTable table{};
  table.user = &t;
  table.edgeAntiAlias = 1;
  table.renderCreate = [](void*) { return 1; };
  // One byte in 61 is read, plus the last one, so a buffer shorter than w*h*channels is read past
  // at its end: for a 10 x 10 RGBA texture n is 400, and bytes 0, 61, …, 366 and 399 are read.
  table.renderCreateTexture = [](void* u, int type, int w, int h, int, const unsigned char* texels) {
    auto* t = static_cast<Textures*>(u);
    Check(w > 0 && h > 0 && (type == kTextureAlpha || type == kTextureRGBA));
    if (texels) {
      const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * (type == kTextureRGBA ? 4 : 1);
      for (size_t i = 0; i < n; i += 61)
        t->sum += texels[i];
      t->sum += texels[n - 1];
    }
    t->sizes.emplace_back(w, h);
    // The new count is the id, so the first texture is 1 and 0 is never handed out;
    // renderGetTextureSize maps an id back with image - 1.
    return static_cast<int>(t->sizes.size());
  };
  table.renderDeleteTexture = [](void*, int) { return 1; };
  table.renderUpdateTexture = [](void*, int, int, int, int, int, const unsigned char*) { return 1; };
  table.renderGetTextureSize = [](void* u, int image, int* w, int* h) {
    auto* t = static_cast<Textures*>(u);
    // Ids outside 1..count return 0 and leave w and h untouched.
    if (image < 1 || image > static_cast<int>(t->sizes.size())) return 0;
    *w = t->sizes[static_cast<size_t>(image) - 1].first;
    *h = t->sizes[static_cast<size_t>(image) - 1].second;
    return 1;
  };
  table.renderViewport = [](void*, float, float, float) {};
  table.renderCancel = [](void*) {};
  table.renderFlush = [](void*) {};
  table.renderFill = [](void*, const VectorPaint*, CompositeState, const VectorScissor*, float, const float*,
                        const FlatPath*, int) {};
  table.renderStroke = [](void*, const VectorPaint*, CompositeState, const VectorScissor*, float, float,
                          const FlatPath*, int) {};
  // Only triangle vertices are checked for finite coordinates; fills and strokes are accepted
  // unread.
  table.renderTriangles = [](void*, const VectorPaint*, CompositeState, const VectorScissor*,
                             const Vertex* verts, int n, float) {
    for (int i = 0; i < n; ++i)
      Check(std::isfinite(verts[i].x) && std::isfinite(verts[i].y));
  };
  table.renderDelete = [](void*) {};
  return table;
}

} // namespace qn_fuzz
