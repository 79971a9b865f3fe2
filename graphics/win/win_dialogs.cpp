// Modal dialogs: message box, file open/save, folder and colour.
#include "graphics/win/win_services.h"

#include <commdlg.h>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ole2.h>
#include <shlobj.h>
#include <string>

#include "core/win_text.h"

namespace ifx {
namespace igraphics {

// ---------------------------------------------------------------------------------------------
// Message box

namespace {

// Carries the process id and class name into EnumWindows through lParam and the matching window
// back out.
struct MainWindowSearch {
  DWORD processId;
  const wchar_t* className;
  HWND found;
};

// Returning TRUE continues the enumeration; FALSE stops at the first top-level window of this
// process whose class name matches exactly.
BOOL CALLBACK FindProcessWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<MainWindowSearch*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->processId) return TRUE;
  wchar_t name[128];
  if (GetClassNameW(window, name, 128) <= 0 || std::wcscmp(name, search->className) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

} // namespace

// The first call with a parent walks up to its root window, caches it and records its class name;
// later calls without a parent find a window of that class in this process. processId receives the
// current process id only on that search path.
HWND FindMainWindow(HWND& mainWindow, HWND parent, TextBuffer& className, DWORD& processId) {
  // A host may have closed the window we found earlier; a dead owner makes MessageBoxW fail.
  if (mainWindow && !IsWindow(mainWindow)) mainWindow = nullptr;
  if (mainWindow) return mainWindow;
  if (parent) {
    HWND top = parent;
    while (HWND up = GetParent(top))
      top = up;
    mainWindow = top;
    wchar_t name[128];
    if (GetClassNameW(top, name, 128) > 0)
      className.SetFromWide(name);
    else
      className.Clear();
  } else if (!className.Empty()) {
    processId = GetCurrentProcessId();
    WideText name(className.Get());
    MainWindowSearch search{processId, name.Get(), nullptr};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    mainWindow = search.found;
  }
  return mainWindow;
}

// Texts arrive as UTF-8; type is passed through as MessageBoxW flags, and its result, 0 on
// failure, is returned as is.
int32_t RunMessageBox(HWND owner, const char* text, const char* caption, int32_t type) {
  WideText wideText(text);
  WideText wideCaption(caption);
  return MessageBoxW(owner, wideText, wideCaption, static_cast<UINT>(type));
}

// ---------------------------------------------------------------------------------------------
// File and folder dialogs

namespace {

constexpr int32_t kPathUnits = 260;
// Cap in wide units on the whole filter list, both double-null terminators included.
constexpr int32_t kFilterUnits = 256;
constexpr size_t kMaxDefaultExtChars = 15;

// "png jpg" -> "*.png;*.jpg" and "png". False when the list cannot be used as given.
bool MakeFilter(const char* ext, std::wstring& filter, std::wstring& defaultExt) {
  filter.clear();
  defaultExt.clear();
  if (!ext || !*ext) return true;
  WideText wide(ext);
  std::wstring pattern;
  bool first = true;
  for (const wchar_t* s = wide.Get(); *s;) {
    while (*s == L' ')
      ++s;
    const wchar_t* start = s;
    while (*s && *s != L' ')
      ++s;
    // Reached only after trailing spaces, when nothing is left to read.
    if (s == start) break;
    if (first) defaultExt.assign(start, s);
    if (!first) pattern += L';';
    pattern += L"*.";
    pattern.append(start, s);
    first = false;
  }
  if (pattern.empty()) return true;
  if (defaultExt.size() > kMaxDefaultExtChars) return false;
  // pattern, terminator, pattern, two terminators
  if (2 * (pattern.size() + 1) + 1 > static_cast<size_t>(kFilterUnits)) return false;
  filter = pattern;
  filter += L'\0';
  filter += pattern;
  filter += L'\0';
  return true;
}

} // namespace

// Action 1 opens a save dialog, any other value an open dialog. fileName seeds the dialog and
// receives the chosen path; folder seeds the start folder and receives the chosen folder. On
// cancel or failure fileName is cleared and folder is left as it was.
bool RunFileDialog(HWND owner, TextBuffer& fileName, TextBuffer& folder, int32_t action, const char* ext) {
  std::wstring filter, defaultExt;
  if (!owner || !MakeFilter(ext, filter, defaultExt)) {
    fileName.Clear();
    return false;
  }
  wchar_t file[kPathUnits];
  Utf8ToWideFixed(fileName.Get(), file, kPathUnits);
  WideText initialDir(folder.Get());

  OPENFILENAMEW ofn;
  std::memset(&ofn, 0, sizeof(ofn));
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kPathUnits;
  // initialDir is a local that outlives the dialog call, so the pointer stays valid throughout.
  ofn.lpstrInitialDir = folder.Empty() ? nullptr : initialDir.Get();
  if (!filter.empty()) {
    ofn.lpstrFilter = filter.c_str(); // the string's own terminator ends the list
    ofn.lpstrDefExt = defaultExt.c_str();
  }
  BOOL ok;
  if (action == 1) {
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    ok = GetSaveFileNameW(&ofn);
  } else {
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ok = GetOpenFileNameW(&ofn);
  }
  if (!ok) {
    fileName.Clear();
    return false;
  }
  file[kPathUnits - 1] = 0;
  fileName.SetFromWide(file);
  wchar_t drive[3];
  wchar_t dir[kPathUnits];
  // The directory part keeps its trailing separator: "C:\a\b.txt" gives "C:" and "\a\", so folder
  // becomes "C:\a\". If splitting fails, folder is kept.
  if (_wsplitpath_s(file, drive, 3, dir, kPathUnits, nullptr, 0, nullptr, 0) == 0) {
    std::wstring f = drive;
    f += dir;
    folder.SetFromWide(f.c_str());
  }
  return true;
}

// On success folder ends with a backslash; cancelling or choosing an item with no file-system path
// clears it.
bool RunFolderDialog(HWND owner, TextBuffer& folder) {
  wchar_t display[kPathUnits] = {};
  BROWSEINFOW bi;
  std::memset(&bi, 0, sizeof(bi));
  bi.hwndOwner = owner;
  bi.pszDisplayName = display;
  bi.lpszTitle = L"Choose a Directory";
  bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;

  // Balance only our own initialisation: a host's COM set-up must survive us.
  const bool oleReady = SUCCEEDED(OleInitialize(nullptr));
  // SUCCEEDED also counts S_FALSE for an already initialised thread, which adds a reference that
  // OleUninitialize must balance; a failed call is not balanced.
  bool ok = false;
  if (LPITEMIDLIST items = SHBrowseForFolderW(&bi)) {
    wchar_t path[kPathUnits] = {};
    if (SHGetPathFromIDListW(items, path)) {
      path[kPathUnits - 1] = 0;
      std::wstring f = path;
      if (f.empty() || f.back() != L'\\') f += L'\\';
      folder.SetFromWide(f.c_str());
      ok = true;
    }
    // The item list is allocated by the shell and must be freed with the COM allocator.
    CoTaskMemFree(items);
  }
  if (!ok) folder.Clear();
  if (oleReady) OleUninitialize();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Colour dialog

namespace {

// Static, so custom colours the user defines persist across dialogs for the whole process; they
// start white.
COLORREF gCustomColors[16] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
                              0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF,
                              0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};

// Clamps to a byte: 300 becomes 255, -5 becomes 0.
BYTE Channel(int32_t v) {
  return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// During WM_INITDIALOG, lParam is the CHOOSECOLORW passed in; the prompt becomes the window title
// and the registered message selects the initial colour. Returning 0 keeps the dialog's default
// handling.
UINT_PTR CALLBACK ColorHook(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_INITDIALOG || !lParam) return 0;
  const auto* cc = reinterpret_cast<const CHOOSECOLORW*>(lParam);
  if (!cc->lCustData) return 0;
  SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(cc->lCustData));
  static const UINT setRgb = RegisterWindowMessageW(L"commdlg_SetRGBColor");
  SendMessageW(dialog, setRgb, 0, static_cast<LPARAM>(cc->rgbResult));
  return 0;
}

} // namespace

// Without an owner, or when the user cancels, false is returned and color is untouched; on success
// only R, G and B are written.
bool RunColorDialog(HWND owner, Color& color, const char* prompt) {
  if (!owner) return false;
  WideText widePrompt(prompt);
  CHOOSECOLORW cc;
  std::memset(&cc, 0, sizeof(cc));
  cc.lStructSize = sizeof(cc);
  cc.hwndOwner = owner;
  cc.rgbResult = RGB(Channel(color.R), Channel(color.G), Channel(color.B));
  cc.lpCustColors = gCustomColors;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK | CC_SOLIDCOLOR | CC_ANYCOLOR;
  // widePrompt lives until ChooseColorW returns, so the hook's pointer stays valid.
  cc.lCustData = (prompt && *prompt) ? reinterpret_cast<LPARAM>(widePrompt.Get()) : 0;
  cc.lpfnHook = ColorHook;
  if (!ChooseColorW(&cc)) return false;
  color.R = GetRValue(cc.rgbResult);
  color.G = GetGValue(cc.rgbResult);
  color.B = GetBValue(cc.rgbResult);
  return true;
}

} // namespace igraphics
} // namespace ifx
