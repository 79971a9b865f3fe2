// GL entry points, resolved at run time by name. Every GL function the back end calls goes
// through a pointer of the process-wide table `gl`; nothing links against a GL library.
//
//   LoadGL(lookup, user)   -> non-zero when a GL version was found (glGetString and
//                             glGetString(GL_VERSION) present); fills `gl` for every version up to
//                             the reported one and the framebuffer-object functions; on 0 `gl`
//                             is left as it was
//   gl.version             major * 10 + minor (20 = OpenGL 2.0)
//   gl.hasShaders          every OpenGL 2.0 function the back end needs was resolved
//   gl.hasFramebuffers     the framebuffer-object functions were resolved
//
// `lookup` answers the function's address or null. On Windows it is wglGetProcAddress with
// opengl32.dll's own exports for the OpenGL 1.1 functions (graphics/win/gl_lookup_win.h).
// Call it with the context current; the window layer does when the window opens.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the GL entry points use __stdcall, and the pointer types must match it or each
// call leaves the stack unbalanced; other targets have a single convention, so the macro expands
// to nothing.
#define QN_GLAPI __stdcall
#else
#define QN_GLAPI
#endif

namespace ifx::igraphics {

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLsizeiptr = std::ptrdiff_t;
using GLintptr = std::ptrdiff_t;

// ---- enums ---------------------------------------------------------------------------------
constexpr GLenum GL_NO_ERROR = 0;
// Typed as GLenum like the rest; they convert to GLboolean where a parameter asks for one, such as
// ColorMask or the normalized flag of VertexAttribPointer.
constexpr GLenum GL_FALSE = 0;
constexpr GLenum GL_TRUE = 1;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
// Primitive modes passed to DrawArrays.
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_TRIANGLE_FAN = 0x0006;
// Comparison functions for StencilFunc, the only function in the table that takes one.
constexpr GLenum GL_NEVER = 0x0200;
constexpr GLenum GL_EQUAL = 0x0202;
constexpr GLenum GL_NOTEQUAL = 0x0205;
constexpr GLenum GL_ALWAYS = 0x0207;
// Blend factors for BlendFuncSeparate; the table has no BlendFunc, so RGB and alpha factors are
// always given separately.
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_DST_ALPHA = 0x0304;
constexpr GLenum GL_ONE_MINUS_DST_ALPHA = 0x0305;
constexpr GLenum GL_DST_COLOR = 0x0306;
constexpr GLenum GL_ONE_MINUS_DST_COLOR = 0x0307;
constexpr GLenum GL_SRC_ALPHA_SATURATE = 0x0308;
// Faces for CullFace and StencilOpSeparate.
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_BACK = 0x0405;
// A value GetError can return; it returns GL_NO_ERROR (zero) once no error is pending.
constexpr GLenum GL_INVALID_ENUM = 0x0500;
// Winding for FrontFace; together with GL_CULL_FACE and CullFace it selects which triangles are
// dropped.
constexpr GLenum GL_CCW = 0x0901;
// Capabilities switched on and off with Enable and Disable.
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_STENCIL_TEST = 0x0B90;
// A GetIntegerv name that writes four integers (x, y, width, height), so its buffer needs room for
// four.
constexpr GLenum GL_VIEWPORT = 0x0BA2;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
// PixelStorei names: the UNPACK ones shape how TexImage2D and TexSubImage2D read client memory (a
// row length lets a sub-rectangle of a wider image upload without a copy), and PACK_ALIGNMENT
// shapes how ReadPixels writes it.
constexpr GLenum GL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr GLenum GL_UNPACK_SKIP_ROWS = 0x0CF3;
constexpr GLenum GL_UNPACK_SKIP_PIXELS = 0x0CF4;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
// The only texture target declared; BindTexture, TexParameteri, TexImage2D and
// FramebufferTexture2D all take it.
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
// Data types for TexImage2D, ReadPixels and VertexAttribPointer.
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_FLOAT = 0x1406;
// Pixel formats for TexImage2D and ReadPixels; GL_STENCIL_INDEX lets ReadPixels read the stencil
// buffer.
constexpr GLenum GL_STENCIL_INDEX = 0x1901;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_LUMINANCE = 0x1909;
constexpr GLenum GL_BGRA = 0x80E1;
// Stencil operation, used together with GL_INCR and the wrapping pair below, for StencilOp and
// StencilOpSeparate.
constexpr GLenum GL_KEEP = 0x1E00;
// GetString names; LoadInto reads both to choose which functions to resolve.
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
// Filters for TexParameteri; the mipmap ones apply only to GL_TEXTURE_MIN_FILTER.
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
// Wrap names and modes, also for TexParameteri.
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_REPEAT = 0x2901;
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
// A TexParameteri name on GL_TEXTURE_2D; the table has no separate mipmap-generation function.
constexpr GLenum GL_GENERATE_MIPMAP = 0x8191;
// A GetIntegerv name reporting the current binding, which lets code save a binding and restore it
// afterwards; the renderbuffer query below works the same way.
constexpr GLenum GL_TEXTURE_BINDING_2D = 0x8069;
// Texture units count up from here: unit 2 is GL_TEXTURE0 + 2 = 0x84C2, the value passed to
// ActiveTexture.
constexpr GLenum GL_TEXTURE0 = 0x84C0;
constexpr GLenum GL_INCR_WRAP = 0x8507;
constexpr GLenum GL_DECR_WRAP = 0x8508;
constexpr GLenum GL_INCR = 0x1E02;
// Target and usage for BindBuffer and BufferData; stream usage is the only usage declared.
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_STREAM_DRAW = 0x88E0;
// Shader types for CreateShader.
constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
// Names for GetShaderiv and GetProgramiv; the result is GL_TRUE or GL_FALSE, and on GL_FALSE the
// matching info log gives the reason.
constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
constexpr GLenum GL_LINK_STATUS = 0x8B82;
// GL_FRAMEBUFFER_BINDING reports the draw binding and GL_READ_FRAMEBUFFER_BINDING the read one;
// the two differ after binding GL_READ_FRAMEBUFFER alone.
constexpr GLenum GL_FRAMEBUFFER_BINDING = 0x8CA6;
// A BindFramebuffer target that selects the source for BlitFramebuffer and ReadPixels, leaving the
// draw binding as it is.
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_READ_FRAMEBUFFER_BINDING = 0x8CAA;
// CheckFramebufferStatus returns this when the bound framebuffer can be drawn to; any other value
// means it cannot.
constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
// Attachment points for FramebufferTexture2D and FramebufferRenderbuffer.
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
constexpr GLenum GL_DEPTH_STENCIL_ATTACHMENT = 0x821A;
constexpr GLenum GL_STENCIL_ATTACHMENT = 0x8D20;
constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
constexpr GLenum GL_RENDERBUFFER = 0x8D41;
constexpr GLenum GL_RENDERBUFFER_BINDING = 0x8CA7;
// Internal formats for RenderbufferStorage: stencil alone, or depth and stencil in one buffer,
// attached at the matching point above.
constexpr GLenum GL_STENCIL_INDEX8 = 0x8D48;
constexpr GLenum GL_DEPTH24_STENCIL8 = 0x88F0;
// Bits for Clear and for the mask of BlitFramebuffer, combined with |: clearing both buffers uses
// GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT = 0x4400.
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLbitfield GL_STENCIL_BUFFER_BIT = 0x0400;

// ---- the function table --------------------------------------------------------------------
// X(return type, name, parameter list, version * 10 at which it became core)
#define QN_GL_FUNCTIONS(X)                                                                                   \
  X(const GLubyte*, GetString, (GLenum name), 10)                                                            \
  X(GLenum, GetError, (void), 10)                                                                            \
  X(void, Enable, (GLenum cap), 10)                                                                          \
  X(void, Disable, (GLenum cap), 10)                                                                         \
  X(void, Finish, (void), 10)                                                                                \
  X(void, Flush, (void), 10)                                                                                 \
  X(void, GetIntegerv, (GLenum pname, GLint * data), 10)                                                     \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), 10)                                            \
  X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), 10)                                      \
  X(void, ClearStencil, (GLint s), 10)                                                                       \
  X(void, Clear, (GLbitfield mask), 10)                                                                      \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels),    \
    10)                                                                                                      \
  X(void, PixelStorei, (GLenum pname, GLint param), 10)                                                      \
  X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), 10)                               \
  X(void, CullFace, (GLenum mode), 10)                                                                       \
  X(void, FrontFace, (GLenum mode), 10)                                                                      \
  X(void, StencilMask, (GLuint mask), 10)                                                                    \
  X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), 10)                                            \
  X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass), 10)                                          \
  X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h), 10)                                             \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), 10)                                     \
  X(void, TexImage2D,                                                                                        \
    (GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,    \
     GLenum type, const void* pixels),                                                                       \
    10)                                                                                                      \
  X(void, BindTexture, (GLenum target, GLuint texture), 11)                                                  \
  X(void, GenTextures, (GLsizei n, GLuint * textures), 11)                                                   \
  X(void, DeleteTextures, (GLsizei n, const GLuint* textures), 11)                                           \
  X(void, TexSubImage2D,                                                                                     \
    (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,         \
     const void* pixels),                                                                                    \
    11)                                                                                                      \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), 11)                                         \
  X(void, ActiveTexture, (GLenum texture), 13)                                                               \
  X(void, BlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha), 14)           \
  X(void, GenBuffers, (GLsizei n, GLuint * buffers), 15)                                                     \
  X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers), 15)                                             \
  X(void, BindBuffer, (GLenum target, GLuint buffer), 15)                                                    \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), 15)                  \
  X(GLuint, CreateProgram, (void), 20)                                                                       \
  X(GLuint, CreateShader, (GLenum type), 20)                                                                 \
  X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths),  \
    20)                                                                                                      \
  X(void, CompileShader, (GLuint shader), 20)                                                                \
  X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params), 20)                                    \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log), 20)               \
  X(void, AttachShader, (GLuint program, GLuint shader), 20)                                                 \
  X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name), 20)                        \
  X(void, LinkProgram, (GLuint program), 20)                                                                 \
  X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params), 20)                                  \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log), 20)             \
  X(void, DeleteProgram, (GLuint program), 20)                                                               \
  X(void, DeleteShader, (GLuint shader), 20)                                                                 \
  X(void, UseProgram, (GLuint program), 20)                                                                  \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), 20)                                     \
  X(void, Uniform1i, (GLint location, GLint v), 20)                                                          \
  X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat* v), 20)                                 \
  X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* v), 20)                                 \
  X(void, EnableVertexAttribArray, (GLuint index), 20)                                                       \
  X(void, DisableVertexAttribArray, (GLuint index), 20)                                                      \
  X(void, VertexAttribPointer,                                                                               \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer), 20)  \
  X(void, StencilOpSeparate, (GLenum face, GLenum fail, GLenum zfail, GLenum zpass), 20)

