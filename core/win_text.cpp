/*
 * Bridges UTF-8 text to the Win32 API. WideText and TextBuffer convert between UTF-8 and UTF-16.
 * Utf8ToWideTemp converts into the caller's stack buffer or a heap one, optionally as an absolute
 * path with the long-path prefix, and FreeWideTemp frees only the heap case. Each wrapper calls
 * the ANSI function when its texts hold no multi-byte sequence and its path is short; otherwise it
 * converts through WideArg and calls the wide function, and it falls back to ANSI when a
 * conversion fails. List and combo boxes are subclassed so UTF-8 items are stored wide and read
 * back as UTF-8.
 */
#include "core/win_text.h"

#include "core/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <shlobj.h>

namespace ifx {

// ---------------------------------------------------------------------------------------------
// Conversions

// The conversions terminate the result themselves: an invalid sequence at the end of the input
// can swallow the terminator.
WideText::WideText(const char* text) {
  // The first call returns the size in UTF-16 units including the terminator, or 0 on failure,
  // which leaves an empty text in a one-unit buffer.
  int n = text ? MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0) : 0;
  if (n < 0) n = 0;
  const int32_t bytes = (n + 1) * static_cast<int32_t>(sizeof(wchar_t));
  mBuf.Resize(bytes);
  // When the resize did not take, the buffer is released and nothing is written.
  if (mBuf.Size() != bytes) {
    mBuf.Free();
    return;
  }
  wchar_t* w = static_cast<wchar_t*>(mBuf.Data());
  w[0] = 0;
  // If the second conversion does not fill exactly n units, the text is emptied.
  if (n > 0 && MultiByteToWideChar(CP_UTF8, 0, text, -1, w, n) != n) w[0] = 0;
  w[n] = 0;
}

void TextBuffer::SetFromWide(const wchar_t* text) {
  // n counts the UTF-8 bytes including the terminator; 0 means a null or unconvertible text, which
  // becomes empty.
  const int n = text ? WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
  if (n <= 0) {
    Set("");
    return;
  }
  mBuf.Resize(n + 1);
  if (mBuf.Size() != n + 1 ||
      WideCharToMultiByte(CP_UTF8, 0, text, -1, static_cast<char*>(mBuf.Data()), n, nullptr, nullptr) != n) {
    Set("");
    return;
  }
  char* s = static_cast<char*>(mBuf.Data());
  s[n] = 0;
  // Trims the buffer to the string plus its terminator. For example, "abc" gives n = 4 and a
  // 5-byte buffer, which shrinks to 4.
  mBuf.Resize(static_cast<int32_t>(std::strlen(s)) + 1);
}

wchar_t* Utf8ToWideTemp(const char* text, wchar_t* stack, int32_t stackCapacity, int32_t flags) {
  if (!text) return nullptr;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  // The stack buffer is used only when it holds n units plus the extra terminator; for example, n
  // = 1024 with capacity 1024 goes to the heap.
  wchar_t* w = (stack && n + 1 <= stackCapacity)
                   ? stack
                   : static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * (n + 1)));
  if (!w) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, w, n) != n) {
    FreeWideTemp(w, stack);
    return nullptr;
  }
  w[n] = 0;
  if (flags & kWideTempLongPath) {
    // The absolute, prefixed form can be longer than the text: it gets a buffer of its own.
    size_t capacity = static_cast<size_t>(n) + 1;
    // A text in the stack buffer may grow to the whole stack capacity, so the prefix often fits
    // without a new allocation.
    if (w == stack) capacity = static_cast<size_t>(stackCapacity);
    const size_t need = LongPathCapacity(w);
    // When the absolute, prefixed form needs more room, the text moves to a heap buffer of that
    // size before the old buffer is released.
    if (need > capacity) {
      wchar_t* bigger = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * need));
      if (!bigger) {
        FreeWideTemp(w, stack);
        return nullptr;
      }
      std::memcpy(bigger, w, sizeof(wchar_t) * (n + 1));
      FreeWideTemp(w, stack);
      w = bigger;
      capacity = need;
    }
    // The result is not checked: when prefixing fails, the converted text is returned unchanged.
    AddLongPathPrefix(w, capacity);
  }
  return w;
}

void FreeWideTemp(wchar_t* text, const wchar_t* stack) {
  // Only a pointer other than the caller's stack buffer came from malloc; null is ignored.
  if (text && text != stack) std::free(text);
}

