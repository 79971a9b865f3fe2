/*
 * Fills the SurfaceOps table of IGraphicsVector with OpenGL 2 work. Renderer and framebuffer
 * creation and deletion forward to the GL2 back end. Binding, viewport, clear and read-back call
 * the run-time loaded `gl` entry points, and each skips its work when an entry point it needs is
 * null. GL2SurfaceOps hands out the one static table.
 */
#include "graphics/igraphics_vector_gl.h"

#include "graphics/renderer/gl2_backend.h"

namespace ifx {
namespace igraphics {

namespace {

VectorContext* CreateRenderer() {
  return CreateGL2VectorContext(kGL2AntiAlias);
}

OffscreenFramebuffer* NewFramebuffer(VectorContext* ctx, int32_t w, int32_t h, int32_t flags) {
  return CreateFramebuffer(ctx, w, h, flags);
}

void FreeFramebuffer(OffscreenFramebuffer* fb) {
  DeleteFramebuffer(fb);
}

int32_t FramebufferImage(const OffscreenFramebuffer* fb) {
  // A null framebuffer has no colour image, so it reports -1 like one without an image.
  return fb ? fb->image : -1;
}

void Bind(const OffscreenFramebuffer* fb, int32_t initial) {
  // A null fb binds the caller's `initial` name, which is how drawing returns to the window's own
  // framebuffer.
  if (gl.BindFramebuffer) gl.BindFramebuffer(GL_FRAMEBUFFER, fb ? fb->fbo : static_cast<GLuint>(initial));
}

int32_t CurrentFramebuffer() {
  GLint name = 0;
  // The name stays 0 when the query entry point is missing.
  if (gl.GetIntegerv) gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
  return name;
}

void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (gl.Viewport) gl.Viewport(x, y, w, h);
}

void Clear() {
  // Both entry points are needed, since clearing with an unset clear colour could leave garbage.
  if (!gl.ClearColor || !gl.Clear) return;
  constexpr GLbitfield kDepthBufferBit = 0x0100;
  gl.ClearColor(0.f, 0.f, 0.f, 0.f);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | kDepthBufferBit);
}

void ReadPixels(int32_t w, int32_t h, void* out) {
  if (!gl.ReadPixels) return;
  // With a pack alignment of 1, rows are packed tightly (w * 4 bytes each), so `out` needs exactly
  // w * h * 4 bytes.
  if (gl.PixelStorei) gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

// Aggregate initialisation: the order must match the field order of SurfaceOps exactly.
const SurfaceOps kGL2Ops = {CreateRenderer,     NewFramebuffer, FreeFramebuffer, FramebufferImage, Bind,
                            CurrentFramebuffer, Viewport,       Clear,           ReadPixels};

} // namespace

const SurfaceOps& GL2SurfaceOps() {
  return kGL2Ops;
}

} // namespace igraphics
} // namespace ifx
