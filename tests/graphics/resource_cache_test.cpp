/*
 * Tests ResourceCache, which holds owned entries under a name and a scale. Tracked objects append
 * their name to a shared log when they are destroyed, so the log shows which entries Remove and
 * Clear delete and in what order. The second test checks that HashKey is deterministic and
 * case-sensitive.
 */
#include "graphics/resource_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ifx::igraphics;

namespace {

// The log is held by reference, so it must outlive every Tracked; each test declares it before the
// cache.
struct Tracked {
  explicit Tracked(std::vector<std::string>& log, const char* n) : log(log), name(n) {}
  ~Tracked() { log.push_back(name); }
  std::vector<std::string>& log;
  std::string name;
};

} // namespace

TEST(ResourceCache, EntriesAreKeyedByExactNameAndScale) {
  std::vector<std::string> deleted;
  ResourceCache cache = ResourceCache::Of<Tracked>();
  auto* a1 = new Tracked(deleted, "a1");
  auto* a2 = new Tracked(deleted, "a2");
  auto* b = new Tracked(deleted, "b");
  ASSERT_TRUE(cache.Add(a1, "logo.svg", 1.0));
  ASSERT_TRUE(cache.Add(a2, "logo.svg", 2.0));
  ASSERT_TRUE(cache.Add(b, "Logo.svg", 1.0));
  // Name and scale must both match: a different case, a different scale or a name prefix finds
  // nothing.
  EXPECT_EQ(cache.Find("logo.svg", 1.0), a1);
  EXPECT_EQ(cache.Find("logo.svg", 2.0), a2);
  EXPECT_EQ(cache.Find("Logo.svg", 1.0), b);
  EXPECT_EQ(cache.Find("logo.svg", 3.0), nullptr);
  EXPECT_EQ(cache.Find("logo", 1.0), nullptr);
  // Scales that format alike but differ are different entries.
  EXPECT_EQ(cache.Find("logo.svg", 1.04), nullptr);

  cache.Remove(a2);
  EXPECT_EQ(deleted, std::vector<std::string>{"a2"});
  EXPECT_EQ(cache.Find("logo.svg", 2.0), nullptr);
  cache.Remove(a2); // absent: nothing happens
  EXPECT_EQ(cache.Size(), 2);

  cache.Clear();
  EXPECT_EQ(deleted, (std::vector<std::string>{"a2", "b", "a1"})); // last first
  EXPECT_EQ(cache.Size(), 0);
}

TEST(ResourceCache, KeyHashIsStableAndDistinguishesCase) {
  EXPECT_EQ(ResourceCache::HashKey("Roboto-Regular-1.0x"), ResourceCache::HashKey("Roboto-Regular-1.0x"));
  EXPECT_NE(ResourceCache::HashKey("Roboto-Regular-1.0x"), ResourceCache::HashKey("roboto-regular-1.0x"));
  EXPECT_NE(ResourceCache::HashKey("a-1.0x"), ResourceCache::HashKey("a-2.0x"));
}
