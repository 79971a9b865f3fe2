/*
 * Implements an OpenGL 2 shader back end for the vector renderer. During a frame the render entry
 * points queue calls into growing arrays of calls, path ranges, vertices and uniform blocks, and
 * Cancel empties them again. Flush uploads every queued vertex at once, puts GL into a known state
 * and replays each call, with caches for blend, stencil, scissor, program and bound texture so
 * repeated state is not re-sent. Textures sit in a slot array and are found by id. An offscreen
 * framebuffer pairs an RGBA image with a stencil renderbuffer and records its fbo in the image's
 * texture, which lets Flush track when the picture changes and lets convex image fills blit pixels
 * instead of drawing them.
 */
#include "graphics/renderer/gl2_backend.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ifx::igraphics {

namespace {

// ---- Shader sources --------------------------------------------------------------------------

const char* const kShaderHeader = "#define GL2 1\n#define UNIFORMARRAY_SIZE 11\n\n";

// Maps view units to clip space with y flipped, so (0,0) is the top-left corner. For example, with
// viewSize 800x600 the vertex (400,0) lands at (0,1). The COPY variant ignores tcoord and derives
// the texture coordinate from the paint matrix and extent, just as the fragment paths do.
const char* const kVertexShader = R"(
uniform vec2 viewSize;
attribute vec2 vertex;
attribute vec2 tcoord;
varying vec2 ftcoord;
varying vec2 fpos;
#if COPY
uniform vec4 frag[UNIFORMARRAY_SIZE];
#endif
void main(void) {
#if COPY
  // The paint maps the view onto the image linearly: the corners' coordinates are enough.
  ftcoord = (mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz) * vec3(vertex, 1.0)).xy / frag[9].xy;
#else
  ftcoord = tcoord;
#endif
  fpos = vertex;
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

// The frag array layout is fixed: rows 0-2 hold the scissor matrix columns, rows 3-5 the paint
// matrix columns, 6 and 7 the inner and outer colours, 8 the scissor extent and scale, 9 the
// extent, radius and feather, and 10 the stroke multiplier, stroke threshold, texType and type.
// ConvertPaint fills FragUniforms in this same order.
const char* const kFragmentShader = R"(
uniform vec4 frag[UNIFORMARRAY_SIZE];
uniform sampler2D tex;
varying vec2 ftcoord;
varying vec2 fpos;
#define scissorMat mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz)
#define paintMat mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz)
#define innerCol frag[6]
#define outerCol frag[7]
#define scissorExt frag[8].xy
#define scissorScale frag[8].zw
#define extent frag[9].xy
#define radius frag[9].z
#define feather frag[9].w
#define strokeMult frag[10].x
#define strokeThr frag[10].y
#define texType int(frag[10].z)
#define type int(frag[10].w)

float sdroundrect(vec2 pt, vec2 ext, float rad) {
  vec2 q = abs(pt) - (ext - vec2(rad, rad));
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - rad;
}

float scissorMask(vec2 p) {
  vec2 sc = abs((scissorMat * vec3(p, 1.0)).xy) - scissorExt;
  sc = vec2(0.5, 0.5) - sc * scissorScale;
  return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

vec4 sampleTexture(vec2 at) {
  vec4 color = texture2D(tex, at);
  if (texType == 1) color = vec4(color.xyz * color.w, color.w);
  if (texType == 2) color = vec4(color.x);
  return color;
}

// SHADER_TYPE selects the program's one shader type (GL2ShaderType); SOLID, a type 0 paint whose
// two colours are the same; SCISSOR, the scissor mask; COPY, a premultiplied image read at texel
// centres inside its shape (the scissor mask and the edge ramp are 1 there).
void main(void) {
  vec4 result;
#if COPY
  result = texture2D(tex, ftcoord) * innerCol;
#elif SHADER_TYPE == 2
  result = vec4(1.0, 1.0, 1.0, 1.0);
#else
#if SCISSOR
  float scissor = scissorMask(fpos);
#else
  float scissor = 1.0;
#endif
#ifdef EDGE_AA
  float strokeAlpha = min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
#ifdef STENCIL_STROKES
  if (strokeAlpha < strokeThr) discard;
#endif
#else
  float strokeAlpha = 1.0;
#endif
#if SHADER_TYPE == 0 && SOLID
  result = innerCol * strokeAlpha * scissor;
#elif SHADER_TYPE == 0
  vec2 pt = (paintMat * vec3(fpos, 1.0)).xy;
  float d = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
  result = mix(innerCol, outerCol, d) * strokeAlpha * scissor;
#elif SHADER_TYPE == 1
  vec2 pt = (paintMat * vec3(fpos, 1.0)).xy / extent;
  result = sampleTexture(pt) * innerCol * strokeAlpha * scissor;
#else
  result = sampleTexture(ftcoord) * scissor * innerCol;
#endif
#endif
  gl_FragColor = result;
}
)";

// Does nothing unless kGL2Debug is set. Otherwise it reads one pending GL error flag and prints it
// with the stage label.
void CheckError(const GL2Context* ctx, const char* stage) {
  if (!(ctx->flags & kGL2Debug)) return;
  const GLenum err = gl.GetError();
  if (err != GL_NO_ERROR) std::printf("Error %08x after %s\n", err, stage);
}

// New capacity is the larger of need and minimum, plus half the old capacity. For example, need
// 129, minimum 128 and capacity 128 give 129 + 64 = 193; the first growth from 0 with need 1 gives
// 128.
int32_t Grow(int32_t need, int32_t minimum, int32_t capacity) {
  return (need > minimum ? need : minimum) + capacity / 2;
}

// Linear search. Id 0 means no image, and freed slots carry id 0, so they never match.
GL2Texture* FindTexture(GL2Context* ctx, int32_t id) {
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < ctx->ntextures; ++i)
    if (ctx->textures[i].id == id) return &ctx->textures[i];
  return nullptr;
}

// Reuses the first freed slot (id 0) before growing the array. A realloc can move the array, so
// any GL2Texture pointer taken earlier is stale afterwards. Ids come from a counter that only
// increases, so a reused slot never gets a deleted id back.
GL2Texture* AllocTexture(GL2Context* ctx) {
  GL2Texture* tex = nullptr;
  for (int32_t i = 0; i < ctx->ntextures; ++i) {
    if (ctx->textures[i].id == 0) {
      tex = &ctx->textures[i];
      break;
    }
  }
  // When realloc fails, null is returned and the array and its counts are left as they were.
  if (!tex) {
    if (ctx->ntextures + 1 > ctx->ctextures) {
      const int32_t ctextures = Grow(ctx->ntextures + 1, 4, ctx->ctextures);
      auto* textures = static_cast<GL2Texture*>(std::realloc(ctx->textures, sizeof(GL2Texture) * ctextures));
      if (!textures) return nullptr;
      ctx->textures = textures;
      ctx->ctextures = ctextures;
    }
    tex = &ctx->textures[ctx->ntextures++];
  }
  std::memset(tex, 0, sizeof(*tex));
  tex->id = ++ctx->textureId;
  return tex;
}

// Cached bind: the GL call is skipped when the name is already bound. Any code that changes the GL
// binding behind this cache must reset boundTexture, as Flush and DeleteTexture do.
void BindTexture(GL2Context* ctx, GLuint tex) {
  if (ctx->boundTexture != tex) {
    ctx->boundTexture = tex;
    gl.BindTexture(GL_TEXTURE_2D, tex);
  }
}

// Same caching as BindTexture. Flush seeds stencilMask with the value it sets in GL.
void StencilMask(GL2Context* ctx, GLuint mask) {
  if (ctx->stencilMask != mask) {
    ctx->stencilMask = mask;
    gl.StencilMask(mask);
  }
}

// Sends glStencilFunc only when any of the three arguments differs from the cached ones.
void StencilFunc(GL2Context* ctx, GLenum func, GLint ref, GLuint mask) {
  if (ctx->stencilFunc != func || ctx->stencilFuncRef != ref || ctx->stencilFuncMask != mask) {
    ctx->stencilFunc = func;
    ctx->stencilFuncRef = ref;
    ctx->stencilFuncMask = mask;
    gl.StencilFunc(func, ref, mask);
  }
}

// Turns the 2x3 affine [a b c d e f] into three padded vec4 columns (a,b,0), (c,d,0), (e,f,1),
// which the shader reads as a mat3. A point (x,y) then maps to (a*x + c*y + e, b*x + d*y + f), the
// same sum CopyRectangle computes from m[0], m[4], m[8].
void XformToMat3x4(float* m, const float* t) {
  m[0] = t[0];
  m[1] = t[1];
  m[2] = 0.0f;
  m[3] = 0.0f;
  m[4] = t[2];
  m[5] = t[3];
  m[6] = 0.0f;
  m[7] = 0.0f;
  m[8] = t[4];
  m[9] = t[5];
  m[10] = 1.0f;
  m[11] = 0.0f;
}

