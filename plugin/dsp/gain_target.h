// Band dynamics: the gain a band aims for at a detector power.
//
//   DynamicsLimits                a band's threshold, knee, ratio and range (the smoothed
//                                 values) and the detector powers that bound the regions where
//                                 the target needs no logarithm (EQEngine::SetDynamicsLimits)
//   GainTarget(d, upward, power)  the target in dB (negative cuts, positive boosts) for a
//                                 detector power (linear, mean square)
//
// Inline: the engine runs it per band and sample, and the AVX version in simd_avx.cpp hands
// it the powers it does not take itself.
#pragma once

#include <algorithm>
#include <cstdint>

#include "plugin/dsp/level_log.h"

namespace qn {

struct DynamicsLimits {
  uint8_t valid = 0;
  float threshold = 0, knee = 0, ratio = 0, range = 0; // the values they were made for
  double idleBelow = 0, idleAbove = 0;                 // detector powers, see GainTarget
  double cutAtRange = 0, boostAtRange = 0;
  double r = 0; // 1 - 1/ratio
};

inline double Soft(double x, double knee) {
  if (x <= -knee / 2) return 0;
  if (x >= knee / 2) return x;
  return knee > 0 ? (x + knee / 2) * (x + knee / 2) / (2 * knee) : std::max(x, 0.0);
}

// Downward: idle below the knee, at -range beyond the reach of the range; Upward: idle above
// the knee and below -100 dB, at +range between -90 dB and the reach of the range.
inline double GainTarget(const DynamicsLimits& d, bool upward, double power) {
  const double range = d.range;
  if (!upward) {
    if (power < d.idleBelow) return 0;
    if (power > d.cutAtRange) return -range;
  } else {
    if (power > d.idleAbove || power < 1e-10) return 0;
    if (power < d.boostAtRange && power > 1e-9 * (1 + 1e-9)) return range;
  }
  const double level = 10 * FastLog10(power);
  const double over = level - d.threshold;
  const double knee = d.knee;
  const double r = d.r;
  if (!upward) return -std::min(r * Soft(over, knee), range);
  return std::min(r * Soft(-over, knee), range) * std::clamp((level + 100) / 10, 0.0, 1.0);
}

} // namespace qn
