/*
 * Builds the table of every parameter's default, range, name, identifier and unit, and answers
 * per-index questions about steps, choice texts and value kinds. Globals come straight from one
 * row each. Band parameters are generated from one row per field, repeated for each band with a
 * numbered name and identifier and with per-band defaults for Enabled and Frequency. The table is
 * built on the first GetParamInfo call, and the other functions read it or derive their answer
 * from the field number. SanitizeParamSet and ConfigureParameter combine these answers to clean a
 * full value set and to set up a framework parameter.
 */
#include "plugin/param_table.h"

#include "core/param.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qn {
namespace {

struct GlobalRow {
  const char* identifier;
  const char* name;
  const char* unit;
  float def, min, max;
};

// Each row lists identifier, name and unit label, then default, minimum and maximum, in
// GlobalParam order.
const GlobalRow kGlobals[kGlobalParamCount] = {
    {"phase", "Phase", "", 0, 0, 1},          {"input", "Input", "dB", 0, -24, 24},
    {"output", "Output", "dB", 0, -24, 24},   {"mix", "Mix", "%", 100, 0, 100},
    {"scale", "Scale", "%", 100, 0, 200},     {"stereo-link", "Stereo Link", "%", 100, 0, 100},
    {"bypass", "Bypass", "", 0, 0, 1},        {"delta", "Delta", "", 0, 0, 1},
    {"analyzer", "Analyzer", "", 1, 0, 1},    {"analyzer-speed", "Analyzer Speed", "", 1, 0, 2},
    {"sc-trim", "SC Trim", "dB", 0, -24, 24}, {"graph-range", "Graph Range", "", 1, 0, 2},
};

struct BandRow {
  const char* word;
  const char* name;
  const char* unit;
  float def, min, max;
};

// One row per band field, in BandField order; the Enabled and Frequency defaults here are replaced
// per band in the constructor.
const BandRow kBandFields[kBandFieldCount] = {
    {"enabled", "Enabled", "", 0, 0, 1},
    {"type", "Type", "", 0, 0, 7},
    {"frequency", "Frequency", "Hz", 1000, 20, 22000},
    {"gain", "Gain", "dB", 0, -24, 24},
    {"q", "Q", "", 0.7071f, 0.15f, 30},
    {"slope", "Slope", "", 0, 0, 3},
    {"dynamic", "Dynamic", "", 0, 0, 1},
    {"threshold", "Threshold", "dB", -24, -90, 0},
    {"ratio", "Ratio", "", 4, 1, 20},
    {"knee", "Knee", "dB", 6, 0, 24},
    {"attack", "Attack", "ms", 10, 0.1f, 200},
    {"release", "Release", "ms", 150, 5, 3000},
    {"range", "Range", "dB", 6, 0, 24},
    {"direction", "Direction", "", 0, 0, 1},
    {"detector", "Detector", "", 0, 0, 1},
    {"channel", "Channel", "", 0, 0, 4},
    {"listen", "Listen", "", 0, 0, 1},
};

// Indexed by 0-based band slot: the first four bands start enabled, and the start frequencies rise
// from slot 0 to slot 11.
const float kBandEnabledDefault[kBandCount] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const float kBandFrequencyDefault[kBandCount] = {60,   120,  250,  500,   1000,  2000,
                                                 3500, 5000, 7000, 10000, 14000, 18000};

const char* const kPhaseTexts[] = {"Minimum Phase", "Linear Phase FIR"};
const char* const kSpeedTexts[] = {"Fast", "Medium", "Slow"};
const char* const kRangeTexts[] = {"12 dB", "24 dB", "36 dB"};
const char* const kTypeTexts[] = {"Bell",     "Low Shelf", "High Shelf", "High Pass",
                                  "Low Pass", "Notch",     "Band Pass",  "Tilt"};
const char* const kSlopeTexts[] = {"12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"};
const char* const kDirectionTexts[] = {"Downward Cut", "Upward Boost"};
const char* const kDetectorTexts[] = {"Internal", "External"};
const char* const kChannelTexts[] = {"Stereo", "Left", "Right", "Mid", "Side"};

// Generated names and identifiers live inside the table, so the char pointers stored in info stay
// valid as long as the static table does.
struct Table {
  ParamInfo info[kParamCount];
  char names[kParamCount - kGlobalParamCount][32];
  char identifiers[kParamCount - kGlobalParamCount][32];

  Table() {
    for (int i = 0; i < kGlobalParamCount; ++i) {
      const GlobalRow& g = kGlobals[i];
      info[i] = {g.def, g.min, g.max, g.name, g.identifier, g.unit};
    }
    for (int b = 0; b < kBandCount; ++b) {
      for (int k = 0; k < kBandFieldCount; ++k) {
        const int index = BandParam(b, k);
        // The slot counts band parameters only: BandParam(1, kBandGain) is 12 + 17 + 3 = 32, so
        // its texts sit in slot 20 and read "Band 2 Gain" and "b02-gain".
        const int slot = index - kGlobalParamCount;
        const BandRow& f = kBandFields[k];
        // snprintf truncates to the 32-byte row and always terminates it.
        std::snprintf(names[slot], sizeof names[slot], "Band %d %s", b + 1, f.name);
        std::snprintf(identifiers[slot], sizeof identifiers[slot], "b%02d-%s", b + 1, f.word);
        float def = f.def;
        if (k == kBandEnabled) def = kBandEnabledDefault[b];
        if (k == kBandFrequency) def = kBandFrequencyDefault[b];
        info[index] = {def, f.min, f.max, names[slot], identifiers[slot], f.unit};
      }
    }
  }
};

const Table& GetTable() {
  // A function-local static is constructed on the first call only, and C++ guarantees a single
  // construction even with concurrent first calls.
  static const Table table;
  return table;
}

bool ValidIndex(int index) {
  return index >= 0 && index < kParamCount;
}

} // namespace