// For example, (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5). The shader and the blend functions
// work on premultiplied colour.
VectorColor Premultiply(VectorColor c) {
  return VectorColor{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

// The offset is in bytes, as AllocFragUniforms returns it, not a block index.
FragUniforms* FragAt(GL2Context* ctx, int32_t offset) {
  return reinterpret_cast<FragUniforms*>(ctx->uniforms + offset);
}

// Returns a zeroed call, or null with nothing changed. The pointer stays valid until the next
// AllocCall, because the other allocators do not touch the calls array.
GL2Call* AllocCall(GL2Context* ctx) {
  if (ctx->ncalls + 1 > ctx->ccalls) {
    const int32_t ccalls = Grow(ctx->ncalls + 1, 128, ctx->ccalls);
    auto* calls = static_cast<GL2Call*>(std::realloc(ctx->calls, sizeof(GL2Call) * ccalls));
    if (!calls) return nullptr;
    ctx->calls = calls;
    ctx->ccalls = ccalls;
  }
  GL2Call* call = &ctx->calls[ctx->ncalls++];
  std::memset(call, 0, sizeof(*call));
  return call;
}

// Returns the index of the first of n new slots, or -1. The slots are not cleared; RenderFill and
// RenderStroke clear each one before filling it.
int32_t AllocPaths(GL2Context* ctx, int32_t n) {
  if (ctx->npaths + n > ctx->cpaths) {
    const int32_t cpaths = Grow(ctx->npaths + n, 128, ctx->cpaths);
    auto* paths = static_cast<GL2PathRange*>(std::realloc(ctx->paths, sizeof(GL2PathRange) * cpaths));
    if (!paths) return -1;
    ctx->paths = paths;
    ctx->cpaths = cpaths;
  }
  const int32_t offset = ctx->npaths;
  ctx->npaths += n;
  return offset;
}

// Same scheme as AllocPaths, with a floor of 4096 vertices. All vertices of a frame live in this
// one array and are uploaded together in Flush.
int32_t AllocVerts(GL2Context* ctx, int32_t n) {
  if (ctx->nverts + n > ctx->cverts) {
    const int32_t cverts = Grow(ctx->nverts + n, 4096, ctx->cverts);
    auto* verts = static_cast<Vertex*>(std::realloc(ctx->verts, sizeof(Vertex) * cverts));
    if (!verts) return -1;
    ctx->verts = verts;
    ctx->cverts = cverts;
  }
  const int32_t offset = ctx->nverts;
  ctx->nverts += n;
  return offset;
}

// Returns the byte offset of n zeroed blocks, -1 on failure.
int32_t AllocFragUniforms(GL2Context* ctx, int32_t n) {
  // Blocks are fragSize bytes each, while counts are kept in blocks. RenderCreate sets fragSize,
  // so this needs it to have run first. With fragSize S and three blocks in use, the next offset
  // is 3*S.
  const int32_t size = ctx->fragSize;
  if (ctx->nuniforms + n > ctx->cuniforms) {
    const int32_t cuniforms = Grow(ctx->nuniforms + n, 128, ctx->cuniforms);
    auto* uniforms =
        static_cast<unsigned char*>(std::realloc(ctx->uniforms, static_cast<size_t>(size) * cuniforms));
    if (!uniforms) return -1;
    ctx->uniforms = uniforms;
    ctx->cuniforms = cuniforms;
  }
  const int32_t offset = ctx->nuniforms * size;
  std::memset(ctx->uniforms + offset, 0, static_cast<size_t>(size) * n);
  ctx->nuniforms += n;
  return offset;
}

// The scissor's axis-aligned bounds in view units.
void SetClip(GL2Call* call, const VectorScissor* scissor) {
  // An extent below -0.5 on either axis means no scissor.
  if (scissor->extent[0] < -0.5f || scissor->extent[1] < -0.5f) {
    call->clipKind = kGL2ClipNone;
    return;
  }
  const float* t = scissor->xform;
  // Any rotation or shear term in the transform makes the clip rotated. Its bounds are then the
  // axis-aligned box around the turned rectangle.
  call->clipKind = t[1] == 0.0f && t[2] == 0.0f ? kGL2ClipAligned : kGL2ClipRotated;
  // Half sizes of the turned box. For example, extent (20,10) at translation (100,50) with no
  // rotation gives a clip of (80,40)-(120,60). A quarter turn, t = (0,1,-1,0,...), gives hw = 10
  // and hh = 20.
  const float hw = std::fabs(t[0]) * scissor->extent[0] + std::fabs(t[2]) * scissor->extent[1];
  const float hh = std::fabs(t[1]) * scissor->extent[0] + std::fabs(t[3]) * scissor->extent[1];
  call->clip[0] = t[4] - hw;
  call->clip[1] = t[5] - hh;
  call->clip[2] = t[4] + hw;
  call->clip[3] = t[5] + hh;
}

// Limits rasterisation to the call's clip and answers whether the shader still needs its
// scissor mask. The mask is what clips; outside these bounds it is 0 anyway. A rectangle on whole
// pixels (within a thousandth) is left to the GL scissor test alone: the mask is 1 at every pixel
// centre inside it and 0 outside.
bool ApplyClip(GL2Context* ctx, const GL2Call* call, const GLint viewport[4]) {
  // Skips the GL scissor when there is no clip, the view size is zero or any bound is not finite.
  // It still reports that a clip exists, so the shader mask does all the clipping.
  bool on = call->clipKind != kGL2ClipNone && ctx->view[0] > 0.0f && ctx->view[1] > 0.0f;
  for (float v : call->clip)
    on = on && std::isfinite(v);
  if (!on) {
    if (ctx->scissorTest) gl.Disable(GL_SCISSOR_TEST);
    ctx->scissorTest = false;
    return call->clipKind != kGL2ClipNone;
  }
  // View units to window pixels as the vertex shader and the viewport map them (y up in GL).
  const double sx = viewport[2] / static_cast<double>(ctx->view[0]);
  const double sy = viewport[3] / static_cast<double>(ctx->view[1]);
  const double edges[4] = {viewport[0] + call->clip[0] * sx, viewport[1] + viewport[3] - call->clip[3] * sy,
                           viewport[0] + call->clip[2] * sx, viewport[1] + viewport[3] - call->clip[1] * sy};
  // A box is aligned only when it is unrotated and all four edges are within a thousandth of a
  // whole pixel. In the example above every edge is whole, so the box is (160,1080,80,40) and no
  // mask is needed.
  bool aligned = call->clipKind == kGL2ClipAligned;
  for (double e : edges)
    aligned = aligned && std::fabs(e - std::round(e)) < 1e-3;
  // Clamping to plus or minus 2^24 keeps the double-to-GLint conversion within range, even for
  // huge clips.
  constexpr double kLimit = 1 << 24;
  auto pixel = [&](double v) { return static_cast<GLint>(std::fmax(-kLimit, std::fmin(kLimit, v))); };
  GLint box[4];
  if (aligned) {
    box[0] = pixel(std::round(edges[0]));
    box[1] = pixel(std::round(edges[1]));
    box[2] = pixel(std::round(edges[2])) - box[0];
    box[3] = pixel(std::round(edges[3])) - box[1];
  } else {
    // Unaligned boxes are widened outward to whole pixels plus a two-pixel margin. The GL test
    // then only trims far-away pixels, and the shader mask does the exact clipping.
    box[0] = pixel(std::floor(edges[0]) - 2);
    box[1] = pixel(std::floor(edges[1]) - 2);
    box[2] = pixel(std::ceil(edges[2]) + 2) - box[0];
    box[3] = pixel(std::ceil(edges[3]) + 2) - box[1];
  }
  // An inverted clip ends up as an empty box, because GL rejects a negative scissor size.
  if (box[2] < 0) box[2] = 0;
  if (box[3] < 0) box[3] = 0;
  if (!ctx->scissorTest) gl.Enable(GL_SCISSOR_TEST);
  ctx->scissorTest = true;
  // glScissor is sent only when the box differs from the cached one.
  if (std::memcmp(box, ctx->scissorBox, sizeof(box)) != 0) {
    std::memcpy(ctx->scissorBox, box, sizeof(box));
    gl.Scissor(box[0], box[1], box[2], box[3]);
  }
  // The mask variant is needed exactly when the box is not pixel-aligned.
  return !aligned;
}

const GL2Shader* Program(const GL2Context* ctx, int32_t program, bool scissor) {
  // An out-of-range program index falls back to the triangles program. The second index picks the
  // variant compiled with SCISSOR 1.
  if (program < 0 || program >= kGL2Programs) program = kGL2ProgramTriangles;
  return &ctx->shaders[program][scissor ? 1 : 0];
}

// The program of the colour passes of a call whose first colour block is frag.
int32_t ColourProgram(const FragUniforms* frag) {
  if (frag->type == static_cast<float>(kGL2ShaderImage)) return kGL2ProgramImage;
  if (frag->type == static_cast<float>(kGL2ShaderTriangles)) return kGL2ProgramTriangles;
  // Any other type is a gradient. It counts as solid when the two premultiplied colours are
  // bytewise equal, and the SOLID program then skips the rounded-rectangle distance.
  const bool solid = std::memcmp(&frag->innerCol, &frag->outerCol, sizeof(frag->innerCol)) == 0;
  return solid ? kGL2ProgramSolid : kGL2ProgramGradient;
}

// An offscreen framebuffer's image is opaque when every alpha is 255; read back once after it
// was last drawn into.
bool IsOpaque(GL2Context* ctx, GL2Texture* tex) {
  // The answer is cached in tex->opacity until Flush draws into this framebuffer again. Marking
  // the texture not opaque first means a failed buffer allocation leaves it not opaque rather than
  // unknown.
  if (tex->opacity == kGL2OpacityUnknown) {
    tex->opacity = kGL2NotOpaque;
    const size_t size = static_cast<size_t>(tex->width) * static_cast<size_t>(tex->height) * 4;
    // The read-back buffer only grows and is kept across calls. For example, a 1024x768 image
    // needs 3,145,728 bytes.
    if (size > ctx->readBackSize) {
      auto* grown = static_cast<unsigned char*>(std::realloc(ctx->readBack, size));
      if (!grown) return false;
      ctx->readBack = grown;
      ctx->readBackSize = size;
    }
    GLint read = 0;
    // Saves the current read framebuffer and restores it after the read.
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, tex->fbo);
    // RGBA rows are whole multiples of four bytes, so with alignment 4 the rows arrive packed back
    // to back, matching the width*height*4 size.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, tex->width, tex->height, GL_RGBA, GL_UNSIGNED_BYTE, ctx->readBack);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    bool opaque = true;
    // Visits every fourth byte starting at index 3, the alpha bytes, and stops at the first one
    // that is not 255.
    for (size_t i = 3; i < size && opaque; i += 4)
      opaque = ctx->readBack[i] == 255;
    tex->opacity = opaque ? kGL2Opaque : kGL2NotOpaque;
  }
  return tex->opacity == kGL2Opaque;
}

// The bounds (view units) of a call's one path when its fan is an axis-aligned rectangle.
bool FanIsRectangle(const GL2Context* ctx, const GL2Call* call, float bounds[4]) {
  // Only a single path whose fan has exactly four vertices can qualify.
  if (call->pathCount != 1) return false;
  const GL2PathRange& path = ctx->paths[call->pathOffset];
  if (path.fillCount != 4) return false;
  const Vertex* v = &ctx->verts[path.fillOffset];
  bounds[0] = bounds[2] = v[0].x;
  bounds[1] = bounds[3] = v[0].y;
  for (int32_t i = 1; i < 4; ++i) {
    bounds[0] = std::fmin(bounds[0], v[i].x);
    bounds[1] = std::fmin(bounds[1], v[i].y);
    bounds[2] = std::fmax(bounds[2], v[i].x);
    bounds[3] = std::fmax(bounds[3], v[i].y);
  }
  int32_t corners = 0;
  // Each vertex must sit on a corner of the bounds and sets bit (x at max) + 2*(y at max). For
  // example, (0,0), (10,0), (10,5), (0,5) set bits 0, 1, 3 and 2, giving 15. A repeated corner
  // leaves a bit clear, and a flat rectangle fails the strict comparisons.
  for (int32_t i = 0; i < 4; ++i) {
    const bool onX = v[i].x == bounds[0] || v[i].x == bounds[2];
    const bool onY = v[i].y == bounds[1] || v[i].y == bounds[3];
    if (!onX || !onY) return false;
    corners |= 1 << ((v[i].x == bounds[2] ? 1 : 0) + (v[i].y == bounds[3] ? 2 : 0));
  }
  return corners == 15 && bounds[0] < bounds[2] && bounds[1] < bounds[3];
}

// For a pixel copy (IsPixelCopy) whose fan is a rectangle and whose image is an opaque offscreen
// framebuffer's: copies the pixels whose centres the fan holds with glBlitFramebuffer (an opaque
// source drawn over anything is itself; the GL scissor test clips the copy as it clips a draw).
// False when it cannot: then the fan is drawn.
bool CopyRectangle(GL2Context* ctx, const GL2Call* call, const GLint viewport[4]) {
  GL2Texture* tex = FindTexture(ctx, call->image);
  float b[4];
  if (!gl.BlitFramebuffer || !tex || tex->fbo == 0 || !FanIsRectangle(ctx, call, b)) return false;
  // Blitting from the framebuffer currently drawn into would read and write the same pixels, so
  // that case falls back to drawing.
  GLint draw = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &draw);
  if (static_cast<GLuint>(draw) == tex->fbo) return false;
  const FragUniforms* frag = FragAt(ctx, call->uniformOffset);
  const double sx = viewport[2] / static_cast<double>(ctx->view[0]);
  const double sy = viewport[3] / static_cast<double>(ctx->view[1]);
  const double top = viewport[1] + viewport[3];
  // Window pixels (GL: rows from the bottom) whose centres lie in the fan.
  const GLint c0 = static_cast<GLint>(std::ceil(viewport[0] + b[0] * sx - 0.5));
  const GLint c1 = static_cast<GLint>(std::floor(viewport[0] + b[2] * sx - 0.5)) + 1;
  const GLint r0 = static_cast<GLint>(std::ceil(top - b[3] * sy - 0.5));
  const GLint r1 = static_cast<GLint>(std::floor(top - b[1] * sy - 0.5)) + 1;
  // No pixel centre lies inside the fan, so nothing would be drawn. Returning true then drops the
  // interior without drawing it.
  if (c1 <= c0 || r1 <= r0) return true;
  // The texel the shader would read at a window pixel's centre.
  const float* m = frag->paintMat;
  // Maps a window pixel centre back to view units, applies the paint matrix laid out as
  // XformToMat3x4 lays it, divides by the extent to get a 0..1 coordinate, and scales that to a
  // texel index.
  auto texel = [&](GLint c, GLint r, int axis) {
    const double x = (c + 0.5 - viewport[0]) / sx, y = (top - (r + 0.5)) / sy;
    const double t =
        (axis == 0 ? m[0] * x + m[4] * y + m[8] : m[1] * x + m[5] * y + m[9]) / frag->extent[axis];
    return static_cast<GLint>(std::floor(t * (axis == 0 ? tex->width : tex->height)));
  };
  const GLint u0 = texel(c0, r0, 0), u1 = texel(c1 - 1, r0, 0);
  const GLint v0 = texel(c0, r0, 1), v1 = texel(c0, r1 - 1, 1);
  // Needs one texel per pixel. Columns must step forward by exactly one, while rows may run either
  // way, since a flipped image counts down.
  if (u1 - u0 != c1 - c0 - 1 || std::abs(v1 - v0) != r1 - r0 - 1) return false;
  // The source rectangle must lie wholly inside the texture.
  if (u0 < 0 || u1 >= tex->width || std::min(v0, v1) < 0 || std::max(v0, v1) >= tex->height) return false;
  // A picture drawn into in this flush or the one before is drawn, not read back to learn its
  // opacity: the main framebuffer, drawn every frame and then put on the window, would cost a
  // read-back of the whole window per frame. A picture that stays (a layer) is read once.
  if (tex->opacity == kGL2OpacityUnknown && ctx->flushes - tex->drawnInFlush <= 1) return false;
  if (!IsOpaque(ctx, tex)) return false;
  // Only the read binding changes. The draw framebuffer stays the one queried above, so the blit
  // lands where the fan would have been drawn.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, tex->fbo);
  // Image rows that run the other way are mirrored by giving the source rows in reverse.
  if (v1 >= v0)
    gl.BlitFramebuffer(u0, v0, u1 + 1, v1 + 1, c0, r0, c1, r1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  else
    gl.BlitFramebuffer(u0, v0 + 1, u1 + 1, v1, c0, r0, c1, r1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binds the read framebuffer back to the framebuffer binding read at the start.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(draw));
  return true;
}

// Whether a convex image fill lays a premultiplied image without mipmaps one texel per window
// pixel with texel centres on pixel centres (within a thousandth of a pixel over the image): then
// linear sampling reads exactly the texel, and so does nearest sampling.
bool IsPixelCopy(GL2Context* ctx, const GL2Call* call, const GLint viewport[4]) {
  // Only convex fills drawn with the image program are candidates. Other fills go through the
  // stencil and cannot skip their passes.
  if (call->type != kGL2CallConvexFill || call->program != kGL2ProgramImage) return false;
  const FragUniforms* frag = FragAt(ctx, call->uniformOffset);
  const GL2Texture* tex = FindTexture(ctx, call->image);
  // texType 0 is premultiplied RGBA (see ConvertPaint). Mipmapped textures are excluded because
  // DrawConvexFill later restores a filter without mipmaps.
  if (!tex || frag->texType != 0.0f || (tex->flags & kImageGenerateMipmaps)) return false;
  // paintMat[1] and paintMat[4] are the cross terms. Zero means the image is axis-aligned, and
  // nonzero extents keep the divisions below finite.
  if (frag->paintMat[1] != 0.0f || frag->paintMat[4] != 0.0f || frag->extent[0] == 0.0f ||
      frag->extent[1] == 0.0f)
    return false;
  if (ctx->view[0] <= 0.0f || ctx->view[1] <= 0.0f) return false;
  // Texels per window pixel and the texel coordinates of the view's origin.
  const double kx = tex->width / static_cast<double>(frag->extent[0]);
  const double ky = tex->height / static_cast<double>(frag->extent[1]);
  // Texels per window pixel. For example, a 256-texel image with extent 256 and paintMat[0] = 1
  // drawn with view width 800 into an 800-pixel viewport gives 1. The same draw into a 1600-pixel
  // viewport gives 0.5, which is no copy.
  const double ux = frag->paintMat[0] * kx * ctx->view[0] / viewport[2];
  const double vy = frag->paintMat[5] * ky * ctx->view[1] / viewport[3];
  const double u0 = frag->paintMat[8] * kx, v0 = frag->paintMat[9] * ky;
  // The scale error is multiplied by the image size, so the drift stays under a thousandth of a
  // pixel across the whole image. The offsets must be whole so that texel centres fall on pixel
  // centres.
  const double size = std::fmax(tex->width, tex->height);
  constexpr double kTolerance = 1e-3;
  return std::fabs(ux - 1.0) * size < kTolerance && std::fabs(std::fabs(vy) - 1.0) * size < kTolerance &&
         std::fabs(u0 - std::round(u0)) < kTolerance && std::fabs(v0 - std::round(v0)) < kTolerance;
}

// Any factor ConvertBlendFactor does not know makes all four fall back to premultiplied
// source-over (ONE, ONE_MINUS_SRC_ALPHA).
void SetBlend(GL2Call* call, CompositeState op) {
  call->srcRGB = GL2Backend::ConvertBlendFactor(op.srcRGB);
  call->dstRGB = GL2Backend::ConvertBlendFactor(op.dstRGB);
  call->srcAlpha = GL2Backend::ConvertBlendFactor(op.srcAlpha);
  call->dstAlpha = GL2Backend::ConvertBlendFactor(op.dstAlpha);
  if (call->srcRGB == GL_INVALID_ENUM || call->dstRGB == GL_INVALID_ENUM ||
      call->srcAlpha == GL_INVALID_ENUM || call->dstAlpha == GL_INVALID_ENUM) {
    call->srcRGB = GL_ONE;
    call->dstRGB = GL_ONE_MINUS_SRC_ALPHA;
    call->srcAlpha = GL_ONE;
    call->dstAlpha = GL_ONE_MINUS_SRC_ALPHA;
  }
}

void SetUniforms(GL2Context* ctx, const GL2Shader* program, int32_t uniformOffset, int32_t image) {
  // The program is switched only when it changes. The whole block of vec4s starting at the byte
  // offset is uploaded on every call.
  if (ctx->program != program) {
    ctx->program = program;
    gl.UseProgram(program->program);
  }
  gl.Uniform4fv(program->locFrag, kGL2UniformArraySize,
                reinterpret_cast<const GLfloat*>(ctx->uniforms + uniformOffset));
  // With no image, or an id that is no longer found, the 1x1 dummy texture is bound so the sampler
  // always reads a live texture.
  const GL2Texture* tex = image != 0 ? FindTexture(ctx, image) : nullptr;
  if (!tex) tex = FindTexture(ctx, ctx->dummyTex);
  BindTexture(ctx, tex ? tex->tex : 0);
  CheckError(ctx, "tex paint tex");
}

void DrawFill(GL2Context* ctx, const GL2Call* call, const GL2Shader* colour) {
  // A stencil-then-cover fill. The call's first uniform block belongs to the stencil pass and the
  // second, at +fragSize, to the colour passes.
  const GL2PathRange* paths = &ctx->paths[call->pathOffset];
  const int32_t npaths = call->pathCount;

  // Winding counts into the stencil buffer, colour off.
  gl.Enable(GL_STENCIL_TEST);
  StencilMask(ctx, 0xff);
  StencilFunc(ctx, GL_ALWAYS, 0, 0xff);
  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  SetUniforms(ctx, Program(ctx, kGL2ProgramStencil, false), call->uniformOffset, 0);
  CheckError(ctx, "fill simple");
  // Front faces (counter-clockwise, as Flush sets) increment and back faces decrement with wrap.
  // Culling is off so both windings count, which leaves the non-zero winding number in the
  // stencil. For example, two overlapping counter-clockwise paths leave 2 where they overlap.
  gl.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
  gl.StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
  gl.Disable(GL_CULL_FACE);
  for (int32_t i = 0; i < npaths; ++i)
    gl.DrawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
  // Turns culling back on, since Flush enables it for every call.
  gl.Enable(GL_CULL_FACE);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  SetUniforms(ctx, colour, call->uniformOffset + ctx->fragSize, call->image);
  CheckError(ctx, "fill fill");
  if (ctx->flags & kGL2AntiAlias) {
    // Fringes only outside the filled area.
    StencilFunc(ctx, GL_EQUAL, 0x00, 0xff);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    for (int32_t i = 0; i < npaths; ++i)
      gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
  }
  // Cover the bounds where the winding is non-zero, clearing the stencil as it goes.
  StencilFunc(ctx, GL_NOTEQUAL, 0x0, 0xff);
  gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
  gl.DrawArrays(GL_TRIANGLE_STRIP, call->triangleOffset, call->triangleCount);
  gl.Disable(GL_STENCIL_TEST);
}

// The fans with interior (the colour program, the copy program that reads the image texel by
// texel, or none when the inside was copied already), the anti-aliased fringes with colour.
void DrawConvexFill(GL2Context* ctx, const GL2Call* call, const GL2Shader* interior,
                    const GL2Shader* colour) {
  const GL2PathRange* paths = &ctx->paths[call->pathOffset];
  if (interior) {
    SetUniforms(ctx, interior, call->uniformOffset, call->image);
    CheckError(ctx, "convex fill");
    // The copy program needs nearest filtering to read exact texels. Afterwards the filters are
    // put back to what CreateTexture chose for a texture without mipmaps, which IsPixelCopy
    // guarantees. This relies on SetUniforms having just bound the image's texture.
    const GL2Texture* tex = interior == colour ? nullptr : FindTexture(ctx, call->image);
    if (tex) {
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    for (int32_t i = 0; i < call->pathCount; ++i)
      gl.DrawArrays(GL_TRIANGLE_FAN, paths[i].fillOffset, paths[i].fillCount);
    if (tex) {
      const GLint filter = (tex->flags & kImageNearest) ? GL_NEAREST : GL_LINEAR;
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
  }
  // The fringes always use the colour program with the same block, even when the interior was
  // blitted. Paths without a stroke strip are skipped.
  SetUniforms(ctx, colour, call->uniformOffset, call->image);
  for (int32_t i = 0; i < call->pathCount; ++i)
    if (paths[i].strokeCount > 0)
      gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
}

void DrawStroke(GL2Context* ctx, const GL2Call* call, const GL2Shader* colour) {
  const GL2PathRange* paths = &ctx->paths[call->pathOffset];
  const int32_t npaths = call->pathCount;
  // Three passes over the same strips. The first uses the second block, whose threshold of 1 -
  // 0.5/255 (about 0.998) discards everything but the fully covered core, and it increments the
  // stencil so each pixel is blended once even where strips overlap. The second draws the
  // remaining ramp (threshold -1) only where the stencil is still 0. The third clears the stencil
  // with colour off.
  if (ctx->flags & kGL2StencilStrokes) {
    gl.Enable(GL_STENCIL_TEST);
    StencilMask(ctx, 0xff);
    // Solid inside of the stroke, each pixel once.
    StencilFunc(ctx, GL_EQUAL, 0x0, 0xff);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    SetUniforms(ctx, colour, call->uniformOffset + ctx->fragSize, call->image);
    CheckError(ctx, "stroke fill 0");
    for (int32_t i = 0; i < npaths; ++i)
      gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    // Anti-aliased edges where nothing was drawn yet.
    SetUniforms(ctx, colour, call->uniformOffset, call->image);
    StencilFunc(ctx, GL_EQUAL, 0x00, 0xff);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    for (int32_t i = 0; i < npaths; ++i)
      gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    // Clear the stencil.
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    StencilFunc(ctx, GL_ALWAYS, 0x0, 0xff);
    gl.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
    CheckError(ctx, "stroke fill 1");
    for (int32_t i = 0; i < npaths; ++i)
      gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.Disable(GL_STENCIL_TEST);
  } else {
    // Without stencil strokes, overlapping strip segments blend more than once.
    SetUniforms(ctx, colour, call->uniformOffset, call->image);
    CheckError(ctx, "stroke fill");
    for (int32_t i = 0; i < npaths; ++i)
      gl.DrawArrays(GL_TRIANGLE_STRIP, paths[i].strokeOffset, paths[i].strokeCount);
  }
}

void DrawTriangles(GL2Context* ctx, const GL2Call* call, const GL2Shader* colour) {
  // Draws plain triangles. The shader reads the vertex tcoord directly (its last branch).
  SetUniforms(ctx, colour, call->uniformOffset, call->image);
  CheckError(ctx, "triangles fill");
  gl.DrawArrays(GL_TRIANGLES, call->triangleOffset, call->triangleCount);
}

int32_t MaxVertCount(const FlatPath* paths, int npaths) {
  // Sums fill and stroke vertices over all paths. RenderFill adds the four cover-quad vertices on
  // top of this.
  int32_t count = 0;
  for (int i = 0; i < npaths; ++i)
    count += paths[i].nfill + paths[i].nstroke;
  return count;
}

} // namespace

// ---- Context and table -------------------------------------------------------------------------

namespace GL2Backend {

GL2Context* CreateContext(int32_t flags) {
  // calloc leaves every count, pointer and cache at zero. GL objects are only made later, in
  // RenderCreate.
  auto* ctx = static_cast<GL2Context*>(std::calloc(1, sizeof(GL2Context)));
  if (!ctx) return nullptr;
  ctx->flags = flags;
  return ctx;
}

BackendTable MakeTable(GL2Context* ctx) {
  BackendTable t{};
  t.user = ctx;
  // A null context yields edgeAntiAlias 0 instead of reading the flags.
  t.edgeAntiAlias = (ctx && (ctx->flags & kGL2AntiAlias)) ? 1 : 0;
  t.renderCreate = RenderCreate;
  t.renderCreateTexture = CreateTexture;
  t.renderDeleteTexture = DeleteTexture;
  t.renderUpdateTexture = UpdateTexture;
  t.renderGetTextureSize = GetTextureSize;
  t.renderViewport = Viewport;
  t.renderCancel = Cancel;
  t.renderFlush = Flush;
  t.renderFill = RenderFill;
  t.renderStroke = RenderStroke;
  t.renderTriangles = RenderTriangles;
  t.renderDelete = RenderDelete;
  return t;
}

// Returns the GL texture name for an image id, or 0 when the context or the image is unknown.
GLuint TextureName(const GL2Context* ctx, int32_t image) {
  if (!ctx) return 0;
  const GL2Texture* tex = FindTexture(const_cast<GL2Context*>(ctx), image);
  return tex ? tex->tex : 0;
}

int CreateShader(GL2Shader* shader, const char* name, const char* header, const char* opts,
                 const char* vshader, const char* fshader) {
  // Clearing the shader first means a failed build leaves zero names, which RenderDelete skips.
  std::memset(shader, 0, sizeof(*shader));
  // Each stage is compiled from three strings: the shared header, the option defines and the body.
  // opts may be null.
  const GLchar* str[3] = {header, opts ? opts : "", nullptr};
  const GLuint prog = gl.CreateProgram();
  const GLuint vert = gl.CreateShader(GL_VERTEX_SHADER);
  const GLuint frag = gl.CreateShader(GL_FRAGMENT_SHADER);
  str[2] = vshader;
  gl.ShaderSource(vert, 3, str, nullptr);
  str[2] = fshader;
  gl.ShaderSource(frag, 3, str, nullptr);

  auto release = [&] {
    if (prog) gl.DeleteProgram(prog);
    if (vert) gl.DeleteShader(vert);
    if (frag) gl.DeleteShader(frag);
  };
  // One byte more than the 512 handed to GL, so the terminator fits after len is clamped.
  GLchar log[512 + 1];
  GLint status = 0;
  const char* stages[2] = {"vert", "frag"};
  const GLuint shaders[2] = {vert, frag};
  for (int i = 0; i < 2; ++i) {
    gl.CompileShader(shaders[i]);
    gl.GetShaderiv(shaders[i], GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
      GLsizei len = 0;
      gl.GetShaderInfoLog(shaders[i], 512, &len, log);
      if (len < 0) len = 0;
      if (len > 512) len = 512;
      log[len] = 0;
      std::printf("Shader %s/%s error:\n%s\n", name, stages[i], log);
      std::fflush(stdout);
      release();
      return 0;
    }
  }
  gl.AttachShader(prog, vert);
  gl.AttachShader(prog, frag);
  // Attribute locations are fixed before linking so they match the 0 (position) and 1 (tcoord)
  // pointers Flush sets.
  gl.BindAttribLocation(prog, 0, "vertex");
  gl.BindAttribLocation(prog, 1, "tcoord");
  gl.LinkProgram(prog);
  gl.GetProgramiv(prog, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    GLsizei len = 0;
    gl.GetProgramInfoLog(prog, 512, &len, log);
    if (len < 0) len = 0;
    if (len > 512) len = 512;
    log[len] = 0;
    std::printf("Program %s error:\n%s\n", name, log);
    std::fflush(stdout);
    release();
    return 0;
  }
  // The shader objects are kept with the program and deleted in RenderDelete.
  shader->program = prog;
  shader->vertex = vert;
  shader->fragment = frag;
  return 1;
}

int RenderCreate(void* user) {
  auto* ctx = static_cast<GL2Context*>(user);
  // A context without the 2.0 entry points (the system's GL 1.1 fallback) cannot draw.
  if (!gl.hasShaders) return 0;
  CheckError(ctx, "init");
  // Gives each program index its SHADER_TYPE. SOLID and COPY are switched on for the solid and
  // copy programs only, and every program is built twice, without and with SCISSOR.
  static const int kTypes[kGL2Programs] = {kGL2ShaderGradient,    kGL2ShaderGradient,  kGL2ShaderImage,
                                           kGL2ShaderStencilFill, kGL2ShaderTriangles, kGL2ShaderImage};
  for (int32_t program = 0; program < kGL2Programs; ++program)
    for (int32_t scissor = 0; scissor < 2; ++scissor) {
      char opts[160];
      std::snprintf(opts, sizeof(opts),
                    "%s%s#define SHADER_TYPE %d\n#define SOLID %d\n#define SCISSOR %d\n#define COPY %d\n",
                    (ctx->flags & kGL2AntiAlias) ? "#define EDGE_AA 1\n" : "",
                    (ctx->flags & kGL2StencilStrokes) ? "#define STENCIL_STROKES 1\n" : "", kTypes[program],
                    program == kGL2ProgramSolid ? 1 : 0, scissor, program == kGL2ProgramCopy ? 1 : 0);
      GL2Shader& shader = ctx->shaders[program][scissor];
      if (!CreateShader(&shader, "shader", kShaderHeader, opts, kVertexShader, kFragmentShader)) return 0;
      shader.locViewSize = gl.GetUniformLocation(shader.program, "viewSize");
      shader.locTex = gl.GetUniformLocation(shader.program, "tex");
      shader.locFrag = gl.GetUniformLocation(shader.program, "frag");
    }
  CheckError(ctx, "uniform locations");
  gl.GenBuffers(1, &ctx->vertBuf);
  // Block stride in bytes: the struct size plus between 1 and 4 bytes to reach a multiple of four.
  // For example, a size of 174 gives 174 + 4 - 2 = 176.
  ctx->fragSize = static_cast<int32_t>(sizeof(FragUniforms) + 4 - sizeof(FragUniforms) % 4);
  // A 1x1 alpha texture bound whenever a call has no image. Without it the context cannot be
  // created.
  ctx->dummyTex = CreateTexture(ctx, kTextureAlpha, 1, 1, 0, nullptr);
  if (ctx->dummyTex == 0) return 0;
  CheckError(ctx, "create done");
  // Waits until GL has finished all the setup work before reporting success.
  gl.Finish();
  return 1;
}

int CreateTexture(void* user, int type, int w, int h, int imageFlags, const unsigned char* data) {
  auto* ctx = static_cast<GL2Context*>(user);
  // Rejects empty sizes and unknown types before any GL work. A returned id is always positive.
  if (w <= 0 || h <= 0 || (type != kTextureAlpha && type != kTextureRGBA)) return 0;
  GL2Texture* tex = AllocTexture(ctx);
  if (!tex) return 0;
  gl.GenTextures(1, &tex->tex);
  tex->width = w;
  tex->height = h;
  tex->type = type;
  tex->flags = imageFlags;
  BindTexture(ctx, tex->tex);

  // Rows are read tightly packed at the texture's own width. The unpack state is reset to GL
  // defaults afterwards so later uploads elsewhere are not affected.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, tex->width);
  gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  const bool mipmaps = (imageFlags & kImageGenerateMipmaps) != 0;
  // Set before the upload so GL builds the mipmap levels from it.
  if (mipmaps) gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  // Alpha images are stored as LUMINANCE. The shader's texType 2 spreads that one channel to all
  // four.
  const GLenum format = type == kTextureRGBA ? GL_RGBA : GL_LUMINANCE;
  gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, data);

  const bool nearest = (imageFlags & kImageNearest) != 0;
  GLint minFilter;
  if (mipmaps)
    minFilter = nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
  else
    minFilter = nearest ? GL_NEAREST : GL_LINEAR;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                   (imageFlags & kImageRepeatX) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                   (imageFlags & kImageRepeatY) ? GL_REPEAT : GL_CLAMP_TO_EDGE);

  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  CheckError(ctx, "create tex");
  BindTexture(ctx, 0);
  return tex->id;
}

// The NoDelete flag leaves the GL name alone. Zeroing the slot makes its id unfindable and frees
// the slot for AllocTexture.
int DeleteTexture(void* user, int image) {
  auto* ctx = static_cast<GL2Context*>(user);
  GL2Texture* tex = FindTexture(ctx, image);
  if (!tex) return 0;
  if (tex->tex != 0 && !(tex->flags & kImageNoDelete)) gl.DeleteTextures(1, &tex->tex);
  // A deleted name may be handed out again; the cache must not skip binding it.
  if (ctx->boundTexture == tex->tex) ctx->boundTexture = 0;
  std::memset(tex, 0, sizeof(*tex));
  return 1;
}

int UpdateTexture(void* user, int image, int x, int y, int w, int h, const unsigned char* data) {
  auto* ctx = static_cast<GL2Context*>(user);
  GL2Texture* tex = FindTexture(ctx, image);
  if (!tex) return 0;
  // A region outside the texture would read past the caller's image.
  if (!data || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > tex->width || y + h > tex->height) return 0;
  BindTexture(ctx, tex->tex);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // data points at the whole image, not the region. ROW_LENGTH is the image width and the skips
  // select the region. For example, in a 512-wide RGBA image with x = 10 and y = 20, GL starts
  // reading at byte (20*512 + 10)*4.
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, tex->width);
  gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, x);
  gl.PixelStorei(GL_UNPACK_SKIP_ROWS, y);
  const GLenum format = tex->type == kTextureRGBA ? GL_RGBA : GL_LUMINANCE;
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format, GL_UNSIGNED_BYTE, data);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  BindTexture(ctx, 0);
  return 1;
}