namespace {

constexpr size_t kLongPath = 256;
constexpr size_t kMostPrefix = 6; // "\\?\UNC\" in place of the two leading backslashes

bool IsPrefixed(const wchar_t* path) {
  return path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

} // namespace

size_t LongPathCapacity(const wchar_t* path) {
  if (!path) return 0;
  const size_t own = std::wcslen(path) + 1;
  if (IsPrefixed(path)) return own;
  const DWORD full = GetFullPathNameW(path, 0, nullptr, nullptr);
  // Without a buffer, GetFullPathNameW returns the size including the terminator. Six more units
  // cover the largest growth, the UNC rewrite; for example, a full size of 300 asks for 306.
  return std::max(own, static_cast<size_t>(full) + kMostPrefix);
}

bool AddLongPathPrefix(wchar_t* path, size_t capacity) {
  if (!path) return false;
  if (IsPrefixed(path)) return true;
  // "\\?\" turns off every interpretation of the path ("..", ".", "/", the current folder):
  // the path is made absolute first.
  const DWORD need = GetFullPathNameW(path, 0, nullptr, nullptr);
  // A zero size means the path could not be resolved; it is left as it is and false is returned.
  if (need == 0) return false;
  wchar_t* full = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * need));
  if (!full) return false;
  const DWORD len = GetFullPathNameW(path, need, full, nullptr);
  // The second call succeeded only if its length, without the terminator, stayed below the size
  // asked for.
  bool ok = len > 0 && len < need;
  // Only full paths of 256 units or more are rewritten; a shorter one stays exactly as given,
  // relative or not, and the result is true.
  if (ok && len >= kLongPath) {
    // Or-ing 0x20 lower-cases an ASCII letter, so one range test covers both cases of a drive
    // letter.
    const wchar_t letter = static_cast<wchar_t>(full[0] | 0x20);
    const wchar_t* prefix = nullptr;
    const wchar_t* rest = full;
    if (letter >= L'a' && letter <= L'z' && full[1] == L':') {
      prefix = L"\\\\?\\";
    } else if (full[0] == L'\\' && full[1] == L'\\') {
      prefix = L"\\\\?\\UNC\\";
      // The two leading backslashes are replaced by the prefix, so \\srv\share becomes
      // \\?\UNC\srv\share.
      rest = full + 2;
    }
    // A full path that is neither drive- nor UNC-rooted stays unchanged, and the result is true.
    if (prefix) {
      const size_t p = std::wcslen(prefix), r = std::wcslen(rest);
      // When the prefix, the rest and the terminator exceed capacity, path is left untouched and
      // false is returned.
      ok = p + r + 1 <= capacity;
      if (ok) {
        std::memcpy(path, prefix, sizeof(wchar_t) * p);
        std::memcpy(path + p, rest, sizeof(wchar_t) * (r + 1));
        // Prefixed paths are taken literally: forward slashes would not separate folders.
        for (wchar_t* c = path + p; *c; ++c)
          if (*c == L'/') *c = L'\\';
      }
    }
  }
  std::free(full);
  return ok;
}

namespace {

// One text argument of a wide call; a null text stays null.
class WideArg {
public:
  // A null text stays null and counts as converted; a text that fails to convert leaves mText
  // null, and Ok reports that.
  WideArg(const char* text, bool path) : mNull(!text) {
    if (text) mText = Utf8ToWideTemp(text, mStack, 1024, path ? kWideTempLongPath : 0);
  }
  ~WideArg() { FreeWideTemp(mText, mStack); }
  WideArg(const WideArg&) = delete;
  WideArg& operator=(const WideArg&) = delete;
  bool Ok() const { return mNull || mText; }
  const wchar_t* Get() const { return mText; }

private:
  // Each instance carries 1024 wide units of its own for short texts.
  wchar_t mStack[1024];
  wchar_t* mText = nullptr;
  bool mNull;
};

bool Narrow(const char* text) {
  // True for null, pure ASCII and invalid UTF-8: whenever there is no well-formed multi-byte
  // sequence to keep.
  return Utf8NeedsWide(text) <= 0;
}
bool ShortPath(const char* path) {
  // A null path counts as short; 256 bytes or more send the path through the long-path conversion.
  return !path || std::strlen(path) < 256;
}

// UTF-16 into a UTF-8 buffer of outSize bytes, cut at a character boundary when it does not
// fit. Returns the bytes written without the terminator.
DWORD WideToUtf8Into(const wchar_t* w, char* out, DWORD outSize) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  TextBuffer utf8;
  utf8.SetFromWide(w);
  DWORD n = static_cast<DWORD>(utf8.GetLength());
  // When the text does not fit, the cut moves back over continuation bytes so no sequence is
  // split. For example, outSize 4 with "ab" and a 3-byte character stops after 2 bytes.
  if (n >= outSize) {
    n = outSize - 1;
    while (n > 0 && (static_cast<unsigned char>(utf8.Get()[n]) & 0xC0) == 0x80)
      --n;
  }
  std::memcpy(out, utf8.Get(), n);
  out[n] = 0;
  return n;
}

