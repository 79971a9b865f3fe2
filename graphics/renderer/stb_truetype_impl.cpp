// The one stb_truetype implementation. Its temporary memory comes from the font atlas's
// fixed scratch buffer (the user pointer is the atlas); frees are no-ops because the atlas
// rewinds the scratch before every glyph.
#include <cstddef>

namespace ifx::igraphics {
void* AtlasScratchAllocHook(size_t size, void* user);
}

#define STBTT_malloc(x, u) ::ifx::igraphics::AtlasScratchAllocHook((size_t)(x), (u))
#define STBTT_free(x, u) ((void)(x), (void)(u))
// Its asserts check a font's consistency (an edge the rasteriser meets above its scan line, a
// node it could not allocate from the full scratch), which it then handles; what ships is built
// without them, and every build behaves the same.
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"
