/*
 * Tests the FFT routines against a direct O(n²) DFT computed in double precision and against one
 * another. FftSetup::Init(n) fills the bit-reversal map and twiddles that every call reads. RunFft
 * transforms in place and scales its inverse by 1/n, and RunFftReordered takes input already in
 * bit-reversed order. The sliced path is BitReverse followed by StepFft calls that carry an
 * FftStage cursor and a butterfly budget, with no scaling. Exact-equality checks tie all paths,
 * with and without AVX, to the same butterflies.
 */
#include "plugin/dsp/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "core/math_constants.h"
#include "plugin/dsp/simd_avx.h"

namespace qn {
namespace {

using ifx::kPi;

// Complex data with both parts uniform in [-1, 1) from a seeded Mersenne Twister, so each seed
// reproduces the same input.
std::vector<cfloat> RandomData(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<cfloat> v(n);
  for (auto& x : v)
    x = cfloat(u(rng), u(rng));
  return v;
}

// Largest complex distance between the float result and the double reference, element by element;
// b must be at least as long as a.
double MaxError(const std::vector<cfloat>& a, const std::vector<std::complex<double>>& b) {
  double e = 0;
  for (size_t i = 0; i < a.size(); ++i)
    e = std::max(e, std::abs(std::complex<double>(a[i].real(), a[i].imag()) - b[i]));
  return e;
}

TEST(Fft, ForwardAndInverseMatchDirectTransform) {
  for (int n : {2, 16, 512, 2048}) {
    FftSetup setup;
    setup.Init(n);
    const std::vector<cfloat> x = RandomData(n, n);
    for (bool inverse : {false, true}) {
      std::vector<std::complex<double>> want(n);
      for (int k = 0; k < n; ++k) {
        std::complex<double> sum = 0;
        // The product k·t is reduced modulo n before scaling, which keeps the angle below one turn
        // so the reference stays accurate at large n.
        for (int t = 0; t < n; ++t)
          sum += std::complex<double>(x[t].real(), x[t].imag()) *
                 std::polar(1.0, (inverse ? 2 : -2) * kPi * (static_cast<long>(k) * t % n) / n);
        want[k] = inverse ? sum / double(n) : sum;
      }
      std::vector<cfloat> got = x;
      RunFft(setup, got.data(), inverse);
      // The allowance grows with √n, and for the inverse it is divided by n to match the 1/n
      // scaling. The 1e-7 floor covers the smallest sizes, such as n = 2.
      EXPECT_LT(MaxError(got, want), 2e-6 * std::sqrt(n) * (inverse ? 1.0 / n : 1.0) + 1e-7)
          << "n " << n << (inverse ? " inverse" : " forward");
    }
  }
}

// A forward transform followed by the scaled inverse must return the input within 5e-6, for sizes
// up to 16384.
TEST(Fft, ForwardThenInverseReturnsInput) {
  for (int n : {512, 8192, 16384}) {
    FftSetup setup;
    setup.Init(n);
    const std::vector<cfloat> x = RandomData(n, 3);
    std::vector<cfloat> y = x;
    RunFft(setup, y.data(), false);
    RunFft(setup, y.data(), true);
    double e = 0;
    for (int i = 0; i < n; ++i)
      e = std::max(e, double(std::abs(y[i] - x[i])));
    EXPECT_LT(e, 5e-6) << "n " << n;
  }
}

// The sliced transform does the same butterflies whatever the budget; it is never scaled.
TEST(Fft, SlicedTransformEqualsWholeTransformUnscaled) {
  for (int n : {512, 16384})
    for (bool inverse : {false, true})
      for (int budget : {1, 7, 128}) {
        // At n = 16384 there are 8192·14 = 114688 butterflies, so budget 1 would take that many
        // calls; this combination is left out.
        if (n == 16384 && budget == 1) continue;
        FftSetup setup;
        setup.Init(n);
        const std::vector<cfloat> x = RandomData(n, 11);
        std::vector<cfloat> whole = x, sliced = x;
        RunFft(setup, whole.data(), inverse);
        BitReverse(setup, sliced.data());
        FftStage stage;
        int calls = 0;
        while (!StepFft(setup, sliced.data(), inverse, stage, budget))
          ++calls;
        // There are n/2 butterflies in each of the log2 n stages. StepFft returns true on the call
        // that finishes, so the number of calls is the butterfly count divided by the budget,
        // rounded up. For n = 512 and budget 7 that is 2304 butterflies and 330 calls: 329 false
        // and one true.
        const int butterflies = n / 2 * static_cast<int>(std::log2(n));
        EXPECT_EQ(calls + 1, (butterflies + budget - 1) / budget);
        // The unscaled sliced inverse must be exactly n times RunFft's inverse, because the
        // butterflies are identical.
        const float scale = inverse ? static_cast<float>(n) : 1.0f;
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(sliced[i], whole[i] * scale) << "n " << n << " bin " << i;
      }
}

// Whole transforms run two stages per pass and skip the swaps when the caller fills the input
// in bit-reversed order: the same butterflies, so the same bits as the sliced transform, for
// sizes with an even and an odd number of stages, with and without the AVX passes.
TEST(Fft, WholeTransformEqualsSlicedForEverySize) {
  for (bool avx : {true, false})
    for (int n : {2, 4, 8, 16, 32, 512, 1024, 8192, 16384})
      for (bool inverse : {false, true}) {
        AllowAvx(avx);
        FftSetup setup;
        setup.Init(n);
        const std::vector<cfloat> x = RandomData(n, 5);
        std::vector<cfloat> whole = x, reordered(n), sliced = x;
        RunFft(setup, whole.data(), inverse);
        // reversed[i] is where element i lands after bit reversal, so this builds the input order
        // that RunFftReordered expects.
        for (int i = 0; i < n; ++i)
          reordered[setup.reversed[i]] = x[i];
        RunFftReordered(setup, reordered.data(), inverse);
        BitReverse(setup, sliced.data());
        FftStage stage;
        while (!StepFft(setup, sliced.data(), inverse, stage, 128)) {
        }
        const float scale = inverse ? 1.0f / static_cast<float>(n) : 1.0f;
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(whole[i], sliced[i] * scale) << "n " << n << " bin " << i;
          ASSERT_EQ(reordered[i], whole[i]) << "n " << n << " bin " << i;
        }
        // Switches AVX back on, so later iterations and tests do not inherit the disabled setting.
        AllowAvx(true);
      }
}

// The transforms in passes, sliced or whole, with or without AVX, against the butterflies one
// by one as described (twiddle k of N/span steps, conjugated for the inverse): the same values.
TEST(Fft, PassesGiveTheButterfliesOneByOne) {
  for (int n : {2, 8, 32, 512, 8192, 16384})
    for (bool inverse : {false, true}) {
      FftSetup setup;
      setup.Init(n);
      std::vector<cfloat> plain = RandomData(n, 17);
      const std::vector<cfloat> x = plain;
      BitReverse(setup, plain.data());
      for (int span = 2; span <= n; span *= 2)
        for (int start = 0; start < n; start += span)
          for (int j = 0; j < span / 2; ++j) {
            // Span s uses every (n/s)-th twiddle; for example, n = 32 with span 8 uses twiddles 0,
            // 4, 8 and 12.
            const cfloat w = setup.twiddles[j * (n / span)];
            // Conjugating the twiddle gives the inverse direction; no 1/n scaling is applied here.
            const float wr = w.real(), wi = inverse ? -w.imag() : w.imag();
            cfloat& u = plain[start + j];
            cfloat& v = plain[start + j + span / 2];
            // t = v·w written out in real arithmetic. v is set before u because v's new value
            // needs the old u.
            const cfloat t(v.real() * wr - v.imag() * wi, v.real() * wi + v.imag() * wr);
            v = cfloat(u.real() - t.real(), u.imag() - t.imag());
            u = cfloat(u.real() + t.real(), u.imag() + t.imag());
          }
      for (bool avx : {true, false}) {
        AllowAvx(avx);
        std::vector<cfloat> whole = x;
        RunFft(setup, whole.data(), inverse);
        for (int budget : {7, 128}) {
          std::vector<cfloat> sliced = x;
          BitReverse(setup, sliced.data());
          FftStage stage;
          while (!StepFft(setup, sliced.data(), inverse, stage, budget)) {
          }
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(sliced[i], plain[i]) << n << " " << inverse << " " << avx << " " << i;
        }
        // RunFft's inverse carries the 1/n scale, so it must equal the plain butterflies times
        // 1/n.
        const float scale = inverse ? 1.0f / static_cast<float>(n) : 1.0f;
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(whole[i], plain[i] * scale) << n << " " << inverse << " " << avx << " " << i;
      }
      AllowAvx(true);
    }
}

} // namespace
} // namespace qn
