// IGraphicsVector over the renderer core with a recording back end and scripted GL surface
// operations: frames, framebuffers and their deferred deletion, paints, blend modes, paths,
// transforms, text and bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/font_data.h"
#include "graphics/igraphics_vector.h"
#include "graphics/platform_font.h"
#include "tests/graphics/graphics_test_support.h"
#include "tests/graphics/renderer/recording_backend.h"
#include "tests/graphics/renderer/font_fixture.h"

namespace {

using namespace ifx;
using namespace ifx::igraphics;
using qn_test::RecordedCall;
using qn_test::Recorder;

// ---- Scripted GL surface ------------------------------------------------------------------------

struct FakeFramebuffer {
  // Stands in for a GL framebuffer: id counts from 1 in creation order, and image is the renderer
  // image made for it.
  int32_t id;
  int32_t image;
  int32_t w, h;
};

// State the surface callbacks act on. rec captures renderer calls, log records surface operations
// in order, liveFbs is created minus deleted, failFramebuffers makes creation fail, and fillByte
// is what pixel reads return.
struct Surface {
  Recorder rec;
  std::vector<std::string> log;
  int32_t nextFb = 0;
  int32_t liveFbs = 0;
  bool failFramebuffers = false;
  unsigned char fillByte = 0;
};
// The lambdas in kOps capture nothing, so they reach the current test's Surface through this
// pointer. It is set in SetUp and cleared in TearDown, so graphics must only run in between.
Surface* gSurface = nullptr;

// The opaque framebuffer handle is really a FakeFramebuffer; this casts it back.
FakeFramebuffer* Fake(const OffscreenFramebuffer* fb) {
  return reinterpret_cast<FakeFramebuffer*>(const_cast<OffscreenFramebuffer*>(fb));
}

// Entries are positional: create context, create framebuffer, delete, image of, bind (null binds
// the initial framebuffer), initial framebuffer id, viewport (only w × h logged), clear, and read
// pixels.
const SurfaceOps kOps = {
    []() -> VectorContext* { return VectorContext::Create(gSurface->rec.Table()); },
    [](VectorContext* ctx, int32_t w, int32_t h, int32_t) -> OffscreenFramebuffer* {
      if (gSurface->failFramebuffers) return nullptr;
      const int32_t image = ctx->CreateImageRGBA(w, h, 0, nullptr);
      ++gSurface->liveFbs;
      // The name uses nextFb + 1 and the increment happens at construction below, so the log and
      // the id agree: the first one is fb1.
      gSurface->log.push_back("create fb" + std::to_string(gSurface->nextFb + 1) + " " + std::to_string(w) +
                              "x" + std::to_string(h));
      return reinterpret_cast<OffscreenFramebuffer*>(new FakeFramebuffer{++gSurface->nextFb, image, w, h});
    },
    [](OffscreenFramebuffer* fb) {
      --gSurface->liveFbs;
      gSurface->log.push_back("delete fb" + std::to_string(Fake(fb)->id));
      delete Fake(fb);
    },
    [](const OffscreenFramebuffer* fb) { return Fake(fb)->image; },
    [](const OffscreenFramebuffer* fb, int32_t initial) {
      gSurface->log.push_back(fb ? "bind fb" + std::to_string(Fake(fb)->id)
                                 : "bind " + std::to_string(initial));
    },
    []() -> int32_t { return 7; },
    [](int32_t x, int32_t y, int32_t w, int32_t h) {
      gSurface->log.push_back("viewport " + std::to_string(w) + "x" + std::to_string(h));
    },
    []() { gSurface->log.push_back("clear"); },
    [](int32_t w, int32_t h, void* out) {
      gSurface->log.push_back("read " + std::to_string(w) + "x" + std::to_string(h));
      // Every byte read is fillByte. The size_t cast is done before multiplying, so w * h * 4 is
      // computed in size_t.
      std::memset(out, gSurface->fillByte, static_cast<size_t>(w) * h * 4);
    },
};

// Exposes mLayers for inspection.
class TestGraphics : public IGraphicsVector {
public:
  TestGraphics(IGEditorDelegate& dlg, int32_t w = 100, int32_t h = 80, float scale = 1.f)
      : IGraphicsVector(dlg, w, h, 60, scale, &kOps) {}
  using IGraphicsVector::mLayers;
};

class VectorGraphicsTest : public ::testing::Test {
protected:
  void SetUp() override { gSurface = &surface; }
  void TearDown() override { gSurface = nullptr; }

  // Every graphics object here starts with a draw context already created.
  std::unique_ptr<TestGraphics> Make(int32_t w = 100, int32_t h = 80, float scale = 1.f) {
    auto g = std::make_unique<TestGraphics>(dlg, w, h, scale);
    g->CreateDrawContext();
    return g;
  }
  // The most recent fill. With none recorded, the check fails and a static empty call is returned,
  // so callers can still read its fields.
  const RecordedCall& LastFill() {
    const RecordedCall* c = surface.rec.Last(RecordedCall::kFill);
    EXPECT_NE(c, nullptr);
    static RecordedCall none;
    return c ? *c : none;
  }

