/*
 * Tests the SVG parser end to end. Each case builds SVG text and parses it through Doc, which owns
 * a NUL-terminated copy and the resulting SVGImage, then walks the linked lists of shapes and
 * their paths. The checks cover colours, paints, stroke settings, unit conversion, viewBox
 * mapping, path geometry, transforms, gradients and limits. ExpectSane is the shared guard for
 * unusual input: every number finite, every path a start point plus whole cubic segments, and
 * stops in ascending order. Points are stored as flat x, y pairs, and colours as 32-bit values
 * with red in the lowest byte.
 */
#include "graphics/svg_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ifx::igraphics;

namespace {

// Owns a parse of a private copy of the text.
struct Doc {
  // Parse is given a writable, NUL-terminated buffer that the Doc owns for as long as the image.
  // Even empty text gets one byte, so &buf[0] is always valid.
  explicit Doc(const std::string& text, const char* units = "px", float dpi = 96.0f)
      : buf(text.begin(), text.end()) {
    buf.push_back('\0');
    image = SVGImage::Parse(&buf[0], units, dpi);
  }
  ~Doc() { SVGImage::Delete(image); }
  // Copying is deleted because two Docs would both Delete the same image.
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  // Follows the next links; a failed parse, with a null image, counts as 0 shapes.
  int ShapeCount() const {
    int n = 0;
    for (const SVGShape* s = image ? image->shapes : nullptr; s; s = s->next)
      ++n;
    return n;
  }
  // Walks i links from the first shape; asking for a shape past the end gives null.
  const SVGShape* Shape(int i = 0) const {
    const SVGShape* s = image ? image->shapes : nullptr;
    while (s && i-- > 0)
      s = s->next;
    return s;
  }
  // Null when either the shape index or the path index does not exist.
  const SVGPath* Path(int shape = 0, int path = 0) const {
    const SVGShape* s = Shape(shape);
    const SVGPath* p = s ? s->paths : nullptr;
    while (p && path-- > 0)
      p = p->next;
    return p;
  }
  int PathCount(int shape = 0) const {
    int n = 0;
    const SVGShape* s = Shape(shape);
    for (const SVGPath* p = s ? s->paths : nullptr; p; p = p->next)
      ++n;
    return n;
  }

  std::vector<char> buf;
  SVGImage* image = nullptr;
};

// Wraps body in a root element carrying the SVG namespace. The root defaults to a 100 x 100 size,
// and passing "" leaves the root with no size at all.
std::string Svg(const std::string& body, const std::string& root = "width=\"100\" height=\"100\"") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>";
}

// Every number a renderer would read is finite and every path is well formed.
void ExpectSane(const SVGImage* image) {
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(std::isfinite(image->width) && std::isfinite(image->height));
  for (const SVGShape* s = image->shapes; s; s = s->next) {
    ASSERT_NE(s->paths, nullptr);
    EXPECT_TRUE(std::isfinite(s->strokeWidth));
    for (float b : s->bounds)
      EXPECT_TRUE(std::isfinite(b));
    for (const SVGPath* p = s->paths; p; p = p->next) {
      // A path is a start point followed by three points per cubic segment, so npts is 1 + 3k with
      // k at least 1; one segment gives 4 points and three give 10.
      ASSERT_GE(p->npts, 4);
      EXPECT_EQ((p->npts - 1) % 3, 0);
      // pts holds npts x, y pairs, which is 2 x npts floats.
      for (int i = 0; i < p->npts * 2; ++i)
        ASSERT_TRUE(std::isfinite(p->pts[i])) << "point " << i / 2;
    }
    for (const SVGPaint* paint : {&s->fill, &s->stroke}) {
      // Only linear and radial paints carry a gradient to check.
      if (paint->type != kSVGPaintLinear && paint->type != kSVGPaintRadial) continue;
      for (float v : paint->gradient->xform)
        EXPECT_TRUE(std::isfinite(v));
      for (int i = 1; i < paint->gradient->nstops; ++i)
        EXPECT_LE(paint->gradient->stops[i - 1].offset, paint->gradient->stops[i].offset);
    }
  }
}

// Red goes in bits 0 to 7, then green, blue and alpha; Rgba(255, 0, 0) is 0xFF0000FF.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | g << 8 | b << 16 | a << 24;
}

// Maps an image point into gradient space.
void ToGradient(const SVGGradient* g, float x, float y, float& gx, float& gy) {
  // xform is a 2 x 3 affine matrix stored by columns as a b c d e f, with the translation last.
  gx = g->xform[0] * x + g->xform[2] * y + g->xform[4];
  gy = g->xform[1] * x + g->xform[3] * y + g->xform[5];
}

} // namespace

