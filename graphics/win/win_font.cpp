/*
 * Loads GDI fonts by family name, from font files, "ttf" resources or raw bytes, and keeps two
 * process-wide caches keyed by font id: one for fonts installed into the process from memory and
 * one for independent copies of font handles. LoadNativeFont maps a file or finds a resource and
 * passes the bytes to LoadNativeFontFromMemory. That function parses the bytes, installs them once
 * per id and creates a handle of their family through CreateFontFamily; later loads of the same id
 * only create a new handle. Each cache is guarded by a recursive mutex, locked installed-font
 * cache first, so the loaders can call one another while holding it. AcquireCaches and
 * ReleaseCaches count users, and the last release clears both caches.
 */
#include "graphics/win/win_font.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/win_resources.h"
#include "core/win_text.h"

namespace ifx {
namespace igraphics {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// GetFontData's table tag for the whole collection, bytes "ttcf" as stored.
constexpr DWORD kCollectionTag = 0x66637474;

} // namespace

// One font installed from memory for the process, and what makes a font handle of it.
struct InstalledFont {
  // Handle from AddFontMemResourceEx; the destructor removes the font from the process, so the
  // font stays usable only while this entry lives in the cache.
  HANDLE handle = nullptr;
  // Family and style parsed from the font data, kept so a later load of the same id can create a
  // matching handle without parsing again.
  TextBuffer family;
  bool bold = false, italic = false, underline = false;
  ~InstalledFont() { RemoveFontMemResourceEx(handle); }
};

namespace {

// Cache entry owning an independent copy of a font handle; deleting the entry deletes the handle.
struct CachedFontHandle {
  HFONT font;
  ~CachedFontHandle() { DeleteObject(font); }
};

// Returning -1 stops the enumeration at the first match, and EnumFontFamiliesExW then returns -1,
// which CreateFontFamily reads as "the family exists".
int CALLBACK FoundFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) {
  return -1;
}

} // namespace

// ---- WinFont ---------------------------------------------------------------------------------------

WinFont::WinFont(HFONT font, const char* styleName, bool isSystem) : PlatformFont(isSystem), mFont(font) {
  // A null style name is stored as empty; FindFaceForStyle later receives this text.
  mStyleName.Set(styleName ? styleName : "");
}

WinFont::~WinFont() {
  if (mFont) DeleteObject(mFont);
}

// Always returns a record unless allocation fails; the record stays empty when no DC can be made
// or the data cannot be read, and faceIndex decides whether info is parsed.
FontDataRecord* WinFont::ReadFontBytes() const {
  auto* record = new (std::nothrow) FontDataRecord();
  if (!record) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return record;
  HGDIOBJ old = SelectObject(dc, mFont);
  // Size and read from the same table: the whole collection when the font belongs to one.
  DWORD table = kCollectionTag;
  // A font outside a collection makes the collection query return GDI_ERROR; table 0 then reads
  // the single font file from its start.
  DWORD size = GetFontData(dc, table, 0, nullptr, 0);
  if (size == GDI_ERROR) {
    table = 0;
    size = GetFontData(dc, table, 0, nullptr, 0);
  }
  // The upper bound keeps the size representable as the int32_t the buffer uses.
  if (size != GDI_ERROR && size > 0 && size <= 0x7FFFFFFF) {
    const int32_t n = static_cast<int32_t>(size);
    record->bytes.Resize(n);
    // Resize may leave a smaller buffer when memory runs out; reading is skipped then instead of
    // overrunning.
    if (record->bytes.Size() == n) {
      const DWORD read = GetFontData(dc, table, 0, record->bytes.Data(), size);
      if (read == size) {
        record->faceIndex = FindFaceForStyle(record->bytes.Data(), n, mStyleName.Get());
        if (record->faceIndex >= 0) record->info.Parse(record->bytes.Data(), n, record->faceIndex);
      }
    }
  }
  // The original object is selected back before DeleteDC, so the DC never deletes or keeps our
  // font.
  SelectObject(dc, old);
  DeleteDC(dc);
  return record;
}

// ---- Creating fonts ---------------------------------------------------------------------------

