// The one stb_image implementation: PNG and JPEG only (the bitmaps the editor ships).
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#if defined(_WIN32)
#define STBI_WINDOWS_UTF8 // file names arrive as UTF-8
#endif
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
