// The randomised host session natively, on the VST3 wrapper linked in, under AddressSanitizer
// or ThreadSanitizer (the clang builds of fuzz/):
//   vst3_host_session_native [--steps N] [--seconds S] [--verbose] [--plain-input] [seed ...]
// The sanitizer's allocator hooks count heap calls made on the audio thread inside the plug-in.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <string>
#include <vector>

#include "plugin/quilloran.h"
#include "tests/vst3/host_session.h"

namespace {

thread_local bool tArmed = false;
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gFrees{0};

void OnMalloc(const volatile void*, size_t) {
  if (tArmed) gAllocations++;
}
void OnFree(const volatile void*) {
  if (tArmed) gFrees++;
}

class HeapWatch : public vst3session::AudioThreadWatch {
public:
  void Arm() override { tArmed = true; }
  void Disarm() override { tArmed = false; }
  std::vector<std::string> Report() override {
    std::vector<std::string> lines;
    if (const uint64_t n = gAllocations.exchange(0)) lines.push_back(std::to_string(n) + " allocations");
    if (const uint64_t n = gFrees.exchange(0)) lines.push_back(std::to_string(n) + " frees");
    return lines;
  }
};

} // namespace

int main(int argc, char** argv) {
  __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  HeapWatch watch;
  return vst3session::RunSessionsFromCommandLine(
      argc, argv, [] { return ifx::CreateVST3Instance<qn::Quilloran>(nullptr); }, &watch);
}