int GetTextureSize(void* user, int image, int* w, int* h) {
  auto* ctx = static_cast<GL2Context*>(user);
  const GL2Texture* tex = FindTexture(ctx, image);
  // An unknown id reports 0x0 and returns 0. Either out pointer may be null.
  if (w) *w = tex ? tex->width : 0;
  if (h) *h = tex ? tex->height : 0;
  return tex ? 1 : 0;
}

void Viewport(void* user, float width, float height, float /*devicePixelRatio*/) {
  auto* ctx = static_cast<GL2Context*>(user);
  // Stored in view units. It becomes the shader's viewSize and the scale for clip and copy
  // arithmetic.
  ctx->view[0] = width;
  ctx->view[1] = height;
}

void Cancel(void* user) {
  auto* ctx = static_cast<GL2Context*>(user);
  // Drops the queued frame but keeps all allocated capacity.
  ctx->nverts = 0;
  ctx->npaths = 0;
  ctx->ncalls = 0;
  ctx->nuniforms = 0;
}

GLenum ConvertBlendFactor(int32_t factor) {
  switch (factor) {
  case kBlendZero: return GL_ZERO;
  case kBlendOne: return GL_ONE;
  case kBlendSrcColor: return GL_SRC_COLOR;
  case kBlendOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
  case kBlendDstColor: return GL_DST_COLOR;
  case kBlendOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
  case kBlendSrcAlpha: return GL_SRC_ALPHA;
  case kBlendOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  case kBlendDstAlpha: return GL_DST_ALPHA;
  case kBlendOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  case kBlendSrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
  // Unknown factors return GL_INVALID_ENUM, which SetBlend detects.
  default: return GL_INVALID_ENUM;
  }
}

