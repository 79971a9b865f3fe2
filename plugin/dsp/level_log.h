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
  const double sum = (1 + s2 * (1.0 / 3)) + s4 * ((1.0 / 5 + s2 * (1.0 / 7)) +
                                                  s4 * ((1.0 / 9 + s2 * (1.0 / 11)) + s4 * (1.0 / 13)));
  const double ln = 2 * s * sum + e * 0.69314718055994530942;
  return ln * 0.43429448190325182765;
}

} // namespace qn
