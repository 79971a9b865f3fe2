// SVG documents parsed into filled and stroked shapes of cubic Bézier paths.
//
//   SVGImage::Parse(text, units, dpi)  text is a writable NUL-terminated UTF-8 buffer that the
//                                      parser cuts into pieces; units ("px", "pt", "pc", "mm",
//                                      "cm", "in", "%", "em", "ex", anything else = user units)
//                                      names the unit of the result; dpi converts physical units.
//                                      Returns null when memory runs out, when dpi is not a
//                                      positive number or when the image ends up without a
//                                      positive width and height.
//   SVGImage::Delete(image)            frees the image with its shapes, paths and gradients.
//
// Points are already in the result units, y growing downwards. A path is a start point followed
// by three points per cubic segment. Colours are 0xAABBGGRR (red in the lowest byte).
//
// The subset: svg, g, defs, path, rect, circle, ellipse, line, polyline, polygon,
// linearGradient, radialGradient and stop; presentation attributes and "style"; transform
// lists; viewBox and preserveAspectRatio. Everything else is skipped. Numbers are read without
// the C locale.
#pragma once

#include <cstdint>

namespace ifx {
namespace igraphics {

enum SVGPaintType : uint8_t { kSVGPaintNone = 0, kSVGPaintColor, kSVGPaintLinear, kSVGPaintRadial };
enum SVGSpread : uint8_t { kSVGSpreadPad = 0, kSVGSpreadReflect, kSVGSpreadRepeat };
enum SVGLineJoin : uint8_t { kSVGJoinMiter = 0, kSVGJoinRound, kSVGJoinBevel };
enum SVGLineCap : uint8_t { kSVGCapButt = 0, kSVGCapRound, kSVGCapSquare };
enum SVGFillRule : uint8_t { kSVGFillNonZero = 0, kSVGFillEvenOdd };

struct SVGGradientStop {
  uint32_t color;
  float offset; // 0..1
};

struct SVGGradient {
  // Maps image space into gradient space: a linear gradient runs along y from 0 to 1, a radial
  // one has radius 1 at distance 1 from the origin.
  float xform[6];
  uint8_t spread;
  float fx, fy; // focal point relative to the centre, in units of the radius
  int32_t nstops;
  SVGGradientStop* stops; // sorted by offset
};

struct SVGPaint {
  uint8_t type; // SVGPaintType
  union {
    uint32_t color;
    SVGGradient* gradient; // owned; linear and radial paints
  };
};

struct SVGPath {
  float* pts; // x, y pairs: start point, then 3 points per cubic segment
  int32_t npts;
  uint8_t closed;
  float bounds[4]; // min x, min y, max x, max y
  SVGPath* next;
};

struct SVGShape {
  char id[64];
  SVGPaint fill;
  SVGPaint stroke;
  float opacity;
  float strokeWidth;
  float strokeDashOffset;
  float strokeDashArray[8];
  uint8_t strokeDashCount;
  uint8_t strokeLineJoin;
  uint8_t strokeLineCap;
  float miterLimit;
  uint8_t fillRule;
  uint8_t visible; // 0 when display was "none"
  float bounds[4];
  SVGPath* paths;
  SVGShape* next;
};

struct SVGImage {
  float width;
  float height;
  SVGShape* shapes; // document order

  static SVGImage* Parse(char* text, const char* units, float dpi);
  static void Delete(SVGImage* image);
};

} // namespace igraphics
} // namespace ifx