TEST(SVGParser, ColoursFromHexRgbAndNames) {
  const struct {
    const char* text;
    uint32_t color;
  } cases[] = {
      {"#f00", Rgba(255, 0, 0)},
      {"#ff0000", Rgba(255, 0, 0)},
      {"rgb(255,0,0)", Rgba(255, 0, 0)},
      {"rgb(100%,0%,0%)", Rgba(255, 0, 0)},
      {"red", Rgba(255, 0, 0)},
      {"  #00f", Rgba(0, 0, 255)},
      {"#AbC", Rgba(0xAA, 0xBB, 0xCC)},
      {"#12ab9F", Rgba(0x12, 0xAB, 0x9F)},
      {"rgb( 10 , 20 ,30 )", Rgba(10, 20, 30)},
      {"rgb(50%, 20%, 0%)", Rgba(127, 51, 0)},
      {"rgb(300,-5,1e3)", Rgba(255, 0, 255)}, // clamped
      {"rgb(250%,0%,-3%)", Rgba(255, 0, 0)},  // clamped
      {"green", Rgba(0, 128, 0)},
      {"gray", Rgba(128, 128, 128)},
      {"white", Rgba(255, 255, 255)},
      {"magenta", Rgba(255, 0, 255)},
      {"#ff00", Rgba(0, 0, 0)}, // wrong digit count
      {"#", Rgba(0, 0, 0)},
      {"teal", Rgba(128, 128, 128)}, // unknown name
      {"Red", Rgba(128, 128, 128)},  // names match exactly
  };
  // Each colour is set as a rect's fill, and a shape is made whether or not the colour parses. Hex
  // with the wrong digit count gives black, while an unknown or wrongly cased name gives grey 128.
  // Percentages truncate, so 50% of 255 is 127.5, stored as 127, and out-of-range components clamp
  // to 0 to 255.
  for (const auto& c : cases) {
    Doc doc(Svg(std::string("<rect width=\"10\" height=\"10\" fill=\"") + c.text + "\"/>"));
    ASSERT_EQ(doc.ShapeCount(), 1) << c.text;
    EXPECT_EQ(doc.Shape()->fill.type, kSVGPaintColor) << c.text;
    EXPECT_EQ(doc.Shape()->fill.color, c.color) << c.text;
  }
}

TEST(SVGParser, PaintKindsAndOpacity) {
  // fill-opacity 0.5 stores alpha 127 (0.5 x 255, truncated). stroke-opacity 2 clamps to 255 and
  // opacity -1 clamps to 0. The group's fill and opacity pass down to its rect.
  Doc doc(Svg("<rect width='10' height='10' fill-opacity='0.5' stroke='blue' stroke-opacity='2'/>"
              "<rect width='10' height='10' fill='none' opacity='-1'/>"
              "<g fill='red' opacity='0.25'><rect width='10' height='10' stroke='none'/></g>"
              "<rect width='10' height='10'/>"));
  ASSERT_EQ(doc.ShapeCount(), 4);
  EXPECT_EQ(doc.Shape(0)->fill.color, Rgba(0, 0, 0, 127)); // black by default
  EXPECT_EQ(doc.Shape(0)->stroke.type, kSVGPaintColor);
  EXPECT_EQ(doc.Shape(0)->stroke.color, Rgba(0, 0, 255, 255));
  EXPECT_EQ(doc.Shape(1)->fill.type, kSVGPaintNone);
  EXPECT_EQ(doc.Shape(1)->stroke.type, kSVGPaintNone); // none by default
  EXPECT_FLOAT_EQ(doc.Shape(1)->opacity, 0.0f);
  EXPECT_EQ(doc.Shape(2)->fill.color, Rgba(255, 0, 0));
  EXPECT_FLOAT_EQ(doc.Shape(2)->opacity, 0.25f);
  EXPECT_EQ(doc.Shape(3)->fill.color, Rgba(0, 0, 0)); // the group's state is gone again
  EXPECT_FLOAT_EQ(doc.Shape(3)->opacity, 1.0f);
}

TEST(SVGParser, StyleAndStrokeAttributes) {
  // Spaces around names, colons and values in style are skipped, and dash values may be separated
  // by commas or spaces.
  Doc doc(Svg("<path id='wave' d='M0 0 L10 10' style=' fill : #00f ; stroke:red;stroke-width: 3 ;"
              "stroke-linecap:round;stroke-linejoin:bevel;stroke-miterlimit:-2;fill-rule:evenodd;"
              "stroke-dasharray: 5, 10 15;stroke-dashoffset:2'/>"
              "<rect width='1' height='1' display='none' stroke-linecap='square' stroke-linejoin='round'"
              " stroke-dasharray='0 0'/>"
              "<rect width='1' height='1' stroke-linecap='odd' stroke-dasharray='1 2 3 4 5 6 7 8 9 10'/>"));
  ASSERT_EQ(doc.ShapeCount(), 3);
  const SVGShape* s = doc.Shape(0);
  EXPECT_STREQ(s->id, "wave");
  EXPECT_EQ(s->fill.color, Rgba(0, 0, 255));
  EXPECT_EQ(s->stroke.color, Rgba(255, 0, 0));
  EXPECT_FLOAT_EQ(s->strokeWidth, 3.0f);
  EXPECT_EQ(s->strokeLineCap, kSVGCapRound);
  EXPECT_EQ(s->strokeLineJoin, kSVGJoinBevel);
  // A negative miter limit clamps to 0; an unset limit is 4, as the second rect shows.
  EXPECT_FLOAT_EQ(s->miterLimit, 0.0f);
  EXPECT_EQ(s->fillRule, kSVGFillEvenOdd);
  ASSERT_EQ(s->strokeDashCount, 3);
  EXPECT_FLOAT_EQ(s->strokeDashArray[2], 15.0f);
  EXPECT_FLOAT_EQ(s->strokeDashOffset, 2.0f);
  EXPECT_EQ(s->visible, 1);

  s = doc.Shape(1);
  // display none keeps the shape in the list but with visible 0.
  EXPECT_EQ(s->visible, 0);
  EXPECT_EQ(s->strokeLineCap, kSVGCapSquare);
  EXPECT_EQ(s->strokeLineJoin, kSVGJoinRound);
  EXPECT_EQ(s->strokeDashCount, 0); // sums to nothing
  EXPECT_FLOAT_EQ(s->miterLimit, 4.0f);

  s = doc.Shape(2);
  // An unknown cap name leaves the default butt cap.
  EXPECT_EQ(s->strokeLineCap, kSVGCapButt);
  // Of ten dash values only the first eight are kept, so the list ends with 8.
  EXPECT_EQ(s->strokeDashCount, 8);
  EXPECT_FLOAT_EQ(s->strokeDashArray[7], 8.0f);
}

