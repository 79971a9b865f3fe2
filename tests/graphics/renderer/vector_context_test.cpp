/*
 * Drives VectorContext against a Recorder back end and checks what arrives there: flattened path
 * geometry and its fringe vertices, stroke widths and alphas, paints, scissors and frame calls.
 * Before each test the fixture creates a context from the recorder's table and begins a 400x300
 * frame at ratio 1, and it deletes the context afterwards. Tests either take the newest recorded
 * call with Last or clear rec.calls before the step they check. Some tests read the context's
 * command buffer, path cache and counters directly. The transform and paint helpers are also
 * tested as free functions.
 */
#include "graphics/renderer/vector_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/math_constants.h"
#include "tests/graphics/renderer/recording_backend.h"
#include "tests/graphics/renderer/font_fixture.h"

using namespace ifx::igraphics;
using qn_test::RecordedCall;
using qn_test::Recorder;

namespace {

constexpr float kPi = ifx::kPiF;

class VectorContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal assertion in SetUp skips the test body, so a failed Create never reaches BeginFrame.
    ctx = VectorContext::Create(rec.Table());
    ASSERT_NE(ctx, nullptr);
    ctx->BeginFrame(400, 300, 1.0f);
  }
  void TearDown() override { VectorContext::Delete(ctx); }

  int AddDejaVu() {
    // The font bytes live in a fixture member rather than a local, so the buffer outlives this
    // call. Returns -1 when the test font cannot be read.
    font = qn_test::ReadTestFont();
    if (font.empty()) return -1;
    return ctx->fs->AddFontMem("sans", font.data(), (int32_t)font.size(), 0, 0);
  }

  // Commands of the current path as (code, operand count) pairs.
  std::vector<int> CommandCodes() const {
    std::vector<int> codes;
    // Each command code is followed by its operands. A bezier takes 7 slots (code plus three
    // points), a close takes 1, a winding takes 2, and a move or line takes 3. Only the codes are
    // collected.
    for (int i = 0; i < ctx->ncommands;) {
      int c = (int)ctx->commands[i];
      codes.push_back(c);
      i += c == kCmdBezierTo ? 7 : c == kCmdClose ? 1 : c == kCmdWinding ? 2 : 3;
    }
    return codes;
  }

  Recorder rec;
  VectorContext* ctx = nullptr;
  std::vector<unsigned char> font;
};

} // namespace

// Create makes exactly one 512x512 alpha texture; Delete removes it and calls renderDelete once.
// When renderCreate fails, Create returns null, renderDelete still runs once and no texture is
// left. A table without renderFill is rejected outright.
TEST(VectorContextLife, CreateMakesTheFontImageAndDeleteReleasesEverything) {
  Recorder rec;
  VectorContext* ctx = VectorContext::Create(rec.Table());
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(rec.textures.size(), 1u);
  const auto& tex = rec.textures.begin()->second;
  EXPECT_EQ(tex.type, kTextureAlpha);
  EXPECT_EQ(tex.w, 512);
  EXPECT_EQ(tex.h, 512);
  VectorContext::Delete(ctx);
  EXPECT_TRUE(rec.textures.empty());
  EXPECT_EQ(rec.deletes, 1);

  Recorder failing;
  failing.failCreate = true;
  EXPECT_EQ(VectorContext::Create(failing.Table()), nullptr);
  EXPECT_EQ(failing.deletes, 1); // the back end is released on failure too
  EXPECT_TRUE(failing.textures.empty());

  BackendTable incomplete = rec.Table();
  incomplete.renderFill = nullptr;
  EXPECT_EQ(VectorContext::Create(incomplete), nullptr);
}

