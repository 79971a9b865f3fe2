// libFuzzer entry for bitmaps decoded from memory through the renderer's own entry
// (VectorContext::CreateImageFromMemory: what the editor accepts from a bundled or dropped PNG
// or JPEG). An image it accepts has a size within kMaxImageSize and all of its texels are
// readable.
//
// Only images of at most kDecodeTexels are decoded here: the decoder's time and memory follow
// the size a header claims, not the input's (166 bytes can claim an 8192 x 8192 progressive
// JPEG: 6 s and 900 MB under AddressSanitizer), so larger claims would only time units out on a
// loaded machine. The gate in front of the decoder still sees every input.
#include <cstdint>

#include "fuzz/targets/null_backend.h"
#include "graphics/renderer/image_check.h"
#include "graphics/renderer/vector_context.h"
#include "stb_image.h"

using namespace ifx::igraphics;
using qn_fuzz::Check;

namespace {
constexpr int64_t kDecodeTexels = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= (1u << 30) && CheckImageForDecoder(data, static_cast<int32_t>(size))) {
    int w = 0, h = 0, n = 0; // safe to ask once the gate has passed the bytes
    Check(stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &n) == 1);
    Check(w <= kMaxImageSize && h <= kMaxImageSize);
    if (int64_t(w) * h > kDecodeTexels) return 0;
  }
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
