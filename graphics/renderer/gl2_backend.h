// OpenGL 2 back end of the vector renderer. It records the renderer's fills, strokes and
// triangles per frame and draws them all at Flush with one vertex upload; concave fills go
// through the stencil buffer. Runs with the window's GL context current, after LoadGL
// (gl_loader.h). UI thread only.
//
// Cost: with a software renderer every shaded pixel counts. One fragment shader source is compiled
// into a program per way of shading (GL2Program), so a pixel runs only its own arithmetic and no
// texture fetch it does not use: a plain colour skips the gradient, and a clip that is a
// rectangle on whole pixels is left to the GL scissor test instead of the per-pixel scissor mask
// (which is exactly 1 inside it and 0 outside). Any other clip still limits rasterisation through
// the GL scissor test to its bounds grown by two pixels for its anti-aliased edge. An image laid
// one texel per pixel on whole pixels (a layer copied back) is read texel by texel inside its
// shape, with coordinates from the vertices; when the image is an offscreen framebuffer's and
// opaque everywhere (a layer's picture), its rectangle is copied with glBlitFramebuffer instead.
// The discard that only stencil strokes need is compiled in only with them, so stencil tests can
// run before shading.
//
//   GL2Backend::CreateContext(flags)      -> back-end context or null (flags: kGL2AntiAlias,
//                                            kGL2StencilStrokes, kGL2Debug)
//   GL2Backend::MakeTable(ctx)             the renderer's operation table; the renderer owns ctx
//                                            from then on and frees it through RenderDelete
//   CreateGL2VectorContext(flags)          -> renderer with this back end, or null (no GL 2.0
//                                            functions, shader failure, allocation failure)
//   GL2Backend::TextureName(ctx, image)    -> GL texture name of a renderer image, 0 when unknown
//
//   CreateFramebuffer(vg, w, h, flags)     -> offscreen framebuffer (colour image + stencil) or null
//   BindFramebuffer(fb)                    binds fb, or the window's framebuffer for null
//   DeleteFramebuffer(fb)                  deletes framebuffer, renderbuffer and image
//
// The renderer's coordinates are pixels, y down, origin at the top left of the view.
#pragma once

#include <cstdint>

#include "graphics/renderer/gl_loader.h"
#include "graphics/renderer/vector_context.h"