TEST_F(VectorContextTest, RectangleFillIsOneConvexPathOfFourPoints) {
  ctx->BeginPath();
  ctx->Rect(10, 20, 100, 50);
  ctx->Fill();
  const RecordedCall* fill = rec.Last(RecordedCall::kFill);
  ASSERT_NE(fill, nullptr);
  ASSERT_EQ(fill->paths.size(), 1u);
  const auto& p = fill->paths[0];
  EXPECT_EQ(p.count, 4);
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.convex, 1);
  EXPECT_EQ(p.fill.size(), 4u);
  // Four corners with two fringe vertices each make 8, plus the first two repeated to close the
  // strip: 10.
  EXPECT_EQ(p.stroke.size(), 10u); // fringe strip closed by its first two vertices
  EXPECT_EQ(std::vector<float>(fill->bounds, fill->bounds + 4), (std::vector<float>{10, 20, 110, 70}));
  EXPECT_FLOAT_EQ(fill->fringe, 1.0f);
  // Fill vertices sit half a fringe inside the corners; the fringe runs from u 0.5 to u 1 outside.
  for (const Vertex& v : p.fill) {
    bool nearX = std::fabs(v.x - 10.5f) < 1e-4 || std::fabs(v.x - 109.5f) < 1e-4;
    bool nearY = std::fabs(v.y - 20.5f) < 1e-4 || std::fabs(v.y - 69.5f) < 1e-4;
    EXPECT_TRUE(nearX && nearY) << v.x << "," << v.y;
  }
  EXPECT_FLOAT_EQ(p.stroke[0].u, 0.5f);
  EXPECT_FLOAT_EQ(p.stroke[1].u, 1.0f);
  // The fill fan of 4 vertices makes 4-2 = 2 triangles, and the 10-vertex fringe strip makes 10-2
  // = 8.
  EXPECT_EQ(ctx->fillTriCount, 2 + 8);
  EXPECT_EQ(ctx->drawCallCount, 2);
}

TEST_F(VectorContextTest, ConcaveAndMultiPathFillsGoToTheStencilPath) {
  // An L shape: one reflex corner.
  ctx->BeginPath();
  ctx->MoveTo(0, 0);
  ctx->LineTo(0, 100);
  ctx->LineTo(100, 100);
  ctx->LineTo(100, 80);
  ctx->LineTo(20, 80);
  ctx->LineTo(20, 0);
  ctx->ClosePath();
  ctx->Fill();
  const RecordedCall* fill = rec.Last(RecordedCall::kFill);
  ASSERT_NE(fill, nullptr);
  ASSERT_EQ(fill->paths.size(), 1u);
  // The L shape is not convex, so it is sent as convex 0.
  EXPECT_EQ(fill->paths[0].convex, 0);
  // A concave fill gets the full fringe: the inner edge of the strip is at u 0.
  EXPECT_FLOAT_EQ(fill->paths[0].stroke[0].u, 0.0f);

  // Two rectangles, the second a hole: both reach the back end with their windings.
  ctx->BeginPath();
  ctx->Rect(0, 0, 100, 100);
  ctx->Rect(25, 25, 50, 50);
  ctx->PathWinding(kHole);
  ctx->Fill();
  fill = rec.Last(RecordedCall::kFill);
  ASSERT_EQ(fill->paths.size(), 2u);
  EXPECT_EQ(fill->paths[0].winding, kSolid);
  EXPECT_EQ(fill->paths[1].winding, kHole);
  EXPECT_FLOAT_EQ(fill->paths[0].stroke[0].u, 0.0f);
}

TEST_F(VectorContextTest, DegeneratePathsDrawNothing) {
  struct Case {
    const char* what;
    void (*build)(VectorContext*);
  } cases[] = {
      {"move only", [](VectorContext* c) { c->MoveTo(10, 10); }},
      {"line back to the start",
       [](VectorContext* c) {
         c->MoveTo(10, 10);
         c->LineTo(10.005f, 10);
       }},
      {"bezier without a start", [](VectorContext* c) { c->BezierTo(0, 0, 10, 10, 20, 0); }},
      {"empty", [](VectorContext*) {}},
  };
  for (const Case& c : cases) {
    rec.calls.clear();
    ctx->BeginPath();
    c.build(ctx);
    ctx->SetStrokeWidth(3);
    ctx->Stroke();
    ctx->Fill();
    EXPECT_TRUE(rec.calls.empty()) << c.what;
  }
  EXPECT_EQ(ctx->strokeTriCount + ctx->fillTriCount, 0);

  // Two points are enough to stroke (butt caps only), not to fill.
  rec.calls.clear();
  ctx->BeginPath();
  ctx->MoveTo(10, 10);
  ctx->LineTo(50, 10);
  ctx->Stroke();
  ctx->Fill();
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].kind, RecordedCall::kStroke);
  // A single butt-capped segment gives 8 stroke vertices, 4 for each end.
  EXPECT_EQ(rec.calls[0].paths[0].stroke.size(), 8u);
}

