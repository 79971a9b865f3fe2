// IGraphics: frame drawing, shapes, text, SVG images, layers, transforms and layer shadows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math_constants.h"
#include "graphics/igraphics.h"
#include "graphics/svg_parser.h"

namespace ifx {
namespace igraphics {

namespace {

// Repaints the parts of the screen that changed and supplies the drawing calls used to do it.
// CollectDirtyRects animates controls and gathers padded rects. Paint pixel-aligns and merges
// them, then redraws each control that overlaps each rect, clipped to that overlap. Shapes are
// built as paths (PathBegin, then move, line or arc steps, then PathFill or PathStroke), and thin
// strokes on an unscaled canvas are snapped to device pixels. mTransform is the shared current
// matrix, pushed to the back end by ApplyTransform and saved on mTransformStack. Layers redirect
// drawing into frame buffers kept on mLayers, and a layer's alpha can be blurred into a shadow
// mask.
constexpr float kDirtyPad = 0.75f;

// Pads by kDirtyPad on each side and then pixel-aligns, so the clip DrawControl uses covers the
// same padded area CollectDirtyRects reports; Paint aligns that area later.
Rect ControlBounds(const IControl& c, float scale) {
  return c.GetRECT().GetPadded(kDirtyPad).GetPixelAligned(scale);
}

} // namespace

// ---- Frame -----------------------------------------------------------------------------------

bool IGraphics::CollectDirtyRects(RectList& rects) {
  // Every control animates before any dirty check, so a control that an animation step marks dirty
  // is collected in the same pass.
  ForAllControls([](IControl* c) { c->Animate(); });
  // Rects are appended to the caller's list, which is not cleared here; the result says only
  // whether this pass added any.
  bool dirty = false;
  ForAllControls([&](IControl* c) {
    // An all-zero rect covers nothing; growing it would invent a dirty area at the origin.
    if (c->IsDirty() && !c->GetRECT().Empty()) {
      rects.Add(c->GetRECT().GetPadded(kDirtyPad));
      dirty = true;
    }
  });
  return dirty;
}

void IGraphics::Paint(const RectList& dirty) {
  // With no rects there is no BeginFrame/EndFrame pair and mFrameCount does not advance.
  if (dirty.Size() == 0) return;
  const float s = GetCombinedScale();
  // dirty is const, so alignment and merging work on a copy.
  RectList rects = dirty;
  rects.PixelAlign(s);
  rects.Optimize();
  bool any = false;
  // If every rect is empty after alignment and merging, nothing is painted and the frame count
  // stays the same.
  for (int32_t i = 0; i < rects.Size(); ++i)
    any = any || !rects.Get(i).Empty();
  if (!any) return;
  BeginFrame();
  ++mFrameCount;
  // Each control is offered once per rect, so a control overlapping two rects draws twice, each
  // time clipped to one of them.
  for (int32_t i = 0; i < rects.Size(); ++i) {
    const Rect area = rects.Get(i);
    ForAllControls([&](IControl* c) { DrawControl(c, area, s); });
  }
  EndFrame();
}

void IGraphics::DrawControl(IControl* control, const Rect& area, float scale) {
  if (!control) return;
  // The control at index 0 of mControls is drawn even when hidden; every other hidden control is
  // skipped.
  if (control->IsHidden() && control != mControls.Get(0)) return;
  if (control->GetRECT().Empty()) return;
  const Rect clip = area.Intersect(ControlBounds(*control, scale));
  // Written as negated comparisons so a NaN width or height is rejected as well as zero or
  // negative ones.
  if (!(clip.W() > 0.f) || !(clip.H() > 0.f)) return;
  // The stack is cleared along with the matrix, so transforms a previous control left pushed
  // cannot leak into this one.
  PathTransformReset(true);
  PathBegin();
  SetClipRect(clip);
  // Stored so PathClipRegion can fall back to this clip when no layer is active.
  mClipRECT = clip;
  control->Draw(*this);
  AfterControlDrawn(*control);
}

// ---- Shapes ----------------------------------------------------------------------------------

void IGraphics::DrawPoint(const Color& color, float x, float y, const Blend* blend) {
  // A 1×1 rect in user units; at a combined scale of 2 it fills 2×2 device pixels.
  FillRect(color, Rect(x, y, x + 1.f, y + 1.f), blend);
}

// Snapping applies only when the matrix has no scale, rotation or skew; translation is allowed. w
// is the stroke width in device pixels, accepted when it is above 0 and at most 3. Example:
// thickness 1 at scale 1.5 gives w 1.5, pixels 2 and aligned 2 / 1.5 ≈ 1.333. thickness is read
// into w before aligned is written, so callers may pass the same variable for both. On false the
// outputs are left unchanged.
bool IGraphics::HairlineWidth(float thickness, float& aligned, int32_t& pixels) const {
  constexpr float kHairlinePixels = 3.f;
  const Matrix2D& m = mTransform;
  if (m.a != 1.0 || m.b != 0.0 || m.c != 0.0 || m.d != 1.0) return false;
  const float s = GetCombinedScale();
  const float w = thickness * s;
  // The negated checks also turn away NaN widths and scales.
  if (!(w > 0.f) || w > kHairlinePixels || !(s > 0.f)) return false;
  pixels = std::max(1, static_cast<int32_t>(std::lround(w)));
  aligned = static_cast<float>(pixels) / s;
  return true;
}

// Moves to device space through the translation, then snaps. An odd pixel count centres on a pixel
// centre and an even count sits on a pixel edge. Example at scale 1 with offset 0: coordinate 10
// with 1 pixel gives 10.5, covering pixel 10 only. With 2 pixels it stays at 10 and covers pixels
// 9 and 10.
float IGraphics::AlignToPixels(float coordinate, double offset, int32_t pixels) const {
  const double s = GetCombinedScale();
  const double device = (coordinate + offset) * s;
  const double aligned = pixels % 2 ? std::floor(device) + 0.5 : std::round(device);
  return static_cast<float>(aligned / s - offset);
}

void IGraphics::DrawLine(const Color& color, float x1, float y1, float x2, float y2, const Blend* blend,
                         float thickness) {
  // A horizontal or vertical hairline at a whole unit would straddle two rows of pixels at half
  // strength: it is moved onto the pixels it covers.
  int32_t pixels = 0;
  // Only horizontal or vertical lines are snapped. On success thickness becomes the aligned width;
  // diagonal lines keep the caller's values.
  if ((x1 == x2 || y1 == y2) && HairlineWidth(thickness, thickness, pixels)) {
    // HairlineWidth has already confirmed there is no scale or rotation, so the translation alone
    // maps user space to device space.
    if (y1 == y2) y1 = y2 = AlignToPixels(y1, mTransform.ty, pixels);
    if (x1 == x2) x1 = x2 = AlignToPixels(x1, mTransform.tx, pixels);
  }
  PathBegin();
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::DrawTriangle(const Color& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const Blend* blend, float thickness) {
  PathBegin();
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  PathLineTo(x3, y3);
  // Closing returns the outline to the first vertex, so all three sides are stroked.
  PathClose();
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillTriangle(const Color& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const Blend* blend) {
  PathBegin();
  PathMoveTo(x1, y1);
  PathLineTo(x2, y2);
  PathLineTo(x3, y3);
  PathClose();
  PathFill(color, FillOptions(), blend);
}

// All four edges use the same pixel count so a thin border lands on whole pixels. Without snapping
// the bounds come back unchanged and thickness keeps the caller's value.
Rect IGraphics::AlignedBorder(const Rect& bounds, float& thickness) const {
  int32_t pixels = 0;
  if (!HairlineWidth(thickness, thickness, pixels)) return bounds;
  return Rect(AlignToPixels(bounds.L, mTransform.tx, pixels), AlignToPixels(bounds.T, mTransform.ty, pixels),
              AlignToPixels(bounds.R, mTransform.tx, pixels), AlignToPixels(bounds.B, mTransform.ty, pixels));
}

void IGraphics::DrawRect(const Color& color, const Rect& bounds, const Blend* blend, float thickness) {
  PathBegin();
  AddRectToPath(AlignedBorder(bounds, thickness));
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillRect(const Color& color, const Rect& bounds, const Blend* blend) {
  PathBegin();
  AddRectToPath(bounds);
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawRoundRectCorners(const Color& color, const Rect& bounds, float cRTL, float cRTR,
                                     float cRBR, float cRBL, const Blend* blend, float thickness) {
  PathBegin();
  // AddRoundRectToPath takes its corners as (tl, tr, bl, br), so cRBL is passed before cRBR.
  AddRoundRectToPath(AlignedBorder(bounds, thickness), cRTL, cRTR, cRBL, cRBR);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillRoundRectCorners(const Color& color, const Rect& bounds, float cRTL, float cRTR,
                                     float cRBR, float cRBL, const Blend* blend) {
  PathBegin();
  AddRoundRectToPath(bounds, cRTL, cRTR, cRBL, cRBR);
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawRoundRect(const Color& color, const Rect& bounds, float cornerRadius, const Blend* blend,
                              float thickness) {
  // The same radius is used for all four corners.
  DrawRoundRectCorners(color, bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius, blend,
                       thickness);
}

void IGraphics::FillRoundRect(const Color& color, const Rect& bounds, float cornerRadius,
                              const Blend* blend) {
  FillRoundRectCorners(color, bounds, cornerRadius, cornerRadius, cornerRadius, cornerRadius, blend);
}

void IGraphics::DrawArc(const Color& color, float cx, float cy, float r, float a1, float a2,
                        const Blend* blend, float thickness) {
  PathBegin();
  PathArc(cx, cy, r, a1, a2);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillArc(const Color& color, float cx, float cy, float r, float a1, float a2,
                        const Blend* blend) {
  PathBegin();
  // Starting at the centre makes the filled region a pie slice: centre, arc, then closed back to
  // the centre.
  PathMoveTo(cx, cy);
  PathArc(cx, cy, r, a1, a2);
  PathClose();
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawCircle(const Color& color, float cx, float cy, float r, const Blend* blend,
                           float thickness) {
  PathBegin();
  AddCircleToPath(cx, cy, r);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillCircle(const Color& color, float cx, float cy, float r, const Blend* blend) {
  PathBegin();
  AddCircleToPath(cx, cy, r);
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawEllipse(const Color& color, const Rect& bounds, const Blend* blend, float thickness) {
  PathBegin();
  // The centre and radii come from the bounds, with no rotation. A zero width or height adds
  // nothing, because AddEllipseToPath rejects non-positive radii.
  AddEllipseToPath(bounds.MW(), bounds.MH(), bounds.W() / 2.f, bounds.H() / 2.f, 0.f);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillEllipse(const Color& color, const Rect& bounds, const Blend* blend) {
  PathBegin();
  AddEllipseToPath(bounds.MW(), bounds.MH(), bounds.W() / 2.f, bounds.H() / 2.f, 0.f);
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawRotatedEllipse(const Color& color, float x, float y, float r1, float r2, float angle,
                                   const Blend* blend, float thickness) {
  PathBegin();
  AddEllipseToPath(x, y, r1, r2, angle);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillRotatedEllipse(const Color& color, float x, float y, float r1, float r2, float angle,
                                   const Blend* blend) {
  PathBegin();
  AddEllipseToPath(x, y, r1, r2, angle);
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawConvexPolygon(const Color& color, const float* x, const float* y, int32_t npoints,
                                  const Blend* blend, float thickness) {
  PathBegin();
  AddPolygonToPath(x, y, npoints);
  PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::FillConvexPolygon(const Color& color, const float* x, const float* y, int32_t npoints,
                                  const Blend* blend) {
  PathBegin();
  AddPolygonToPath(x, y, npoints);
  PathFill(color, FillOptions(), blend);
}

void IGraphics::DrawGrid(const Color& color, const Rect& bounds, float gridSizeH, float gridSizeV,
                         const Blend* blend, float thickness) {
  // Lines start one step in from L and T and stop before R and B, so the bounds' own edges get no
  // line. Example: L 0, R 30, step 10 gives x 10 and 20. A step of 1 or less skips that direction.
  // All lines are stroked once as one path, and nothing is stroked if no line was added.
  PathBegin();
  bool any = false;
  if (gridSizeH > 1.f) {
    for (float x = bounds.L + gridSizeH; x < bounds.R; x += gridSizeH) {
      PathMoveTo(x, bounds.T);
      PathLineTo(x, bounds.B);
      any = true;
    }
  }
  if (gridSizeV > 1.f) {
    for (float y = bounds.T + gridSizeV; y < bounds.B; y += gridSizeV) {
      PathMoveTo(bounds.L, y);
      PathLineTo(bounds.R, y);
      any = true;
    }
  }
  if (any) PathStroke(color, thickness, StrokeOptions(), blend);
}

void IGraphics::DrawValueGraph(const Color& color, const Rect& bounds, const float* normYPoints,
                               int32_t nPoints, const float* normXPoints, const Blend* blend, float thickness,
                               const Color* fillColor) {
  // normYPoints is 0 at the bottom and 1 at the top of bounds.
  if (nPoints <= 0 || !normYPoints) return;
  PathBegin();
  for (int32_t i = 0; i < nPoints; ++i) {
    float x = bounds.L;
    // Point 0 is always at L, and normXPoints[0] is never read. Without normXPoints the points are
    // spaced evenly: 5 points over width 100 put point 2 at L + 50. With a single point the loop
    // never reaches the division.
    if (i > 0)
      x = normXPoints ? bounds.L + bounds.W() * normXPoints[i] : bounds.L + i * bounds.W() / (nPoints - 1);
    const float y = bounds.B - bounds.H() * normYPoints[i];
    if (i == 0)
      PathMoveTo(x, y);
    else
      PathLineTo(x, y);
  }
  if (fillColor) {
    FillOptions fill;
    // preserve keeps the path after filling, so the same outline is then stroked.
    fill.preserve = true;
    PathFill(*fillColor, fill, blend);
  }
  PathStroke(color, thickness, StrokeOptions(), blend);
}

// ---- Bitmaps -------------------------------------------------------------------------------------

void IGraphics::DrawBitmapScaledToRect(const BitmapValue& bitmap, const Rect& bounds, const Blend* blend) {
  if (!bitmap.IsValid()) return;
  PushTransform();
  Translate(bounds.L, bounds.T);
  // Maps the bitmap's w×h onto the bounds' size, so DrawBitmap can take the whole bitmap at the
  // origin.
  Scale(bounds.W() / bitmap.w, bounds.H() / bitmap.h);
  DrawBitmap(bitmap, Rect(0.f, 0.f, static_cast<float>(bitmap.w), static_cast<float>(bitmap.h)), 0, 0, blend);
  PopTransform();
}

void IGraphics::DrawRotatedBitmap(const BitmapValue& bitmap, float destCtrX, float destCtrY, double angle,
                                  const Blend* blend) {
  // A non-positive draw scale is rejected because it divides the size below.
  if (!bitmap.IsValid() || !(bitmap.bitmap->GetDrawScale() > 0.f)) return;
  // The size in user units is the pixel size divided by the draw scale. Example: 200 pixels at
  // draw scale 2 gives 100 units, drawn from -50 to 50 around the translated centre, so the
  // rotation turns about the destination centre.
  const float w = bitmap.w / bitmap.bitmap->GetDrawScale();
  const float h = bitmap.h / bitmap.bitmap->GetDrawScale();
  PushTransform();
  Translate(destCtrX, destCtrY);
  Rotate(static_cast<float>(angle));
  DrawBitmap(bitmap, Rect(-w / 2.f, -h / 2.f, w / 2.f, h / 2.f), 0, 0, blend);
  PopTransform();
}

// ---- SVG ------------------------------------------------------------------------------------------

namespace {

// Example: opacity 0.5 with alpha byte 255 gives 127.5, rounded to 128. The result is clamped to
// 0..255, and a non-finite product becomes 0.
int32_t AlphaOf(float opacity, uint32_t alphaByte) {
  const double a = std::round(double(opacity) * double(alphaByte));
  return static_cast<int32_t>(std::min(255.0, std::max(0.0, std::isfinite(a) ? a : 0.0)));
}

// The paint's own alpha (fill, stroke or stop opacity) is multiplied by the shape's opacity.
Pattern PaintToPattern(const SVGPaint& paint, float opacity) {
  if (paint.type == kSVGPaintColor) {
    const uint32_t c = paint.color;
    // The top byte is alpha and is scaled by opacity. The low byte comes next, then bits 8–15,
    // then bits 16–23.
    return Pattern(Color(AlphaOf(opacity, c >> 24), c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff));
  }
  Pattern p(paint.type == kSVGPaintLinear ? PatternType::Linear : PatternType::Radial);
  const SVGGradient* g = paint.gradient;
  // A gradient paint with no gradient gives a fully transparent pattern.
  if (!g) return Pattern(Color(0, 0, 0, 0));
  p.extend = g->spread == kSVGSpreadReflect  ? ExtendMode::Reflect
             : g->spread == kSVGSpreadRepeat ? ExtendMode::Repeat
                                             : ExtendMode::Pad;
  // Stops beyond kMaxStops are dropped.
  for (int32_t i = 0; i < g->nstops && i < kMaxStops; ++i) {
    const uint32_t c = g->stops[i].color;
    p.AddStop(Color(AlphaOf(opacity, c >> 24), c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff),
              g->stops[i].offset);
  }
  p.transform = Matrix2D(g->xform[0], g->xform[1], g->xform[2], g->xform[3], g->xform[4], g->xform[5]);
  return p;
}

// Does the ray from p through q cross the segment a-b? Parallel lines never cross.
bool RayCrossesSegment(float px, float py, float qx, float qy, float ax, float ay, float bx, float by) {
  const double dx = qx - px, dy = qy - py;
  const double ex = bx - ax, ey = by - ay;
  const double det = dx * ey - dy * ex;
  if (std::fabs(det) < 1e-8) return false;
  const double wx = ax - px, wy = ay - py;
  const double t = (wx * ey - wy * ex) / det; // along the ray
  const double u = (wx * dy - wy * dx) / det; // along the segment
  return t >= 0.0 && u >= 0.0 && u < 1.0;
}

// A sub-path inside an odd number of the shape's other outlines is a hole. The test ray starts
// at the sub-path's first point and leaves through its bounds' top-left corner; counting along a
// ray (not only up to that corner) also finds the outline a letter's counter or a ring sits in.
bool IsHole(const SVGShape& shape, const SVGPath& path) {
  // pts holds x,y pairs: point 0 starts the path and each later triple is two control points and
  // an end point. Each other outline is approximated by the polygon through points 0, 3, 6 and so
  // on, plus a closing edge back to point 0. Outlines with fewer than 4 points are skipped.
  if (path.npts < 1) return false;
  const float px = path.pts[0], py = path.pts[1];
  // q lies one unit up and left of the corner made by the path's first two bounds entries.
  const float qx = path.bounds[0] - 1.f, qy = path.bounds[1] - 1.f;
  int32_t crossings = 0;
  for (const SVGPath* other = shape.paths; other; other = other->next) {
    if (other == &path || other->npts < 4) continue;
    const float* p = other->pts;
    int32_t last = 0;
    // last is the previous on-curve point, so each edge joins two consecutive end points.
    for (int32_t i = 3; i < other->npts; i += 3) {
      crossings += RayCrossesSegment(px, py, qx, qy, p[2 * last], p[2 * last + 1], p[2 * i], p[2 * i + 1]);
      last = i;
    }
    crossings += RayCrossesSegment(px, py, qx, qy, p[2 * last], p[2 * last + 1], p[0], p[1]);
  }
  return (crossings & 1) != 0;
}

} // namespace

void IGraphics::DrawSVG(const SVGValue& svg, const Rect& bounds, const Blend* blend, const Color* strokeColor,
                        const Color* fillColor) {
  const SVGImage* image = svg.image;
  // A missing image or a non-positive or NaN size draws nothing.
  if (!image || !(image->width > 0.f) || !(image->height > 0.f)) return;
  // The smaller ratio keeps the aspect ratio, with the image placed at the bounds' top-left.
  // Example: bounds 200×100 with a 50×50 image gives s 2 and a 100×100 drawing at L,T.
  const float s = std::min(bounds.W() / image->width, bounds.H() / image->height);
  // Empty or inverted bounds give s ≤ 0, and zero-area math can give a non-finite s; both draw
  // nothing.
  if (!std::isfinite(s) || !(s > 0.f)) return;
  PushTransform();
  Translate(bounds.L, bounds.T);
  Scale(s, s);
  DrawSVGShapes(*image, strokeColor, fillColor, blend);
  PopTransform();
}

void IGraphics::DrawRotatedSVG(const SVGValue& svg, float destCtrX, float destCtrY, float width, float height,
                               double angle, const Blend* blend) {
  PushTransform();
  Translate(destCtrX, destCtrY);
  Rotate(static_cast<float>(angle));
  // The rect is centred on the origin, so the rotation turns about the destination centre. DrawSVG
  // still anchors at the rect's top-left, so an image whose aspect differs from width×height sits
  // toward the left or top.
  DrawSVG(svg, Rect(-width / 2.f, -height / 2.f, width / 2.f, height / 2.f), blend);
  PopTransform();
}

void IGraphics::DrawSVGShapes(const SVGImage& image, const Color* strokeColor, const Color* fillColor,
                              const Blend* blend) {
  // Each visible shape becomes one path holding all its sub-paths. A sub-path moves to its first
  // point, then adds one cubic per full triple; a trailing incomplete triple is ignored. After
  // each sub-path its hole flag, from IsHole, is passed to PathWinding. The fill is drawn before
  // the stroke.
  for (const SVGShape* shape = image.shapes; shape; shape = shape->next) {
    if (!shape->visible) continue;
    PathBegin();
    for (const SVGPath* path = shape->paths; path; path = path->next) {
      if (path->npts < 1) continue;
      const float* p = path->pts;
      PathMoveTo(p[0], p[1]);
      for (int32_t i = 1; i + 2 < path->npts; i += 3)
        PathCubicTo(p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3], p[2 * i + 4], p[2 * i + 5]);
      if (path->closed) PathClose();
      PathWinding(IsHole(*shape, *path));
    }
    const bool hasStroke = shape->stroke.type != kSVGPaintNone;
    if (shape->fill.type != kSVGPaintNone) {
      FillOptions fill;
      fill.rule = FillRule::Preserve;
      // The path is kept after filling only when a stroke follows and needs it.
      fill.preserve = hasStroke;
      // An override colour replaces the paint completely, so the shape's opacity is not applied to
      // it.
      PathFill(fillColor ? Pattern(*fillColor) : PaintToPattern(shape->fill, shape->opacity), fill, blend);
    }
    if (hasStroke) {
      StrokeOptions options;
      options.miterLimit = shape->miterLimit;
      options.cap = shape->strokeLineCap;
      options.join = shape->strokeLineJoin;
      // At most 8 dash entries are copied; the rest are dropped.
      options.dashCount = std::min<int32_t>(shape->strokeDashCount, 8);
      for (int32_t i = 0; i < options.dashCount; ++i)
        options.dashes[i] = shape->strokeDashArray[i];
      options.dashOffset = shape->strokeDashOffset;
      PathStroke(strokeColor ? Pattern(*strokeColor) : PaintToPattern(shape->stroke, shape->opacity),
                 shape->strokeWidth, options, blend);
    }
  }
}

// ---- Text -------------------------------------------------------------------------------------------

void IGraphics::DrawText(const TextStyle& text, const char* str, const Rect& bounds, const Blend* blend) {
  // A null or empty string draws nothing.
  if (str && *str) DrawTextImpl(text, str, bounds, blend);
}

float IGraphics::MeasureText(const TextStyle& text, const char* str, Rect& bounds) const {
  // Returns 0 for a null or empty string and leaves bounds untouched.
  if (!str || !*str) return 0.f;
  return MeasureTextImpl(text, str, bounds);
}

void IGraphics::DrawWrappedText(const TextStyle& text, const char* str, const Rect& bounds,
                                const Blend* blend) {
  DrawTextImpl(text, "Unsupported", bounds, blend);
}

// Rotates the four corners of textRect about (0,0), not about the rect's centre, and takes their
// bounding box. dx and dy then move that box into bounds according to the alignment. Example:
// angle 90 with textRect (0,0,100,20) gives the box (-20,0,0,100); with Near and Top in bounds at
// (0,0) this gives dx 20 and dy 0. Angle 0 leaves textRect unchanged with zero offsets.
void IGraphics::GetRotatedTextBounds(const TextStyle& text, const Rect& bounds, Rect& textRect, float& dx,
                                     float& dy) const {
  dx = dy = 0.f;
  if (text.angle == 0.f) return;
  const double r = text.angle * kPi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  const float xs[4] = {textRect.L, textRect.R, textRect.R, textRect.L};
  const float ys[4] = {textRect.T, textRect.T, textRect.B, textRect.B};
  float l = 0.f, t = 0.f, rr = 0.f, b = 0.f;
  for (int i = 0; i < 4; ++i) {
    const float x = static_cast<float>(xs[i] * c - ys[i] * s);
    const float y = static_cast<float>(xs[i] * s + ys[i] * c);
    // The first corner seeds the minimum and maximum.
    if (i == 0 || x < l) l = x;
    if (i == 0 || x > rr) rr = x;
    if (i == 0 || y < t) t = y;
    if (i == 0 || y > b) b = y;
  }
  textRect = Rect(l, t, rr, b);
  switch (text.align) {
  case HAlign::Near: dx = bounds.L - textRect.L; break;
  case HAlign::Center: dx = bounds.MW() - textRect.MW(); break;
  case HAlign::Far: dx = bounds.R - textRect.R; break;
  }
  switch (text.valign) {
  case VAlign::Top: dy = bounds.T - textRect.T; break;
  case VAlign::Middle: dy = bounds.MH() - textRect.MH(); break;
  case VAlign::Bottom: dy = bounds.B - textRect.B; break;
  }
}

void IGraphics::RotateTextBounds(const TextStyle& text, const Rect& bounds, Rect& textRect) const {
  float dx = 0.f, dy = 0.f;
  GetRotatedTextBounds(text, bounds, textRect, dx, dy);
  // Applies the offset that GetRotatedTextBounds computed.
  textRect = textRect.GetTranslated(dx, dy);
}

// ---- Layers and clip ------------------------------------------------------------------------------------

void IGraphics::BeginLayer(IControl* control, const Rect& r, bool cacheable) {
  const float s = GetCombinedScale();
  const Rect layerRect = r.GetPixelAligned(s);
  // Width in user units is rounded up, scaled, and rounded up again. Example: width 10.4 at scale
  // 1.5 gives 11, then 16.5, then 17 pixels.
  const int32_t pixelW = static_cast<int32_t>(std::ceil(std::ceil(layerRect.W()) * s));
  const int32_t pixelH = static_cast<int32_t>(std::ceil(std::ceil(layerRect.H()) * s));
  APIBitmap* bitmap = nullptr;
  // An empty rect or a surface the back end cannot make gives a layer that draws nothing.
  if (!r.Empty() && pixelW > 0 && pixelH > 0)
    bitmap = CreateFrameBuffer(pixelW, pixelH, mScreenScale, mDrawScale, cacheable);
  // The Layer is heap-allocated and pushed by EnterLayer; LeaveLayer hands it back to its caller.
  // Without a bitmap the layer rect is empty, which makes PathClipRegion clip everything away.
  Layer* layer =
      new Layer(bitmap, control, control ? control->GetRECT() : Rect(), bitmap ? layerRect : Rect());
  EnterLayer(layer);
}

void IGraphics::EnterLayer(Layer* layer) {
  if (!layer) return;
  // The layer is pushed before the clip is set, so PathClipRegion intersects with this layer's own
  // rect.
  mLayers.push_back(layer);
  UpdateDrawTarget();
  // The matrix is reset to identity while mTransformStack is left alone, so drawing into the layer
  // starts in the layer's own coordinates.
  mTransform = Matrix2D();
  ApplyTransform(mTransform);
  PathClipRegion(layer->layerRect);
  PathBegin();
}

Layer* IGraphics::LeaveLayer() {
  // Returns null when no layer is active; the draw target, transform, clip and path are still
  // reset.
  Layer* layer = nullptr;
  if (!mLayers.empty()) {
    layer = mLayers.back();
    mLayers.pop_back();
  }
  UpdateDrawTarget();
  // The transform that was active before the layer is not restored here. The clip falls back to
  // the remaining top layer, or to mClipRECT when none is left.
  mTransform = Matrix2D();
  ApplyTransform(mTransform);
  PathClipRegion();
  PathBegin();
  return layer;
}

Layer* IGraphics::FinishLayer() {
  return LeaveLayer();
}

void IGraphics::PathClipRegion(const Rect& r) {
  // A layer without a surface has an empty rect: everything is clipped away.
  const Rect base = mLayers.empty() ? mClipRECT : mLayers.back()->layerRect;
  // An empty r means "clip to the base only"; otherwise r is limited to the base.
  const Rect clip = r.Empty() ? base : r.Intersect(base);
  // The clip is set under the identity matrix, so r is in untransformed coordinates, and the
  // current transform is restored afterwards.
  ApplyTransform(Matrix2D());
  SetClipRect(clip);
  ApplyTransform(mTransform);
}

// ---- Transforms and path shapes ---------------------------------------------------------------------------

void IGraphics::PathTransformReset(bool clearStack) {
  // Without clearStack the saved matrices survive and a later PopTransform can still restore one.
  if (clearStack) mTransformStack.clear();
  mTransform = Matrix2D();
  ApplyTransform(mTransform);
}

void IGraphics::PushTransform() {
  mTransformStack.push_back(mTransform);
}

void IGraphics::PopTransform() {
  // Popping an empty stack is ignored and keeps the current transform.
  if (mTransformStack.empty()) return;
  mTransform = mTransformStack.back();
  mTransformStack.pop_back();
  ApplyTransform(mTransform);
}

void IGraphics::Translate(float x, float y) {
  // Each change is sent to the back end at once, so it always matches mTransform.
  mTransform = mTransform.Multiply(Matrix2D(1, 0, 0, 1, x, y));
  ApplyTransform(mTransform);
}

void IGraphics::Scale(float x, float y) {
  mTransform = mTransform.Multiply(Matrix2D(x, 0, 0, y, 0, 0));
  ApplyTransform(mTransform);
}

void IGraphics::Rotate(float degrees) {
  // Degrees are converted to radians; the matrix is (cos, sin, -sin, cos).
  const float r = degrees / 180.f * kPiF;
  const double c = std::cos(r), s = std::sin(r);
  mTransform = mTransform.Multiply(Matrix2D(c, s, -s, c, 0, 0));
  ApplyTransform(mTransform);
}

void IGraphics::AddRectToPath(const Rect& r) {
  PathMoveTo(r.L, r.T);
  PathLineTo(r.R, r.T);
  PathLineTo(r.R, r.B);
  PathLineTo(r.L, r.B);
  PathClose();
}

void IGraphics::AddRoundRectToPath(const Rect& r, float tl, float tr, float bl, float br) {
  // When no radius is positive (zero, negative or NaN), a plain rectangle is added instead of
  // arcs.
  if (!(tl > 0.f) && !(tr > 0.f) && !(bl > 0.f) && !(br > 0.f)) {
    AddRectToPath(r);
    return;
  }
  // Each corner's arc is centred inset from that corner by its own radius.
  PathMoveTo(r.L, r.T + tl);
  PathArc(r.L + tl, r.T + tl, tl, 270.f, 360.f);
  PathArc(r.R - tr, r.T + tr, tr, 0.f, 90.f);
  PathArc(r.R - br, r.B - br, br, 90.f, 180.f);
  PathArc(r.L + bl, r.B - bl, bl, 180.f, 270.f);
  PathClose();
}

void IGraphics::AddCircleToPath(float cx, float cy, float r) {
  // The path starts at the circle's top point before the full 0–360 arc.
  PathMoveTo(cx, cy - r);
  PathArc(cx, cy, r, 0.f, 360.f);
  PathClose();
}

void IGraphics::AddEllipseToPath(float cx, float cy, float r1, float r2, float angle) {
  // A non-positive or NaN radius adds nothing.
  if (!(r1 > 0.f) || !(r2 > 0.f)) return;
  // A unit circle is drawn under translate, rotate and scale. The push and pop restore the
  // caller's transform once the points are added.
  PushTransform();
  Translate(cx, cy);
  Rotate(angle);
  Scale(r1, r2);
  AddCircleToPath(0.f, 0.f, 1.f);
  PopTransform();
}

void IGraphics::AddPolygonToPath(const float* x, const float* y, int32_t n) {
  // A non-positive count or a null array adds nothing; a single point gives a closed one-point
  // path.
  if (n <= 0 || !x || !y) return;
  PathMoveTo(x[0], y[0]);
  for (int32_t i = 1; i < n; ++i)
    PathLineTo(x[i], y[i]);
  PathClose();
}

// ---- Layer shadow
// ----------------------------------------------------------------------------------------------

namespace {

// One row: out[p] = sum of k[|j|] x in[p + j] over the samples inside the row, / total, capped.
void BlurRow(const uint8_t* in, int32_t inStride, uint8_t* out, int32_t outStride, int32_t len,
             const uint8_t* k, int32_t n, uint32_t total) {
  // The window is 2n − 1 samples centred on p.
  for (int32_t p = 0; p < len; ++p) {
    const int32_t lo = p - (n - 1), hi = p + (n - 1);
    // When the whole window lies inside the row and every sample equals v, the weighted sum is v ×
    // total, so v is written directly and the multiplications are skipped.
    if (lo >= 0 && hi < len) {
      const uint8_t v = in[lo * inStride];
      bool uniform = true;
      for (int32_t q = lo + 1; q <= hi && uniform; ++q)
        uniform = in[q * inStride] == v;
      if (uniform) {
        out[p * outStride] = v;
        continue;
      }
    }
    uint32_t sum = 0;
    for (int32_t j = -(n - 1); j <= n - 1; ++j) {
      const int32_t q = p + j;
      // Near the ends, samples outside the row are dropped but the sum is still divided by the
      // full total, so edges fade. Example with n 2, weights 255 and 83, and total 421: a row of
      // all 200 gives 67600 / 421 = 160 at p 0.
      if (q >= 0 && q < len) sum += uint32_t(k[j < 0 ? -j : j]) * in[q * inStride];
    }
    out[p * outStride] = static_cast<uint8_t>(std::min<uint32_t>(255, sum / total));
  }
}

} // namespace

void IGraphics::DrawLayerShadow(const Layer& layer, const ShadowSpec& shadow) {
  const APIBitmap* bmp = layer.bitmap;
  if (!bmp) return;
  const int32_t w = bmp->GetWidth(), h = bmp->GetHeight();
  if (w <= 0 || h <= 0) return;
  GrowableBuffer pixels;
  ReadLayerPixels(layer, pixels);
  if (pixels.Size() < w * h * 4 || !pixels.Data()) return;

  // The blur radius is in device pixels plus one, and is kept at 1 or more when the product is
  // non-finite or small.
  double x = double(bmp->GetScale()) * bmp->GetDrawScale() * shadow.blurSize + 1.0;
  if (!std::isfinite(x) || x < 1.0) x = 1.0;
  // The weights are 255·exp(−i²·4.5/x²), so the last tap (i ≈ x) falls to about exp(−4.5) of the
  // centre.
  const double weight = 4.5 / (x * x);
  // n is capped at 4096 taps.
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(std::ceil(x)), 4096);
  std::vector<uint8_t> k(static_cast<size_t>(n));
  uint32_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    k[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(std::exp(-double(i) * i * weight) * 255.0));
    // The centre tap is counted once and every other tap twice, because BlurRow uses k[|j|] on
    // both sides.
    total += (i == 0 ? 1u : 2u) * k[static_cast<size_t>(i)];
  }
  if (total == 0) return;

  uint8_t* px = static_cast<uint8_t*>(pixels.Data());
  // Only the alpha byte of each 4-byte pixel is blurred in place; the other bytes are left as
  // read.
  const int32_t a = GetAlphaByteIndex();
  const bool bottomUp = IsBottomUpPixels();
  std::vector<uint8_t> scratch(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Pass 1: rows of the source (top image row first), written as columns of the scratch.
  for (int32_t r = 0; r < h; ++r) {
    // For bottom-up buffers the rows are read in reverse, so scratch column r is image row r from
    // the top.
    const int32_t src = bottomUp ? h - 1 - r : r;
    // scratch is w rows of h bytes: the horizontal blur of source row r lands at index c·h + r, so
    // scratch row c holds image column c.
    BlurRow(px + (static_cast<size_t>(src) * w) * 4 + a, 4, scratch.data() + r, h, w, k.data(), n, total);
  }
  // Pass 2: rows of the scratch, written back as columns: the mask's first row is the top row.
  std::vector<uint8_t> column(static_cast<size_t>(h));
  for (int32_t c = 0; c < w; ++c) {
    // Each scratch row is image column c, so this pass blurs vertically.
    BlurRow(scratch.data() + static_cast<size_t>(c) * h, 1, column.data(), 1, h, k.data(), n, total);
    for (int32_t r = 0; r < h; ++r)
      px[(static_cast<size_t>(r) * w + c) * 4 + a] = column[static_cast<size_t>(r)];
  }
  // The buffer now carries the blurred alpha at index a of each pixel.
  ApplyShadowMask(layer, pixels, shadow);
}

} // namespace igraphics
} // namespace ifx