const ParamInfo& GetParamInfo(int index) {
  const Table& t = GetTable();
  // An out-of-range index returns entry 0 rather than failing.
  return t.info[ValidIndex(index) ? index : 0];
}

double ParamStep(int index) {
  // Every global, and also any negative index, uses 0.01; band Frequency steps by whole hertz, and
  // Q and Attack by 0.001.
  if (index < kGlobalParamCount) return 0.01;
  const int k = (index - kGlobalParamCount) % kBandFieldCount;
  if (k == kBandFrequency) return 1.0;
  if (k == kBandQ || k == kBandAttack) return 0.001;
  return 0.01;
}

const char* const* ParamChoices(int index, int* count) {
  int n = 0;
  const char* const* texts = nullptr;
  // Each case sets both the pointer and its count through the comma operator; the counts match the
  // lengths of the text arrays above.
  if (index >= 0 && index < kGlobalParamCount) {
    switch (index) {
    case kPhase: texts = kPhaseTexts, n = 2; break;
    case kAnalyzerSpeed: texts = kSpeedTexts, n = 3; break;
    case kGraphRange: texts = kRangeTexts, n = 3; break;
    default: break;
    }
  } else if (ValidIndex(index)) {
    switch ((index - kGlobalParamCount) % kBandFieldCount) {
    case kBandType: texts = kTypeTexts, n = 8; break;
    case kBandSlope: texts = kSlopeTexts, n = 4; break;
    case kBandDirection: texts = kDirectionTexts, n = 2; break;
    case kBandDetector: texts = kDetectorTexts, n = 2; break;
    case kBandChannel: texts = kChannelTexts, n = 5; break;
    default: break;
    }
  }
  // count is written even when no texts exist, so a caller sees 0 together with the null pointer.
  if (count) *count = n;
  return texts;
}

bool IsDiscreteParameter(int index) {
  if (index < 0 || index >= kParamCount) return false;
  // A global is discrete when the bit at its index in the first mask is set. For a band, Enabled
  // is always discrete, and other fields are picked by bit k of the second mask.
  if (index < kGlobalParamCount) return (3009u >> index) & 1u;
  const int k = (index - kGlobalParamCount) % kBandFieldCount;
  return k == kBandEnabled || ((122978u >> k) & 1u);
}

bool IsExponentialParameter(int index) {
  if (index < kGlobalParamCount || index >= kParamCount) return false;
  const int k = (index - kGlobalParamCount) % kBandFieldCount;
  // Frequency is always exponential, other band fields are chosen by bit k of the mask, and
  // globals never are.
  return k == kBandFrequency || ((3344u >> k) & 1u);
}

bool IsToggleParameter(int index) {
  // A discrete parameter without choice texts is treated as an on/off toggle.
  if (!IsDiscreteParameter(index)) return false;
  int count = 0;
  ParamChoices(index, &count);
  return count == 0;
}

float* SanitizeParamSet(float* out, const float* in) {
  // Each element is read before the same element is written, which is why out and in may alias. A
  // non-finite value becomes the default, then values are clamped, then discrete ones are rounded,
  // so 2.6 on a discrete parameter gives 3.
  for (int i = 0; i < kParamCount; ++i) {
    const ParamInfo& p = GetParamInfo(i);
    float v = in[i];
    if (!std::isfinite(v)) v = p.defaultValue;
    if (v > p.maxValue) v = p.maxValue;
    if (v < p.minValue) v = p.minValue;
    if (IsDiscreteParameter(i)) v = std::round(v);
    out[i] = v;
  }
  return out;
}

ParamSet DefaultParamSet() {
  ParamSet set{};
  for (int i = 0; i < kParamCount; ++i)
    set[i] = GetParamInfo(i).defaultValue;
  return set;
}

void ConfigureParameter(ifx::IParam& param, int index) {
  if (!ValidIndex(index)) return;
  const ParamInfo& info = GetParamInfo(index);
  int count = 0;
  const char* const* choices = ParamChoices(index, &count);
  // Choice parameters are tested first, so an enum is never configured as a toggle; its default is
  // truncated to an int index.
  if (choices) {
    param.ConfigureChoice(info.name, static_cast<int>(info.defaultValue),
                          std::vector<const char*>(choices, choices + count), 0, "");
  } else if (IsToggleParameter(index)) {
    param.ConfigureToggle(info.name, info.defaultValue != 0.0f, "", 0, "", "off", "on");
  } else if (IsExponentialParameter(index)) {
    param.ConfigureNumeric(info.name, info.defaultValue, info.minValue, info.maxValue, ParamStep(index),
                           info.unit, 0, "", ifx::IParam::ShapeExp(), ifx::IParam::kDefaultUnit, nullptr);
  } else {
    param.ConfigureNumeric(info.name, info.defaultValue, info.minValue, info.maxValue, ParamStep(index),
                           info.unit, 0, "", ifx::IParam::ShapeLinear(), ifx::IParam::kDefaultUnit, nullptr);
  }
}

} // namespace qn