  Surface surface;
  qntest::Log log;
  qntest::FakeDelegate dlg{log};
};

// ---- Frame ----------------------------------------------------------------------------------------

TEST_F(VectorGraphicsTest, FrameDrawsIntoTheKeptFramebufferAndCopiesItToTheWindow) {
  // 101 x 80 units at draw scale 1.5 and screen scale 2: W = 151, H = 120, 302 x 240 pixels.
  auto g = Make(101, 80, 1.5f);
  // The screen scale is set after creation; the expected sizes below rely on it.
  g->SetScreenScale(2.f);
  ASSERT_NE(g->GetMainFramebuffer(), nullptr);
  // Earlier logs are cleared, so only this frame's calls are compared.
  surface.log.clear();
  surface.rec.calls.clear();

  g->BeginFrame();
  EXPECT_TRUE(g->InFrame());
  g->FillRect(Color(255, 255, 0, 0), Rect(0, 0, 10, 10));
  g->EndFrame();
  EXPECT_FALSE(g->InFrame());
  // Viewports are in pixels: 151 × 120 units times screen scale 2. The frame ends by binding 7,
  // the initial framebuffer from kOps.
  const std::vector<std::string> expected = {"viewport 302x240", "clear", "viewport 302x240", "bind fb1",
                                             "bind 7"};
  EXPECT_EQ(surface.log, expected);
  // The renderer viewport gets units plus the pixel ratio, not pixels.
  EXPECT_EQ(surface.rec.viewport[0], 151.f);
  EXPECT_EQ(surface.rec.viewport[1], 120.f);
  EXPECT_EQ(surface.rec.viewport[2], 2.f);

  // The red rect, then one fill of the whole window with the main framebuffer's image.
  ASSERT_EQ(surface.rec.Count(RecordedCall::kFill), 2);
  const RecordedCall& copy = LastFill();
  const int32_t mainImage = reinterpret_cast<FakeFramebuffer*>(g->GetMainFramebuffer())->image;
  EXPECT_EQ(copy.paint.image, mainImage);
  EXPECT_FLOAT_EQ(copy.bounds[2], 151.f);
  EXPECT_FLOAT_EQ(copy.bounds[3], 120.f);
  EXPECT_FLOAT_EQ(copy.paint.innerColor.a, 1.f);
}

TEST_F(VectorGraphicsTest, DrawSurfaceIsRebuiltAtTheNewSizeAndTheOldOneDeleted) {
  auto g = Make(100, 80);
  g->RebuildDrawSurface();
  // The first framebuffer created is the main one, fb1.
  EXPECT_EQ(surface.liveFbs, 1);
  g->Resize(200, 100, 2.f, false);
  // Still one live framebuffer after the resize: the 400 × 200 replacement (200 × 100 at scale 2)
  // exists and the old one is deleted.
  EXPECT_EQ(surface.liveFbs, 1);
  EXPECT_EQ(surface.log.back(), "create fb2 400x200");
  // Destroying the context deletes the last framebuffer and clears the backend context.
  g->DestroyDrawContext();
  EXPECT_EQ(surface.liveFbs, 0);
  EXPECT_EQ(g->GetBackendContext(), nullptr);
}

TEST_F(VectorGraphicsTest, FramebufferReleasedDuringAFrameIsDeletedAfterIt) {
  auto g = Make();
  g->RebuildDrawSurface();
  // Outside a frame this is fb2 (fb1 is the main one), and deleting it deletes it at once.
  APIBitmap* outside = g->CreateFrameBuffer(20, 10, 1.f, 1.f);
  ASSERT_NE(outside, nullptr);
  delete outside;
  EXPECT_EQ(surface.log.back(), "delete fb2");
  EXPECT_EQ(g->DeferredDeletionCount(), 0);

  g->BeginFrame();
  surface.log.clear();
  APIBitmap* inside = g->CreateFrameBuffer(20, 10, 1.f, 1.f);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->GetWidth(), 20);
  // Made, cleared and the main framebuffer bound again for the rest of the frame.
  const std::vector<std::string> made = {"create fb3 20x10", "bind fb3", "viewport 20x10", "clear",
                                         "viewport 100x80",  "bind fb1"};
  EXPECT_EQ(surface.log, made);
  // Deleted inside a frame, it is only queued; both framebuffers stay alive until EndFrame runs
  // the queue.
  delete inside;
  EXPECT_EQ(g->DeferredDeletionCount(), 1);
  EXPECT_EQ(surface.liveFbs, 2);
  g->EndFrame();
  EXPECT_EQ(g->DeferredDeletionCount(), 0);
  EXPECT_EQ(surface.log.back(), "delete fb3");
  EXPECT_EQ(surface.liveFbs, 1);
}

TEST_F(VectorGraphicsTest, LayersDrawIntoTheirFramebufferAtTheirOffset) {
  auto g = Make(100, 80, 2.f);
  g->RebuildDrawSurface();
  g->BeginFrame();
  surface.log.clear();
  g->BeginLayer(nullptr, Rect(10, 20, 30, 40));
  // The layer is 20 × 20 units at draw scale 2, so its viewport is 40 × 40 pixels.
  EXPECT_EQ(surface.log[surface.log.size() - 2], "viewport 40x40");
  EXPECT_EQ(surface.log.back(), "bind fb2");
  surface.rec.calls.clear();
  g->FillRect(Color(), Rect(15, 25, 20, 30));
  // (15 - 10) x 2 = 10 .. (20 - 10) x 2 = 20 in the layer's pixels.
  EXPECT_FLOAT_EQ(LastFill().bounds[0], 10.f);
  EXPECT_FLOAT_EQ(LastFill().bounds[1], 10.f);
  EXPECT_FLOAT_EQ(LastFill().bounds[2], 20.f);
  EXPECT_FLOAT_EQ(LastFill().bounds[3], 20.f);
  // FinishLayer rebinds the main framebuffer. Deleting the layer inside the frame queues its
  // framebuffer until EndFrame.
  delete g->FinishLayer();
  EXPECT_EQ(surface.log.back(), "bind fb1");
  EXPECT_EQ(g->DeferredDeletionCount(), 1);
  g->EndFrame();
  EXPECT_EQ(surface.log.back(), "delete fb2");
}