// A new profile file written wide would take the ANSI code page; one that starts with a UTF-16
// byte-order mark stays Unicode.
void CreateUnicodeProfile(const wchar_t* file) {
  // Only a file that does not exist yet is created; an existing profile keeps its encoding.
  if (!file || GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES) return;
  // CREATE_NEW fails if the file appeared meanwhile, so an existing file is not overwritten.
  HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const unsigned char bom[2] = {0xFF, 0xFE};
  DWORD written = 0;
  WriteFile(h, bom, 2, &written, nullptr);
  CloseHandle(h);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Wrappers

BOOL MakeDirectoryUtf8(const char* path, LPSECURITY_ATTRIBUTES security) {
  // Narrow texts and a short path go straight to the ANSI call.
  if (Narrow(path) && ShortPath(path)) return CreateDirectoryA(path, security);
  WideArg w(path, true);
  // If the conversion fails, the ANSI call still gets the original text.
  if (!w.Ok()) return CreateDirectoryA(path, security);
  return CreateDirectoryW(w.Get(), security);
}

UINT ReadIniIntUtf8(const char* section, const char* key, INT defaultValue, const char* file) {
  if (Narrow(section) && Narrow(key) && Narrow(file) && ShortPath(file))
    return GetPrivateProfileIntA(section, key, defaultValue, file);
  WideArg s(section, false), k(key, false), f(file, true);
  if (!s.Ok() || !k.Ok() || !f.Ok()) return GetPrivateProfileIntA(section, key, defaultValue, file);
  return GetPrivateProfileIntW(s.Get(), k.Get(), defaultValue, f.Get());
}

DWORD ReadIniStringUtf8(const char* section, const char* key, const char* defaultValue, char* out,
                        DWORD outSize, const char* file) {
  if (!out || outSize == 0) return 0;
  // Always wide: the value itself may lie outside the ANSI code page.
  WideArg s(section, false), k(key, false), d(defaultValue ? defaultValue : "", false), f(file, true);
  if (s.Ok() && k.Ok() && d.Ok() && f.Ok()) {
    wchar_t stack[1024];
    // The wide buffer has as many units as out has bytes; above 1024 it comes from the heap, which
    // FreeWideTemp frees.
    wchar_t* w = outSize <= 1024 ? stack : static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * outSize));
    if (w) {
      w[0] = 0;
      GetPrivateProfileStringW(s.Get(), k.Get(), d.Get(), w, outSize, f.Get());
      // One UTF-16 unit can take up to three UTF-8 bytes, so the value is cut at a character
      // boundary to fit outSize bytes.
      const DWORD n = WideToUtf8Into(w, out, outSize);
      FreeWideTemp(w, stack);
      return n;
    }
  }
  // Reached when a text could not be converted or the heap buffer could not be had.
  return GetPrivateProfileStringA(section, key, defaultValue, out, outSize, file);
}

BOOL WriteIniStringUtf8(const char* section, const char* key, const char* value, const char* file) {
  WideArg f(file, true);
  // The file is created ahead of both branches, so the ANSI write below also lands in a UTF-16
  // file.
  if (f.Ok() && section && key && value) CreateUnicodeProfile(f.Get()); // not just to delete
  if (Narrow(section) && Narrow(key) && Narrow(value) && Narrow(file) && ShortPath(file))
    return WritePrivateProfileStringA(section, key, value, file);
  WideArg s(section, false), k(key, false), v(value, false);
  if (!s.Ok() || !k.Ok() || !v.Ok() || !f.Ok()) return WritePrivateProfileStringA(section, key, value, file);
  return WritePrivateProfileStringW(s.Get(), k.Get(), v.Get(), f.Get());
}

HMODULE LoadModuleUtf8(const char* path) {
  if (Narrow(path) && ShortPath(path)) return LoadLibraryA(path);
  WideArg w(path, true);
  if (!w.Ok()) return LoadLibraryA(path);
  return LoadLibraryW(w.Get());
}

