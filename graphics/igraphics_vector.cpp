/*
 * Implements IGraphics on a vector renderer (mVG) and a table of surface operations (mOps), each
 * entry checked before use. BeginFrame binds the main framebuffer, UpdateDrawTarget switches the
 * renderer between that framebuffer and the top layer's, and EndFrame draws the main framebuffer's
 * image into the window. Framebuffers released while mInFrame is set are queued and freed by
 * FlushDeferredDeletions once the frame is over. Font bytes live in a process-wide cache that
 * counts its IGraphicsVector users and is cleared by the last one; bitmaps sit in a per-instance
 * cache that owns them. Paths, gradients, blend modes, text and images become renderer calls, and
 * source-over is restored after each draw that sets a mode.
 */
#include "graphics/igraphics_vector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/math_constants.h"
#include "graphics/font_data.h"
#include "graphics/platform_font.h"

namespace ifx {
namespace igraphics {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Converts 0-255 channels to 0-1 and folds the blend weight into alpha: A 255 at weight 0.5 gives
// 0.5.
VectorColor ToVectorColor(const Color& c, float weight) {
  return MakeColor(c.R / 255.f, c.G / 255.f, c.B / 255.f, c.A * weight / 255.f);
}

// The renderer's process-wide font bytes; every IGraphicsVector is a user.
ResourceCache& FontData() {
  // Entries are FontDataRecords owned by the cache; mUsers counts live IGraphicsVector objects,
  // and the last one's destructor clears the cache.
  static ResourceCache cache([](void* p) { delete static_cast<FontDataRecord*>(p); });
  return cache;
}

// The atlas trusts its fonts: only a whole face with the tables it reads first gets that far.
bool IsCompleteFace(const FontDataRecord& f) {
  return f.bytes.Data() && f.bytes.Size() > 0 && f.faceIndex >= 0 && f.info.FaceStart() && f.info.IsValid();
}

// An image that could not be decoded stays cached (it is not retried) but is no bitmap.
void FillBitmapValue(BitmapValue& out, APIBitmap* bitmap, int32_t states, bool horizontal, const char* name) {
  // The caller resets out beforehand, so a zero image handle or a non-positive or NaN scale leaves
  // it empty.
  if (bitmap->GetBitmap() == 0 || !(bitmap->GetScale() > 0.f)) return;
  out.Assign(bitmap, states, horizontal, name);
}

} // namespace

ResourceCache& IGraphicsVector::FontDataCache() {
  return FontData();
}

// ---- Bitmap -----------------------------------------------------------------------------------

IGraphicsVector::Bitmap::Bitmap(VectorContext* ctx, const char* name, float scale, int32_t image, bool shared)
    : mContext(ctx), mShared(shared) {
  // The size is asked of the renderer only for a real image, and the draw scale is fixed at 1.
  // shared marks an image owned elsewhere, which the destructor then leaves alone.
  mHandle = image;
  if (ctx && image != 0) ctx->ImageSize(image, &mWidth, &mHeight);
  mScale = scale;
  mDrawScale = 1.f;
}

// A layer bitmap over an offscreen framebuffer; owner is used again in the destructor to free that
// framebuffer.
IGraphicsVector::Bitmap::Bitmap(IGraphicsVector* owner, VectorContext* ctx, OffscreenFramebuffer* fb,
                                int32_t image, int32_t w, int32_t h, float scale, float drawScale)
    : APIBitmap(image, w, h, scale, drawScale), mOwner(owner), mContext(ctx), mFramebuffer(fb) {}

IGraphicsVector::Bitmap::~Bitmap() {
  // A framebuffer goes back through the owner, which queues it while a frame is drawn; otherwise a
  // plain image is deleted from the renderer. With a framebuffer but no owner, nothing is freed
  // here.
  if (mShared) return;
  if (mFramebuffer) {
    if (mOwner) mOwner->DeleteFramebuffer(mFramebuffer);
  } else if (mContext && mHandle != 0) {
    mContext->DeleteImage(mHandle);
  }
}

// ---- Life -------------------------------------------------------------------------------------

IGraphicsVector::IGraphicsVector(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps, float scale,
                                 const SurfaceOps* ops)
    : IGraphics(dlg, w, h, fps, scale), mOps(ops), mBitmapCache(ResourceCache::Of<APIBitmap>()) {
  // Registers as a user of the shared font bytes, under their lock.
  Guard lock(FontData().Lock());
  ++FontData().mUsers;
}

IGraphicsVector::~IGraphicsVector() {
  {
    Guard lock(FontData().Lock());
    // The count is lowered only while it is positive, so it never goes below zero; reaching zero
    // drops every shared font record.
    if (FontData().mUsers > 0 && --FontData().mUsers == 0) FontData().Clear();
    // Leaving frame state first means any framebuffer released from here on is freed at once
    // instead of queued.
    mInFrame = false;
    FlushDeferredDeletions();
  }
  // Controls may hold layers whose framebuffers come back here: they go while this object is
  // still whole, and before the renderer they belong to.
  DeleteAllControls();
  {
    // Cached bitmaps free their images and framebuffers through the renderer, so they must go
    // before it.
    Guard lock(mBitmapCache.Lock());
    mBitmapCache.Clear();
  }
  mInFrame = false;
  // A last flush ensures no queued framebuffer outlives the renderer; the main framebuffer and
  // then the renderer are deleted last.
  FlushDeferredDeletions();
  if (mMainFramebuffer && mOps && mOps->deleteFramebuffer) mOps->deleteFramebuffer(mMainFramebuffer);
  mMainFramebuffer = nullptr;
  if (mVG) VectorContext::Delete(mVG);
  mVG = nullptr;
}

// ---- Frame ------------------------------------------------------------------------------------

int32_t IGraphicsVector::InitialFramebuffer() const {
  // Read once per process: the name the window system gave the default framebuffer.
  static int32_t initial = -1;
  // -1 means not yet read, and the value is shared by every instance. Until an op can read it, 0
  // is returned and the read is retried on the next call.
  if (initial == -1 && mOps && mOps->currentFramebuffer) initial = mOps->currentFramebuffer();
  return initial < 0 ? 0 : initial;
}

void IGraphicsVector::BindMainTarget() {
  // Points times draw scale give renderer units, and those times screen scale give the pixel
  // viewport. Example: 300x200 at draw scale 1 and screen scale 2 gives a 600x400 viewport and a
  // 300x200 frame at ratio 2.
  const int32_t w = static_cast<int32_t>(mWidth * mDrawScale);
  const int32_t h = static_cast<int32_t>(mHeight * mDrawScale);
  if (mOps && mOps->viewport)
    mOps->viewport(0, 0, static_cast<int32_t>(w * mScreenScale), static_cast<int32_t>(h * mScreenScale));
  if (mOps && mOps->bindFramebuffer) mOps->bindFramebuffer(mMainFramebuffer, InitialFramebuffer());
  if (mVG) mVG->BeginFrame(static_cast<float>(w), static_cast<float>(h), mScreenScale);
}

void IGraphicsVector::BeginFrame() {
  // Set before the base class runs, so framebuffers freed anywhere in the frame are deferred.
  mInFrame = true;
  IGraphics::BeginFrame();
  // Sizes are computed as in BindMainTarget. The following InitialFramebuffer call captures the
  // window's framebuffer name on the first frame, before this class binds one of its own.
  const int32_t w = static_cast<int32_t>(mWidth * mDrawScale);
  const int32_t h = static_cast<int32_t>(mHeight * mDrawScale);
  (void)InitialFramebuffer();
  if (mOps && mOps->viewport)
    mOps->viewport(0, 0, static_cast<int32_t>(w * mScreenScale), static_cast<int32_t>(h * mScreenScale));
  // Clears the window's framebuffer (bound since the last frame ended); the main framebuffer
  // keeps what earlier frames drew.
  if (mCompositeToWindow && mOps && mOps->clear) mOps->clear();
  BindMainTarget();
}

void IGraphicsVector::EndFrame() {
  // Same integer truncation as BindMainTarget, so the composite matches the main framebuffer's
  // frame size.
  const float w = static_cast<float>(static_cast<int32_t>(mWidth * mDrawScale));
  const float h = static_cast<float>(static_cast<int32_t>(mHeight * mDrawScale));
  if (mVG) {
    mVG->EndFrame();
    // Rebinds the window's framebuffer before compositing.
    if (mOps && mOps->bindFramebuffer) mOps->bindFramebuffer(nullptr, InitialFramebuffer());
    // Without a main framebuffer everything went straight to the window: nothing to copy.
    const int32_t image =
        mMainFramebuffer && mOps && mOps->framebufferImage ? mOps->framebufferImage(mMainFramebuffer) : -1;
    // The main framebuffer's image fills a w x h rect at the draw offset, in a renderer frame of
    // its own; with compositing off, the window is left as drawn.
    if (image > 0 && mCompositeToWindow) {
      mVG->BeginFrame(w, h, mScreenScale);
      mVG->Save();
      mVG->ResetTransform();
      mVG->Translate(mDrawOffsetX, mDrawOffsetY);
      mVG->BeginPath();
      mVG->Rect(0.f, 0.f, w, h);
      mVG->SetFillPaint(ImagePattern(0.f, 0.f, w, h, 0.f, image, 1.f));
      mVG->Fill();
      mVG->Restore();
      mVG->EndFrame();
    }
  }
  // The frame is done, so queued framebuffers can now be freed.
  mInFrame = false;
  FlushDeferredDeletions();
}

void IGraphicsVector::UpdateDrawTarget() {
  // Closes the renderer frame for the old target before binding the new one; with no layers, the
  // main target is rebound.
  if (!mVG) return;
  mVG->EndFrame();
  if (mLayers.empty()) {
    BindMainTarget();
    return;
  }
  const Layer* top = mLayers.back();
  const Rect& r = top->layerRect;
  const float s = GetCombinedScale();
  const auto* bmp = dynamic_cast<const Bitmap*>(top->bitmap);
  // The pixel size is the layer rect times the combined scale: a 100x50 rect at scale 2 gives a
  // 200x100 viewport. If the image is 101 px tall, y becomes 1.
  const int32_t w = static_cast<int32_t>(r.W() * s), h = static_cast<int32_t>(r.H() * s);
  // The layer's image is read top row first from its top (bottom-up rows, flipped), and it can be
  // a pixel taller than the layer's rect: the picture is drawn at its top, or it would come back
  // a row low.
  const int32_t y = bmp ? std::max(0, bmp->GetHeight() - h) : 0;
  if (mOps && mOps->viewport) mOps->viewport(0, y, w, h);
  if (mOps && mOps->bindFramebuffer)
    mOps->bindFramebuffer(bmp ? bmp->GetFramebuffer() : nullptr, InitialFramebuffer());
  // The frame spans the layer in renderer units (points times draw scale) at the screen ratio;
  // ApplyTransform shifts drawing by the layer origin to match.
  mVG->BeginFrame(r.W() * mDrawScale, r.H() * mDrawScale, mScreenScale);
}

void IGraphicsVector::CreateDrawContext() {
  // Calling this again does nothing. Without a createRenderer op, mVG stays null and the methods
  // that test it do nothing.
  if (mVG) return;
  mVG = mOps && mOps->createRenderer ? mOps->createRenderer() : nullptr;
}

void IGraphicsVector::DestroyDrawContext() {
  // Same teardown order as the destructor: controls, bitmap cache, main framebuffer, queued
  // framebuffers, then renderer. Afterwards CreateDrawContext can make a new renderer.
  DeleteAllControls();
  {
    Guard lock(mBitmapCache.Lock());
    mBitmapCache.Clear();
  }
  if (mMainFramebuffer && mOps && mOps->deleteFramebuffer) mOps->deleteFramebuffer(mMainFramebuffer);
  mMainFramebuffer = nullptr;
  // Layer framebuffers released during a frame still refer to the renderer's images.
  const bool inFrame = mInFrame;
  mInFrame = false;
  FlushDeferredDeletions();
  // The frame flag is restored, so later releases in this frame are still queued.
  mInFrame = inFrame;
  if (mVG) VectorContext::Delete(mVG);
  mVG = nullptr;
}

void IGraphicsVector::MainFramebufferSize(int32_t& w, int32_t& h) const {
  EditorWindowSize(mWidth, mHeight, mDrawScale, mScreenScale, w, h);
}

void IGraphicsVector::RebuildDrawSurface() {
  // The GL context is made current around the framebuffer work. A zero size or a missing renderer
  // leaves mMainFramebuffer null, which sends frames straight to the window.
  MakeGLContextCurrent();
  if (mMainFramebuffer && mOps && mOps->deleteFramebuffer) mOps->deleteFramebuffer(mMainFramebuffer);
  mMainFramebuffer = nullptr;
  int32_t w = 0, h = 0;
  MainFramebufferSize(w, h);
  if (mVG && w > 0 && h > 0 && mOps && mOps->createFramebuffer)
    mMainFramebuffer = mOps->createFramebuffer(mVG, w, h, 0);
  RestoreGLContext();
  // The new surface holds nothing yet.
  MarkAllDirty();
}

// ---- Deferred deletion ---------------------------------------------------------------------------

void IGraphicsVector::DeleteFramebuffer(OffscreenFramebuffer* fb) {
  if (!fb) return;
  // While a frame is in progress, the framebuffer is queued under its own lock for
  // FlushDeferredDeletions; outside a frame it is freed at once.
  if (mInFrame) {
    Guard lock(mDeletionLock);
    mDeletionQueue.push_back(fb);
    return;
  }
  if (mOps && mOps->deleteFramebuffer) mOps->deleteFramebuffer(fb);
}

void IGraphicsVector::FlushDeferredDeletions() {
  Guard lock(mDeletionLock);
  // Frees the newest entry first. It ignores mInFrame, so callers choose when it runs.
  while (!mDeletionQueue.empty()) {
    OffscreenFramebuffer* fb = mDeletionQueue.back();
    mDeletionQueue.pop_back();
    if (mOps && mOps->deleteFramebuffer) mOps->deleteFramebuffer(fb);
  }
}

int32_t IGraphicsVector::DeferredDeletionCount() {
  Guard lock(mDeletionLock);
  return static_cast<int32_t>(mDeletionQueue.size());
}

int32_t IGraphicsVector::CachedBitmapCount() {
  Guard lock(mBitmapCache.Lock());
  return mBitmapCache.Size();
}

// ---- Paths --------------------------------------------------------------------------------------

void IGraphicsVector::PathBegin() {
  if (mVG) mVG->BeginPath();
}

void IGraphicsVector::PathClose() {
  if (mVG) mVG->ClosePath();
}

void IGraphicsVector::PathArc(float cx, float cy, float r, float a1, float a2, bool counterClockwise) {
  if (!mVG) return;
  // Angles arrive in degrees with 0 at the top. Subtracting 90 moves 0 onto the renderer's
  // positive x axis before conversion to radians, so 90 becomes 0 and 180 becomes pi/2.
  mVG->Arc(cx, cy, r, (a1 - 90.f) / 180.f * kPiF, (a2 - 90.f) / 180.f * kPiF,
           counterClockwise ? kWindingCCW : kWindingCW);
}

void IGraphicsVector::PathMoveTo(float x, float y) {
  if (mVG) mVG->MoveTo(x, y);
}

void IGraphicsVector::PathLineTo(float x, float y) {
  if (mVG) mVG->LineTo(x, y);
}

void IGraphicsVector::PathWinding(bool hole) {
  if (mVG) mVG->PathWinding(hole ? kHole : kSolid);
}

void IGraphicsVector::PathCubicTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2) {
  if (mVG) mVG->BezierTo(c1x, c1y, c2x, c2y, x2, y2);
}

