// A plain, slow model of the engine's Minimum Phase signal path, written straight from the
// formulas (cookbook sections, routed cascades, detectors, ballistics, delays, output stage),
// sample by sample in f64 with no shortcuts. The engine's tests play the same audio and
// parameter changes through both and compare the output, the meters and the published band
// gains and levels.
//
//   ReferenceEngine r; r.Prepare(values, fs)   like EQEngine::SetParams + the first Prepare
//   r.SetParams(values)                        like EQEngine::SetParams
//   r.Process(in, out, n, hostBypass, sc, scConnected)
//
// Phase must stay Minimum Phase (the linear path is not modelled). Not for benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/math_constants.h"
#include "plugin/param_table.h"

namespace qn::test {

// Prepare must run before Process. It sets fs and the time-constant coefficients, and it starts
// the smoothers at the parameter targets.
class ReferenceEngine {
public:
  // Reset at the start of every Process call. in is taken from the raw input before the input
  // gain, wet from the EQ output before mix, and out from the final finite output.
  double in = 0, wet = 0, out = 0; // peaks of the last block
  bool externalActive = false;
  // Written on every sample, so after Process these hold the values of the block's last sample.
  float bandGainDb[kBandCount] = {}, bandLevelDb[kBandCount] = {};

  void Prepare(const ParamSet& values, double rate) {
    // A non-finite rate becomes 48000, and the result is then clamped to [22050, 192000]. For
    // example, 8000 gives 22050.
    fs = std::clamp(std::isfinite(rate) ? rate : 48000.0, 22050.0, 192000.0);
    // Each one-pole coefficient is 1 - exp(-1 / (fs * tau)); at 48 kHz, c20 is about 0.00104. p10
    // is stored as the pole itself and weights the old power.
    c20 = 1 - std::exp(-1 / (fs * 0.02));
    p10 = std::exp(-1 / (fs * 0.01));
    c5 = 1 - std::exp(-1 / (fs * 0.005));
    c3 = 1 - std::exp(-1 / (fs * 0.003));
    SetParams(values);
    // The smoothers start at their targets, so the first samples do not glide up from zero.
    smoothed = live;
    for (int i = 0; i < kParamCount; ++i)
      state[i] = live[i];
    // With prepared false, a first design never starts a structure crossfade.
    Redesign(false);
    for (int b = 0; b < kBandCount; ++b) {
      enable[b] = Band(b, kBandEnabled);
      listen[b] = Band(b, kBandListen) * Band(b, kBandEnabled);
    }
    delta = live[kDelta];
    bypass = live[kBypass];
  }

  void SetParams(const ParamSet& values) { SanitizeParamSet(live.data(), values.data()); }