// Each call with a non-finite argument is dropped entirely: the command count and the current
// point stay as MoveTo(5, 6) left them.
TEST_F(VectorContextTest, NonFiniteCoordinatesRecordNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ctx->BeginPath();
  ctx->MoveTo(5, 6);
  const int before = ctx->ncommands;
  ctx->LineTo(nan, 1);
  ctx->BezierTo(0, 0, inf, 0, 1, 1);
  ctx->Rect(0, 0, -inf, 10);
  ctx->Arc(0, 0, nan, 0, 1, kWindingCW);
  EXPECT_EQ(ctx->ncommands, before);
  EXPECT_FLOAT_EQ(ctx->commandx, 5);
  // A transform that overflows drops the point too.
  ctx->Scale(1e30f, 1e30f);
  ctx->LineTo(1e10f, 1e10f);
  EXPECT_EQ(ctx->ncommands, before);
  rec.calls.clear();
  ctx->Stroke();
  EXPECT_TRUE(rec.calls.empty());
}

// The drawn width is width times scale, capped at 200 and raised to one device pixel, which is
// 1/ratio. A width below a pixel multiplies alpha by (width/pixel) squared: 0.5 at ratio 1 gives
// alpha 0.8*0.25 = 0.2. A width of 150 at scale 2 becomes 300 and is capped at 200. Zero, negative
// and NaN widths are drawn one pixel wide at alpha 0. The fringe is 1/ratio.
TEST_F(VectorContextTest, StrokeWidthIsScaledClampedAndThinStrokesFade) {
  struct Case {
    float ratio, scale, width;
    float drawnWidth, alpha;
  } cases[] = {
      {1, 1, 2.0f, 2.0f, 1.0f},
      {1, 1, 0.5f, 1.0f, 0.25f}, // below a pixel: one pixel at the squared share
      {1, 2, 0.25f, 1.0f, 0.25f},
      {2, 1, 0.5f, 0.5f, 1.0f}, // at ratio 2 a pixel is 0.5 units
      {2, 1, 0.25f, 0.5f, 0.25f},
      {1, 1, 300.0f, 200.0f, 1.0f},
      {1, 2, 150.0f, 200.0f, 1.0f},
      {1, 1, 0.0f, 1.0f, 0.0f},
      {1, 1, -3.0f, 1.0f, 0.0f},
      {1, 1, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    ctx->BeginFrame(400, 300, c.ratio);
    ctx->Scale(c.scale, c.scale);
    ctx->SetStrokeColor(MakeColor(1, 0, 0, 0.8f));
    ctx->SetStrokeWidth(c.width);
    ctx->BeginPath();
    ctx->MoveTo(10, 10);
    ctx->LineTo(60, 40);
    ctx->Stroke();
    const RecordedCall* s = rec.Last(RecordedCall::kStroke);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->strokeWidth, c.drawnWidth)
        << c.width << " at ratio " << c.ratio << " scale " << c.scale;
    EXPECT_NEAR(s->paint.innerColor.a, 0.8f * c.alpha, 1e-6) << c.width;
    EXPECT_NEAR(s->paint.outerColor.a, 0.8f * c.alpha, 1e-6) << c.width;
    EXPECT_FLOAT_EQ(s->fringe, 1.0f / c.ratio);
    rec.calls.clear();
  }
}