void IGraphicsVector::PathQuadTo(float cx, float cy, float x2, float y2) {
  if (!mVG) return;
  // The renderer records device points: its last point comes back through the inverse transform.
  float inv[6];
  TransformInverse(inv, mVG->GetState()->xform);
  float x0 = 0.f, y0 = 0.f;
  TransformPoint(&x0, &y0, inv, mVG->commandx, mVG->commandy);
  // Degree elevation: a quadratic with control c becomes a cubic with controls p0+2/3(c-p0) and
  // p2+2/3(c-p2). Example: p0=(0,0), c=(3,3), p2=(6,0) gives controls (2,2) and (4,2).
  mVG->BezierTo(x0 + 2.f / 3.f * (cx - x0), y0 + 2.f / 3.f * (cy - y0), x2 + 2.f / 3.f * (cx - x2),
                y2 + 2.f / 3.f * (cy - y2), x2, y2);
}

VectorPaint IGraphicsVector::PatternToPaint(const Pattern& pattern, const Blend* blend) const {
  const float w = BlendWeight(blend);
  // Only the first and last stops are used. last is clamped into the stop array, and it is 0 when
  // there are no stops.
  const int32_t last = std::max(0, std::min(pattern.stopCount, kMaxStops) - 1);
  const VectorColor inner = ToVectorColor(pattern.stops[0].color, w);
  const VectorColor outer = ToVectorColor(pattern.stops[last].color, w);
  const Matrix2D& m = pattern.transform;
  // Invert in double precision: gradients are often given as steep scales.
  const double det = m.a * m.d - m.b * m.c;
  Matrix2D inv;
  // A singular or non-finite matrix leaves inv default-constructed.
  if (det != 0.0 && std::isfinite(det)) {
    const double id = 1.0 / det;
    inv = Matrix2D(m.d * id, -m.b * id, -m.c * id, m.a * id, (m.c * m.ty - m.d * m.tx) * id,
                   (m.b * m.tx - m.a * m.ty) * id);
  }
  double sx = 0.0, sy = 0.0;
  // (sx, sy) is the pattern origin, mapped into drawing space by the inverse transform.
  inv.Apply(sx, sy);

  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  p.innerColor = inner;
  p.outerColor = outer;
  p.image = 0;
  if (pattern.type == PatternType::Radial) {
    TransformTranslate(p.xform, static_cast<float>(sx), static_cast<float>(sy));
    // The outer radius is inv's x scale, and the inner radius is the first stop's share of it; the
    // paint radius is their midpoint and the feather is the gap. Example: inv.a 50 with first
    // offset 0.2 gives ri 10, r 30 and feather 40.
    const float ro = static_cast<float>(inv.a);
    const float ri = pattern.stops[0].offset * ro;
    const float r = (ri + ro) * 0.5f;
    p.extent[0] = r;
    p.extent[1] = r;
    p.radius = r;
    p.feather = std::max(1.f, ro - ri);
  } else {
    double ex = 0.0, ey = 1.0;
    // The gradient runs from the origin to the inverse image of (0,1). d is that length and
    // (dx,dy) its unit direction, which falls back to straight down for a near-zero length.
    inv.Apply(ex, ey);
    const double ddx = ex - sx, ddy = ey - sy;
    const float d = static_cast<float>(std::sqrt(ddx * ddx + ddy * ddy));
    float dx = 0.f, dy = 1.f;
    if (d > 0.0001f) {
      dx = static_cast<float>(ddx) / d;
      dy = static_cast<float>(ddy) / d;
    }
    constexpr float kLarge = 1e5f;
    // A box rotated onto the gradient axis and pushed kLarge back along it, so its far edge sits
    // d/2 past the start and the feather d spreads the change from start to end. Example: start
    // (0,0) and end (0,100) give xform [1,0,0,1,0,-1e5], extent (1e5, 1e5+50) and feather 100.
    p.xform[0] = dy;
    p.xform[1] = -dx;
    p.xform[2] = dx;
    p.xform[3] = dy;
    p.xform[4] = static_cast<float>(sx) - dx * kLarge;
    p.xform[5] = static_cast<float>(sy) - dy * kLarge;
    p.extent[0] = kLarge;
    p.extent[1] = kLarge + d * 0.5f;
    p.radius = 0.f;
    p.feather = std::max(1.f, d);
  }
  return p;
}

