// Resource loading through the process-wide caches.
#include <gtest/gtest.h>

#include "graphics_test_support.h"
#include "graphics/svg_parser.h"

using namespace qntest;

namespace {

// A 20 x 10 SVG with a single filled rect, used both as file contents and as in-memory input.
const char* kLogo = R"(<svg width="20" height="10"><rect width="20" height="10" fill="#123456"/></svg>)";

} // namespace

// The order starts at the target, then tries 3, 2 and 1 without repeating the target. A target of
// 0 gives an empty order, and a target above 3 still falls back through 3, 2 and 1.
TEST(ScaleSearch, OrderFromTheTargetScale) {
  struct Case {
    int32_t target;
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {0, {}}, {1, {1, 3, 2}}, {2, {2, 3, 1}}, {3, {3, 2, 1}}, {4, {4, 3, 2, 1}}, {5, {5, 3, 2, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IGraphics::ScaleSearchOrder(c.target), c.order) << c.target;
}

TEST(Resources, FindScaledImagePutsTheTagBeforeTheExtension) {
  Log log;
  FakeDelegate dlg(log);
  RecordingGraphics g(dlg);
  TextBuffer path;
  int32_t found = 0;

  // Only the plain file exists, so the search tries @2x, then @3x, then the bare name, and found
  // reports scale 1.
  g.files["img/knob.png"] = "x";
  EXPECT_EQ(g.FindScaledImage("img/knob.png", "png", path, 2, found), EResourceLocation::kWinBinary);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(g.resolveTries, (std::vector<std::string>{"img/knob@2x.png", "img/knob@3x.png", "img/knob.png"}));

  // With @3x present it wins, because 3 comes before the bare name in the order for target 2, and
  // path receives that variant's name.
  g.files["img/knob@3x.png"] = "x";
  EXPECT_EQ(g.FindScaledImage("img/knob.png", "png", path, 2, found), EResourceLocation::kWinBinary);
  EXPECT_EQ(found, 3);
  EXPECT_STREQ(path.Get(), "img/knob@3x.png");

  g.resolveTries.clear();
  // When there is no extension after the last slash, the tag goes at the end of the name, not
  // before the dot in "dir.v2"; nothing resolves, so the result is kNotFound.
  EXPECT_EQ(g.FindScaledImage("dir.v2/knob", "png", path, 2, found), EResourceLocation::kNotFound);
  EXPECT_EQ(g.resolveTries, (std::vector<std::string>{"dir.v2/knob@2x", "dir.v2/knob@3x", "dir.v2/knob"}));
}

// Two graphics instances share one parsed image through the process-wide SVG cache. The entry
// stays while either instance is alive and is gone once both are destroyed.
TEST(Resources, SvgIsParsedOnceAndSharedUntilTheLastEditorCloses) {
  Log log;
  FakeDelegate dlg(log);
  auto first = std::make_unique<RecordingGraphics>(dlg);
  auto second = std::make_unique<RecordingGraphics>(dlg);
  first->files["logo.svg"] = kLogo;
  second->files["logo.svg"] = kLogo;

  SVGValue a, b;
  first->LoadSVG(a, "logo.svg");
  ASSERT_TRUE(a.IsValid());
  second->LoadSVG(b, "logo.svg");
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(second->resolveTries.size(), 0u); // found in the cache, nothing read

  first.reset();
  {
    // The cache is shared by every instance, so its recursive lock is held while reading it.
    std::lock_guard<std::recursive_mutex> lock(SVGCache().Lock());
    EXPECT_EQ(SVGCache().Find("logo.svg", 1.0), b.image);
  }
  second.reset();
  std::lock_guard<std::recursive_mutex> lock(SVGCache().Lock());
  EXPECT_EQ(SVGCache().Size(), 0);
}

// A missing file, an svg with no size or content, and a length of 0 all leave the value invalid
// and add nothing to the cache; the real length then parses.
TEST(Resources, BadOrMissingSvgIsNotCached) {
  Log log;
  FakeDelegate dlg(log);
  RecordingGraphics g(dlg);
  SVGValue v;
  g.LoadSVG(v, "missing.svg");
  EXPECT_FALSE(v.IsValid());
  g.files["empty.svg"] = "<svg></svg>";
  g.LoadSVG(v, "empty.svg");
  EXPECT_FALSE(v.IsValid());
  g.LoadSVGFromMemory(v, "mem.svg", kLogo, 0);
  EXPECT_FALSE(v.IsValid());
  EXPECT_EQ(SVGCache().Size(), 0);
  g.LoadSVGFromMemory(v, "mem.svg", kLogo, static_cast<int32_t>(std::strlen(kLogo)));
  EXPECT_TRUE(v.IsValid());
  EXPECT_FLOAT_EQ(v.image->width, 20.f);
}

TEST(Resources, BitmapsAreCachedPerScale) {
  Log log;
  FakeDelegate dlg(log);
  int alive = 0;
  {
    RecordingGraphics g(dlg);
    g.files["knob.png"] = "x";
    BitmapValue v;
    // Loaded as 3 states laid out horizontally at scale 1; the decode here gives 64 x 32.
    g.LoadBitmap(v, "knob.png", 3, true, 1);
    ASSERT_TRUE(v.IsValid());
    EXPECT_EQ(v.w, 64);
    EXPECT_EQ(v.h, 32);
    EXPECT_EQ(v.states, 3);
    EXPECT_TRUE(v.framesHorizontal);
    BitmapValue again;
    g.LoadBitmap(again, "knob.png", 3, true, 1);
    EXPECT_EQ(again.bitmap, v.bitmap);
    // The second load was served from the cache, so decode ran only once.
    EXPECT_EQ(g.Count("decode"), 1u);
    alive = g.bitmapsAlive;
    EXPECT_EQ(alive, 1);

    // Asked at scale 2 with only the plain file present: decoded at 1, copied at 2.
    BitmapValue scaled;
    g.LoadBitmap(scaled, "knob.png", 1, false, 2);
    ASSERT_TRUE(scaled.IsValid());
    EXPECT_NE(scaled.bitmap, v.bitmap);
    EXPECT_FLOAT_EQ(scaled.bitmap->GetScale(), 2.f);
    EXPECT_EQ(g.bitmapsAlive, 2); // made from the cached scale-1 bitmap, nothing decoded
    EXPECT_EQ(g.Count("decode"), 1u);

    BitmapValue none;
    g.LoadBitmap(none, "knob.jpg", 1, false, 1); // unsupported type
    EXPECT_FALSE(none.IsValid());
    g.LoadBitmap(none, "missing.png", 1, false, 1);
    EXPECT_FALSE(none.IsValid());
    std::lock_guard<std::recursive_mutex> lock(BitmapCache().Lock());
    EXPECT_EQ(BitmapCache().Size(), 2);
    // Cleared inside g's scope, so no cached bitmap outlives g or reaches later tests.
    BitmapCache().Clear(); // the test bitmaps count into g
  }
}

// A missing file and a font the atlas refuses both return false and log nothing. An accepted font
// logs one cachefont entry, and in no case does fontsAlive rise.
TEST(Resources, FontsLoadOnlyWhenTheAtlasAcceptsThem) {
  Log log;
  FakeDelegate dlg(log);
  RecordingGraphics g(dlg);
  g.files["Roboto-Regular.ttf"] = "font";
  EXPECT_FALSE(g.LoadFont("Roboto-Regular", "missing.ttf"));
  g.atlasAccepts = false;
  EXPECT_FALSE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  EXPECT_EQ(g.fontsAlive, 0);
  EXPECT_TRUE(log.empty());
  g.atlasAccepts = true;
  EXPECT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  EXPECT_EQ(log, (Log{"cachefont(Roboto-Regular)"}));
  EXPECT_EQ(g.fontsAlive, 0);
}

TEST(Resources, FilesAreReadWhole) {
  Log log;
  FakeDelegate dlg(log);
  // The base look-up reads plain files.
  struct FileGraphics : RecordingGraphics {
    using RecordingGraphics::RecordingGraphics;
    EResourceLocation ResolveResource(const char* name, const char* type, TextBuffer& result) override {
      return IGraphics::ResolveResource(name, type, result);
    }
  } g(dlg);
  const std::string path = ::testing::TempDir() + "qn_resource_test.svg";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(kLogo, f);
  std::fclose(f);
  GrowableBuffer data;
  EXPECT_EQ(g.ReadResourceData(path.c_str(), "svg", data), EResourceLocation::kAbsolutePath);
  EXPECT_EQ(data.Size(), static_cast<int32_t>(std::strlen(kLogo)));
  std::remove(path.c_str());
  // Once the file is gone the read reports kNotFound and leaves data empty, discarding what the
  // earlier read stored.
  EXPECT_EQ(g.ReadResourceData(path.c_str(), "svg", data), EResourceLocation::kNotFound);
  EXPECT_EQ(data.Size(), 0);
}