namespace ifx::igraphics {

enum GL2Flags : int32_t {
  kGL2AntiAlias = 1,
  kGL2StencilStrokes = 2,
  kGL2Debug = 4,
};

enum GL2CallType : int32_t {
  kGL2CallNone = 0,
  kGL2CallFill = 1,
  kGL2CallConvexFill = 2,
  kGL2CallStroke = 3,
  kGL2CallTriangles = 4,
};

enum GL2ShaderType : int32_t {
  kGL2ShaderGradient = 0,
  kGL2ShaderImage = 1,
  kGL2ShaderStencilFill = 2,
  kGL2ShaderTriangles = 3,
};

// The programs, each built with and without the scissor mask.
enum GL2Program : int32_t {
  kGL2ProgramGradient = 0,  // shader type 0
  kGL2ProgramSolid = 1,     // shader type 0 whose inner and outer colours are the same
  kGL2ProgramImage = 2,     // shader type 1
  kGL2ProgramStencil = 3,   // shader type 2
  kGL2ProgramTriangles = 4, // shader type 3
  kGL2ProgramCopy = 5,      // the inside of a premultiplied image laid on whole pixels, one texel each
  kGL2Programs = 6,
};

enum GL2ClipKind : int32_t {
  kGL2ClipNone = 0,    // no scissor: the mask is 1 everywhere
  kGL2ClipAligned = 1, // an axis-aligned rectangle
  kGL2ClipRotated = 2,
};

struct GL2Shader {
  GLuint program;
  GLuint fragment;
  GLuint vertex;
  GLint locViewSize;
  GLint locTex;
  GLint locFrag;
};

enum GL2Opacity : int32_t {
  kGL2OpacityUnknown = 0,
  kGL2Opaque = 1,
  kGL2NotOpaque = 2,
};

struct GL2Texture {
  int32_t id; // 0: free slot
  GLuint tex;
  int32_t width, height;
  int32_t type;
  int32_t flags;
  GLuint fbo;            // the offscreen framebuffer drawing into it, 0 none
  int32_t opacity;       // of a framebuffer's image: learnt when first needed, forgotten when drawn into
  uint32_t drawnInFlush; // the last flush that drew into its framebuffer
};

struct GL2Call {
  int32_t type;
  int32_t image;
  int32_t pathOffset;
  int32_t pathCount;
  int32_t triangleOffset;
  int32_t triangleCount;
  int32_t uniformOffset; // bytes
  GLenum srcRGB, dstRGB, srcAlpha, dstAlpha;
  int32_t program; // GL2Program of the colour passes
  int32_t clipKind;
  float clip[4]; // bounds of the scissor in view units: left, top, right, bottom
};

struct GL2PathRange {
  int32_t fillOffset;
  int32_t fillCount;
  int32_t strokeOffset;
  int32_t strokeCount;
};

// 11 vec4, read by the fragment shader as `frag[11]`.
struct FragUniforms {
  float scissorMat[12];
  float paintMat[12];
  VectorColor innerCol;
  VectorColor outerCol;
  float scissorExt[2];
  float scissorScale[2];
  float extent[2];
  float radius;
  float feather;
  float strokeMult;
  float strokeThr;
  float texType;
  float type;
};
static_assert(sizeof(FragUniforms) == 176, "eleven vec4");

constexpr int32_t kGL2UniformArraySize = 11;

struct GL2Context {
  GL2Shader shaders[kGL2Programs][2]; // [program][with the scissor mask]
  GL2Texture* textures;
  float view[2];
  int32_t ntextures;
  int32_t ctextures;
  int32_t textureId;
  GLuint vertBuf;
  int32_t fragSize;
  int32_t flags;
  // Per frame
  GL2Call* calls;
  int32_t ccalls;
  int32_t ncalls;
  GL2PathRange* paths;
  int32_t cpaths;
  int32_t npaths;
  Vertex* verts;
  int32_t cverts;
  int32_t nverts;
  unsigned char* uniforms;
  int32_t cuniforms;
  int32_t nuniforms;
  // Cached GL state
  GLuint boundTexture;
  GLuint stencilMask;
  GLenum stencilFunc;
  GLint stencilFuncRef;
  GLuint stencilFuncMask;
  GLenum blendSrcRGB, blendDstRGB, blendSrcAlpha, blendDstAlpha;
  const GL2Shader* program; // in use, null none
  bool scissorTest;
  GLint scissorBox[4];
  int32_t dummyTex;
  uint32_t flushes;        // flushes that drew something, counted from the context's start
  unsigned char* readBack; // scratch of the opacity test
  size_t readBackSize;
};

struct OffscreenFramebuffer {
  VectorContext* ctx;
  GLuint fbo;
  GLuint rbo;
  GLuint texture;
  int32_t image; // -1 when none
};

namespace GL2Backend {

GL2Context* CreateContext(int32_t flags);
BackendTable MakeTable(GL2Context* ctx);
GLuint TextureName(const GL2Context* ctx, int32_t image);

// Table operations.
int RenderCreate(void* user);
int CreateTexture(void* user, int type, int w, int h, int imageFlags, const unsigned char* data);
int DeleteTexture(void* user, int image);
int UpdateTexture(void* user, int image, int x, int y, int w, int h, const unsigned char* data);
int GetTextureSize(void* user, int image, int* w, int* h);
void Viewport(void* user, float width, float height, float devicePixelRatio);
void Cancel(void* user);
void Flush(void* user);
void RenderFill(void* user, const VectorPaint* paint, CompositeState composite, const VectorScissor* scissor,
                float fringe, const float* bounds, const FlatPath* paths, int npaths);
void RenderStroke(void* user, const VectorPaint* paint, CompositeState composite,
                  const VectorScissor* scissor, float fringe, float strokeWidth, const FlatPath* paths,
                  int npaths);
void RenderTriangles(void* user, const VectorPaint* paint, CompositeState composite,
                     const VectorScissor* scissor, const Vertex* verts, int nverts, float fringe);
void RenderDelete(void* user);

// Pieces, reachable for tests.
int CreateShader(GL2Shader* shader, const char* name, const char* header, const char* opts,
                 const char* vshader, const char* fshader);
GLenum ConvertBlendFactor(int32_t factor);
int ConvertPaint(GL2Context* ctx, FragUniforms* frag, const VectorPaint* paint, const VectorScissor* scissor,
                 float width, float fringe, float strokeThr);

} // namespace GL2Backend

VectorContext* CreateGL2VectorContext(int32_t flags);

OffscreenFramebuffer* CreateFramebuffer(VectorContext* ctx, int32_t w, int32_t h, int32_t imageFlags);
void BindFramebuffer(const OffscreenFramebuffer* fb);
void DeleteFramebuffer(OffscreenFramebuffer* fb);

} // namespace ifx::igraphics
