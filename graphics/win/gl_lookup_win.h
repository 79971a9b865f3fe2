// GL entry-point look-up for LoadGL on Windows: wglGetProcAddress first, then opengl32.dll's
// own exports, which is where the OpenGL 1.1 functions live (wglGetProcAddress answers null
// or a small sentinel for them). Call with a WGL context current.
#pragma once

namespace ifx::igraphics {

void* WinGLLookup(const char* name, void* user);

// The OpenGL 2 and framebuffer-object entry points for the process, loaded by the first window
// whose context offers them (call with that context current). False when this context does
// not: that window cannot draw; windows already open keep the table.
bool EnsureGLEntryPoints();

} // namespace ifx::igraphics
