/*
 * Finds resources in a module by UTF-8 name and type; both are converted to UTF-16 and their case
 * is changed before the Win32 calls. LoadResourceData upper-cases both and asks FindResourceW
 * directly. ResolveResourceName lower-cases the name, enumerates the type's named resources and
 * compares each one lower-cased and trimmed; when none matches, it checks whether the name is an
 * existing file.
 */
#include "core/win_resources.h"

#include "core/win_text.h"

#include <cwchar>

namespace ifx {

namespace {

// UTF-16 copy of a UTF-8 text, upper- or lower-cased in place.
void ChangeCase(WideText& text, bool upper) {
  // Cases the UTF-16 buffer in place; the length excludes the terminator, and an empty text is
  // skipped.
  wchar_t* w = const_cast<wchar_t*>(text.Get());
  const DWORD n = static_cast<DWORD>(std::wcslen(w));
  if (n == 0) return;
  if (upper)
    CharUpperBuffW(w, n);
  else
    CharLowerBuffW(w, n);
}

struct Search {
  const wchar_t* name; // lower-cased
  TextBuffer* out;
  bool found;
};

BOOL CALLBACK MatchName(HMODULE, LPCWSTR, LPWSTR resourceName, LONG_PTR param) {
  Search& search = *reinterpret_cast<Search*>(param);
  if (IS_INTRESOURCE(resourceName)) return TRUE; // numeric identifiers have no name to match
  TextBuffer utf8;
  // The name is converted to UTF-8 and back, so out receives its UTF-8 form while the comparison
  // uses a lower-cased UTF-16 copy.
  utf8.SetFromWide(resourceName);
  WideText candidate(utf8.Get());
  ChangeCase(candidate, false);
  // Resource scripts may leave blanks around a name.
  const wchar_t* begin = candidate.Get();
  while (*begin == L' ' || *begin == L'\t')
    ++begin;
  size_t len = std::wcslen(begin);
  while (len > 0 && (begin[len - 1] == L' ' || begin[len - 1] == L'\t'))
    --len;
  if (std::wcslen(search.name) == len && std::wcsncmp(begin, search.name, len) == 0) {
    search.out->Set(utf8.Get());
    search.found = true;
    // Returning FALSE ends the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

} // namespace

const void* LoadResourceData(const char* name, const char* type, int32_t& size, HMODULE module) {
  size = 0;
  if (!name || !name[0] || !type || !type[0]) return nullptr;
  WideText wname(name), wtype(type);
  ChangeCase(wname, true);
  ChangeCase(wtype, true);
  HRSRC info = FindResourceW(module, wname.Get(), wtype.Get());
  if (!info) return nullptr;
  const DWORD bytes = SizeofResource(module, info);
  // Resources under 8 bytes count as missing; the upper bound keeps the size representable in the
  // int32_t result.
  if (bytes < 8 || bytes > 0x7FFFFFFF) return nullptr;
  HGLOBAL handle = LoadResource(module, info);
  const void* data = handle ? LockResource(handle) : nullptr;
  if (!data) return nullptr;
  size = static_cast<int32_t>(bytes);
  return data;
}

int32_t ResolveResourceName(const char* name, const char* type, TextBuffer& out, HMODULE module) {
  out.Set("");
  if (!name || !name[0]) return 0;
  if (type && type[0]) {
    WideText wname(name), wtype(type);
    ChangeCase(wname, false);
    ChangeCase(wtype, true);
    Search search{wname.Get(), &out, false};
    EnumResourceNamesW(module, wtype.Get(), MatchName, reinterpret_cast<LONG_PTR>(&search));
    // A matching resource wins over a file of the same name, and the file check is skipped.
    if (search.found) return 2;
  }
  wchar_t stack[1024];
  wchar_t* path = Utf8ToWideTemp(name, stack, 1024, kWideTempLongPath);
  const DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  // A directory does not count as an existing file, so it gives 0.
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  FreeWideTemp(path, stack);
  if (!exists) return 0;
  out.Set(name);
  return 1;
}

} // namespace ifx