int ConvertPaint(GL2Context* ctx, FragUniforms* frag, const VectorPaint* paint, const VectorScissor* scissor,
                 float width, float fringe, float strokeThr) {
  // Starts from zeroes, so fields this paint does not use stay 0.
  std::memset(frag, 0, sizeof(*frag));
  frag->innerCol = Premultiply(paint->innerColor);
  frag->outerCol = Premultiply(paint->outerColor);

  // With no scissor, the zero matrix sends every point to (0,0). Then abs(0) - 1 = -1, and 0.5 + 1
  // = 1.5, which clamps to a mask of 1 everywhere.
  if (scissor->extent[0] < -0.5f || scissor->extent[1] < -0.5f) {
    frag->scissorExt[0] = 1.0f;
    frag->scissorExt[1] = 1.0f;
    frag->scissorScale[0] = 1.0f;
    frag->scissorScale[1] = 1.0f;
  } else {
    float invxform[6];
    // The inverse maps view points into the scissor's own frame.
    TransformInverse(invxform, scissor->xform);
    XformToMat3x4(frag->scissorMat, invxform);
    const float* t = scissor->xform;
    frag->scissorExt[0] = scissor->extent[0];
    frag->scissorExt[1] = scissor->extent[1];
    // The per-axis scale of the scissor transform divided by the fringe. It turns the distance
    // past the scissor edge into fringes, so the mask ramps over about one fringe.
    frag->scissorScale[0] = std::sqrt(t[0] * t[0] + t[2] * t[2]) / fringe;
    frag->scissorScale[1] = std::sqrt(t[1] * t[1] + t[3] * t[3]) / fringe;
  }

  frag->extent[0] = paint->extent[0];
  frag->extent[1] = paint->extent[1];
  // For example, width 2 and fringe 1 give (1 + 0.5)/1 = 1.5. The shader's ramp (1 - |2u - 1|)*1.5
  // then reaches 1 at u = 1/3 across the strip.
  frag->strokeMult = (width * 0.5f + fringe * 0.5f) / fringe;
  frag->strokeThr = strokeThr;

  float invxform[6];
  if (paint->image != 0) {
    const GL2Texture* tex = FindTexture(ctx, paint->image);
    // An image id that is no longer found fails the whole call.
    if (!tex) return 0;
    if (tex->flags & kImageFlipY) {
      // Mirror the image about its middle row before the paint transform applies.
      float m[6], step[6];
      TransformTranslate(m, 0.0f, -frag->extent[1] * 0.5f);
      TransformScale(step, 1.0f, -1.0f);
      TransformMultiply(m, step);
      TransformTranslate(step, 0.0f, frag->extent[1] * 0.5f);
      TransformMultiply(m, step);
      TransformMultiply(m, paint->xform);
      // The shader needs the inverse of the combined flip and paint transform.
      TransformInverse(invxform, m);
    } else {
      TransformInverse(invxform, paint->xform);
    }
    frag->type = static_cast<float>(kGL2ShaderImage);
    // texType 0 is premultiplied RGBA used as is, 1 is RGBA that the shader premultiplies, and 2
    // is a single-channel image.
    if (tex->type == kTextureRGBA)
      frag->texType = (tex->flags & kImagePremultiplied) ? 0.0f : 1.0f;
    else
      frag->texType = 2.0f;
  } else {
    frag->type = static_cast<float>(kGL2ShaderGradient);
    // Gradient paints also carry the rounded-box radius and feather for sdroundrect.
    frag->radius = paint->radius;
    frag->feather = paint->feather;
    TransformInverse(invxform, paint->xform);
  }
  XformToMat3x4(frag->paintMat, invxform);
  return 1;
}

