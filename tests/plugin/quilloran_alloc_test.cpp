// The audio thread never allocates: processing blocks and resets at the prepared rate (which
// a wrapper may run from its audio thread) must not reach the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "tests/plugin/recording_plugin.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
} // namespace

// Every form of global new and delete goes through malloc and free, so the counts see all.
namespace {
void* Allocate(std::size_t n) {
  if (gCounting.load()) ++gAllocations;
  return std::malloc(n ? n : 1);
}
void* AllocateOrThrow(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* AllocateAligned(std::size_t n, std::align_val_t a) {
  if (gCounting.load()) ++gAllocations;
  const std::size_t align =
      static_cast<std::size_t>(a) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(a);
  void* p = nullptr;
  return posix_memalign(&p, align, n ? n : 1) == 0 ? p : nullptr;
}
} // namespace

void* operator new(std::size_t n) {
  return AllocateOrThrow(n);
}
void* operator new[](std::size_t n) {
  return AllocateOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace qn {
namespace {

TEST(QuilloranAudioThread, ProcessingAndSameRateResetsDoNotAllocate) {
  qn_test::RecordingPlugin plugin;
  plugin.Setup(44100.0, 1300);
  plugin.OnActivate(true); // allocating preparation: host set-up time
  std::vector<std::vector<float>> in(2, std::vector<float>(1300, 0.25f)), out(2, std::vector<float>(1300));
  plugin.Run(in, out);

  gAllocations = 0;
  gCounting = true;
  plugin.ProcessFrames(plugin.GetInputPointers(), plugin.GetOutputPointers(), 1300);
  plugin.OnReset();
  plugin.OnActivate(false);
  plugin.OnActivate(true);
  // Processing off and on after a change that reshapes the kernel: rebuilt without the heap.
  plugin.GetParam(BandParam(0, kBandGain))->Set(12.0);
  plugin.OnProcessingChanged(false);
  plugin.GetParam(BandParam(1, kBandGain))->Set(-12.0);
  plugin.OnProcessingChanged(true);
  plugin.ProcessFrames(plugin.GetInputPointers(), plugin.GetOutputPointers(), 700);
  gCounting = false;
  EXPECT_EQ(0, gAllocations.load());
  EXPECT_TRUE(plugin.IsActive());
}

// The VST3 wrapper stores a block's parameter changes inside process and calls the plug-in's
// OnParamValueChanged hook there, which recomputes the tail: that estimate is audio-thread work.
TEST(QuilloranAudioThread, TailForAParameterChangeInProcessDoesNotAllocate) {
  qn_test::RecordingPlugin plugin;
  plugin.Setup(48000.0, 512);
  plugin.OnActivate(true);
  plugin.tailReports.reserve(16); // the recording itself stays off the heap
  const int32_t minimumPhaseTail = plugin.GetTail();

  gAllocations = 0;
  gCounting = true;
  plugin.GetParam(kPhase)->SetNormalized(1.0); // Linear Phase: the kernel lengthens the tail
  plugin.OnParamValueChanged(kPhase);
  gCounting = false;
  EXPECT_EQ(0, gAllocations.load());
  EXPECT_NEAR(plugin.GetTail() - minimumPhaseTail, 8193, 1);
}

} // namespace
} // namespace qn
