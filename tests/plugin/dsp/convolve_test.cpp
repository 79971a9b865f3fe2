#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "plugin/dsp/engine.h"
#include "tests/plugin/dsp/engine_fixture.h"
#include "tests/plugin/dsp/engine_test_view.h"

namespace qn {
namespace {

using Taps = std::vector<float>[kKernelEntries];
using Signal = std::vector<double>[2];

// Puts four arbitrary kernels into the incoming slot through the build's own partition
// stage; the slot is then waiting for its handover (ready).
void LoadIncoming(EQEngine& e, const Taps& taps) {
  for (int entry = 0; entry < kKernelEntries; ++entry)
    View(e).Kernels()[entry] = taps[entry];
  View(e).EntryCounter() = 0;
  View(e).PartitionCounter() = 0;
  View(e).BuildState() = KernelBuildState::PartitionTransform;
  View(e).PreparePartition();
  View(e).CompleteKernelBuild();
  ASSERT_EQ(View(e).KernelReady(), 1);
}

void LoadActive(EQEngine& e, const Taps& taps) {
  LoadIncoming(e, taps);
  View(e).KernelReady() = 0;
  View(e).ActiveSlot() = 1 - View(e).ActiveSlot();
}

void RandomTaps(Taps& taps, int length, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0, 1);
  for (auto& t : taps) {
    t.assign(kKernelTaps, 0.0f);
    for (int n = 0; n < length; ++n)
      t[n] = g(rng) / std::sqrt(static_cast<float>(length));
  }
}

void RandomSignal(Signal& x, int length, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  for (auto& c : x) {
    c.resize(length);
    for (double& v : c)
      v = static_cast<float>(u(rng));
  }
}

// y_o[t] = sum_i sum_j k_(2o+i)[j] x_i[t - j]
double Direct(const Taps& taps, const Signal& x, int o, int t) {
  double sum = 0;
  for (int i = 0; i < 2; ++i) {
    const std::vector<float>& k = taps[2 * o + i];
    for (int j = 0; j <= t && j < kKernelTaps; ++j)
      sum += k[j] * x[i][t - j];
  }
  return sum;
}

// One hop in, one hop out (the output of the hop just transformed).
void Hop(EQEngine& e, const Signal& x, int hop) {
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < kHop; ++n)
      View(e).InputHop()[c][n] = static_cast<float>(x[c][hop * kHop + n]);
  View(e).ConvolveHop();
}

TEST(PartitionedConvolution, MatchesDirectConvolutionWithRandomKernels) {
  auto e = test::PreparedEngine(test::AllBandsOff());
  Taps taps;
  RandomTaps(taps, kKernelTaps, 5); // every partition used, including the single-tap last one
  LoadActive(*e, taps);
  const int hops = 40; // more than the 33 slots of the input ring
  Signal x;
  RandomSignal(x, hops * kHop, 9);
  // Hops where one or both channels are silent, and where left is 80 dB above right: each
  // way through the transforms (shared, one channel, none, apart).
  for (int t = 3 * kHop; t < 12 * kHop; ++t)
    x[1][t] = 0;
  for (int t = 14 * kHop; t < 18 * kHop; ++t)
    x[0][t] = x[1][t] = 0;
  for (int t = 20 * kHop; t < 24 * kHop; ++t)
    x[0][t] *= 1e4;
  for (int h = 0; h < hops; ++h) {
    Hop(*e, x, h);
    if (h % 3 != 0 && h < 32) continue;
    for (int o = 0; o < 2; ++o)
      for (int n = 0; n < kHop; n += 3) {
        // f32 rounding follows the loudest input the kernel still reaches.
        const double loudest = h >= 20 && h < 24 + kPartitions ? 1e4 : 1;
        ASSERT_NEAR(View(e).OutputHop()[o][n], Direct(taps, x, o, h * kHop + n), 2e-4 * loudest)
            << "hop " << h << " channel " << o << " sample " << n;
      }
  }
}

TEST(PartitionedConvolution, IdentityKernelIsAPureDelay) {
  auto e = test::PreparedEngine(test::AllBandsOff());
  Signal x;
  RandomSignal(x, 30 * kHop, 2);
  for (int h = 0; h < 30; ++h) {
    Hop(*e, x, h);
    for (int o = 0; o < 2; ++o)
      for (int n = 0; n < kHop; ++n) {
        const int t = h * kHop + n - kKernelCentre;
        ASSERT_NEAR(View(e).OutputHop()[o][n], t >= 0 ? x[o][t] : 0.0, 1e-6) << "hop " << h;
      }
  }
}

TEST(PartitionedConvolution, HandoverRampsFromTheOldToTheNewKernel) {
  auto e = test::PreparedEngine(test::AllBandsOff());
  Taps a, b;
  RandomTaps(a, 700, 1);
  RandomTaps(b, 700, 2);
  LoadActive(*e, a);
  const int oldSlot = View(e).ActiveSlot();
  const int hops = 16, start = 4;
  Signal x;
  RandomSignal(x, hops * kHop, 3);
  for (int h = 0; h < hops; ++h) {
    if (h == start) LoadIncoming(*e, b);
    Hop(*e, x, h);
    for (int o = 0; o < 2; ++o)
      for (int n = 0; n < kHop; ++n) {
        const int t = h * kHop + n;
        const double w = std::clamp((t - start * kHop) / double(kKernelFadeLength), 0.0, 1.0);
        const double want = (1 - w) * Direct(a, x, o, t) + w * Direct(b, x, o, t);
        ASSERT_NEAR(View(e).OutputHop()[o][n], want, 1e-5) << "hop " << h << " sample " << n;
      }
    if (h < start + 7) {
      EXPECT_EQ(View(e).ActiveSlot(), oldSlot) << "hop " << h;
    }
  }
  EXPECT_NE(View(e).ActiveSlot(), oldSlot);
  EXPECT_EQ(View(e).KernelFadeRemaining(), 0);
}

TEST(PartitionedConvolution, NonFiniteResultsNeverCirculate) {
  auto e = test::PreparedEngine(test::AllBandsOff());
  Signal x;
  RandomSignal(x, 40 * kHop, 4);
  x[0][100] = std::nan("");
  for (int h = 0; h < 40; ++h) {
    Hop(*e, x, h);
    for (int o = 0; o < 2; ++o)
      for (int n = 0; n < kHop; ++n) {
        ASSERT_TRUE(std::isfinite(View(e).OutputHop()[o][n]));
        ASSERT_TRUE(std::isfinite(View(e).ActiveTail()[o][n]));
      }
  }
  // Once the faulty hop has left the 33-hop input ring, the output is right again.
  const int t = 39 * kHop + 5;
  EXPECT_NEAR(View(e).OutputHop()[1][5], x[1][t - kKernelCentre], 1e-6);
  EXPECT_NEAR(View(e).OutputHop()[0][5], x[0][t - kKernelCentre], 1e-6);
}

} // namespace
} // namespace qn