int ShowMessageBoxUtf8(HWND owner, const char* text, const char* title, UINT type) {
  // No path is involved, so only the two texts decide between ANSI and wide.
  if (Narrow(text) && Narrow(title)) return MessageBoxA(owner, text, title, type);
  WideArg t(text, false), c(title, false);
  if (!t.Ok() || !c.Ok()) return MessageBoxA(owner, text, title, type);
  return MessageBoxW(owner, t.Get(), c.Get(), type);
}

bool GetSpecialFolderUtf8(HWND owner, char* out, int32_t outSize, int csidl, bool create) {
  if (!out || outSize <= 0) return false;
  out[0] = 0;
  wchar_t w[MAX_PATH + 1] = {0};
  // The wide result is used only if it converts to non-empty UTF-8 that fits out; otherwise the
  // ANSI call is tried.
  if (SHGetSpecialFolderPathW(owner, w, csidl, create ? TRUE : FALSE) &&
      WideToUtf8Into(w, out, static_cast<DWORD>(outSize)) > 0)
    return true;
  char a[MAX_PATH + 1] = {0};
  if (!SHGetSpecialFolderPathA(owner, a, csidl, create ? TRUE : FALSE)) return false;
  const size_t n = std::strlen(a);
  // An ANSI path that does not fit out gives false; an empty one is copied but also gives false.
  if (n >= static_cast<size_t>(outSize)) return false;
  std::memcpy(out, a, n + 1);
  return n > 0;
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  if (Narrow(path) && ShortPath(path)) return std::fopen(path, mode);
  // _wfopen takes the mode wide as well.
  WideArg p(path, true), m(mode, false);
  if (!p.Ok() || !m.Ok()) return std::fopen(path, mode);
  return _wfopen(p.Get(), m.Get());
}

int StatFileUtf8(const char* path, struct _stat64* status) {
  if (!path || !status) return -1;
  if (Narrow(path) && ShortPath(path)) return _stat64(path, status);
  WideArg p(path, true);
  if (!p.Ok()) return _stat64(path, status);
  return _wstat64(p.Get(), status);
}

size_t FormatTimeUtf8(char* out, size_t outSize, const char* format, const struct tm* time) {
  if (!out || outSize == 0) return 0;
  out[0] = 0;
  if (!format || !time) return 0;
  // Each conversion is formatted wide on its own (month and zone names may lie outside the ANSI
  // code page); the text between them is copied as it is, since the runtime library may stop
  // at characters its locale does not know.
  TextBuffer result;
  const char* s = format;
  while (*s) {
    const char* literal = s;
    while (*s && *s != '%')
      ++s;
    // Literal text between conversions is appended byte for byte.
    if (s > literal) result.Insert(result.GetLength(), literal, static_cast<int32_t>(s - literal), 0);
    if (!*s) break;
    wchar_t conversion[4] = {L'%', 0, 0, 0};
    int len = 1;
    // A '#' flag is kept only when a character follows it; for example, "%#d" becomes the wide
    // conversion %#d and advances s by 3.
    if (s[1] == '#' && s[2]) conversion[len++] = L'#';
    // A trailing '%' or one followed by a non-ASCII byte is copied as a plain '%', and scanning
    // resumes at the next byte.
    if (!s[len] || static_cast<unsigned char>(s[len]) >= 0x80) { // not a conversion
      result.Insert(result.GetLength(), "%", 1, 0);
      ++s;
      continue;
    }
    conversion[len] = static_cast<wchar_t>(s[len]);
    s += len + 1;
    wchar_t w[256];
    // wcsftime returns 0 when the result is empty or does not fit 256 units, and then the piece is
    // empty.
    const size_t n = std::wcsftime(w, 256, conversion, time);
    w[n < 256 ? n : 255] = 0;
    TextBuffer piece;
    piece.SetFromWide(w);
    result.Append(piece.Get());
  }
  const size_t n = static_cast<size_t>(result.GetLength());
  // Unless the whole result fits with its terminator, 0 is returned and out stays empty.
  if (n + 1 > outSize) return 0;
  std::memcpy(out, result.Get(), n + 1);
  return n;
}

// ---------------------------------------------------------------------------------------------
// List and combo boxes with UTF-8 items

