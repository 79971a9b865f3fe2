#include "core/clamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ifx::Clamp01;

// Every caller needs a usable fraction back, whatever came in: NaN in particular.
TEST(Clamp01, GivesAFractionForEveryInput) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in, out;
  } cases[] = {{std::nan(""), 0.0}, {-inf, 0.0},  {inf, 1.0}, {-0.5, 0.0},
               {-0.0, 0.0},         {0.25, 0.25}, {1.0, 1.0}, {1.5, 1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Clamp01(c.in), c.out) << c.in;
    EXPECT_FALSE(std::signbit(Clamp01(c.in))) << c.in;
    EXPECT_EQ(Clamp01(static_cast<float>(c.in)), static_cast<float>(c.out)) << c.in;
  }
}
