// Windows fonts: loading by family from the installed fonts, from a file, a "ttf" resource or
// memory, and the process-wide caches that keep fonts installed from memory and copies of font
// handles. UI thread; the caches are shared by every editor of the process and locked.
//
//   WinFont                          a loaded GDI font (owns its HFONT) and the style asked for
//   CreateFontFamily(family, weight, italic, underline, quality, mustExist)
//                                    -> HFONT of exactly that family, or null (also when Windows
//                                       would substitute another face)
//   WinFonts::LoadSystemFont(id, family, style 0/1/2)   -> owned font or null
//   WinFonts::LoadNativeFont(id, file or resource name, module) -> owned font or null
//   WinFonts::LoadNativeFontFromMemory(id, data, size)  -> owned font or null; installs the
//                                    font once per process (an id already installed is reused)
//   WinFonts::CacheNativeFont(id, font)   copies the handle into the font-handle cache once
//   WinFonts::RemoveInstalledFont(font)  takes back the install that loading the font made
//   WinFonts::FindCachedFontHandle(id)    the cached handle (owned by the cache) or null
//   WinFonts::AcquireCaches() / ReleaseCaches()   one pair per graphics context; the last
//                                    release empties the caches (fonts installed from memory are
//                                    removed then)
//
// Lock order: the installed-font cache before the font-handle cache.
#pragma once

#include <cstdint>
#include <windows.h>

#include "core/buffers.h"
#include "graphics/platform_font.h"
#include "graphics/resource_cache.h"

namespace ifx {
namespace igraphics {

struct InstalledFont;

class WinFont : public PlatformFont {
public:
  // Takes ownership of the font handle.
  WinFont(HFONT font, const char* styleName, bool isSystem);
  ~WinFont() override;

  void* GetFontHandle() const override { return mFont; }
  // Reads the whole font file (the whole collection for a face of one) through GDI.
  FontDataRecord* ReadFontBytes() const override;
  const char* StyleName() const { return mStyleName.Get(); }

  // The installed-font cache's entry that loading this font added (null when the font was
  // installed before, or is a system font); the cache owns it.
  InstalledFont* mInstalled = nullptr;

private:
  HFONT mFont;
  TextBuffer mStyleName;
};

HFONT CreateFontFamily(const char* family, int32_t weight, bool italic, bool underline, DWORD quality,
                       bool mustExist);

namespace WinFonts {

PlatformFont* LoadSystemFont(const char* fontID, const char* family, int32_t style);
PlatformFont* LoadNativeFont(const char* fontID, const char* fileNameOrResID, HMODULE module);
PlatformFont* LoadNativeFontFromMemory(const char* fontID, const void* data, int32_t dataSize);
void CacheNativeFont(const char* fontID, PlatformFont* font);
// Uninstalls what loading the font installed (nothing for a font installed before it).
void RemoveInstalledFont(PlatformFont* font);
HFONT FindCachedFontHandle(const char* fontID);

void AcquireCaches();
void ReleaseCaches();
ResourceCache& InstalledFontCache();
ResourceCache& FontHandleCache();

} // namespace WinFonts

} // namespace igraphics
} // namespace ifx
