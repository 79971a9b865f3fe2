// VectorContext: immediate-mode vector renderer. Paths are recorded in device pixels (points
// are transformed as they are recorded), flattened, expanded into anti-aliased triangle fans
// and strips and handed with a paint, a composite state and a scissor to a back end through
// a BackendTable. Text goes through the FontAtlas, images through stb_image. UI thread only.
//
//   VectorContext::Create(table)            -> context or null (allocation, back end or atlas failure)
//   VectorContext::Delete(ctx)              frees the context and calls the table's delete
//   BeginFrame(w, h, ratio) / EndFrame()    one frame; EndFrame lets the back end draw
//   Save() / Restore() / Reset()            state stack of 32; a 33rd Save is ignored
//   Set*()                                  write the top state (paints take the current transform)
//   ResetTransform/Transform/Translate/Rotate/Scale   premultiply the state transform
//   Scissor(x, y, w, h) / ResetScissor()
//   BeginPath/MoveTo/LineTo/BezierTo/ClosePath/PathWinding/Arc/Rect
//   Fill() / Stroke()                       hand the current path to the back end
//   Text(x, y, text, end)                   -> x after the text (x when the font is unknown)
//   TextBreakLines(text, end, width, rows, max) -> rows written
//   CreateImageFromFile/FromMemory/RGBA     -> image id, 0 on failure
//
// Free helpers: Transform*, paints (SolidPaint, LinearGradient, BoxGradient, RadialGradient,
// ImagePattern), SetPaintStops (a gradient without stops paints transparent).
#pragma once

#include <cstdint>

#include "graphics/renderer/font_atlas.h"

