/*
 * Records path commands, flattens them into point lists and expands those into vertex runs for
 * filling and stroking, then passes the runs and the current paint to a back end reached through a
 * table of callbacks. Moves, lines, curves and arcs are transformed by the top of a state stack as
 * they are appended to the command buffer. Fill and Stroke call FlattenPaths, which builds the
 * path cache once per BeginPath, then CalculateJoins and ExpandFill or ExpandStroke. Each
 * expansion writes into the cache's single vertex buffer and points every path's fill and stroke
 * ranges into it, so those ranges stay valid only until the next Fill or Stroke. A frame runs
 * BeginFrame, then paths and draws, then EndFrame or CancelFrame; the context owns the back end,
 * the font atlas and the atlas's alpha textures.
 */
#include "graphics/renderer/vector_context.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/math_constants.h"

namespace ifx::igraphics {

namespace {

constexpr float kPi = kPiF;

float MinF(float a, float b) {
  return a < b ? a : b;
}
float MaxF(float a, float b) {
  return a > b ? a : b;
}
int MinI(int a, int b) {
  return a < b ? a : b;
}
int MaxI(int a, int b) {
  return a > b ? a : b;
}
int ClampI(int a, int mn, int mx) {
  return a < mn ? mn : (a > mx ? mx : a);
}
float ClampF(float a, float mn, float mx) {
  return a < mn ? mn : (a > mx ? mx : a);
}
// ceil(v) limited to [lo, hi]; lo when v is not a number.
int CeilClamped(float v, int lo, int hi) {
  if (!(v > (float)lo)) return lo;
  // Testing against hi before the int cast keeps a huge v such as 1e20 out of the conversion; it
  // simply yields hi.
  if (v >= (float)hi) return hi;
  return ClampI((int)std::ceil(v), lo, hi);
}

// Returns the length the vector had before scaling. A vector shorter than 1e-6 is left as it is,
// so a zero-length segment keeps the direction (0,0) instead of dividing by zero.
float Normalize(float* x, float* y) {
  float d = std::sqrt((*x) * (*x) + (*y) * (*y));
  if (d > 1e-6f) {
    float id = 1.0f / d;
    *x *= id;
    *y *= id;
  }
  return d;
}

// Compares squared distance with squared tolerance, so no square root is taken; a distance exactly
// equal to tol counts as a different point.
bool PointEquals(float x1, float y1, float x2, float y2, float tol) {
  float dx = x2 - x1;
  float dy = y2 - y1;
  return dx * dx + dy * dy < tol * tol;
}

// Sums signed triangle areas fanned out from pts[0]. For (0,0),(1,0),(1,1) the single triangle
// gives -1 * 0.5 = -0.5; fewer than three points give 0. FlattenPaths uses only the sign to decide
// whether to reverse a path.
float PolyArea(const PathPoint* pts, int npts) {
  float area = 0;
  for (int i = 2; i < npts; i++) {
    const PathPoint* a = &pts[0];
    const PathPoint* b = &pts[i - 1];
    const PathPoint* c = &pts[i];
    float abx = b->x - a->x, aby = b->y - a->y;
    float acx = c->x - a->x, acy = c->y - a->y;
    area += acx * aby - abx * acy;
  }
  return area * 0.5f;
}

// Reverses in place by swapping the ends and walking inward; an odd middle element stays put, and
// zero or one point is a no-op.
void PolyReverse(PathPoint* pts, int npts) {
  int i = 0, j = npts - 1;
  while (i < j) {
    PathPoint tmp = pts[i];
    pts[i] = pts[j];
    pts[j] = tmp;
    i++;
    j--;
  }
}

void SetVertex(Vertex* vtx, float x, float y, float u, float v) {
  vtx->x = x;
  vtx->y = y;
  vtx->u = u;
  vtx->v = v;
}

// da is the angle of one chord whose sag stays within tol of a circle of radius r. For r = 10 and
// tol = 0.25, acos(10/10.25) is about 0.2213, so da is about 0.4426 and a half turn (pi) needs
// ceil(7.1) = 8 divisions. For r = 0, da = pi and the result clamps up to 2.
int CurveDivs(float r, float arc, float tol) {
  float da = std::acos(r / (r + tol)) * 2.0f;
  return CeilClamped(arc / da, 2, 1 << 16);
}

// Scales only the alpha of both gradient colours; the colour channels are left as they are.
void MultiplyAlpha(VectorPaint* p, float a) {
  p->innerColor.a *= a;
  p->outerColor.a *= a;
}

// Source-over for premultiplied colour: source times one plus destination times one minus source
// alpha, for colour and alpha alike.
CompositeState SourceOver() {
  return {kBlendOne, kBlendOneMinusSrcAlpha, kBlendOne, kBlendOneMinusSrcAlpha};
}

// ---- joins and caps ------------------------------------------------------------------------

void ChooseBevel(int bevel, const PathPoint* p0, const PathPoint* p1, float w, float* x0, float* y0,
                 float* x1, float* y1) {
  // With an inner bevel the two points sit w along the left normals (dy,-dx) of the incoming
  // segment (p0) and the outgoing one (p1). Otherwise both collapse onto the single miter point p1
  // + dm*w. Callers pass -rw to get the right side.
  if (bevel) {
    *x0 = p1->x + p0->dy * w;
    *y0 = p1->y - p0->dx * w;
    *x1 = p1->x + p1->dy * w;
    *y1 = p1->y - p1->dx * w;
  } else {
    *x0 = p1->x + p1->dmx * w;
    *y0 = p1->y + p1->dmy * w;
    *x1 = p1->x + p1->dmx * w;
    *y1 = p1->y + p1->dmy * w;
  }
}

} // namespace

// Emits left/right vertex pairs (u = lu or ru) around corner p1. The inner side of the turn gets
// the bevel or miter points from ChooseBevel, while the outer side sweeps an arc of radius rw or
// lw, each arc point paired with the centre p1 at u = 0.5. The output is 2n+4 vertices with n at
// most ncap, which is the ncap+2 pairs that ExpandStroke budgets for each bevelled point.
Vertex* VectorContext::RoundJoin(Vertex* dst, const PathPoint* p0, const PathPoint* p1, float lw, float rw,
                                 float lu, float ru, int ncap) {
  float dlx0 = p0->dy, dly0 = -p0->dx;
  float dlx1 = p1->dy, dly1 = -p1->dx;
  if (p1->flags & kPtLeft) {
    float lx0, ly0, lx1, ly1;
    ChooseBevel(p1->flags & kPtInnerBevel, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
    float a0 = std::atan2(-dly0, -dlx0);
    float a1 = std::atan2(-dly1, -dlx1);
    // Pulling a1 down by a full turn keeps the sweep running downward from a0 without jumping
    // across the plus or minus pi seam of atan2.
    if (a1 > a0) a1 -= kPi * 2;
    SetVertex(dst++, lx0, ly0, lu, 1);
    SetVertex(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
    // Arc points are in proportion to the turned share of a half circle. A 90-degree turn with
    // ncap = 8 gives (0.5) * 8 = 4 points; the result is held to 2..ncap so that n-1 is never
    // zero.
    int n = CeilClamped(((a0 - a1) / kPi) * (float)ncap, 2, ncap);
    for (int i = 0; i < n; i++) {
      float u = (float)i / (float)(n - 1);
      float a = a0 + u * (a1 - a0);
      float rx = p1->x + std::cos(a) * rw;
      float ry = p1->y + std::sin(a) * rw;
      SetVertex(dst++, p1->x, p1->y, 0.5f, 1);
      SetVertex(dst++, rx, ry, ru, 1);
    }
    SetVertex(dst++, lx1, ly1, lu, 1);
    SetVertex(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
  } else {
    float rx0, ry0, rx1, ry1;
    ChooseBevel(p1->flags & kPtInnerBevel, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
    float a0 = std::atan2(dly0, dlx0);
    float a1 = std::atan2(dly1, dlx1);
    if (a1 < a0) a1 += kPi * 2;
    SetVertex(dst++, p1->x + dlx0 * rw, p1->y + dly0 * rw, lu, 1);
    SetVertex(dst++, rx0, ry0, ru, 1);
    int n = CeilClamped(((a1 - a0) / kPi) * (float)ncap, 2, ncap);
    for (int i = 0; i < n; i++) {
      float u = (float)i / (float)(n - 1);
      float a = a0 + u * (a1 - a0);
      float lx = p1->x + std::cos(a) * lw;
      float ly = p1->y + std::sin(a) * lw;
      SetVertex(dst++, lx, ly, lu, 1);
      SetVertex(dst++, p1->x, p1->y, 0.5f, 1);
    }
    SetVertex(dst++, p1->x + dlx1 * rw, p1->y + dly1 * rw, lu, 1);
    SetVertex(dst++, rx1, ry1, ru, 1);
  }
  return dst;
}

// Emits the corner as left/right pairs like RoundJoin but with straight edges. A full bevel
// (kPtBevel) writes 8 vertices; an inner bevel alone joins the outer side at its miter point with
// 10. Ten is the maximum, matching the five pairs per bevelled point that ExpandFill and
// ExpandStroke reserve.
Vertex* VectorContext::BevelJoin(Vertex* dst, const PathPoint* p0, const PathPoint* p1, float lw, float rw,
                                 float lu, float ru) {
  float dlx0 = p0->dy, dly0 = -p0->dx;
  float dlx1 = p1->dy, dly1 = -p1->dx;
  if (p1->flags & kPtLeft) {
    float lx0, ly0, lx1, ly1;
    ChooseBevel(p1->flags & kPtInnerBevel, p0, p1, lw, &lx0, &ly0, &lx1, &ly1);
    SetVertex(dst++, lx0, ly0, lu, 1);
    SetVertex(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
    // The first pair is repeated before the second so the bevel edge between the two outer points
    // is covered by its own zero-width step.
    if (p1->flags & kPtBevel) {
      SetVertex(dst++, lx0, ly0, lu, 1);
      SetVertex(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
      SetVertex(dst++, lx1, ly1, lu, 1);
      SetVertex(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    } else {
      // Here only the inner side is bevelled; the outer side meets at the miter point, and the
      // repeated rx0 and p1 vertices carry the run around the corner.
      float rx0 = p1->x - p1->dmx * rw;
      float ry0 = p1->y - p1->dmy * rw;
      SetVertex(dst++, p1->x, p1->y, 0.5f, 1);
      SetVertex(dst++, p1->x - dlx0 * rw, p1->y - dly0 * rw, ru, 1);
      SetVertex(dst++, rx0, ry0, ru, 1);
      SetVertex(dst++, rx0, ry0, ru, 1);
      SetVertex(dst++, p1->x, p1->y, 0.5f, 1);
      SetVertex(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
    }
    SetVertex(dst++, lx1, ly1, lu, 1);
    SetVertex(dst++, p1->x - dlx1 * rw, p1->y - dly1 * rw, ru, 1);
  } else {
    float rx0, ry0, rx1, ry1;
    ChooseBevel(p1->flags & kPtInnerBevel, p0, p1, -rw, &rx0, &ry0, &rx1, &ry1);
    SetVertex(dst++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
    SetVertex(dst++, rx0, ry0, ru, 1);
    if (p1->flags & kPtBevel) {
      SetVertex(dst++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
      SetVertex(dst++, rx0, ry0, ru, 1);
      SetVertex(dst++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
      SetVertex(dst++, rx1, ry1, ru, 1);
    } else {
      float lx0 = p1->x + p1->dmx * lw;
      float ly0 = p1->y + p1->dmy * lw;
      SetVertex(dst++, p1->x + dlx0 * lw, p1->y + dly0 * lw, lu, 1);
      SetVertex(dst++, p1->x, p1->y, 0.5f, 1);
      SetVertex(dst++, lx0, ly0, lu, 1);
      SetVertex(dst++, lx0, ly0, lu, 1);
      SetVertex(dst++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
      SetVertex(dst++, p1->x, p1->y, 0.5f, 1);
    }
    SetVertex(dst++, p1->x + dlx1 * lw, p1->y + dly1 * lw, lu, 1);
    SetVertex(dst++, rx1, ry1, ru, 1);
  }
  return dst;
}

// Moves p back by d along the direction, then writes one pair pushed a further aa backward with v
// = 0 and one pair at the cap line with v = 1, so the cap fades out over the fringe. Writes four
// vertices.
Vertex* VectorContext::ButtCapStart(Vertex* dst, const PathPoint* p, float dx, float dy, float w, float d,
                                    float aa, float u0, float u1) {
  float px = p->x - dx * d;
  float py = p->y - dy * d;
  float dlx = dy, dly = -dx;
  SetVertex(dst++, px + dlx * w - dx * aa, py + dly * w - dy * aa, u0, 0);
  SetVertex(dst++, px - dlx * w - dx * aa, py - dly * w - dy * aa, u1, 0);
  SetVertex(dst++, px + dlx * w, py + dly * w, u0, 1);
  SetVertex(dst++, px - dlx * w, py - dly * w, u1, 1);
  return dst;
}

// Mirror of ButtCapStart: the cap pair with v = 1 comes first, then the faded pair aa beyond it,
// since this cap ends the run.
Vertex* VectorContext::ButtCapEnd(Vertex* dst, const PathPoint* p, float dx, float dy, float w, float d,
                                  float aa, float u0, float u1) {
  float px = p->x + dx * d;
  float py = p->y + dy * d;
  float dlx = dy, dly = -dx;
  SetVertex(dst++, px + dlx * w, py + dly * w, u0, 1);
  SetVertex(dst++, px - dlx * w, py - dly * w, u1, 1);
  SetVertex(dst++, px + dlx * w + dx * aa, py + dly * w + dy * aa, u0, 0);
  SetVertex(dst++, px - dlx * w + dx * aa, py - dly * w + dy * aa, u1, 0);
  return dst;
}

// Walks a half circle of radius w in ncap steps from angle 0 to pi, pairing each rim point with
// the centre, and then writes the two side points that the body continues from. Produces 2*ncap+2
// vertices; ncap must be at least 2 or the step divides by zero, which CurveDivs ensures.
Vertex* VectorContext::RoundCapStart(Vertex* dst, const PathPoint* p, float dx, float dy, float w, int ncap,
                                     float u0, float u1) {
  float px = p->x, py = p->y;
  float dlx = dy, dly = -dx;
  for (int i = 0; i < ncap; i++) {
    float a = (float)i / (float)(ncap - 1) * kPi;
    float ax = std::cos(a) * w, ay = std::sin(a) * w;
    SetVertex(dst++, px - dlx * ax - dx * ay, py - dly * ax - dy * ay, u0, 1);
    SetVertex(dst++, px, py, 0.5f, 1);
  }
  SetVertex(dst++, px + dlx * w, py + dly * w, u0, 1);
  SetVertex(dst++, px - dlx * w, py - dly * w, u1, 1);
  return dst;
}

// Same half circle as RoundCapStart but with the side pair first and the sweep bending forward
// (+dx*ay), so the body flows into the cap.
Vertex* VectorContext::RoundCapEnd(Vertex* dst, const PathPoint* p, float dx, float dy, float w, int ncap,
                                   float u0, float u1) {
  float px = p->x, py = p->y;
  float dlx = dy, dly = -dx;
  SetVertex(dst++, px + dlx * w, py + dly * w, u0, 1);
  SetVertex(dst++, px - dlx * w, py - dly * w, u1, 1);
  for (int i = 0; i < ncap; i++) {
    float a = (float)i / (float)(ncap - 1) * kPi;
    float ax = std::cos(a) * w, ay = std::sin(a) * w;
    SetVertex(dst++, px, py, 0.5f, 1);
    SetVertex(dst++, px - dlx * ax + dx * ay, py - dly * ax + dy * ay, u0, 1);
  }
  return dst;
}

namespace {

// ---- path cache ----------------------------------------------------------------------------

PathCache* AllocPathCache() {
  // calloc zeroes every count, so a new cache holds no points, paths or vertices. The starting
  // capacities are 128 points, 16 paths and 256 vertices.
  auto* c = (PathCache*)std::calloc(1, sizeof(PathCache));
  if (!c) return nullptr;
  c->points = (PathPoint*)std::malloc(sizeof(PathPoint) * 128);
  c->paths = (FlatPath*)std::malloc(sizeof(FlatPath) * 16);
  c->verts = (Vertex*)std::malloc(sizeof(Vertex) * 256);
  // Any failed allocation releases all three arrays and the cache itself; free ignores the ones
  // that are null.
  if (!c->points || !c->paths || !c->verts) {
    std::free(c->points);
    std::free(c->paths);
    std::free(c->verts);
    std::free(c);
    return nullptr;
  }
  c->cpoints = 128;
  c->cpaths = 16;
  c->cverts = 256;
  return c;
}

// Accepts null, so Delete can call it on a context whose cache was never made.
void DeletePathCache(PathCache* c) {
  if (!c) return;
  std::free(c->points);
  std::free(c->paths);
  std::free(c->verts);
  std::free(c);
}

// Grows a cache array by half its capacity when it is full; false (array untouched) when out of memory.
template <typename T> bool RoomForOneMore(T*& items, int count, int& capacity) {
  if (count + 1 <= capacity) return true;
  // For example count 16 with capacity 16 grows to 16 + 1 + 8 = 25.
  int grown = count + 1 + capacity / 2;
  auto* p = (T*)std::realloc(items, sizeof(T) * (size_t)grown);
  if (!p) return false;
  items = p;
  capacity = grown;
  return true;
}

// Null before the first MoveTo, which makes AddPoint drop points that have no path to join.
FlatPath* LastPath(VectorContext* ctx) {
  return ctx->cache->npaths > 0 ? &ctx->cache->paths[ctx->cache->npaths - 1] : nullptr;
}

// On failed growth nothing is added. A path's points are the contiguous run of the shared point
// array that starts where the array ended when the path began.
void AddPath(VectorContext* ctx) {
  PathCache* c = ctx->cache;
  if (!RoomForOneMore(c->paths, c->npaths, c->cpaths)) return;
  FlatPath* path = &c->paths[c->npaths];
  std::memset(path, 0, sizeof(*path));
  path->first = c->npoints;
  path->winding = kWindingCCW;
  c->npaths++;
}

// A path's fill and stroke ranges are rebuilt on every expansion; a path too short for one keeps none.
void ClearVertexRanges(FlatPath* path) {
  path->fill = nullptr;
  path->nfill = 0;
  path->stroke = nullptr;
  path->nstroke = 0;
}

PathPoint* LastPoint(VectorContext* ctx) {
  return ctx->cache->npoints > 0 ? &ctx->cache->points[ctx->cache->npoints - 1] : nullptr;
}

} // namespace

// Returns the cache's one shared vertex buffer, grown when needed. Growth can move it, and every
// call hands out the same storage, so vertex ranges from an earlier expansion are invalid
// afterwards.
Vertex* VectorContext::AllocTempVerts(int nverts) {
  PathCache* c = cache;
  if (nverts > c->cverts) {
    // Rounds up to a multiple of 256: 300 becomes (300 + 255) & ~255 = 512.
    int cverts = (nverts + 0xff) & ~0xff; // multiples of 256
    auto* verts = (Vertex*)std::realloc(c->verts, sizeof(Vertex) * (size_t)cverts);
    if (!verts) return nullptr;
    c->verts = verts;
    c->cverts = cverts;
  }
  return c->verts;
}

// Appends a point to the last path and counts it there; it does nothing before the first path or
// when the point array cannot grow.
void VectorContext::AddPoint(float x, float y, int flags) {
  VectorContext* ctx = this;
  FlatPath* path = LastPath(ctx);
  if (!path) return;
  // A point within distTol of the previous one in the same path is merged into it, OR-ing its
  // flags so a corner mark survives. The count check stops a new path from merging with the last
  // point of the one before.
  if (path->count > 0 && ctx->cache->npoints > 0) {
    PathPoint* pt = LastPoint(ctx);
    if (PointEquals(pt->x, pt->y, x, y, ctx->distTol)) {
      pt->flags |= (uint8_t)flags;
      return;
    }
  }
  PathCache* c = ctx->cache;
  if (!RoomForOneMore(c->points, c->npoints, c->cpoints)) return;
  PathPoint* pt = &c->points[c->npoints];
  std::memset(pt, 0, sizeof(*pt));
  pt->x = x;
  pt->y = y;
  pt->flags = (uint8_t)flags;
  c->npoints++;
  path->count++;
}

// ---------------------------------------------------------------------------------------------
// Transforms

void TransformIdentity(float* t) {
  // Six floats form an affine matrix: x' = t0*x + t2*y + t4 and y' = t1*x + t3*y + t5, as
  // TransformPoint applies it.
  t[0] = 1.0f;
  t[1] = 0.0f;
  t[2] = 0.0f;
  t[3] = 1.0f;
  t[4] = 0.0f;
  t[5] = 0.0f;
}

void TransformTranslate(float* t, float tx, float ty) {
  TransformIdentity(t);
  t[4] = tx;
  t[5] = ty;
}

void TransformScale(float* t, float sx, float sy) {
  TransformIdentity(t);
  t[0] = sx;
  t[3] = sy;
}

void TransformRotate(float* t, float a) {
  float cs = std::cos(a), sn = std::sin(a);
  t[0] = cs;
  t[1] = sn;
  t[2] = -sn;
  t[3] = cs;
  t[4] = 0.0f;
  t[5] = 0.0f;
}

// Sets t to t followed by s: a point is first mapped by t and then by s. The new t1, t3 and t5 are
// computed before t0, t2 and t4 are overwritten, which is why those three are held in locals.
void TransformMultiply(float* t, const float* s) {
  float t0 = t[0] * s[0] + t[1] * s[2];
  float t2 = t[2] * s[0] + t[3] * s[2];
  float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
  t[1] = t[0] * s[1] + t[1] * s[3];
  t[3] = t[2] * s[1] + t[3] * s[3];
  t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
  t[0] = t0;
  t[2] = t2;
  t[4] = t4;
}

// Sets t to s followed by t, using a copy of s so s itself is left unchanged.
void TransformPremultiply(float* t, const float* s) {
  float s2[6];
  std::memcpy(s2, s, sizeof(float) * 6);
  TransformMultiply(s2, t);
  std::memcpy(t, s2, sizeof(float) * 6);
}

// The determinant is taken in double to limit cancellation. Returns 1 on success.
int TransformInverse(float* inv, const float* t) {
  double det = (double)t[0] * t[3] - (double)t[2] * t[1];
  // A near-singular matrix (|det| < 1e-6) has no usable inverse; inv becomes identity and 0 is
  // returned.
  if (det > -1e-6 && det < 1e-6) {
    TransformIdentity(inv);
    return 0;
  }
  double invdet = 1.0 / det;
  inv[0] = (float)(t[3] * invdet);
  inv[2] = (float)(-t[2] * invdet);
  inv[4] = (float)(((double)t[2] * t[5] - (double)t[3] * t[4]) * invdet);
  inv[1] = (float)(-t[1] * invdet);
  inv[3] = (float)(t[0] * invdet);
  inv[5] = (float)(((double)t[1] * t[4] - (double)t[0] * t[5]) * invdet);
  return 1;
}

void TransformPoint(float* dx, float* dy, const float* t, float sx, float sy) {
  *dx = sx * t[0] + sy * t[2] + t[4];
  *dy = sx * t[1] + sy * t[3] + t[5];
}

// ---------------------------------------------------------------------------------------------
// Paints

VectorColor MakeColor(float r, float g, float b, float a) {
  return {r, g, b, a};
}

// Equal inner and outer colours with zero extent give a uniform colour regardless of position.
VectorPaint SolidPaint(VectorColor color) {
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  TransformIdentity(p.xform);
  p.radius = 0.0f;
  p.feather = 1.0f;
  p.innerColor = color;
  p.outerColor = color;
  return p;
}

VectorPaint LinearGradient(float sx, float sy, float ex, float ey, VectorColor inner, VectorColor outer) {
  // large (1e5) makes the box so wide across the direction that its side edges never come into
  // view, leaving a ramp along one axis.
  const float large = 1e5f;
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  // The gradient runs along the paint's y axis, centred half-way between start and end.
  float dx = ex - sx, dy = ey - sy;
  float d = std::sqrt(dx * dx + dy * dy);
  if (d > 0.0001f) {
    dx /= d;
    dy /= d;
  } else {
    // Start and end closer than 0.0001 have no direction, so the ramp runs along +y.
    dx = 0;
    dy = 1;
  }
  p.xform[0] = dy;
  p.xform[1] = -dx;
  p.xform[2] = dx;
  p.xform[3] = dy;
  // The origin sits large behind the start so the box edge at extent[1] = large + d/2 lands
  // half-way between start and end. For a start at (0,0) and an end at (0,100), the origin is
  // (0,-1e5), the edge is at y = 50 and the feather is 100.
  p.xform[4] = sx - dx * large;
  p.xform[5] = sy - dy * large;
  p.extent[0] = large;
  p.extent[1] = large + d * 0.5f;
  p.radius = 0.0f;
  p.feather = MaxF(1.0f, d);
  p.innerColor = inner;
  p.outerColor = outer;
  return p;
}

// Centres the paint on the rectangle with half extents, corner radius r and a feather of at least
// 1 pixel.
VectorPaint BoxGradient(float x, float y, float w, float h, float r, float f, VectorColor inner,
                        VectorColor outer) {
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  TransformTranslate(p.xform, x + w * 0.5f, y + h * 0.5f);
  p.extent[0] = w * 0.5f;
  p.extent[1] = h * 0.5f;
  p.radius = r;
  p.feather = MaxF(1.0f, f);
  p.innerColor = inner;
  p.outerColor = outer;
  return p;
}

// The ramp is centred on the mid radius and is as wide as the band. Radii 10 and 30 give r = 20
// and feather 20.
VectorPaint RadialGradient(float cx, float cy, float inr, float outr, VectorColor inner, VectorColor outer) {
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  float r = (inr + outr) * 0.5f;
  float f = outr - inr;
  TransformTranslate(p.xform, cx, cy);
  p.extent[0] = r;
  p.extent[1] = r;
  p.radius = r;
  p.feather = MaxF(1.0f, f);
  p.innerColor = inner;
  p.outerColor = outer;
  return p;
}

// Rotates by angle about the origin (ox, oy); the extent is the size of one image tile, and the
// colour is white with the given alpha.
VectorPaint ImagePattern(float ox, float oy, float ex, float ey, float angle, int image, float alpha) {
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  TransformRotate(p.xform, angle);
  p.xform[4] = ox;
  p.xform[5] = oy;
  p.extent[0] = ex;
  p.extent[1] = ey;
  p.image = image;
  p.feather = 1.0f;
  p.innerColor = p.outerColor = VectorColor{1, 1, 1, alpha};
  return p;
}

// Only the first and last stops are kept as inner and outer colour; stops in between have no
// effect. No stops gives transparent black.
void SetPaintStops(VectorPaint* paint, const GradientStop* stops, int nstops) {
  if (!stops || nstops <= 0) {
    paint->innerColor = paint->outerColor = VectorColor{0, 0, 0, 0};
    return;
  }
  paint->innerColor = stops[0].color;
  paint->outerColor = stops[nstops - 1].color;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

// The context owns the back end from here on: every failure hands it to the table's delete.
VectorContext* VectorContext::Create(const BackendTable& table) {
  // Every callback listed here is called without a null check later on. renderDelete is optional
  // and is checked wherever it is used.
  const bool complete = table.renderCreate && table.renderCreateTexture && table.renderDeleteTexture &&
                        table.renderUpdateTexture && table.renderGetTextureSize && table.renderViewport &&
                        table.renderCancel && table.renderFlush && table.renderFill && table.renderStroke &&
                        table.renderTriangles;
  // calloc zeroes the whole context, so Delete on a partly built one sees null pointers and zero
  // image handles for whatever was not made.
  auto* ctx = complete ? (VectorContext*)std::calloc(1, sizeof(VectorContext)) : nullptr;
  if (!ctx) {
    if (table.renderDelete) table.renderDelete(table.user);
    return nullptr;
  }
  ctx->params = table;
  ctx->commands = (float*)std::malloc(sizeof(float) * 256);
  ctx->cache = AllocPathCache();
  if (!ctx->commands || !ctx->cache) {
    Delete(ctx);
    return nullptr;
  }
  ctx->ccommands = 256;
  ctx->ncommands = 0;
  // Save runs first so there is a state for Reset to fill; nstates starts at 0.
  ctx->Save();
  ctx->Reset();
  ctx->tessTol = 0.25f;
  ctx->distTol = 0.01f;
  ctx->fringeWidth = 1.0f;
  ctx->devicePxRatio = 1.0f;

  if (!ctx->params.renderCreate(ctx->params.user)) {
    Delete(ctx);
    return nullptr;
  }

  AtlasParams fontParams;
  fontParams.width = 512;
  fontParams.height = 512;
  fontParams.flags = kAtlasZeroTopLeft;
  ctx->fs = FontAtlas::Create(fontParams);
  if (!ctx->fs) {
    Delete(ctx);
    return nullptr;
  }
  // The atlas's first alpha texture matches its 512 by 512 size; handle 0 means the back end could
  // not create it.
  ctx->fontImages[0] = ctx->params.renderCreateTexture(ctx->params.user, kTextureAlpha, fontParams.width,
                                                       fontParams.height, 0, nullptr);
  if (ctx->fontImages[0] == 0) {
    Delete(ctx);
    return nullptr;
  }
  ctx->fontImageIdx = 0;
  return ctx;
}

// Accepts null. Everything the context made through the back end is released before renderDelete,
// so that call comes last.
void VectorContext::Delete(VectorContext* ctx) {
  if (!ctx) return;
  std::free(ctx->commands);
  DeletePathCache(ctx->cache);
  FontAtlas::Delete(ctx->fs);
  // Each non-zero slot is a texture the context owns; zeroing the slot after deleting it keeps a
  // handle from being released twice.
  for (int i = 0; i < kMaxFontImages; i++) {
    if (ctx->fontImages[i] != 0) {
      if (ctx->params.renderDeleteTexture)
        ctx->params.renderDeleteTexture(ctx->params.user, ctx->fontImages[i]);
      ctx->fontImages[i] = 0;
    }
  }
  if (ctx->params.renderDelete) ctx->params.renderDelete(ctx->params.user);
  std::free(ctx);
}

// Starts a frame with exactly one default state (nstates reset, then Save), tolerances scaled for
// the display, the back end's viewport set and the per-frame counters cleared.
void VectorContext::BeginFrame(float windowWidth, float windowHeight, float devicePixelRatio) {
  // A ratio that is not a positive number would poison every tolerance.
  if (!(devicePixelRatio > 0.0f) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1.0f;
  nstates = 0;
  Save();
  Reset();
  // Tolerances are in device pixels, so a ratio of 2 halves them: tessTol 0.125, distTol 0.005,
  // fringe 0.5.
  tessTol = 0.25f / devicePixelRatio;
  distTol = 0.01f / devicePixelRatio;
  fringeWidth = 1.0f / devicePixelRatio;
  devicePxRatio = devicePixelRatio;
  params.renderViewport(params.user, windowWidth, windowHeight, devicePixelRatio);
  drawCallCount = 0;
  fillTriCount = 0;
  strokeTriCount = 0;
  textTriCount = 0;
}

void VectorContext::CancelFrame() {
  params.renderCancel(params.user);
}

// When text moved on to a later atlas image (fontImageIdx above 0), the image list is compacted so
// that the current image ends in slot 0. If the current slot holds no image, the list and index
// are left as they are.
void VectorContext::EndFrame() {
  params.renderFlush(params.user);
  if (fontImageIdx != 0) {
    int fontImage = fontImages[fontImageIdx];
    if (fontImage == 0) return;
    int iw = 0, ih = 0;
    ImageSize(fontImage, &iw, &ih);
    // Keep the earlier atlas images at least as large as the current one, drop the rest.
    int j = 0;
    // Example: A (256 wide), B (512) and current C (512) at index 2. A is smaller and is deleted;
    // B is kept in slot 0, and the steps below give C, B.
    for (int i = 0; i < fontImageIdx; i++) {
      if (fontImages[i] != 0) {
        int nw = 0, nh = 0;
        ImageSize(fontImages[i], &nw, &nh);
        if (nw < iw || nh < ih)
          DeleteImage(fontImages[i]);
        else
          fontImages[j++] = fontImages[i];
      }
    }
    // The current image goes first; the one that was first takes the next kept slot, and
    // images made ahead of the current one stay behind them for the next growth.
    int later[kMaxFontImages];
    int nlater = 0;
    for (int i = fontImageIdx + 1; i < kMaxFontImages; i++)
      if (fontImages[i] != 0) later[nlater++] = fontImages[i];
    // When no earlier image was kept, the old first slot held a deleted image or none, so it is
    // dropped and the kept count starts at 1 for the current image.
    int first = fontImages[0];
    fontImages[0] = fontImage;
    if (j > 0)
      fontImages[j++] = first;
    else
      j = 1;
    for (int i = 0; i < nlater && j < kMaxFontImages; i++)
      fontImages[j++] = later[i];
    fontImageIdx = 0;
    for (int i = j; i < kMaxFontImages; i++)
      fontImages[i] = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// State

void VectorContext::Save() {
  // Pushes a copy of the top state so later changes can be undone by Restore. Once kMaxStates are
  // in use, Save does nothing.
  if (nstates >= kMaxStates) return;
  if (nstates > 0) std::memcpy(&states[nstates], &states[nstates - 1], sizeof(VectorState));
  nstates++;
}

void VectorContext::Restore() {
  // The bottom state is never popped, so there is always a current state.
  if (nstates <= 1) return;
  nstates--;
}

// Overwrites only the current state with the defaults: white fill, black 1-pixel stroke, butt
// caps, miter joins with limit 10, full alpha, identity transform, no scissor and 16-pixel text.
void VectorContext::Reset() {
  VectorState* state = GetState();
  std::memset(state, 0, sizeof(*state));
  state->fill = SolidPaint(VectorColor{1, 1, 1, 1});
  state->stroke = SolidPaint(VectorColor{0, 0, 0, 1});
  state->composite = SourceOver();
  state->shapeAntiAlias = 1;
  state->strokeWidth = 1.0f;
  state->miterLimit = 10.0f;
  state->lineCap = kCapButt;
  state->lineJoin = kJoinMiter;
  state->alpha = 1.0f;
  TransformIdentity(state->xform);
  // A negative extent marks the scissor as off; ResetScissor uses the same marker.
  state->scissor.extent[0] = -1.0f;
  state->scissor.extent[1] = -1.0f;
  state->fontSize = 16.0f;
  state->letterSpacing = 0.0f;
  state->lineHeight = 1.0f;
  state->fontBlur = 0.0f;
  state->textAlign = kAlignLeft | kAlignBaseline;
  state->fontId = 0;
}

void VectorContext::SetShapeAntiAlias(int enabled) {
  GetState()->shapeAntiAlias = enabled;
}
void VectorContext::SetStrokeWidth(float width) {
  GetState()->strokeWidth = width;
}
void VectorContext::SetMiterLimit(float limit) {
  GetState()->miterLimit = limit;
}
void VectorContext::SetLineCap(int cap) {
  GetState()->lineCap = cap;
}
void VectorContext::SetLineJoin(int join) {
  GetState()->lineJoin = join;
}
void VectorContext::SetGlobalAlpha(float alpha) {
  GetState()->alpha = alpha;
}

void VectorContext::SetFillColor(VectorColor color) {
  GetState()->fill = SolidPaint(color);
}

// The paint is combined with the current transform when it is set, so later Translate, Rotate or
// Scale calls do not move an already set paint.
void VectorContext::SetFillPaint(const VectorPaint& paint) {
  VectorState* state = GetState();
  state->fill = paint;
  TransformMultiply(state->fill.xform, state->xform);
}

void VectorContext::SetStrokeColor(VectorColor color) {
  GetState()->stroke = SolidPaint(color);
}

void VectorContext::SetStrokePaint(const VectorPaint& paint) {
  VectorState* state = GetState();
  state->stroke = paint;
  TransformMultiply(state->stroke.xform, state->xform);
}

void VectorContext::SetComposite(CompositeState composite) {
  GetState()->composite = composite;
}

void VectorContext::SetBlendFuncSeparate(int srcRGB, int dstRGB, int srcAlpha, int dstAlpha) {
  GetState()->composite = CompositeState{srcRGB, dstRGB, srcAlpha, dstAlpha};
}

void VectorContext::ResetTransform() {
  TransformIdentity(GetState()->xform);
}

// Premultiplying makes the new matrix act before the existing transform, so each call works in the
// coordinate space left by the calls before it.
void VectorContext::Transform(float a, float b, float c, float d, float e, float f) {
  float t[6] = {a, b, c, d, e, f};
  TransformPremultiply(GetState()->xform, t);
}

void VectorContext::Translate(float x, float y) {
  float t[6];
  TransformTranslate(t, x, y);
  TransformPremultiply(GetState()->xform, t);
}

void VectorContext::Rotate(float angle) {
  float t[6];
  TransformRotate(t, angle);
  TransformPremultiply(GetState()->xform, t);
}

void VectorContext::Scale(float x, float y) {
  float t[6];
  TransformScale(t, x, y);
  TransformPremultiply(GetState()->xform, t);
}

void VectorContext::CurrentTransform(float* xform) const {
  std::memcpy(xform, states[nstates - 1].xform, sizeof(float) * 6);
}

// Negative sizes clamp to zero. The rectangle is kept as its centre plus half extents, carried
// into the current transform at the moment of the call.
void VectorContext::Scissor(float x, float y, float w, float h) {
  VectorState* state = GetState();
  w = MaxF(0.0f, w);
  h = MaxF(0.0f, h);
  TransformIdentity(state->scissor.xform);
  state->scissor.xform[4] = x + w * 0.5f;
  state->scissor.xform[5] = y + h * 0.5f;
  TransformMultiply(state->scissor.xform, state->xform);
  state->scissor.extent[0] = w * 0.5f;
  state->scissor.extent[1] = h * 0.5f;
}

void VectorContext::ResetScissor() {
  VectorState* state = GetState();
  std::memset(state->scissor.xform, 0, sizeof(state->scissor.xform));
  state->scissor.extent[0] = -1.0f;
  state->scissor.extent[1] = -1.0f;
}

// ---------------------------------------------------------------------------------------------
// Path recording

void VectorContext::AppendCommands(float* vals, int nvals) {
  // Maps every point operand of vals in place through the current transform, then appends the
  // values; the caller's array is changed. The whole batch is dropped when it is malformed or not
  // finite.
  VectorState* state = GetState();
  if (ncommands + nvals > ccommands) {
    // Grows by half the old capacity beyond what is needed: 256 with 10 more values needed at 250
    // gives 250 + 10 + 128 = 388.
    int cap = ncommands + nvals + ccommands / 2;
    auto* cmds = (float*)std::realloc(commands, sizeof(float) * (size_t)cap);
    if (!cmds) return;
    commands = cmds;
    ccommands = cap;
  }
  const bool carriesPoint = (int)vals[0] != kCmdClose && (int)vals[0] != kCmdWinding;
  // The current point is kept in user space, before the transform.
  const float lastx = carriesPoint ? vals[nvals - 2] : 0.0f;
  const float lasty = carriesPoint ? vals[nvals - 1] : 0.0f;
  // Walks command by command: a Bezier carries three points, a move or line one, a close none, and
  // the winding value is passed through untransformed.
  for (int i = 0; i < nvals;) {
    int cmd = (int)vals[i];
    int npoints = cmd == kCmdBezierTo ? 3 : (cmd == kCmdMoveTo || cmd == kCmdLineTo) ? 1 : 0;
    int nops = cmd == kCmdWinding ? 1 : npoints * 2;
    if (i + 1 + nops > nvals) return; // a command cut short
    for (int k = 0; k < npoints; k++) {
      float* pt = &vals[i + 1 + 2 * k];
      TransformPoint(&pt[0], &pt[1], state->xform, pt[0], pt[1]);
    }
    i += 1 + nops;
  }
  // Points that are not finite numbers would poison the whole path: drop the command.
  for (int k = 0; k < nvals; k++)
    if (!std::isfinite(vals[k])) return;
  if (carriesPoint) {
    commandx = lastx;
    commandy = lasty;
  }
  std::memcpy(&commands[ncommands], vals, (size_t)nvals * sizeof(float));
  ncommands += nvals;
}

// Clears the recorded commands and the cache's counts, so the next FlattenPaths rebuilds from this
// path alone.
void VectorContext::BeginPath() {
  ncommands = 0;
  cache->npoints = 0;
  cache->npaths = 0;
}

void VectorContext::MoveTo(float x, float y) {
  float vals[] = {(float)kCmdMoveTo, x, y};
  AppendCommands(vals, 3);
}

void VectorContext::LineTo(float x, float y) {
  float vals[] = {(float)kCmdLineTo, x, y};
  AppendCommands(vals, 3);
}

void VectorContext::BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  float vals[] = {(float)kCmdBezierTo, c1x, c1y, c2x, c2y, x, y};
  AppendCommands(vals, 7);
}

void VectorContext::ClosePath() {
  float vals[3] = {(float)kCmdClose}; // room for the operands the optimiser cannot rule out
  AppendCommands(vals, 1);
}

void VectorContext::PathWinding(int dir) {
  float vals[3] = {(float)kCmdWinding, (float)dir};
  AppendCommands(vals, 2);
}

void VectorContext::Arc(float cx, float cy, float r, float a0, float a1, int dir) {
  const float twoPi = kPi * 2.0f;
  float vals[3 + 5 * 7]; // a move or line, then at most five curves
  // An arc continues a path that already has commands with a line to its start, and otherwise
  // starts a new sub-path there.
  int move = ncommands > 0 ? kCmdLineTo : kCmdMoveTo;

  float da = a1 - a0;
  // Clockwise sweeps are made positive within (0, 2pi] and counter-clockwise ones negative, with
  // anything of a full turn or more clamped to one turn. Clockwise from 0 to -pi/2 becomes +3pi/2.
  if (dir == kWindingCW) {
    if (std::fabs(da) >= twoPi) {
      da = twoPi;
    } else {
      while (da < 0.0f)
        da += twoPi;
    }
  } else {
    if (std::fabs(da) >= twoPi) {
      da = -twoPi;
    } else {
      while (da > 0.0f)
        da -= twoPi;
    }
  }
  if (!std::isfinite(da) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return;

  // About one curve per quarter turn, rounded and held to 1..5, which is what vals has room for:
  // 3pi/2 gives 3.5 truncated to 3 curves.
  int ndivs = MaxI(1, MinI((int)(std::fabs(da) / (kPi * 0.5f) + 0.5f), 5));
  float hda = (da / (float)ndivs) / 2.0f;
  // Control-arm length as a fraction of the radius for one circular segment; a quarter turn (hda =
  // pi/4) gives 4/3 * 0.2929 / 0.7071 = 0.5523.
  float kappa = std::fabs(4.0f / 3.0f * (1.0f - std::cos(hda)) / std::sin(hda));
  // Negating kappa turns the tangents to follow a decreasing angle, matching the negative
  // counter-clockwise sweep.
  if (dir == kWindingCCW) kappa = -kappa;

  int nvals = 0;
  float px = 0, py = 0, ptanx = 0, ptany = 0;
  for (int i = 0; i <= ndivs; i++) {
    float a = a0 + da * ((float)i / (float)ndivs);
    float dx = std::cos(a);
    float dy = std::sin(a);
    float x = cx + dx * r;
    float y = cy + dy * r;
    float tanx = -dy * r * kappa;
    float tany = dx * r * kappa;
    if (i == 0) {
      vals[nvals++] = (float)move;
      vals[nvals++] = x;
      vals[nvals++] = y;
    } else {
      vals[nvals++] = (float)kCmdBezierTo;
      vals[nvals++] = px + ptanx;
      vals[nvals++] = py + ptany;
      vals[nvals++] = x - tanx;
      vals[nvals++] = y - tany;
      vals[nvals++] = x;
      vals[nvals++] = y;
    }
    px = x;
    py = y;
    ptanx = tanx;
    ptany = tany;
  }
  AppendCommands(vals, nvals);
}

// Four corners going down the left side first, then a close; 13 values in all.
void VectorContext::Rect(float x, float y, float w, float h) {
  float vals[] = {
      (float)kCmdMoveTo, x,     y, (float)kCmdLineTo, x, y + h, (float)kCmdLineTo, x + w, y + h,
      (float)kCmdLineTo, x + w, y, (float)kCmdClose,
  };
  AppendCommands(vals, 13);
}

// ---------------------------------------------------------------------------------------------
// Flattening

void VectorContext::TessellateBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                     float y4, int level, int type) {
  // Splits the cubic at t = 0.5 by repeated midpoints, recursing until it is flat enough;
  // recursion stops past depth 10.
  if (level > 10) return;
  float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
  float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;

  float dx = x4 - x1, dy = y4 - y1;
  float d2 = std::fabs(((x2 - x4) * dy - (y2 - y4) * dx));
  float d3 = std::fabs(((x3 - x4) * dy - (y3 - y4) * dx));
  // d2 and d3 are the distances of the control points from the chord times the chord length, so
  // the test means their summed distance is under sqrt(tessTol). With tessTol 0.25 that is half a
  // pixel.
  if ((d2 + d3) * (d2 + d3) < tessTol * (dx * dx + dy * dy)) {
    AddPoint(x4, y4, type);
    return;
  }
  float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
  float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
  // Only the last piece passes type on, so the corner mark lands on the curve's end point and the
  // interior points are smooth (flag 0).
  TessellateBezier(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
  TessellateBezier(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

// Builds the cache from the command buffer: one path per MoveTo and points from lines and
// flattened curves. Each path is then oriented to its winding and every point gets its unit
// direction and length to the next.
void VectorContext::FlattenPaths() {
  PathCache* c = cache;
  // Paths already built since BeginPath are reused, so a Fill followed by a Stroke flattens only
  // once.
  if (c->npaths > 0) return;

  int i = 0;
  while (i < ncommands) {
    int cmd = (int)commands[i];
    switch (cmd) {
    case kCmdMoveTo:
      AddPath(this);
      AddPoint(commands[i + 1], commands[i + 2], kPtCorner);
      i += 3;
      break;
    case kCmdLineTo:
      AddPoint(commands[i + 1], commands[i + 2], kPtCorner);
      i += 3;
      break;
    case kCmdBezierTo: {
      PathPoint* last = LastPoint(this);
      // A curve needs a current point in a started path as its start; without one its operands are
      // skipped.
      if (last && LastPath(this) && LastPath(this)->count > 0) {
        TessellateBezier(last->x, last->y, commands[i + 1], commands[i + 2], commands[i + 3], commands[i + 4],
                         commands[i + 5], commands[i + 6], 0, kPtCorner);
      }
      i += 7;
      break;
    }
    case kCmdClose: {
      FlatPath* path = LastPath(this);
      if (path) path->closed = 1;
      i++;
      break;
    }
    case kCmdWinding: {
      FlatPath* path = LastPath(this);
      if (path) path->winding = (int)commands[i + 1];
      i += 2;
      break;
    }
    // An unknown code skips a single value.
    default: i++;
    }
  }

  // Bounds start inverted so the first point sets both ends; a cache with no points keeps them
  // inverted.
  c->bounds[0] = c->bounds[1] = 1e6f;
  c->bounds[2] = c->bounds[3] = -1e6f;

  for (int j = 0; j < c->npaths; j++) {
    FlatPath* path = &c->paths[j];
    PathPoint* pts = &c->points[path->first];
    if (path->count <= 0) continue;

    // A closing point on top of the first one is the same point.
    PathPoint* p0 = &pts[path->count - 1];
    PathPoint* p1 = &pts[0];
    if (path->count > 1 && PointEquals(p0->x, p0->y, p1->x, p1->y, distTol)) {
      path->count--;
      p0 = &pts[path->count - 1];
      path->closed = 1;
    }

    // Orientation is only judged for three or more points. A CCW path with area -0.5 is reversed,
    // as is a CW one with positive area.
    if (path->count > 2) {
      float area = PolyArea(pts, path->count);
      if (path->winding == kWindingCCW && area < 0.0f) PolyReverse(pts, path->count);
      if (path->winding == kWindingCW && area > 0.0f) PolyReverse(pts, path->count);
    }

    // Each point stores the unit direction and length of the segment to the next, wrapping from
    // the last point to the first, so every path is treated as a loop here.
    for (int k = 0; k < path->count; k++) {
      p0 = &pts[k];
      p1 = &pts[(k + 1) % path->count];
      p0->dx = p1->x - p0->x;
      p0->dy = p1->y - p0->y;
      p0->len = Normalize(&p0->dx, &p0->dy);
      c->bounds[0] = MinF(c->bounds[0], p0->x);
      c->bounds[1] = MinF(c->bounds[1], p0->y);
      c->bounds[2] = MaxF(c->bounds[2], p0->x);
      c->bounds[3] = MaxF(c->bounds[3], p0->y);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Expansion

void VectorContext::CalculateJoins(float w, int lineJoin, float miterLimit) {
  // Marks each point's join for the expansion that follows: the miter vector, which way the path
  // turns there, and whether a bevel is needed. Also counts bevels for the vertex budget and
  // decides whether each path is convex.
  PathCache* c = cache;
  float iw = w > 0.0f ? 1.0f / w : 0.0f;

  for (int i = 0; i < c->npaths; i++) {
    FlatPath* path = &c->paths[i];
    path->nbevel = 0;
    if (path->count <= 0) {
      path->convex = 0;
      continue;
    }
    PathPoint* pts = &c->points[path->first];
    PathPoint* p0 = &pts[path->count - 1];
    PathPoint* p1 = &pts[0];
    int nleft = 0;

    for (int j = 0; j < path->count; j++) {
      float dlx0 = p0->dy, dly0 = -p0->dx;
      float dlx1 = p1->dy, dly1 = -p1->dx;
      // dm averages the left normals of the two segments meeting at p1.
      p1->dmx = (dlx0 + dlx1) * 0.5f;
      p1->dmy = (dly0 + dly1) * 0.5f;
      float dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
      if (dmr2 > 0.000001f) {
        float scale = 1.0f / dmr2;
        // Scaling by 1/|dm|^2 stretches dm into the miter vector. For a right-angle turn, normals
        // (0,-1) and (1,0) average to (0.5,-0.5) with dmr2 = 0.5, scaled to (1,-1), length sqrt 2.
        // The cap of 600 bounds the blow-up at very sharp turns.
        if (scale > 600.0f) scale = 600.0f;
        p1->dmx *= scale;
        p1->dmy *= scale;
      }

      // Only the corner mark from flattening survives; left, bevel and inner-bevel marks from an
      // earlier expansion are recomputed.
      p1->flags = (p1->flags & kPtCorner) ? kPtCorner : 0;

      // A positive cross product of the two directions marks a turn to the left.
      float cross = p1->dx * p0->dy - p0->dx * p1->dy;
      if (cross > 0.0f) {
        nleft++;
        p1->flags |= kPtLeft;
      }

      // An inner bevel is used when the miter would reach farther than the shorter neighbouring
      // segment measured in half-widths, but never below 1.01.
      float limit = MaxF(1.01f, MinF(p0->len, p1->len) * iw);
      if ((dmr2 * limit * limit) < 1.0f) p1->flags |= kPtInnerBevel;

      if (p1->flags & kPtCorner) {
        // Corners bevel when the miter length exceeds miterLimit half-widths, and always under
        // bevel or round joins; round joins draw over the bevel flag in RoundJoin.
        if ((dmr2 * miterLimit * miterLimit) < 1.0f || lineJoin == kJoinBevel || lineJoin == kJoinRound)
          p1->flags |= kPtBevel;
      }

      // Each point needing either bevel counts once, which is what the expansions multiply by when
      // sizing vertex buffers.
      if ((p1->flags & (kPtBevel | kPtInnerBevel)) != 0) path->nbevel++;
      p0 = p1++;
    }
    // Convex only when every point turns left, which FlattenPaths' orientation step makes
    // consistent across the path.
    path->convex = (nleft == path->count) ? 1 : 0;
  }
}

// Writes each path's interior run and, when w (the fringe width) is positive, a surrounding fringe
// run for anti-aliasing. Returns 0 only when the vertex buffer cannot grow.
int VectorContext::ExpandFill(float w, int lineJoin, float miterLimit) {
  PathCache* c = cache;
  float aa = fringeWidth;
  bool fringe = w > 0.0f;

  CalculateJoins(w, lineJoin, miterLimit);

  // Worst case per path: one interior vertex per point plus one per bevel plus one, and for the
  // fringe up to five pairs per bevel plus a closing pair.
  int cverts = 0;
  for (int i = 0; i < c->npaths; i++) {
    FlatPath* path = &c->paths[i];
    if (path->count < 3) continue;
    cverts += path->count + path->nbevel + 1;
    if (fringe) cverts += (path->count + path->nbevel * 5 + 1) * 2;
  }

  Vertex* verts = AllocTempVerts(cverts);
  if (!verts) return 0;

  // The half-fringe shortcut applies only when the whole fill is a single convex path.
  bool convex = c->npaths == 1 && c->paths[0].convex;

  for (int i = 0; i < c->npaths; i++) {
    FlatPath* path = &c->paths[i];
    ClearVertexRanges(path);
    // Fewer than three points enclose nothing.
    if (path->count < 3) continue;
    PathPoint* pts = &c->points[path->first];
    // With a fringe, interior vertices are moved half a fringe along the miter vector so the
    // fringe run can straddle the true edge.
    float woff = 0.5f * aa;

    Vertex* dst = verts;
    path->fill = dst;

    if (fringe) {
      PathPoint* p0 = &pts[path->count - 1];
      PathPoint* p1 = &pts[0];
      for (int j = 0; j < path->count; ++j) {
        // A bevelled point on a right turn gets one interior vertex per adjoining segment, so
        // nfill can exceed count.
        if (p1->flags & kPtBevel) {
          float dlx0 = p0->dy, dly0 = -p0->dx;
          float dlx1 = p1->dy, dly1 = -p1->dx;
          if (p1->flags & kPtLeft) {
            float lx = p1->x + p1->dmx * woff;
            float ly = p1->y + p1->dmy * woff;
            SetVertex(dst++, lx, ly, 0.5f, 1);
          } else {
            SetVertex(dst++, p1->x + dlx0 * woff, p1->y + dly0 * woff, 0.5f, 1);
            SetVertex(dst++, p1->x + dlx1 * woff, p1->y + dly1 * woff, 0.5f, 1);
          }
        } else {
          SetVertex(dst++, p1->x + (p1->dmx * woff), p1->y + (p1->dmy * woff), 0.5f, 1);
        }
        p0 = p1++;
      }
    } else {
      for (int j = 0; j < path->count; ++j)
        SetVertex(dst++, pts[j].x, pts[j].y, 0.5f, 1);
    }

    path->nfill = (int)(dst - verts);
    verts = dst;

    if (fringe) {
      // The fringe runs from lw on one side of the edge (u = lu) to rw on the other (u = ru),
      // giving the back end a coordinate that goes from 0 to 1 across it.
      float lw = w + woff;
      float rw = w - woff;
      float lu = 0;
      float ru = 1;
      dst = verts;
      path->stroke = dst;
      // A convex shape only needs the outer half of the fringe.
      if (convex) {
        lw = woff;
        lu = 0.5f;
      }
      PathPoint* p0 = &pts[path->count - 1];
      PathPoint* p1 = &pts[0];
      for (int j = 0; j < path->count; ++j) {
        if ((p1->flags & (kPtBevel | kPtInnerBevel)) != 0) {
          dst = BevelJoin(dst, p0, p1, lw, rw, lu, ru);
        } else {
          SetVertex(dst++, p1->x + (p1->dmx * lw), p1->y + (p1->dmy * lw), lu, 1);
          SetVertex(dst++, p1->x - (p1->dmx * rw), p1->y - (p1->dmy * rw), ru, 1);
        }
        p0 = p1++;
      }
      // Repeating the first pair closes the fringe loop back onto its start.
      SetVertex(dst++, verts[0].x, verts[0].y, lu, 1);
      SetVertex(dst++, verts[1].x, verts[1].y, ru, 1);

      path->nstroke = (int)(dst - verts);
      verts = dst;
    }
  }
  return 1;
}

int VectorContext::ExpandStroke(float w, float aa, int lineCap, int lineJoin, float miterLimit) {
  PathCache* c = cache;
  // Cap divisions come from the half-width before the fringe is added: a half-width of 10 with
  // tessTol 0.25 gives 8.
  int ncap = CurveDivs(w, kPi, tessTol);
  // The stroke is widened by half a fringe on each side so the fade falls outside the true edge.
  w += aa * 0.5f;
  float u0 = 0.0f, u1 = 1.0f;
  // Without anti-aliasing both sides get u = 0.5, so nothing is faded across the stroke.
  if (aa == 0.0f) {
    u0 = 0.5f;
    u1 = 0.5f;
  }

  CalculateJoins(w, lineJoin, miterLimit);

  int cverts = 0;
  for (int i = 0; i < c->npaths; i++) {
    FlatPath* path = &c->paths[i];
    if (path->count < 2) continue;
    bool loop = path->closed != 0;
    // Round joins take up to ncap+2 pairs per bevelled point and other joins up to five, plus one
    // pair per point and a closing pair; open paths add two caps, round ones ncap*2+2 vertices
    // each.
    if (lineJoin == kJoinRound)
      cverts += (path->count + path->nbevel * (ncap + 2) + 1) * 2;
    else
      cverts += (path->count + path->nbevel * 5 + 1) * 2;
    if (!loop) {
      if (lineCap == kCapRound)
        cverts += (ncap * 2 + 2) * 2;
      else
        cverts += (3 + 3) * 2;
    }
  }

  Vertex* verts = AllocTempVerts(cverts);
  if (!verts) return 0;

  for (int i = 0; i < c->npaths; i++) {
    FlatPath* path = &c->paths[i];
    ClearVertexRanges(path);
    // A single point has no direction to stroke along.
    if (path->count < 2) continue;
    PathPoint* pts = &c->points[path->first];
    bool loop = path->closed != 0;

    Vertex* dst = verts;
    path->stroke = dst;

    PathPoint *p0, *p1;
    int s, e;
    // A closed path joins at every point, starting with the corner between the last and first
    // segments. An open path joins only at its interior points, so with two points there are no
    // joins and only the two caps.
    if (loop) {
      p0 = &pts[path->count - 1];
      p1 = &pts[0];
      s = 0;
      e = path->count;
    } else {
      p0 = &pts[0];
      p1 = &pts[1];
      s = 1;
      e = path->count - 1;
    }

    if (!loop) {
      float dx = p1->x - p0->x;
      float dy = p1->y - p0->y;
      Normalize(&dx, &dy);
      // A butt cap moves back by half the fringe so the fade straddles the end; a square cap
      // extends by the half-width less the fringe.
      if (lineCap == kCapButt)
        dst = ButtCapStart(dst, p0, dx, dy, w, -aa * 0.5f, aa, u0, u1);
      else if (lineCap == kCapSquare)
        dst = ButtCapStart(dst, p0, dx, dy, w, w - aa, aa, u0, u1);
      else if (lineCap == kCapRound)
        dst = RoundCapStart(dst, p0, dx, dy, w, ncap, u0, u1);
    }

    // On leaving the loop, p0 and p1 are the last segment's ends, which the end cap uses.
    for (int j = s; j < e; ++j) {
      if ((p1->flags & (kPtBevel | kPtInnerBevel)) != 0) {
        if (lineJoin == kJoinRound)
          dst = RoundJoin(dst, p0, p1, w, w, u0, u1, ncap);
        else
          dst = BevelJoin(dst, p0, p1, w, w, u0, u1);
      } else {
        SetVertex(dst++, p1->x + (p1->dmx * w), p1->y + (p1->dmy * w), u0, 1);
        SetVertex(dst++, p1->x - (p1->dmx * w), p1->y - (p1->dmy * w), u1, 1);
      }
      p0 = p1++;
    }

    // A loop repeats its first pair to close the run.
    if (loop) {
      SetVertex(dst++, verts[0].x, verts[0].y, u0, 1);
      SetVertex(dst++, verts[1].x, verts[1].y, u1, 1);
    } else {
      float dx = p1->x - p0->x;
      float dy = p1->y - p0->y;
      Normalize(&dx, &dy);
      if (lineCap == kCapButt)
        dst = ButtCapEnd(dst, p1, dx, dy, w, -aa * 0.5f, aa, u0, u1);
      else if (lineCap == kCapSquare)
        dst = ButtCapEnd(dst, p1, dx, dy, w, w - aa, aa, u0, u1);
      else if (lineCap == kCapRound)
        dst = RoundCapEnd(dst, p1, dx, dy, w, ncap, u0, u1);
    }

    path->nstroke = (int)(dst - verts);
    verts = dst;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void VectorContext::Fill() {
  VectorState* state = GetState();
  VectorPaint fillPaint = state->fill;

  FlattenPaths();
  // Edges are anti-aliased only when both the back end and the current state allow it.
  float w = (params.edgeAntiAlias && state->shapeAntiAlias) ? fringeWidth : 0.0f;
  // Fills always use miter joins with limit 2.4 for their fringe.
  if (!ExpandFill(w, kJoinMiter, 2.4f)) return;

  MultiplyAlpha(&fillPaint, state->alpha);

  int drawn = 0;
  // The back end is not called when every path was too short to produce an interior run.
  for (int i = 0; i < cache->npaths; i++)
    if (cache->paths[i].nfill > 0) drawn++;
  if (drawn == 0) return;

  params.renderFill(params.user, &fillPaint, state->composite, &state->scissor, fringeWidth, cache->bounds,
                    cache->paths, cache->npaths);

  // Statistics only: each path counts as two draw calls and each run of n vertices as n - 2
  // triangles.
  for (int i = 0; i < cache->npaths; i++) {
    const FlatPath* path = &cache->paths[i];
    if (path->nfill > 2) fillTriCount += path->nfill - 2;
    if (path->nstroke > 2) fillTriCount += path->nstroke - 2;
    drawCallCount += 2;
  }
}

void VectorContext::Stroke() {
  VectorState* state = GetState();
  // Averages the lengths of the transform's two rows so the stroke width follows the current
  // scale; Scale(2,2) gives 2.
  float scale = (std::sqrt(state->xform[0] * state->xform[0] + state->xform[2] * state->xform[2]) +
                 std::sqrt(state->xform[1] * state->xform[1] + state->xform[3] * state->xform[3])) *
                0.5f;
  VectorPaint strokePaint = state->stroke;
  float strokeWidth = state->strokeWidth * scale;
  // NaN becomes 0 and the width is held to 0..200 device units.
  strokeWidth = std::isnan(strokeWidth) ? 0.0f : ClampF(strokeWidth, 0.0f, 200.0f);

  if (strokeWidth < fringeWidth) {
    // Thinner than a pixel: draw one pixel wide and fade by the covered share instead.
    float alpha = ClampF(strokeWidth / fringeWidth, 0.0f, 1.0f);
    // Alpha falls with the square of the covered share: a width of 0.5 with fringe 1 gives alpha
    // 0.5 and a multiplier of 0.25.
    MultiplyAlpha(&strokePaint, alpha * alpha);
    strokeWidth = fringeWidth;
  }
  MultiplyAlpha(&strokePaint, state->alpha);

  FlattenPaths();
  float aa = (params.edgeAntiAlias && state->shapeAntiAlias) ? fringeWidth : 0.0f;
  // ExpandStroke works with half the width, measured from the centre line.
  if (!ExpandStroke(strokeWidth * 0.5f, aa, state->lineCap, state->lineJoin, state->miterLimit)) return;

  int drawn = 0;
  for (int i = 0; i < cache->npaths; i++)
    if (cache->paths[i].nstroke > 0) drawn++;
  if (drawn == 0) return;

  params.renderStroke(params.user, &strokePaint, state->composite, &state->scissor, fringeWidth, strokeWidth,
                      cache->paths, cache->npaths);

  for (int i = 0; i < cache->npaths; i++) {
    const FlatPath* path = &cache->paths[i];
    if (path->nstroke > 2) strokeTriCount += path->nstroke - 2;
    drawCallCount++;
  }
}

// ---------------------------------------------------------------------------------------------
// Images

int VectorContext::CreateImageRGBA(int w, int h, int imageFlags, const unsigned char* data) {
  // Non-positive sizes or a null create callback return 0, the same value the back end uses for no
  // image.
  if (w <= 0 || h <= 0 || !params.renderCreateTexture) return 0;
  return params.renderCreateTexture(params.user, kTextureRGBA, w, h, imageFlags, data);
}

int VectorContext::UpdateImage(int image, const unsigned char* data) {
  int w = 0, h = 0;
  // Replaces the whole image from (0,0) at its current size; 0 when the size cannot be read or
  // updates are not supported.
  if (!ImageSize(image, &w, &h) || !params.renderUpdateTexture) return 0;
  return params.renderUpdateTexture(params.user, image, 0, 0, w, h, data);
}

int VectorContext::ImageSize(int image, int* w, int* h) {
  // Returns 0 when the back end has no size callback.
  if (!params.renderGetTextureSize) return 0;
  return params.renderGetTextureSize(params.user, image, w, h);
}

int VectorContext::DeleteImage(int image) {
  if (!params.renderDeleteTexture) return 0;
  return params.renderDeleteTexture(params.user, image);
}

} // namespace ifx::igraphics