// Conversions go through inches. 10 mm at 72 dpi is 10 / 25.4 x 72, about 28.35. A point is 1/72
// in, so 72pt at 96 dpi is 96. A pica is 12 points, so 6pc is 72 points, which is 72 pixels at 72
// dpi. A bare number or px ignores the dpi, and an unknown suffix such as zz is dropped.
TEST(SVGParser, UnitsConvertWithDpi) {
  const struct {
    const char* width;
    float dpi;
    float pixels;
  } cases[] = {
      {"10mm", 72, 10 / 25.4f * 72},
      {"10mm", 96, 10 / 25.4f * 96},
      {"1in", 72, 72},
      {"1in", 96, 96},
      {"72pt", 96, 96},
      {"6pc", 72, 72},
      {"2.54cm", 96, 96},
      {"50px", 72, 50},
      {"50", 72, 50},
      {"1.5e1", 96, 15},
      {"7zz", 96, 7},
  };
  for (const auto& c : cases) {
    // The unitless height of 5 stays 5 at every dpi.
    Doc doc(Svg("", std::string("width=\"") + c.width + "\" height=\"5\""), "px", c.dpi);
    ASSERT_NE(doc.image, nullptr) << c.width;
    EXPECT_NEAR(doc.image->width, c.pixels, 1e-3f) << c.width << " at " << c.dpi;
    EXPECT_FLOAT_EQ(doc.image->height, 5.0f);
  }
}

TEST(SVGParser, ResultUnits) {
  const std::string text =
      Svg("<rect x='0' y='0' width='96' height='48' stroke-width='9.6'/>", "width='96' height='48'");
  // At 96 dpi, 96 px is 1 in, so the image is 1 x 0.5 in and the 9.6 px stroke is 0.1 in; in mm
  // the 96 px width becomes 25.4.
  Doc inches(text, "in", 96);
  ASSERT_NE(inches.image, nullptr);
  EXPECT_FLOAT_EQ(inches.image->width, 1.0f);
  EXPECT_FLOAT_EQ(inches.image->height, 0.5f);
  EXPECT_FLOAT_EQ(inches.Shape()->bounds[2], 1.0f);
  EXPECT_FLOAT_EQ(inches.Shape()->strokeWidth, 0.1f);

  Doc mm(text, "mm", 96);
  ASSERT_NE(mm.image, nullptr);
  EXPECT_NEAR(mm.Shape()->bounds[2], 25.4f, 1e-4f);

  // A unit without size (em without a font size) counts as a pixel.
  for (const char* units : {"em", "ex", "px", "", "nonsense"}) {
    Doc doc(text, units, 96);
    ASSERT_NE(doc.image, nullptr) << units;
    EXPECT_FLOAT_EQ(doc.image->width, 96.0f) << units;
    EXPECT_FLOAT_EQ(doc.Shape()->bounds[2], 96.0f) << units;
  }
}

// The root is 200 x 200 over a viewBox of 100 x 50. Without alignment each axis scales on its own,
// x by 2 and y by 4. meet uses the smaller scale, 2, leaving 200 x 100 of content that xMid YMid
// centres 50 down. slice uses the larger scale, 4, giving 400 x 200 that xMid shifts left by (400
// - 200) / 2 = 100.
TEST(SVGParser, ViewBoxAndPreserveAspectRatio) {
  const struct {
    const char* aspect; // attribute text, or null for none
    float bounds[4];
  } cases[] = {
      {nullptr, {0, 0, 200, 200}}, // x by 2, y by 4
      {"none", {0, 0, 200, 200}},
      {"xMidYMid meet", {0, 50, 200, 150}}, // both by 2, moved down by 50
      {"xMinYMin meet", {0, 0, 200, 100}},
      {"xMaxYMax", {0, 100, 200, 200}}, // meet is the default alignment type
      {"xMinYMin slice", {0, 0, 400, 200}},
      {"xMidYMid slice", {-100, 0, 300, 200}},
  };
  for (const auto& c : cases) {
    std::string root = "width='200' height='200' viewBox='0 0 100 50'";
    if (c.aspect) root += std::string(" preserveAspectRatio='") + c.aspect + "'";
    Doc doc(Svg("<rect width='100' height='50'/>", root));
    ASSERT_EQ(doc.ShapeCount(), 1) << (c.aspect ? c.aspect : "(none)");
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(doc.Shape()->bounds[i], c.bounds[i], 1e-3f) << (c.aspect ? c.aspect : "(none)") << " " << i;
  }

  // viewBox offset, separators and the image size taken from the viewBox.
  Doc offset(Svg("<rect x='10' y='20' width='5' height='5'/>", "viewBox='10,20,%50 40'"));
  ASSERT_NE(offset.image, nullptr);
  // Commas, spaces and the stray % all separate the viewBox numbers. With no width or height the
  // image takes the viewBox size, and the 10, 20 origin moves the rect to 0, 0.
  EXPECT_FLOAT_EQ(offset.image->width, 50.0f);
  EXPECT_FLOAT_EQ(offset.image->height, 40.0f);
  EXPECT_FLOAT_EQ(offset.Shape()->bounds[0], 0.0f);
  EXPECT_FLOAT_EQ(offset.Shape()->bounds[1], 0.0f);

  // Without width, height and viewBox the content's bounds make the image.
  Doc bare(Svg("<rect x='10' y='20' width='30' height='40'/>", ""));
  ASSERT_NE(bare.image, nullptr);
  // The rect's 30 x 40 extent becomes the image size, and its corner at 10, 20 moves to the
  // origin.
  EXPECT_FLOAT_EQ(bare.image->width, 30.0f);
  EXPECT_FLOAT_EQ(bare.image->height, 40.0f);
  EXPECT_FLOAT_EQ(bare.Shape()->bounds[0], 0.0f);

  // Percentages of the viewBox.
  Doc percent(Svg("<rect x='50%' y='25%' width='50%' height='50%'/>", "viewBox='0 0 200 100'"));
  ASSERT_EQ(percent.ShapeCount(), 1);
  // Percentages take the viewBox's own axis: x 50% of 200 is 100, y 25% of 100 is 25, and height
  // 50% is 50, so the bottom is at 75.
  EXPECT_FLOAT_EQ(percent.Shape()->bounds[0], 100.0f);
  EXPECT_FLOAT_EQ(percent.Shape()->bounds[1], 25.0f);
  EXPECT_FLOAT_EQ(percent.Shape()->bounds[3], 75.0f);
}