TEST_F(VectorGraphicsTest, FramebufferFailureGivesNoLayerAndNoMainSurface) {
  surface.failFramebuffers = true;
  auto g = Make();
  g->RebuildDrawSurface();
  EXPECT_EQ(g->GetMainFramebuffer(), nullptr);
  // CreateFrameBuffer also returns null, so layers cannot be made.
  EXPECT_EQ(g->CreateFrameBuffer(10, 10, 1.f, 1.f), nullptr);
  // Frames still draw, straight into the window's framebuffer.
  g->BeginFrame();
  g->FillRect(Color(), Rect(0, 0, 5, 5));
  g->EndFrame();
  EXPECT_EQ(surface.rec.Count(RecordedCall::kFill), 1);
}

// ---- Paints and blending ------------------------------------------------------------------------------

TEST_F(VectorGraphicsTest, BlendMethodsSelectTheirFactorsAndEveryDrawEndsSourceOver) {
  struct Case {
    int32_t method, src, dst;
  };
  // Blend(method, weight) picks the same factor pair for RGB and alpha. Methods 0, 10 and -1 all
  // give the source-over pair One, OneMinusSrcAlpha.
  const Case cases[] = {
      {0, kBlendOne, kBlendOneMinusSrcAlpha},  {1, kBlendDstAlpha, kBlendZero},
      {2, kBlendOneMinusDstAlpha, kBlendZero}, {3, kBlendDstAlpha, kBlendOneMinusSrcAlpha},
      {4, kBlendOneMinusDstAlpha, kBlendOne},  {5, kBlendZero, kBlendSrcAlpha},
      {6, kBlendZero, kBlendOneMinusSrcAlpha}, {7, kBlendOneMinusDstAlpha, kBlendSrcAlpha},
      {8, kBlendSrcAlpha, kBlendDstAlpha},     {9, kBlendOneMinusDstAlpha, kBlendOneMinusSrcAlpha},
      {10, kBlendOne, kBlendOneMinusSrcAlpha}, {-1, kBlendOne, kBlendOneMinusSrcAlpha},
  };
  auto g = Make();
  g->BeginFrame();
  for (const Case& c : cases) {
    const Blend blend(c.method, 0.5f);
    g->FillRect(Color(200, 255, 0, 0), Rect(0, 0, 10, 10), &blend);
    const CompositeState s = LastFill().composite;
    EXPECT_EQ(s.srcRGB, c.src) << c.method;
    EXPECT_EQ(s.dstRGB, c.dst) << c.method;
    EXPECT_EQ(s.srcAlpha, c.src) << c.method;
    EXPECT_EQ(s.dstAlpha, c.dst) << c.method;
    // Alpha 200 x weight 0.5 / 255.
    EXPECT_NEAR(LastFill().paint.innerColor.a, 100.f / 255.f, 1e-6f);
    // Red 255 maps to 1.0; only alpha is scaled by the weight.
    EXPECT_NEAR(LastFill().paint.innerColor.r, 1.f, 1e-6f);
  }
  g->EndFrame();
}

TEST_F(VectorGraphicsTest, GradientPatternsBecomeRendererPaints) {
  auto g = Make();
  const Color red(255, 255, 0, 0), mid(255, 0, 255, 0), blue(128, 0, 0, 255);
  // Linear from (0, 10) to (0, 50): the pattern maps (0, 10) to 0 and (0, 50) to 1.
  Pattern linear(PatternType::Linear);
  linear.AddStop(red, 0.f);
  linear.AddStop(mid, 0.5f);
  linear.AddStop(blue, 1.f);
  // The transform maps y to (y - 10) / 40, so y 10 gives 0 and y 50 gives 1, and x is left alone.
  linear.transform = Matrix2D(1, 0, 0, 1.0 / 40.0, 0, -10.0 / 40.0);
  VectorPaint p = g->PatternToPaint(linear, nullptr);
  // Feather is the gradient length, 40. extent[1] is half of it past 1e5, and xform[5] = 30 - (1e5
  // + 20) puts the paint origin that far before the midpoint y of 30.
  EXPECT_FLOAT_EQ(p.feather, 40.f);
  EXPECT_FLOAT_EQ(p.extent[1], 1e5f + 20.f);
  EXPECT_FLOAT_EQ(p.xform[0], 1.f); // direction (0, 1)
  EXPECT_FLOAT_EQ(p.xform[5], 10.f - 1e5f);
  EXPECT_FLOAT_EQ(p.innerColor.r, 1.f);
  EXPECT_FLOAT_EQ(p.outerColor.b, 1.f); // the last stop; the middle one is not used
  EXPECT_NEAR(p.outerColor.a, 128.f / 255.f, 1e-6f);

  // Start and end coincide: direction (0, 1), feather 1.
  linear.transform = Matrix2D(0, 0, 0, 0, 0, 0);
  p = g->PatternToPaint(linear, nullptr);
  EXPECT_FLOAT_EQ(p.feather, 1.f);
  EXPECT_FLOAT_EQ(p.xform[0], 1.f);
  EXPECT_FLOAT_EQ(p.xform[2], 0.f);

  // Radial of radius 20 round (30, 40), inner stop at 0.5 with blend weight 0.5.
  Pattern radial(PatternType::Radial);
  radial.AddStop(red, 0.5f);
  radial.AddStop(blue, 1.f);
  // The transform maps (30, 40) to 0 and radius 20 to 1. The 0.5 stop puts the inner edge at
  // radius 10 and the outer one at 20, so radius is their mean, 15, and feather their difference,
  // 10. Alpha is 255 times the 0.5 weight.
  radial.transform = Matrix2D(1.0 / 20, 0, 0, 1.0 / 20, -30.0 / 20, -40.0 / 20);
  const Blend half(0, 0.5f);
  p = g->PatternToPaint(radial, &half);
  EXPECT_FLOAT_EQ(p.xform[4], 30.f);
  EXPECT_FLOAT_EQ(p.xform[5], 40.f);
  EXPECT_FLOAT_EQ(p.radius, 15.f);
  EXPECT_FLOAT_EQ(p.feather, 10.f);
  EXPECT_FLOAT_EQ(p.innerColor.a, 0.5f);
}