void RenderFill(void* user, const VectorPaint* paint, CompositeState composite, const VectorScissor* scissor,
                float fringe, const float* bounds, const FlatPath* paths, int npaths) {
  auto* ctx = static_cast<GL2Context*>(user);
  // Empty path lists queue nothing.
  if (npaths <= 0) return;
  GL2Call* call = AllocCall(ctx);
  if (!call) return;

  call->type = kGL2CallFill;
  call->triangleCount = 4;
  call->pathOffset = AllocPaths(ctx, npaths);
  if (call->pathOffset == -1) goto error;
  call->pathCount = npaths;
  call->image = paint->image;
  SetBlend(call, composite);
  SetClip(call, scissor);
  // A single convex path needs no stencil. Its fan is drawn directly, without a cover quad.
  if (npaths == 1 && paths[0].convex) {
    call->type = kGL2CallConvexFill;
    call->triangleCount = 0; // no bounding box
  }

  {
    // One allocation for every fill and stroke vertex plus four for the cover quad (zero for
    // convex). The loop below lays them out path by path: fill first, then stroke.
    int32_t offset = AllocVerts(ctx, MaxVertCount(paths, npaths) + call->triangleCount);
    if (offset == -1) goto error;
    for (int i = 0; i < npaths; ++i) {
      GL2PathRange* copy = &ctx->paths[call->pathOffset + i];
      const FlatPath* path = &paths[i];
      std::memset(copy, 0, sizeof(*copy));
      if (path->nfill > 0) {
        copy->fillOffset = offset;
        copy->fillCount = path->nfill;
        std::memcpy(&ctx->verts[offset], path->fill, sizeof(Vertex) * path->nfill);
        offset += path->nfill;
      }
      if (path->nstroke > 0) {
        copy->strokeOffset = offset;
        copy->strokeCount = path->nstroke;
        std::memcpy(&ctx->verts[offset], path->stroke, sizeof(Vertex) * path->nstroke);
        offset += path->nstroke;
      }
    }

    if (call->type == kGL2CallFill) {
      // Bounding quad for the cover pass.
      call->triangleOffset = offset;
      Vertex* quad = &ctx->verts[offset];
      quad[0] = Vertex{bounds[2], bounds[3], 0.5f, 1.0f};
      quad[1] = Vertex{bounds[2], bounds[1], 0.5f, 1.0f};
      quad[2] = Vertex{bounds[0], bounds[3], 0.5f, 1.0f};
      quad[3] = Vertex{bounds[0], bounds[1], 0.5f, 1.0f};

      // The stencil pass's block comes first: type StencilFill with no discard threshold. The
      // paint goes in the second block.
      call->uniformOffset = AllocFragUniforms(ctx, 2);
      if (call->uniformOffset == -1) goto error;
      FragUniforms* frag = FragAt(ctx, call->uniformOffset);
      frag->strokeThr = -1.0f;
      frag->type = static_cast<float>(kGL2ShaderStencilFill);
      if (!ConvertPaint(ctx, FragAt(ctx, call->uniformOffset + ctx->fragSize), paint, scissor, fringe, fringe,
                        -1.0f))
        goto error;
    } else {
      call->uniformOffset = AllocFragUniforms(ctx, 1);
      if (call->uniformOffset == -1) goto error;
      if (!ConvertPaint(ctx, FragAt(ctx, call->uniformOffset), paint, scissor, fringe, fringe, -1.0f))
        goto error;
    }
    // Chosen from the block that holds the paint, the second one for stencil fills.
    call->program =
        ColourProgram(FragAt(ctx, call->uniformOffset + (call->type == kGL2CallFill ? ctx->fragSize : 0)));
  }
  return;

error:
  // Dropping the call is enough: the space it took is reclaimed at the end of the frame.
  if (ctx->ncalls > 0) ctx->ncalls--;
}

