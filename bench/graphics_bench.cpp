// Frame work of the graphics front end: dirty collection, rect-list reduction and the
// per-control clipped draw pass, over a back end that draws nothing.
#include <benchmark/benchmark.h>

#include <random>

#include "core/ig_editor_delegate.h"
#include "graphics/igraphics.h"
#include "tests/graphics/null_graphics.h"

using namespace ifx;
using namespace ifx::igraphics;

namespace {

// Drops every edit gesture and value, so the frame loop measures only the graphics work.
class Delegate : public IGEditorDelegate {
public:
  Delegate() : IGEditorDelegate(216) {}
  void StartEditGesture(int32_t) override {}
  void RelayEditorValue(int32_t, double) override {}
  void FinishEditGesture(int32_t) override {}
};

// Counts PathFill calls; fills goes through DoNotOptimize after the loop, so the draw pass cannot
// be optimized away.
class NullGraphics : public qntest::NullGraphics {
public:
  explicit NullGraphics(Delegate& d) : qntest::NullGraphics(d, 1180, 800, 30, 1.f) {}
  void PathFill(const Pattern&, const FillOptions&, const Blend*) override { ++fills; }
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
  // Boxes are 80 x 56 on a 95 x 64 pitch; the last one ends at 1145, 780, inside the 1180 x 800
  // bounds.
  for (int row = 0; row < 12; ++row)
    for (int col = 0; col < 12; ++col)
      g.AttachControl(new Box(
          Rect(20.f + col * 95.f, 20.f + row * 64.f, 100.f + col * 95.f, 76.f + row * 64.f), row * 12 + col));
  RectList rects;
  for (auto _ : state) {
    // Index 0 is the background, so the dirty boxes are 1, 5, ..., 141: 36 of the 144.
    for (int i = 1; i < g.NControls(); i += 4)
      g.GetControl(i)->SetDirty(false);
    rects.Clear();
    g.CollectDirtyRects(rects);
    // Cleaning every control before the paint means the next frame collects only the boxes dirtied
    // again.
    g.MarkAllClean();
    g.Paint(rects);
  }
  benchmark::DoNotOptimize(g.fills);
}
BENCHMARK(BM_Frame);

void BM_Optimize(benchmark::State& state) {
  // A fixed seed gives every run the same rectangles.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0.f, 1100.f), size(10.f, 200.f);
  RectList input;
  for (int i = 0; i < state.range(0); ++i) {
    const float x = pos(rng), y = pos(rng) * 0.7f;
    input.Add(Rect(x, y, x + size(rng), y + size(rng)));
  }
  for (auto _ : state) {
    // Optimize works on a copy, so each iteration starts from the same input, with the copy's cost
    // included in the timing.
    RectList rects = input;
    rects.Optimize();
    benchmark::DoNotOptimize(rects.Size());
  }
}
BENCHMARK(BM_Optimize)->Arg(8)->Arg(32);

} // namespace

BENCHMARK_MAIN();