// The ARB framebuffer-object set (core names, no suffix).
#define QN_GL_FRAMEBUFFER_FUNCTIONS(X)                                                                       \
  X(void, GenFramebuffers, (GLsizei n, GLuint * ids), 30)                                                    \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint* ids), 30)                                            \
  X(void, BindFramebuffer, (GLenum target, GLuint id), 30)                                                   \
  X(GLenum, CheckFramebufferStatus, (GLenum target), 30)                                                     \
  X(void, FramebufferTexture2D,                                                                              \
    (GLenum target, GLenum attachment, GLenum texTarget, GLuint texture, GLint level), 30)                   \
  X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbTarget, GLuint renderbuffer), \
    30)                                                                                                      \
  X(void, GenRenderbuffers, (GLsizei n, GLuint * ids), 30)                                                   \
  X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* ids), 30)                                           \
  X(void, BindRenderbuffer, (GLenum target, GLuint id), 30)                                                  \
  X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei w, GLsizei h), 30)                     \
  X(void, BlitFramebuffer,                                                                                   \
    (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, \
     GLbitfield mask, GLenum filter),                                                                        \
    30)

// Holds one pointer per X-macro entry of both lists, then the loaded version and the capability
// flags. A zero-initialized instance has every pointer null, version 0 and every flag false.
// LoadInto starts from that state, so any entry it skips stays null. Callers check hasShaders or
// hasFramebuffers before calling through a pointer of that group, because a successful load can
// still leave some null.
struct GLFunctions {
// Expands an entry into a member: X(void, Enable, (GLenum cap), 10) becomes void(QN_GLAPI*
// Enable)(GLenum cap); the version argument is dropped here and read only by the loader.
#define QN_GL_MEMBER(ret, name, params, ver) ret(QN_GLAPI* name) params;
  // Member order follows the lists, so adding a function means adding one X line to a list: the
  // member, its lookup of "gl" plus the name, and its share in the group flag all follow from that
  // line.
  QN_GL_FUNCTIONS(QN_GL_MEMBER)
  QN_GL_FRAMEBUFFER_FUNCTIONS(QN_GL_MEMBER)
#undef QN_GL_MEMBER
  int32_t version; // major * 10 + minor, 0 before a successful load
  // Set from a whole-word match in the GL_EXTENSIONS string. The ARB flag lets the framebuffer set
  // load below version 3.0; the EXT flag is only recorded, since the loader looks up suffix-free
  // names only.
  bool hasARBFramebufferObject;
  bool hasEXTFramebufferObject;
  // Also false when the reported version is below an entry's version, because that entry is never
  // looked up; a GL 1.5 context therefore gives false.
  bool hasShaders;      // every function of QN_GL_FUNCTIONS resolved
  // False without any lookup when neither the ARB extension nor version 3.0 is present.
  bool hasFramebuffers; // every function of QN_GL_FRAMEBUFFER_FUNCTIONS resolved
};

// Defined zero-initialized in gl_loader.cpp and replaced whole by LoadGL, so one table serves the
// process, and a load for another context overwrites what the first load resolved.
extern GLFunctions gl;

using GLLookup = void* (*)(const char* name, void* user);

// Returns 1 even when hasShaders or hasFramebuffers is false, and 0 when lookup is null or
// GL_VERSION parses to 0. A version string without a digit.digit pair counts as no GL.
int LoadGL(GLLookup lookup, void* user);

// Whether `word` appears in the space-separated `list` as a whole word.
bool HasExtensionWord(const char* list, const char* word);

// Major * 10 + minor read from a GL_VERSION string ("4.5 (Compatibility Profile) ..."), 0 when
// the string holds no version.
int32_t ParseGLVersion(const char* text);

} // namespace ifx::igraphics
