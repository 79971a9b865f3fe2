// Decibel conversions on the audio thread without the library's log10, which is slow on the
// Windows runtime.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qn {

// log10 by a series in (m - 1) / (m + 1) over the mantissa: within 1e-12 for positive normal
// numbers (powers and amplitudes above their floors) and the same on every platform; zero,
// subnormal, infinite, negative and NaN arguments go to the library.
inline double Log10(double x) {
  if (!(x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308)) return std::log10(x);
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
  double m;
  std::memcpy(&m, &bits, sizeof m);
  if (m > 1.4142135623730951) m *= 0.5, ++e;
  const double s = (m - 1) / (m + 1), s2 = s * s;
  // 2 atanh(s) = ln m; |s| <= 0.1716, so seven terms leave under 1e-12 (1e-11 dB).
  const double s4 = s2 * s2;
  const double sum = (1 + s2 * (1.0 / 3)) +
                     s4 * ((1.0 / 5 + s2 * (1.0 / 7)) + s4 * ((1.0 / 9 + s2 * (1.0 / 11)) + s4 * (1.0 / 13)));
  const double ln = 2 * s * sum + e * 0.69314718055994530942;
  return ln * 0.43429448190325182765;
}

// c, 1 / c and ln(c) at the starts c = 1 + i / 256 of the mantissa's 256 steps, for FastLog10.
// Built when the module loads, by a series in plain arithmetic (no library log), so every
// platform gets the same table.
struct LogStepTable {
  double start[256];
  double inv[256];
  double ln[256];
  LogStepTable() {
    for (int i = 0; i < 256; ++i) {
      const double c = 1 + i / 256.0; // exact
      const double s = (c - 1) / (c + 1), s2 = s * s;
      double term = s, sum = 0;
      for (int k = 0; k < 40; ++k)
        sum += term / (2 * k + 1), term *= s2; // |s| < 1/3
      start[i] = c;
      inv[i] = 1 / c;
      ln[i] = 2 * sum;
    }
  }
};
inline const LogStepTable kLogSteps;

// log10 for the per-sample gain targets: the mantissa's top 8 bits pick a table step c, and
// ln(m / c) = ln(1 + r), 0 <= r < 1 / 256, takes six series terms (r = (m - c) / c, where m - c
// is exact). No division; within 1e-15 (relative) of the library for positive normal numbers,
// while the detector shows hundredths of a dB; powers of two, 1 among them, come out exact.
// Other arguments go to the library, as in Log10.
inline double FastLog10(double x) {
  if (!(x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308)) return std::log10(x);
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  const int i = static_cast<int>((bits >> 44) & 0xff);
  bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
  double m;
  std::memcpy(&m, &bits, sizeof m);
  const double r = (m - kLogSteps.start[i]) * kLogSteps.inv[i];
  const double ln1p = r * (1 + r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * (0.2 - r * (1.0 / 6))))));
  const double ln = (e * 0.69314718055994530942 + kLogSteps.ln[i]) + ln1p;
  return ln * 0.43429448190325182765;
}

} // namespace qn
