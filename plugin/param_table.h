// The equaliser's 216 parameters: 12 globals, then 12 bands of 17 fields. The position is the
// parameter index and the host-visible identifier; the order never changes.
//
//   BandParam(band0, field)  index of a band field (band0 = 0..11)
//   kParamInfo[i]            default, min, max (f32), name, identifier, unit label
//   ParamStep(i)             display/edit step (1, 0.001 or 0.01)
//   ParamChoices(i, &count)  texts of an enum parameter (null for others)
//   IsDiscreteParameter(i), IsExponentialParameter(i), IsToggleParameter(i)
//   SanitizeParamSet(out, in) non-finite -> default, clamp, round discrete values
//   ConfigureParameter(p, i) sets up an ifx::IParam as parameter i
#pragma once

#include <array>
#include <cstdint>

namespace ifx {
class IParam;
}

namespace qn {

constexpr int kParamCount = 216;
constexpr int kGlobalParamCount = 12;
constexpr int kBandCount = 12;
constexpr int kBandFieldCount = 17;

enum GlobalParam : int {
  kPhase = 0,
  kInput = 1,
  kOutput = 2,
  kMix = 3,
  kScale = 4,
  kStereoLink = 5,
  kBypass = 6,
  kDelta = 7,
  kAnalyzer = 8,
  kAnalyzerSpeed = 9,
  kScTrim = 10,
  kGraphRange = 11,
};

enum BandField : int {
  kBandEnabled = 0,
  kBandType = 1,
  kBandFrequency = 2,
  kBandGain = 3,
  kBandQ = 4,
  kBandSlope = 5,
  kBandDynamic = 6,
  kBandThreshold = 7,
  kBandRatio = 8,
  kBandKnee = 9,
  kBandAttack = 10,
  kBandRelease = 11,
  kBandRange = 12,
  kBandDirection = 13,
  kBandDetector = 14,
  kBandChannel = 15,
  kBandListen = 16,
};

enum FilterType : int {
  kBell = 0,
  kLowShelf = 1,
  kHighShelf = 2,
  kHighPass = 3,
  kLowPass = 4,
  kNotch = 5,
  kBandPass = 6,
  kTilt = 7,
};

enum BandChannel : int {
  kChannelStereo = 0,
  kChannelLeft = 1,
  kChannelRight = 2,
  kChannelMid = 3,
  kChannelSide = 4
};
enum PhaseMode : int { kMinimumPhase = 0, kLinearPhase = 1 };
enum Direction : int { kDownwardCut = 0, kUpwardBoost = 1 };
enum Detector : int { kDetectorInternal = 0, kDetectorExternal = 1 };

// Index of field of band0 (0-based band slot).
constexpr int BandParam(int band0, int field) {
  return kGlobalParamCount + kBandFieldCount * band0 + field;
}

// 216 f32 values in parameter order.
using ParamSet = std::array<float, kParamCount>;

struct ParamInfo {
  float defaultValue;
  float minValue;
  float maxValue;
  const char* name;       // "Band 1 Frequency"
  const char* identifier; // "b01-frequency"
  const char* unit;       // "dB", "Hz", "%", "ms" or ""
};

// Filled once on first use (thread-safe static initialisation).
const ParamInfo& GetParamInfo(int index);

double ParamStep(int index);
// Texts of an enum parameter; null (count 0) for toggles and numeric parameters.
const char* const* ParamChoices(int index, int* count);
bool IsDiscreteParameter(int index);
bool IsExponentialParameter(int index);
bool IsToggleParameter(int index);

// out and in may alias. Returns out.
float* SanitizeParamSet(float* out, const float* in);

// All defaults, in parameter order.
ParamSet DefaultParamSet();

// Configures param as parameter index of the table (enum, toggle or numeric with its step
// and shape). Does nothing for an index outside 0..215.
void ConfigureParameter(ifx::IParam& param, int index);

} // namespace qn
