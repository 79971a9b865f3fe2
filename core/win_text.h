// Where UTF-8 text meets Win32 (Windows only). Everything inside the system is UTF-8; these
// are the only places that speak UTF-16 to the system.
//
//   WideText(text)                  UTF-16 copy of a UTF-8 text for one wide call ("" on failure).
//   TextBuffer::SetFromWide(text)   UTF-16 back to UTF-8 (declared in core/buffers.h).
//   Utf8ToWideTemp(...)             into the caller's stack buffer when it fits, else onto the
//                                   heap; free with FreeWideTemp. Null when conversion fails.
//   AddLongPathPrefix(path, cap)    a path whose absolute form has 256 characters or more becomes
//                                   that form ("..", "." and "/" resolved, the current folder
//                                   put in front) with "\\?\" or "\\?\UNC\"; others stay.
//
// UTF-8 wrappers: the narrow (A) call when every text is ASCII and paths are short, else the
// wide (W) call with converted texts and long-path prefixes; the narrow call again when a
// conversion fails. Text results are always fetched wide and returned as UTF-8.
//
//   SubclassWindowForUtf8(window)   lets narrow code add, find and read UTF-8 items of a list
//                                   or combo box (and its edit field) in full Unicode.
#pragma once

#include "core/buffers.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <windows.h>

namespace ifx {

class WideText {
public:
  explicit WideText(const char* text);
  const wchar_t* Get() const { return mBuf.Data() ? static_cast<const wchar_t*>(mBuf.Data()) : L""; }
  operator const wchar_t*() const { return Get(); }

private:
  GrowableBuffer mBuf{4096};
};

enum : int32_t {
  kWideTempLongPath = 1, // leave room for and apply the long-path prefix
};

// stackCapacity in characters. Returns stack, a heap block or null.
wchar_t* Utf8ToWideTemp(const char* text, wchar_t* stack, int32_t stackCapacity, int32_t flags);
void FreeWideTemp(wchar_t* text, const wchar_t* stack);

// capacity: characters the buffer holds, at least LongPathCapacity(path). Paths already
// prefixed stay as they are. False (path unchanged) when the path cannot be made absolute or
// the result would not fit.
bool AddLongPathPrefix(wchar_t* path, size_t capacity);
// Characters, terminator included, that AddLongPathPrefix may need for the path.
size_t LongPathCapacity(const wchar_t* path);

BOOL MakeDirectoryUtf8(const char* path, LPSECURITY_ATTRIBUTES security = nullptr);
UINT ReadIniIntUtf8(const char* section, const char* key, INT defaultValue, const char* file);
// Returns the length in bytes of the UTF-8 text written to out (always terminated).
DWORD ReadIniStringUtf8(const char* section, const char* key, const char* defaultValue, char* out,
                        DWORD outSize, const char* file);
// New files start as UTF-16 so that values outside the ANSI code page survive.
BOOL WriteIniStringUtf8(const char* section, const char* key, const char* value, const char* file);
HMODULE LoadModuleUtf8(const char* path);
int ShowMessageBoxUtf8(HWND owner, const char* text, const char* title, UINT type);
// out receives the folder in UTF-8 (outSize bytes); false when there is none.
bool GetSpecialFolderUtf8(HWND owner, char* out, int32_t outSize, int csidl, bool create);
FILE* OpenFileUtf8(const char* path, const char* mode);
int StatFileUtf8(const char* path, struct _stat64* status);
// Returns the length in bytes of the result, 0 when it does not fit.
size_t FormatTimeUtf8(char* out, size_t outSize, const char* format, const struct tm* time);

void SubclassWindowForUtf8(HWND window);
LRESULT CALLBACK Utf8SubclassWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace ifx