// ---- Paths, fills and strokes ------------------------------------------------------------------------

TEST_F(VectorGraphicsTest, ArcsCountClockwiseFromUpAndQuadsStayOnTheirCurve) {
  auto g = Make(100, 80, 2.f);
  g->BeginFrame();
  g->PathTransformReset();
  // A quarter pie from straight up to the right: x 50..60, y 40..50, doubled by the draw scale.
  g->FillArc(Color(), 50, 50, 10, 0, 90);
  EXPECT_NEAR(LastFill().bounds[0], 100.f, 0.6f);
  EXPECT_NEAR(LastFill().bounds[1], 80.f, 0.6f);
  EXPECT_NEAR(LastFill().bounds[2], 120.f, 0.6f);
  EXPECT_NEAR(LastFill().bounds[3], 100.f, 0.6f);

  // A quad from (0, 0) over (10, 20) to (20, 0) peaks at y = 10 (20 pixels) under the draw scale.
  g->PathBegin();
  g->PathMoveTo(0, 0);
  // At t = 0.5, y = 0.25 × 0 + 0.5 × 20 + 0.25 × 0 = 10, which is 20 pixels under draw scale 2. x
  // reaches 20, which is 40 pixels.
  g->PathQuadTo(10, 20, 20, 0);
  g->PathClose();
  g->PathFill(Color());
  EXPECT_NEAR(LastFill().bounds[3], 20.f, 0.6f);
  EXPECT_NEAR(LastFill().bounds[2], 40.f, 0.6f);
  g->EndFrame();
}

TEST_F(VectorGraphicsTest, FillRulesSetOrKeepSubPathWindings) {
  auto g = Make();
  g->BeginFrame();
  const struct {
    FillRule rule;
    int32_t winding;
  } cases[] = {{FillRule::Winding, kSolid}, {FillRule::EvenOdd, kHole}, {FillRule::Preserve, kHole}};
  for (const auto& c : cases) {
    g->PathBegin();
    g->AddRectToPath(Rect(0, 0, 10, 10));
    g->PathWinding(true); // the sub-path's own winding: a hole
    FillOptions options;
    options.rule = c.rule;
    g->PathFill(Color(), options);
    ASSERT_EQ(LastFill().paths.size(), 1u);
    EXPECT_EQ(LastFill().paths[0].winding, c.winding) << static_cast<int>(c.rule);
  }
  g->EndFrame();
}

TEST_F(VectorGraphicsTest, StrokeOptionsMapToRendererCapsAndJoinsAndPreserveKeepsThePath) {
  auto g = Make();
  g->BeginFrame();
  StrokeOptions options;
  // Cap 1 becomes kCapRound and join 2 becomes kJoinBevel in the renderer state.
  options.cap = 1;
  options.join = 2;
  options.miterLimit = 3.f;
  g->PathBegin();
  g->PathMoveTo(0, 0);
  g->PathLineTo(10, 0);
  g->PathStroke(Color(255, 0, 0, 255), 4.f, options);
  EXPECT_EQ(static_cast<VectorContext*>(g->GetBackendContext())->GetState()->lineCap, kCapRound);
  EXPECT_EQ(static_cast<VectorContext*>(g->GetBackendContext())->GetState()->lineJoin, kJoinBevel);
  EXPECT_FLOAT_EQ(surface.rec.Last(RecordedCall::kStroke)->strokeWidth, 4.f);

  FillOptions keep;
  // preserve keeps the path after the fill, so the following stroke still has the rect. That
  // stroke does not preserve, so the fill after it draws nothing.
  keep.preserve = true;
  g->PathBegin();
  g->AddRectToPath(Rect(0, 0, 10, 10));
  g->PathFill(Color(), keep);
  g->PathStroke(Color(), 1.f);
  EXPECT_EQ(surface.rec.Last(RecordedCall::kStroke)->paths.size(), 1u);
  const int32_t fills = surface.rec.Count(RecordedCall::kFill);
  g->PathFill(Color()); // nothing left after the stroke
  EXPECT_EQ(surface.rec.Count(RecordedCall::kFill), fills);
  g->EndFrame();
}