void IGraphicsVector::SetBlendMode(const Blend* blend) {
  if (!mVG) return;
  struct Pair {
    int32_t src, dst;
  };
  // Indexed by blend->method; each row holds the source and destination factors, used for colour
  // and alpha alike. Row 0 is premultiplied source-over, row 1 keeps the source only where the
  // destination has alpha, and row 4 draws behind what is already there.
  static const Pair kModes[] = {
      {kBlendOne, kBlendOneMinusSrcAlpha},  {kBlendDstAlpha, kBlendZero},
      {kBlendOneMinusDstAlpha, kBlendZero}, {kBlendDstAlpha, kBlendOneMinusSrcAlpha},
      {kBlendOneMinusDstAlpha, kBlendOne},  {kBlendZero, kBlendSrcAlpha},
      {kBlendZero, kBlendOneMinusSrcAlpha}, {kBlendOneMinusDstAlpha, kBlendSrcAlpha},
      {kBlendSrcAlpha, kBlendDstAlpha},     {kBlendOneMinusDstAlpha, kBlendOneMinusSrcAlpha},
  };
  const int32_t method = blend ? blend->method : 0;
  // A null blend means row 0; an index outside 0-9 leaves the current mode unchanged.
  if (method < 0 || method > 9) return;
  const Pair& m = kModes[method];
  mVG->SetBlendFuncSeparate(m.src, m.dst, m.src, m.dst);
}