  void Process(const float* const* inputs, float* const* outputs, int n, bool hostBypass,
               const float* const* sc, bool scConnected) {
    in = wet = out = 0;
    externalActive = false;
    // On the first call after Prepare, bypass jumps straight to its state instead of fading into
    // it.
    if (first) bypass = (hostBypass || live[kBypass] > 0.5f) ? 1 : 0, first = false;
    for (int i = 0; i < n; ++i) {
      Smooth();
      // Non-finite samples become 0. A null right channel reuses the left one, so mono input is
      // duplicated.
      double L = Finite(inputs[0][i]), R = Finite(inputs[1] ? inputs[1][i] : inputs[0][i]);
      double SL = sc ? Finite(sc[0][i]) : 0, SR = sc ? Finite(sc[1] ? sc[1][i] : sc[0][i]) : 0;
      // Converts dB to linear as 10^(dB / 20); for example, -6 dB gives about 0.501.
      const double inGain = std::pow(10.0, Global(kInput) * 0.05);
      const double scGain = std::pow(10.0, Global(kScTrim) * 0.05);
      double xL = L * inGain, xR = R * inGain;
      in = std::max({in, std::fabs(L), std::fabs(R)});
      // Filters are redesigned every 16 samples from the smoothed parameters, starting with the
      // first sample. The counter carries across blocks.
      if (redesignCounter++ % 16 == 0) Redesign(true);

      // This row was written kDelay samples ago. Reading it before overwriting delays each band's
      // gain by exactly as much as the audio.
      float* history = &gainHistory[static_cast<size_t>(pos) * 2 * kBandCount];
      double listenL = 0, listenR = 0, listenSum = 0;
      for (int b = 0; b < kBandCount; ++b) {
        const bool enabled = Band(b, kBandEnabled) > 0.5;
        double dL = xL, dR = xR;
        // The external sidechain feeds a band's detector only if the band is enabled, its detector
        // switch is on and the sidechain is connected.
        if (enabled && Band(b, kBandDetector) > 0.5 && scConnected) dL = SL, dR = SR, externalActive = true;
        dL *= scGain, dR *= scGain;
        Fade(enable[b], enabled ? 1 : 0, c5);
        // Falls linearly by 1 / (fs * 0.005) per sample, which gives a 5 ms crossfade (240 samples
        // at 48 kHz), and stops at 0.
        structure[b] = std::max(0.0f, structure[b] - static_cast<float>(1 / (fs * 0.005)));
        Fade(listen[b], enabled && Band(b, kBandListen) > 0.5 ? 1 : 0, c5);
        const int channel = static_cast<int>(Band(b, kBandChannel));
        if (channel == kChannelMid) dL = dR = (dL + dR) / 2;
        if (channel == kChannelSide) dL = dR = (dL - dR) / 2;
        dL = Tick(detector[b][0], dL), dR = Tick(detector[b][1], dR);
        // A 10 ms average of the squared band-pass detector output.
        power[b][0] = (1 - p10) * dL * dL + p10 * power[b][0];
        power[b][1] = (1 - p10) * dR * dR + p10 * power[b][1];
        for (int c = 0; c < 2; ++c) {
          const double k = Global(kStereoLink) * 0.01;
          // The stereo link goes from 0 to 1 and blends a channel's own power toward the louder
          // channel's power. The 1e-12 floor keeps the level at -120 dB or above.
          const double p = std::max((1 - k) * power[b][c] + k * std::max(power[b][0], power[b][1]), 1e-12);
          const double level = 10 * std::log10(p);
          double target = Target(b, level);
          // A band that is disabled, not dynamic or of a type without dynamics aims at 0 dB. It
          // eases there through attack or release instead of jumping.
          if (!enabled || Band(b, kBandDynamic) < 0.5 || !HasDynamics(static_cast<int>(Band(b, kBandType))))
            target = 0;
          // Attack is used while the gain moves away from 0 dB, and release while it moves back.
          const double coef = std::fabs(target) > std::fabs(gain[b][c]) ? attack[b] : release[b];
          gain[b][c] = (1 - coef) * target + coef * gain[b][c];
          delayedGain[b][c] = history[2 * b + c];
          history[2 * b + c] = static_cast<float>(gain[b][c]);
          // The published values come from the right channel only for a Right band; every other
          // band uses the left channel.
          if (c == (channel == kChannelRight ? 1 : 0)) {
            bandLevelDb[b] = static_cast<float>(level);
            bandGainDb[b] = static_cast<float>(Global(kScale) * delayedGain[b][c] * 0.01);
          }
        }
        const double lL = channel == kChannelRight ? 0 : dL;
        // A Left band gives silence on the right, and a Right band gives silence on the left. A
        // Side band listens in antiphase, and a Mid band gives the same signal on both sides.
        const double lR = channel == kChannelLeft ? 0 : channel == kChannelSide ? -dL : dR;
        listenL += listen[b] * lL, listenR += listen[b] * lR, listenSum += listen[b];
      }
      for (int b = 0; b < kBandCount; ++b)
        Chain(b, staticPair, prevStatic, false, xL, xR);

      // Delays: dry, static EQ, Listen and the Listen weight, which travels with the Listen
      // signal so that switching Listen meets the delayed audio.
      double* ring = &rings[static_cast<size_t>(pos) * 7];
      // This slot was written kDelay samples ago. Slots 0 and 1 hold dry audio, 2 and 3 the static
      // EQ output, 4 and 5 Listen audio, and 6 the Listen weight.
      const double dryL = ring[0], dryR = ring[1], lisL = ring[4], lisR = ring[5];
      // The weight is clamped because the sum of several listening bands can exceed 1.
      const double lambda = std::clamp(ring[6], 0.0, 1.0);
      double yL = ring[2], yR = ring[3];
      ring[0] = L, ring[1] = R, ring[2] = Finite(xL), ring[3] = Finite(xR);
      // Dividing by max(listenSum, 1) halves two fully listening bands but never scales up a
      // single band at 0.5. The value is stored at float precision.
      ring[4] = listenSum > 1e-6 ? static_cast<float>(listenL / std::max(listenSum, 1.0)) : 0;
      ring[5] = listenSum > 1e-6 ? static_cast<float>(listenR / std::max(listenSum, 1.0)) : 0;
      ring[6] = static_cast<float>(listenSum);

      for (int b = 0; b < kBandCount; ++b)
        Chain(b, dynamicPair, prevDynamic, true, yL, yR);

      const double mix = Global(kMix) * 0.01, outGain = std::pow(10.0, Global(kOutput) * 0.05);
      // Bypass fades over about 3 ms and delta over about 5 ms.
      Fade(bypass, (hostBypass || Global(kBypass) > 0.5) ? 1 : 0, c3);
      Fade(delta, Global(kDelta), c5);
      // Mixes dry with wet, then crossfades to the difference (dry - y) by delta, then to Listen
      // by lambda. It applies the output gain and finally crossfades to the plain dry signal by
      // bypass. With mix 1 and delta, lambda and bypass at 0 the result is y * outGain.
      auto blend = [&](double dry, double y, double lis) {
        return (((((1 - mix) * dry + mix * y) * (1 - delta) + (dry - y) * delta) * (1 - lambda) +
                 lis * lambda) *
                outGain) *
                   (1 - bypass) +
               dry * bypass;
      };
      const float oL = static_cast<float>(blend(dryL, yL, lisL)),
                  oR = static_cast<float>(blend(dryR, yR, lisR));
      wet = std::max({wet, std::fabs(yL), std::fabs(yR)});
      out = std::max({out, std::fabs(double(Finite(oL))), std::fabs(double(Finite(oR)))});
      if (outputs[0]) outputs[0][i] = Finite(oL);
      if (outputs[1]) outputs[1][i] = Finite(oR);
      // pos wraps at kDelay, so every ring and the gain history delay by exactly kDelay samples.
      pos = (pos + 1) % kDelay;
    }
  }

private:
  // A biquad in transposed direct form II with coefficients divided by a0; z1 and z2 hold its
  // state.
  struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  };
  // Holds up to four sections; Tick runs only the first count of them.
  struct Cascade {
    Section s[4];
    int count = 1;
  };
  using Pair = Cascade[2];
  static constexpr int kDelay = 4352;

