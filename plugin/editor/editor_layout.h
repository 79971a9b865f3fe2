// The two editor callbacks the plug-in installs on its editor delegate.
//
//   MakeEditorGraphics(plugin)      the platform graphics context, 1180 x 800 at 30 fps and draw
//                                   scale 1, loading resources from this module; null where the
//                                   platform has none
//   LayoutEditor(plugin, graphics)  fills the context with every control of the editor and
//                                   their shared ViewState; nothing for a null context
//   InstallEditor(plugin)           installs both on the plug-in
//
// UI thread.
#pragma once

namespace ifx {
namespace igraphics {
class IGraphics;
}
} // namespace ifx

namespace qn {

class Quilloran;

constexpr int kEditorWidth = 1180;
constexpr int kEditorHeight = 800;
constexpr int kEditorFps = 30;
// The draw scales the editor is shown at (the corner handle and the host's sizes stay within).
constexpr float kEditorMinScale = 0.85f;
constexpr float kEditorMaxScale = 1.5f;
constexpr const char* kEditorFontFile = "Roboto-Regular.ttf";
constexpr const char* kEditorLogoFile = "davrelkin_logo.svg";

ifx::igraphics::IGraphics* MakeEditorGraphics(Quilloran& plugin);
void LayoutEditor(Quilloran& plugin, ifx::igraphics::IGraphics* graphics);
void InstallEditor(Quilloran& plugin);

} // namespace qn