namespace {
void SourceOver(VectorContext* vg) {
  // Restores the default after each draw that set a mode, so draws that never call SetBlendMode,
  // such as DrawBoxShadow, composite as source-over.
  vg->SetBlendFuncSeparate(kBlendOne, kBlendOneMinusSrcAlpha, kBlendOne, kBlendOneMinusSrcAlpha);
}
} // namespace

void IGraphicsVector::PathFill(const Pattern& pattern, const FillOptions& options, const Blend* blend) {
  if (!mVG) return;
  // Other fill rules leave the path's winding as PathWinding set it.
  if (options.rule == FillRule::Winding)
    mVG->PathWinding(kSolid);
  else if (options.rule == FillRule::EvenOdd)
    mVG->PathWinding(kHole);
  if (pattern.type == PatternType::Solid)
    mVG->SetFillColor(ToVectorColor(pattern.stops[0].color, BlendWeight(blend)));
  else
    mVG->SetFillPaint(PatternToPaint(pattern, blend));
  SetBlendMode(blend);
  mVG->Fill();
  SourceOver(mVG);
  // preserve keeps the path, for example for a later stroke of the same shape.
  if (!options.preserve) mVG->BeginPath();
}

void IGraphicsVector::PathStroke(const Pattern& pattern, float thickness, const StrokeOptions& options,
                                 const Blend* blend) {
  if (!mVG) return;
  // Cap and join codes outside 0-2 keep the renderer's current setting.
  switch (options.cap) {
  case 0: mVG->SetLineCap(kCapButt); break;
  case 1: mVG->SetLineCap(kCapRound); break;
  case 2: mVG->SetLineCap(kCapSquare); break;
  default: break;
  }
  switch (options.join) {
  case 0: mVG->SetLineJoin(kJoinMiter); break;
  case 1: mVG->SetLineJoin(kJoinRound); break;
  case 2: mVG->SetLineJoin(kJoinBevel); break;
  default: break;
  }
  mVG->SetMiterLimit(options.miterLimit);
  mVG->SetStrokeWidth(thickness);
  if (pattern.type == PatternType::Solid)
    mVG->SetStrokeColor(ToVectorColor(pattern.stops[0].color, BlendWeight(blend)));
  else
    mVG->SetStrokePaint(PatternToPaint(pattern, blend));
  // Strokes always use solid winding and always clear the path afterwards.
  mVG->PathWinding(kSolid);
  SetBlendMode(blend);
  mVG->Stroke();
  SourceOver(mVG);
  mVG->BeginPath();
}

void IGraphicsVector::ApplyTransform(const Matrix2D& m) {
  if (!mVG) return;
  // Rebuilt from scratch each time: draw scale first, then the top layer's origin moved to 0,0,
  // then the caller's matrix. Example: with a layer at (100,50) and draw scale 1, the point
  // (100,50) lands at the framebuffer's top-left.
  mVG->ResetTransform();
  mVG->Scale(mDrawScale, mDrawScale);
  if (!mLayers.empty()) {
    const Rect& r = mLayers.back()->layerRect;
    mVG->Translate(-r.L, -r.T);
  }
  mVG->Transform(static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                 static_cast<float>(m.d), static_cast<float>(m.tx), static_cast<float>(m.ty));
}

void IGraphicsVector::SetClipRect(const Rect& r) {
  if (mVG) mVG->Scissor(r.L, r.T, r.W(), r.H());
}

// ---- Shapes -----------------------------------------------------------------------------------------