  double fs = 48000, c20 = 0, p10 = 0, c5 = 0, c3 = 0;
  // live holds the sanitised targets; smoothed is the float copy that Global and Band read.
  ParamSet live{}, smoothed{};
  // The double-precision smoother state behind smoothed.
  double state[kParamCount] = {};
  Pair staticPair[kBandCount], dynamicPair[kBandCount], detector[kBandCount];
  Pair prevStatic[kBandCount], prevDynamic[kBandCount];
  int type[kBandCount] = {}, channel[kBandCount] = {}, slope[kBandCount] = {};
  int prevType[kBandCount] = {}, prevChannel[kBandCount] = {};
  double enable[kBandCount] = {}, listen[kBandCount] = {}, attack[kBandCount] = {}, release[kBandCount] = {};
  float structure[kBandCount] = {};
  double power[kBandCount][2] = {}, gain[kBandCount][2] = {}, delayedGain[kBandCount][2] = {};
  // kDelay rows, each holding 2 * kBandCount per-channel gains.
  std::vector<float> gainHistory = std::vector<float>(kDelay * 2 * kBandCount, 0.0f);
  std::vector<double> rings = std::vector<double>(kDelay * 7, 0.0);
  int pos = 0;
  long redesignCounter = 0;
  bool first = true;
  double bypass = 0, delta = 0;

