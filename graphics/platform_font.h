// Base of the fonts that the platform layer loads (by family, from a file, a resource or
// memory). The platform derives its own font type; the graphics context deletes fonts that the
// back end refused through this base.
#pragma once

#include <new>

#include "graphics/font_data.h"

namespace ifx {
namespace igraphics {

class PlatformFont {
public:
  explicit PlatformFont(bool isSystem) : mIsSystem(isSystem) {}
  virtual ~PlatformFont() = default;
  PlatformFont(const PlatformFont&) = delete;
  PlatformFont& operator=(const PlatformFont&) = delete;

  // The native font handle, null when there is none.
  virtual void* GetFontHandle() const { return nullptr; }
  // The font file's bytes with the face this font uses; the caller owns the record. Never
  // null unless memory ran out; a record without a face (index -1) means no usable font.
  virtual FontDataRecord* ReadFontBytes() const { return new (std::nothrow) FontDataRecord(); }
  bool IsSystem() const { return mIsSystem; }

private:
  bool mIsSystem;
};

} // namespace igraphics
} // namespace ifx
