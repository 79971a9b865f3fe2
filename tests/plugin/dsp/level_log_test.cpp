#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/dsp/level_log.h"
#include "plugin/dsp/simd_avx.h"

namespace qn {
namespace {

TEST(LevelLog, MatchesTheLibraryAcrossTheRangeAndAtTheEdges) {
  double worst = 0;
  for (double x = 1e-300; x < 1e300; x *= 1.0137)
    worst = std::max(worst, std::fabs(Log10(x) - std::log10(x)));
  EXPECT_LT(worst, 1e-12);
  for (double x : {1.0, 10.0, 1e-12, 1e-6, 0.5, 2.0, 1.4142135623730951, 1.4142135623730954})
    EXPECT_NEAR(Log10(x), std::log10(x), 1e-12) << x;
  EXPECT_EQ(Log10(1.0), 0.0); // a flat curve reads exactly 0 dB
  EXPECT_EQ(Log10(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(Log10(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(Log10(-1.0)));
  EXPECT_EQ(Log10(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
  EXPECT_NEAR(Log10(4e-320), std::log10(4e-320), 1e-12); // subnormal
}

TEST(LevelLog, FourAtATimeGiveTheSameBits) {
  if (!UseAvx()) GTEST_SKIP() << "no AVX here";
  // Across the range, both sides of the mantissa's halving, and groups with values Log10 hands
  // to the library (each such group goes to Log10 whole).
  std::vector<double> x;
  for (double v = 1e-300; v < 1e300; v *= 1.0137)
    x.push_back(v);
  for (double m : {1.4142135623730951, 1.0, 2.0})
    for (double scale : {1e-12, 1.0, 3e5}) {
      x.push_back(m * scale);
      x.push_back(std::nextafter(m, 0.0) * scale);
      x.push_back(std::nextafter(m, 2.0) * scale);
    }
  for (double odd :
       {0.0, -1.0, 4e-320, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    x.insert(x.end(), {0.3, odd, 7.0, 1e-6});
  while (x.size() % 4)
    x.push_back(0.5);
  std::vector<double> wide(x.size()), want(x.size());
  Log10Avx(x.data(), wide.data(), static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    want[i] = Log10(x[i]);
    EXPECT_EQ(0, std::memcmp(&wide[i], &want[i], sizeof(double))) << x[i];
  }
}

TEST(LevelLog, FastLogMatchesTheLibraryAcrossTheRangeAndAtTheEdges) {
  // Relative to max(1, |log10 x|): near 300 one ulp is 6e-14.
  auto error = [](double x) {
    return std::fabs(FastLog10(x) - std::log10(x)) / std::max(1.0, std::fabs(std::log10(x)));
  };
  double worst = 0;
  for (double x = 1e-300; x < 1e300; x *= 1.0137)
    worst = std::max(worst, error(x));
  EXPECT_LT(worst, 1e-15);
  // Every table step, at its start, middle and both sides of its end, over the detector's range.
  worst = 0;
  for (double scale : {1e-12, 0.1, 1.0, 1024.0})
    for (int i = 0; i < 512; ++i) {
      const double m = 1 + i / 512.0;
      for (double x : {m, std::nextafter(m, 0.0), std::nextafter(m, 2.0)})
        worst = std::max(worst, error(x * scale));
    }
  EXPECT_LT(worst, 1e-15);
  for (double x : {1.0, 2.0, 0.5, 1024.0, 0x1p-40})
    EXPECT_EQ(FastLog10(x), std::log2(x) * 0.69314718055994530942 * 0.43429448190325182765) << x;
  EXPECT_EQ(FastLog10(1.0), 0.0); // a flat curve reads exactly 0 dB
  EXPECT_EQ(FastLog10(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(FastLog10(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(FastLog10(-1.0)));
  EXPECT_EQ(FastLog10(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
  EXPECT_NEAR(FastLog10(4e-320), std::log10(4e-320), 1e-12);
}

} // namespace
} // namespace qn