void IGraphicsVector::DrawDottedLine(const Color& color, float x1, float y1, float x2, float y2,
                                     const Blend* blend, float thickness, float dashLen) {
  PathBegin();
  const float dx = x2 - x1, dy = y2 - y1;
  const float len = std::sqrt(dx * dx + dy * dy);
  // A dash that is not a positive number would loop for ever or divide by zero.
  const float n = dashLen > 0.f && std::isfinite(len) ? std::round(len / dashLen) : 0.f;
  PathMoveTo(x1, y1);
  if (n > 0.f && n < 1e6f) {
    // Dashes take the odd segments of n equal ones. Length 10 with dash 2 gives n=5, so 0-0.2 and
    // 0.4-0.6 of the way are drawn, with a gap to the end. The 1e6 limit bounds the loop.
    for (int32_t i = 1; i < static_cast<int32_t>(n); i += 2) {
      PathLineTo(x1 + dx * (i / n), y1 + dy * (i / n));
      PathMoveTo(x1 + dx * ((i + 1) / n), y1 + dy * ((i + 1) / n));
    }
  }
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphicsVector::DrawDottedRect(const Color& color, const Rect& bounds, const Blend* blend,
                                     float thickness, float dashLen) {
  PathBegin();
  const float w = bounds.W(), h = bounds.H();
  // A bad dash, or more than 1e5 dashes per side, strokes the path just begun, which holds no
  // segments.
  if (!(dashLen > 0.f) || !std::isfinite(w) || !std::isfinite(h) || w / dashLen > 1e5f ||
      h / dashLen > 1e5f) {
    PathStroke(color, thickness, StrokeOptions(), blend);
    return;
  }
  const int32_t nx = static_cast<int32_t>(std::ceil(w / (2.f * dashLen)));
  const int32_t ny = static_cast<int32_t>(std::ceil(h / (2.f * dashLen)));
  auto cx = [&](float x) { return std::min(bounds.R, std::max(bounds.L, x)); };
  auto cy = [&](float y) { return std::min(bounds.B, std::max(bounds.T, y)); };
  float x = bounds.L, y = bounds.T;
  PathMoveTo(x, y);
  auto walk = [&](int32_t steps, float sx, float sy) {
    for (int32_t i = 0; i < steps; ++i) {
      x = cx(x + sx);
      y = cy(y + sy);
      PathLineTo(x, y);
      x = cx(x + sx);
      y = cy(y + sy);
      PathMoveTo(x, y);
    }
  };
  // The four walks go clockwise from the top-left, each starting where the previous one stopped.
  walk(nx, dashLen, 0.f);
  walk(ny, 0.f, dashLen);
  walk(nx, -dashLen, 0.f);
  walk(ny, 0.f, -dashLen);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphicsVector::DrawBoxShadow(const Rect& inner, const Rect& outer, float xyDrop, float roundness,
                                    float blur, const Blend* blend) {
  if (!mVG) return;
  const Rect r = inner.GetTranslated(xyDrop, xyDrop);
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  // A box gradient centred on the inner rect moved by xyDrop, at half its size, with roundness as
  // corner radius and blur (at least 1) as feather. It fades from black at alpha 128/255 times the
  // blend weight to transparent across the outer rect.
  TransformTranslate(p.xform, r.MW(), r.MH());
  p.extent[0] = r.W() * 0.5f;
  p.extent[1] = r.H() * 0.5f;
  p.radius = roundness;
  p.feather = std::max(1.f, blur);
  p.innerColor = MakeColor(0.f, 0.f, 0.f, 128.f * BlendWeight(blend) / 255.f);
  p.outerColor = MakeColor(0.f, 0.f, 0.f, 0.f);
  mVG->BeginPath();
  mVG->Rect(outer.L, outer.T, outer.W(), outer.H());
  mVG->SetFillPaint(p);
  // The blend argument only scales alpha here; the mode is source-over.
  SourceOver(mVG);
  mVG->Fill();
  mVG->BeginPath();
}

// ---- Text -----------------------------------------------------------------------------------------------

void IGraphicsVector::PrepareText(const TextStyle& text, const char* str, Rect& rect, float& x,
                                  float& y) const {
  // rect is both input and output. Its edges pick the anchor x,y from the alignment, and when the
  // font and string are valid it is replaced by the measured box. A missing font, null str or
  // non-positive scale leaves rect as given, but x, y and the alignment are still set.
  VectorContext* vg = mVG;
  if (!vg) return;
  vg->SetFontBlur(0.f);
  vg->SetFontSize(text.size);
  const int32_t font = vg->fs ? vg->fs->FindFont(text.fontName) : -1;
  vg->SetFontFaceId(font);
  int32_t align = 0;
  switch (text.align) {
  case HAlign::Near:
    x = rect.L;
    align |= kAlignLeft;
    break;
  case HAlign::Center:
    x = rect.MW();
    align |= kAlignCenter;
    break;
  case HAlign::Far:
    x = rect.R;
    align |= kAlignRight;
    break;
  }
  switch (text.valign) {
  case VAlign::Top:
    y = rect.T;
    align |= kAlignTop;
    break;
  case VAlign::Middle:
    y = rect.MH();
    align |= kAlignMiddle;
    break;
  case VAlign::Bottom:
    y = rect.B;
    align |= kAlignBottom;
    break;
  }
  vg->SetTextAlign(align);
  if (font < 0 || !str) return;
  // The atlas works in device pixels, so size, spacing and coordinates are multiplied by font
  // scale times pixel ratio and the bounds are divided back. Example: ratio 2 and size 12 measure
  // at 24, and the result is halved.
  const float scale = vg->GetFontScale() * vg->devicePxRatio;
  if (!(scale > 0.f)) return;
  FontAtlas* fs = vg->fs;
  fs->SetSize(text.size * scale);
  fs->SetFont(font);
  fs->SetAlign(align);
  fs->SetBlur(0.f);
  fs->SetSpacing(vg->GetState()->letterSpacing * scale);
  float b[4] = {};
  fs->TextBounds(x * scale, y * scale, str, nullptr, b);
  // The vertical extent is replaced by the line's, so the height does not depend on which glyphs
  // appear.
  fs->LineBounds(y * scale, &b[1], &b[3]);
  rect = Rect(b[0] / scale, b[1] / scale, b[2] / scale, b[3] / scale);
}

float IGraphicsVector::MeasureTextImpl(const TextStyle& text, const char* str, Rect& bounds) const {
  // Measures from an anchor at 0,0, then widens the box for the text angle; the result is the
  // box's width.
  float x = 0.f, y = 0.f;
  PrepareText(text, str, bounds, x, y);
  RotateTextBounds(text, bounds, bounds);
  return bounds.W();
}

void IGraphicsVector::DrawTextImpl(const TextStyle& text, const char* str, const Rect& bounds,
                                   const Blend* blend) {
  if (!mVG) return;
  float x = 0.f, y = 0.f;
  Rect measured = bounds;
  PrepareText(text, str, measured, x, y);
  // The transform is pushed and popped around this draw alone; GetRotatedTextBounds supplies the
  // shift applied before rotating.
  PushTransform();
  if (text.angle != 0.f) {
    float dx = 0.f, dy = 0.f;
    GetRotatedTextBounds(text, bounds, measured, dx, dy);
    Translate(dx, dy);
    Rotate(text.angle);
  }
  mVG->SetFillColor(ToVectorColor(text.textColor, BlendWeight(blend)));
  SetBlendMode(blend);
  mVG->Text(x, y, str, nullptr);
  SourceOver(mVG);
  PopTransform();
}

void IGraphicsVector::DrawWrappedText(const TextStyle& text, const char* str, const Rect& bounds,
                                      const Blend* blend) {
  if (!mVG || !str) return;
  VectorContext* vg = mVG;
  // Save and Restore confine the font and blend state to this call.
  vg->Save();
  vg->SetFontSize(text.size);
  const int32_t font = vg->fs ? vg->fs->FindFont(text.fontName) : -1;
  vg->SetFontFaceId(font);
  float x = bounds.L, y = bounds.T, factor = 0.f;
  int32_t align = 0;
  switch (text.align) {
  case HAlign::Near:
    x = bounds.L;
    align |= kAlignLeft;
    break;
  case HAlign::Center:
    x = bounds.MW();
    align |= kAlignCenter;
    break;
  case HAlign::Far:
    x = bounds.R;
    align |= kAlignRight;
    break;
  }
  switch (text.valign) {
  case VAlign::Top:
    y = bounds.T;
    factor = 0.f;
    align |= kAlignTop;
    break;
  case VAlign::Middle:
    y = bounds.MH();
    factor = 0.5f;
    align |= kAlignMiddle;
    break;
  case VAlign::Bottom:
    y = bounds.B;
    factor = 1.f;
    align |= kAlignBottom;
    break;
  }
  vg->SetTextAlign(align);
  // The line height comes from the atlas in device pixels, divided back to points. With no font it
  // stays 0, and every row is drawn at the same y.
  float lineHeight = 0.f;
  const float scale = vg->GetFontScale() * vg->devicePxRatio;
  if (font >= 0 && scale > 0.f) {
    vg->fs->SetSize(text.size * scale);
    vg->fs->SetFont(font);
    float asc = 0.f, desc = 0.f, lh = 0.f;
    vg->fs->VertMetrics(&asc, &desc, &lh);
    lineHeight = lh / scale;
  }
  vg->SetFillColor(ToVectorColor(text.textColor, BlendWeight(blend)));
  SetBlendMode(blend);
  const float width = bounds.W();
  const char* end = str + std::strlen(str);
  TextRow rows[3];
  int32_t n = 0;
  // The first pass only counts rows. TextBreakLines returns up to 3 rows per call, and scanning
  // resumes at the last row's next pointer.
  for (const char* p = str; p < end;) {
    const int32_t got = vg->TextBreakLines(p, end, width, rows, 3);
    if (got <= 0) break;
    n += got;
    p = rows[got - 1].next;
  }
  // The block of n rows sits at the aligned edge (or centre) of the rect. Each row keeps the
  // style's vertical alignment, so its anchor lies that share of a line below the row's top;
  // anchoring rows at their tops would lift a centred block by half a line and a bottom one by a
  // whole line, out of the rect and into the clip.
  const float blockTop = y - n * lineHeight * factor;
  // Example: Middle on a rect 100 tall from 0 gives y 50. Four rows of 20 give blockTop 10, and
  // the middle-anchored rows at 20, 40, 60 and 80 fill 10-90.
  int32_t k = 0;
  for (const char* p = str; p < end;) {
    const int32_t got = vg->TextBreakLines(p, end, width, rows, 3);
    if (got <= 0) break;
    for (int32_t i = 0; i < got; ++i, ++k)
      vg->Text(x, blockTop + (k + factor) * lineHeight, rows[i].start, rows[i].end);
    p = rows[got - 1].next;
  }
  SourceOver(vg);
  vg->Restore();
}

bool IGraphicsVector::AddFontToAtlas(const char* fontID, PlatformFont* font) {
  // Without a renderer, an atlas or an ID, nothing is added.
  if (!mVG || !mVG->fs || !fontID) return false;
  Guard lock(FontData().Lock());
  if (auto* cached = static_cast<FontDataRecord*>(FontData().Find(fontID, 1.0))) {
    // Another context (or an earlier editor) already read these bytes; the atlas borrows them.
    if (mVG->fs->FindFont(fontID) >= 0) return true;
    return mVG->fs->AddFontMem(fontID, static_cast<unsigned char*>(cached->bytes.Data()),
                               cached->bytes.Size(), cached->faceIndex, 0) >= 0;
  }
  // Fresh bytes come from the platform font; a record lacking data or a valid face is deleted and
  // refused.
  FontDataRecord* record = font ? font->ReadFontBytes() : nullptr;
  if (!record || !IsCompleteFace(*record)) {
    delete record;
    return false;
  }
  // The cache owns the bytes the atlas reads: it takes them first (Add deletes them on failure).
  if (!FontData().Add(record, fontID, 1.0)) return false;
  if (mVG->fs->AddFontMem(fontID, static_cast<unsigned char*>(record->bytes.Data()), record->bytes.Size(),
                          record->faceIndex, 0) < 0) {
    // If the atlas rejects the bytes, they leave the cache too, so the next attempt rereads them.
    FontData().Remove(record);
    return false;
  }
  return true;
}

// ---- Bitmaps ----------------------------------------------------------------------------------------------

bool IGraphicsVector::IsImageTypeSupported(const char* ext) const {
  if (!ext) return false;
  // Compared without regard to case; a longer extension is cut, never overrun.
  char lower[96] = {};
  // Example: "PNG" lowers to "png" and matches. The test is a substring test, so any extension
  // containing png, jpg or jpeg passes.
  for (size_t i = 0; i + 1 < sizeof(lower) && ext[i]; ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i])));
  return std::strstr(lower, "png") || std::strstr(lower, "jpg") || std::strstr(lower, "jpeg");
}