void RenderStroke(void* user, const VectorPaint* paint, CompositeState composite,
                  const VectorScissor* scissor, float fringe, float strokeWidth, const FlatPath* paths,
                  int npaths) {
  auto* ctx = static_cast<GL2Context*>(user);
  if (npaths <= 0) return;
  GL2Call* call = AllocCall(ctx);
  if (!call) return;

  call->type = kGL2CallStroke;
  call->pathOffset = AllocPaths(ctx, npaths);
  if (call->pathOffset == -1) goto error;
  call->pathCount = npaths;
  call->image = paint->image;
  SetBlend(call, composite);
  SetClip(call, scissor);

  {
    // Strokes carry only stroke strips, so only those are counted and copied.
    int32_t count = 0;
    for (int i = 0; i < npaths; ++i)
      count += paths[i].nstroke;
    int32_t offset = AllocVerts(ctx, count);
    if (offset == -1) goto error;
    for (int i = 0; i < npaths; ++i) {
      GL2PathRange* copy = &ctx->paths[call->pathOffset + i];
      const FlatPath* path = &paths[i];
      std::memset(copy, 0, sizeof(*copy));
      if (path->nstroke > 0) {
        copy->strokeOffset = offset;
        copy->strokeCount = path->nstroke;
        std::memcpy(&ctx->verts[offset], path->stroke, sizeof(Vertex) * path->nstroke);
        offset += path->nstroke;
      }
    }

    // DrawStroke's solid pass reads the second block, with the near-1 threshold. Its ramp pass
    // reads the first, with -1.
    if (ctx->flags & kGL2StencilStrokes) {
      call->uniformOffset = AllocFragUniforms(ctx, 2);
      if (call->uniformOffset == -1) goto error;
      if (!ConvertPaint(ctx, FragAt(ctx, call->uniformOffset), paint, scissor, strokeWidth, fringe, -1.0f))
        goto error;
      if (!ConvertPaint(ctx, FragAt(ctx, call->uniformOffset + ctx->fragSize), paint, scissor, strokeWidth,
                        fringe, 1.0f - 0.5f / 255.0f))
        goto error;
    } else {
      call->uniformOffset = AllocFragUniforms(ctx, 1);
      if (call->uniformOffset == -1) goto error;
      if (!ConvertPaint(ctx, FragAt(ctx, call->uniformOffset), paint, scissor, strokeWidth, fringe, -1.0f))
        goto error;
    }
    // Both blocks share the same paint, so the first one decides the program.
    call->program = ColourProgram(FragAt(ctx, call->uniformOffset));
  }
  return;

error:
  if (ctx->ncalls > 0) ctx->ncalls--;
}