HFONT CreateFontFamily(const char* family, int32_t weight, bool italic, bool underline, DWORD quality,
                       bool mustExist) {
  // lf{} leaves height zero, so GDI picks its default height; callers size text elsewhere.
  if (!family || !family[0]) return nullptr;
  LOGFONTW lf{};
  lf.lfWeight = weight;
  lf.lfItalic = italic ? TRUE : FALSE;
  lf.lfUnderline = underline ? TRUE : FALSE;
  lf.lfStrikeOut = FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  WideText wide(family);
  // The face name holds 31 units and its terminator; a longer family cannot match anyway.
  wcsncpy(lf.lfFaceName, wide.Get(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;

  HDC dc = GetDC(nullptr);
  if (!dc) return nullptr;
  HFONT font = nullptr;
  // With mustExist, the family is first looked up among installed fonts, so a missing family costs
  // no CreateFontIndirectW call.
  if (!mustExist || EnumFontFamiliesExW(dc, &lf, FoundFont, 0, 0) == -1) {
    font = CreateFontIndirectW(&lf);
    if (font) {
      // Windows substitutes another face for a missing family: compare the name it chose.
      HGDIOBJ old = SelectObject(dc, font);
      wchar_t face[64] = {};
      const int n = GetTextFaceW(dc, 64, face);
      SelectObject(dc, old);
      TextBuffer chosen;
      if (n > 0) chosen.SetFromWide(face);
      // Example: asking for a family that is not installed gives a font whose face name differs,
      // so it is deleted and null returned; a face name of 64 or more units cannot match either.
      if (!(chosen == family)) {
        DeleteObject(font);
        font = nullptr;
      }
    }
  }
  ReleaseDC(nullptr, dc);
  return font;
}

namespace WinFonts {

// Function-local statics are created on first use, so the cache exists before any lock on it is
// taken.
ResourceCache& InstalledFontCache() {
  static ResourceCache cache = ResourceCache::Of<InstalledFont>();
  return cache;
}

ResourceCache& FontHandleCache() {
  static ResourceCache cache = ResourceCache::Of<CachedFontHandle>();
  return cache;
}

// Locks are taken in the documented order, installed fonts before handles, matching ReleaseCaches
// and the loaders.
void AcquireCaches() {
  Lock installed(InstalledFontCache().Lock());
  Lock handles(FontHandleCache().Lock());
  InstalledFontCache().mUsers++;
  FontHandleCache().mUsers++;
}

void ReleaseCaches() {
  Lock installed(InstalledFontCache().Lock());
  Lock handles(FontHandleCache().Lock());
  for (ResourceCache* cache : {&InstalledFontCache(), &FontHandleCache()}) {
    // The count never drops below zero on an extra release; only the call that brings it to zero
    // clears the cache.
    if (cache->mUsers > 0 && --cache->mUsers == 0) cache->Clear();
  }
}

// Style 1 asks for bold, 2 for italic, any other value for regular; the family must already be
// installed.
PlatformFont* LoadSystemFont(const char* fontID, const char* family, int32_t style) {
  HFONT font =
      CreateFontFamily(family, style == 1 ? FW_BOLD : FW_NORMAL, style == 2, false, DEFAULT_QUALITY, true);
  if (!font) return nullptr;
  const char* styleName = style == 1 ? "Bold" : style == 2 ? "Italic" : "Regular";
  auto* result = new (std::nothrow) WinFont(font, styleName, true);
  if (!result) DeleteObject(font);
  return result;
}

PlatformFont* LoadNativeFontFromMemory(const char* fontID, const void* data, int32_t dataSize) {
  Lock installed(InstalledFontCache().Lock());
  // The lock is held for the whole function, so two callers with the same id cannot both install
  // it.
  if (!fontID || !data || dataSize <= 0) return nullptr;
  // Installed once per process: every later editor makes its handle from what is installed.
  if (auto* present = static_cast<InstalledFont*>(InstalledFontCache().Find(fontID, 1.0))) {
    // A repeat load returns a font with mInstalled left null, so RemoveInstalledFont on it leaves
    // the shared install in place.
    HFONT font = CreateFontFamily(present->family.Get(), present->bold ? FW_BOLD : FW_NORMAL, present->italic,
                                  present->underline, DEFAULT_QUALITY, false);
    if (!font) return nullptr;
    auto* result = new (std::nothrow) WinFont(font, "", false);
    if (!result) DeleteObject(font);
    return result;
  }
  // Only what parses as a font reaches GDI: its family name is needed to create the font anyway.
  FontTableInfo info(data, dataSize, 0);
  if (!info.IsValid() || info.family.Empty()) return nullptr;
  DWORD count = 0;
  // The handle stays valid until RemoveFontMemResourceEx, which the InstalledFont destructor
  // calls.
  HANDLE handle =
      AddFontMemResourceEx(const_cast<void*>(data), static_cast<DWORD>(dataSize), nullptr, &count);
  if (!handle) return nullptr;

  // macStyle follows the OpenType head table: bit 0 bold, bit 1 italic, bit 2 underline.
  const bool bold = info.macStyle & 1, italic = info.macStyle & 2, underline = info.macStyle & 4;
  HFONT font = CreateFontFamily(info.family.Get(), bold ? FW_BOLD : FW_NORMAL, italic, underline,
                                DEFAULT_QUALITY, false);
  if (!font) {
    RemoveFontMemResourceEx(handle);
    return nullptr;
  }
  auto* holder = new (std::nothrow) InstalledFont();
  if (!holder) {
    DeleteObject(font);
    RemoveFontMemResourceEx(handle);
    return nullptr;
  }
  holder->handle = handle;
  holder->family.Set(info.family.Get());
  holder->bold = bold;
  holder->italic = italic;
  holder->underline = underline;
  // A failed Add deletes the holder, which removes the font again.
  if (!InstalledFontCache().Add(holder, fontID, 1.0)) {
    DeleteObject(font);
    return nullptr;
  }
  auto* result = new (std::nothrow) WinFont(font, "", false);
  if (!result) {
    // Removing the entry from the cache uninstalls the font, since the cache deletes the holder.
    InstalledFontCache().Remove(holder);
    DeleteObject(font);
    return nullptr;
  }
  // Only this first loader carries the entry, so only it can take the install back.
  result->mInstalled = holder;
  return result;
}

void RemoveInstalledFont(PlatformFont* font) {
  Lock installed(InstalledFontCache().Lock());
  auto* win = dynamic_cast<WinFont*>(font);
  if (!win || !win->mInstalled) return;
  InstalledFontCache().Remove(win->mInstalled);
  win->mInstalled = nullptr;
}

PlatformFont* LoadNativeFont(const char* fontID, const char* fileNameOrResID, HMODULE module) {
  // Recursive mutex: LoadNativeFontFromMemory takes the same lock again while this one is held.
  Lock installed(InstalledFontCache().Lock());
  TextBuffer location;
  // 1 means a file path in location, 2 a resource name in module; anything else fails.
  switch (ResolveResourceName(fileNameOrResID, "ttf", location, module)) {
  case 1: {
    wchar_t stack[1024];
    wchar_t* path = Utf8ToWideTemp(location.Get(), stack, 1024, kWideTempLongPath);
    if (!path) return nullptr;
    // Share mode 0 opens the file exclusively while it is read.
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FreeWideTemp(path, stack);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    PlatformFont* result = nullptr;
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size > 0 && size <= 0x7FFFFFFF) {
      HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (mapping) {
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (view) {
          // The view is unmapped right after the call returns, whatever the result.
          result = LoadNativeFontFromMemory(fontID, view, static_cast<int32_t>(size));
          UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
      }
    }
    CloseHandle(file);
    return result;
  }
  case 2: {
    int32_t size = 0;
    const void* data = LoadResourceData(location.Get(), "ttf", size, module);
    return data ? LoadNativeFontFromMemory(fontID, data, size) : nullptr;
  }
  default: return nullptr;
  }
}

void CacheNativeFont(const char* fontID, PlatformFont* font) {
  Lock handles(FontHandleCache().Lock());
  // The first font cached for an id wins; later calls with that id change nothing.
  if (!fontID || !font || FontHandleCache().Find(fontID, 1.0)) return;
  auto handle = static_cast<HFONT>(font->GetFontHandle());
  LOGFONTW lf{};
  if (!handle || GetObjectW(handle, sizeof(lf), &lf) != sizeof(lf)) return;
  // A new handle from the same LOGFONT outlives the font object that owns the original handle.
  HFONT copy = CreateFontIndirectW(&lf);
  if (!copy) return;
  auto* holder = new (std::nothrow) CachedFontHandle{copy};
  if (!holder) {
    DeleteObject(copy);
    return;
  }
  FontHandleCache().Add(holder, fontID, 1.0); // deletes the holder when the list cannot grow
}

HFONT FindCachedFontHandle(const char* fontID) {
  Lock handles(FontHandleCache().Lock());
  // The handle stays owned by the cache and is valid until the last ReleaseCaches clears it.
  auto* holder = static_cast<CachedFontHandle*>(FontHandleCache().Find(fontID, 1.0));
  return holder ? holder->font : nullptr;
}

} // namespace WinFonts

} // namespace igraphics
} // namespace ifx
