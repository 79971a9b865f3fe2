// The OpenGL 2 surface operations of IGraphicsVector: renderer on the GL2 back end with
// anti-aliasing, offscreen framebuffers, viewport, clear and read-back through the run-time
// loaded GL entry points. Use with the window's GL context current.
#pragma once

#include "graphics/igraphics_vector.h"

namespace ifx {
namespace igraphics {

const SurfaceOps& GL2SurfaceOps();

} // namespace igraphics
} // namespace ifx
