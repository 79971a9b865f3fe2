// IGraphicsVector: the graphics context drawn by the vector renderer.
//
// Every frame is drawn into an offscreen main framebuffer whose content carries over from frame
// to frame (only the dirty rects are redrawn); the end of the frame copies it into the window's
// framebuffer, unless the window layer presents the main framebuffer itself (mCompositeToWindow
// false: nothing is cleared or drawn outside the main framebuffer). Layers are offscreen
// framebuffers too. Framebuffers released while a frame is being drawn wait in a queue until the
// frame has ended, so pending renderer calls never see a deleted GL object.
//
// The GL work (renderer creation, framebuffers, viewport, clear, read-back) goes through a
// SurfaceOps table: the window layer hands in the OpenGL 2 table (graphics/igraphics_vector_gl.h),
// tests hand in their own. A null table or a null entry means "no GL": nothing is bound, cleared
// or read, and no framebuffer is made.
//
// UI thread only, with the window's GL context current while drawing. Lock order: the
// process-wide font-data lock before this context's deletion lock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "graphics/igraphics.h"
#include "graphics/renderer/vector_context.h"

namespace ifx {
namespace igraphics {

struct OffscreenFramebuffer;

// The GL side of IGraphicsVector. Every entry may be null.
struct SurfaceOps {
  // A renderer on the GL back end with anti-aliasing, or null.
  VectorContext* (*createRenderer)();
  // An offscreen framebuffer of w x h pixels (colour image + stencil), or null.
  OffscreenFramebuffer* (*createFramebuffer)(VectorContext* ctx, int32_t w, int32_t h, int32_t imageFlags);
  // Deletes the GL objects and the renderer image of fb and frees it.
  void (*deleteFramebuffer)(OffscreenFramebuffer* fb);
  // The renderer image id of fb's colour image (-1 when none).
  int32_t (*framebufferImage)(const OffscreenFramebuffer* fb);
  // Binds fb; null binds the GL framebuffer name `initial`.
  void (*bindFramebuffer)(const OffscreenFramebuffer* fb, int32_t initial);
  // The GL framebuffer name bound now.
  int32_t (*currentFramebuffer)();
  void (*viewport)(int32_t x, int32_t y, int32_t w, int32_t h);
  // Clears colour, stencil and depth of the bound framebuffer to transparent black.
  void (*clear)();
  // RGBA bytes of the bound framebuffer's (0, 0, w, h), bottom row first.
  void (*readPixels)(int32_t w, int32_t h, void* out);
};

class IGraphicsVector : public IGraphics {
public:
  class Bitmap : public APIBitmap {
  public:
    // An image of the renderer (0: none). A shared bitmap deletes nothing.
    Bitmap(VectorContext* ctx, const char* name, float scale, int32_t image, bool shared);
    // An offscreen target; its framebuffer goes back to the owner when the bitmap dies.
    Bitmap(IGraphicsVector* owner, VectorContext* ctx, OffscreenFramebuffer* fb, int32_t image, int32_t w,
           int32_t h, float scale, float drawScale);
    ~Bitmap() override;

    OffscreenFramebuffer* GetFramebuffer() const { return mFramebuffer; }

  private:
    IGraphicsVector* mOwner = nullptr;
    VectorContext* mContext = nullptr;
    OffscreenFramebuffer* mFramebuffer = nullptr;
    bool mShared = false;
  };

  IGraphicsVector(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps, float scale,
                  const SurfaceOps* ops);
  ~IGraphicsVector() override;

  // ---- Frame ---------------------------------------------------------------
  void BeginFrame() override;
  void CreateDrawContext() override;
  void DestroyDrawContext() override;
  void EndFrame() override;
  void UpdateDrawTarget() override;
  void RebuildDrawSurface() override;

  // ---- Drawing -------------------------------------------------------------
  void DrawBitmap(const BitmapValue& bitmap, const Rect& dest, int32_t srcX, int32_t srcY,
                  const Blend* blend = nullptr) override;
  void DrawDottedLine(const Color& color, float x1, float y1, float x2, float y2,
                      const Blend* blend = nullptr, float thickness = 1.f, float dashLen = 2.f) override;
  void DrawDottedRect(const Color& color, const Rect& bounds, const Blend* blend = nullptr,
                      float thickness = 1.f, float dashLen = 2.f) override;
  void DrawWrappedText(const TextStyle& text, const char* str, const Rect& bounds,
                       const Blend* blend = nullptr) override;
  Color GetBaseColor() const override { return Color(255, 0, 0, 0); }
  void* GetBackendContext() override { return mVG; }
  const char* GetBackendName() const override { return "Vector | GL2"; }
  void CacheBitmap(APIBitmap* bitmap, const char* name) override {}
  void UncacheBitmap(APIBitmap* bitmap) override {}
  bool IsImageTypeSupported(const char* ext) const override;
  void DrawBoxShadow(const Rect& innerBounds, const Rect& outerBounds, float xyDrop = 5.f,
                     float roundness = 0.f, float blur = 10.f, const Blend* blend = nullptr) override;
  void ReadLayerPixels(const Layer& layer, GrowableBuffer& data) override;
  void ApplyShadowMask(const Layer& layer, GrowableBuffer& mask, const ShadowSpec& shadow) override;

