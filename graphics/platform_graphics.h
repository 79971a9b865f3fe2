// The platform's graphics context for an editor, declared without platform headers.
//
//   MakePlatformGraphics(dlg, w, h, fps, scale)  the Windows graphics context whose resources
//       load from the module (program or plug-in module) that contains this code; null when
//       it cannot be made. Windows builds make it in win/platform_graphics_win.cpp; builds
//       without a window layer get null (platform_graphics_none.cpp).
#pragma once

#include <cstdint>

namespace ifx {
namespace igraphics {

class IGEditorDelegate;
class IGraphics;

IGraphics* MakePlatformGraphics(IGEditorDelegate& dlg, int32_t w, int32_t h, int32_t fps, float scale);

} // namespace igraphics
} // namespace ifx
