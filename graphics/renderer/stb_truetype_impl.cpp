// The one stb_truetype implementation. Its temporary memory comes from the font atlas's
// fixed scratch buffer (the user pointer is the atlas); frees are no-ops because the atlas
// rewinds the scratch before every glyph.
#include <cstddef>

namespace ifx::igraphics {
void* AtlasScratchAllocHook(size_t size, void* user);
}

#define STBTT_malloc(x, u) ::ifx::igraphics::AtlasScratchAllocHook((size_t)(x), (u))
#define STBTT_free(x, u) ((void)(x), (void)(u))
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
