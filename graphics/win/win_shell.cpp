// Clipboard, links and the file browser.
#include "graphics/win/win_services.h"

#include <cstring>
#include <cwchar>
#include <shellapi.h>
#include <shlobj.h>
#include <string>
#include <wininet.h>

#include "core/win_text.h"

namespace ifx {
namespace igraphics {

bool Utf8ToWideFixed(const char* text, wchar_t* out, int32_t units) {
  // Without a usable buffer there is nothing to empty, so this is the one failure that leaves out
  // untouched.
  if (!out || units <= 0) return false;
  out[0] = 0;
  if (!text || !*text) return true;
  // A length of -1 makes the conversion count the terminator, so it returns 0 both for invalid
  // UTF-8 and when the text and its terminator need more than units code units.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, units);
  if (n <= 0) {
    out[0] = 0;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Clipboard

bool ReadClipboardUtf8(TextBuffer& out) {
  bool ok = false;
  bool open = false;
  // The assignment inside the condition records whether the clipboard was really opened, so
  // CloseClipboard below runs once after a successful open and never otherwise.
  if (IsClipboardFormatAvailable(CF_UNICODETEXT) && (open = OpenClipboard(nullptr))) {
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
        // The block may lack a terminator: read no further than its size.
        const size_t units = GlobalSize(data) / sizeof(wchar_t);
        // The text is copied before GlobalUnlock, because the pointer may not be used after that
        // call.
        std::wstring copy(text, wcsnlen(text, units));
        GlobalUnlock(data);
        out.SetFromWide(copy.c_str());
        ok = true;
      }
    }
  }
  if (open) CloseClipboard();
  if (!ok) out.Clear();
  return ok;
}

bool WriteClipboardUtf8(HWND owner, const char* text) {
  if (!OpenClipboard(owner)) return false;
  // Null or empty text ends with an empty clipboard and a result of true.
  EmptyClipboard();
  bool set = true;
  if (text && *text) {
    WideText wide(text);
    // The byte count includes the terminator: "ab" converts to 3 units, which is 6 bytes.
    const size_t bytes = (std::wcslen(wide.Get()) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void* p = block ? GlobalLock(block) : nullptr;
    if (!p) {
      if (block) GlobalFree(block);
      CloseClipboard();
      return false;
    }
    std::memcpy(p, wide.Get(), bytes);
    GlobalUnlock(block);
    // Once the handover succeeds the system owns the block, so it is freed here only when the
    // handover fails.
    set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    if (!set) GlobalFree(block);
  }
  CloseClipboard();
  return set;
}

HGLOBAL MakeDropFilesBlock(const char* path, bool nonClient) {
  WideText wide(path);
  const size_t units = std::wcslen(wide.Get()) + 1;
  // header, the path with its terminator, the empty entry that ends the list
  const size_t bytes = sizeof(DROPFILES) + units * sizeof(wchar_t) + sizeof(wchar_t);
  // Zero-initialising the block supplies the empty entry that ends the list, so only the header
  // and the path are written. For C:\a the block is the header plus 6 units.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  auto* header = reinterpret_cast<DROPFILES*>(p);
  // pFiles is the offset of the file list from the start of the block, and here the list follows
  // the header directly.
  header->pFiles = sizeof(DROPFILES);
  header->pt.x = 0;
  header->pt.y = 0;
  header->fNC = nonClient ? TRUE : FALSE;
  header->fWide = TRUE;
  std::memcpy(p + sizeof(DROPFILES), wide.Get(), units * sizeof(wchar_t));
  GlobalUnlock(block);
  return block;
}

bool WriteClipboardPath(HWND owner, const char* path) {
  if (!path || !*path) return false; // an empty file list would only wipe the clipboard
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool set = false;
  // The block is freed only if SetClipboardData refuses it.
  if (HGLOBAL block = MakeDropFilesBlock(path, true)) {
    set = SetClipboardData(CF_HDROP, block) != nullptr;
    if (!set) GlobalFree(block);
  }
  CloseClipboard();
  return set;
}

// ---------------------------------------------------------------------------------------------
// Shell

const ShellFunctions& SystemShell() {
  static const ShellFunctions shell{InternetGetConnectedState, ShellExecuteW};
  return shell;
}

bool OpenLinkWith(const ShellFunctions& shell, HWND window, const char* url, const char* title,
                  const char* confirm, const char* error) {
  WideText wideTitle(title);
  if (confirm) {
    WideText wideConfirm(confirm);
    if (MessageBoxW(window, wideConfirm, wideTitle, MB_YESNO) != IDYES) return false;
  }
  DWORD flags = 0;
  // A null or empty URL, or a reported offline state, falls through to the error message.
  if (url && *url && shell.connected(&flags, 0)) {
    WideText wideUrl(url);
    const auto result =
        reinterpret_cast<INT_PTR>(shell.execute(window, L"open", wideUrl, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success with a value above 32. Lower values are error codes and lead to
    // the error message.
    if (result > 32) return true;
  }
  if (error) {
    WideText wideError(error);
    MessageBoxW(window, wideError, wideTitle, MB_OK);
  }
  return false;
}

bool RevealPathWith(const ShellFunctions& shell, const char* path, bool select) {
  if (!path || !*path) return false;
  wchar_t system[4096];
  // The system directory, followed by a backslash, becomes explorer's working directory.
  const UINT n = GetSystemDirectoryW(system, 4096);
  if (n < 1 || n > 258) return false;
  std::wstring dir(system, n);
  dir += L'\\';
  // explorer takes the path quoted as it is: a backslash before the closing quote would name
  // another file and, read by the usual rules, escape the quote.
  WideText widePath(path);
  // With select, C:\x\y.txt becomes /select,"C:\x\y.txt". Without it, the quoted path is passed on
  // its own.
  std::wstring params = select ? L"/select," : L"";
  params += L'"';
  params += widePath.Get();
  params += L'"';
  const auto result = reinterpret_cast<INT_PTR>(
      shell.execute(nullptr, L"open", L"explorer.exe", params.c_str(), dir.c_str(), SW_SHOWNORMAL));
  return result > 32;
}

} // namespace igraphics
} // namespace ifx
