// Frame work of the graphics front end: dirty collection, rect-list reduction and the
// per-control clipped draw pass, over a back end that draws nothing.
#include <benchmark/benchmark.h>

#include <random>

#include "core/ig_editor_delegate.h"
#include "graphics/igraphics.h"

using namespace ifx;
using namespace ifx::igraphics;

namespace {

class Delegate : public IGEditorDelegate {
public:
  Delegate() : IGEditorDelegate(216) {}
  void StartEditGesture(int32_t) override {}
  void RelayEditorValue(int32_t, double) override {}
  void FinishEditGesture(int32_t) override {}
};

class NullGraphics : public IGraphics {
public:
  explicit NullGraphics(Delegate& d) : IGraphics(d, 1180, 800, 30, 1.f) {}
  void DrawBitmap(const BitmapValue&, const Rect&, int32_t, int32_t, const Blend*) override {}
  void DrawDottedLine(const Color&, float, float, float, float, const Blend*, float, float) override {}
  void DrawDottedRect(const Color&, const Rect&, const Blend*, float, float) override {}
  Color GetBaseColor() const override { return Color(); }
  void* GetBackendContext() override { return nullptr; }
  const char* GetBackendName() const override { return "null"; }
  bool IsImageTypeSupported(const char*) const override { return false; }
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
  void PathFill(const Pattern&, const FillOptions&, const Blend*) override { ++fills; }
  void ApplyTransform(const Matrix2D&) override {}
  void SetClipRect(const Rect&) override {}
  APIBitmap* DecodeBitmapFromMemory(const char*, const void*, int32_t, int32_t) override { return nullptr; }
  APIBitmap* DecodeBitmap(const char*, int32_t, EResourceLocation, const char*) override { return nullptr; }
  APIBitmap* CreateFrameBuffer(int32_t, int32_t, float, float, bool) override { return nullptr; }
  bool AddFontToAtlas(const char*, PlatformFont*) override { return false; }
  int32_t GetAlphaByteIndex() const override { return 3; }
  bool IsBottomUpPixels() const override { return false; }
  float MeasureTextImpl(const TextStyle&, const char*, Rect&) const override { return 0.f; }
  void DrawTextImpl(const TextStyle&, const char*, const Rect&, const Blend*) override {}
  int64_t fills = 0;
};

class Box : public IControl {
public:
  Box(const Rect& r, int32_t param) : IControl(r, param) {}
  void Draw(IGraphics& g) override { g.FillRoundRect(Color(), mRECT, 3.f); }
};

// An editor-sized layout: a background and 12 x 12 controls, every fourth one dirty per frame.
void BM_Frame(benchmark::State& state) {
  Delegate dlg;
  NullGraphics g(dlg);
  g.AttachControl(new Box(g.GetBounds(), -1));
  for (int row = 0; row < 12; ++row)
    for (int col = 0; col < 12; ++col)
      g.AttachControl(new Box(Rect(20.f + col * 95.f, 20.f + row * 64.f, 100.f + col * 95.f, 76.f + row * 64.f),
                              row * 12 + col));
  RectList rects;
  for (auto _ : state) {
    for (int i = 1; i < g.NControls(); i += 4) g.GetControl(i)->SetDirty(false);
    rects.Clear();
    g.CollectDirtyRects(rects);
    g.MarkAllClean();
    g.Paint(rects);
  }
  benchmark::DoNotOptimize(g.fills);
}
BENCHMARK(BM_Frame);

void BM_Optimize(benchmark::State& state) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0.f, 1100.f), size(10.f, 200.f);
  RectList input;
  for (int i = 0; i < state.range(0); ++i) {
    const float x = pos(rng), y = pos(rng) * 0.7f;
    input.Add(Rect(x, y, x + size(rng), y + size(rng)));
  }
  for (auto _ : state) {
    RectList rects = input;
    rects.Optimize();
    benchmark::DoNotOptimize(rects.Size());
  }
}
BENCHMARK(BM_Optimize)->Arg(8)->Arg(32);

} // namespace

BENCHMARK_MAIN();
