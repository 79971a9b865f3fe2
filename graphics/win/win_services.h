// Native Windows services behind the editor window: popup menus, message boxes, file, folder
// and colour dialogs, the clipboard, links and the file browser (Windows only, UI thread).
// The editor window's overrides of IGraphics are thin wrappers over these, which take the
// windows they need as arguments so that each one can run on its own.
//
//   Utf8ToWideFixed(text, out, units)   UTF-8 into a fixed UTF-16 buffer; "" when it does not fit
//   BuildNativeMenu(menu, blocks)       HMENU for a menu tree; blocks map command ids to menus
//   FindMenuCommand(blocks, id, idx)    the menu and item index of a command id (null: none)
//   TrackNativeMenu(window, menu, x, y) shows the menu at client pixel (x, y); the chosen menu
//   FindMainWindow(...)                 the process's main window (owner of message boxes)
//   RunMessageBox / RunFileDialog / RunFolderDialog / RunColorDialog   modal dialogs
//   ReadClipboardUtf8 / WriteClipboardUtf8 / WriteClipboardPath          clipboard text, CF_HDROP
//   OpenLinkWith / RevealPathWith       shell services through a replaceable ShellFunctions
#pragma once

#include <cstdint>
#include <vector>
#include <windows.h>

#include "core/buffers.h"
#include "graphics/graphics_types.h"
#include "graphics/popup_menu.h"

namespace ifx {
namespace igraphics {

// ---- Text --------------------------------------------------------------------------------

// Converts into out (units code units with the terminator). When the text does not fit or is
// not valid UTF-8, out receives "" and the result is false. A null text gives "" and true.
bool Utf8ToWideFixed(const char* text, wchar_t* out, int32_t units);

// ---- Popup menus ---------------------------------------------------------------------------

// One menu of a built tree: its items have the command ids first .. first + count - 1.
struct NativeMenuBlock {
  int32_t first = 0;
  int32_t count = 0;
  IPopupMenu* menu = nullptr;
};

// Builds the tree depth first: the root takes ids 0..n-1, each submenu the next free block
// when its item is reached. A submenu that cannot be built (or that would contain itself)
// leaves its item out. Null when the root cannot be created.
HMENU BuildNativeMenu(IPopupMenu& menu, std::vector<NativeMenuBlock>& blocks);
// The label the native menu shows for item index: number prefix applied, "&" doubled.
void NativeMenuLabel(const IPopupMenu& menu, int32_t index, TextBuffer& out);
IPopupMenu* FindMenuCommand(const std::vector<NativeMenuBlock>& blocks, int32_t id, int32_t& index);
// Builds, shows (modal) and destroys the menu; the chosen item is stored in its menu and that
// menu's completion is called. Returns the menu of the chosen item, or null.
IPopupMenu* TrackNativeMenu(HWND window, IPopupMenu& menu, int32_t x, int32_t y);

// ---- Message boxes and dialogs -------------------------------------------------------------

// Where message boxes hang. Once found the main window is kept (mainWindow). With a parent it
// is the parent's topmost ancestor, whose class name is remembered; without one, the first
// top-level window of this process with the remembered class name.
HWND FindMainWindow(HWND& mainWindow, HWND parent, TextBuffer& className, DWORD& processId);
int32_t RunMessageBox(HWND owner, const char* text, const char* caption, int32_t type);

// action 1 saves, anything else opens; ext lists extensions separated by blanks ("png jpg").
// Confirmed: fileName = the full path, folder = its drive and directory with the final
// backslash; true. Cancelled or refused (no window, an unusable extension list): fileName
// emptied, false.
bool RunFileDialog(HWND owner, TextBuffer& fileName, TextBuffer& folder, int32_t action, const char* ext);
// Confirmed: folder = the chosen folder with a final backslash, true. Otherwise folder emptied.
bool RunFolderDialog(HWND owner, TextBuffer& folder);
// Confirmed: red, green and blue replaced (alpha kept), true. The 16 custom colours are kept
// from one dialog to the next.
bool RunColorDialog(HWND owner, Color& color, const char* prompt);

// ---- Clipboard -----------------------------------------------------------------------------

bool ReadClipboardUtf8(TextBuffer& out);
// owner must be a window: a clipboard opened without one cannot be written on Windows.
bool WriteClipboardUtf8(HWND owner, const char* text);
bool WriteClipboardPath(HWND owner, const char* path);
// A DROPFILES block (GMEM_MOVEABLE | GMEM_ZEROINIT) listing the one path, wide; null on failure.
HGLOBAL MakeDropFilesBlock(const char* path, bool nonClient);

// ---- Shell ---------------------------------------------------------------------------------

struct ShellFunctions {
  BOOL(WINAPI* connected)(LPDWORD flags, DWORD reserved);
  HINSTANCE(WINAPI* execute)(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show);
};
// wininet's connection state and shell32's ShellExecuteW.
const ShellFunctions& SystemShell();

// Asks (confirm not null), checks the connection, opens the URL; shows error (when given)
// whenever the link could not be opened.
bool OpenLinkWith(const ShellFunctions& shell, HWND window, const char* url, const char* title,
                  const char* confirm, const char* error);
// Opens the path in explorer.exe, selecting it when select is true.
bool RevealPathWith(const ShellFunctions& shell, const char* path, bool select);

} // namespace igraphics
} // namespace ifx