  // ---- Paths ---------------------------------------------------------------
  void PathBegin() override;
  void PathClose() override;
  void PathArc(float cx, float cy, float r, float a1, float a2, bool counterClockwise = false) override;
  void PathMoveTo(float x, float y) override;
  void PathLineTo(float x, float y) override;
  void PathWinding(bool hole) override;
  void PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) override;
  void PathQuadTo(float cx, float cy, float x2, float y2) override;
  void PathStroke(const Pattern& pattern, float thickness, const StrokeOptions& options = StrokeOptions(),
                  const Blend* blend = nullptr) override;
  void PathFill(const Pattern& pattern, const FillOptions& options = FillOptions(),
                const Blend* blend = nullptr) override;
  void ApplyTransform(const Matrix2D& m) override;
  void SetClipRect(const Rect& r) override;

  // ---- Resources -----------------------------------------------------------
  void LoadBitmap(BitmapValue& out, const char* name, int32_t nStates = 1, bool framesAreHorizontal = false,
                  int32_t targetScale = 0) override;
  void LoadBitmapFromMemory(BitmapValue& out, const char* name, const void* data, int32_t dataSize,
                            int32_t nStates = 1, bool framesAreHorizontal = false,
                            int32_t targetScale = 0) override;
  APIBitmap* DecodeBitmapFromMemory(const char* name, const void* data, int32_t dataSize,
                                    int32_t scale) override;
  APIBitmap* DecodeBitmap(const char* fileNameOrResID, int32_t scale, EResourceLocation location,
                          const char* ext) override;
  APIBitmap* CreateFrameBuffer(int32_t width, int32_t height, float scale, float drawScale,
                               bool cacheable = false) override;
  bool AddFontToAtlas(const char* fontID, PlatformFont* font) override;
  int32_t GetAlphaByteIndex() const override { return 3; }
  bool IsBottomUpPixels() const override { return true; }
  float MeasureTextImpl(const TextStyle& text, const char* str, Rect& bounds) const override;
  void DrawTextImpl(const TextStyle& text, const char* str, const Rect& bounds, const Blend* blend) override;

  // ---- Own operations --------------------------------------------------------
  // Deletes fb now, or after the frame when one is being drawn.
  void DeleteFramebuffer(OffscreenFramebuffer* fb);
  void FlushDeferredDeletions();
  VectorPaint PatternToPaint(const Pattern& pattern, const Blend* blend) const;
  void SetBlendMode(const Blend* blend);

  bool InFrame() const { return mInFrame; }
  OffscreenFramebuffer* GetMainFramebuffer() const { return mMainFramebuffer; }
  int32_t DeferredDeletionCount();
  // Entries of this context's own bitmap cache.
  int32_t CachedBitmapCount();
  // The process-wide cache of font bytes handed to the atlas, and its lock.
  static ResourceCache& FontDataCache();

protected:
  // Sets x, y and the renderer's font, size and alignment for a text in rect; replaces rect with
  // the text's bounds when the font is known.
  void PrepareText(const TextStyle& text, const char* str, Rect& rect, float& x, float& y) const;
  void BindMainTarget();
  int32_t InitialFramebuffer() const;
  // The main framebuffer's size in device pixels for the present size and scales.
  void MainFramebufferSize(int32_t& w, int32_t& h) const;

  const SurfaceOps* mOps;
  bool mInFrame = false;
  std::recursive_mutex mDeletionLock;
  std::deque<OffscreenFramebuffer*> mDeletionQueue;
  ResourceCache mBitmapCache;
  VectorContext* mVG = nullptr;
  OffscreenFramebuffer* mMainFramebuffer = nullptr;
  bool mCompositeToWindow = true;
  float mDrawOffsetX = 0.f, mDrawOffsetY = 0.f;
};

} // namespace igraphics
} // namespace ifx
