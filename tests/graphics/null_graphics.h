// A graphics context whose back end draws nothing, for tests and benchmarks of the front end's own
// work (layout, dirty handling, sizing). Subclasses override what they watch.
#pragma once

#include "graphics/igraphics.h"

namespace qntest {

using namespace ifx;
using namespace ifx::igraphics;

class NullGraphics : public IGraphics {
public:
  using IGraphics::IGraphics;

  // Drawing calls return at once, leaving only the front end's own work to measure.
  void DrawBitmap(const BitmapValue&, const Rect&, int32_t, int32_t, const Blend*) override {}
  void DrawDottedLine(const Color&, float, float, float, float, const Blend*, float, float) override {}
  void DrawDottedRect(const Color&, const Rect&, const Blend*, float, float) override {}
  // The base colour is a default-constructed Color.
  Color GetBaseColor() const override { return Color(); }
  void* GetBackendContext() override { return nullptr; }
  const char* GetBackendName() const override { return "null"; }
  // No image type is supported, and the decode and frame-buffer factories return nullptr, so this
  // back end never yields a bitmap.
  bool IsImageTypeSupported(const char*) const override { return false; }
  // Pixel reads and shadow masks leave the buffer as passed.
  void ReadLayerPixels(const Layer&, GrowableBuffer&) override {}
  void ApplyShadowMask(const Layer&, GrowableBuffer&, const ShadowSpec&) override {}
  void UpdateDrawTarget() override {}
  void PathBegin() override {}
  void PathClose() override {}
  void PathArc(float, float, float, float, float, bool) override {}
  void PathMoveTo(float, float) override {}
  void PathLineTo(float, float) override {}
  void PathWinding(bool) override {}
  void PathCubicTo(float, float, float, float, float, float) override {}
  void PathQuadTo(float, float, float, float) override {}
  void PathStroke(const Pattern&, float, const StrokeOptions&, const Blend*) override {}
  void PathFill(const Pattern&, const FillOptions&, const Blend*) override {}
  void ApplyTransform(const Matrix2D&) override {}
  void SetClipRect(const Rect&) override {}
  APIBitmap* DecodeBitmapFromMemory(const char*, const void*, int32_t, int32_t) override { return nullptr; }
  APIBitmap* DecodeBitmap(const char*, int32_t, EResourceLocation, const char*) override { return nullptr; }
  APIBitmap* CreateFrameBuffer(int32_t, int32_t, float, float, bool) override { return nullptr; }
  bool AddFontToAtlas(const char*, PlatformFont*) override { return false; }
  // Alpha is at byte 3 of each pixel, and rows are stored top down.
  int32_t GetAlphaByteIndex() const override { return 3; }
  bool IsBottomUpPixels() const override { return false; }
  // Text measures as zero width, and the bounds rect is left untouched.
  float MeasureTextImpl(const TextStyle&, const char*, Rect&) const override { return 0.f; }
  void DrawTextImpl(const TextStyle&, const char*, const Rect&, const Blend*) override {}
};

} // namespace qntest
