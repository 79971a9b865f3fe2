// Uniformly partitioned convolution (hop 256, 33 partitions of 256 taps, 512-point spectra)
// with the 2 x 2 channel matrix and the 2048-sample handover between kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/dsp/engine.h"

namespace qn {

void EQEngine::TransformInputHop() {
  for (int c = 0; c < 2; ++c) {
    cfloat* spectrum = InputSpectrum(c, inputSlot);
    const int32_t* reversed = fftConv.reversed.data();
    std::fill(spectrum, spectrum + kConvSize, cfloat());
    for (int n = 0; n < kHop; ++n) spectrum[reversed[n]] = cfloat(inputHop[c][n], 0.0f);
    RunFftReordered(fftConv, spectrum, false);
  }
}

void EQEngine::ConvolveHop() {
  TransformInputHop();

  const int incoming = 1 - activeSlot;
  if (kernelReady && kernelFadeRemaining == 0) {
    kernelFadeRemaining = kKernelFadeLength;
    // Prime the incoming kernel's overlap tail from the previous hop, so its output has no
    // jump when the ramp starts.
    std::memset(incomingTail, 0, sizeof(incomingTail));
    const int slot = inputSlot;
    inputSlot = (inputSlot + kPartitions - 1) % kPartitions;
    ConvolveKernel(incoming, incomingTail, scratchHop);
    inputSlot = slot;
    kernelReady = 0;
  }

  ConvolveKernel(activeSlot, activeTail, outputHop);

  if (kernelFadeRemaining > 0) {
    ConvolveKernel(incoming, incomingTail, scratchHop);
    const double start = 1 - kernelFadeRemaining / static_cast<double>(kKernelFadeLength);
    for (int c = 0; c < 2; ++c)
      for (int n = 0; n < kHop; ++n) {
        const double a = std::min(1.0, start + n / static_cast<double>(kKernelFadeLength));
        outputHop[c][n] = static_cast<float>(a * scratchHop[c][n] + (1 - a) * outputHop[c][n]);
      }
    kernelFadeRemaining -= kHop;
    if (kernelFadeRemaining <= 0) {
      kernelFadeRemaining = 0;
      activeSlot = incoming;
      std::memcpy(activeTail, incomingTail, sizeof(activeTail));
    }
  }

  inputSlot = (inputSlot + 1) % kPartitions;
}

void EQEngine::ConvolveKernel(int slot, float tail[2][kHop], float out[2][kHop]) {
  cfloat* acc = accumulator.data();
  for (int o = 0; o < 2; ++o) {
    std::fill(acc, acc + kConvSize, cfloat());
    for (int p = 0; p < kPartitions; ++p) {
      const int s = (inputSlot - p + kPartitions) % kPartitions;
      for (int i = 0; i < 2; ++i) {
        const int e = 2 * o + i;
        if (!kernelNonzero[slot][e][p]) continue;
        const cfloat* h = SlotSpectrum(slot, e, p);
        const cfloat* x = InputSpectrum(i, s);
        for (int k = 0; k < kConvSize; ++k) {
          const float hr = h[k].real(), hi = h[k].imag();
          const float xr = x[k].real(), xi = x[k].imag();
          acc[k] = cfloat(acc[k].real() + hr * xr - hi * xi, acc[k].imag() + hr * xi + hi * xr);
        }
      }
    }
    RunFft(fftConv, acc, true);
    for (int n = 0; n < kHop; ++n) {
      float y = acc[n].real() + tail[o][n];
      float t = acc[kHop + n].real();
      out[o][n] = std::isfinite(y) ? y : 0.0f;
      tail[o][n] = std::isfinite(t) ? t : 0.0f;
    }
  }
}

} // namespace qn