TEST_F(VectorGraphicsTest, DottedLinesAndRectsAreDashedWithinTheirBounds) {
  auto g = Make();
  g->BeginFrame();
  // 20 long, dash 2: n = 10, five dashes.
  auto dashes = [](const RecordedCall* c) {
    size_t n = 0;
    for (const auto& path : c->paths)
      n += path.stroke.empty() ? 0 : 1;
    return n;
  };
  g->DrawDottedLine(Color(), 0, 5, 20, 5, nullptr, 1.f, 2.f);
  EXPECT_EQ(dashes(surface.rec.Last(RecordedCall::kStroke)), 5u);
  g->DrawDottedRect(Color(), Rect(10, 10, 20, 16), nullptr, 1.f, 2.f);
  const RecordedCall* rect = surface.rec.Last(RecordedCall::kStroke);
  ASSERT_NE(rect, nullptr);
  // nx = 3, ny = 2 per edge: 10 dashes, all inside the rect (plus half the line width).
  EXPECT_EQ(dashes(rect), 10u);
  for (const auto& path : rect->paths)
    for (const Vertex& v : path.stroke) {
      EXPECT_GE(v.x, 9.f);
      EXPECT_LE(v.x, 21.f);
      EXPECT_GE(v.y, 9.f);
      EXPECT_LE(v.y, 17.f);
    }
  // A dash that is no length draws the undashed outline rather than looping.
  g->DrawDottedLine(Color(), 0, 0, 10, 0, nullptr, 1.f, 0.f);
  g->EndFrame();
}

// ---- Text
// ----------------------------------------------------------------------------------------------------

// A platform font whose file bytes are given.
class BytesFont : public PlatformFont {
public:
  // A platform font over a copy of the given bytes, opened at face.
  explicit BytesFont(std::vector<unsigned char> bytes, int32_t face = 0)
      : PlatformFont(false), mBytes(std::move(bytes)), mFace(face) {}
  // Each call copies the bytes into a new record, parses it at the face, and counts the call in
  // reads. faceIndex is -1 when parsing fails, which AddFontToAtlas is expected to refuse.
  FontDataRecord* ReadFontBytes() const override {
    ++reads;
    auto* r = new FontDataRecord();
    r->bytes.Resize(static_cast<int32_t>(mBytes.size()));
    if (!mBytes.empty()) std::memcpy(r->bytes.Data(), mBytes.data(), mBytes.size());
    r->info.Parse(r->bytes.Data(), r->bytes.Size(), mFace);
    r->faceIndex = r->info.IsValid() ? mFace : -1;
    return r;
  }
  mutable int reads = 0;

private:
  std::vector<unsigned char> mBytes;
  int32_t mFace;
};

class VectorTextTest : public VectorGraphicsTest {
protected:
  void SetUp() override {
    VectorGraphicsTest::SetUp();
    // The fixture's font is registered under the ID Roboto-Regular. The BytesFont lives only for
    // this call, so anything kept must come from what it returned.
    font = qn_test::ReadTestFont();
    ASSERT_FALSE(font.empty());
    g = Make(200, 200);
    BytesFont platform(font);
    ASSERT_TRUE(g->AddFontToAtlas("Roboto-Regular", &platform));
  }
  void TearDown() override {
    // g is destroyed while gSurface is still set, since framebuffer deletion goes through kOps.
    g.reset();
    VectorGraphicsTest::TearDown();
  }
  std::vector<unsigned char> font;
  std::unique_ptr<TestGraphics> g;
};

TEST_F(VectorTextTest, FontBytesAreReadOncePerProcessAndBadFacesRefused) {
  // The one entry is the font added in SetUp.
  EXPECT_EQ(IGraphicsVector::FontDataCache().Size(), 1);
  // A second context takes the cached bytes without reading the platform font again.
  auto second = Make();
  BytesFont same(font);
  EXPECT_TRUE(second->AddFontToAtlas("Roboto-Regular", &same));
  // The bytes cached for this ID are taken without another read.
  EXPECT_EQ(same.reads, 0);

  // 64 bytes with a wrong first byte are not a font.
  std::vector<unsigned char> junk(font.begin(), font.begin() + 64);
  junk[0] = 'x';
  // Junk, no bytes, face 1 of a single font, and a null font are all refused, and none of them
  // adds to the cache.
  BytesFont bad(junk), empty({}), wrongFace(font, 1);
  EXPECT_FALSE(second->AddFontToAtlas("Junk", &bad));
  EXPECT_FALSE(second->AddFontToAtlas("Empty", &empty));
  EXPECT_FALSE(second->AddFontToAtlas("Face1", &wrongFace));
  EXPECT_FALSE(second->AddFontToAtlas("None", nullptr));
  EXPECT_EQ(IGraphicsVector::FontDataCache().Size(), 1);
  second.reset();
  g.reset();
  // The last context gone, the cache is empty.
  EXPECT_EQ(IGraphicsVector::FontDataCache().Size(), 0);
}