TEST_F(VectorContextTest, StrokeGeometryFollowsCapsJoinsAndMiterLimit) {
  // A right-angle polyline: the miter stays within limit 10, becomes a bevel under limit 1.
  auto strokeCorner = [&](int cap, int join, float miterLimit) {
    rec.calls.clear();
    ctx->SetLineCap(cap);
    ctx->SetLineJoin(join);
    ctx->SetMiterLimit(miterLimit);
    ctx->SetStrokeWidth(10);
    ctx->BeginPath();
    ctx->MoveTo(10, 10);
    ctx->LineTo(10, 100);
    ctx->LineTo(100, 100);
    ctx->Stroke();
    const RecordedCall* s = rec.Last(RecordedCall::kStroke);
    return s ? s->paths[0].stroke : std::vector<Vertex>{};
  };
  std::vector<Vertex> miter = strokeCorner(kCapButt, kJoinMiter, 10);
  std::vector<Vertex> limited = strokeCorner(kCapButt, kJoinMiter, 1);
  std::vector<Vertex> bevel = strokeCorner(kCapButt, kJoinBevel, 10);
  std::vector<Vertex> round = strokeCorner(kCapRound, kJoinRound, 10);
  std::vector<Vertex> square = strokeCorner(kCapSquare, kJoinMiter, 10);
  // Two butt caps of 4 vertices each plus 2 for a miter join make 10. Under limit 1 the join
  // becomes a bevel, matching the bevel count. Round joins and caps add more vertices, and a
  // square cap has the same count as a butt cap.
  EXPECT_EQ(miter.size(), 4u + 2u + 4u);
  EXPECT_GT(limited.size(), miter.size());
  EXPECT_EQ(limited.size(), bevel.size());
  EXPECT_GT(round.size(), bevel.size());
  EXPECT_EQ(square.size(), miter.size());

  // The outer miter corner lies at (10 - 5.5, 100 + 5.5): half width plus half fringe.
  bool found = false;
  for (const Vertex& v : miter)
    found |= std::fabs(v.x - 4.5f) < 1e-3 && std::fabs(v.y - 105.5f) < 1e-3;
  EXPECT_TRUE(found);
  // A butt cap centres its fringe on the end point; a square cap reaches a half width further.
  EXPECT_NEAR(miter[0].y, 10 - 0.5f, 1e-4);
  EXPECT_NEAR(miter[2].y, 10 + 0.5f, 1e-4);
  EXPECT_NEAR(square[2].y, 10 - 4.5f, 1e-4);
  // Every vertex of round joins and caps stays within the half width (plus half fringe) of the line.
  auto segDist = [](float px, float py, float ax, float ay, float bx, float by) {
    // Projects the point onto the segment, clamps t to [0, 1] so the ends are handled, and
    // measures the distance to that point.
    float dx = bx - ax, dy = by - ay;
    float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = std::min(1.0f, std::max(0.0f, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
  };
  for (const Vertex& v : round) {
    float d = std::min(segDist(v.x, v.y, 10, 10, 10, 100), segDist(v.x, v.y, 10, 100, 100, 100));
    EXPECT_LE(d, 5.5f + 1e-3);
  }
}

TEST_F(VectorContextTest, FillsUseAMiterLimitOf2_4) {
  ctx->SetMiterLimit(100); // the stroke setting does not apply to fills
  ctx->SetLineJoin(kJoinRound);
  auto fillWedge = [&](float tipX) {
    rec.calls.clear();
    ctx->BeginPath();
    ctx->MoveTo(0, 0);
    ctx->LineTo(0, 20);
    ctx->LineTo(tipX, 10);
    ctx->ClosePath();
    ctx->Fill();
    return rec.Last(RecordedCall::kFill)->paths[0].stroke.size();
  };
  // Three corners with two vertices each, plus two to close the strip, make 8.
  EXPECT_EQ(fillWedge(20), 3u * 2 + 2);  // blunt tip: mitred fringe
  EXPECT_GT(fillWedge(200), 3u * 2 + 2); // sharp tip: the fringe is bevelled
}

// The expected counts are one bezier per started quarter turn: 2pi gives 4, pi gives 2 and pi/4
// gives 1. Sweeps beyond a full turn clamp to plus or minus 2pi. Counter-clockwise from 0 to pi/2
// sweeps -1.5pi, and clockwise from pi to 0 sweeps +pi. The extra command is the leading MoveTo.
TEST_F(VectorContextTest, ArcsTakeTheirSegmentCounts) {
  struct Case {
    float a0, a1;
    int dir;
    int segments;
    float sweep;
  } cases[] = {
      {0, 2 * kPi, kWindingCW, 4, 2 * kPi},
      {0, 3 * kPi, kWindingCW, 4, 2 * kPi},
      {0, -5 * kPi, kWindingCCW, 4, -2 * kPi},
      {0, kPi / 4, kWindingCW, 1, kPi / 4},
      {0, kPi, kWindingCW, 2, kPi},
      {0, kPi * 0.5f, kWindingCCW, 3, -1.5f * kPi}, // counter-clockwise the long way round
      {kPi, 0, kWindingCW, 2, kPi},
  };
  for (const Case& c : cases) {
    ctx->BeginPath();
    ctx->Arc(50, 50, 20, c.a0, c.a1, c.dir);
    std::vector<int> codes = CommandCodes();
    ASSERT_EQ((int)codes.size(), c.segments + 1) << c.a1;
    EXPECT_EQ(codes[0], kCmdMoveTo);
    for (int i = 1; i <= c.segments; i++)
      EXPECT_EQ(codes[i], kCmdBezierTo);
    // The last two floats of the buffer are the end point of the final bezier.
    float endX = ctx->commands[ctx->ncommands - 2], endY = ctx->commands[ctx->ncommands - 1];
    EXPECT_NEAR(endX, 50 + 20 * std::cos(c.a0 + c.sweep), 1e-3) << c.a1;
    EXPECT_NEAR(endY, 50 + 20 * std::sin(c.a0 + c.sweep), 1e-3) << c.a1;
  }
  // Continuing a path joins the arc with a line.
  ctx->BeginPath();
  ctx->MoveTo(0, 0);
  ctx->Arc(50, 50, 20, 0, kPi, kWindingCW);
  EXPECT_EQ(CommandCodes()[1], kCmdLineTo);
}

// The flattening tolerance is 0.25/ratio, i.e. 0.0625 at ratio 4. The extra 0.05 allows for the
// gap between the arc's beziers and a true circle.
TEST_F(VectorContextTest, CurvesFlattenWithinTheDeviceTolerance) {
  for (float ratio : {1.0f, 4.0f}) {
    ctx->BeginFrame(400, 300, ratio);
    ctx->BeginPath();
    ctx->Arc(100, 100, 80, 0, 2 * kPi, kWindingCW);
    ctx->ClosePath();
    ctx->FlattenPaths();
    ASSERT_EQ(ctx->cache->npaths, 1);
    const FlatPath& p = ctx->cache->paths[0];
    EXPECT_GT(p.count, 16);
    for (int i = 0; i < p.count; i++) {
      const PathPoint& a = ctx->cache->points[p.first + i];
      const PathPoint& b = ctx->cache->points[p.first + (i + 1) % p.count];
      // Chord midpoints stay within the tolerance (plus the arc's own bezier error).
      float mx = (a.x + b.x) / 2 - 100, my = (a.y + b.y) / 2 - 100;
      EXPECT_LT(80 - std::sqrt(mx * mx + my * my), 0.25f / ratio + 0.05f);
    }
  }
  // A curve that never flattens stops at ten levels: at most 1024 segments.
  ctx->BeginFrame(400, 300, 1.0f);
  ctx->BeginPath();
  ctx->MoveTo(0, 0);
  // Control points at 1e7 never flatten within the tolerance. With ten levels of halving there are
  // at most 2^10 = 1024 segments, plus the start point.
  ctx->BezierTo(1e7f, -1e7f, -1e7f, 1e7f, 1, 0);
  ctx->FlattenPaths();
  EXPECT_GE(ctx->cache->paths[0].count, 1);
  EXPECT_LE(ctx->cache->paths[0].count, 1 + 1024);
}

// The context starts with one state. Saves 1 to 31 fill the stack to 32; after that each Save is
// ignored while SetStrokeWidth keeps overwriting the top state, which ends at 40. One Restore
// returns to the state that was saved with width 31. Restore never pops the bottom state, which
// keeps width 1.
TEST_F(VectorContextTest, SaveStackHoldsThirtyTwoStates) {
  for (int i = 1; i <= 40; i++) {
    ctx->SetStrokeWidth((float)i);
    ctx->Save();
  }
  EXPECT_EQ(ctx->nstates, kMaxStates);
  EXPECT_FLOAT_EQ(ctx->GetState()->strokeWidth, 40.0f); // saves 32..40 were ignored
  ctx->Restore();
  EXPECT_FLOAT_EQ(ctx->GetState()->strokeWidth, 31.0f);
  for (int i = 0; i < 50; i++)
    ctx->Restore();
  EXPECT_EQ(ctx->nstates, 1);
  EXPECT_FLOAT_EQ(ctx->GetState()->strokeWidth, 1.0f);
  ctx->BeginFrame(400, 300, 1.0f);
  EXPECT_EQ(ctx->nstates, 1);
  EXPECT_FLOAT_EQ(ctx->GetState()->strokeWidth, 1.0f);
}

// TransformInverse returns 0 and writes the identity when the determinant is too small: 1e-5
// passes but 1e-7 and a singular matrix do not. Invertible cases must map (3, -2) forward and back
// within 1e-3.
TEST(Transforms, InverseMultiplyAndPremultiply) {
  struct Case {
    float t[6];
    bool invertible;
  } cases[] = {
      {{2, 0, 0, 3, 10, -4}, true},        {{0.8f, 0.6f, -0.6f, 0.8f, 5, 7}, true},
      {{1e-3f, 0, 0, 1e-2f, 1, 1}, true},  // determinant 1e-5
      {{1e-3f, 0, 0, 1e-4f, 1, 1}, false}, // determinant 1e-7
      {{1, 2, 2, 4, 0, 0}, false},         // singular
  };
  for (const Case& c : cases) {
    float inv[6];
    EXPECT_EQ(TransformInverse(inv, c.t), c.invertible ? 1 : 0);
    if (!c.invertible) {
      EXPECT_EQ(std::vector<float>(inv, inv + 6), (std::vector<float>{1, 0, 0, 1, 0, 0}));
      continue;
    }
    float x, y, bx, by;
    TransformPoint(&x, &y, c.t, 3, -2);
    TransformPoint(&bx, &by, inv, x, y);
    EXPECT_NEAR(bx, 3, 1e-3);
    EXPECT_NEAR(by, -2, 1e-3);
  }
  // t x s applies t first: scale then translate.
  float t[6], s[6];
  TransformScale(t, 2, 2);
  TransformTranslate(s, 10, 0);
  float ts[6];
  std::memcpy(ts, t, sizeof(t));
  TransformMultiply(ts, s);
  float x, y;
  TransformPoint(&x, &y, ts, 1, 1);
  // Multiply scales (1, 1) to (2, 2) and then translates it to (12, 2). Premultiply translates
  // first, to (11, 1), and then scales, giving (22, 2).
  EXPECT_FLOAT_EQ(x, 12);
  EXPECT_FLOAT_EQ(y, 2);
  std::memcpy(ts, t, sizeof(t));
  TransformPremultiply(ts, s);
  TransformPoint(&x, &y, ts, 1, 1);
  EXPECT_FLOAT_EQ(x, 22);
  EXPECT_FLOAT_EQ(y, 2);
}

TEST_F(VectorContextTest, PointsAndScissorTakeTheStateTransform) {
  ctx->Translate(10, 20);
  ctx->Scale(2, 3);
  ctx->BeginPath();
  ctx->MoveTo(1, 1);
  // Scale(2, 3) maps (1, 1) to (2, 3), and the translation adds (10, 20), giving (12, 23).
  // commands[0] holds the code.
  EXPECT_FLOAT_EQ(ctx->commands[1], 12);
  EXPECT_FLOAT_EQ(ctx->commands[2], 23);
  EXPECT_FLOAT_EQ(ctx->commandx, 1); // the current point stays in user space

  ctx->ResetTransform();
  ctx->Translate(5, 5);
  ctx->Scissor(10, 20, 30, 40);
  const VectorScissor& sc = ctx->GetState()->scissor;
  // The scissor stores its transformed centre and half size. The rectangle's centre (25, 40) plus
  // the (5, 5) translation gives (30, 45), and the half size is (15, 20).
  EXPECT_FLOAT_EQ(sc.xform[4], 30);
  EXPECT_FLOAT_EQ(sc.xform[5], 45);
  EXPECT_FLOAT_EQ(sc.extent[0], 15);
  EXPECT_FLOAT_EQ(sc.extent[1], 20);
  ctx->Scissor(0, 0, -10, 5);
  // A negative width clamps the extent to 0; ResetScissor sets it to -1.
  EXPECT_FLOAT_EQ(ctx->GetState()->scissor.extent[0], 0);
  ctx->ResetScissor();
  EXPECT_FLOAT_EQ(ctx->GetState()->scissor.extent[0], -1);
}

TEST_F(VectorContextTest, PaintsCarryTransformGlobalAlphaAndDefinedStops) {
  ctx->Translate(100, 0);
  VectorPaint g = LinearGradient(0, 0, 0, 10, MakeColor(1, 0, 0, 1), MakeColor(0, 0, 1, 1));
  ctx->SetFillPaint(g);
  ctx->SetGlobalAlpha(0.5f);
  ctx->BeginPath();
  ctx->Rect(0, 0, 10, 10);
  ctx->Fill();
  const RecordedCall* fill = rec.Last(RecordedCall::kFill);
  ASSERT_NE(fill, nullptr);
  // The paint's transform is combined with the state's 100-unit translation, and global alpha 0.5
  // multiplies the inner alpha. The feather of a linear gradient is the 10-unit distance between
  // its end points.
  EXPECT_FLOAT_EQ(fill->paint.xform[4], g.xform[4] + 100);
  EXPECT_FLOAT_EQ(fill->paint.innerColor.a, 0.5f);
  EXPECT_FLOAT_EQ(fill->paint.feather, 10);

  // Degenerate gradients stay defined.
  VectorPaint same = LinearGradient(5, 5, 5, 5, MakeColor(1, 1, 1, 1), MakeColor(0, 0, 0, 1));
  // A zero-length gradient still gets feather 1 and the direction (0, 1).
  EXPECT_FLOAT_EQ(same.feather, 1);
  EXPECT_FLOAT_EQ(same.xform[3], 1); // direction (0, 1)
  VectorPaint radial = RadialGradient(10, 20, 5, 15, MakeColor(1, 1, 1, 1), MakeColor(0, 0, 0, 0));
  // Inner radius 5 and outer radius 15 give a mid radius of 10 and a feather of 15-5 = 10.
  EXPECT_FLOAT_EQ(radial.radius, 10);
  EXPECT_FLOAT_EQ(radial.feather, 10);
  VectorPaint box = BoxGradient(0, 0, 40, 20, 4, 0.2f, MakeColor(0, 0, 0, 1), MakeColor(0, 0, 0, 0));
  // The centre x is 0 + 40/2 = 20 and the half height is 10; the 0.2 feather comes out as 1.
  EXPECT_FLOAT_EQ(box.xform[4], 20);
  EXPECT_FLOAT_EQ(box.extent[1], 10);
  EXPECT_FLOAT_EQ(box.feather, 1);
  VectorPaint image = ImagePattern(3, 4, 30, 40, 0, 7, 0.5f);
  EXPECT_EQ(image.image, 7);
  EXPECT_FLOAT_EQ(image.innerColor.a, 0.5f);

  GradientStop stops[3] = {
      {MakeColor(1, 0, 0, 1), 0}, {MakeColor(0, 1, 0, 1), 0.5f}, {MakeColor(0, 0, 1, 1), 1}};
  // With stops, the inner colour takes the first stop and the outer colour the last. With zero
  // stops, both colours are fully transparent.
  SetPaintStops(&g, stops, 3);
  EXPECT_FLOAT_EQ(g.innerColor.r, 1);
  EXPECT_FLOAT_EQ(g.outerColor.b, 1);
  SetPaintStops(&g, stops, 0);
  EXPECT_FLOAT_EQ(g.innerColor.a, 0);
  EXPECT_FLOAT_EQ(g.outerColor.a, 0);
}

TEST_F(VectorContextTest, EdgeAntiAliasOffDrawsWithoutFringe) {
  Recorder plain;
  // With edge anti-aliasing off, the fill carries no fringe strip and its vertices sit on the
  // rectangle's corners, while the stroke is still recorded with its first u at 0.5.
  VectorContext* c = VectorContext::Create(plain.Table(false));
  ASSERT_NE(c, nullptr);
  c->BeginFrame(100, 100, 1);
  c->BeginPath();
  c->Rect(10, 10, 20, 20);
  c->Fill();
  c->Stroke();
  ASSERT_EQ(plain.calls.size(), 2u);
  EXPECT_TRUE(plain.calls[0].paths[0].stroke.empty());
  EXPECT_FLOAT_EQ(plain.calls[0].paths[0].fill[0].x, 10); // the points themselves
  EXPECT_FLOAT_EQ(plain.calls[1].paths[0].stroke[0].u, 0.5f);
  VectorContext::Delete(c);
}

TEST_F(VectorContextTest, FrameCallsReachTheBackEnd) {
  ctx->BeginFrame(320, 200, 2.0f);
  // BeginFrame passes width, height and ratio to renderViewport and sets the fringe width to
  // 1/ratio, here 0.5. A NaN ratio falls back to a fringe of 1. CancelFrame and EndFrame each
  // reach the back end exactly once.
  EXPECT_EQ(std::vector<float>(rec.viewport, rec.viewport + 3), (std::vector<float>{320, 200, 2}));
  EXPECT_FLOAT_EQ(ctx->fringeWidth, 0.5f);
  ctx->BeginFrame(320, 200, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(ctx->fringeWidth, 1.0f);
  ctx->CancelFrame();
  EXPECT_EQ(rec.cancels, 1);
  ctx->EndFrame();
  EXPECT_EQ(rec.flushes, 1);
}
