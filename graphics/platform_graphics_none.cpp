// Builds without a window layer (the native builds: tests and fuzzers) open no editor window.
#include "graphics/platform_graphics.h"

namespace ifx {
namespace igraphics {

IGraphics* MakePlatformGraphics(IGEditorDelegate&, int32_t, int32_t, int32_t, float) {
  return nullptr;
}

} // namespace igraphics
} // namespace ifx