TEST(SVGParser, PathData) {
  // In "M0 0 10 0 10 10 Z" the extra pairs are read as lines and the closing line is added, making
  // 3 segments and 10 points. Each M starts a new path, and "M0,0H10V10h-10v-10" makes 4 segments,
  // 13 points.
  const struct {
    const char* d;
    std::vector<int> npts;   // points per path
    std::vector<int> closed; // closed flag per path
    float lastX, lastY;      // last point of the last path
    float bounds[4];         // the shape's bounds
  } cases[] = {
      {"M0 0 10 0 10 10 Z", {10}, {1}, 0, 0, {0, 0, 10, 10}},
      {"M0 0 L10 0 M20 20 l5 0", {4, 4}, {0, 0}, 25, 20, {0, 0, 25, 20}},
      {"m10 10 5 0 0 5 z", {10}, {1}, 10, 10, {10, 10, 15, 15}},
      {"M0,0H10V10h-10v-10", {13}, {0}, 0, 0, {0, 0, 10, 10}},
      {"M0 0 L10-5.5.5.5", {7}, {0}, 0.5f, 0.5f, {0, -5.5f, 10, 0.5f}}, // signs and dots split numbers
      {"M0 0 Z L 10 0", {4}, {0}, 10, 0, {0, 0, 10, 0}},                // the lone closed point is dropped
      {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", {7}, {0}, 20, 0, {0, -7.5f, 20, 7.5f}},
      {"M0 0 Q5 10 10 0 T20 0", {7}, {0}, 20, 0, {0, -5, 20, 5}},
      {"M0 0 A10 10 0 0 1 20 0", {10}, {0}, 20, 0, {0, -10, 20, 0}},
      {"M0 0 A1 1 0 0 1 20 0", {10}, {0}, 20, 0, {0, -10, 20, 0}}, // radius scaled up
      {"M0 0a10 10 0 0120 0", {10}, {0}, 20, 0, {0, -10, 20, 0}},  // flags without separators
      {"M0 0 A10 10 0 0 0 20 0", {10}, {0}, 20, 0, {0, 0, 20, 10}},
      {"M0 0 A10 10 0 1 1 0 20", {10}, {0}, 0, 20, {0, 0, 10, 20}},
      {"M0 0 A10 10 30 1 0 10 0", {13}, {0}, 10, 0, {-5, 0, 15, 18.6603f}}, // large arc
      {"M0 0 A10 10 0 0 1 0 0", {4}, {0}, 0, 0, {0, 0, 0, 0}},              // end equals start
      {"M0 0 A0 5 0 0 1 10 0", {4}, {0}, 10, 0, {0, 0, 10, 0}},             // zero radius
      {"M0 0 X L 5 5 #", {4}, {0}, 5, 5, {0, 0, 5, 5}},                     // unknown letters skipped
  };
  for (const auto& c : cases) {
    Doc doc(Svg(std::string("<path d=\"") + c.d + "\"/>"));
    ExpectSane(doc.image);
    ASSERT_EQ(doc.ShapeCount(), 1) << c.d;
    ASSERT_EQ(doc.PathCount(), static_cast<int>(c.npts.size())) << c.d;
    const SVGPath* last = nullptr;
    for (size_t i = 0; i < c.npts.size(); ++i) {
      last = doc.Path(0, static_cast<int>(i));
      EXPECT_EQ(last->npts, c.npts[i]) << c.d << " path " << i;
      EXPECT_EQ(last->closed, c.closed[i]) << c.d << " path " << i;
    }
    EXPECT_NEAR(last->pts[last->npts * 2 - 2], c.lastX, 1e-4f) << c.d;
    EXPECT_NEAR(last->pts[last->npts * 2 - 1], c.lastY, 1e-4f) << c.d;
    // Bounds follow the curves, not their control points: the C case's controls reach y 10, yet
    // its peak at t = 0.5 is 0.75 x 10 = 7.5. An arc of radius 1 between points 20 apart is
    // enlarged to radius 10 so that it spans them.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(doc.Shape()->bounds[i], c.bounds[i], 1e-3f) << c.d << " bound " << i;
  }

  // Lines are cubics with control points at one and two thirds; the closing line returns home.
  Doc doc(Svg("<path d='M0 0 10 0 10 10 Z'/>"));
  // A line from 0, 0 to 10, 0 gets its controls at 10/3 and 20/3 on the same line, and Z adds a
  // final line from 10, 10 back to 0, 0.
  const float expected[] = {0,  0,        10 / 3.f, 0,  20 / 3.f, 0,        10,       0,        10, 10 / 3.f,
                            10, 20 / 3.f, 10,       10, 20 / 3.f, 20 / 3.f, 10 / 3.f, 10 / 3.f, 0,  0};
  for (int i = 0; i < 20; ++i)
    EXPECT_NEAR(doc.Path()->pts[i], expected[i], 1e-4f) << i;

  // Arc points lie on the circle.
  Doc arc(Svg("<path d='M0 0 A10 10 0 0 1 20 0'/>"));
  // Stepping by 3 visits only segment end points, which lie on the circle of radius 10 around 10,
  // 0; control points do not.
  for (int i = 0; i < arc.Path()->npts; i += 3) {
    const float x = arc.Path()->pts[i * 2] - 10, y = arc.Path()->pts[i * 2 + 1];
    EXPECT_NEAR(std::sqrt(x * x + y * y), 10.0f, 1e-3f) << i;
  }
}

TEST(SVGParser, PathsWithoutShapes) {
  // Each d here yields no shape: a lone move, commands or numbers before any move, or closing a
  // single point. The image itself still parses.
  for (const char* d : {"M", "M 5 5", "M5 5 M 6 6", "", "L 10 10", "Z", "10 10 20 20", "M0 0 Z"}) {
    Doc doc(Svg(std::string("<path d=\"") + d + "\"/>"));
    ASSERT_NE(doc.image, nullptr) << d;
    EXPECT_EQ(doc.ShapeCount(), 0) << d;
  }
}

// Zero or negative sizes, a zero or missing radius, and a polygon of a single point make no shape.
// Of the shapes that are made, line and polyline are open and the rest are closed, and an
// oversized ry still keeps the bounds to the rect.
TEST(SVGParser, BasicShapes) {
  const struct {
    const char* element;
    int shapes;
    int closed;
    float bounds[4];
  } cases[] = {
      {"<rect x='1' y='2' width='3' height='4'/>", 1, 1, {1, 2, 4, 6}},
      {"<rect width='20' height='10' rx='4'/>", 1, 1, {0, 0, 20, 10}},
      {"<rect width='20' height='10' ry='50'/>", 1, 1, {0, 0, 20, 10}},
      {"<rect width='0' height='10'/>", 0, 0, {}},
      {"<rect width='-5' height='10'/>", 0, 0, {}},
      {"<circle cx='50' cy='40' r='10'/>", 1, 1, {40, 30, 60, 50}},
      {"<circle cx='50' cy='40' r='0'/>", 0, 0, {}},
      {"<circle cx='50' cy='40'/>", 0, 0, {}},
      {"<ellipse cx='10' cy='10' rx='10' ry='5'/>", 1, 1, {0, 5, 20, 15}},
      {"<ellipse cx='10' cy='10' rx='10'/>", 0, 0, {}},
      {"<line x1='1' y1='2' x2='30' y2='-4'/>", 1, 0, {1, -4, 30, 2}},
      {"<polyline points='0,0 10,0 10,10'/>", 1, 0, {0, 0, 10, 10}},
      {"<polygon points='0 0,10 0 10-10'/>", 1, 1, {0, -10, 10, 0}},
      {"<polygon points='5 5'/>", 0, 0, {}},
  };
  for (const auto& c : cases) {
    Doc doc(Svg(c.element));
    ExpectSane(doc.image);
    ASSERT_EQ(doc.ShapeCount(), c.shapes) << c.element;
    if (!c.shapes) continue;
    EXPECT_EQ(doc.Path()->closed, c.closed) << c.element;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(doc.Shape()->bounds[i], c.bounds[i], 1e-3f) << c.element << " " << i;
  }

  // Rounded corners: control points 0.4477 x the radius from the corner.
  Doc rounded(Svg("<rect width='20' height='10' rx='4'/>"));
  // pts[8] is the x of point 4, the first control point after the top edge's straight segment;
  // with rx 4 it lies at 20 - 4 x 0.44771522, about 18.209.
  const SVGPath* p = rounded.Path();
  ASSERT_EQ(p->npts, 28);                              // eight segments and the closing line
  EXPECT_FLOAT_EQ(p->pts[0], 4.0f);                    // starts after the corner
  EXPECT_NEAR(p->pts[8], 20 - 4 * 0.44771522f, 1e-4f); // first corner's first control point
}

TEST(SVGParser, Transforms) {
  const struct {
    const char* transform;
    float x, y; // where (1, 2) goes
  } cases[] = {
      {"translate(10)", 11, 2},
      {"translate(10, 20)", 11, 22},
      {"translate(1 2 3 4 5 6 7 8 9 10 11 12)", 2, 4}, // extra arguments ignored
      {"scale(2)", 2, 4},
      {"scale(2,3)", 2, 6},
      {"rotate(90)", -2, 1},
      {"rotate(90 10 10)", 18, 1},
      {"rotate(90, 10)", -2, 1},
      {"skewX(45)", 3, 2},
      {"skewY(45)", 1, 3},
      {"matrix(1,0,0,1,5,6)", 6, 8},
      {"matrix(0 1 -1 0 0 0)", -2, 1},
      {"matrix(1,2,3)", 1, 2}, // used only with six numbers
      {"translate(10) scale(2)", 12, 4},
      {"scale(2) translate(10)", 22, 4},
      {"foo(3) translate(1)", 2, 2},
      {"translate", 1, 2},
      {"rotate(1e39)", 1, 2}, // huge numbers read as 0
  };
  // Traced for (1, 2): rotate(90 10 10) takes it to -9, -8 from the centre, turns it to 8, -9 and
  // adds 10, 10 back, giving 18, 1. Lists act right to left: "translate(10) scale(2)" scales to 2,
  // 4 and then shifts to 12, 4, while "scale(2) translate(10)" shifts to 11, 2 and then scales to
  // 22, 4. Unknown functions are skipped, and rotate with two numbers turns about the origin.
  for (const auto& c : cases) {
    Doc doc(Svg(std::string("<path d='M1 2 L1 2' transform='") + c.transform + "'/>"));
    ExpectSane(doc.image);
    ASSERT_EQ(doc.ShapeCount(), 1) << c.transform;
    EXPECT_NEAR(doc.Path()->pts[0], c.x, 1e-4f) << c.transform;
    EXPECT_NEAR(doc.Path()->pts[1], c.y, 1e-4f) << c.transform;
  }

  // Groups nest: the element's own list acts first. Stroke widths follow the average scale.
  Doc nested(Svg("<g transform='translate(100)'><g transform='scale(2,4)'>"
                 "<path d='M1 2 L1 2' stroke-width='2' stroke-dasharray='1 2' transform='translate(1)'/>"
                 "</g></g><path d='M1 2 L1 2'/>",
                 "width='300' height='100'"));
  ASSERT_EQ(nested.ShapeCount(), 2);
  // The path point (1, 2) moves by its own translate(1) to 2, 2, by scale(2,4) to 4, 8 and by
  // translate(100) to 104, 8. The width 2 and the dash 2 scale by (2 + 4) / 2 = 3, giving 6.
  EXPECT_FLOAT_EQ(nested.Path(0)->pts[0], 104.0f);
  EXPECT_FLOAT_EQ(nested.Path(0)->pts[1], 8.0f);
  EXPECT_FLOAT_EQ(nested.Shape(0)->strokeWidth, 6.0f);
  EXPECT_FLOAT_EQ(nested.Shape(0)->strokeDashArray[1], 6.0f);
  EXPECT_FLOAT_EQ(nested.Path(1, 0)->pts[0], 1.0f);
}

TEST(SVGParser, GradientsInBoundingBoxAndUserSpace) {
  const std::string defs =
      "<defs>"
      "<linearGradient id='box'><stop offset='1' stop-color='blue'/><stop offset='0' style='stop-color:red'/>"
      "<stop offset='50%' stop-color='#0f0' stop-opacity='0.5'/></linearGradient>"
      "<linearGradient id='fraction' x1='0' y1='0' x2='1' y2='0' xlink:href='#box' spreadMethod='reflect'/>"
      "<linearGradient id='user' gradientUnits='userSpaceOnUse' x1='0' y1='0' x2='200' y2='0'"
      " xlink:href='#box'/>"
      "<linearGradient id='rotated' gradientUnits='userSpaceOnUse' x2='100' y2='0'"
      " gradientTransform='rotate(90)' xlink:href='#box'/>"
      "<radialGradient id='round' xlink:href='#box' spreadMethod='repeat'/>"
      "<radialGradient id='focal' gradientUnits='userSpaceOnUse' cx='100' cy='50' r='20' fx='110' fy='50'"
      " xlink:href='#box'/>"
      "</defs>";
  Doc doc(Svg(defs + "<rect x='10' y='20' width='100' height='50' fill='url(#box)'/>"
                     "<rect x='10' y='20' width='100' height='50' fill='url(#fraction)'/>"
                     "<rect x='10' y='20' width='100' height='50' stroke='url( #user )'/>"
                     "<rect x='0' y='0' width='100' height='100' fill='url(#rotated)'/>"
                     "<rect x='0' y='0' width='100' height='40' fill='url(#round)'/>"
                     "<rect x='0' y='0' width='10' height='10' fill='url(#focal)' fill-opacity='0.5'/>",
              "width='200' height='100'"));
  ExpectSane(doc.image);
  ASSERT_EQ(doc.ShapeCount(), 6);

  // Stops are sorted by offset and keep their opacity.
  const SVGGradient* g = doc.Shape(0)->fill.gradient;
  ASSERT_EQ(doc.Shape(0)->fill.type, kSVGPaintLinear);
  ASSERT_EQ(g->nstops, 3);
  // Stops written in the order 1, 0, 0.5 come out as 0, 0.5, 1, and stop-opacity 0.5 gives the
  // green stop alpha 127.
  EXPECT_EQ(g->stops[0].color, Rgba(255, 0, 0));
  EXPECT_FLOAT_EQ(g->stops[1].offset, 0.5f);
  EXPECT_EQ(g->stops[1].color, Rgba(0, 255, 0, 127));
  EXPECT_EQ(g->stops[2].color, Rgba(0, 0, 255));
  // spreadMethod is unset here, so the spread is pad.
  EXPECT_EQ(g->spread, kSVGSpreadPad);

  // On the rect at 10, 20 of size 100 x 50 the default bounding-box axis runs across the width, so
  // x 10 maps to 0, x 110 to 1 and the middle, 60, to 0.5.
  const struct {
    int shape;
    bool stroke;
    float x, y;   // image point
    float gx, gy; // expected point in gradient space
  } points[] = {
      {0, false, 10, 20, 0, 0},    {0, false, 110, 20, 0, 1}, {0, false, 60, 70, 0, 0.5f},
      {1, false, 10, 45, 0, 0},    {1, false, 110, 45, 0, 1}, // fractions of the box
      {2, true, 100, 20, 0, 0.5f}, {2, true, 200, 99, 0, 1},  // user space
      {3, false, 0, 50, 0, 0.5f},                             // rotated onto y
      {4, false, 50, 20, 0, 0},    {4, false, 100, 20, 1, 0}, {4, false, 50, 40, 0, 1},
      {5, false, 120, 50, 1, 0},
  };
  // The gradient transform maps the linear axis onto gradient-space y, 0 at the start and 1 at the
  // end, so linear paints are checked on y alone. Radial paints put the centre at 0, 0 and the
  // radius at 1; the bounding-box radial on the 100 x 40 rect has its centre at 50, 20 and reaches
  // 1 at x 100 and at y 40.
  for (const auto& p : points) {
    const SVGPaint& paint = p.stroke ? doc.Shape(p.shape)->stroke : doc.Shape(p.shape)->fill;
    ASSERT_TRUE(paint.type == kSVGPaintLinear || paint.type == kSVGPaintRadial) << p.shape;
    float gx, gy;
    ToGradient(paint.gradient, p.x, p.y, gx, gy);
    if (paint.type == kSVGPaintRadial) {
      EXPECT_NEAR(gx, p.gx, 1e-4f) << p.shape;
    }
    EXPECT_NEAR(gy, p.gy, 1e-4f) << p.shape << " at " << p.x << "," << p.y;
  }
  EXPECT_EQ(doc.Shape(1)->fill.gradient->spread, kSVGSpreadReflect);
  EXPECT_EQ(doc.Shape(4)->fill.type, kSVGPaintRadial);
  EXPECT_EQ(doc.Shape(4)->fill.gradient->spread, kSVGSpreadRepeat);
  // With no fx given, the focal point is the centre, which is 0 in gradient space.
  EXPECT_FLOAT_EQ(doc.Shape(4)->fill.gradient->fx, 0.0f);
  const SVGGradient* focal = doc.Shape(5)->fill.gradient;
  // Focal x 110 against a centre of 100 and a radius of 20 gives (110 - 100) / 20 = 0.5.
  EXPECT_FLOAT_EQ(focal->fx, 0.5f);
  EXPECT_FLOAT_EQ(focal->fy, 0.0f);
  EXPECT_EQ(focal->stops[0].color, Rgba(255, 0, 0, 127)); // fill-opacity applies to gradients too
}

TEST(SVGParser, GradientReferencesThatFail) {
  std::string defs = "<defs>"
                     "<linearGradient id='a' xlink:href='#b'/><linearGradient id='b' xlink:href='#a'/>"
                     "<linearGradient id='self' xlink:href='#self'/>"
                     "<linearGradient id='empty'/>"
                     "<linearGradient id='dangling' xlink:href='#nowhere'/>";
  // A chain of 40 links ends at stops beyond the limit; one of 10 links reaches them.
  for (int i = 0; i < 40; ++i)
    defs += "<linearGradient id='long" + std::to_string(i) + "' xlink:href='#long" + std::to_string(i + 1) +
            "'/>";
  // The trailing stop after </defs> sits outside any gradient element.
  defs += "<linearGradient id='long40'><stop offset='0' stop-color='red'/></linearGradient>"
          "</defs><stop offset='0'/>";
  Doc doc(Svg(defs + "<rect width='1' height='1' fill='url(#a)'/>"
                     "<rect width='1' height='1' fill='url(#self)'/>"
                     "<rect width='1' height='1' fill='url(#empty)'/>"
                     "<rect width='1' height='1' fill='url(#dangling)'/>"
                     "<rect width='1' height='1' fill='url(#missing)' stroke='url(#long0)'/>"
                     "<rect width='1' height='1' fill='url(#long30)'/>"
                     "<rect width='1' height='1' fill='url(#late)'/>"
                     "<linearGradient id='late'><stop offset='0.3' stop-color='white'/></linearGradient>"
                     "<stop offset='0.1' stop-color='red'/>"));
  ExpectSane(doc.image);
  ASSERT_EQ(doc.ShapeCount(), 7);
  // A two-link cycle, a self-link, a gradient with no stops and a link to nothing all give no
  // paint. So do a missing id and the 40-link chain, for fill and stroke alike; a failed reference
  // leaves the paint as none.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(doc.Shape(i)->fill.type, kSVGPaintNone) << i;
    EXPECT_EQ(doc.Shape(i)->stroke.type, kSVGPaintNone) << i;
  }
  // From long30 the chain is 10 links to long40, which is within the limit.
  EXPECT_EQ(doc.Shape(5)->fill.type, kSVGPaintLinear);
  // Defined after its use; stops outside a gradient element are ignored.
  ASSERT_EQ(doc.Shape(6)->fill.type, kSVGPaintLinear);
  ASSERT_EQ(doc.Shape(6)->fill.gradient->nstops, 1);
  EXPECT_EQ(doc.Shape(6)->fill.gradient->stops[0].color, Rgba(255, 255, 255));
}

