/*
 * Resolves GL entry points by name into the process-wide table `gl`. LoadGL fills a local
 * GLFunctions through LoadInto and copies it into `gl` only on success. LoadInto reads glGetString
 * and the version first, then the versioned functions, then the framebuffer set, and records a
 * flag for each group.
 */
#include "graphics/renderer/gl_loader.h"

#include <cstring>

namespace ifx::igraphics {

GLFunctions gl = {};

bool HasExtensionWord(const char* list, const char* word) {
  if (!list || !word || !*word) return false;
  const size_t n = std::strlen(word);
  for (const char* p = list; *p;) {
    while (*p == ' ')
      ++p;
    const char* end = p;
    while (*end && *end != ' ')
      ++end;
    // Matches whole space-separated words only: "GL_ARB_framebuffer_object_x" has a different
    // length from the word, so a prefix does not count.
    if (static_cast<size_t>(end - p) == n && std::memcmp(p, word, n) == 0) return true;
    p = end;
  }
  return false;
}

int32_t ParseGLVersion(const char* text) {
  if (!text) return 0;
  // "OpenGL ES 3.2 ..." and vendor prefixes: the version is the first digit.digit pair.
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      int32_t major = 0;
      // Caps major below 100 so a long digit run cannot overflow; "3.2" gives 3, then minor 2, and
      // returns 32. A digit run not followed by '.' and a digit ends the search with 0.
      while (*p >= '0' && *p <= '9' && major < 100)
        major = major * 10 + (*p++ - '0');
      if (*p != '.' || !(p[1] >= '0' && p[1] <= '9')) return 0;
      const int32_t minor = p[1] - '0';
      return major * 10 + minor;
    }
  }
  return 0;
}

namespace {

int LoadInto(GLFunctions& out, GLLookup lookup, void* user) {
  // Cleared first so that a failure leaves every pointer null and version 0.
  out = GLFunctions{};
  if (!lookup) return 0;
  out.GetString = reinterpret_cast<decltype(out.GetString)>(lookup("glGetString", user));
  if (!out.GetString) return 0;
  const char* versionText = reinterpret_cast<const char*>(out.GetString(GL_VERSION));
  const int32_t version = ParseGLVersion(versionText);
  if (!versionText || version == 0) return 0;
  out.version = version;

  bool all = true;
#define QN_GL_RESOLVE(ret, name, params, ver)                                                                \
  if (version >= ver) out.name = reinterpret_cast<decltype(out.name)>(lookup("gl" #name, user));             \
  all = all && out.name != nullptr;
  // A function newer than the reported version is never looked up and stays null, which clears
  // `all`: with version 15, CreateProgram (20) stays null, so hasShaders is false.
  QN_GL_FUNCTIONS(QN_GL_RESOLVE)
#undef QN_GL_RESOLVE
  out.hasShaders = all;

  const char* extensions = reinterpret_cast<const char*>(out.GetString(GL_EXTENSIONS));
  out.hasARBFramebufferObject = HasExtensionWord(extensions, "GL_ARB_framebuffer_object");
  out.hasEXTFramebufferObject = HasExtensionWord(extensions, "GL_EXT_framebuffer_object");

  // The ARB set shares the core names; it is there with the extension or from 3.0 on.
  all = out.hasARBFramebufferObject || version >= 30;
#define QN_GL_RESOLVE_FB(ret, name, params, ver)                                                             \
  if (all) out.name = reinterpret_cast<decltype(out.name)>(lookup("gl" #name, user));                        \
  all = all && out.name != nullptr;
  // When neither condition holds, no framebuffer name is looked up and hasFramebuffers ends false.
  QN_GL_FRAMEBUFFER_FUNCTIONS(QN_GL_RESOLVE_FB)
#undef QN_GL_RESOLVE_FB
  out.hasFramebuffers = all;
  return 1;
}

} // namespace

int LoadGL(GLLookup lookup, void* user) {
  // Filled aside: a load that finds no GL leaves the table that windows already draw with.
  GLFunctions loaded;
  if (!LoadInto(loaded, lookup, user)) return 0;
  // Copies the whole struct, so `gl` never holds a mix of two loads.
  gl = loaded;
  return 1;
}

} // namespace ifx::igraphics