TEST_F(VectorTextTest, MeasuredBoundsFollowTheAlignment) {
  TextStyle style(20.f, Color());
  const Rect box(10, 10, 190, 60);
  const struct {
    HAlign h;
    VAlign v;
  } cases[] = {{HAlign::Near, VAlign::Top}, {HAlign::Center, VAlign::Middle}, {HAlign::Far, VAlign::Bottom}};
  float width = -1.f;
  for (const auto& c : cases) {
    style.align = c.h;
    style.valign = c.v;
    Rect r = box;
    // The measured width must not depend on alignment; r is moved to where the text would be
    // drawn.
    const float w = g->MeasureText(style, "Gain", r);
    EXPECT_GT(w, 10.f);
    if (width >= 0.f) {
      EXPECT_NEAR(w, width, 0.01f);
    }
    width = w;
    const float anchorX = c.h == HAlign::Near ? r.L : c.h == HAlign::Center ? r.MW() : r.R;
    const float boxX = c.h == HAlign::Near ? box.L : c.h == HAlign::Center ? box.MW() : box.R;
    // Glyph quads carry a pixel of padding round the ink.
    EXPECT_NEAR(anchorX, boxX, 1.01f);
    if (c.v != VAlign::Middle) {
      EXPECT_NEAR(c.v == VAlign::Top ? r.T : r.B, c.v == VAlign::Top ? box.T : box.B, 1.01f);
    }
  }
  // An unknown font measures nothing and keeps the rect.
  style.SetFont("Missing");
  Rect r = box;
  EXPECT_FLOAT_EQ(g->MeasureText(style, "Gain", r), box.W());
}

TEST_F(VectorTextTest, WrappedTextStacksItsRowsFromTheAlignedEdge) {
  TextStyle style(20.f, Color(255, 0, 0, 255));
  const Rect box(0, 0, 60, 150);
  // Draws the three words in a 60-wide box, so each word gets its own row and one triangle batch.
  // Returns the lowest and highest vertex y over all calls.
  auto rowTops = [&](VAlign v) {
    style.valign = v;
    style.align = HAlign::Near;
    surface.rec.calls.clear();
    g->BeginFrame();
    g->DrawWrappedText(style, "aaa bbb ccc", box);
    g->EndFrame();
    float minY = 1e9f, maxY = -1e9f;
    EXPECT_EQ(surface.rec.Count(RecordedCall::kTriangles), 3);
    for (const RecordedCall& c : surface.rec.calls)
      for (const Vertex& vert : c.verts) {
        minY = std::min(minY, vert.y);
        maxY = std::max(maxY, vert.y);
      }
    return std::make_pair(minY, maxY);
  };
  const auto top = rowTops(VAlign::Top);
  const auto middle = rowTops(VAlign::Middle);
  const auto bottom = rowTops(VAlign::Bottom);
  // Three rows of one word each: the same block, moved so that its last row ends at the bottom.
  EXPECT_GE(top.first, 0.f);
  EXPECT_GT(top.second - top.first, 40.f);
  EXPECT_NEAR(bottom.second - bottom.first, top.second - top.first, 0.5f);
  EXPECT_LE(bottom.second, 150.5f);
  EXPECT_GT(bottom.first, 60.f);
  // Roboto's line is as tall as the size: the block is 60 high, and a bottom block moves down by
  // all of the 90 left below it, a middle one by half (glyphs land on whole pixels).
  EXPECT_NEAR(bottom.first - top.first, 90.f, 1.01f);
  EXPECT_NEAR(middle.first - top.first, 45.f, 1.01f);
  EXPECT_NEAR(middle.second - middle.first, top.second - top.first, 0.5f);
}

// Loads fonts from memory the way the window layer does: a platform font over the bytes.
class FontLoadingGraphics : public TestGraphics {
public:
  using TestGraphics::TestGraphics;
  // Copies the memory into a BytesFont, so the caller's buffer need not outlive the call.
  PlatformFont* LoadNativeFontFromMemory(const char*, const void* data, int32_t size) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    return new BytesFont(std::vector<unsigned char>(bytes, bytes + size));
  }
};

// A glyph of the atlas by font and code point, and the coverage texels set inside its rectangle.
const AtlasGlyph* FindGlyph(FontAtlas* fs, const char* fontID, uint32_t codepoint) {
  // A linear search over the font's glyphs; null when either the font or the code point is not in
  // the atlas.
  const int index = fs->FindFont(fontID);
  if (index < 0) return nullptr;
  const AtlasFont* font = fs->fonts[index];
  for (int32_t i = 0; i < font->nglyphs; ++i)
    if (font->glyphs[i].codepoint == codepoint) return &font->glyphs[i];
  return nullptr;
}
int32_t InkOf(FontAtlas* fs, const AtlasGlyph& glyph) {
  int32_t ink = 0;
  for (int32_t y = glyph.y0; y < glyph.y1; ++y)
    for (int32_t x = glyph.x0; x < glyph.x1; ++x)
      ink += fs->texData[x + y * fs->params.width] != 0;
  return ink;
}

