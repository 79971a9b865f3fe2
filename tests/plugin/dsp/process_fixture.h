// Runs whole signals through an engine, block by block, for the processing and analyzer tests.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/math_constants.h"
#include "plugin/dsp/engine.h"
#include "plugin/param_table.h"
#include "tests/plugin/dsp/engine_fixture.h"

namespace qn::test {

constexpr double kTwoPi = 2 * ifx::kPi;

// size() reads only l, so anything that builds a Stereo must keep r the same length; the
// constructor sizes both to n zeros.
struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

// Both channels get the same sample, and phase 0 falls on sample 0. At 1000 Hz and fs 48000 one
// cycle spans 48 samples.
inline Stereo Sine(size_t n, double frequency, double amplitude, double fs = 48000) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i)
    s.l[i] = s.r[i] = static_cast<float>(amplitude * std::sin(kTwoPi * frequency * i / fs));
  return s;
}

inline void SetField(ParamSet& p, int band, int field, float v) {
  p[BandParam(band, field)] = v;
}

// With sidechain left null, RunBlocks passes no sidechain array to Process at all.
struct RunOptions {
  int block = 256;
  const Stereo* sidechain = nullptr;
  uint8_t sidechainConnected = 0;
  uint8_t hostBypass = 0;
  // Called before each block with the index of its first sample.
  std::function<void(EQEngine&, size_t)> beforeBlock;
};

// Splits the input into blocks of o.block; only the last block may be shorter. For example, 1000
// samples at 256 give blocks of 256, 256, 256 and 232. o.block must be positive or the loop never
// advances.
inline Stereo RunBlocks(EQEngine& e, const Stereo& in, const RunOptions& o = {}) {
  Stereo out(in.size());
  for (size_t at = 0; at < in.size(); at += o.block) {
    const int n = static_cast<int>(std::min<size_t>(o.block, in.size() - at));
    if (o.beforeBlock) o.beforeBlock(e, at);
    const float* ins[2] = {in.l.data() + at, in.r.data() + at};
    float* outs[2] = {out.l.data() + at, out.r.data() + at};
    const float* sc[2] = {nullptr, nullptr};
    // The sidechain is offset by the same sample index, so it must be at least as long as the
    // input.
    if (o.sidechain) sc[0] = o.sidechain->l.data() + at, sc[1] = o.sidechain->r.data() + at;
    e.Process(ins, outs, n, o.hostBypass, o.sidechain ? sc : nullptr, o.sidechainConnected);
  }
  return out;
}

// Peak magnitude of both channels over [from, to).
inline double Peak(const Stereo& s, size_t from, size_t to) {
  // Starts at 0, so an empty range gives 0, and the range is cut off at the signal's length.
  double m = 0;
  for (size_t i = from; i < to && i < s.size(); ++i)
    m = std::max(m, static_cast<double>(std::max(std::fabs(s.l[i]), std::fabs(s.r[i]))));
  return m;
}

} // namespace qn::test
