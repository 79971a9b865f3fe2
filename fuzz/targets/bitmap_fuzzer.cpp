// libFuzzer entry for bitmaps decoded from memory through the renderer's own entry
// (VectorContext::CreateImageFromMemory: what the editor accepts from a bundled or dropped PNG
// or JPEG). An image it accepts has a size within kMaxImageSize and all of its texels are
// readable.
#include <cstdint>

#include "fuzz/targets/null_backend.h"
#include "graphics/renderer/image_check.h"
#include "graphics/renderer/vector_context.h"

using namespace ifx::igraphics;
using qn_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::Textures textures;
  VectorContext* vg = VectorContext::Create(qn_fuzz::NullBackend(textures));
  Check(vg != nullptr);
  const size_t before = textures.sizes.size();
  const int image = vg->CreateImageFromMemory(0, data, static_cast<int>(size));
  if (image) {
    Check(textures.sizes.size() == before + 1);
    const auto& s = textures.sizes.back();
    Check(s.first <= kMaxImageSize && s.second <= kMaxImageSize);
  }
  VectorContext::Delete(vg);
  return 0;
}