void IGraphicsVector::LoadBitmap(BitmapValue& out, const char* name, int32_t nStates,
                                 bool framesAreHorizontal, int32_t targetScale) {
  out.Reset();
  if (!name) return;
  const int32_t s = targetScale > 0 ? targetScale : static_cast<int32_t>(std::ceil(mScreenScale));
  Guard lock(mBitmapCache.Lock());
  // Uses this context's own cache and never rescales: a file found at another scale is handed out
  // at that scale.
  auto* bitmap = static_cast<APIBitmap*>(mBitmapCache.Find(name, s));
  if (!bitmap) {
    const char* dot = std::strrchr(name, '.');
    const char* ext = dot ? dot + 1 : "";
    TextBuffer path;
    int32_t found = 0;
    const EResourceLocation loc = FindScaledImage(name, ext, path, s, found);
    // The extension is checked only after the file search.
    if (loc == EResourceLocation::kNotFound || !IsImageTypeSupported(ext)) return;
    bitmap = static_cast<APIBitmap*>(mBitmapCache.Find(name, found));
    if (!bitmap) {
      bitmap = DecodeBitmap(path.Get(), found, loc, ext);
      // A bitmap is handed out only once the cache holds it; the cache then owns it.
      if (!bitmap || !mBitmapCache.Add(bitmap, name, found)) return;
    }
  }
  FillBitmapValue(out, bitmap, nStates, framesAreHorizontal, name);
}

