// Clamp01(v): v held to [0, 1]. NaN becomes 0 and an infinity the nearer end, so whatever comes
// in (a host's value, a parsed number, a control's step) leaves as a usable fraction.
#pragma once

namespace ifx {

template <typename T> constexpr T Clamp01(T v) {
  return !(v > T(0)) ? T(0) : (v > T(1) ? T(1) : v); // NaN fails the first test
}

} // namespace ifx
