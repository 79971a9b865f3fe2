// Costs of the engine's periodic jobs: one convolution hop, one kernel-build step (averaged
// over a whole rebuild), one band redesign and the FFT sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "plugin/dsp/engine.h"
#include "tests/plugin/dsp/engine_test_view.h"

namespace {

std::unique_ptr<qn::EQEngine> Prepared() {
  std::unique_ptr<qn::EQEngine> e;
  qn::CreateEQEngine(e);
  qn::ParamSet p = qn::DefaultParamSet();
  for (int b = 0; b < qn::kBandCount; ++b) {
    p[qn::BandParam(b, qn::kBandEnabled)] = 1;
    p[qn::BandParam(b, qn::kBandGain)] = (b % 2 ? 4.0f : -3.0f);
    p[qn::BandParam(b, qn::kBandChannel)] = static_cast<float>(b % 5);
  }
  e->SetParams(p.data());
  e->Prepare(48000);
  return e;
}

void BM_ConvolveHop(benchmark::State& state) {
  auto e = Prepared();
  qn::EngineTestView v = qn::View(e);
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < qn::kHop; ++n)
      v.InputHop()[c][n] = std::sin(0.01f * n + c);
  for (auto _ : state) {
    v.ConvolveHop();
    benchmark::DoNotOptimize(v.OutputHop()[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * qn::kHop);
}
BENCHMARK(BM_ConvolveHop);

// Average cost of one build step over a complete rebuild (what the audio thread pays per
// sample while a rebuild runs).
void BM_KernelBuildStep(benchmark::State& state) {
  auto e = Prepared();
  qn::EngineTestView v = qn::View(e);
  int64_t steps = 0;
  float gain = 1;
  for (auto _ : state) {
    gain = -gain;
    v.Live()[qn::BandParam(0, qn::kBandGain)] = gain;
    v.KernelReady() = 0;
    v.StartKernelBuild();
    while (v.BuildState() != qn::KernelBuildState::Idle) {
      v.StepKernelBuild();
      ++steps;
    }
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_KernelBuildStep)->Unit(benchmark::kMillisecond);

void BM_RedesignBands(benchmark::State& state) {
  auto e = Prepared();
  qn::EngineTestView v = qn::View(e);
  for (auto _ : state) {
    v.RedesignBands();
    benchmark::DoNotOptimize(v.StaticBank()[0][0].sections[0].b0);
  }
}
BENCHMARK(BM_RedesignBands);

void BM_RunFft(benchmark::State& state) {
  qn::FftSetup setup;
  setup.Init(static_cast<int32_t>(state.range(0)));
  std::vector<qn::cfloat> data(setup.size);
  for (int32_t i = 0; i < setup.size; ++i)
    data[i] = qn::cfloat(std::sin(0.37f * i), std::cos(1.13f * i));
  bool inverse = false; // alternate, so the data keeps its size
  for (auto _ : state) {
    qn::RunFft(setup, data.data(), inverse);
    inverse = !inverse;
    benchmark::DoNotOptimize(data[0]);
  }
}
BENCHMARK(BM_RunFft)->Arg(512)->Arg(8192)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
