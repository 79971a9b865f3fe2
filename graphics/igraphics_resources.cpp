// IGraphics: process-wide caches and resource loading (bitmaps, SVG images, fonts).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "graphics/igraphics.h"
#include "graphics/platform_font.h"
#include "graphics/svg_parser.h"

namespace ifx {
namespace igraphics {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Highest density tried when looking for @Nx images; ScaleSearchOrder jumps to it right after the
// target.
constexpr int32_t kMaxImageScale = 3;

// The text after the last '.', or the whole name when there is none.
const char* ExtensionOf(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

// Leaves out reset, so empty, when there is no bitmap or its scale is zero, negative or NaN; the
// negated > test also catches NaN.
void FillValue(BitmapValue& out, APIBitmap* bitmap, int32_t states, bool horizontal, const char* name) {
  out.Reset();
  if (!bitmap || !(bitmap->GetScale() > 0.f)) return;
  out.Assign(bitmap, states, horizontal, name);
}

// A bitmap found at the target scale is handed out (and cached when freshly decoded); one at another
// scale is handed out as a rescaled copy, and a freshly decoded original is not kept.
void FillFoundBitmap(IGraphics& g, BitmapValue& out, APIBitmap* bitmap, bool decoded, int32_t states,
                     bool horizontal, const char* name, int32_t scale) {
  // Example: target 2 with only knob.png (scale 1) on disk takes the else branch. The scale-1
  // bitmap is wrapped in a temporary value and redrawn at 2, the copy is cached, and the freshly
  // decoded original is deleted.
  if (bitmap->GetScale() == static_cast<float>(scale)) {
    if (decoded) g.CacheBitmap(bitmap, name);
    FillValue(out, bitmap, states, horizontal, name);
  } else {
    BitmapValue source;
    FillValue(source, bitmap, states, horizontal, name);
    g.RescaleBitmapCopy(out, source, name, scale);
    if (decoded) delete bitmap;
  }
}

} // namespace

// Process-wide bitmap cache, created on first use; its deleter frees entries as APIBitmap, so the
// cache owns whatever is added to it.
ResourceCache& BitmapCache() {
  static ResourceCache cache([](void* p) { delete static_cast<APIBitmap*>(p); });
  return cache;
}

// Process-wide SVG cache, keyed by name at scale 1.0; entries are released through
// SVGImage::Delete.
ResourceCache& SVGCache() {
  static ResourceCache cache([](void* p) { SVGImage::Delete(static_cast<SVGImage*>(p)); });
  return cache;
}

// ---- Look-up -------------------------------------------------------------------------------

std::vector<int32_t> IGraphics::ScaleSearchOrder(int32_t t) {
  // The order is the target, then the maximum, then downward while skipping the target: t=2 gives
  // 2,3,1; t=1 gives 1,3,2; t=3 gives 3,2,1; t=4 gives 4,3,2,1. A target below 1 gives an empty
  // list, so no scale is tried.
  std::vector<int32_t> order;
  for (int32_t s = t; s >= 1;) {
    order.push_back(s);
    if (s == t && t != kMaxImageScale)
      s = kMaxImageScale;
    else if (s == t + 1)
      s = t - 1;
    else
      s = s - 1;
  }
  return order;
}

EResourceLocation IGraphics::ResolveResource(const char* name, const char* type, TextBuffer& result) {
  // Null or empty names are never found. The candidate path is resource root, then sub path, then
  // name. It counts as present only if it opens for reading, and it is closed at once so that only
  // the path is returned.
  if (!name || !*name) return EResourceLocation::kNotFound;
  TextBuffer path;
  path.Set(mResourcePath.Get());
  path.Append(GetResourceSubPath());
  path.Append(name);
  if (std::FILE* f = OpenResourceFile(path.Get(), "rb")) {
    std::fclose(f);
    result.Set(path.Get());
    return EResourceLocation::kAbsolutePath;
  }
  return EResourceLocation::kNotFound;
}

EResourceLocation IGraphics::FindScaledImage(const char* name, const char* ext, TextBuffer& path,
                                             int32_t targetScale, int32_t& foundScale) {
  if (!name) return EResourceLocation::kNotFound;
  // The scale tag goes between the base name and the extension: knob.png -> knob@2x.png.
  const char* dot = nullptr;
  // Scans backward from the end and stops at the first path separator, so a dot in a directory
  // name (assets.v2/knob) is not taken for the extension.
  for (const char* p = name + std::strlen(name); p > name; --p) {
    if (p[-1] == '/' || p[-1] == '\\') break;
    if (p[-1] == '.') {
      dot = p - 1;
      break;
    }
  }
  // For knob.png baseLen is 4 and extPart is ".png"; without a dot the whole name is the base and
  // the tag is appended to it.
  const int32_t baseLen = static_cast<int32_t>(dot ? dot - name : std::strlen(name));
  const char* extPart = dot ? dot : "";
  for (int32_t s : ScaleSearchOrder(targetScale)) {
    TextBuffer candidate;
    if (s == 1)
      candidate.Set(name);
    else
      candidate.FormatReplace(baseLen + static_cast<int32_t>(std::strlen(extPart)) + 16, "%.*s@%dx%s",
                              baseLen, name, s, extPart);
    const EResourceLocation loc = ResolveResource(candidate.Get(), ext, path);
    // The first candidate that resolves wins and reports its own scale, which may differ from the
    // target.
    if (loc != EResourceLocation::kNotFound) {
      foundScale = s;
      return loc;
    }
  }
  return EResourceLocation::kNotFound;
}

APIBitmap* IGraphics::FindCachedBitmap(const char* name, int32_t targetScale, int32_t& foundScale) {
  // The lock is recursive because callers such as LoadBitmap already hold it.
  Guard lock(BitmapCache().Lock());
  // This path is used when no file resolves, as for images loaded from memory; the first cached
  // scale in search order is returned.
  for (int32_t s : ScaleSearchOrder(targetScale)) {
    if (void* hit = BitmapCache().Find(name, s)) {
      foundScale = s;
      return static_cast<APIBitmap*>(hit);
    }
  }
  return nullptr;
}

EResourceLocation IGraphics::ReadResourceData(const char* name, const char* type, GrowableBuffer& out) {
  // The buffer is emptied first, so every failure path leaves it empty.
  out.Resize(0, true);
  TextBuffer resolved;
  const EResourceLocation loc = ResolveResource(name, type, resolved);
  if (loc == EResourceLocation::kWinBinary) {
    // Binary resources are read through the platform hook; a failed read is reported as not found.
    if (!LoadResourceBytes(resolved.Get(), type, out)) return EResourceLocation::kNotFound;
    return loc;
  }
  if (loc != EResourceLocation::kAbsolutePath) return EResourceLocation::kNotFound;
  std::FILE* f = OpenResourceFile(resolved.Get(), "rb");
  if (!f) return EResourceLocation::kNotFound;
  // The size comes from seeking to the end. It must fit an int32_t buffer size, and a zero-length
  // file succeeds with an empty buffer.
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size < INT32_MAX && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok && size > 0) {
    // The new size is checked so a failed allocation is caught before fread writes into the
    // buffer.
    out.Resize(static_cast<int32_t>(size), true);
    ok = out.Size() == size &&
         std::fread(out.Data(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  }
  std::fclose(f);
  if (!ok) {
    out.Resize(0, true);
    return EResourceLocation::kNotFound;
  }
  return loc;
}

// ---- SVG ---------------------------------------------------------------------------------------

void IGraphics::LoadSVG(SVGValue& out, const char* name, const char* units, float dpi) {
  // The recursive lock lets LoadSVGFromMemory take it again. SVGs are cached once per name at
  // scale 1.0, whatever the dpi or units.
  Guard lock(SVGCache().Lock());
  if (void* hit = SVGCache().Find(name, 1.0)) {
    out.image = static_cast<SVGImage*>(hit);
    return;
  }
  GrowableBuffer data;
  // A missing or unreadable resource leaves data empty and the result null.
  ReadResourceData(name, "svg", data);
  if (data.Size() > 0)
    LoadSVGFromMemory(out, name, data.Data(), data.Size(), units, dpi);
  else
    out.image = nullptr;
}

void IGraphics::LoadSVGFromMemory(SVGValue& out, const char* name, const void* data, int32_t dataSize,
                                  const char* units, float dpi) {
  Guard lock(SVGCache().Lock());
  if (void* hit = SVGCache().Find(name, 1.0)) {
    out.image = static_cast<SVGImage*>(hit);
    return;
  }
  out.image = nullptr;
  // Null or empty data gives a null image, and nothing is cached.
  if (!data || dataSize <= 0) return;
  // The parser writes into its text: give it a private NUL-terminated copy.
  GrowableBuffer text;
  text.Resize(dataSize + 1, true);
  if (text.Size() != dataSize + 1) return;
  std::memcpy(text.Data(), data, static_cast<size_t>(dataSize));
  static_cast<char*>(text.Data())[dataSize] = 0;
  SVGImage* image = SVGImage::Parse(static_cast<char*>(text.Data()), units ? units : "px", dpi);
  if (!image) return;
  // out.image is set only when the cache accepted the image.
  if (SVGCache().Add(image, name, 1.0)) out.image = image;
}

// ---- Fonts ---------------------------------------------------------------------------------------

bool IGraphics::LoadFont(const char* fontID, const char* fileNameOrResID) {
  // The platform font object is temporary and is deleted after registration, whether or not the
  // atlas accepted the font.
  PlatformFont* font = LoadNativeFont(fontID, fileNameOrResID);
  if (!font) return false;
  const bool ok = AddFontToAtlas(fontID, font);
  // The atlas keeps the font's bytes and the platform cache a copy of its handle; a refused
  // font leaves nothing registered.
  if (ok)
    CacheNativeFont(fontID, font);
  else
    RemoveNativeFont(font);
  delete font;
  return ok;
}

// Same registration path as LoadFont, but the font comes from bytes in memory.
bool IGraphics::LoadFontFromMemory(const char* fontID, const void* data, int32_t dataSize) {
  PlatformFont* font = LoadNativeFontFromMemory(fontID, data, dataSize);
  if (!font) return false;
  const bool ok = AddFontToAtlas(fontID, font);
  if (ok)
    CacheNativeFont(fontID, font);
  else
    RemoveNativeFont(font);
  delete font;
  return ok;
}

// ---- Bitmaps -----------------------------------------------------------------------------------------

void IGraphics::LoadBitmap(BitmapValue& out, const char* name, int32_t nStates, bool framesAreHorizontal,
                           int32_t targetScale) {
  // Resolution order: an exact cache hit at the target scale, then a file at the best scale in
  // ScaleSearchOrder, then any cached scale.
  out.Reset();
  if (!name) return;
  // Without an explicit target the screen scale is rounded up: 1.5 gives 2, and 1.0 gives 1.
  const int32_t s = targetScale > 0 ? targetScale : static_cast<int32_t>(std::ceil(mScreenScale));
  Guard lock(BitmapCache().Lock());
  if (void* hit = BitmapCache().Find(name, s)) {
    FillValue(out, static_cast<APIBitmap*>(hit), nStates, framesAreHorizontal, name);
    return;
  }
  // The extension check runs only after the exact cache lookup, so a cached entry is handed out
  // whatever its name.
  const char* ext = ExtensionOf(name);
  if (!IsImageTypeSupported(ext)) return;

  TextBuffer path;
  int32_t found = 0;
  APIBitmap* bitmap = nullptr;
  bool decoded = false;
  const EResourceLocation loc = FindScaledImage(name, ext, path, s, found);
  if (loc != EResourceLocation::kNotFound) {
    // A file found at another scale may already be cached under that scale; only in that case is
    // decoding skipped.
    if (found != s) bitmap = static_cast<APIBitmap*>(BitmapCache().Find(name, found));
    if (!bitmap) {
      bitmap = DecodeBitmap(path.Get(), found, loc, ext);
      decoded = bitmap != nullptr;
    }
  } else {
    // No file was found, so any cached density is used, and FillFoundBitmap then rescales it.
    bitmap = FindCachedBitmap(name, s, found);
  }
  if (!bitmap) return;

  // decoded tells FillFoundBitmap that it holds a fresh bitmap, which it must either cache or
  // delete.
  FillFoundBitmap(*this, out, bitmap, decoded, nStates, framesAreHorizontal, name, s);
}

void IGraphics::LoadBitmapFromMemory(BitmapValue& out, const char* name, const void* data, int32_t dataSize,
                                     int32_t nStates, bool framesAreHorizontal, int32_t targetScale) {
  out.Reset();
  if (!name) return;
  const int32_t s = targetScale > 0 ? targetScale : static_cast<int32_t>(std::ceil(mScreenScale));
  Guard lock(BitmapCache().Lock());
  if (void* hit = BitmapCache().Find(name, s)) {
    FillValue(out, static_cast<APIBitmap*>(hit), nStates, framesAreHorizontal, name);
    return;
  }
  // Unlike LoadBitmap, no file is searched; a cached entry at any density is tried before
  // decoding.
  if (!IsImageTypeSupported(ExtensionOf(name))) return;
  int32_t found = 0;
  APIBitmap* bitmap = FindCachedBitmap(name, s, found);
  bool decoded = false;
  if (!bitmap && data && dataSize > 0) {
    // Data is decoded as scale 1, so any other target gets a rescaled copy.
    bitmap = DecodeBitmapFromMemory(name, data, dataSize, 1);
    decoded = bitmap != nullptr;
  }
  if (!bitmap) return;
  FillFoundBitmap(*this, out, bitmap, decoded, nStates, framesAreHorizontal, name, s);
}

void IGraphics::RescaleBitmapCopy(BitmapValue& out, const BitmapValue& src, const char* name,
                                  int32_t targetScale) {
  out.Reset();
  if (!src.bitmap || !(src.bitmap->GetDrawScale() > 0.f)) return;
  // The layer is built while the screen scale reads as the target and the draw scale as the
  // source's. Both are restored whether or not a copy results. Example: a 200x100 px source at
  // draw scale 1 gives a 200x100 area drawn for screen scale 2.
  const float savedScreen = mScreenScale, savedDraw = mDrawScale;
  mScreenScale = static_cast<float>(targetScale);
  mDrawScale = src.bitmap->GetDrawScale();
  const Rect area(0.f, 0.f, src.bitmap->GetWidth() / mDrawScale, src.bitmap->GetHeight() / mDrawScale);
  BeginLayer(nullptr, area, true);
  DrawBitmap(src, area, 0, 0, nullptr);
  Layer* layer = FinishLayer();
  // The copy is taken out of the layer before the layer is deleted, then handed out and cached
  // under its own scale.
  APIBitmap* copy = layer ? layer->TakeBitmap() : nullptr;
  delete layer;
  mScreenScale = savedScreen;
  mDrawScale = savedDraw;
  if (!copy) return;
  FillValue(out, copy, src.states, src.framesHorizontal, name);
  CacheBitmap(copy, name);
}

// Keyed by the bitmap's own scale, not by any requested one.
void IGraphics::CacheBitmap(APIBitmap* bitmap, const char* name) {
  if (!bitmap) return;
  Guard lock(BitmapCache().Lock());
  BitmapCache().Add(bitmap, name, bitmap->GetScale());
}

void IGraphics::UncacheBitmap(APIBitmap* bitmap) {
  Guard lock(BitmapCache().Lock());
  BitmapCache().Remove(bitmap);
}

} // namespace igraphics
} // namespace ifx
