// Radix-2 complex FFT on f32 data with f32 twiddles, whole or in bounded slices.
//
//   FftSetup::Init(n)                     n a power of two (>= 2): bit-reverse table, twiddles
//   BitReverse(setup, data)               in place
//   RunFft(setup, data, inverse)          complete transform; the inverse divides by n
//   RunFftReordered(setup, data, inverse)
//                                         the same on data already in bit-reversed order
//                                         (a caller that fills it scattered saves the swaps)
//   StepFft(setup, data, inverse, stage, budget)
//                                         budget more butterflies of an unscaled transform on
//                                         bit-reversed data (done in units of up to 16 as they
//                                         are paid for); true once complete
//
// Forward uses e^(-j 2 pi k / n). Init allocates; the transforms never do.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace qn {

using cfloat = std::complex<float>;

struct FftSetup {
  int32_t size = 0;
  std::vector<int32_t> reversed; // size entries
  std::vector<cfloat> twiddles;  // size / 2 entries
  // The same twiddles laid out stage by stage (span 4, 8, ..., size: span / 2 each), real and
  // imaginary parts apart, so RunFft reads them in order and the compiler can vectorise it.
  std::vector<float> stageRe, stageIm;
  // The same again as SSE pairs: (wr, wr) and (-wi, wi) per twiddle.
  std::vector<float> stageWr2, stageWi2;

  void Init(int32_t n);
};

// Where a sliced transform stands: unit `index` of the block at `start` of the pass that
// begins with span `span`; credit: butterflies paid for and not yet done.
struct FftStage {
  int32_t span = 2;
  int32_t start = 0;
  int32_t index = 0;
  int32_t credit = 0;

  void Reset() { span = 2, start = 0, index = 0, credit = 0; }
};

void BitReverse(const FftSetup& setup, cfloat* data);
void RunFft(const FftSetup& setup, cfloat* data, bool inverse);
void RunFftReordered(const FftSetup& setup, cfloat* data, bool inverse);
bool StepFft(const FftSetup& setup, cfloat* data, bool inverse, FftStage& stage, int32_t budget);

} // namespace qn