TEST_F(VectorTextTest, AGlyphThatOutgrowsTheScratchComesOutEmptyAndTheNextGlyphDraws) {
  // A ring font built with kOutgrownRingPoints. At size 200 its glyph outgrows the rasteriser's
  // scratch space, which is reported through handleError.
  const std::vector<unsigned char> ring = qn_test::MakeRingFont(qn_test::kOutgrownRingPoints);
  FontLoadingGraphics lg(dlg, 400, 300);
  lg.CreateDrawContext();
  BytesFont sans(font);
  ASSERT_TRUE(lg.AddFontToAtlas("Roboto-Regular", &sans));
  ASSERT_TRUE(lg.LoadFontFromMemory("Ring", ring.data(), static_cast<int32_t>(ring.size())));
  FontAtlas* fs = static_cast<VectorContext*>(lg.GetBackendContext())->fs;
  std::vector<int> errors;
  // The callback captures nothing, so errors are gathered through errorUptr.
  fs->handleError = [](void* uptr, int error, int) {
    static_cast<std::vector<int>*>(uptr)->push_back(error);
  };
  fs->errorUptr = &errors;

  TextStyle big(200.f, Color(255, 0, 0, 0));
  big.SetFont("Ring");
  lg.BeginFrame();
  lg.DrawText(big, "A", Rect(0, 0, 200, 300));
  const AtlasGlyph* outgrown = FindGlyph(fs, "Ring", 'A');
  ASSERT_NE(outgrown, nullptr);
  // Exactly one error, kAtlasScratchFull.
  EXPECT_EQ(errors, std::vector<int>{kAtlasScratchFull});
  // Placed, wider than the rasteriser's own scan line, and empty.
  EXPECT_GE(outgrown->x0, 0);
  EXPECT_GT(outgrown->x1 - outgrown->x0, 64 + 4);
  EXPECT_EQ(InkOf(fs, *outgrown), 0);

  errors.clear();
  big.SetFont("Roboto-Regular");
  // After the failure, a normal glyph in the same frame raises no error and is fully inked.
  lg.DrawText(big, "A", Rect(200, 0, 400, 300));
  lg.EndFrame();
  const AtlasGlyph* next = FindGlyph(fs, "Roboto-Regular", 'A');
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(errors.empty());
  EXPECT_GT(InkOf(fs, *next), 2000);
}

// ---- Bitmaps
// -----------------------------------------------------------------------------------------------