namespace ifx::igraphics {

struct VectorColor {
  float r, g, b, a;
};

struct VectorPaint {
  float xform[6];
  float extent[2];
  float radius;
  float feather;
  VectorColor innerColor;
  VectorColor outerColor;
  int32_t image;
};

struct CompositeState {
  int32_t srcRGB, dstRGB, srcAlpha, dstAlpha;
};

struct VectorScissor {
  float xform[6];
  float extent[2]; // (-1, -1): no scissor
};

struct Vertex {
  float x, y, u, v;
};

struct PathPoint {
  float x, y, dx, dy, len, dmx, dmy;
  uint8_t flags;
};

struct FlatPath {
  int32_t first;
  int32_t count;
  uint8_t closed;
  int32_t nbevel;
  Vertex* fill;
  int32_t nfill;
  Vertex* stroke;
  int32_t nstroke;
  int32_t winding;
  int32_t convex;
};

struct PathCache {
  PathPoint* points;
  int32_t npoints, cpoints;
  FlatPath* paths;
  int32_t npaths, cpaths;
  Vertex* verts;
  int32_t nverts, cverts;
  float bounds[4];
};

enum TextureType : int32_t { kTextureAlpha = 1, kTextureRGBA = 2 };

enum ImageFlags : int32_t {
  kImageGenerateMipmaps = 1,
  kImageRepeatX = 2,
  kImageRepeatY = 4,
  kImageFlipY = 8,
  kImagePremultiplied = 16,
  kImageNearest = 32,
  kImageNoDelete = 65536,
};

enum BlendFactor : int32_t {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 4,
  kBlendOneMinusSrcColor = 8,
  kBlendDstColor = 16,
  kBlendOneMinusDstColor = 32,
  kBlendSrcAlpha = 64,
  kBlendOneMinusSrcAlpha = 128,
  kBlendDstAlpha = 256,
  kBlendOneMinusDstAlpha = 512,
  kBlendSrcAlphaSaturate = 1024,
};

enum PathCommand : int32_t {
  kCmdMoveTo = 0,
  kCmdLineTo = 1,
  kCmdBezierTo = 2,
  kCmdClose = 3,
  kCmdWinding = 4
};
enum Winding : int32_t { kWindingCCW = 1, kWindingCW = 2 };
constexpr int32_t kSolid = kWindingCCW;
constexpr int32_t kHole = kWindingCW;
enum LineCap : int32_t { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };
enum LineJoin : int32_t { kJoinRound = 1, kJoinBevel = 3, kJoinMiter = 4 };
enum PointFlags : uint8_t { kPtCorner = 1, kPtLeft = 2, kPtBevel = 4, kPtInnerBevel = 8 };

constexpr int32_t kMaxStates = 32;
constexpr int32_t kMaxFontImages = 4;
constexpr int32_t kMaxFontImageSize = 2048;

// Operations of a drawing back end; `user` is handed back to each of them.
struct BackendTable {
  void* user;
  int32_t edgeAntiAlias;
  int (*renderCreate)(void* user);
  int (*renderCreateTexture)(void* user, int type, int w, int h, int imageFlags, const unsigned char* data);
  int (*renderDeleteTexture)(void* user, int image);
  int (*renderUpdateTexture)(void* user, int image, int x, int y, int w, int h, const unsigned char* data);
  int (*renderGetTextureSize)(void* user, int image, int* w, int* h);
  void (*renderViewport)(void* user, float width, float height, float devicePixelRatio);
  void (*renderCancel)(void* user);
  void (*renderFlush)(void* user);
  void (*renderFill)(void* user, const VectorPaint* paint, CompositeState composite,
                     const VectorScissor* scissor, float fringe, const float* bounds, const FlatPath* paths,
                     int npaths);
  void (*renderStroke)(void* user, const VectorPaint* paint, CompositeState composite,
                       const VectorScissor* scissor, float fringe, float strokeWidth, const FlatPath* paths,
                       int npaths);
  void (*renderTriangles)(void* user, const VectorPaint* paint, CompositeState composite,
                          const VectorScissor* scissor, const Vertex* verts, int nverts, float fringe);
  void (*renderDelete)(void* user);
};

struct VectorState {
  CompositeState composite;
  int32_t shapeAntiAlias;
  VectorPaint fill;
  VectorPaint stroke;
  float strokeWidth;
  float miterLimit;
  int32_t lineJoin;
  int32_t lineCap;
  float alpha;
  float xform[6];
  VectorScissor scissor;
  float fontSize;
  float letterSpacing;
  float lineHeight;
  float fontBlur;
  int32_t textAlign;
  int32_t fontId;
};

// One line of TextBreakLines: [start, end) is drawn, the following row begins at next.
struct TextRow {
  const char* start;
  const char* end;
  const char* next;
  float width; // logical width (advances)
  float minx, maxx;
};

struct VectorContext {
  BackendTable params;
  float* commands;
  int32_t ccommands;
  int32_t ncommands;
  float commandx, commandy;
  VectorState states[kMaxStates];
  int32_t nstates;
  PathCache* cache;
  float tessTol;
  float distTol;
  float fringeWidth;
  float devicePxRatio;
  FontAtlas* fs;
  int32_t fontImages[kMaxFontImages];
  int32_t fontImageIdx;
  int32_t drawCallCount;
  int32_t fillTriCount;
  int32_t strokeTriCount;
  int32_t textTriCount;

  static VectorContext* Create(const BackendTable& table);
  static void Delete(VectorContext* ctx);

  void BeginFrame(float windowWidth, float windowHeight, float devicePixelRatio);
  void CancelFrame();
  void EndFrame();

  // State
  void Save();
  void Restore();
  void Reset();
  VectorState* GetState() { return &states[nstates - 1]; }
  void SetShapeAntiAlias(int enabled);
  void SetStrokeWidth(float width);
  void SetMiterLimit(float limit);
  void SetLineCap(int cap);
  void SetLineJoin(int join);
  void SetGlobalAlpha(float alpha);
  void SetFillColor(VectorColor color);
  void SetFillPaint(const VectorPaint& paint);
  void SetStrokeColor(VectorColor color);
  void SetStrokePaint(const VectorPaint& paint);
  void SetComposite(CompositeState composite);
  void SetBlendFuncSeparate(int srcRGB, int dstRGB, int srcAlpha, int dstAlpha);

  // Transforms (each premultiplies: the new one applies to points first)
  void ResetTransform();
  void Transform(float a, float b, float c, float d, float e, float f);
  void Translate(float x, float y);
  void Rotate(float angle);
  void Scale(float x, float y);
  void CurrentTransform(float* xform) const;

  void Scissor(float x, float y, float w, float h);
  void ResetScissor();

