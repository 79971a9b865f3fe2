// Frame drawing over dirty rects, shape paths, transforms, layers, SVG images and layer shadows.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_test_support.h"
#include "graphics/svg_parser.h"

using namespace qntest;

namespace {

// Members are built in declaration order, so the log exists before the delegate and the delegate
// before the graphics, as in the dispatch fixture.
class Drawing : public ::testing::Test {
protected:
  Log log;
  FakeDelegate dlg{log};
  RecordingGraphics g{dlg};

  LoggingControl* Add(const Rect& r) {
    return static_cast<LoggingControl*>(g.AttachControl(new LoggingControl(log, "c", r)));
  }
  // The clip in force at each fill, in drawing order.
  std::vector<Rect> FillClips() const {
    std::vector<Rect> clips;
    for (const DrawOp& d : g.OpsNamed("fill"))
      clips.push_back(d.clip);
    return clips;
  }
};

} // namespace

TEST_F(Drawing, DirtyRectsGrowAndAlignToDevicePixels) {
  struct Case {
    float scale;
    Rect clip;
  };
  const Case cases[] = {
      {1.f, Rect(9, 9, 21, 21)},
      {1.5f, Rect(13 / 1.5f, 13 / 1.5f, 32 / 1.5f, 32 / 1.5f)},
      {2.f, Rect(9, 9, 21, 21)},
  };
  for (const Case& c : cases) {
    // Each case starts with no controls and no recorded ops, so only this scale's single control
    // is dirty and drawn.
    g.DeleteAllControls();
    g.ops.clear();
    g.Resize(400, 300, c.scale);
    Add(Rect(10, 10, 20, 20));
    RectList dirty;
    ASSERT_TRUE(g.CollectDirtyRects(dirty));
    ASSERT_EQ(dirty.Size(), 1);
    // The 10..20 control is dirtied 0.75 beyond each edge. At paint time the clip snaps outward to
    // device pixels: at 1.5 the edges 9.25 and 20.75 become 13.875 → 13 and 31.125 → 32, then are
    // divided by 1.5; at 2 they become 18.5 → 18 and 41.5 → 42, which is 9..21 again.
    EXPECT_EQ(dirty.Get(0), Rect(9.25f, 9.25f, 20.75f, 20.75f));
    // Once everything is marked clean, nothing is left dirty.
    g.MarkAllClean();
    RectList none;
    EXPECT_FALSE(g.CollectDirtyRects(none));
    g.Paint(dirty);
    ASSERT_EQ(FillClips().size(), 1u) << c.scale;
    EXPECT_EQ(FillClips()[0], c.clip) << c.scale;
    EXPECT_EQ(g.Count("beginframe"), 1u);
    EXPECT_EQ(g.Count("endframe"), 1u);
  }
}

// A control spanning both dirty rects gets one fill per rect, each clipped to that rect.
TEST_F(Drawing, AControlUnderTwoRectsIsDrawnTwiceClipped) {
  Add(Rect(0, 0, 100, 20));
  RectList dirty{Rect(0, 0, 30, 20), Rect(60, 0, 90, 20)};
  g.Paint(dirty);
  EXPECT_EQ(FillClips(), (std::vector<Rect>{Rect(0, 0, 30, 20), Rect(60, 0, 90, 20)}));
  // Each draw starts from a clean transform and path.
  for (const DrawOp& d : g.OpsNamed("fill"))
    EXPECT_TRUE(d.transform.IsIdentity());
}

TEST_F(Drawing, EmptyFramesDoNotBegin) {
  Add(Rect(0, 0, 10, 10));
  // Neither an empty list nor a list holding only an empty rect begins a frame.
  g.Paint(RectList());
  g.Paint(RectList{Rect()});
  EXPECT_EQ(g.Count("beginframe"), 0u);
  // A control at the all-zero rect is never made dirty nor drawn.
  g.DeleteAllControls();
  Add(Rect());
  RectList dirty;
  EXPECT_FALSE(g.CollectDirtyRects(dirty));
}

