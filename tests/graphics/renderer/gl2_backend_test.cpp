// Pixel tests of the OpenGL 2 back end: scenes drawn through the renderer into an offscreen
// framebuffer and read back with glReadPixels. Windows only (WGL context under Wine).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/math_constants.h"
#include "graphics/renderer/gl2_backend.h"
#include "graphics/win/gl_lookup_win.h"
#include "tests/graphics/renderer/gl_test_context.h"
#include "tests/graphics/renderer/font_fixture.h"

using namespace ifx::igraphics;
using qn_test::Pixels;

namespace {

// Every test draws into a 100 x 100 target, except SceneForAPerson, which builds its own.
constexpr int kW = 100;
constexpr int kH = 100;
constexpr float kPi = ifx::kPiF;

// Each test starts with an anti-aliased context and one offscreen framebuffer of kW x kH. Tests
// that need other flags or sizes call Close and then rebuild.
class GL2Test : public ::testing::Test {
protected:
  void SetUp() override { Open(kGL2AntiAlias); }
  void TearDown() override { Close(); }

  void Open(int32_t flags) {
    ASSERT_TRUE(glc.Ok()) << glc.Error();
    vg = CreateGL2VectorContext(flags);
    ASSERT_NE(vg, nullptr);
    fb = CreateFramebuffer(vg, kW, kH, 0);
    ASSERT_NE(fb, nullptr);
  }
  // Nulling both pointers lets TearDown run safely after a test has already closed and rebuilt the
  // context, as StencilStrokesBlendEachPixelOnce and SceneForAPerson do.
  void Close() {
    if (fb) DeleteFramebuffer(fb);
    if (vg) VectorContext::Delete(vg);
    fb = nullptr;
    vg = nullptr;
  }

