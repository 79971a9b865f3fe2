// Fitting the editor into the host's window.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "graphics/icontrol.h"
#include "graphics/igraphics.h"
#include "tests/graphics/null_graphics.h"
#include "tests/plugin/recording_plugin.h"

namespace qn {
namespace {

using namespace ifx::igraphics;

// A graphics context that draws nothing; only its size, scale and window scale matter here.
class NullGraphics : public qntest::NullGraphics {
public:
  NullGraphics(IGEditorDelegate& dlg, float windowScale)
      : qntest::NullGraphics(dlg, 1180, 800, 30, 1.f), mWindowScale(windowScale) {}
  float GetWindowScale() const override { return mWindowScale; }

  float mWindowScale;
};

class Panel : public IControl {
public:
  Panel() : IControl(Rect(0.f, 0.f, 100.f, 100.f)) {}
  void Draw(IGraphics&) override {}
};

// Records the platform resizes the editor asks its host for; may call back into the plug-in
// the way a host that resizes synchronously does.
class ResizingPlugin : public qn_test::RecordingPlugin {
public:
  std::vector<std::pair<int32_t, int32_t>> hostResizes;
  bool reenter = false;
  bool ResizeHostView(int32_t w, int32_t h) override {
    hostResizes.emplace_back(w, h);
    if (reenter) ResizeToParentWindow(w / 3, h / 3);
    return true;
  }
};

struct Editor {
  explicit Editor(ResizingPlugin& plugin, float windowScale, bool withControl = true) : plugin(plugin) {
    plugin.SetMakeGraphicsFunc([&plugin, windowScale] { return new NullGraphics(plugin, windowScale); });
    plugin.OpenWindow(nullptr);
    graphics = plugin.GetUI();
    if (graphics && withControl) graphics->AttachControl(new Panel());
  }
  ~Editor() { plugin.CloseWindow(); }
  ResizingPlugin& plugin;
  IGraphics* graphics = nullptr;
};

TEST(QuilloranEditorWindow, FitsTheParentWithinTheScaleLimits) {
  struct Row {
    float windowScale;
    int32_t width, height;
    float expectedScale;
    int32_t pixelsW, pixelsH; // the editor's window at that scale
    bool platformResize;
  };
  const Row rows[] = {
      {1.f, 1770, 1200, 1.5f, 1770, 1200, false}, // exact fit at the top of the range
      {1.f, 1416, 1200, 1.2f, 1416, 960, false},  // width limits
      {1.f, 2360, 960, 1.2f, 1417, 960, false},   // height limits (the largest scale whose 1417 x 960 fits)
      {2.f, 2832, 1920, 1.2f, 2832, 1920, false}, // window pixels are divided by the window scale
      {1.f, 4000, 3000, 1.5f, 1770, 1200, true},  // clamped: ask the host for the size that fits
      {1.f, 500, 300, 0.85f, 1003, 680, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " @" << r.windowScale);
    ResizingPlugin plugin;
    Editor editor(plugin, r.windowScale);
    ASSERT_NE(nullptr, editor.graphics);
    plugin.ResizeToParentWindow(r.width, r.height);
    EXPECT_EQ(1180, editor.graphics->Width());
    EXPECT_EQ(800, editor.graphics->Height());
    EXPECT_NEAR(r.expectedScale, editor.graphics->GetDrawScale(), 0.002f);
    // The scale is the largest whose whole pixels fit, so the pixels are what is exact.
    int32_t w = 0, h = 0;
    EditorWindowSize(1180, 800, editor.graphics->GetDrawScale(), r.windowScale, w, h);
    EXPECT_EQ(r.pixelsW, w);
    EXPECT_EQ(r.pixelsH, h);
    EXPECT_EQ(r.platformResize ? 1u : 0u, plugin.hostResizes.size());
  }
}

TEST(QuilloranEditorWindow, IgnoresRequestsItCannotHonour) {
  {
    ResizingPlugin plugin;
    plugin.ResizeToParentWindow(1770, 1200); // no editor open
    EXPECT_TRUE(plugin.hostResizes.empty());
  }
  {
    ResizingPlugin plugin;
    Editor editor(plugin, 1.f, false); // open, but no control laid out yet
    plugin.ResizeToParentWindow(1770, 1200);
    EXPECT_FLOAT_EQ(1.f, editor.graphics->GetDrawScale());
  }
  const std::pair<int32_t, int32_t> bad[] = {{0, 800}, {1180, 0}, {-5, -5}};
  for (auto [w, h] : bad) {
    ResizingPlugin plugin;
    Editor editor(plugin, 1.f);
    plugin.ResizeToParentWindow(w, h);
    EXPECT_FLOAT_EQ(1.f, editor.graphics->GetDrawScale()) << w << "x" << h;
    EXPECT_TRUE(plugin.hostResizes.empty());
  }
  for (float windowScale : {0.f, std::numeric_limits<float>::quiet_NaN()}) {
    ResizingPlugin plugin;
    Editor editor(plugin, windowScale);
    plugin.ResizeToParentWindow(1770, 1200);
    EXPECT_FLOAT_EQ(1.f, editor.graphics->GetDrawScale()) << windowScale;
  }
}

TEST(QuilloranEditorWindow, HostCallbackDuringAResizeIsIgnored) {
  ResizingPlugin plugin;
  plugin.reenter = true;
  Editor editor(plugin, 1.f);
  plugin.ResizeToParentWindow(4000, 3000);
  ASSERT_EQ(1u, plugin.hostResizes.size());
  EXPECT_FLOAT_EQ(1.5f, editor.graphics->GetDrawScale());

  plugin.reenter = false;
  plugin.ResizeToParentWindow(1416, 1200); // the flag is down again afterwards
  EXPECT_FLOAT_EQ(1.2f, editor.graphics->GetDrawScale());
}

} // namespace
} // namespace qn
