// OpenGL 2 back end of the vector renderer. It records the renderer's fills, strokes and
// triangles per frame and draws them all at Flush with one vertex upload; concave fills go
// through the stencil buffer. Runs with the window's GL context current, after LoadGL
// (gl_loader.h). UI thread only.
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

struct GL2Shader {
  GLuint program;
  GLuint fragment;
  GLuint vertex;
  GLint locViewSize;
  GLint locTex;
  GLint locFrag;
};

struct GL2Texture {
  int32_t id; // 0: free slot
  GLuint tex;
  int32_t width, height;
  int32_t type;
  int32_t flags;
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
  GL2Shader shader;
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
  int32_t dummyTex;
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
