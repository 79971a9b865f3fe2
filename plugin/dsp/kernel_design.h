// Pieces of the linear-phase kernel design shared by the engine's incremental build and by
// anything that designs the same kernel at once (the editor's curves).
//
//   KernelParamsDiffer(a, b)            true when Scale or a band's Enabled, Type, Frequency,
//                                       Gain, Q, Slope or Channel differs (or is NaN)
//   BesselI0(x)                         modified Bessel function, first kind, order 0
//   KaiserWeight(n)                     window value of tap n (0..8192), beta 8.6, 1 at 4096
//   DesignKernelCascades(c, params, fs) the 12 band cascades the kernel is designed from
//   KernelTarget(c, params, k)          zero-phase 2 x 2 target at design bin k (of 16384)
//   KernelTargetAt(c, params, z1, z2)   the same with e^-jw and e^-2jw of bin k given
//   KernelTargetsAt(c, params, z1, z2, out)  two bins at once
//   DesignBinPhasor(j)                  e^-jw at w = 2 pi j / 16384, as KernelTarget takes it
#pragma once

#include "plugin/dsp/biquad.h"
#include "plugin/param_table.h"

namespace qn {

constexpr int kKernelTaps = 8193;
constexpr int kKernelCentre = 4096;
constexpr int kDesignSize = 16384;
constexpr double kKaiserBeta = 8.6;

bool KernelParamsDiffer(const float a[kParamCount], const float b[kParamCount]);
double BesselI0(double x);
double KaiserWeight(int n);

void DesignKernelCascades(BandCascade cascades[kBandCount], const float params[kParamCount],
                          double sampleRate);

// Real matrix (imaginary parts 0): the bands' magnitudes |H| routed by their channels.
ResponseMatrix KernelTarget(const BandCascade cascades[kBandCount], const float params[kParamCount],
                            int k);
ResponseMatrix KernelTargetAt(const BandCascade cascades[kBandCount],
                              const float params[kParamCount], cdouble z1, cdouble z2);
cdouble DesignBinPhasor(int j);
// KernelTargetAt for two bins at once (the same values).
void KernelTargetsAt(const BandCascade cascades[kBandCount], const float params[kParamCount],
                     const cdouble z1[2], const cdouble z2[2], ResponseMatrix out[2]);

} // namespace qn
