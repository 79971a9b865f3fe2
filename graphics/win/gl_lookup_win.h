// GL entry-point look-up for LoadGL on Windows: wglGetProcAddress first, then opengl32.dll's
// own exports, which is where the OpenGL 1.1 functions live (wglGetProcAddress answers null
// or a small sentinel for them). Call with a WGL context current.
#pragma once

namespace ifx::igraphics {

void* WinGLLookup(const char* name, void* user);

} // namespace ifx::igraphics
