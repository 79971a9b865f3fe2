// Keyed caches of decoded resources (bitmaps, SVG images, fonts).
//
// An entry is found by its name and the scale it was made for: the key text is the name
// followed by "-%.1fx" of the scale. Look-ups are linear; an editor holds a handful of
// entries. The cache owns its objects and deletes them through the deleter given at
// construction. Callers hold Lock() around every use; the lock is re-entrant.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "core/buffers.h"

namespace ifx {
namespace igraphics {

class ResourceCache {
public:
  using Deleter = std::function<void(void*)>;

  explicit ResourceCache(Deleter deleter) : mDeleter(std::move(deleter)) {}
  ~ResourceCache() { Clear(); }
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;

  // Typed form for objects deleted through a virtual destructor.
  template <class T> static ResourceCache Of() {
    return ResourceCache([](void* p) { delete static_cast<T*>(p); });
  }

  void* Find(const char* name, double scale) const;
  // Takes ownership. Duplicates are not looked for: callers look up first.
  // Returns false (and deletes the object) when the list cannot grow.
  bool Add(void* object, const char* name, double scale);
  // Deletes the first entry holding the object; nothing when absent.
  void Remove(const void* object);
  // Deletes every entry, last first.
  void Clear();

  int32_t Size() const { return mEntries.Count(); }
  static uint64_t HashKey(const char* key);

  std::recursive_mutex& Lock() { return mLock; }
  // Process-wide user count; guarded by Lock().
  uint32_t mUsers = 0;

private:
  struct Entry {
    uint64_t hash = 0;
    TextBuffer name;
    double scale = 0.0;
    void* object = nullptr;
  };
  static uint64_t KeyHash(const char* name, double scale);

  Deleter mDeleter;
  PointerVector<Entry> mEntries;
  mutable std::recursive_mutex mLock;
};

} // namespace igraphics
} // namespace ifx