TEST_F(Drawing, HiddenControlsAreSkippedExceptTheBackground) {
  LoggingControl* bg = Add(Rect(0, 0, 50, 50));
  LoggingControl* other = Add(Rect(0, 0, 50, 50));
  // Both controls are hidden, yet one fill still happens: the first-attached control is drawn
  // regardless.
  bg->Hide(true);
  other->Hide(true);
  g.Paint(RectList{Rect(0, 0, 50, 50)});
  EXPECT_EQ(g.Count("fill"), 1u);
}

TEST_F(Drawing, GridAndValueGraph) {
  g.DrawGrid(Color(), Rect(0, 0, 30, 30), 10, 10);
  std::vector<float> xs;
  for (const DrawOp& d : g.OpsNamed("moveto"))
    xs.push_back(d.args[0] + 100 * d.args[1]);
  EXPECT_EQ(xs, (std::vector<float>{10, 20, 1000, 2000})); // x = 10, 20 then y = 10, 20
  EXPECT_EQ(g.Count("stroke"), 1u);
  g.ops.clear();
  g.DrawGrid(Color(), Rect(0, 0, 30, 30), 1, 1);
  EXPECT_EQ(g.Count("stroke"), 0u);

  g.ops.clear();
  const float ys[] = {0.5f, 1.f, 0.f};
  const float xsNorm[] = {0.3f, 0.5f, 1.f};
  const Color fill(128, 0, 0, 255);
  // Each point is mapped as x = xs × 100 and y = 10 − ys × 10. The first point is drawn on the
  // left edge at (0, 5) rather than at x = 30, the second goes to (50, 0), and the third to (100,
  // 10). The fill keeps its path.
  g.DrawValueGraph(Color(), Rect(0, 0, 100, 10), ys, 3, xsNorm, nullptr, 1.f, &fill);
  ASSERT_EQ(g.Count("moveto"), 1u);
  EXPECT_EQ(g.OpsNamed("moveto")[0].args, (std::vector<float>{0, 5})); // first point on the left edge
  EXPECT_EQ(g.OpsNamed("lineto")[1].args, (std::vector<float>{100, 10}));
  ASSERT_EQ(g.Count("fill"), 1u);
  EXPECT_TRUE(g.OpsNamed("fill")[0].fill.preserve);
  g.ops.clear();
  // A single value gives just a moveto to (0, 5) and no lines.
  g.DrawValueGraph(Color(), Rect(0, 0, 100, 10), ys, 1);
  EXPECT_EQ(g.OpsNamed("moveto")[0].args, (std::vector<float>{0, 5}));
  EXPECT_EQ(g.Count("lineto"), 0u);
}

TEST_F(Drawing, TransformsComposeInLocalCoordinates) {
  g.PushTransform();
  g.Translate(10, 20);
  g.Scale(2, 3);
  // Translate followed by Scale gives scale factors (2, 3) with the offset (10, 20) unchanged, so
  // the scale applies in local coordinates.
  EXPECT_EQ(g.GetTransform(), Matrix2D(2, 0, 0, 3, 10, 20));
  g.PopTransform();
  EXPECT_TRUE(g.GetTransform().IsIdentity());
  g.PopTransform(); // empty stack: nothing
  EXPECT_TRUE(g.GetTransform().IsIdentity());

  // An ellipse with a zero radius adds no arc and leaves the transform stack untouched.
  g.AddEllipseToPath(5, 5, 3, 0);
  EXPECT_EQ(g.TransformStackDepth(), 0);
  EXPECT_EQ(g.Count("arc"), 0u);
  g.FillEllipse(Color(), Rect(0, 0, 20, 10));
  const DrawOp arc = g.OpsNamed("arc")[0];
  // The 20x10 ellipse is drawn as an arc under a transform that scales by 10 and 5 around the
  // centre (10, 5), and the stack is balanced again afterwards.
  EXPECT_EQ(arc.transform, Matrix2D(10, 0, 0, 5, 10, 5));
  EXPECT_EQ(g.TransformStackDepth(), 0);
}