void RenderTriangles(void* user, const VectorPaint* paint, CompositeState composite,
                     const VectorScissor* scissor, const Vertex* verts, int nverts, float fringe) {
  auto* ctx = static_cast<GL2Context*>(user);
  if (nverts <= 0) return;
  GL2Call* call = AllocCall(ctx);
  if (!call) return;

  call->type = kGL2CallTriangles;
  call->image = paint->image;
  SetBlend(call, composite);
  SetClip(call, scissor);

  call->triangleOffset = AllocVerts(ctx, nverts);
  if (call->triangleOffset == -1) goto error;
  call->triangleCount = nverts;
  // The caller's vertices are copied, so the caller may reuse them as soon as this returns.
  std::memcpy(&ctx->verts[call->triangleOffset], verts, sizeof(Vertex) * nverts);

  call->uniformOffset = AllocFragUniforms(ctx, 1);
  if (call->uniformOffset == -1) goto error;
  {
    FragUniforms* frag = FragAt(ctx, call->uniformOffset);
    // Width 1 only feeds strokeMult, which the triangles branch of the shader never reads. The
    // type is then forced to triangles.
    if (!ConvertPaint(ctx, frag, paint, scissor, 1.0f, fringe, -1.0f)) goto error;
    frag->type = static_cast<float>(kGL2ShaderTriangles);
    call->program = kGL2ProgramTriangles;
  }
  return;

error:
  if (ctx->ncalls > 0) ctx->ncalls--;
}

