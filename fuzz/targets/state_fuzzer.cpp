// libFuzzer entry for the plug-in's state chunk as the plug-in loads it (Quilloran's
// UnserializeState, which both deliverables call with what a host or a preset hands over).
// Input: one byte picks the position the chunk starts at (bytes before it are the input's own),
// the rest is the chunk. A refused chunk changes nothing: the state read back is byte-identical
// to the state before; an accepted one reads back byte-identical to the chunk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/targets/fuzz_check.h"
#include "core/buffers.h"
#include "plugin/quilloran.h"

namespace {

using qn_fuzz::Check;

qn::Quilloran& Plugin() {
  static std::unique_ptr<qn::Quilloran> plugin(new qn::Quilloran(ifx::InstanceInfo{}));
  return *plugin;
}

bool Same(const ifx::StateBuffer& a, const uint8_t* b, int32_t n) {
  return a.Size() == n && std::memcmp(a.Data(), b, static_cast<size_t>(n)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  qn::Quilloran& plugin = Plugin();
  const int32_t position = data[0] < 0xF0 ? 0 : data[0] - 0xF0; // mostly at the start
  ifx::StateBuffer chunk;
  chunk.AppendBytes(data + 1, static_cast<int32_t>(size - 1));

  ifx::StateBuffer before;
  Check(plugin.SerializeState(before), "state written");
  const int32_t end = plugin.UnserializeState(chunk, position);
  ifx::StateBuffer after;
  Check(plugin.SerializeState(after), "state written after");
  if (end < 0) {
    Check(Same(after, before.Data(), before.Size()), "a refused chunk changed the state");
  } else {
    Check(end == chunk.Size() && position < chunk.Size(), "accepted chunk ends at the end");
    Check(Same(after, chunk.Data() + position, chunk.Size() - position),
          "an accepted chunk reads back as it was");
  }
  return 0;
}
