// The one stb_image implementation: PNG and JPEG only (the bitmaps the editor ships).
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#if defined(_WIN32)
#define STBI_WINDOWS_UTF8 // file names arrive as UTF-8
#endif
// Its asserts check a file's consistency, not our use of it (a JPEG Huffman code it cannot
// decode); what ships is built without them, and every build behaves the same.
#define STBI_ASSERT(x) ((void)0)
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

#include <vector>

#include "graphics/renderer/image_check.h"

namespace ifx::igraphics {

bool ReadImageFile(const char* path, std::vector<unsigned char>& out) {
  out.clear();
  FILE* f = path ? stbi__fopen(path, "rb") : nullptr;
  if (!f) return false;
  unsigned char chunk[16384];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0 && out.size() + got <= kMaxImageFileBytes)
    out.insert(out.end(), chunk, chunk + got);
  const bool whole = got == 0 && feof(f);
  fclose(f);
  return whole && !out.empty();
}

} // namespace ifx::igraphics