void Flush(void* user) {
  auto* ctx = static_cast<GL2Context*>(user);
  if (ctx->ncalls > 0) {
    // GL state is put into a known baseline, and the caches are set to match. Blend factors are
    // cached as GL_INVALID_ENUM so the first call always sends its own.
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(GL_BACK);
    gl.FrontFace(GL_CCW);
    gl.Enable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.StencilMask(0xffffffff);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.StencilFunc(GL_ALWAYS, 0, 0xffffffff);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    ctx->boundTexture = 0;
    ctx->stencilMask = 0xffffffff;
    ctx->stencilFunc = GL_ALWAYS;
    ctx->stencilFuncRef = 0;
    ctx->stencilFuncMask = 0xffffffff;
    ctx->blendSrcRGB = GL_INVALID_ENUM;
    ctx->blendDstRGB = GL_INVALID_ENUM;
    ctx->blendSrcAlpha = GL_INVALID_ENUM;
    ctx->blendDstAlpha = GL_INVALID_ENUM;
    ctx->scissorTest = false;
    std::memset(ctx->scissorBox, 0, sizeof(ctx->scissorBox));
    GLint viewport[4] = {0, 0, 0, 0};
    // The viewport is read once. Clips and copies convert view units to window pixels with it.
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    // What is drawn now changes the picture of the framebuffer drawn into.
    GLint target = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
    // The flush counter dates each offscreen image that gets drawn into, for the read-back rule in
    // CopyRectangle. The default framebuffer (0) is never matched.
    ++ctx->flushes;
    for (int32_t i = 0; i < ctx->ntextures; ++i)
      if (target != 0 && ctx->textures[i].fbo == static_cast<GLuint>(target)) {
        ctx->textures[i].opacity = kGL2OpacityUnknown;
        ctx->textures[i].drawnInFlush = ctx->flushes;
      }

    // All vertices of the frame in one upload.
    gl.BindBuffer(GL_ARRAY_BUFFER, ctx->vertBuf);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ctx->nverts) * sizeof(Vertex), ctx->verts,
                  GL_STREAM_DRAW);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    // Vertex is read as four floats, position then tcoord, as the cover quad above is built.
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                           reinterpret_cast<const void*>(2 * sizeof(float)));
    // Sets the uniforms that stay the same for the whole flush in all programs. ctx->program is
    // left pointing at the last program used so SetUniforms' cache agrees with GL.
    for (const auto& pair : ctx->shaders)
      for (const GL2Shader& shader : pair) {
        gl.UseProgram(shader.program);
        gl.Uniform1i(shader.locTex, 0);
        gl.Uniform2fv(shader.locViewSize, 1, ctx->view);
        ctx->program = &shader;
      }

    for (int32_t i = 0; i < ctx->ncalls; ++i) {
      const GL2Call* call = &ctx->calls[i];
      if (ctx->blendSrcRGB != call->srcRGB || ctx->blendDstRGB != call->dstRGB ||
          ctx->blendSrcAlpha != call->srcAlpha || ctx->blendDstAlpha != call->dstAlpha) {
        gl.BlendFuncSeparate(call->srcRGB, call->dstRGB, call->srcAlpha, call->dstAlpha);
        ctx->blendSrcRGB = call->srcRGB;
        ctx->blendDstRGB = call->dstRGB;
        ctx->blendSrcAlpha = call->srcAlpha;
        ctx->blendDstAlpha = call->dstAlpha;
      }
      // The GL scissor is set before the program is chosen, because it decides whether the mask
      // variant is needed.
      const bool mask = ApplyClip(ctx, call, viewport);
      const GL2Shader* colour = Program(ctx, call->program, mask);
      switch (call->type) {
      case kGL2CallFill: DrawFill(ctx, call, colour); break;
      case kGL2CallConvexFill: {
        // The copy program and the blit cannot apply a shader mask, so copies are tried only for
        // calls with no mask. When CopyRectangle succeeds, interior drawing is skipped and only
        // the fringes are drawn.
        const bool copy = !mask && IsPixelCopy(ctx, call, viewport);
        const GL2Shader* interior = copy ? Program(ctx, kGL2ProgramCopy, false) : colour;
        DrawConvexFill(ctx, call, copy && CopyRectangle(ctx, call, viewport) ? nullptr : interior, colour);
        break;
      }
      case kGL2CallStroke: DrawStroke(ctx, call, colour); break;
      case kGL2CallTriangles: DrawTriangles(ctx, call, colour); break;
      default: break;
      }
    }

    gl.DisableVertexAttribArray(0);
    gl.DisableVertexAttribArray(1);
    gl.Disable(GL_CULL_FACE);
    // Clears after the frame (of the window, of a new layer) must reach every pixel.
    if (ctx->scissorTest) gl.Disable(GL_SCISSOR_TEST);
    ctx->scissorTest = false;
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.UseProgram(0);
    ctx->program = nullptr;
    BindTexture(ctx, 0);
  }
  // Runs even when nothing was queued, so the next frame starts empty.
  Cancel(ctx);
}

void RenderDelete(void* user) {
  auto* ctx = static_cast<GL2Context*>(user);
  // Zero names left by failed or skipped creation are not deleted. Textures marked NoDelete keep
  // their GL names.
  if (!ctx) return;
  for (const auto& pair : ctx->shaders)
    for (const GL2Shader& shader : pair) {
      if (shader.program) gl.DeleteProgram(shader.program);
      if (shader.vertex) gl.DeleteShader(shader.vertex);
      if (shader.fragment) gl.DeleteShader(shader.fragment);
    }
  if (ctx->vertBuf) gl.DeleteBuffers(1, &ctx->vertBuf);
  for (int32_t i = 0; i < ctx->ntextures; ++i) {
    if (ctx->textures[i].tex != 0 && !(ctx->textures[i].flags & kImageNoDelete))
      gl.DeleteTextures(1, &ctx->textures[i].tex);
  }
  std::free(ctx->textures);
  std::free(ctx->readBack);
  std::free(ctx->paths);
  std::free(ctx->verts);
  std::free(ctx->uniforms);
  std::free(ctx->calls);
  std::free(ctx);
}

} // namespace GL2Backend

VectorContext* CreateGL2VectorContext(int32_t flags) {
  // A null context is returned when allocating the back-end context fails.
  GL2Context* ctx = GL2Backend::CreateContext(flags);
  if (!ctx) return nullptr;
  // The renderer owns the back end from here on, also when its creation fails.
  return VectorContext::Create(GL2Backend::MakeTable(ctx));
}

// ---- Offscreen framebuffers ------------------------------------------------------------------

OffscreenFramebuffer* CreateFramebuffer(VectorContext* ctx, int32_t w, int32_t h, int32_t imageFlags) {
  // Accepts only contexts whose back end is this one, checked by the renderCreate entry point, and
  // only when framebuffer entry points are present.
  if (!ctx || ctx->params.renderCreate != GL2Backend::RenderCreate || !gl.hasFramebuffers || w <= 0 || h <= 0)
    return nullptr;
  GLint defaultFBO = 0, defaultRBO = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &defaultFBO);
  gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &defaultRBO);
  auto restore = [&] {
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(defaultFBO));
    gl.BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(defaultRBO));
  };

  auto* fb = static_cast<OffscreenFramebuffer*>(std::calloc(1, sizeof(OffscreenFramebuffer)));
  if (!fb) return nullptr;
  fb->ctx = ctx;
  // GL stores framebuffer rows bottom-up, hence FlipY. Drawing with premultiplied blending leaves
  // premultiplied colour, hence the Premultiplied flag.
  fb->image = ctx->CreateImageRGBA(w, h, imageFlags | kImageFlipY | kImagePremultiplied, nullptr);
  fb->texture = GL2Backend::TextureName(static_cast<GL2Context*>(ctx->params.user), fb->image);
  if (fb->image <= 0 || fb->texture == 0) {
    // Without its colour image the framebuffer could never be complete.
    if (fb->image > 0) ctx->DeleteImage(fb->image);
    std::free(fb);
    return nullptr;
  }

  gl.GenFramebuffers(1, &fb->fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fb->fbo);
  gl.GenRenderbuffers(1, &fb->rbo);
  gl.BindRenderbuffer(GL_RENDERBUFFER, fb->rbo);
  // The stencil is needed by DrawFill and DrawStroke when they draw into this framebuffer.
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb->texture, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb->rbo);

  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Some drivers take stencil only together with depth.
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb->texture, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb->rbo);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      restore();
      // Deletes the fbo, the renderbuffer and the image together.
      DeleteFramebuffer(fb);
      return nullptr;
    }
  }
  restore();
  // Recording the fbo lets Flush notice drawing into this image and lets CopyRectangle blit from
  // it.
  if (GL2Texture* tex = FindTexture(static_cast<GL2Context*>(ctx->params.user), fb->image))
    tex->fbo = fb->fbo;
  return fb;
}

void BindFramebuffer(const OffscreenFramebuffer* fb) {
  // A null framebuffer binds the default framebuffer 0. Without framebuffer entry points nothing
  // happens.
  if (!gl.BindFramebuffer) return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, fb ? fb->fbo : 0);
}

void DeleteFramebuffer(OffscreenFramebuffer* fb) {
  if (!fb) return;
  if (fb->fbo != 0) gl.DeleteFramebuffers(1, &fb->fbo);
  if (fb->rbo != 0) gl.DeleteRenderbuffers(1, &fb->rbo);
  // The image is released through the renderer that created it, which also frees its texture slot.
  if (fb->image > 0) fb->ctx->DeleteImage(fb->image);
  fb->fbo = 0;
  fb->rbo = 0;
  fb->texture = 0;
  fb->image = -1;
  std::free(fb);
}

} // namespace ifx::igraphics