TEST_F(Drawing, RoundRectWithoutRadiusIsARect) {
  g.FillRoundRect(Color(), Rect(0, 0, 10, 10), 0.f);
  EXPECT_EQ(g.Count("arc"), 0u);
  // With radius 0, the outline is one moveto and three linetos; with radius 2, each of the four
  // corners gets an arc.
  EXPECT_EQ(g.Count("lineto"), 3u);
  g.ops.clear();
  g.FillRoundRect(Color(), Rect(0, 0, 10, 10), 2.f);
  EXPECT_EQ(g.Count("arc"), 4u);
}

TEST_F(Drawing, LayersClipAndEmptyLayersDrawNothing) {
  g.BeginLayer(nullptr, Rect(10.2f, 10.2f, 20.7f, 20.7f));
  EXPECT_EQ(g.LayerDepth(), 1);
  const DrawOp fb = g.OpsNamed("framebuffer")[0];
  EXPECT_EQ(fb.args[0], 11.f);                // ceil(ceil(21 - 10) x 1)
  g.PathClipRegion(Rect(100, 100, 200, 200)); // outside the layer: nothing is drawn
  EXPECT_TRUE(g.OpsNamed("clip").back().clip.Empty());
  // The clip is intersected with the layer's outward-rounded bounds 10..21, so (15, 0, 100, 18)
  // becomes (15, 10, 21, 18).
  g.PathClipRegion(Rect(15, 0, 100, 18));
  EXPECT_EQ(g.OpsNamed("clip").back().clip, Rect(15, 10, 21, 18));
  Layer* layer = g.FinishLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_NE(layer->bitmap, nullptr);
  EXPECT_EQ(g.LayerDepth(), 0);
  // Deleting the finished layer also frees its bitmap, so no bitmap is left alive.
  delete layer;
  EXPECT_EQ(g.bitmapsAlive, 0);

  for (bool failSurface : {false, true}) {
    g.failFrameBuffers = failSurface;
    g.ops.clear();
    // Both an empty layer rect and a framebuffer that fails to be created leave the clip empty, so
    // fills inside the layer draw nothing.
    g.BeginLayer(nullptr, failSurface ? Rect(0, 0, 10, 10) : Rect());
    g.FillRect(Color(), Rect(0, 0, 10, 10));
    EXPECT_TRUE(g.OpsNamed("fill")[0].clip.Empty()) << failSurface;
    delete g.FinishLayer();
  }
  // With no layer open, LeaveLayer returns nullptr.
  EXPECT_EQ(g.LeaveLayer(), nullptr);
}

TEST_F(Drawing, LayerShadowBlurOfZeroKeepsTheMask) {
  g.BeginLayer(nullptr, Rect(0, 0, 4, 2));
  Layer* layer = g.FinishLayer();
  // The 4x2 layer has 8 RGBA pixels, 32 bytes, with alpha values 0, 30, ..., 210.
  g.layerPixels.Resize(4 * 2 * 4, true);
  auto* px = static_cast<uint8_t*>(g.layerPixels.Data());
  for (int i = 0; i < 8; ++i)
    px[i * 4 + 3] = static_cast<uint8_t>(i * 30);
  ShadowSpec shadow;
  // A default ShadowSpec has no blur, so the mask copies each alpha unchanged.
  g.DrawLayerShadow(*layer, shadow);
  ASSERT_EQ(g.shadowMask.Size(), 32);
  auto* mask = static_cast<uint8_t*>(g.shadowMask.Data());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(mask[i * 4 + 3], i * 30) << i;

  // Bottom-up pixels come out with the top row first.
  g.bottomUp = true;
  g.DrawLayerShadow(*layer, shadow);
  mask = static_cast<uint8_t*>(g.shadowMask.Data());
  // In bottom-up order the stored second row comes out first: output pixel 0 holds source pixel 4
  // (alpha 120), and output pixel 4 holds source pixel 0 (alpha 0).
  EXPECT_EQ(mask[3], 4 * 30);
  EXPECT_EQ(mask[4 * 4 + 3], 0);

  // A blur spreads a lone opaque pixel to its neighbours, symmetrically.
  g.bottomUp = false;
  std::memset(px, 0, 32);
  // Only pixel (row 0, column 1) is opaque, so its left and right neighbours must receive equal
  // non-zero amounts, less than the pixel itself.
  px[(0 * 4 + 1) * 4 + 3] = 255;
  shadow.blurSize = 1.f;
  g.DrawLayerShadow(*layer, shadow);
  mask = static_cast<uint8_t*>(g.shadowMask.Data());
  EXPECT_GT(mask[1 * 4 + 3], mask[0 * 4 + 3]);
  EXPECT_EQ(mask[0 * 4 + 3], mask[2 * 4 + 3]);
  EXPECT_GT(mask[0 * 4 + 3], 0);

  // Once the pixel buffer is emptied, no shadow mask is drawn at all.
  g.layerPixels.Resize(0, true); // unreadable pixels: no shadow
  g.ops.clear();
  g.DrawLayerShadow(*layer, shadow);
  EXPECT_EQ(g.Count("shadowmask"), 0u);
  delete layer;
}

