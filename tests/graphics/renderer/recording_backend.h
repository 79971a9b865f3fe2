// A back-end table that records every call, for tests of the renderer.
#pragma once

#include <map>
#include <vector>

#include "graphics/renderer/vector_context.h"

namespace qn_test {

using namespace ifx::igraphics;

// One flattened path as the back end received it, with its own copies of the fill vertices and of
// the fringe or stroke strip.
struct RecordedPath {
  int count = 0;
  bool closed = false;
  int convex = 0;
  int winding = 0;
  std::vector<Vertex> fill;
  std::vector<Vertex> stroke;
};

// One draw call. bounds is filled only for fills, strokeWidth only for strokes and verts only for
// triangles; the other fields keep their zero defaults.
struct RecordedCall {
  enum Kind { kFill, kStroke, kTriangles } kind = kFill;
  VectorPaint paint{};
  CompositeState composite{};
  VectorScissor scissor{};
  float fringe = 0;
  float strokeWidth = 0;
  float bounds[4] = {};
  std::vector<RecordedPath> paths;
  std::vector<Vertex> verts;
};

struct RecordedTexture {
  int type = 0, w = 0, h = 0, flags = 0;
  std::vector<unsigned char> data;
};

struct RecordedUpdate {
  int image, x, y, w, h;
};

// Texture state keyed by id. viewport holds width, height and ratio from the last renderViewport.
// flushes, cancels and deletes count calls to the matching callbacks.
struct Recorder {
  bool failCreate = false;
  int nextId = 0;
  std::map<int, RecordedTexture> textures;
  std::vector<int> deleted;
  std::vector<RecordedUpdate> updates;
  std::vector<RecordedCall> calls;
  int flushes = 0;
  int cancels = 0;
  int deletes = 0;
  float viewport[3] = {};

  BackendTable Table(bool edgeAntiAlias = true);
  const RecordedCall* Last(RecordedCall::Kind kind) const;
  int Count(RecordedCall::Kind kind) const;
};

} // namespace qn_test