  static double Finite(double v) { return std::isfinite(v) ? v : 0; }
  static float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }
  static bool HasDynamics(int t) { return t == kBell || t == kLowShelf || t == kHighShelf || t == kTilt; }
  // A one-pole step that snaps to the target once within 1e-9, so fades end exactly at 0 or 1.
  static void Fade(double& v, double target, double c) {
    v += (target - v) * c;
    if (std::fabs(target - v) < 1e-9) v = target;
  }
  double Global(int i) const { return smoothed[i]; }
  double Band(int b, int field) const { return smoothed[BandParam(b, field)]; }

  void Smooth() {
    for (int k = 0; k < kParamCount; ++k) {
      const double t = live[k];
      // Discrete parameters jump at once. Continuous ones glide with c20 and snap once within
      // 1e-10 of the target, measured against max(|target|, 1).
      if (IsDiscreteParameter(k)) {
        state[k] = t;
      } else {
        const double s = state[k] + (t - state[k]) * c20;
        state[k] = std::fabs(t - s) > std::max(std::fabs(t), 1.0) * 1e-10 ? s : t;
      }
      smoothed[k] = static_cast<float>(state[k]);
    }
  }

  double Target(int b, double level) const {
    const double over = level - Band(b, kBandThreshold), knee = Band(b, kBandKnee),
                 range = Band(b, kBandRange);
    // Computed in float, as r = 1 - 1/ratio; for example, ratio 4 gives 0.75.
    const double r = 1.0f - 1.0f / static_cast<float>(Band(b, kBandRatio));
    // A quadratic soft knee. With knee 6 and x = 0 it gives 3² / 12 = 0.75; a knee of 0 gives the
    // hard max(x, 0).
    auto soft = [knee](double x) {
      if (x <= -knee / 2) return 0.0;
      if (x >= knee / 2) return x;
      return knee > 0 ? (x + knee / 2) * (x + knee / 2) / (2 * knee) : std::max(x, 0.0);
    };
    // Downward gain is negative and limited by the range; 10 dB over at ratio 4 gives -7.5 dB.
    // Upward gain is positive and scaled by a factor that rises from 0 at a -100 dB level to 1 at
    // -90 dB.
    if (Band(b, kBandDirection) <= 0.5) return -std::min(r * soft(over), range);
    return std::min(r * soft(-over), range) * std::clamp((level + 100) / 10, 0.0, 1.0);
  }

  // The Audio EQ Cookbook section of the given type.
  void Design(Section& o, int t, double f, double g, double q) const {
    // Frequency is clamped to [5, 0.475 fs] and Q to [0.15, 30] before the design.
    f = std::clamp(f, 5.0, 0.475 * fs);
    q = std::clamp(q, 0.15, 30.0);
    const double w0 = 2 * ifx::kPi * f / fs, cw = std::cos(w0), al = std::sin(w0) / (2 * q);
    const double A = std::pow(10.0, g / 40), s = 2 * std::sqrt(A) * al;
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (t) {
    case kBell:
      b0 = 1 + al * A, b1 = -2 * cw, b2 = 1 - al * A, a0 = 1 + al / A, a1 = -2 * cw, a2 = 1 - al / A;
      break;
    case kLowShelf:
      b0 = A * ((A + 1) - (A - 1) * cw + s), b1 = 2 * A * ((A - 1) - (A + 1) * cw),
      b2 = A * ((A + 1) - (A - 1) * cw - s);
      a0 = (A + 1) + (A - 1) * cw + s, a1 = -2 * ((A - 1) + (A + 1) * cw), a2 = (A + 1) + (A - 1) * cw - s;
      break;
    case kHighShelf:
      b0 = A * ((A + 1) + (A - 1) * cw + s), b1 = -2 * A * ((A - 1) + (A + 1) * cw),
      b2 = A * ((A + 1) + (A - 1) * cw - s);
      a0 = (A + 1) - (A - 1) * cw + s, a1 = 2 * ((A - 1) - (A + 1) * cw), a2 = (A + 1) - (A - 1) * cw - s;
      break;
    case kHighPass:
      b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2, a0 = 1 + al, a1 = -2 * cw, a2 = 1 - al;
      break;
    case kLowPass:
      b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2, a0 = 1 + al, a1 = -2 * cw, a2 = 1 - al;
      break;
    case kNotch: b0 = 1, b1 = -2 * cw, b2 = 1, a0 = 1 + al, a1 = -2 * cw, a2 = 1 - al; break;
    case kBandPass: b0 = al, b1 = 0, b2 = -al, a0 = 1 + al, a1 = -2 * cw, a2 = 1 - al; break;
    }
    o.b0 = b0 / a0, o.b1 = b1 / a0, o.b2 = b2 / a0, o.a1 = a1 / a0, o.a2 = a2 / a0;
  }

  void DesignCascade(Cascade& c, int t, double f, double g, double q, int n) const {
    // Tilt uses a low shelf at -g/2 and a high shelf at +g/2 on the same frequency.
    if (t == kTilt) {
      Design(c.s[0], kLowShelf, f, -g / 2, q), Design(c.s[1], kHighShelf, f, g / 2, q), c.count = 2;
    } else if (t == kHighPass || t == kLowPass) {
      c.count = n;
      // Each section gets a Butterworth pole-pair Q scaled by q / 0.7071. With q 0.7071 and n = 2
      // the Qs are about 0.541 and 1.307. n must stay within 1..4 to fit s.
      for (int k = 0; k < n; ++k)
        Design(c.s[k], t, f, 0,
               std::clamp(q / (2 * std::cos((2 * k + 1) * ifx::kPi / (4 * n))) / 0.7071, 0.15, 30.0));
    } else {
      Design(c.s[0], t, f, g, q), c.count = 1;
    }
  }

  void Redesign(bool prepared) {
    for (int b = 0; b < kBandCount; ++b) {
      const int t = static_cast<int>(Band(b, kBandType)), ch = static_cast<int>(Band(b, kBandChannel));
      const int sl = static_cast<int>(Band(b, kBandSlope));
      // After Prepare, a change of type, channel or slope keeps the old cascades for the crossfade
      // and restarts the new ones from zero state.
      if (prepared && (t != type[b] || ch != channel[b] || sl != slope[b])) {
        for (int c = 0; c < 2; ++c)
          prevStatic[b][c] = staticPair[b][c], prevDynamic[b][c] = dynamicPair[b][c];
        prevType[b] = type[b], prevChannel[b] = channel[b], structure[b] = 1.0f;
        for (Pair* p : {&staticPair[b], &dynamicPair[b]})
          for (Cascade& c : *p)
            for (Section& s : c.s)
              s.z1 = s.z2 = 0;
      }
      type[b] = t, channel[b] = ch, slope[b] = sl;
      attack[b] = std::exp(-1 / (Band(b, kBandAttack) * 0.001 * fs));
      release[b] = std::exp(-1 / (Band(b, kBandRelease) * 0.001 * fs));
      const double scale = Global(kScale) * 0.01, f = Band(b, kBandFrequency), q = Band(b, kBandQ);
      for (int c = 0; c < 2; ++c) {
        DesignCascade(staticPair[b][c], t, f, Band(b, kBandGain) * scale, q, sl + 1);
        // The dynamic pair uses the delayed gain as a single section; the detector is a band-pass
        // at the band's frequency and Q.
        DesignCascade(dynamicPair[b][c], t, f, delayedGain[b][c] * scale, q, 1);
        Design(detector[b][c].s[0], kBandPass, f, 0, q), detector[b][c].count = 1;
      }
    }
  }

  static double Tick(Cascade& c, double x) {
    for (int i = 0; i < c.count; ++i) {
      Section& s = c.s[i];
      const double y = s.b0 * x + s.z1, z1 = s.b1 * x - s.a1 * y + s.z2, z2 = s.b2 * x - s.a2 * y;
      if (std::isfinite(y) && std::isfinite(z1) && std::isfinite(z2)) {
        // Values below 1e-28 are flushed to zero. A non-finite result clears the section and
        // passes 0 onward.
        s.z1 = std::fabs(z1) < 1e-28 ? 0 : z1, s.z2 = std::fabs(z2) < 1e-28 ? 0 : z2, x = y;
      } else {
        s.z1 = s.z2 = 0, x = 0;
      }
    }
    return x;
  }

  static void Routed(Pair& p, int ch, double& L, double& R) {
    // Mid filters M through p[0] and Side filters S through p[1]; each rebuilds L and R from the
    // mid and side signals. Any other channel filters both sides separately.
    const double M = (L + R) / 2, S = (L - R) / 2;
    switch (ch) {
    case kChannelLeft: L = Tick(p[0], L); break;
    case kChannelRight: R = Tick(p[1], R); break;
    case kChannelMid: {
      const double m = Tick(p[0], M);
      L = m + S, R = m - S;
      break;
    }
    case kChannelSide: {
      const double s = Tick(p[1], S);
      L = M + s, R = M - s;
      break;
    }
    default: L = Tick(p[0], L), R = Tick(p[1], R);
    }
  }

  // One band of the static or dynamic chain, with its structure crossfade and enable fade.
  void Chain(int b, Pair* now, Pair* before, bool dynamicChain, double& L, double& R) {
    double nL = L, nR = R;
    // In the dynamic chain, types without dynamics leave the signal untouched.
    if (!dynamicChain || HasDynamics(type[b])) Routed(now[b], channel[b], nL, nR);
    // While structure is above 0, the old cascades also run and are blended in by its weight.
    if (structure[b] > 0) {
      double oL = L, oR = R;
      if (!dynamicChain || HasDynamics(prevType[b])) Routed(before[b], prevChannel[b], oL, oR);
      nL = (1 - structure[b]) * nL + structure[b] * oL, nR = (1 - structure[b]) * nR + structure[b] * oR;
    }
    // With enable at 0 the band passes its input unchanged, and at 1 it passes the full filtered
    // signal.
    L += enable[b] * (nL - L), R += enable[b] * (nR - R);
  }
};

} // namespace qn::test