TEST_F(Drawing, TextOfEmptyStringsIsNeitherDrawnNorMeasured) {
  Rect r(0, 0, 10, 10);
  g.DrawText(TextStyle(), "", r);
  g.DrawText(TextStyle(), nullptr, r);
  EXPECT_EQ(g.Count("text"), 0u);
  EXPECT_EQ(g.MeasureText(TextStyle(), "", r), 0.f);
  // Measuring gives 0 for an empty string and 3 for the three characters of "abc".
  EXPECT_EQ(g.MeasureText(TextStyle(), "abc", r), 3.f);

  TextStyle rotated;
  rotated.angle = 90.f;
  rotated.align = HAlign::Near;
  rotated.valign = VAlign::Top;
  Rect text(0, 0, 40, 10);
  // Rotated by 90°, the 40x10 text bounds become 10 wide and 40 tall, aligned near and top, which
  // puts them at the corner (100, 100).
  g.RotateTextBounds(rotated, Rect(100, 100, 200, 200), text);
  EXPECT_NEAR(text.L, 100, 1e-4);
  EXPECT_NEAR(text.T, 100, 1e-4);
  EXPECT_NEAR(text.W(), 10, 1e-4);
  EXPECT_NEAR(text.H(), 40, 1e-4);
}

TEST_F(Drawing, EmptyImagesDrawNothing) {
  g.DrawBitmapScaledToRect(BitmapValue(), Rect(0, 0, 10, 10));
  g.DrawRotatedBitmap(BitmapValue(), 5, 5, 45);
  g.DrawSVG(SVGValue(), Rect(0, 0, 10, 10));
  SVGImage zero{0.f, 0.f, nullptr};
  // An SVG with zero width and height draws nothing, just like the empty bitmap and SVG values
  // above.
  g.DrawSVG(SVGValue{&zero}, Rect(0, 0, 10, 10));
  EXPECT_TRUE(g.ops.empty());
}

namespace {

// SVGImage::Parse takes a writable char buffer, so it is given a copy of the text. The caller
// frees the result with SVGImage::Delete.
SVGImage* Parse(const char* text) {
  std::string copy(text);
  return SVGImage::Parse(&copy[0], "px", 72.f);
}

} // namespace

