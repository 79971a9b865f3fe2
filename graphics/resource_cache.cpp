/*
 * Keeps owned resource objects in a list keyed by name and scale. Add and Find derive the same
 * hash from the formatted key text. Remove and Clear pass each object to the deleter before
 * freeing its entry, all under the re-entrant lock.
 */
#include "graphics/resource_cache.h"

#include <cstdio>
#include <cstring>

namespace ifx {
namespace igraphics {

uint64_t ResourceCache::HashKey(const char* key) {
  // FNV-1a
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key ? key : ""); *p; ++p) {
    h ^= *p;
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t ResourceCache::KeyHash(const char* name, double scale) {
  TextBuffer key;
  const char* n = name ? name : "";
  // The key text for "icon" at scale 2 is "icon-2.0x"; the 64 extra bytes leave room for the
  // formatted scale.
  key.FormatReplace(static_cast<int32_t>(std::strlen(n)) + 64, "%s-%.1fx", n, scale);
  return HashKey(key.Get());
}

void* ResourceCache::Find(const char* name, double scale) const {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  const uint64_t hash = KeyHash(name, scale);
  for (int32_t i = 0; i < mEntries.Count(); ++i) {
    const Entry* e = mEntries.Get(i);
    // The hash only rejects quickly; scale and name are then compared exactly, so a hash collision
    // or two scales that format alike never match.
    if (e->hash == hash && e->scale == scale && std::strcmp(e->name.Get(), name ? name : "") == 0)
      return e->object;
  }
  return nullptr;
}

bool ResourceCache::Add(void* object, const char* name, double scale) {
  if (!object) return false;
  std::lock_guard<std::recursive_mutex> lock(mLock);
  Entry* e = new Entry;
  e->hash = KeyHash(name, scale);
  e->name.Set(name ? name : "");
  e->scale = scale;
  e->object = object;
  if (!mEntries.Add(e)) {
    // The object is deleted even when the list cannot grow, so ownership passes to the cache
    // either way.
    mDeleter(object);
    delete e;
    return false;
  }
  return true;
}

void ResourceCache::Remove(const void* object) {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  for (int32_t i = 0; i < mEntries.Count(); ++i) {
    if (mEntries.Get(i)->object == object) {
      Entry* e = mEntries.Remove(i);
      mDeleter(e->object);
      delete e;
      return;
    }
  }
}

void ResourceCache::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mLock);
  mEntries.DeleteAll([this](Entry* e) {
    mDeleter(e->object);
    delete e;
  });
}

} // namespace igraphics
} // namespace ifx
