#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/dsp/level_log.h"

namespace qn {
namespace {

TEST(LevelLog, MatchesTheLibraryAcrossTheRangeAndAtTheEdges) {
  double worst = 0;
  for (double x = 1e-300; x < 1e300; x *= 1.0137) worst = std::max(worst, std::fabs(Log10(x) - std::log10(x)));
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

} // namespace
} // namespace qn