TEST(SVGParser, AttributeStackLimits) {
  // Deep nesting reuses the deepest entry; closing every group returns to the base.
  std::string deep;
  for (int i = 0; i < 300; ++i)
    deep += "<g transform='translate(1)' fill='red'>";
  deep += "<rect width='1' height='1'/>";
  for (int i = 0; i < 300; ++i)
    deep += "</g>";
  deep += "<rect width='1' height='1'/>";
  Doc nested(Svg(deep, "width='400' height='10'"));
  ExpectSane(nested.image);
  ASSERT_EQ(nested.ShapeCount(), 2);
  // All 300 translates add up to x 300 even past the stack's depth. After all 300 groups close,
  // the second rect is back at x 0 with the default black fill.
  EXPECT_FLOAT_EQ(nested.Shape(0)->bounds[0], 300.0f);
  EXPECT_EQ(nested.Shape(0)->fill.color, Rgba(255, 0, 0));
  EXPECT_FLOAT_EQ(nested.Shape(1)->bounds[0], 0.0f);
  EXPECT_EQ(nested.Shape(1)->fill.color, Rgba(0, 0, 0));

  // Unmatched end tags never pop below the base, and groups in defs push nothing.
  Doc unmatched(Svg("<g fill='blue'></g></g></g><defs><g></g></defs>"
                    "<g fill='red'><defs><g></g></defs><rect width='1' height='1'/></g>"
                    "<rect width='1' height='1'/>",
                    "width='10' height='10' fill='green'"));
  // The stray end tags leave the root's green in place for the last rect, and the red group keeps
  // red for its own rect even with a defs group inside it.
  ASSERT_EQ(unmatched.ShapeCount(), 2);
  EXPECT_EQ(unmatched.Shape(0)->fill.color, Rgba(255, 0, 0));
  EXPECT_EQ(unmatched.Shape(1)->fill.color, Rgba(0, 128, 0));
}

