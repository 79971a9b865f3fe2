// Vector renderer cost on the CPU side (no GPU): one editor-like frame recorded into a back end
// that drops everything, plus the pieces it is made of. A steady scene must not allocate.
//
// Usage: bench_renderer [--benchmark_filter=regex]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/math_constants.h"
#include "graphics/renderer/vector_context.h"
#include "tests/graphics/renderer/font_fixture.h"

using namespace ifx::igraphics;

namespace {

constexpr float kPi = ifx::kPiF;

// Create and texture calls report success (1) and every draw, viewport and flush call does
// nothing, so each benchmark times only the work the context does before it reaches the back end.
// Texture size always reads 512 by 512.
BackendTable NullTable() {
  BackendTable t{};
  t.renderCreate = [](void*) { return 1; };
  t.renderCreateTexture = [](void*, int, int, int, int, const unsigned char*) { return 1; };
  t.renderDeleteTexture = [](void*, int) { return 1; };
  t.renderUpdateTexture = [](void*, int, int, int, int, int, const unsigned char*) { return 1; };
  t.renderGetTextureSize = [](void*, int, int* w, int* h) {
    *w = *h = 512;
    return 1;
  };
  t.renderViewport = [](void*, float, float, float) {};
  t.renderCancel = [](void*) {};
  t.renderFlush = [](void*) {};
  t.renderFill = [](void*, const VectorPaint*, CompositeState, const VectorScissor*, float, const float*,
                    const FlatPath*, int) {};
  t.renderStroke = [](void*, const VectorPaint*, CompositeState, const VectorScissor*, float, float,
                      const FlatPath*, int) {};
  t.renderTriangles = [](void*, const VectorPaint*, CompositeState, const VectorScissor*, const Vertex*, int,
                         float) {};
  t.renderDelete = [](void*) {};
  t.edgeAntiAlias = 1;
  return t;
}

// Records one open polyline of `points` vertices spread over x from 20 to just under 1120, with y
// on a sine of amplitude 150 around 400; with 256 points x steps about 4.3 px and the sine
// argument reaches 12.75, about two periods. The stroke is 2 wide with round joins, so each
// interior vertex gets a round join.
void StrokeCurve(VectorContext* ctx, int points) {
  ctx->BeginPath();
  for (int i = 0; i < points; i++) {
    float x = 20 + i * 1100.0f / points;
    float y = 400 + 150 * std::sin(i * 0.05f);
    if (i == 0)
      ctx->MoveTo(x, y);
    else
      ctx->LineTo(x, y);
  }
  ctx->SetStrokeWidth(2);
  ctx->SetLineJoin(kJoinRound);
  ctx->Stroke();
}

void BM_CurveStroke256(benchmark::State& state) {
  VectorContext* ctx = VectorContext::Create(NullTable());
  for (auto _ : state) {
    // Each iteration is a whole frame, so the setup in BeginFrame and the hand-off in EndFrame are
    // timed along with the path.
    ctx->BeginFrame(1180, 800, 1);
    StrokeCurve(ctx, 256);
    ctx->EndFrame();
  }
  VectorContext::Delete(ctx);
}
BENCHMARK(BM_CurveStroke256);

void BM_CircleFills(benchmark::State& state) {
  VectorContext* ctx = VectorContext::Create(NullTable());
  for (auto _ : state) {
    ctx->BeginFrame(1180, 800, 2);
    // Twelve circles of radius 12, 80 px apart, each filled and then stroked from the same path,
    // so both passes over one arc are measured.
    for (int i = 0; i < 12; i++) {
      ctx->BeginPath();
      ctx->Arc(100 + i * 80, 300, 12, 0, 2 * kPi, kWindingCW);
      ctx->ClosePath();
      ctx->Fill();
      ctx->Stroke();
    }
    ctx->EndFrame();
  }
  VectorContext::Delete(ctx);
}
BENCHMARK(BM_CircleFills);

void BM_TextLabels(benchmark::State& state) {
  std::vector<unsigned char> font = qn_test::ReadTestFont();
  VectorContext* ctx = VectorContext::Create(NullTable());
  // A nonzero result from AddFontMem counts as failure; the benchmark is then skipped rather than
  // timed with no font, and the context is deleted before returning.
  if (font.empty() || ctx->fs->AddFontMem("sans", font.data(), (int)font.size(), 0, 0) != 0) {
    state.SkipWithError("DejaVu Sans is missing");
    VectorContext::Delete(ctx);
    return;
  }
  for (auto _ : state) {
    ctx->BeginFrame(1180, 800, 1);
    ctx->SetFontSize(13);
    // Forty copies of the same label 18 px apart at size 13, each call laying the string out
    // again.
    for (int i = 0; i < 40; i++)
      ctx->Text(10, 20 + i * 18, "Band 12  1.00 kHz  -24.0 dB  Q 0.71", nullptr);
    ctx->EndFrame();
  }
  VectorContext::Delete(ctx);
}
BENCHMARK(BM_TextLabels);

} // namespace

BENCHMARK_MAIN();