// A minimal uncompressed 4 x 2 RGBA PNG, written by hand.
std::vector<unsigned char> TinyPng(int32_t w, int32_t h) {
  // CRC-32 as PNG uses it, bit-reflected with polynomial 0xEDB88320. 0u - (c & 1u) is all ones
  // when the low bit is set and zero otherwise, so the polynomial is XORed in only on a set bit.
  auto crc = [](const unsigned char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      c ^= p[i];
      for (int k = 0; k < 8; ++k)
        c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  // Adler-32 modulo 65521, the checksum zlib streams end with.
  auto adler = [](const std::vector<unsigned char>& d) {
    uint32_t a = 1, b = 0;
    for (unsigned char x : d) {
      a = (a + x) % 65521;
      b = (b + a) % 65521;
    }
    return (b << 16) | a;
  };
  // The eight-byte PNG signature.
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [](std::vector<unsigned char>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8)
      v.push_back(static_cast<unsigned char>(x >> s));
  };
  // A chunk is its data length, then type and data, then a CRC taken over type and data only.
  auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
    be32(out, static_cast<uint32_t>(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, crc(body.data(), body.size()));
  };
  std::vector<unsigned char> ihdr;
  be32(ihdr, static_cast<uint32_t>(w));
  be32(ihdr, static_cast<uint32_t>(h));
  // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<unsigned char> raw;
  for (int32_t y = 0; y < h; ++y) {
    // Each scan line starts with filter byte 0 (none), followed by w × 4 bytes of x × 16 + y,
    // truncated to a byte.
    raw.push_back(0);
    for (int32_t x = 0; x < w * 4; ++x)
      raw.push_back(static_cast<unsigned char>(x * 16 + y));
  }
  // A zlib header, then one final stored block: LEN little-endian and NLEN as its one's
  // complement. A stored block holds at most 65535 bytes, so h × (1 + 4w) must fit; 8 × 4 gives
  // 132.
  std::vector<unsigned char> z = {0x78, 0x01, 0x01};
  z.push_back(static_cast<unsigned char>(raw.size() & 0xFF));
  z.push_back(static_cast<unsigned char>(raw.size() >> 8));
  z.push_back(static_cast<unsigned char>(~raw.size() & 0xFF));
  z.push_back(static_cast<unsigned char>((~raw.size() >> 8) & 0xFF));
  z.insert(z.end(), raw.begin(), raw.end());
  // The Adler-32 of the uncompressed bytes closes the zlib stream.
  be32(z, adler(raw));
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

class VectorBitmapTest : public VectorGraphicsTest {
protected:
  void SetUp() override {
    VectorGraphicsTest::SetUp();
    dir = ::testing::TempDir();
    // A separator is appended when TempDir lacks one, so names can be joined on directly.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    Write("vgknob.png", TinyPng(4, 2));
    Write("vgknob@2x.png", TinyPng(8, 4));
    Write("vgbroken.png", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // PNG content under a .gif name: only the extension differs from vgknob.png.
    Write("vganim.gif", TinyPng(4, 2));
  }
  void Write(const char* name, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen((dir + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::string dir;
};

TEST_F(VectorBitmapTest, ImageTypesAreMatchedWithoutRegardToCase) {
  auto g = Make();
  const struct {
    const char* ext;
    bool ok;
  } cases[] = {{"png", true},  {"PNG", true},   {"Jpeg", true}, {"jpg", true},
               {"gif", false}, {"xpngx", true}, {"", false},    {"svg", false}};
  for (const auto& c : cases)
    EXPECT_EQ(g->IsImageTypeSupported(c.ext), c.ok) << c.ext;
  EXPECT_FALSE(g->IsImageTypeSupported(std::string(200, 'a').c_str()));
}

TEST_F(VectorBitmapTest, BitmapsLoadOncePerNameAndScale) {
  auto g = Make();
  g->SetResourcePath(dir.c_str());
  const size_t textures = surface.rec.textures.size();
  BitmapValue a, b, twice;
  // Arguments here are name, states, frames horizontal and scale. 3 states of a 4 × 2 image,
  // frames laid out horizontally.
  g->LoadBitmap(a, "vgknob.png", 3, true, 1);
  ASSERT_TRUE(a.IsValid());
  EXPECT_EQ(a.w, 4);
  EXPECT_EQ(a.h, 2);
  EXPECT_EQ(a.states, 3);
  EXPECT_TRUE(a.framesHorizontal);
  // The same name and scale return the cached bitmap, even with different state settings.
  g->LoadBitmap(b, "vgknob.png", 1, false, 1);
  EXPECT_EQ(b.bitmap, a.bitmap);
  // Scale 2 finds the @2x file: 8 x 4 pixels are 4 x 2 units.
  g->LoadBitmap(twice, "vgknob.png", 1, false, 2);
  ASSERT_TRUE(twice.IsValid());
  EXPECT_NE(twice.bitmap, a.bitmap);
  EXPECT_EQ(twice.bitmap->GetWidth(), 8);
  EXPECT_EQ(twice.w, 4);
  EXPECT_EQ(g->CachedBitmapCount(), 2);
  EXPECT_EQ(surface.rec.textures.size(), textures + 2);

  // A .gif name, a file that does not exist, and bytes that are no image each leave the value
  // invalid with no bitmap.
  const char* empties[] = {"vganim.gif", "vgmissing.png", "vgbroken.png"};
  for (const char* name : empties) {
    BitmapValue v;
    g->LoadBitmap(v, name, 1, false, 1);
    EXPECT_FALSE(v.IsValid()) << name;
    EXPECT_EQ(v.bitmap, nullptr) << name;
  }
  // Destroying the context deletes the images.
  g->DestroyDrawContext();
  EXPECT_EQ(surface.rec.textures.size(), 0u);
  EXPECT_EQ(surface.rec.deletes, 1);
}

TEST_F(VectorBitmapTest, BitmapsDrawTheirSourceOffsetAtTheirScale) {
  auto g = Make();
  g->SetResourcePath(dir.c_str());
  BitmapValue twice;
  g->LoadBitmap(twice, "vgknob.png", 1, false, 2);
  ASSERT_TRUE(twice.IsValid());
  g->BeginFrame();
  const Blend faded(0, 0.25f);
  // Source offset (1, 2) at scale 2 into the rect at (10, 20), faded to weight 0.25.
  g->DrawBitmap(twice, Rect(10, 20, 14, 22), 1, 2, &faded);
  const VectorPaint& p = LastFill().paint;
  EXPECT_EQ(p.image, twice.bitmap->GetBitmap());
  // 0.5 maps the bitmap's pixels to units, and the origin is the rect's corner minus the source
  // offset: 10 - 1 = 9 and 20 - 2 = 18. extent[0] is the full 8-pixel width, and alpha is the 0.25
  // weight.
  EXPECT_FLOAT_EQ(p.xform[0], 0.5f);
  EXPECT_FLOAT_EQ(p.xform[4], 9.f);
  EXPECT_FLOAT_EQ(p.xform[5], 18.f);
  EXPECT_FLOAT_EQ(p.extent[0], 8.f);
  EXPECT_FLOAT_EQ(p.innerColor.a, 0.25f);
  EXPECT_FLOAT_EQ(LastFill().bounds[2], 14.f);
  g->EndFrame();
}

TEST_F(VectorBitmapTest, MemoryImagesAreCachedAndLayerPixelsReadBack) {
  auto g = Make();
  const std::vector<unsigned char> png = TinyPng(4, 2);
  APIBitmap* first = g->DecodeBitmapFromMemory("mem.png", png.data(), static_cast<int32_t>(png.size()), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetWidth(), 4);
  // The same name decodes to the same cached bitmap, as does LoadBitmapFromMemory below.
  EXPECT_EQ(g->DecodeBitmapFromMemory("mem.png", png.data(), static_cast<int32_t>(png.size()), 1), first);

  BitmapValue loaded;
  g->LoadBitmapFromMemory(loaded, "mem.png", png.data(), static_cast<int32_t>(png.size()));
  EXPECT_EQ(loaded.bitmap, first);
  EXPECT_EQ(g->CachedBitmapCount(), 1);

  g->BeginFrame();
  g->BeginLayer(nullptr, Rect(0, 0, 6, 3));
  Layer* layer = g->FinishLayer();
  ASSERT_NE(layer, nullptr);
  surface.fillByte = 0x5A;
  GrowableBuffer pixels;
  g->ReadLayerPixels(*layer, pixels);
  // A 6 × 3 layer reads back as 6 × 3 × 4 bytes, each one fillByte from the surface's read.
  ASSERT_EQ(pixels.Size(), 6 * 3 * 4);
  EXPECT_EQ(static_cast<unsigned char*>(pixels.Data())[5], 0x5A);
  // FinishLayer has already returned to depth 0 before the pixels are read.
  EXPECT_EQ(g->LayerDepth(), 0);
  delete layer;
  g->EndFrame();
}

} // namespace
