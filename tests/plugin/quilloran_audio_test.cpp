// What a host hears through the plug-in class, driven block by block the way a wrapper drives
// it: bands switched on mid-stream, overflowing input samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "core/math_constants.h"
#include "plugin/quilloran.h"
#include "tests/plugin/dsp/engine_fixture.h"
#include "tests/plugin/recording_plugin.h"

namespace qn {
namespace {

using qn_test::RecordingPlugin;
using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 480;

Channels Sines(int frames, double hzLeft, double hzRight, float amplitude) {
  Channels c(2, std::vector<float>(frames));
  for (int i = 0; i < frames; ++i) {
    c[0][i] = amplitude * static_cast<float>(std::sin(2 * ifx::kPi * hzLeft * i / kRate));
    c[1][i] = amplitude * static_cast<float>(std::sin(2 * ifx::kPi * hzRight * i / kRate));
  }
  return c;
}

// A reset plug-in with these values; `change` runs before each host block with its first frame.
Channels Play(const ParamSet& values, const Channels& in,
              const std::function<void(RecordingPlugin&, int)>& change = nullptr) {
  RecordingPlugin plugin;
  plugin.Setup(kRate, kHostBlock);
  plugin.ApplyParamSet(values, false);
  plugin.OnReset();
  const int total = static_cast<int>(in[0].size());
  Channels out(2, std::vector<float>(total));
  for (int start = 0; start < total; start += kHostBlock) {
    const int n = std::min(kHostBlock, total - start);
    if (change) change(plugin, start);
    Channels i, o(2, std::vector<float>(n));
    for (const auto& ch : in)
      i.emplace_back(ch.begin() + start, ch.begin() + start + n);
    plugin.Run(i, o);
    for (int c = 0; c < 2; ++c)
      std::copy(o[c].begin(), o[c].end(), out[c].begin() + start);
  }
  return out;
}

double MaxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to) {
  double m = 0;
  for (size_t i = from; i < to; ++i)
    m = std::max(m, std::fabs(static_cast<double>(a[i]) - b[i]));
  return m;
}

// =============================================================================================
// Bands switched on

TEST(QuilloranAudio, ASwitchedOnBandSoundsAsIfItHadBeenOnAllAlong) {
  // A disabled band's filters keep running: once its 5 ms fade is over, the output is the same
  // as from an instance that had the band on from the start. Filters that start cold ring on
  // for much longer (a Q 8 Bell at 100 Hz, a 48 dB/oct High Pass).
  struct Case {
    const char* name;
    int type;
    float frequency, gain, q;
    int slope;
    double hz;
  };
  const Case cases[] = {
      {"Bell 100 Hz +12 dB Q 8", kBell, 100, 12, 8, 0, 100},
      {"High Pass 30 Hz 48 dB/oct", kHighPass, 30, 0, 0.7071f, 3, 45},
  };
  const int frames = 36000, at = 9600; // a host block boundary
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamSet on = test::AllBandsOff();
    const int b = 4;
    test::SetBand(on, b, {c.type, c.frequency, c.gain, c.q, c.slope});
    ParamSet off = on;
    off[BandParam(b, kBandEnabled)] = 0;

    const Channels in = Sines(frames, c.hz, c.hz * 1.5, 0.5f);
    const Channels always = Play(on, in);
    const Channels switched = Play(off, in, [&](RecordingPlugin& plugin, int start) {
      if (start == at) plugin.ApplyParamSet(on, false);
    });
    const size_t faded = at + kLatency + 6000; // the 5 ms fade has snapped to 1 (within 1e-9)
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_LT(MaxDifference(always[ch], switched[ch], faded, frames), 1e-6) << "channel " << ch;
      // Before the switch every band is off: the input, delayed.
      for (int i = 0; i < at; ++i)
        ASSERT_EQ(in[ch][i], switched[ch][i + kLatency]) << "channel " << ch << " frame " << i;
    }
  }
}

// =============================================================================================
// Overflowing input

TEST(QuilloranAudio, AHugeInputSampleGivesFiniteOutputAndMeters) {
  // 3e38 is a finite f32; +12 dB of Output takes it past the f32 range.
  for (float phase : {0.0f, 1.0f}) {
    SCOPED_TRACE(phase);
    ParamSet p = DefaultParamSet();
    p[kOutput] = 12;
    p[kPhase] = phase;
    Channels in = Sines(12000, 440, 660, 0.25f);
    in[0][1000] = 3e38f;
    bool metersFinite = true;
    const Channels out = Play(p, in, [&](RecordingPlugin& plugin, int) {
      MeterSnapshot m;
      plugin.GetEngine().GetMeters(m);
      metersFinite =
          metersFinite && std::isfinite(m.inPeak) && std::isfinite(m.wetPeak) && std::isfinite(m.outPeak);
    });
    int nonFinite = 0;
    for (const auto& ch : out)
      for (float v : ch)
        nonFinite += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(0, nonFinite);
    EXPECT_TRUE(metersFinite);
  }
}

TEST(QuilloranAudio, OneChannelsOverflowLeavesTheOtherChannelsAudioAlone) {
  // Linear Phase with the default (stereo) bands: a huge sample on the left must not reach
  // the right output, not even for one block.
  ParamSet p = DefaultParamSet();
  p[kPhase] = 1;
  p[BandParam(1, kBandGain)] = 6;
  const Channels clean = Sines(20000, 440, 660, 0.25f);
  Channels in = clean;
  in[0][3000] = 3e38f;
  const Channels want = Play(p, clean);
  const Channels out = Play(p, in);
  EXPECT_LT(MaxDifference(want[1], out[1], 0, out[1].size()), 1e-6);
  EXPECT_GT(MaxDifference(want[0], out[0], 0, out[0].size()), 0.1); // the left did overflow
}

} // namespace
} // namespace qn