void IGraphicsVector::LoadBitmapFromMemory(BitmapValue& out, const char* name, const void* data,
                                           int32_t dataSize, int32_t nStates, bool framesAreHorizontal,
                                           int32_t targetScale) {
  out.Reset();
  if (!name) return;
  const char* dot = std::strrchr(name, '.');
  // Here the extension is checked before any lookup.
  if (!IsImageTypeSupported(dot ? dot + 1 : "")) return;
  const int32_t s = targetScale > 0 ? targetScale : static_cast<int32_t>(std::ceil(mScreenScale));
  Guard lock(mBitmapCache.Lock());
  // The bitmap stays in this context's cache: the front end's rescaled copy would delete it.
  auto* bitmap = static_cast<APIBitmap*>(mBitmapCache.Find(name, s));
  // Memory images are decoded and cached at scale 1. A lookup at another target misses the Find
  // above, and DecodeBitmapFromMemory's own cache check then returns the scale-1 entry.
  if (!bitmap) bitmap = DecodeBitmapFromMemory(name, data, dataSize, 1);
  if (bitmap) FillBitmapValue(out, bitmap, nStates, framesAreHorizontal, name);
}

APIBitmap* IGraphicsVector::DecodeBitmap(const char* fileNameOrResID, int32_t scale,
                                         EResourceLocation location, const char* ext) {
  int32_t image = 0;
  // Bytes are read only for resource or file locations. For others, such as kPreloadedTexture,
  // image stays 0 and the bitmap is marked shared.
  if (mVG && fileNameOrResID &&
      (location == EResourceLocation::kWinBinary || location == EResourceLocation::kAbsolutePath)) {
    GrowableBuffer bytes;
    bool have = false;
    if (location == EResourceLocation::kWinBinary) {
      have = LoadResourceBytes(fileNameOrResID, ext ? ext : "", bytes);
    } else if (std::FILE* f = OpenResourceFile(fileNameOrResID, "rb")) {
      // Read through the hook so that non-ASCII paths open on every platform.
      char chunk[16384];
      size_t got = 0;
      have = true;
      // Reads in 16 KiB chunks and grows the buffer each time; a total past INT32_MAX or a failed
      // resize marks the read as failed.
      while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        const int32_t at = bytes.Size();
        if (static_cast<size_t>(INT32_MAX - at) < got) {
          have = false;
          break;
        }
        bytes.Resize(at + static_cast<int32_t>(got));
        if (bytes.Size() != at + static_cast<int32_t>(got)) {
          have = false;
          break;
        }
        std::memcpy(static_cast<char*>(bytes.Data()) + at, chunk, got);
      }
      std::fclose(f);
    }
    if (have && bytes.Size() > 0) {
      // The image is created with the GL context current, and the previous context is restored
      // afterwards.
      MakeGLContextCurrent();
      image = mVG->CreateImageFromMemory(0, static_cast<const unsigned char*>(bytes.Data()), bytes.Size());
      RestoreGLContext();
    }
  }
  // A Bitmap is returned even when no image was made (handle 0); FillBitmapValue later refuses it.
  return new Bitmap(mVG, fileNameOrResID, static_cast<float>(scale), image,
                    location == EResourceLocation::kPreloadedTexture);
}

APIBitmap* IGraphicsVector::DecodeBitmapFromMemory(const char* name, const void* data, int32_t dataSize,
                                                   int32_t scale) {
  Guard lock(mBitmapCache.Lock());
  // An existing entry at this scale is reused, so repeated calls decode only once.
  if (auto* hit = static_cast<APIBitmap*>(mBitmapCache.Find(name, scale))) return hit;
  int32_t image = 0;
  if (mVG && data && dataSize > 0) {
    MakeGLContextCurrent();
    image = mVG->CreateImageFromMemory(0, static_cast<const unsigned char*>(data), dataSize);
    RestoreGLContext();
  }
  auto* bitmap = new Bitmap(mVG, name, static_cast<float>(scale), image, false);
  // The cache owns it; the front end must not cache or delete it again.
  return mBitmapCache.Add(bitmap, name, scale) ? bitmap : nullptr;
}

APIBitmap* IGraphicsVector::CreateFrameBuffer(int32_t width, int32_t height, float scale, float drawScale,
                                              bool cacheable) {
  if (!mVG || width <= 0 || height <= 0 || !mOps || !mOps->createFramebuffer) return nullptr;
  // A frame in progress is ended before the new framebuffer is bound, and it is reopened on the
  // main target at the end.
  if (mInFrame) mVG->EndFrame();
  OffscreenFramebuffer* fb = mOps->createFramebuffer(mVG, width, height, 0);
  const int32_t image = fb && mOps->framebufferImage ? mOps->framebufferImage(fb) : -1;
  Bitmap* bitmap = nullptr;
  if (fb && image > 0) {
    if (mOps->bindFramebuffer) mOps->bindFramebuffer(fb, InitialFramebuffer());
    if (mOps->viewport) mOps->viewport(0, 0, width, height);
    // The new framebuffer is cleared, and an empty renderer frame runs at its pixel size, before
    // it is wrapped as a layer bitmap.
    if (mOps->clear) mOps->clear();
    mVG->BeginFrame(static_cast<float>(width), static_cast<float>(height), 1.f);
    mVG->EndFrame();
    bitmap = new Bitmap(this, mVG, fb, image, width, height, scale, drawScale);
  } else if (fb && mOps->deleteFramebuffer) {
    // A framebuffer without a colour image cannot be drawn from: no layer rather than a broken one.
    mOps->deleteFramebuffer(fb);
  }
  if (mInFrame) BindMainTarget();
  return bitmap;
}