namespace {

// Window property names under which the procedures from before subclassing are kept, one from each
// getter.
const wchar_t kOldProc[] = L"Utf8OldProc";
const wchar_t kOldProcW[] = L"Utf8OldProcW";
constexpr UINT kUtf8Bit = 0x8000; // LB_GETTEXT / LB_GETTEXTLEN ask for UTF-8 with this bit

void Install(HWND window, WNDPROC proc) {
  const LONG_PTR oldA = GetWindowLongPtrA(window, GWLP_WNDPROC);
  const LONG_PTR oldW = GetWindowLongPtrW(window, GWLP_WNDPROC);
  SetPropW(window, kOldProc, reinterpret_cast<HANDLE>(oldA));
  SetPropW(window, kOldProcW, reinterpret_cast<HANDLE>(oldW));
  // The replacement is set through the ANSI setter, so the new procedure receives message texts as
  // char strings.
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

LRESULT Restore(HWND window, WNDPROC oldW, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The wide procedure is put back and both properties removed before the original handles
  // WM_NCDESTROY.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldW));
  RemovePropW(window, kOldProc);
  RemovePropW(window, kOldProcW);
  return CallWindowProcW(oldW, window, msg, wParam, lParam);
}

// Owner-drawn boxes without strings carry item data, not text, in lParam.
bool HoldsStrings(HWND window, bool comboMessage) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  if (comboMessage)
    return !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
  return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}

// Reads item `index` through the wide procedure; null when there is none. Free with std::free.
wchar_t* GetItemWide(WNDPROC oldW, HWND window, UINT textMsg, UINT lengthMsg, WPARAM index, LRESULT* result) {
  // The length excludes the terminator; a negative error is handed back through result.
  const LRESULT len = CallWindowProcW(oldW, window, lengthMsg, index, 0);
  *result = len;
  if (len < 0) return nullptr;
  // calloc of len + 1 units leaves room for the terminator written below.
  wchar_t* w = static_cast<wchar_t*>(std::calloc(static_cast<size_t>(len) + 1, sizeof(wchar_t)));
  if (!w) {
    *result = -1;
    return nullptr;
  }
  *result = CallWindowProcW(oldW, window, textMsg, index, reinterpret_cast<LPARAM>(w));
  if (*result < 0) {
    std::free(w);
    return nullptr;
  }
  w[len] = 0;
  return w;
}

// Hands the window's wide procedure the text converted to UTF-16; false when it cannot be converted.
bool CallWithWideText(WNDPROC oldW, HWND window, UINT msg, WPARAM wParam, const char* text, LRESULT* result) {
  wchar_t stack[1024];
  wchar_t* w = Utf8ToWideTemp(text, stack, 1024, 0);
  if (!w) return false;
  *result = CallWindowProcW(oldW, window, msg, wParam, reinterpret_cast<LPARAM>(w));
  FreeWideTemp(w, stack);
  return true;
}

LRESULT CALLBACK Utf8EditProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  const WNDPROC oldA = reinterpret_cast<WNDPROC>(GetPropW(window, kOldProc));
  const WNDPROC oldW = reinterpret_cast<WNDPROC>(GetPropW(window, kOldProcW));
  // Without both stored procedures, the default ANSI procedure answers.
  if (!oldA || !oldW) return DefWindowProcA(window, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) return Restore(window, oldW, msg, wParam, lParam);

  const char* text = reinterpret_cast<const char*>(lParam);
  // Only non-empty WM_SETTEXT texts are examined; everything else goes to the ANSI procedure
  // unchanged.
  if (msg == WM_SETTEXT && text && text[0]) {
    // The combo box hands its edit field the selected item squeezed through the ANSI code page:
    // recognise it and set the item's full text instead.
    const HWND combo = GetParent(window);
    const WNDPROC comboW = combo ? reinterpret_cast<WNDPROC>(GetPropW(combo, kOldProcW)) : nullptr;
    if (comboW) {
      const LRESULT sel = CallWindowProcW(comboW, combo, CB_GETCURSEL, 0, 0);
      LRESULT r = -1;
      wchar_t* item = sel >= 0 ? GetItemWide(comboW, combo, CB_GETLBTEXT, CB_GETLBTEXTLEN, sel, &r) : nullptr;
      if (item) {
        TextBuffer utf8;
        utf8.SetFromWide(item);
        // The text counts as the selected item when it equals either the item's UTF-8 form or the
        // item converted to the ANSI code page.
        bool same = Utf8Compare(utf8.Get(), text) == 0;
        if (!same) {
          const int n = WideCharToMultiByte(CP_ACP, 0, item, -1, nullptr, 0, nullptr, nullptr);
          char* ansi = n > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(n))) : nullptr;
          if (ansi && WideCharToMultiByte(CP_ACP, 0, item, -1, ansi, n, nullptr, nullptr) == n)
            same = std::strcmp(ansi, text) == 0;
          std::free(ansi);
        }
        if (same) {
          // The item's UTF-16 text is set directly, so characters outside the ANSI code page
          // survive.
          const LRESULT result = CallWindowProcW(oldW, window, msg, wParam, reinterpret_cast<LPARAM>(item));
          std::free(item);
          return result;
        }
        std::free(item);
      }
    }
    LRESULT result = 0;
    // Any other text goes wide only when it looks like UTF-8; otherwise it is passed on as ANSI.
    if (Utf8LooksLikeUtf8(text) && CallWithWideText(oldW, window, msg, wParam, text, &result)) return result;
  }
  return CallWindowProcA(oldA, window, msg, wParam, lParam);
}

} // namespace

