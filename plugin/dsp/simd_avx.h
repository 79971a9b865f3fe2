// The engine's hottest loops with 256-bit registers, for processors that have AVX. Every lane
// does the operations of the SSE2 version in the same order (no fused multiply-add), so the
// results are bit for bit the same; callers pick the version with UseAvx().
//
//   UseAvx()                            AVX usable (the processor has it, the OS saves it)
//                                       and allowed
//   AllowAvx(allow)                     tests and benchmarks compare both paths (default on)
//   WavefrontSinglesAvx(sec, en, ...)   the band-chain wavefront over one chunk when every band
//                                       is one stereo section (sec[b]) or flat (null); the
//                                       same as WavefrontSingles in engine_process.cpp
//   DetectorsAvx(...)                   band-pass detectors and powers over one chunk, as
//                                       DetectorsSse2 in engine_process.cpp
//   FftTwoStagesAvx(...)                two FFT stages in one pass, as TwoStages in fft.cpp
//   MultiplyAccumulateAvx(acc, h, x, n) spectrum products, as in engine_convolve.cpp
//   CascadeProductAvx(...)              band responses along the drawn curve, four points
//   CascadeAvx(...)                     one band's response along it, four points
//   StaticCurveAvx(...)                 the routed product of the bands' responses, four points
//   GainTargetsAvx(...)                 one band's gain targets over a chunk, four powers
//   KernelTargetsAvx(...)               the linear-phase kernel's target at four design bins
// The curve and kernel-target functions are the templates of biquad.h and kernel_design.h on
// four points per register (lanes.h).
//   Log10Avx(x, y, count)               Log10 of level_log.h, four values at a time
//   SplitPowersAvx(f, n, k)             the analyzer's left and right powers, four bins
#pragma once

#include <cstdint>

#include "plugin/dsp/biquad.h"
#include "plugin/dsp/fft.h"
#include "plugin/dsp/gain_target.h"
#include "plugin/dsp/kernel_design.h"
#include "plugin/param_table.h"

// Marks a function compiled for AVX (called only where UseAvx() is true).
#define QN_AVX __attribute__((target("avx")))

namespace qn {

bool UseAvx();
void AllowAvx(bool allow);

// sec[b]: band b's loaded section (its state is updated), null for a flat band; en[n][b]: the
// band's enable weight at sample n (steady: every row is the first, else found out here);
// io[n]: left and right of sample n, in place; m <= 16.
void WavefrontSinglesAvx(StereoSection* const sec[kBandCount], const double (*en)[kBandCount], bool steady,
                         double (*io)[2], int32_t m);

// The band-pass detectors over a chunk and the band powers, as DetectorsSse2 in
// engine_process.cpp: d[n][b] in place through sec[b], P[b] the running powers, power[b][n]
// the linked ones.
void DetectorsAvx(StereoSection* const sec[kBandCount], double (*d)[kBandCount][2], double (*P)[2],
                  const double* link, double p10, double (*power)[16][2], int32_t m);

// The FFT stages of spans s and 2 s in one pass over `blocks` blocks of 2 s values from start
// on, float offsets [j0, j1) of each quarter (s >= 8, multiples of 8), as TwoStages in fft.cpp.
void FftTwoStagesAvx(const FftSetup& setup, float* d, int32_t s, int32_t start, int32_t blocks, int32_t j0,
                     int32_t j1, bool inverse);

// acc[k] += h[k] x[k] for k < bins (an even count), as MultiplyAccumulate in
// engine_convolve.cpp: (acc.re + hr xr) - hi xi and (acc.im + hr xi) + hi xr.
void MultiplyAccumulateAvx(cfloat* acc, const cfloat* h, const cfloat* x, int32_t bins);

// The product of the responses of cascades c[0..count) at four frequencies, given as
// cos w, -sin w, cos 2w, -sin 2w (four values each), into re[0..4) and im[0..4): for each
// cascade in order h = h_c x h, h_c by CurveCascade.
void CascadeProductAvx(const BandCascade* const* c, int count, const double* c1, const double* s1,
                       const double* c2, const double* s2, double* re, double* im);

// CurveCascade of c at four frequencies (given as for CascadeProductAvx) into re, im.
void CascadeAvx(const BandCascade& c, const double* c1, const double* s1, const double* c2, const double* s2,
                double* re, double* im);

// The static curve's matrix at four points: from the identity, ApplyRouting of each band's
// response (re[i], im[i] at the four points) with channel[i], in order.
void StaticCurveAvx(const double* const* re, const double* const* im, const int* channel, int count,
                    ResponseMatrix out[4]);

// target[n][c] = GainTarget(d, upward, power[n][c]) for n < m (m <= 16), four powers per
// register: the fixed values of the regions where GainTarget needs no logarithm are laid over
// its formula, which is computed only for registers with a power outside those regions (the
// powers move slowly, so that branch is well predicted) and only where all four are normal
// numbers (otherwise GainTarget itself).
void GainTargetsAvx(const DynamicsLimits& d, bool upward, const double (*power)[2], double (*target)[2],
                    int32_t m);

// KernelTargetLanes at four bins (e^-jw and e^-2jw of each given), as KernelTargetsAt in
// kernel_design.cpp does two.
void KernelTargetsAvx(const BandCascade cascades[kBandCount], const float params[kParamCount],
                      const cdouble z1[4], const cdouble z2[4], ResponseMatrix out[4]);

// y[i] = Log10(x[i]) for i < count (a multiple of 4); a group with a value outside the positive
// normal numbers goes to Log10 itself.
void Log10Avx(const double* x, double* y, int32_t count);

// The analyzer's split of one transform of n points carrying left (real) and right (imaginary)
// into bin powers, in place, as the two-bin loop in EQEngine::AnalyzePass: bins k, k + 1, ...
// four at a time while all four are below n / 2. Returns the first bin not done.
int32_t SplitPowersAvx(float* f, int32_t n, int32_t k);

} // namespace qn