  // Clears the framebuffer to opaque black and opens a frame on it.
  void Begin() {
    BindFramebuffer(fb);
    gl.Viewport(0, 0, kW, kH);
    gl.ClearColor(0, 0, 0, 1);
    // Clearing the stencil to 0 matters because stencil fills and strokes rely on it starting
    // empty. One test checks that a fill leaves it empty again.
    gl.ClearStencil(0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    vg->BeginFrame(kW, kH, 1.0f);
  }
  // Clears an offscreen framebuffer of w x h to transparent and opens a frame on it.
  void BeginOn(OffscreenFramebuffer* target, int w, int h) {
    BindFramebuffer(target);
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    vg->BeginFrame(w, h, 1.0f);
  }
  // Ends the frame and reads kW x kH pixels while fb is still bound, then binds the default
  // framebuffer again.
  Pixels End() {
    vg->EndFrame();
    Pixels p = qn_test::ReadBack(kW, kH);
    BindFramebuffer(nullptr);
    return p;
  }

  // One frame whose whole target is filled with the image, stretched over it.
  Pixels DrawImageFrame(int image) {
    Begin();
    vg->BeginPath();
    vg->Rect(0, 0, kW, kH);
    vg->SetFillPaint(ImagePattern(0, 0, kW, kH, 0, image, 1));
    vg->Fill();
    return End();
  }

  // Ten points, 36 degrees apart, alternate between the outer and inner radius, starting straight
  // up. With cx 50, cy 50 and outer 45, the first point is (50, 5).
  void Star(float cx, float cy, float outer, float inner) {
    vg->BeginPath();
    for (int i = 0; i < 10; ++i) {
      const float r = (i % 2) ? inner : outer;
      const float a = -kPi / 2 + i * kPi / 5;
      if (i == 0)
        vg->MoveTo(cx + r * std::cos(a), cy + r * std::sin(a));
      else
        vg->LineTo(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    vg->ClosePath();
  }

  qn_test::GLTestContext glc;
  VectorContext* vg = nullptr;
  OffscreenFramebuffer* fb = nullptr;
};

::testing::AssertionResult Near(const unsigned char* px, int r, int g, int b, int tol = 3) {
  if (std::abs(px[0] - r) <= tol && std::abs(px[1] - g) <= tol && std::abs(px[2] - b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << int(px[0]) << ", " << int(px[1]) << ", " << int(px[2])
                                       << ") wanted (" << r << ", " << g << ", " << b << ")";
}

} // namespace

TEST_F(GL2Test, ConcaveStarFillsItsArmsAndLeavesTheGapsBetweenThem) {
  Begin();
  Star(50, 50, 45, 18);
  vg->SetFillColor(MakeColor(1, 1, 1, 1));
  vg->Fill();
  Pixels p = End();
  EXPECT_TRUE(Near(p.At(50, 50), 255, 255, 255)) << "centre";
  EXPECT_TRUE(Near(p.At(50, 10), 255, 255, 255)) << "top arm";
  // Between the top arm and the next one, at the outer radius: outside the star.
  const float a = -kPi / 2 + kPi / 5;
  EXPECT_TRUE(Near(p.At(int(50 + 40 * std::cos(a)), int(50 + 40 * std::sin(a))), 0, 0, 0)) << "gap";
  EXPECT_TRUE(Near(p.At(2, 2), 0, 0, 0)) << "corner";
  // The cover pass cleared the stencil: a later stencil fill whose bounds span the star paints
  // only its own two squares.
  vg->BeginFrame(kW, kH, 1.0f);
  BindFramebuffer(fb);
  vg->BeginPath();
  vg->Rect(0, 0, 10, 10);
  vg->Rect(90, 90, 10, 10);
  vg->SetFillColor(MakeColor(0, 0, 1, 1));
  vg->Fill();
  Pixels q = End();
  EXPECT_TRUE(Near(q.At(50, 50), 255, 255, 255));
  EXPECT_TRUE(Near(q.At(2, 2), 0, 0, 255));
  EXPECT_TRUE(Near(q.At(95, 95), 0, 0, 255));
  // (95, 5) lies inside the box spanning both squares but outside each of them, so stencil left
  // over from the star would paint it blue.
  EXPECT_TRUE(Near(q.At(95, 5), 0, 0, 0));
}

TEST_F(GL2Test, HolesAndOverlapsFollowTheNonZeroRule) {
  Begin();
  vg->BeginPath();
  vg->Rect(10, 10, 80, 80);
  vg->Rect(35, 35, 30, 30);
  // Marks the square just added as a hole, which leaves the middle of the ring unfilled.
  vg->PathWinding(kHole);
  vg->Rect(0, 0, 20, 20); // overlaps the outer square with the same winding: filled once
  vg->SetFillColor(MakeColor(0, 1, 0, 1));
  vg->Fill();
  Pixels p = End();
  EXPECT_TRUE(Near(p.At(20, 50), 0, 255, 0)) << "ring";
  EXPECT_TRUE(Near(p.At(50, 50), 0, 0, 0)) << "hole";
  EXPECT_TRUE(Near(p.At(15, 15), 0, 255, 0)) << "overlap";
  EXPECT_TRUE(Near(p.At(5, 5), 0, 255, 0)) << "second square";
  EXPECT_TRUE(Near(p.At(95, 95), 0, 0, 0)) << "outside";
  qn_test::WritePng("gl2_holes.png", p);
}

TEST_F(GL2Test, StrokedLineHasAnAntiAliasedFringe) {
  Begin();
  vg->BeginPath();
  vg->MoveTo(10, 50);
  vg->LineTo(90, 50);
  vg->SetStrokeColor(MakeColor(1, 1, 1, 1));
  vg->SetStrokeWidth(3);
  vg->Stroke();
  Pixels p = End();
  // Edges at y 48.5 and 51.5: rows 49 and 50 are inside, rows 48 and 51 half covered.
  EXPECT_TRUE(Near(p.At(50, 49), 255, 255, 255));
  EXPECT_TRUE(Near(p.At(50, 50), 255, 255, 255));
  // Each fringe row is about half covered, so its red value must lie strictly between the fill and
  // the background.
  for (int y : {48, 51}) {
    EXPECT_GT(p.At(50, y)[0], 60) << "row " << y;
    EXPECT_LT(p.At(50, y)[0], 200) << "row " << y;
  }
  EXPECT_TRUE(Near(p.At(50, 46), 0, 0, 0));
  EXPECT_TRUE(Near(p.At(50, 53), 0, 0, 0));
}

TEST_F(GL2Test, LinearGradientReachesBothEndColours) {
  Begin();
  vg->BeginPath();
  vg->Rect(0, 0, kW, kH);
  // The gradient runs from x 10 to 90. Pixels 3 and 96 lie beyond its ends and take the end
  // colours, and x 50 is halfway, giving about 128 of each.
  vg->SetFillPaint(LinearGradient(10, 0, 90, 0, MakeColor(1, 0, 0, 1), MakeColor(0, 0, 1, 1)));
  vg->Fill();
  Pixels p = End();
  EXPECT_TRUE(Near(p.At(3, 50), 255, 0, 0));
  EXPECT_TRUE(Near(p.At(96, 50), 0, 0, 255));
  EXPECT_TRUE(Near(p.At(50, 50), 128, 0, 128, 8)) << "half-way";
}

TEST_F(GL2Test, ImagePatternPlacesTheImageUpright) {
  // 2 x 2: red, green / blue, white.
  const unsigned char img[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // Nearest filtering keeps each texel a solid 50 x 50 quarter, so the sampled centres show no
  // blending.
  const int image = vg->CreateImageRGBA(2, 2, kImageNearest, img);
  ASSERT_NE(image, 0);
  Pixels p = DrawImageFrame(image);
  EXPECT_TRUE(Near(p.At(25, 25), 255, 0, 0));
  EXPECT_TRUE(Near(p.At(75, 25), 0, 255, 0));
  EXPECT_TRUE(Near(p.At(25, 75), 0, 0, 255));
  EXPECT_TRUE(Near(p.At(75, 75), 255, 255, 255));
  vg->DeleteImage(image);
}

TEST_F(GL2Test, ImagesArePremultipliedUnlessFlaggedAndAlphaImagesReplicateTheirChannel) {
  struct Case {
    const char* name;
    int type;
    int flags;
    unsigned char texel[4];
    int red;
  } cases[] = {
      {"straight", kTextureRGBA, kImageNearest, {255, 0, 0, 128}, 128},
      {"premultiplied", kTextureRGBA, kImageNearest | kImagePremultiplied, {255, 0, 0, 128}, 255},
      {"alpha", kTextureAlpha, kImageNearest, {200, 0, 0, 0}, 200},
  };
  // The backend context is reached through params.user, so textures can be created with an
  // explicit type and flags.
  auto* gctx = static_cast<GL2Context*>(vg->params.user);
  for (const Case& c : cases) {
    const int image = GL2Backend::CreateTexture(gctx, c.type, 1, 1, c.flags, c.texel);
    ASSERT_NE(image, 0);
    Pixels p = DrawImageFrame(image);
    // Red 255 with alpha 128 is premultiplied to 128 unless it is flagged as already
    // premultiplied, in which case 255 is blended as is. An alpha texture's single value 200 shows
    // in all three channels.
    EXPECT_TRUE(
        Near(p.At(50, 50), c.red, c.type == kTextureAlpha ? c.red : 0, c.type == kTextureAlpha ? c.red : 0))
        << c.name;
    vg->DeleteImage(image);
  }
}

TEST_F(GL2Test, FramebufferImageDrawsUprightIntoAnotherFramebuffer) {
  OffscreenFramebuffer* layer = CreateFramebuffer(vg, kW, kH, 0);
  ASSERT_NE(layer, nullptr);
  // The layer is cleared to transparent and only its top half is painted. The bottom half is
  // see-through, so it shows the black of the main target.
  BeginOn(layer, kW, kH);
  vg->BeginPath();
  vg->Rect(0, 0, kW, kH / 2);
  vg->SetFillColor(MakeColor(1, 0, 0, 1));
  vg->Fill();
  vg->EndFrame();

  Pixels p = DrawImageFrame(layer->image);
  EXPECT_TRUE(Near(p.At(50, 20), 255, 0, 0)) << "top half";
  EXPECT_TRUE(Near(p.At(50, 80), 0, 0, 0)) << "bottom half";
  DeleteFramebuffer(layer);
}

TEST_F(GL2Test, ScissorClipsFills) {
  Begin();
  vg->Scissor(20, 30, 40, 20);
  vg->BeginPath();
  vg->Rect(0, 0, kW, kH);
  vg->SetFillColor(MakeColor(1, 1, 0, 1));
  vg->Fill();
  Pixels p = End();
  EXPECT_TRUE(Near(p.At(40, 40), 255, 255, 0));
  EXPECT_TRUE(Near(p.At(21, 31), 255, 255, 0));
  for (auto xy : {std::pair<int, int>{18, 40}, {62, 40}, {40, 28}, {40, 52}})
    EXPECT_TRUE(Near(p.At(xy.first, xy.second), 0, 0, 0)) << xy.first << ", " << xy.second;
}

// Each case places a scissor through a transform, then resets the transform so the fill itself
// covers the whole target.
TEST_F(GL2Test, ClipsKeepTheirAntiAliasedEdgesAndLeaveEverythingOutsideAlone) {
  struct Case {
    const char* name;
    float x, y, w, h, angle;
    int inside[2];     // fully inside
    int edge[2];       // half covered (-1: none)
    int outside[2][2]; // untouched
  } cases[] = {
      {"on whole pixels", 20, 30, 40, 20, 0, {21, 31}, {-1, -1}, {{19, 40}, {60, 40}}},
      {"between pixels", 20.5f, 30, 40, 20, 0, {22, 40}, {20, 40}, {{19, 40}, {61, 40}}},
      {"rotated", 35, 35, 30, 30, kPi / 4, {50, 50}, {-1, -1}, {{36, 36}, {63, 63}}},
  };
  for (const Case& c : cases) {
    Begin();
    // The scissor is given in local coordinates centred on its rectangle, so the rotated case
    // turns the clip about its own centre.
    vg->Translate(c.x + c.w / 2, c.y + c.h / 2);
    vg->Rotate(c.angle);
    vg->Scissor(-c.w / 2, -c.h / 2, c.w, c.h);
    vg->ResetTransform();
    vg->BeginPath();
    vg->Rect(0, 0, kW, kH);
    vg->SetFillColor(MakeColor(1, 1, 0, 1));
    vg->Fill();
    Pixels p = End();
    EXPECT_TRUE(Near(p.At(c.inside[0], c.inside[1]), 255, 255, 0)) << c.name;
    if (c.edge[0] >= 0) {
      // In "between pixels", the left edge at 20.5 half covers pixel 20, so it is about 128 of red
      // and green.
      EXPECT_TRUE(Near(p.At(c.edge[0], c.edge[1]), 128, 128, 0, 4)) << c.name << " edge";
    }
    for (const auto& xy : c.outside)
      EXPECT_TRUE(Near(p.At(xy[0], xy[1]), 0, 0, 0, 0)) << c.name << " " << xy[0] << ", " << xy[1];
  }
}

// A picture whose every texel differs from its neighbours (premultiplied: colour <= alpha).
std::vector<unsigned char> Texels(int w, int h, bool opaque) {
  // Taking each channel modulo alpha + 1 keeps it at most alpha, so the texels are valid
  // premultiplied colours. At (1, 0), opaque, the texel is (37, 5, 20).
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* t = &px[(static_cast<size_t>(y) * w + x) * 4];
      t[3] = opaque ? 255 : static_cast<unsigned char>(128 + (x * 7 + y * 3) % 128);
      t[0] = static_cast<unsigned char>((x * 37 + y * 11) % (t[3] + 1));
      t[1] = static_cast<unsigned char>((x * 5 + y * 53) % (t[3] + 1));
      t[2] = static_cast<unsigned char>((x * 13 + y * 29 + 7) % (t[3] + 1));
    }
  return px;
}

TEST_F(GL2Test, ImagesOnWholePixelsComeOutTexelForTexel) {
  // Whole-pixel offsets map each texel onto exactly one pixel, so the picture must come back
  // without any filtering.
  constexpr int w = 24, h = 16, ox = 30, oy = 41;
  const std::vector<unsigned char> texels = Texels(w, h, true);
  // The same picture as an image, and as the picture of an offscreen framebuffer (drawn through
  // an image into it): drawn in the frame after its own, then copied with a framebuffer blit.
  const int image = vg->CreateImageRGBA(w, h, kImagePremultiplied, texels.data());
  ASSERT_NE(image, 0);
  OffscreenFramebuffer* layer = CreateFramebuffer(vg, w, h, 0);
  ASSERT_NE(layer, nullptr);
  // Fills a w x h rectangle at (x, y) with the image mapped one to one onto it.
  auto fill = [&](int img, float x, float y) {
    vg->BeginPath();
    vg->Rect(x, y, w, h);
    vg->SetFillPaint(ImagePattern(x, y, w, h, 0, img, 1));
    vg->Fill();
  };
  BeginOn(layer, w, h);
  fill(image, 0, 0);
  vg->EndFrame();
  const struct {
    const char* what;
    int img;
  } pictures[] = {
      {"image", image}, {"framebuffer, drawn", layer->image}, {"framebuffer, copied", layer->image}};
  for (const auto& picture : pictures) {
    const int img = picture.img;
    Begin();
    // The scissor ends at x 50, which clips picture columns 20 to 23. Those pixels must stay
    // black.
    vg->Scissor(0, 0, ox + w - 4, kH); // cuts off the last four columns
    fill(img, ox, oy);
    Pixels p = End();
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* got = p.At(ox + x, oy + y);
        const unsigned char* want = &texels[(static_cast<size_t>(y) * w + x) * 4];
        const bool clipped = x >= w - 4;
        for (int k = 0; k < 3; ++k)
          wrong += got[k] != (clipped ? 0 : want[k]);
      }
    EXPECT_EQ(wrong, 0) << picture.what;
    // The pixels just left of the picture and just below it stay exactly black, so nothing spills
    // past its edges.
    EXPECT_TRUE(Near(p.At(ox - 1, oy), 0, 0, 0, 0));
    EXPECT_TRUE(Near(p.At(ox, oy + h), 0, 0, 0, 0));
  }
  DeleteFramebuffer(layer);
  vg->DeleteImage(image);
}

namespace {
// Counters and the saved real entry points for the wrappers that count read-backs and blits.
int gReadBacks = 0, gBlits = 0;
void(QN_GLAPI* gRealReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
void(QN_GLAPI* gRealBlit)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                          GLenum) = nullptr;
void QN_GLAPI CountingReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p) {
  ++gReadBacks;
  gRealReadPixels(x, y, w, h, f, t, p);
}
void QN_GLAPI CountingBlit(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h,
                           GLbitfield m, GLenum n) {
  ++gBlits;
  gRealBlit(a, b, c, d, e, f, g, h, m, n);
}
} // namespace

// A picture drawn just before it is put somewhere (the main framebuffer, every frame) is drawn
// there: learning its opacity would read it back each time. One that stays is read back once,
// then copied.
TEST_F(GL2Test, APictureDrawnEveryFrameIsNeverReadBackAndOneThatStaysIsReadOnce) {
  constexpr int w = 20, h = 20;
  OffscreenFramebuffer* layer = CreateFramebuffer(vg, w, h, 0);
  ASSERT_NE(layer, nullptr);
  const struct {
    // readBacks and blits give how many of each are expected during that frame's EndFrame alone.
    const char* what;
    bool redrawn;
    int readBacks, blits;
  } frames[] = {
      {"drawn in the flush before", true, 0, 0},
      {"drawn again", true, 0, 0},
      {"left alone: read once and copied", false, 1, 1},
      {"left alone: copied", false, 0, 1},
  };
  for (const auto& f : frames) {
    if (f.redrawn) {
      BeginOn(layer, w, h);
      vg->BeginPath();
      vg->Rect(0, 0, w, h);
      vg->SetFillColor(MakeColor(1, 0, 0, 1));
      vg->Fill();
      vg->EndFrame();
    }
    Begin();
    vg->BeginPath();
    vg->Rect(40, 40, w, h);
    vg->SetFillPaint(ImagePattern(40, 40, w, h, 0, layer->image, 1));
    vg->Fill();
    // The wrappers are swapped in only around EndFrame, so the test's own ReadBack afterwards is
    // not counted.
    gReadBacks = gBlits = 0;
    gRealReadPixels = gl.ReadPixels;
    gRealBlit = gl.BlitFramebuffer;
    gl.ReadPixels = CountingReadPixels;
    gl.BlitFramebuffer = CountingBlit;
    vg->EndFrame();
    gl.ReadPixels = gRealReadPixels;
    gl.BlitFramebuffer = gRealBlit;
    EXPECT_EQ(gReadBacks, f.readBacks) << f.what;
    EXPECT_EQ(gBlits, f.blits) << f.what;
    Pixels p = qn_test::ReadBack(kW, kH);
    BindFramebuffer(nullptr);
    EXPECT_TRUE(Near(p.At(50, 50), 255, 0, 0)) << f.what;
    // (30, 30) lies outside the picture at (40, 40), so it must stay black.
    EXPECT_TRUE(Near(p.At(30, 30), 0, 0, 0)) << f.what;
  }
  DeleteFramebuffer(layer);
}

TEST_F(GL2Test, AFramebufferPictureWithSeeThroughPartsIsBlendedNotCopied) {
  constexpr int w = 20, h = 20;
  OffscreenFramebuffer* layer = CreateFramebuffer(vg, w, h, 0);
  ASSERT_NE(layer, nullptr);
  auto drawLayer = [&](float alpha) {
    BeginOn(layer, w, h);
    vg->BeginPath();
    vg->Rect(0, 0, w, h);
    vg->SetFillColor(MakeColor(1, 0, 0, alpha));
    vg->Fill();
    vg->EndFrame();
  };
  // Opaque first (copied), then half transparent: the picture changed, so it is looked at again.
  for (float alpha : {1.0f, 0.5f}) {
    drawLayer(alpha);
    Begin();
    vg->BeginPath();
    vg->Rect(0, 0, kW, kH);
    vg->SetFillColor(MakeColor(0, 0, 1, 1));
    vg->Fill();
    vg->BeginPath();
    vg->Rect(40, 40, w, h);
    vg->SetFillPaint(ImagePattern(40, 40, w, h, 0, layer->image, 1));
    vg->Fill();
    Pixels p = End();
    const int blue = alpha < 1.0f ? 128 : 0;
    EXPECT_TRUE(Near(p.At(50, 50), alpha < 1.0f ? 128 : 255, 0, blue)) << alpha;
    EXPECT_TRUE(Near(p.At(30, 30), 0, 0, 255)) << alpha;
  }
  DeleteFramebuffer(layer);
}

TEST_F(GL2Test, UnknownBlendFactorDrawsPremultipliedSourceOver) {
  struct Case {
    const char* name;
    int srcRGB, dstRGB;
    int red;
  } cases[] = {
      {"keep destination", kBlendZero, kBlendOne, 0},
      {"unknown factor: source-over instead", kBlendZero, 3, 128},
      {"source-over", kBlendOne, kBlendOneMinusSrcAlpha, 128},
  };
  for (const Case& c : cases) {
    Begin();
    // The alpha factors are source-over in every case, so only the colour factors differ.
    vg->SetBlendFuncSeparate(c.srcRGB, c.dstRGB, kBlendOne, kBlendOneMinusSrcAlpha);
    vg->BeginPath();
    vg->Rect(0, 0, kW, kH);
    vg->SetFillColor(MakeColor(1, 0, 0, 0.5f));
    vg->Fill();
    Pixels p = End();
    EXPECT_TRUE(Near(p.At(50, 50), c.red, 0, 0)) << c.name;
  }
}

TEST_F(GL2Test, TextIsDrawnThroughTheAtlasAtItsPlace) {
  std::vector<unsigned char> font = qn_test::ReadTestFont();
  ASSERT_FALSE(font.empty());
  ASSERT_EQ(vg->fs->AddFontMem("sans", font.data(), (int32_t)font.size(), 0, 0), 0);
  Begin();
  vg->SetFontFaceId(0);
  vg->SetFontSize(20);
  vg->SetFillColor(MakeColor(1, 1, 1, 1));
  // Text returns the x where the string ends, so end > 30 means both letters advanced past 10
  // pixels from x 20.
  const float end = vg->Text(20, 60, "HH", nullptr);
  Pixels p = End();
  qn_test::WritePng("gl2_text.png", p);
  ASSERT_GT(end, 30.0f);
  int inside = 0, outside = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (p.At(x, y)[0] < 100) continue;
      // The box runs from one pixel left of the start to one past the end, and from 17 pixels
      // above the baseline at 60 to one below it. Any bright pixel outside it counts against the
      // test.
      const bool in = x >= 19 && x <= end + 1 && y >= 60 - 17 && y <= 61;
      (in ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 40);
  EXPECT_EQ(outside, 0);
  // The left stem of the first H is a solid vertical bar just right of x = 20.
  int stem = 0;
  // Row 52 is 8 pixels above the baseline, within the height of the H's stem.
  for (int x = 20; x < 26; ++x)
    stem += p.At(x, 52)[0] > 200;
  EXPECT_GE(stem, 1);
}

TEST_F(GL2Test, StencilStrokesBlendEachPixelOnce) {
  struct Case {
    int32_t flags;
    bool overlapDarker;
  } cases[] = {{kGL2AntiAlias, false}, {kGL2AntiAlias | kGL2StencilStrokes, true}};
  for (const Case& c : cases) {
    Close();
    // Rebuilds both the context and the framebuffer with this case's flags.
    Open(c.flags);
    Begin();
    vg->BeginPath();
    vg->MoveTo(10, 50); // a path that crosses itself at (50, 50)
    vg->LineTo(90, 50);
    vg->LineTo(90, 90);
    vg->LineTo(50, 90);
    vg->LineTo(50, 10);
    vg->SetStrokeColor(MakeColor(1, 1, 1, 0.5f));
    vg->SetStrokeWidth(6);
    vg->Stroke();
    Pixels p = End();
    // White at half alpha over black gives about 128 where the stroke crosses once.
    const int single = p.At(30, 50)[0];
    const int crossing = p.At(50, 50)[0];
    EXPECT_NEAR(single, 128, 3);
    if (c.overlapDarker)
      EXPECT_NEAR(crossing, single, 3) << "stencil strokes";
    else
      EXPECT_GT(crossing, single + 40) << "plain strokes blend twice";
  }
}

TEST_F(GL2Test, SceneForAPerson) {
  std::vector<unsigned char> font = qn_test::ReadTestFont();
  ASSERT_FALSE(font.empty());
  Close();
  ASSERT_TRUE(glc.Ok());
  // End reads back only kW x kH, so this frame is opened and read by hand at 320 x 200. The
  // picture is written out for a person to look at, and only the write is checked.
  constexpr int W = 320, H = 200;
  vg = CreateGL2VectorContext(kGL2AntiAlias);
  ASSERT_NE(vg, nullptr);
  ASSERT_EQ(vg->fs->AddFontMem("sans", font.data(), (int32_t)font.size(), 0, 0), 0);
  fb = CreateFramebuffer(vg, W, H, 0);
  ASSERT_NE(fb, nullptr);
  BindFramebuffer(fb);
  gl.Viewport(0, 0, W, H);
  gl.ClearColor(0.1f, 0.1f, 0.12f, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  vg->BeginFrame(W, H, 1.0f);
  vg->BeginPath();
  vg->Rect(10, 10, 140, 80);
  vg->SetFillPaint(
      LinearGradient(10, 0, 150, 0, MakeColor(0.9f, 0.2f, 0.1f, 1), MakeColor(0.1f, 0.3f, 0.9f, 1)));
  vg->Fill();
  Star(230, 60, 50, 20);
  vg->SetFillColor(MakeColor(1, 0.85f, 0.2f, 1));
  vg->Fill();
  vg->SetStrokeColor(MakeColor(1, 1, 1, 1));
  vg->SetStrokeWidth(2);
  vg->Stroke();
  vg->BeginPath();
  vg->MoveTo(10, 130);
  vg->BezierTo(80, 90, 160, 170, 300, 120);
  vg->SetStrokeColor(MakeColor(0.3f, 1, 0.5f, 1));
  vg->SetStrokeWidth(4);
  vg->Stroke();
  vg->SetFontFaceId(0);
  vg->SetFontSize(24);
  vg->SetFillColor(MakeColor(1, 1, 1, 1));
  vg->Text(12, 180, "Quilloran 12 bands", nullptr);
  vg->EndFrame();
  Pixels p = qn_test::ReadBack(W, H);
  BindFramebuffer(nullptr);
  EXPECT_TRUE(qn_test::WritePng("gl2_scene.png", p));
}

// ---- Table operations and state, without pixels ----------------------------------------------

TEST_F(GL2Test, TextureOperationsRejectUnknownIdsAndReuseFreedSlots) {
  auto* gctx = static_cast<GL2Context*>(vg->params.user);
  const unsigned char px[16] = {};
  const int a = GL2Backend::CreateTexture(gctx, kTextureRGBA, 2, 2, 0, px);
  ASSERT_GT(a, 0);
  int w = 0, h = 0;
  EXPECT_EQ(GL2Backend::GetTextureSize(gctx, a, &w, &h), 1);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(GL2Backend::UpdateTexture(gctx, a, 0, 0, 2, 2, px), 1);
  EXPECT_EQ(GL2Backend::UpdateTexture(gctx, a, 1, 1, 2, 2, px), 0) << "region past the edge";
  // The slot count is taken while a is live. A create after the delete must leave it unchanged
  // while handing out an id larger than a.
  const int used = gctx->ntextures;
  EXPECT_EQ(GL2Backend::DeleteTexture(gctx, a), 1);
  // A deleted id, 0 and an id never handed out are all refused. Because w still held 2 from
  // before, the check on w requires a failed size lookup to write 0.
  for (int id : {a, 0, 9999}) {
    EXPECT_EQ(GL2Backend::DeleteTexture(gctx, id), 0) << id;
    EXPECT_EQ(GL2Backend::UpdateTexture(gctx, id, 0, 0, 1, 1, px), 0) << id;
    EXPECT_EQ(GL2Backend::GetTextureSize(gctx, id, &w, &h), 0) << id;
    EXPECT_EQ(w, 0);
  }
  const int b = GL2Backend::CreateTexture(gctx, kTextureAlpha, 1, 1, 0, nullptr);
  EXPECT_GT(b, a) << "ids are never handed out twice";
  EXPECT_EQ(gctx->ntextures, used) << "the freed slot is reused";
  GL2Backend::DeleteTexture(gctx, b);
}

TEST_F(GL2Test, PaintWithUnknownImageRecordsNothing) {
  Begin();
  vg->BeginPath();
  vg->Rect(0, 0, kW, kH);
  // 4242 was never created, so the fill records no call, checked before End flushes.
  vg->SetFillPaint(ImagePattern(0, 0, kW, kH, 0, 4242, 1));
  vg->Fill();
  auto* gctx = static_cast<GL2Context*>(vg->params.user);
  EXPECT_EQ(gctx->ncalls, 0);
  Pixels p = End();
  EXPECT_TRUE(Near(p.At(50, 50), 0, 0, 0));
}

namespace {
int gUseProgramCalls = 0;
int gGetErrorCalls = 0;
void QN_GLAPI CountingUseProgram(GLuint) {
  ++gUseProgramCalls;
}
GLenum QN_GLAPI CountingGetError() {
  ++gGetErrorCalls;
  return GL_NO_ERROR;
}
} // namespace

TEST_F(GL2Test, EmptyFlushTouchesNoGLStateAndDebugChecksOnlyWhenAsked) {
  const auto realUseProgram = gl.UseProgram;
  const auto realGetError = gl.GetError;
  gl.UseProgram = CountingUseProgram;
  gl.GetError = CountingGetError;
  gUseProgramCalls = gGetErrorCalls = 0;
  auto* gctx = static_cast<GL2Context*>(vg->params.user);
  // Seven vertices with no calls: the flush must drop them without binding any program.
  gctx->nverts = 7; // left over from a cancelled recording
  GL2Backend::Flush(gctx);
  EXPECT_EQ(gUseProgramCalls, 0);
  EXPECT_EQ(gctx->nverts, 0);

  struct Case {
    int32_t flags;
    bool checks;
  } cases[] = {{kGL2AntiAlias, false}, {kGL2AntiAlias | kGL2Debug, true}};
  for (const Case& c : cases) {
    // Flags are changed directly on the live context and restored after the loop, so later tests
    // see the default.
    gctx->flags = c.flags;
    gGetErrorCalls = 0;
    Begin();
    vg->BeginPath();
    vg->Rect(10, 10, 20, 20);
    vg->SetFillColor(MakeColor(1, 1, 1, 1));
    vg->Fill();
    End();
    EXPECT_EQ(gGetErrorCalls > 0, c.checks) << c.flags;
  }
  gctx->flags = kGL2AntiAlias;
  gl.UseProgram = realUseProgram;
  gl.GetError = realGetError;
}

namespace {
int gStencilEnables = 0;
void(QN_GLAPI* gRealEnable)(GLenum) = nullptr;
void QN_GLAPI CountingEnable(GLenum cap) {
  if (cap == GL_STENCIL_TEST) ++gStencilEnables;
  gRealEnable(cap);
}
} // namespace

TEST_F(GL2Test, OnlyConcaveOrSeveralPathFillsUseTheStencilBuffer) {
  struct Case {
    const char* what;
    int rects;
    int stencilPasses;
  } cases[] = {{"one convex path", 1, 0}, {"two convex paths", 2, 1}};
  gRealEnable = gl.Enable;
  gl.Enable = CountingEnable;
  for (const Case& c : cases) {
    gStencilEnables = 0;
    Begin();
    vg->BeginPath();
    for (int i = 0; i < c.rects; ++i)
      vg->Rect(10.f + 40 * i, 10, 30, 30);
    vg->SetFillColor(MakeColor(1, 1, 1, 1));
    vg->Fill();
    Pixels p = End();
    EXPECT_EQ(gStencilEnables, c.stencilPasses) << c.what;
    EXPECT_TRUE(Near(p.At(25, 25), 255, 255, 255)) << c.what;
    // (45, 25) lies in the gap between the squares at x 10..40 and 50..80.
    EXPECT_TRUE(Near(p.At(45, 25), 0, 0, 0)) << c.what;
  }
  gl.Enable = gRealEnable;
}

TEST_F(GL2Test, ShaderCompileFailureIsReportedAndFails) {
  GL2Shader shader;
  ::testing::internal::CaptureStdout();
  const int ok =
      GL2Backend::CreateShader(&shader, "broken", "", "", "void main(void) { gl_Position = vec4(0.0); }",
                               "void main(void) { this is not glsl; }");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 0);
  // rfind from position 0 returns 0 only when the output starts with the prefix, which names the
  // shader and the failing stage.
  EXPECT_EQ(out.rfind("Shader broken/frag error:\n", 0), 0u) << out;
  EXPECT_EQ(shader.program, 0u);
}

TEST_F(GL2Test, FramebufferCreationRestoresBindingsAndRefusesBadSizes) {
  // The check below requires creating a second framebuffer to leave this binding in place.
  BindFramebuffer(fb);
  OffscreenFramebuffer* other = CreateFramebuffer(vg, 16, 8, 0);
  ASSERT_NE(other, nullptr);
  GLint bound = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), fb->fbo);
  int w = 0, h = 0;
  EXPECT_EQ(vg->ImageSize(other->image, &w, &h), 1);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  const int image = other->image;
  DeleteFramebuffer(other);
  EXPECT_EQ(vg->ImageSize(image, &w, &h), 0) << "the image goes with the framebuffer";
  // A zero width or a null context gives no framebuffer.
  EXPECT_EQ(CreateFramebuffer(vg, 0, 8, 0), nullptr);
  EXPECT_EQ(CreateFramebuffer(nullptr, 8, 8, 0), nullptr);
  BindFramebuffer(nullptr);
}

TEST_F(GL2Test, LookupFallsBackToOpenGL32ForVersionOneFunctions) {
  // The first two are version 1 functions and the other two come from later versions; all four
  // must resolve, while an unknown name gives null.
  for (const char* name : {"glGetString", "glDrawArrays", "glUseProgram", "glBindFramebuffer"})
    EXPECT_NE(WinGLLookup(name, nullptr), nullptr) << name;
  EXPECT_EQ(WinGLLookup("glNoSuchFunctionAnywhere", nullptr), nullptr);
}