TEST_F(Drawing, SvgKeepsItsAspectAtTheTopLeft) {
  SVGImage* image =
      Parse(R"svg(<svg width="100" height="50"><rect width="100" height="50" fill="#ff0000"/></svg>)svg");
  ASSERT_NE(image, nullptr);
  // The 100x50 image in a 100x100 rect scales by min(1, 2) = 1 and sits at the top left; in the
  // 50x200 rect at (10, 20) it scales by min(0.5, 4) = 0.5.
  g.DrawSVG(SVGValue{image}, Rect(0, 0, 100, 100));
  const DrawOp fill = g.OpsNamed("fill")[0];
  EXPECT_EQ(fill.transform, Matrix2D(1, 0, 0, 1, 0, 0));
  // Colours are compared alpha first, so #ff0000 becomes (255, 255, 0, 0).
  EXPECT_EQ(fill.pattern.stops[0].color, Color(255, 255, 0, 0));
  EXPECT_EQ(fill.fill.rule, FillRule::Preserve);
  g.ops.clear();
  g.DrawSVG(SVGValue{image}, Rect(10, 20, 60, 220));
  EXPECT_EQ(g.OpsNamed("fill")[0].transform, Matrix2D(0.5, 0, 0, 0.5, 10, 20));
  SVGImage::Delete(image);
}

TEST_F(Drawing, SvgOpacitiesMultiplyIntoTheColour) {
  SVGImage* image = Parse(R"svg(<svg width="10" height="10">
    <rect width="10" height="10" fill="#00ff00" fill-opacity="0.5" opacity="0.5"
          stroke="#0000ff" stroke-opacity="0.25"/>
    <linearGradient id="g"><stop offset="0" stop-color="#ff0000" stop-opacity="0.5"/></linearGradient>
    <rect width="10" height="10" fill="url(#g)" opacity="0.5"/></svg>)svg");
  ASSERT_NE(image, nullptr);
  g.DrawSVG(SVGValue{image}, Rect(0, 0, 10, 10));
  const auto fills = g.OpsNamed("fill");
  ASSERT_EQ(fills.size(), 2u);
  // Fill alpha is 0.5 × 0.5 → about 64 of 255. Stroke alpha is 0.25 × 0.5 → about 32. The gradient
  // stop's alpha is 0.5 × 0.5 → 64.
  EXPECT_EQ(fills[0].pattern.stops[0].color, Color(64, 0, 255, 0));
  EXPECT_TRUE(fills[0].fill.preserve); // a stroke follows
  EXPECT_EQ(g.OpsNamed("stroke")[0].pattern.stops[0].color, Color(32, 0, 0, 255));
  EXPECT_EQ(fills[1].pattern.type, PatternType::Linear);
  EXPECT_EQ(fills[1].pattern.stops[0].color, Color(64, 255, 0, 0));
  SVGImage::Delete(image);
}

TEST_F(Drawing, SvgHolesInRingsAndLetters) {
  // A ring (outer square, inner square) and a letter-like outline whose counter's bounding box
  // corner lies inside the outer outline: both inner outlines are holes.
  SVGImage* image = Parse(R"svg(<svg width="100" height="100">
    <path d="M0 0 L40 0 L40 40 L0 40 Z M10 10 L10 30 L30 30 L30 10 Z"/>
    <path d="M50 50 L100 50 L100 100 L50 100 Z M80 60 L90 60 L90 70 L80 70 Z"/>
    <path d="M0 60 L10 60 L10 70 L0 70 Z M20 60 L30 60 L30 70 L20 70 Z"/></svg>)svg");
  ASSERT_NE(image, nullptr);
  g.DrawSVG(SVGValue{image}, Rect(0, 0, 100, 100));
  std::vector<float> windings;
  for (const DrawOp& d : g.OpsNamed("winding"))
    windings.push_back(d.args[0]);
  // Each path gives two windings. The inner squares of the first two paths are holes (1), while
  // the third path's squares sit side by side, so both are 0.
  EXPECT_EQ(windings, (std::vector<float>{0, 1, 0, 1, 0, 0}));
  // Six closed squares with four sides each: every side is emitted as a cubic.
  EXPECT_EQ(g.Count("cubicto"), 6u * 4u);
  SVGImage::Delete(image);
}

TEST_F(Drawing, SvgColourOverridesAndHiddenShapes) {
  SVGImage* image = Parse(R"svg(<svg width="10" height="10">
    <rect width="10" height="10" fill="#00ff00" stroke="#000000"/>
    <rect width="5" height="5" display="none"/></svg>)svg");
  ASSERT_NE(image, nullptr);
  const Color fill(255, 1, 2, 3), stroke(255, 4, 5, 6);
  // The override colours replace the image's own fill and stroke, and the rect with display="none"
  // is not filled.
  g.DrawSVG(SVGValue{image}, Rect(0, 0, 10, 10), nullptr, &stroke, &fill);
  ASSERT_EQ(g.Count("fill"), 1u);
  EXPECT_EQ(g.OpsNamed("fill")[0].pattern.stops[0].color, fill);
  EXPECT_EQ(g.OpsNamed("stroke")[0].pattern.stops[0].color, stroke);
  SVGImage::Delete(image);
}
