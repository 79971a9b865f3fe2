// Small helpers shared by the engine tests.
#pragma once

#include <memory>

#include "plugin/dsp/engine.h"
#include "plugin/param_table.h"

namespace qn::test {

// Starts from the defaults and clears only each band's enable flag, so the band's other fields
// keep their default values until a test sets them.
inline ParamSet AllBandsOff() {
  ParamSet p = DefaultParamSet();
  for (int b = 0; b < kBandCount; ++b)
    p[BandParam(b, kBandEnabled)] = 0;
  return p;
}

struct Band {
  int type = kBell;
  float frequency = 1000, gain = 0, q = 0.7071f;
  int slope = 0, channel = kChannelStereo;
};

// Always enables band b, whatever it held before; the type, slope and channel are stored as
// floats, like every other entry in the set.
inline void SetBand(ParamSet& p, int b, const Band& band) {
  p[BandParam(b, kBandEnabled)] = 1;
  p[BandParam(b, kBandType)] = static_cast<float>(band.type);
  p[BandParam(b, kBandFrequency)] = band.frequency;
  p[BandParam(b, kBandGain)] = band.gain;
  p[BandParam(b, kBandQ)] = band.q;
  p[BandParam(b, kBandSlope)] = static_cast<float>(band.slope);
  p[BandParam(b, kBandChannel)] = static_cast<float>(band.channel);
}

// The parameters are handed over before Prepare(fs); fs defaults to 48 kHz.
inline std::unique_ptr<EQEngine> PreparedEngine(const ParamSet& p, double fs = 48000) {
  std::unique_ptr<EQEngine> e;
  CreateEQEngine(e);
  e->SetParams(p.data());
  e->Prepare(fs);
  return e;
}

} // namespace qn::test
