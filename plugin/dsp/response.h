// Response queries for the editor and the tail estimate for the host. They never touch an
// engine: everything is computed from the caller's parameter values (sanitised first) and rate.
//
//   GetBandResponseDb(f, params, fs, band, channel)  one band (0..11; above 11 gives 0) in dB
//   GetEqResponseDb(f, params, fs, channel)          all bands together in dB
//       channel 1 = right output, anything else = left; a non-finite or non-positive rate
//       counts as 48000. Minimum Phase evaluates the band filters; Linear Phase designs the
//       8193-tap kernel (cached in a ResponseScratch) and evaluates it.
//   EstimateTailSeconds(params, fs)                  how long the output rings after silence
//
//   StaticResponseMatrix(f, params, fs, band)        2 x 2 response of one band (or kAllBands)
//   LinearPhaseResponseDb(scratch, f, params, fs, channel)
//
// Threads: the response queries run on the editor (UI) side. The overloads without a scratch
// share one process-wide scratch behind a mutex; an editor that queries a lot keeps its own
// ResponseScratch. EstimateTailSeconds runs on any thread, the audio thread included (the
// plug-in updates its tail inside process): it works on the stack only, with no allocation,
// lock or wait.
#pragma once

#include <vector>

#include "plugin/dsp/biquad.h"
#include "plugin/dsp/fft.h"
#include "plugin/dsp/kernel_design.h"
#include "plugin/param_table.h"

namespace qn {

constexpr int kAllBands = -1;

// One cached linear-phase design: the values and rate it was made for (rate 0: none yet).
struct ResponseScratch {
  ParamSet params{};
  double sampleRate = 0;
  FftSetup fft;                 // 16384 points, set up on first use
  std::vector<cfloat> spectrum; // one design spectrum, reused per entry
  std::vector<double> even[4];  // k[c] and k[c+m] + k[c-m], m = 1..4096, per entry
  std::vector<double> odd[4];   // k[c+m] - k[c-m]
  bool zero[4] = {};            // entry is all zero (LR, RL without Mid/Side bands)
};

ResponseMatrix StaticResponseMatrix(float frequencyHz, const float params[kParamCount], double sampleRate,
                                    int band);
float LinearPhaseResponseDb(ResponseScratch& scratch, float frequencyHz, const float params[kParamCount],
                            double sampleRate, int channel);

float GetBandResponseDb(float frequencyHz, const float params[kParamCount], double sampleRate, unsigned band,
                        int channel);
float GetEqResponseDb(float frequencyHz, const float params[kParamCount], double sampleRate, int channel);
float GetBandResponseDb(ResponseScratch& scratch, float frequencyHz, const float params[kParamCount],
                        double sampleRate, unsigned band, int channel);
float GetEqResponseDb(ResponseScratch& scratch, float frequencyHz, const float params[kParamCount],
                      double sampleRate, int channel);

double EstimateTailSeconds(const float params[kParamCount], double sampleRate);

} // namespace qn
