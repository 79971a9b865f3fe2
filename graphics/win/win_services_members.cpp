// The editor window's native services: thin members over the helpers of win_services.h and
// drag_drop.h, which do the work.
#include "graphics/win/igraphics_win.h"

#include "graphics/win/drag_drop.h"
#include "graphics/win/win_services.h"

namespace ifx {
namespace igraphics {

IPopupMenu* IGraphicsWin::ShowNativePopupMenu(IPopupMenu& menu, const Rect& bounds, bool& isAsync) {
  isAsync = false;
  if (!mWnd) return nullptr;
  const float s = GetCombinedScale();
  IPopupMenu* result =
      TrackNativeMenu(mWnd, menu, static_cast<int32_t>(bounds.L * s), static_cast<int32_t>(bounds.B * s));
  const RECT all{0, 0, static_cast<LONG>(static_cast<int32_t>(mWidth * mDrawScale) * mScreenScale),
                 static_cast<LONG>(static_cast<int32_t>(mHeight * mDrawScale) * mScreenScale)};
  // The window is gone when the editor was closed from inside the menu.
  if (mWnd) InvalidateRect(mWnd, &all, FALSE);
  return result;
}

int32_t IGraphicsWin::ShowMessageDialog(const char* text, const char* caption, int32_t buttons,
                                        std::function<void(int32_t)> completion) {
  DropPointerCapture();
  HWND owner = FindMainWindow(mMainWnd, mParentWnd, mMainWndClassName, mPID);
  const int32_t result = RunMessageBox(owner, text, caption, buttons);
  if (completion) completion(result);
  return result;
}

void IGraphicsWin::ShowFileDialog(TextBuffer& fileName, TextBuffer& path, int32_t action, const char* ext,
                                  PathCompletion completion) {
  if (!mWnd) {
    fileName.Clear();
    return;
  }
  RunFileDialog(mWnd, fileName, path, action, ext);
  if (completion) completion(fileName, path);
  DropPointerCapture();
}

void IGraphicsWin::ShowFolderDialog(TextBuffer& dir, PathCompletion completion) {
  RunFolderDialog(mWnd, dir);
  if (completion) completion(TextBuffer(""), dir);
  DropPointerCapture();
}

bool IGraphicsWin::ShowColorDialog(Color& color, const char* prompt,
                                   std::function<void(const Color&)> completion) {
  DropPointerCapture();
  if (!mWnd) return false;
  if (!RunColorDialog(mWnd, color, prompt)) return false;
  if (completion) completion(color);
  return true;
}

bool IGraphicsWin::ReadClipboardText(TextBuffer& str) {
  return ReadClipboardUtf8(str);
}

// Before a message box has found the main window the editor window owns what we write: a
// clipboard opened without a window cannot be written on Windows.
bool IGraphicsWin::WriteClipboardText(const char* str) {
  return WriteClipboardUtf8(mMainWnd && IsWindow(mMainWnd) ? mMainWnd : mWnd, str);
}

bool IGraphicsWin::WriteClipboardFilePath(const char* path) {
  return WriteClipboardPath(mMainWnd && IsWindow(mMainWnd) ? mMainWnd : mWnd, path);
}

bool IGraphicsWin::OpenLink(const char* url, const char* msgWindowTitle, const char* confirmMsg,
                            const char* errMsgOnFailure) {
  return OpenLinkWith(SystemShell(), mWnd, url, msgWindowTitle, confirmMsg, errMsgOnFailure);
}

bool IGraphicsWin::RevealInFileBrowser(const char* path, bool select) {
  return RevealPathWith(SystemShell(), path, select);
}

bool IGraphicsWin::DragFileOut(const char* path) {
  const bool ok = RunFileDragOut(path);
  DropPointerCapture();
  return ok;
}

} // namespace igraphics
} // namespace ifx