  // Paths
  void BeginPath();
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void ClosePath();
  void PathWinding(int dir);
  void Arc(float cx, float cy, float r, float a0, float a1, int dir);
  void Rect(float x, float y, float w, float h);
  void Fill();
  void Stroke();

  // Text
  void SetFontSize(float size);
  void SetFontBlur(float blur);
  void SetLetterSpacing(float spacing);
  void SetTextLineHeight(float lineHeight);
  void SetTextAlign(int align);
  void SetFontFaceId(int font);
  float GetFontScale();
  float Text(float x, float y, const char* string, const char* end);
  int TextBreakLines(const char* string, const char* end, float breakRowWidth, TextRow* rows, int maxRows);

  // Images
  int CreateImageFromFile(const char* path, int imageFlags);
  int CreateImageFromMemory(int imageFlags, const unsigned char* data, int ndata);
  int CreateImageRGBA(int w, int h, int imageFlags, const unsigned char* data);
  int UpdateImage(int image, const unsigned char* data);
  int ImageSize(int image, int* w, int* h);
  int DeleteImage(int image);

  // Internals, reachable for tests.
  void AppendCommands(float* vals, int nvals);
  void AddPoint(float x, float y, int flags);
  void FlattenPaths();
  void TessellateBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        int level, int type);
  void CalculateJoins(float w, int lineJoin, float miterLimit);
  int ExpandFill(float w, int lineJoin, float miterLimit);
  int ExpandStroke(float w, float aa, int lineCap, int lineJoin, float miterLimit);
  void FlushTextTexture();
  int AllocTextAtlas();
  void RenderText(Vertex* verts, int nverts);
  // The path cache's vertex array with room for nverts (grown in steps of 256), or null.
  Vertex* AllocTempVerts(int nverts);
  // Strip pieces: each writes its vertices at dst and returns the position after them.
  static Vertex* BevelJoin(Vertex* dst, const PathPoint* p0, const PathPoint* p1, float lw, float rw,
                           float lu, float ru);
  static Vertex* RoundJoin(Vertex* dst, const PathPoint* p0, const PathPoint* p1, float lw, float rw,
                           float lu, float ru, int ncap);
  static Vertex* ButtCapStart(Vertex* dst, const PathPoint* p, float dx, float dy, float w, float d, float aa,
                              float u0, float u1);
  static Vertex* ButtCapEnd(Vertex* dst, const PathPoint* p, float dx, float dy, float w, float d, float aa,
                            float u0, float u1);
  static Vertex* RoundCapStart(Vertex* dst, const PathPoint* p, float dx, float dy, float w, int ncap,
                               float u0, float u1);
  static Vertex* RoundCapEnd(Vertex* dst, const PathPoint* p, float dx, float dy, float w, int ncap, float u0,
                             float u1);
};

// ---- transforms: (a, b, c, d, e, f) maps (x, y) to (a x + c y + e, b x + d y + f) ---------
void TransformIdentity(float* t);
void TransformTranslate(float* t, float tx, float ty);
void TransformScale(float* t, float sx, float sy);
void TransformRotate(float* t, float a);
void TransformMultiply(float* t, const float* s);    // t = t x s (s applies after t)
void TransformPremultiply(float* t, const float* s); // t = s x t (s applies first)
int TransformInverse(float* inv, const float* t);    // 0 and identity when singular
void TransformPoint(float* dx, float* dy, const float* t, float sx, float sy);

// ---- paints (user space; setting one on the context applies the current transform) -------
VectorColor MakeColor(float r, float g, float b, float a);
VectorPaint SolidPaint(VectorColor color);
VectorPaint LinearGradient(float sx, float sy, float ex, float ey, VectorColor inner, VectorColor outer);
VectorPaint BoxGradient(float x, float y, float w, float h, float r, float f, VectorColor inner,
                        VectorColor outer);
VectorPaint RadialGradient(float cx, float cy, float inr, float outr, VectorColor inner, VectorColor outer);
VectorPaint ImagePattern(float ox, float oy, float ex, float ey, float angle, int image, float alpha);

struct GradientStop {
  VectorColor color;
  float offset;
};
// Inner colour from the first stop, outer from the last; no stops paints transparent black.
void SetPaintStops(VectorPaint* paint, const GradientStop* stops, int nstops);

} // namespace ifx::igraphics