void SubclassWindowForUtf8(HWND window) {
  // A window that already holds the wide property is not subclassed again.
  if (!window || GetPropW(window, kOldProcW)) return;
  Install(window, Utf8SubclassWindowProc);
  // The combo's edit field is subclassed too, so text the combo hands it is handled by
  // Utf8EditProc.
  const HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
  if (edit && !GetPropW(edit, kOldProcW)) Install(edit, Utf8EditProc);
}

LRESULT CALLBACK Utf8SubclassWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  const WNDPROC oldA = reinterpret_cast<WNDPROC>(GetPropW(window, kOldProc));
  const WNDPROC oldW = reinterpret_cast<WNDPROC>(GetPropW(window, kOldProcW));
  if (!oldA || !oldW) return DefWindowProcA(window, msg, wParam, lParam);

  switch (msg) {
  case WM_NCDESTROY: return Restore(window, oldW, msg, wParam, lParam);

  case CB_ADDSTRING:
  case CB_INSERTSTRING:
  case CB_FINDSTRING:
  case CB_FINDSTRINGEXACT:
  case LB_ADDSTRING:
  case LB_INSERTSTRING: {
    const char* text = reinterpret_cast<const char*>(lParam);
    // The combo messages here are numbered below LB_ADDSTRING, which tells them from the list
    // messages.
    const bool combo = msg < LB_ADDSTRING;
    LRESULT result = 0;
    // Text goes wide only for boxes that hold strings and for text that looks like UTF-8; item
    // data and other text go to the ANSI procedure unchanged.
    if (text && HoldsStrings(window, combo) && Utf8LooksLikeUtf8(text) &&
        CallWithWideText(oldW, window, msg, wParam, text, &result))
      return result;
    return CallWindowProcA(oldA, window, msg, wParam, lParam);
  }

  case CB_GETLBTEXT:
  // List boxes answer in UTF-8 only when the caller sets kUtf8Bit; a plain LB_GETTEXT reaches the
  // default case and stays ANSI. Combo boxes always answer in UTF-8.
  case LB_GETTEXT | kUtf8Bit: {
    const bool combo = msg == CB_GETLBTEXT;
    const UINT textMsg = combo ? CB_GETLBTEXT : LB_GETTEXT;
    if (!lParam || !HoldsStrings(window, combo))
      return CallWindowProcA(oldA, window, textMsg, wParam, lParam);
    LRESULT result = -1;
    wchar_t* w = GetItemWide(oldW, window, textMsg, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, wParam, &result);
    // A negative length or error is passed on; a failed allocation gives -1.
    if (!w) return result < 0 ? result : -1;
    // The caller sized its buffer with the length answer below, which leaves room for UTF-8.
    char* out = reinterpret_cast<char*>(lParam);
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w, -1, out, static_cast<int>(result) * 4 + 32, nullptr, nullptr);
    std::free(w);
    if (n <= 0) {
      out[0] = 0;
      return 0;
    }
    // n counts the terminator; the answer is the byte length without it.
    return n - 1;
  }

  case CB_GETLBTEXTLEN:
  case LB_GETTEXTLEN | kUtf8Bit: {
    // The wide length message is the one without the UTF-8 bit.
    const UINT lengthMsg = msg & ~kUtf8Bit;
    const LRESULT len = CallWindowProcW(oldW, window, lengthMsg, wParam, lParam);
    if (len < 0) return len;
    // Each UTF-16 unit becomes at most three UTF-8 bytes, so four per unit plus 32 leaves room;
    // for example, 5 units answer 52.
    return len * 4 + 32;
  }

  default: return CallWindowProcA(oldA, window, msg, wParam, lParam);
  }
}

} // namespace ifx