TEST(SVGParser, HostileInputEndsCleanly) {
  std::string manyAttributes = "<rect width='1' height='1'";
  for (int i = 0; i < 200; ++i)
    manyAttributes += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  manyAttributes += " fill='red'/><rect width='2' height='2'/>";
  // The texts are cut off mid-element, go beyond float range, use a singular matrix (matrix(1 1 1
  // 1 0 0) has determinant 0) or a zero-radius gradient, or carry a 2000-character style or too
  // many attributes. Each must still give an image that ExpectSane accepts.
  const std::string hostile[] = {
      Svg("<rect width='5' height='5'/><path d='M0 0 L"),
      Svg("<rect width='5' height='5'/><path d='M0 0 L 5 5"),
      Svg("<rect width='5' height='5' fill='url(#"),
      Svg("<path d='M1e38 1e38 L-3e38 -3e38 C 3e38 3e38 -3e38 1e38 3e38 -3e38'/>"),
      Svg("<path d='M0 0 A3e38 1e-30 1e38 1 1 3e38 -3e38 a1e-7 1e-7 0 1 1 1e-7 0'/>"),
      Svg("<path d='M0 0 L 1e999999999999 -1e-99999999 L 1.e 2.E+ L - . -. +.e5'/>"),
      Svg("<rect width='1e38' height='1e38' transform='scale(1e38) rotate(45)' stroke-width='1e38'/>",
          "width='1e38' height='1e38' viewBox='0 0 1e-30 1e-30'"),
      Svg("<rect width='10' height='10' fill='rgb(99999999999999999999999,-1e30,%%%)'/>"),
      Svg(manyAttributes),
      Svg("<<<>>><rect width='5' height='5'<><</ >< / ><!-- <rect/> --><?x?><!DOCTYPE svg>"),
      Svg("<g transform='matrix(1 1 1 1 0 0)'><rect width='5' height='5' fill='url(#g)'/></g>"
          "<linearGradient id='g'><stop offset='0'/></linearGradient>"),
      Svg("<radialGradient id='z' r='0'><stop/></radialGradient><rect width='5' height='5' fill='url(#z)'/>"),
      Svg("<rect width='5' height='5' style=';;:;fill:;:red;style:fill:blue;" + std::string(2000, 'x') +
          "'/>"),
  };
  for (const std::string& text : hostile) {
    Doc doc(text);
    ExpectSane(doc.image);
  }
  Doc many(Svg(manyAttributes));
  ASSERT_EQ(many.ShapeCount(), 2);                     // the self-closing tag past the limit still ends
  EXPECT_EQ(many.Shape(0)->fill.color, Rgba(0, 0, 0)); // fill was past the 127th attribute
}

TEST(SVGParser, FailedParses) {
  const struct {
    const char* text;
    float dpi;
  } cases[] = {
      {"", 96},
      {"hello world", 96},
      {"<svg></svg>", 96},
      {"<svg width='0' height='10'></svg>", 96},
      {"<svg width='-10' height='10'><rect width='5' height='5'/></svg>", 96},
      {"<svg width='50%' height='10'></svg>", 96},
      {"<svg width='1e39' height='10'></svg>", 96},
      {"<svg width='10' height='10'></svg>", 0},
      {"<svg width='10' height='10'></svg>", -96},
      {"<svg width='10' height='10'></svg>", NAN},
  };
  // Each case must fail. The cases are: no svg root; a root with no usable size; a width of 0, a
  // negative width, a percentage width or a width of 1e39; and a dpi of 0, a negative dpi or NaN.
  for (const auto& c : cases) {
    Doc doc(c.text, "px", c.dpi);
    EXPECT_EQ(doc.image, nullptr) << c.text << " at " << c.dpi;
  }
  // Null text returns null, and Delete is given null to show that it accepts it.
  EXPECT_EQ(SVGImage::Parse(nullptr, "px", 96), nullptr);
  SVGImage::Delete(nullptr);
}