void IGraphicsVector::DrawBitmap(const BitmapValue& value, const Rect& dest, int32_t srcX, int32_t srcY,
                                 const Blend* blend) {
  const APIBitmap* b = value.bitmap;
  if (!mVG || !b) return;
  // Image pixels map to points by scale times draw scale. The xform divides by that and puts
  // source point (srcX, srcY) at dest's top-left. Example: a 100x50 pt value at scale 2 covers a
  // 200x100 px image, drawn at half size.
  const float k = b->GetScale() * b->GetDrawScale();
  if (!(k > 0.f)) return;
  VectorPaint p;
  std::memset(&p, 0, sizeof(p));
  p.xform[0] = 1.f / k;
  p.xform[3] = 1.f / k;
  p.xform[4] = dest.L - srcX;
  p.xform[5] = dest.T - srcY;
  p.extent[0] = value.w * b->GetScale();
  p.extent[1] = value.h * b->GetScale();
  const float a = BlendWeight(blend);
  // A white tint whose alpha is the blend weight, so only opacity changes.
  p.innerColor = p.outerColor = MakeColor(1.f, 1.f, 1.f, a);
  p.image = b->GetBitmap();
  mVG->BeginPath();
  mVG->Rect(dest.L, dest.T, dest.W(), dest.H());
  mVG->SetFillPaint(p);
  SetBlendMode(blend);
  mVG->Fill();
  SourceOver(mVG);
  mVG->BeginPath();
}

void IGraphicsVector::ReadLayerPixels(const Layer& layer, GrowableBuffer& data) {
  const APIBitmap* bmp = layer.bitmap;
  if (!bmp || !mOps || !mOps->readPixels) {
    data.Resize(0, true);
    return;
  }
  const int32_t w = bmp->GetWidth(), h = bmp->GetHeight();
  // RGBA at 4 bytes per pixel, checked in 64-bit against the int32_t buffer size: 100x50 needs
  // 20000 bytes. Any failure leaves data empty.
  if (w <= 0 || h <= 0 || int64_t(w) * h * 4 > INT32_MAX) {
    data.Resize(0, true);
    return;
  }
  data.Resize(w * h * 4);
  if (data.Size() < w * h * 4) {
    data.Resize(0, true);
    return;
  }
  // The layer is entered around the read so that its framebuffer is the current target.
  EnterLayer(const_cast<Layer*>(&layer));
  mOps->readPixels(w, h, data.Data());
  LeaveLayer();
}

void IGraphicsVector::ApplyShadowMask(const Layer& layer, GrowableBuffer& mask, const ShadowSpec& shadow) {
  const APIBitmap* bmp = layer.bitmap;
  if (!mVG || !bmp) return;
  const int32_t w = bmp->GetWidth(), h = bmp->GetHeight();
  // The mask must hold at least w x h RGBA bytes.
  if (w <= 0 || h <= 0 || mask.Size() < w * h * 4 || !mask.Data()) return;
  Layer& target = const_cast<Layer&>(layer);
  const Rect& r = layer.layerRect;
  if (!shadow.drawForeground) {
    EnterLayer(&target);
    // Without the foreground, the layer is wiped: zero factors for source and destination leave
    // every pixel transparent.
    mVG->SetBlendFuncSeparate(kBlendZero, kBlendZero, kBlendZero, kBlendZero);
    mVG->BeginPath();
    mVG->Rect(r.L, r.T, r.W(), r.H());
    mVG->SetFillColor(MakeColor(0.f, 0.f, 0.f, 0.f));
    mVG->Fill();
    SourceOver(mVG);
    mVG->BeginPath();
    LeaveLayer();
  }
  const int32_t maskImage = mVG->CreateImageRGBA(w, h, 0, static_cast<const unsigned char*>(mask.Data()));
  // The mask image is wrapped in a local Bitmap, so it is deleted when this function returns; a
  // handle of 0 is never deleted.
  Bitmap maskBitmap(mVG, "", bmp->GetScale(), maskImage, false);
  // A scratch framebuffer the size of the layer receives the tinted shadow.
  APIBitmap* shadowBitmap = CreateFrameBuffer(w, h, bmp->GetScale(), bmp->GetDrawScale());
  if (maskImage == 0 || !shadowBitmap) {
    delete shadowBitmap;
    return;
  }
  Layer shadowLayer(shadowBitmap, nullptr, layer.controlRect, r);
  BitmapValue maskValue;
  maskValue.bitmap = &maskBitmap;
  maskValue.w = static_cast<int32_t>(w / bmp->GetScale());
  maskValue.h = static_cast<int32_t>(h / bmp->GetScale());
  BitmapValue shadowValue;
  shadowValue.bitmap = shadowBitmap;
  shadowValue.w = maskValue.w;
  shadowValue.h = maskValue.h;

  PushTransform();
  EnterLayer(&target);
  EnterLayer(&shadowLayer);
  // Inside the scratch layer, the mask is drawn, then the shadow pattern fills the whole rect with
  // row 1, which keeps it only where the mask has alpha. The pattern is moved by minus the offset,
  // so it lines up once the result is drawn at plus the offset.
  DrawBitmap(maskValue, r, 0, 0, nullptr);
  PathBegin();
  PathMoveTo(r.L, r.T);
  PathLineTo(r.R, r.T);
  PathLineTo(r.R, r.B);
  PathLineTo(r.L, r.B);
  PathClose();
  Translate(-shadow.xOffset, -shadow.yOffset);
  const Blend srcIn(1, 1.f);
  PathFill(shadow.pattern, FillOptions(), &srcIn);
  LeaveLayer();
  // The shadow goes into the target with row 4, behind the existing pixels, at the opacity clamped
  // to 0-1.
  const Blend over(4, std::min(1.f, std::max(0.f, shadow.opacity)));
  DrawBitmap(shadowValue, r.GetTranslated(shadow.xOffset, shadow.yOffset), 0, 0, &over);
  LeaveLayer();
  PopTransform();
  // shadowLayer's destructor hands the framebuffer back (queued while a frame is drawn).
}

} // namespace igraphics
} // namespace ifx
