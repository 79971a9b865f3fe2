/*
 * Builds a BackendTable whose callbacks are captureless lambdas; each reaches the Recorder through
 * the table's user pointer and writes into its fields. Texture calls keep a map of ids to sizes
 * and pixel copies: deleting, updating or sizing an unknown id returns 0 and records nothing.
 * Fill, stroke and triangle calls copy the paint, scissor and vertex arrays into RecordedCall
 * entries that own their data. Tests then inspect those fields, or use Last and Count to pick
 * calls by kind.
 */
#include "tests/graphics/renderer/recording_backend.h"

#include <cstring>

namespace qn_test {

namespace {

// Recovers the Recorder that Table stored as the table's user pointer.
Recorder* R(void* user) {
  return static_cast<Recorder*>(user);
}

// Copies n flattened paths into owned records. The fill and stroke arrays are read only when their
// counts are positive, so a path without one of them is never dereferenced.
std::vector<RecordedPath> CopyPaths(const FlatPath* paths, int n) {
  std::vector<RecordedPath> out;
  for (int i = 0; i < n; i++) {
    RecordedPath p;
    p.count = paths[i].count;
    p.closed = paths[i].closed != 0;
    p.convex = paths[i].convex;
    p.winding = paths[i].winding;
    if (paths[i].nfill > 0) p.fill.assign(paths[i].fill, paths[i].fill + paths[i].nfill);
    if (paths[i].nstroke > 0) p.stroke.assign(paths[i].stroke, paths[i].stroke + paths[i].nstroke);
    out.push_back(p);
  }
  return out;
}

} // namespace

BackendTable Recorder::Table(bool edgeAntiAlias) {
  BackendTable t{};
  t.user = this;
  t.edgeAntiAlias = edgeAntiAlias ? 1 : 0;
  // Setting failCreate makes renderCreate report failure, so tests can check that Create returns
  // null and still releases the back end.
  t.renderCreate = [](void* u) { return R(u)->failCreate ? 0 : 1; };
  t.renderCreateTexture = [](void* u, int type, int w, int h, int flags, const unsigned char* data) {
    RecordedTexture tex{type, w, h, flags, {}};
    // Bytes per pixel are 4 for kTextureRGBA and 1 otherwise; a 512x512 alpha texture copies
    // 262144 bytes. Null data leaves the copy empty.
    size_t bytes = (size_t)w * (size_t)h * (type == kTextureRGBA ? 4 : 1);
    if (data) tex.data.assign(data, data + bytes);
    // The id is incremented before use, so the first texture gets 1 and 0 never names one.
    int id = ++R(u)->nextId;
    R(u)->textures[id] = tex;
    return id;
  };
  t.renderDeleteTexture = [](void* u, int image) {
    // erase returns the number of entries removed. An unknown or already deleted id returns 0 and
    // is not added to deleted.
    if (!R(u)->textures.erase(image)) return 0;
    R(u)->deleted.push_back(image);
    return 1;
  };
  // Only the updated rectangle is recorded; the pixel data is ignored.
  t.renderUpdateTexture = [](void* u, int image, int x, int y, int w, int h, const unsigned char*) {
    if (!R(u)->textures.count(image)) return 0;
    R(u)->updates.push_back({image, x, y, w, h});
    return 1;
  };
  t.renderGetTextureSize = [](void* u, int image, int* w, int* h) {
    auto it = R(u)->textures.find(image);
    if (it == R(u)->textures.end()) return 0;
    *w = it->second.w;
    *h = it->second.h;
    return 1;
  };
  t.renderViewport = [](void* u, float w, float h, float ratio) {
    R(u)->viewport[0] = w;
    R(u)->viewport[1] = h;
    R(u)->viewport[2] = ratio;
  };
  t.renderCancel = [](void* u) { R(u)->cancels++; };
  t.renderFlush = [](void* u) { R(u)->flushes++; };
  t.renderFill = [](void* u, const VectorPaint* paint, CompositeState comp, const VectorScissor* sc,
                    float fringe, const float* bounds, const FlatPath* paths, int n) {
    RecordedCall c;
    c.kind = RecordedCall::kFill;
    c.paint = *paint;
    c.composite = comp;
    c.scissor = *sc;
    c.fringe = fringe;
    // Fills carry four bounds floats, copied at the size of the record's array.
    std::memcpy(c.bounds, bounds, sizeof(c.bounds));
    c.paths = CopyPaths(paths, n);
    R(u)->calls.push_back(c);
  };
  t.renderStroke = [](void* u, const VectorPaint* paint, CompositeState comp, const VectorScissor* sc,
                      float fringe, float width, const FlatPath* paths, int n) {
    RecordedCall c;
    c.kind = RecordedCall::kStroke;
    c.paint = *paint;
    c.composite = comp;
    c.scissor = *sc;
    c.fringe = fringe;
    c.strokeWidth = width;
    c.paths = CopyPaths(paths, n);
    R(u)->calls.push_back(c);
  };
  t.renderTriangles = [](void* u, const VectorPaint* paint, CompositeState comp, const VectorScissor* sc,
                         const Vertex* verts, int n, float fringe) {
    RecordedCall c;
    c.kind = RecordedCall::kTriangles;
    c.paint = *paint;
    c.composite = comp;
    c.scissor = *sc;
    c.fringe = fringe;
    c.verts.assign(verts, verts + n);
    R(u)->calls.push_back(c);
  };
  t.renderDelete = [](void* u) { R(u)->deletes++; };
  return t;
}

// Searches from the newest call, so the result is the most recent call of that kind, or null when
// there is none.
const RecordedCall* Recorder::Last(RecordedCall::Kind kind) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

int Recorder::Count(RecordedCall::Kind kind) const {
  int n = 0;
  for (const auto& c : calls)
    if (c.kind == kind) n++;
  return n;
}

} // namespace qn_test
