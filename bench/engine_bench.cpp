// Engine cost: real-time factor (processing time / audio time, by the wall clock summed over
// the blocks and by the process's CPU time) and the worst 512-frame block as a fraction of its
// period, over at least 10 s of stereo audio per case, at 48, 96 and 192 kHz. Prints Google
// Benchmark's report, then a summary table.
//
// Each case runs three times; the table shows the best of the three.
//
// Usage: bench_engine [--sse2] [--benchmark_filter=regex]
//   --sse2  the SSE2 baseline even where the processor has AVX (the results are the same)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/math_constants.h"
#include "plugin/dsp/engine.h"
#include "plugin/dsp/simd_avx.h"
#include "plugin/param_table.h"

namespace qn {
namespace {

constexpr int kBlock = 512;
constexpr double kTwoPi = 2 * ifx::kPi;

enum class Load { Steady, Automation, SilenceAfterSignal };

struct Scenario {
  const char* name;
  ParamSet params;
  Load load;
};

ParamSet DynamicBells(float phase) {
  ParamSet p = DefaultParamSet();
  p[kPhase] = phase;
  for (int b = 0; b < kBandCount; ++b) {
    auto f = [&](int field, float v) { p[BandParam(b, field)] = v; };
    f(kBandEnabled, 1);
    f(kBandType, kBell);
    f(kBandFrequency, static_cast<float>(40 * std::pow(2.0, b * 0.75)));
    f(kBandGain, (b % 2 ? 3.0f : -3.0f));
    f(kBandQ, 1.5f);
    f(kBandDynamic, 1);
    f(kBandThreshold, -30);
    f(kBandRatio, 3);
    f(kBandDirection, static_cast<float>(b % 3 == 0 ? kUpwardBoost : kDownwardCut));
  }
  return p;
}

ParamSet MidSidePasses() {
  ParamSet p = DynamicBells(0);
  const int types[] = {kHighPass, kLowPass};
  for (int b = 0; b < 4; ++b) {
    p[BandParam(b, kBandType)] = static_cast<float>(types[b % 2]);
    p[BandParam(b, kBandSlope)] = 3; // 48 dB/oct
    p[BandParam(b, kBandFrequency)] = b % 2 ? 16000.0f : 30.0f;
  }
  for (int b = 0; b < kBandCount; ++b)
    p[BandParam(b, kBandChannel)] = static_cast<float>(b % 2 ? kChannelSide : kChannelMid);
  return p;
}

std::vector<Scenario> Scenarios() {
  ParamSet automation = DynamicBells(1);
  return {
      {"defaults", DefaultParamSet(), Load::Steady},
      {"12 dynamic bells, minimum phase", DynamicBells(0), Load::Steady},
      {"12 dynamic bells, linear phase", DynamicBells(1), Load::Steady},
      {"mid/side, 48 dB/oct passes", MidSidePasses(), Load::Steady},
      {"automation (kernel rebuilds)", automation, Load::Automation},
      {"30 s silence after signal", DynamicBells(1), Load::SilenceAfterSignal},
  };
}

// One second of program: noise and a few sines around -12 dBFS, looped.
struct Program {
  std::vector<float> l, r;
  explicit Program(double fs) {
    const size_t n = static_cast<size_t>(fs);
    l.resize(n), r.resize(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.1;
      const double t = i / fs;
      l[i] =
          static_cast<float>(noise + 0.15 * std::sin(kTwoPi * 110 * t) + 0.1 * std::sin(kTwoPi * 2200 * t));
      r[i] =
          static_cast<float>(noise + 0.15 * std::sin(kTwoPi * 165 * t) + 0.1 * std::sin(kTwoPi * 5100 * t));
    }
  }
};

struct Result {
  std::string name, run; // case name; the benchmark's name
  double fs, audio, rtf, worst;
  double cpuRtf = -1; // process CPU time / audio time, filled by the reporter
};
std::vector<Result> gResults;

// Keeps the console report and takes each run's CPU time: on a busy machine the wall-clock
// figures also count time the process waited for a core.
class TableReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      int64_t repetition = 0; // results of one case arrive in repetition order
      for (Result& r : gResults)
        if (r.run == run.run_name.function_name && repetition++ == run.repetition_index)
          r.cpuRtf = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) / r.audio;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void RunScenario(benchmark::State& state, const Scenario& sc, double fs, const std::string& run) {
  const Program program(fs);
  std::vector<float> outL(kBlock), outR(kBlock), silence(kBlock, 0.0f);
  const double period = kBlock / fs;
  for (auto _ : state) {
    state.PauseTiming(); // preparation and warm-up are not part of the figures
    std::unique_ptr<EQEngine> e;
    CreateEQEngine(e);
    ParamSet p = sc.params;
    e->SetParams(p.data());
    e->Prepare(fs);

    const size_t signalBlocks = static_cast<size_t>(std::ceil(10 * fs / kBlock));
    size_t warmBlocks = 0, timedBlocks = signalBlocks;
    if (sc.load == Load::SilenceAfterSignal) {
      warmBlocks = signalBlocks / 5; // 2 s of signal first, not timed
      timedBlocks = static_cast<size_t>(std::ceil(30 * fs / kBlock));
    }
    double total = 0, worst = 0;
    size_t pos = 0;
    for (size_t blk = 0; blk < warmBlocks + timedBlocks; ++blk) {
      if (blk == warmBlocks) state.ResumeTiming();
      const bool silent = sc.load == Load::SilenceAfterSignal && blk >= warmBlocks;
      if (pos + kBlock > program.l.size()) pos = 0;
      const float* in[2] = {silent ? silence.data() : program.l.data() + pos,
                            silent ? silence.data() : program.r.data() + pos};
      pos += kBlock;
      float* out[2] = {outL.data(), outR.data()};
      if (sc.load == Load::Automation) {
        // A new kernel-shaping value every block: a rebuild starts as soon as one ends.
        p[BandParam(blk % kBandCount, kBandGain)] = static_cast<float>(6 * std::sin(blk * 0.05));
      }
      const auto t0 = std::chrono::steady_clock::now();
      e->SetParams(p.data());
      e->Process(in, out, kBlock, 0, nullptr, 0);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(outL.data());
      if (blk < warmBlocks) continue;
      const double dt = std::chrono::duration<double>(t1 - t0).count();
      total += dt;
      worst = std::max(worst, dt);
    }
    state.SetIterationTime(total);
    const double audio = timedBlocks * period;
    state.counters["rtf"] = total / audio;
    state.counters["worst_block"] = worst / period;
    gResults.push_back({sc.name, run, fs, audio, total / audio, worst / period});
  }
}

} // namespace
} // namespace qn

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--sse2") {
      qn::AllowAvx(false);
      for (int j = i; j + 1 < argc; ++j)
        argv[j] = argv[j + 1];
      --argc;
      break;
    }
  static const std::vector<qn::Scenario> scenarios = qn::Scenarios();
  for (const qn::Scenario& sc : scenarios)
    for (double fs : {48000.0, 96000.0, 192000.0}) {
      const std::string name = std::string(sc.name) + "/" + std::to_string(static_cast<int>(fs / 1000)) + "k";
      benchmark::RegisterBenchmark(name.c_str(),
                                   [&sc, fs, name](benchmark::State& s) { qn::RunScenario(s, sc, fs, name); })
          ->Iterations(1)
          ->Repetitions(3)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qn::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Best of the three runs: on a shared machine the others mostly add waiting.
  std::printf("\n%-34s %6s %10s %10s %12s   (best of 3, %s)\n", "case", "rate", "RTF wall", "RTF cpu",
              "worst block", qn::UseAvx() ? "AVX" : "SSE2");
  std::vector<qn::Result> best;
  for (const qn::Result& r : qn::gResults) {
    auto it = std::find_if(best.begin(), best.end(), [&](const qn::Result& b) { return b.run == r.run; });
    if (it == best.end()) {
      best.push_back(r);
      continue;
    }
    it->rtf = std::min(it->rtf, r.rtf), it->cpuRtf = std::min(it->cpuRtf, r.cpuRtf);
    it->worst = std::min(it->worst, r.worst);
  }
  for (const qn::Result& r : best)
    std::printf("%-34s %5.0fk %10.4f %10.4f %11.1f%%\n", r.name.c_str(), r.fs / 1000, r.rtf, r.cpuRtf,
                100 * r.worst);
  return 0;
}
