/*
 * Parses SVG text into an SVGImage of shapes whose paths are chains of cubic Béziers, painted with
 * flat colours or gradients. Run splits the text into tags in place and feeds StartElement and
 * EndElement. These keep a stack of inherited presentation attributes and collect each shape's
 * points in mPts, then hand them to AddPath and AddShape, which transform them into document
 * space. Gradient definitions are stored as they appear and shapes that use them are queued, so
 * Finish must run after Run: it builds the gradients, then maps everything from the viewBox into
 * the requested units.
 */
#include "graphics/svg_parser.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/clamp.h"
#include "core/math_constants.h"

namespace ifx {
namespace igraphics {
namespace {

// Size of the attribute stack; Push refuses to go past its last slot.
constexpr int kMaxDepth = 128;
// Attributes are read per tag into a fixed array in ParseTag, and any beyond this count are not
// recorded.
constexpr int kMaxAttributes = 127;
// Caps how many xlink:href links BuildGradient follows while looking for stops.
constexpr int kMaxHrefLinks = 32;
constexpr float kKappa90 = 0.5522847493f; // circle quarter by one cubic

// ---------------------------------------------------------------------------------------------
// Characters and numbers

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool StartsNumber(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.';
}

// Replaces NaN and infinities with 0 wherever computed coordinates are stored, so later bounds and
// transforms stay finite.
float Finite(float v) {
  return std::isfinite(v) ? v : 0.0f;
}

// Powers of ten up to 1e22 are exact in a double, so the table avoids pow rounding in the common
// range; other exponents fall back to std::pow.
double PowerOfTen(int e) {
  static const double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (e >= 0 && e <= 22) return kExact[e];
  if (e < 0 && e >= -22) return 1.0 / kExact[-e];
  return std::pow(10.0, e);
}

// Sign, digits, optional fraction, optional exponent. A number without digits reads as 0, and
// so does one that does not fit a float. Returns the position after what was read.
const char* ReadNumber(const char* s, float& out) {
  // Digits go into an integer mantissa while it is below 1e17. Further integer digits only raise
  // the exponent and further fraction digits are dropped, so a 21-digit integer keeps 18 digits
  // and is scaled by 1e3.
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint64_t mantissa = 0;
  int exponent = 0;
  bool digits = false;
  for (; IsDigit(*s); ++s) {
    digits = true;
    if (mantissa < 100000000000000000ull)
      mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
    else if (exponent < 100000)
      ++exponent;
  }
  if (*s == '.') {
    ++s;
    for (; IsDigit(*s); ++s) {
      digits = true;
      if (mantissa < 100000000000000000ull && exponent > -100000) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
        --exponent;
      }
    }
  }
  // "1em" is a number with a unit, not an exponent.
  if (digits && (*s == 'e' || *s == 'E') &&
      (IsDigit(s[1]) || ((s[1] == '+' || s[1] == '-') && IsDigit(s[2])))) {
    ++s;
    bool negExp = false;
    if (*s == '+' || *s == '-') negExp = *s++ == '-';
    int e = 0;
    for (; IsDigit(*s); ++s)
      if (e < 100000) e = e * 10 + (*s - '0');
    // Worked case: "1.5e3" leaves mantissa 15 with exponent -1 from the fraction, then +3, giving
    // 2 and the value 1500.
    exponent += negExp ? -e : e;
  }
  double v = 0.0;
  // A zero mantissa skips the multiply, so "0e999" stays 0. The ±400 clamp keeps the exponent
  // small for pow while still sending out-of-range values past float limits.
  if (mantissa != 0) {
    if (exponent > 400) exponent = 400;
    if (exponent < -400) exponent = -400;
    v = static_cast<double>(mantissa) * PowerOfTen(exponent);
  }
  if (negative) v = -v;
  // Values beyond float range become 0 instead of infinity; tiny values simply round toward 0.
  out = (std::isfinite(v) && std::fabs(v) <= FLT_MAX) ? static_cast<float>(v) : 0.0f;
  return s;
}

// Leading whitespace is skipped; trailing text such as a unit is ignored.
float ParseFloat(const char* s) {
  while (IsSpace(*s))
    ++s;
  float v = 0.0f;
  ReadNumber(s, v);
  return v;
}

// Copies at most size - 1 bytes and terminates.
void CopyText(char* dst, int size, const char* src, int length = -1) {
  int n = 0;
  // A negative length means copy up to the terminator; with size 64 and a 100-byte source, 63
  // bytes are copied.
  while (n < size - 1 && src[n] && (length < 0 || n < length)) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

bool StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Transforms: (a, b, c, d, e, f) maps (x, y) to (a x + c y + e, b x + d y + f).

void XformIdentity(float* t) {
  t[0] = 1;
  t[1] = 0;
  t[2] = 0;
  t[3] = 1;
  t[4] = 0;
  t[5] = 0;
}
void XformSet(float* t, float a, float b, float c, float d, float e, float f) {
  t[0] = a;
  t[1] = b;
  t[2] = c;
  t[3] = d;
  t[4] = e;
  t[5] = f;
}
// t := t ∘ s (s acts first).
void XformMultiply(float* t, const float* s) {
  // Worked case: with t a translate by 10 in x and s a scale by 2, the result maps x to 2x + 10,
  // because the scale is applied first.
  const float r0 = t[0] * s[0] + t[2] * s[1];
  const float r1 = t[1] * s[0] + t[3] * s[1];
  const float r2 = t[0] * s[2] + t[2] * s[3];
  const float r3 = t[1] * s[2] + t[3] * s[3];
  const float r4 = t[0] * s[4] + t[2] * s[5] + t[4];
  const float r5 = t[1] * s[4] + t[3] * s[5] + t[5];
  XformSet(t, r0, r1, r2, r3, r4, r5);
}
// t := s ∘ t (s acts last).
void XformPremultiply(float* t, const float* s) {
  float r[6];
  // Works on a copy of s so the product s ∘ t can be formed with XformMultiply and written back
  // over t.
  std::memcpy(r, s, sizeof(r));
  XformMultiply(r, t);
  std::memcpy(t, r, sizeof(r));
}
void XformInverse(float* inv, const float* t) {
  const double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[2]) * t[1];
  // A determinant within 1e-6 of zero, or NaN, yields the identity instead of a division.
  // Otherwise the inverse is worked in double and each entry is passed through Finite.
  if (!(det > 1e-6 || det < -1e-6)) {
    XformIdentity(inv);
    return;
  }
  const double id = 1.0 / det;
  float r[6];
  r[0] = static_cast<float>(t[3] * id);
  r[2] = static_cast<float>(-t[2] * id);
  r[4] = static_cast<float>((static_cast<double>(t[2]) * t[5] - static_cast<double>(t[3]) * t[4]) * id);
  r[1] = static_cast<float>(-t[1] * id);
  r[3] = static_cast<float>(t[0] * id);
  r[5] = static_cast<float>((static_cast<double>(t[1]) * t[4] - static_cast<double>(t[0]) * t[5]) * id);
  for (int i = 0; i < 6; ++i)
    inv[i] = Finite(r[i]);
}
void XformPoint(float& x, float& y, const float* t) {
  // Both inputs are read before either is written, so x and y can be updated in place.
  const float px = x, py = y;
  x = Finite(px * t[0] + py * t[2] + t[4]);
  y = Finite(px * t[1] + py * t[3] + t[5]);
}

// ---------------------------------------------------------------------------------------------
// Units

enum Units { kUser = 0, kPx, kPt, kPc, kMm, kCm, kIn, kPercent, kEm, kEx };

// A parsed length holds its value in the given Units; ConvertToPixels converts it later against
// the viewport, dpi or font size.
struct Coord {
  float value;
  int units;
};

// Only the first two characters after the number are examined, so "pxabc" reads as px. Anything
// unrecognised, including no unit at all, counts as user units.
int ParseUnits(const char* u) {
  if (u[0] == 'p' && u[1] == 'x') return kPx;
  if (u[0] == 'p' && u[1] == 't') return kPt;
  if (u[0] == 'p' && u[1] == 'c') return kPc;
  if (u[0] == 'm' && u[1] == 'm') return kMm;
  if (u[0] == 'c' && u[1] == 'm') return kCm;
  if (u[0] == 'i' && u[1] == 'n') return kIn;
  if (u[0] == '%') return kPercent;
  if (u[0] == 'e' && u[1] == 'm') return kEm;
  if (u[0] == 'e' && u[1] == 'x') return kEx;
  return kUser;
}

// Leaves s at the start of the unit text rather than past it; callers that keep scanning skip the
// unit themselves.
const char* ReadCoord(const char* s, Coord& c) {
  c.value = 0.0f;
  s = ReadNumber(s, c.value);
  c.units = ParseUnits(s);
  return s;
}

Coord ParseCoord(const char* s) {
  while (IsSpace(*s))
    ++s;
  Coord c;
  ReadCoord(s, c);
  return c;
}

// ---------------------------------------------------------------------------------------------
// Colours

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  // Packs red in the low byte, then green and blue; WithAlpha puts alpha in the top byte.
  return r | (g << 8) | (b << 16);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Counts up to seven hex digits but accepts only exactly six or exactly three. With three, each
// digit is multiplied by 17, so "a" becomes 170; any other count gives black.
uint32_t ParseColorHex(const char* s) {
  int n = 0;
  while (n < 7 && HexValue(s[n]) >= 0)
    ++n;
  if (n == 6) {
    uint32_t v[6];
    for (int i = 0; i < 6; ++i)
      v[i] = static_cast<uint32_t>(HexValue(s[i]));
    return Rgb(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  }
  if (n == 3) {
    uint32_t v[3];
    for (int i = 0; i < 3; ++i)
      v[i] = static_cast<uint32_t>(HexValue(s[i])) * 17;
    return Rgb(v[0], v[1], v[2]);
  }
  return Rgb(0, 0, 0);
}

uint32_t ParseColorRgb(const char* s) {
  float v[3] = {0, 0, 0};
  bool percent = false;
  for (int i = 0; i < 3; ++i) {
    // Skipping '%' here lets each later component's percent sign be passed over as a separator.
    while (*s == ' ' || *s == '\t' || *s == ',' || *s == '%')
      ++s;
    if (!*s || *s == ')') break;
    const char* next = ReadNumber(s, v[i]);
    if (next == s) break;
    s = next;
    // Percent mode is set by the first component alone and then applies to all three.
    if (i == 0) percent = *s == '%';
  }
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) {
    const float limit = percent ? 100.0f : 255.0f;
    // Each value is clamped to 0..100 or 0..255 and percentages are rescaled, so 50% becomes 50 *
    // 255 / 100 = 127.
    const float x = v[i] < 0.0f ? 0.0f : (v[i] > limit ? limit : v[i]);
    c[i] = static_cast<uint32_t>(x);
    if (percent) c[i] = c[i] * 255 / 100;
  }
  return Rgb(c[0], c[1], c[2]);
}

uint32_t ParseColorName(const char* s) {
  static const struct {
    const char* name;
    uint32_t color;
  } kNames[] = {
      {"red", Rgb(255, 0, 0)},       {"green", Rgb(0, 128, 0)},    {"blue", Rgb(0, 0, 255)},
      {"yellow", Rgb(255, 255, 0)},  {"cyan", Rgb(0, 255, 255)},   {"magenta", Rgb(255, 0, 255)},
      {"black", Rgb(0, 0, 0)},       {"grey", Rgb(128, 128, 128)}, {"gray", Rgb(128, 128, 128)},
      {"white", Rgb(255, 255, 255)},
  };
  for (const auto& n : kNames)
    if (std::strcmp(s, n.name) == 0) return n.color;
  // Unknown names fall back to grey rather than failing.
  return Rgb(128, 128, 128);
}

uint32_t ParseColor(const char* s) {
  // Only leading spaces are skipped; the rest must match exactly, so a name with a trailing space
  // is unknown and reads as grey.
  while (*s == ' ')
    ++s;
  if (*s == '#') return ParseColorHex(s + 1);
  if (StartsWith(s, "rgb(")) return ParseColorRgb(s + 4);
  return ParseColorName(s);
}

uint32_t WithAlpha(uint32_t rgb, float opacity) {
  // Opacity 0.5 gives 127 in the top byte; any alpha already in rgb is discarded.
  return (rgb & 0xFFFFFFu) | (static_cast<uint32_t>(Clamp01(opacity) * 255.0f) << 24);
}

// ---------------------------------------------------------------------------------------------
// Parser state

enum PaintKind : uint8_t { kPaintNone = 0, kPaintColor, kPaintGradient };

// One level of inherited presentation state. Push copies the parent level wholesale, so children
// start from the parent's values. Colours carry no alpha until AddShape or ParseStop combine them
// with the opacities.
struct Attrib {
  char id[64];
  float xform[6];
  uint32_t fillColor;
  uint32_t strokeColor;
  float opacity;
  float fillOpacity;
  float strokeOpacity;
  char fillGradient[64];
  char strokeGradient[64];
  float strokeWidth;
  float strokeDashOffset;
  float strokeDashArray[8];
  int strokeDashCount;
  uint8_t strokeLineJoin;
  uint8_t strokeLineCap;
  float miterLimit;
  uint8_t fillRule;
  float fontSize;
  uint32_t stopColor;
  float stopOpacity;
  float stopOffset;
  uint8_t fillKind;
  uint8_t strokeKind;
  uint8_t visible;
};

// A gradient definition as written. Coordinates are kept unconverted because objectBoundingBox
// units can only be resolved per shape, in BuildGradient.
struct GradientData {
  char id[64];
  char ref[64];
  uint8_t type; // kSVGPaintLinear or kSVGPaintRadial
  bool userSpace;
  Coord x1, y1, x2, y2;
  Coord cx, cy, r, fx, fy;
  bool hasFx, hasFy;
  float xform[6];
  uint8_t spread;
  std::vector<SVGGradientStop> stops;
};

// A shape whose gradient paints are resolved once every definition has been read.
struct PendingPaint {
  // The shape stays in mImage's shape list; the pending entry only points at it.
  SVGShape* shape;
  // The shape's transform and untransformed bounds at the time it was read, which are needed to
  // place a bounding-box gradient later.
  float xform[6];
  float localBounds[4];
  char fillGradient[64];
  char strokeGradient[64];
  float fillOpacity;
  float strokeOpacity;
};

struct Attribute {
  const char* name;
  const char* value;
};

// Frees a linked list of paths; the points were allocated with malloc and the nodes with new.
void DeletePaths(SVGPath* path) {
  while (path) {
    SVGPath* next = path->next;
    std::free(path->pts);
    delete path;
    path = next;
  }
}

// A gradient paint owns its SVGGradient and its malloc'd stops. The paint is reset to none
// afterwards, so a second call frees nothing.
void DeletePaint(SVGPaint& paint) {
  if (paint.type == kSVGPaintLinear || paint.type == kSVGPaintRadial) {
    if (paint.gradient) std::free(paint.gradient->stops);
    delete paint.gradient;
  }
  paint.type = kSVGPaintNone;
  paint.color = 0;
}

// Widens [lo, hi] by the range of one coordinate of a cubic: both end points, plus the curve's
// value at each root of its derivative strictly inside (0, 1).
void CubicExtremes(double p0, double p1, double p2, double p3, float& lo, float& hi) {
  auto include = [&](double v) {
    const float f = static_cast<float>(v);
    if (f < lo) lo = f;
    if (f > hi) hi = f;
  };
  include(p0);
  include(p3);
  // Roots of the derivative a t^2 + b t + c.
  const double a = -3 * p0 + 9 * p1 - 9 * p2 + 3 * p3;
  const double b = 6 * p0 - 12 * p1 + 6 * p2;
  const double c = 3 * p1 - 3 * p0;
  double roots[2];
  int n = 0;
  // A near-zero a makes the derivative linear, with the single root -c / b. A negative
  // discriminant means the coordinate is monotonic, so only the end points count.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) roots[n++] = -c / b;
  } else {
    const double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const double sq = std::sqrt(disc);
      roots[n++] = (-b + sq) / (2 * a);
      roots[n++] = (-b - sq) / (2 * a);
    }
  }
  for (int i = 0; i < n; ++i) {
    const double t = roots[i];
    if (t > 0 && t < 1) {
      const double u = 1 - t;
      include(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
    }
  }
}

// Exact bounds of a chain of cubics.
void PointsBounds(const float* pts, int npts, float* bounds) {
  // Starts from the first point. Each cubic spans four points, sharing its end point with the
  // next, hence the step of three: 7 points hold 2 cubics.
  bounds[0] = bounds[2] = pts[0];
  bounds[1] = bounds[3] = pts[1];
  for (int i = 0; i + 3 < npts; i += 3) {
    const float* p = &pts[i * 2];
    CubicExtremes(p[0], p[2], p[4], p[6], bounds[0], bounds[2]);
    CubicExtremes(p[1], p[3], p[5], p[7], bounds[1], bounds[3]);
  }
}

// Bounds are minX, minY, maxX, maxY; first makes the initial call a plain copy, so dst need not be
// primed.
void UnionBounds(float* dst, const float* src, bool& first) {
  if (first) {
    std::memcpy(dst, src, 4 * sizeof(float));
    first = false;
    return;
  }
  if (src[0] < dst[0]) dst[0] = src[0];
  if (src[1] < dst[1]) dst[1] = src[1];
  if (src[2] > dst[2]) dst[2] = src[2];
  if (src[3] > dst[3]) dst[3] = src[3];
}

class Parser {
public:
  // Only level 0 gets defaults: black fill, no stroke, width 1, miter limit 4 and full opacity.
  // fontSize stays 0, so em and ex lengths read as 0 unless a font-size is set.
  Parser() {
    std::memset(mAttr, 0, sizeof(mAttr));
    Attrib& a = mAttr[0];
    XformIdentity(a.xform);
    a.fillColor = Rgb(0, 0, 0);
    a.strokeColor = Rgb(0, 0, 0);
    a.opacity = a.fillOpacity = a.strokeOpacity = a.stopOpacity = 1.0f;
    a.strokeWidth = 1.0f;
    a.strokeLineJoin = kSVGJoinMiter;
    a.strokeLineCap = kSVGCapButt;
    a.miterLimit = 4.0f;
    a.fillRule = kSVGFillNonZero;
    a.fillKind = kPaintColor;
    a.strokeKind = kPaintNone;
    a.visible = 1;
  }
  // Frees whatever Finish did not hand over: leftover paths, the image (null after a successful
  // Finish) and every gradient definition.
  ~Parser() {
    DeletePaths(mPaths);
    SVGImage::Delete(mImage);
    for (GradientData* g : mGradients)
      delete g;
  }

  bool Init() {
    mImage = new (std::nothrow) SVGImage();
    return mImage != nullptr;
  }
  void Run(char* text);
  SVGImage* Finish(const char* units);

private:
  // Tokenising
  void ParseTag(char* s);
  void StartElement(const char* name, const Attribute* attrs, int count);
  void EndElement(const char* name);

  // Attribute stack
  Attrib& Top() { return mAttr[mDepth]; }
  bool Push() {
    // At the top slot the depth is left unchanged and false is returned; callers keep the result
    // so they Pop only what they pushed.
    if (mDepth >= kMaxDepth - 1) return false;
    mAttr[mDepth + 1] = mAttr[mDepth];
    ++mDepth;
    return true;
  }
  void Pop() {
    // Never drops below level 0, which holds the defaults.
    if (mDepth > 0) --mDepth;
  }

  // Presentation attributes
  bool ParseAttribute(Attrib& a, const char* name, const char* value);
  void ParseStyle(Attrib& a, const char* style);
  void ParseAttributes(Attrib& a, const Attribute* attrs, int count) {
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(attrs[i].name, "style") == 0)
        ParseStyle(a, attrs[i].value);
      else
        ParseAttribute(a, attrs[i].name, attrs[i].value);
    }
  }
  void ParseTransform(float* xform, const char* s);
  void ParsePaintRef(char* id, const char* value);
  void ParseDashArray(Attrib& a, const char* s);

  // Units
  float ConvertToPixels(Coord c, float origin, float length) const;
  float ActualOriginX() const { return mViewX; }
  float ActualOriginY() const { return mViewY; }
  float ActualWidth() const { return mViewW; }
  float ActualHeight() const { return mViewH; }
  // Normalised diagonal sqrt(w² + h²) / sqrt(2), used for lengths that are neither horizontal nor
  // vertical; a 300 × 400 viewport gives 500 / 1.414 ≈ 353.6.
  float ActualLength() const {
    const float w = ActualWidth(), h = ActualHeight();
    return std::sqrt(w * w + h * h) / std::sqrt(2.0f);
  }
  // The view fields stay 0 until an svg element sets a viewBox, so percentages read before that
  // resolve to the origin.
  float AttrX(const char* v) const { return ConvertToPixels(ParseCoord(v), ActualOriginX(), ActualWidth()); }
  float AttrY(const char* v) const { return ConvertToPixels(ParseCoord(v), ActualOriginY(), ActualHeight()); }
  float AttrW(const char* v) const { return ConvertToPixels(ParseCoord(v), 0.0f, ActualWidth()); }
  float AttrH(const char* v) const { return ConvertToPixels(ParseCoord(v), 0.0f, ActualHeight()); }
  float AttrLength(const char* v) const { return ConvertToPixels(ParseCoord(v), 0.0f, ActualLength()); }

  // Path building
  void ResetPath() { mPts.clear(); }
  void AddPoint(float x, float y) {
    mPts.push_back(Finite(x));
    mPts.push_back(Finite(y));
  }
  int PointCount() const { return static_cast<int>(mPts.size() / 2); }
  // A second MoveTo before any segment moves the start point instead of adding another one.
  void MoveTo(float x, float y) {
    if (!mPts.empty()) {
      mPts[mPts.size() - 2] = Finite(x);
      mPts[mPts.size() - 1] = Finite(y);
    } else {
      AddPoint(x, y);
    }
  }
  // A straight segment becomes a cubic with control points at one and two thirds. Every path is
  // thus one start point followed by groups of three. Without a start point the call is ignored.
  void LineTo(float x, float y) {
    if (mPts.empty()) return;
    const float px = mPts[mPts.size() - 2], py = mPts[mPts.size() - 1];
    const float dx = x - px, dy = y - py;
    AddPoint(px + dx / 3.0f, py + dy / 3.0f);
    AddPoint(x - dx / 3.0f, y - dy / 3.0f);
    AddPoint(x, y);
  }
  void CubicTo(float x1, float y1, float x2, float y2, float x, float y) {
    if (mPts.empty()) return;
    AddPoint(x1, y1);
    AddPoint(x2, y2);
    AddPoint(x, y);
  }
  void AddPath(bool closed);
  void AddShape();

  // Elements
  void ParsePath(const Attribute* attrs, int count);
  void ParseRect(const Attribute* attrs, int count);
  void ParseCircle(const Attribute* attrs, int count);
  void ParseEllipse(const Attribute* attrs, int count);
  void ParseLine(const Attribute* attrs, int count);
  void ParsePoly(const Attribute* attrs, int count, bool closed);
  void ParseSVG(const Attribute* attrs, int count);
  void ParseGradient(const Attribute* attrs, int count, uint8_t type);
  void ParseStop(const Attribute* attrs, int count);
  void PathArcTo(float& cpx, float& cpy, const float* args, bool rel);

  // Gradients and post-pass
  GradientData* FindGradient(const char* id) const;
  bool BuildGradient(SVGPaint& paint, const char* id, const float* localBounds, const float* xform,
                     float opacity);
  void ResolvePaints();
  void ScaleToViewBox(const char* units);

  // Index mDepth is the current level; slots above it are scratch that Push overwrites.
  Attrib mAttr[kMaxDepth];
  int mDepth = 0;
  // One entry per open g, pushed even inside defs, so each end tag undoes exactly what its start
  // tag did.
  std::vector<uint8_t> mGroupPushed; // per open g: whether it pushed
  std::vector<float> mPts;
  SVGPath* mPaths = nullptr;
  // Union of the untransformed path bounds for the shape being built; each shape parser sets
  // mLocalBoundsEmpty before its first AddPath.
  float mLocalBounds[4] = {0, 0, 0, 0};
  bool mLocalBoundsEmpty = true;
  std::vector<GradientData*> mGradients;
  GradientData* mOpenGradient = nullptr; // gradient element whose stops are being read
  std::vector<PendingPaint> mPending;
  SVGImage* mImage = nullptr;
  // Tail of mImage->shapes, so AddShape appends in document order without walking the list.
  SVGShape* mLastShape = nullptr;
  float mViewX = 0, mViewY = 0, mViewW = 0, mViewH = 0;
  int mAlignX = 0, mAlignY = 0, mAlignType = 0; // 0 min/mid/max; 0 none, 1 meet, 2 slice
  bool mInDefs = false;

public:
  float mDpi = 96.0f;
};

// ---------------------------------------------------------------------------------------------
// Tokenising

void Parser::Run(char* text) {
  // Writes a terminator over each closing '>' and hands the tag text to ParseTag. The text is
  // therefore modified in place, and the parsed names and values point into it.
  char* mark = text;
  bool inTag = false;
  for (char* s = text; *s; ++s) {
    if (!inTag && *s == '<') {
      mark = s + 1;
      inTag = true;
    } else if (inTag && *s == '>') {
      *s = 0;
      ParseTag(mark);
      inTag = false;
    }
  }
  // An unterminated tag at the end is dropped.
}

// Comments, declarations and processing instructions are skipped by their first character alone.
void Parser::ParseTag(char* s) {
  while (IsSpace(*s))
    ++s;
  if (*s == '!' || *s == '?') return;
  bool end = false;
  if (*s == '/') {
    end = true;
    ++s;
  }
  if (!*s) return;
  const char* name = s;
  // The element name ends at whitespace or '/', so "<rect/>" yields "rect". The '/' is noted as
  // self-closing before the terminator overwrites it.
  while (*s && !IsSpace(*s) && *s != '/')
    ++s;
  bool selfClosing = false;
  if (*s == '/') selfClosing = true;
  if (*s) *s++ = 0;
  if (end) {
    EndElement(name);
    return;
  }

  Attribute attrs[kMaxAttributes];
  int count = 0;
  while (!selfClosing && *s && count < kMaxAttributes) {
    while (IsSpace(*s))
      ++s;
    if (!*s) break;
    if (*s == '/') {
      selfClosing = true;
      break;
    }
    char* attrName = s;
    while (*s && !IsSpace(*s) && *s != '=' && *s != '/')
      ++s;
    if (s == attrName) { // a stray '='
      ++s;
      continue;
    }
    // The name is terminated only once a quoted value follows, so names without values are never
    // recorded.
    char* nameEnd = s;
    while (*s && *s != '"' && *s != '\'' && *s != '/') {
      if (!IsSpace(*s) && *s != '=') break;
      ++s;
    }
    if (*s != '"' && *s != '\'') continue; // a name without a value
    const char quote = *s++;
    char* value = s;
    while (*s && *s != quote)
      ++s;
    if (!*s) break; // unterminated value
    *s++ = 0;
    *nameEnd = 0;
    // A value runs to the matching quote, so it may contain the other kind of quote.
    attrs[count++] = {attrName, value};
  }
  // Past the attribute limit the rest of the tag still decides whether it closes itself.
  if (!selfClosing && count == kMaxAttributes) {
    // Scans the rest of the tag while honouring quotes, so a '/' inside a quoted value does not
    // count.
    const char* t = s;
    char quote = 0;
    for (; *t; ++t) {
      if (quote) {
        if (*t == quote) quote = 0;
      } else if (*t == '"' || *t == '\'') {
        quote = *t;
      } else if (*t == '/') {
        selfClosing = true;
        break;
      }
    }
  }
  StartElement(name, attrs, count);
  // A self-closing tag is ended at once, so a self-closing g pops whatever it pushed.
  if (selfClosing) EndElement(name);
}

void Parser::StartElement(const char* el, const Attribute* attrs, int count) {
  // Inside defs only gradients, their stops and group bookkeeping are handled; shapes there
  // produce nothing.
  if (mInDefs) {
    if (std::strcmp(el, "linearGradient") == 0)
      ParseGradient(attrs, count, kSVGPaintLinear);
    else if (std::strcmp(el, "radialGradient") == 0)
      ParseGradient(attrs, count, kSVGPaintRadial);
    else if (std::strcmp(el, "stop") == 0)
      ParseStop(attrs, count);
    else if (std::strcmp(el, "g") == 0)
      mGroupPushed.push_back(0);
    return;
  }

  if (std::strcmp(el, "g") == 0) {
    // A group's attributes stay on the stack until its end tag, so its children inherit them.
    const bool pushed = Push();
    mGroupPushed.push_back(pushed ? 1 : 0);
    ParseAttributes(Top(), attrs, count);
    return;
  }
  typedef void (Parser::*ShapeParser)(const Attribute*, int);
  static const struct {
    const char* name;
    ShapeParser parse;
  } kShapes[] = {{"path", &Parser::ParsePath},
                 {"rect", &Parser::ParseRect},
                 {"circle", &Parser::ParseCircle},
                 {"ellipse", &Parser::ParseEllipse},
                 {"line", &Parser::ParseLine}};
  for (const auto& shape : kShapes) {
    if (std::strcmp(el, shape.name) == 0) {
      // Each shape pushes its own level so its attributes and transform do not leak to siblings,
      // and pops as soon as the shape is built.
      const bool pushed = Push();
      ParseAttributes(Top(), attrs, count);
      (this->*shape.parse)(attrs, count);
      if (pushed) Pop();
      return;
    }
  }
  if (std::strcmp(el, "polyline") == 0 || std::strcmp(el, "polygon") == 0) {
    const bool pushed = Push();
    ParseAttributes(Top(), attrs, count);
    // "polygon" has 'g' at index 4 while "polyline" has 'l', which chooses a closed path.
    ParsePoly(attrs, count, el[4] == 'g');
    if (pushed) Pop();
  } else if (std::strcmp(el, "linearGradient") == 0) {
    ParseGradient(attrs, count, kSVGPaintLinear);
  } else if (std::strcmp(el, "radialGradient") == 0) {
    ParseGradient(attrs, count, kSVGPaintRadial);
  } else if (std::strcmp(el, "stop") == 0) {
    ParseStop(attrs, count);
  } else if (std::strcmp(el, "defs") == 0) {
    // Stays set until a defs end tag arrives.
    mInDefs = true;
  } else if (std::strcmp(el, "svg") == 0) {
    ParseSVG(attrs, count);
  }
}

void Parser::EndElement(const char* el) {
  if (std::strcmp(el, "g") == 0) {
    if (mGroupPushed.empty()) return; // an end without a start
    const bool pushed = mGroupPushed.back() != 0;
    mGroupPushed.pop_back();
    if (pushed) Pop();
  } else if (std::strcmp(el, "defs") == 0) {
    mInDefs = false;
  } else if (std::strcmp(el, "linearGradient") == 0 || std::strcmp(el, "radialGradient") == 0) {
    // Stops read after this point have no gradient and are ignored by ParseStop.
    mOpenGradient = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Presentation attributes

float Parser::ConvertToPixels(Coord c, float origin, float length) const {
  // Absolute units go through the dpi: at 96 dpi, 12pt is 12 / 72 × 96 = 16 px and 1in is 96 px.
  // Percentages are the origin plus a share of length. em and ex use the current level's font
  // size, with ex taken as 0.52 em. User units and px pass through.
  const float v = c.value;
  const float dpi = mDpi;
  float r;
  switch (c.units) {
  case kPt: r = v / 72.0f * dpi; break;
  case kPc: r = v / 6.0f * dpi; break;
  case kMm: r = v / 25.4f * dpi; break;
  case kCm: r = v / 2.54f * dpi; break;
  case kIn: r = v * dpi; break;
  case kPercent: r = origin + v / 100.0f * length; break;
  case kEm: r = v * mAttr[mDepth].fontSize; break;
  case kEx: r = v * mAttr[mDepth].fontSize * 0.52f; break;
  default: r = v; break;
  }
  return Finite(r);
}

// Takes the text after '#' up to ')' or 63 characters and trims trailing spaces, so "url(#g1 )"
// gives "g1". Without a '#' before ')' the id is empty, and FindGradient then finds nothing.
void Parser::ParsePaintRef(char* id, const char* value) {
  // url(#id)
  const char* s = value + 4;
  while (*s && *s != '#' && *s != ')')
    ++s;
  if (*s == '#') ++s;
  int n = 0;
  while (s[n] && s[n] != ')' && n < 63)
    ++n;
  while (n > 0 && IsSpace(s[n - 1]))
    --n;
  CopyText(id, 64, s, n);
}

// Reads up to eight lengths as absolute pixels, skipping junk characters and units. Values past
// the eighth are read but dropped. A list summing to about zero turns dashing off.
void Parser::ParseDashArray(Attrib& a, const char* s) {
  if (std::strcmp(s, "none") == 0) {
    a.strokeDashCount = 0;
    return;
  }
  int count = 0;
  float sum = 0.0f;
  while (*s) {
    while (*s && (IsSpace(*s) || *s == ','))
      ++s;
    if (!*s) break;
    if (!StartsNumber(*s)) { // junk
      ++s;
      continue;
    }
    Coord c;
    const char* next = ReadCoord(s, c);
    // Advancing by one when nothing was read keeps a lone sign or dot from stalling the loop.
    s = next == s ? s + 1 : next;
    while (*s && !IsSpace(*s) && *s != ',')
      ++s; // the unit
    if (count < 8) {
      const float v = std::fabs(ConvertToPixels(c, 0.0f, ActualLength()));
      a.strokeDashArray[count++] = v;
      sum += v;
    }
  }
  a.strokeDashCount = sum > 1e-6f ? count : 0;
}

// Returns false only for names it does not know. Known names overwrite their field, except
// transforms, which accumulate.
bool Parser::ParseAttribute(Attrib& a, const char* name, const char* value) {
  if (std::strcmp(name, "style") == 0) {
    ParseStyle(a, value);
  } else if (std::strcmp(name, "display") == 0) {
    // Only "none" hides; other values leave visibility as inherited.
    if (std::strcmp(value, "none") == 0) a.visible = 0;
  } else if (std::strcmp(name, "fill") == 0 || std::strcmp(name, "stroke") == 0) {
    const bool fill = name[0] == 'f';
    uint8_t& kind = fill ? a.fillKind : a.strokeKind;
    if (std::strcmp(value, "none") == 0) {
      kind = kPaintNone;
    } else if (StartsWith(value, "url(")) {
      kind = kPaintGradient;
      ParsePaintRef(fill ? a.fillGradient : a.strokeGradient, value);
    } else {
      kind = kPaintColor;
      (fill ? a.fillColor : a.strokeColor) = ParseColor(value);
    }
  } else if (std::strcmp(name, "opacity") == 0) {
    a.opacity = Clamp01(ParseFloat(value));
  } else if (std::strcmp(name, "fill-opacity") == 0) {
    a.fillOpacity = Clamp01(ParseFloat(value));
  } else if (std::strcmp(name, "stroke-opacity") == 0) {
    a.strokeOpacity = Clamp01(ParseFloat(value));
  } else if (std::strcmp(name, "stop-opacity") == 0) {
    a.stopOpacity = Clamp01(ParseFloat(value));
  } else if (std::strcmp(name, "stroke-width") == 0) {
    a.strokeWidth = AttrLength(value);
  } else if (std::strcmp(name, "stroke-dashoffset") == 0) {
    a.strokeDashOffset = AttrLength(value);
  } else if (std::strcmp(name, "font-size") == 0) {
    a.fontSize = AttrLength(value);
  } else if (std::strcmp(name, "stroke-dasharray") == 0) {
    ParseDashArray(a, value);
  } else if (std::strcmp(name, "stroke-linecap") == 0) {
    a.strokeLineCap = std::strcmp(value, "round") == 0    ? kSVGCapRound
                      : std::strcmp(value, "square") == 0 ? kSVGCapSquare
                                                          : kSVGCapButt;
  } else if (std::strcmp(name, "stroke-linejoin") == 0) {
    a.strokeLineJoin = std::strcmp(value, "round") == 0   ? kSVGJoinRound
                       : std::strcmp(value, "bevel") == 0 ? kSVGJoinBevel
                                                          : kSVGJoinMiter;
  } else if (std::strcmp(name, "stroke-miterlimit") == 0) {
    const float v = ParseFloat(value);
    // Negative miter limits become 0; other values pass through.
    a.miterLimit = v < 0.0f ? 0.0f : v;
  } else if (std::strcmp(name, "fill-rule") == 0) {
    a.fillRule = std::strcmp(value, "evenodd") == 0 ? kSVGFillEvenOdd : kSVGFillNonZero;
  } else if (std::strcmp(name, "transform") == 0) {
    float t[6];
    ParseTransform(t, value);
    // The element's own transform is appended to the inherited one, so it acts on points before
    // the parent's: a parent translate(10,0) with a child scale(2) maps x to 2x + 10.
    XformMultiply(a.xform, t);
  } else if (std::strcmp(name, "stop-color") == 0) {
    a.stopColor = ParseColor(value);
  } else if (std::strcmp(name, "offset") == 0) {
    // The offset is converted against a length of 1, so "50%" gives 0.5 and a plain 0.5 stays 0.5;
    // the result is clamped to 0..1.
    a.stopOffset = Clamp01(ConvertToPixels(ParseCoord(value), 0.0f, 1.0f));
  } else if (std::strcmp(name, "id") == 0) {
    CopyText(a.id, 64, value);
  } else {
    return false;
  }
  return true;
}

// Splits on ';', trims both sides of the first ':' and feeds each pair to ParseAttribute. Names
// and values longer than 511 characters are cut.
void Parser::ParseStyle(Attrib& a, const char* s) {
  char name[512], value[512];
  while (*s) {
    while (IsSpace(*s) || *s == ';')
      ++s;
    if (!*s) break;
    const char* start = s;
    while (*s && *s != ';')
      ++s;
    const char* end = s;
    const char* colon = start;
    while (colon < end && *colon != ':')
      ++colon;
    if (colon == end) continue; // no value
    // Trim both halves.
    const char* ns = start;
    const char* ne = colon;
    while (ne > ns && IsSpace(ne[-1]))
      --ne;
    const char* vs = colon + 1;
    while (vs < end && IsSpace(*vs))
      ++vs;
    const char* ve = end;
    while (ve > vs && IsSpace(ve[-1]))
      --ve;
    CopyText(name, 512, ns, static_cast<int>(ne - ns));
    CopyText(value, 512, vs, static_cast<int>(ve - vs));
    // A nested style property is skipped so parsing cannot recurse.
    if (std::strcmp(name, "style") != 0) ParseAttribute(a, name, value);
  }
}

// Reads up to maxArgs numbers in "( ... )"; returns the position after ')' and the count read.
const char* ParseTransformArgs(const char* s, float* args, int maxArgs, int& count) {
  count = 0;
  while (*s && *s != '(') {
    // Any non-space before '(' means the keyword is not a call. The position is returned with
    // count 0, and the caller multiplies by the identity.
    if (!IsSpace(*s)) return s; // not a function call
    ++s;
  }
  if (*s != '(') return s;
  ++s;
  while (*s && *s != ')') {
    if (StartsNumber(*s)) {
      float v;
      const char* next = ReadNumber(s, v);
      // Numbers beyond maxArgs are consumed but dropped.
      if (count < maxArgs) args[count++] = v;
      s = next == s ? s + 1 : next;
    } else {
      ++s;
    }
  }
  if (*s == ')') ++s;
  return s;
}

// Functions compose left to right, each appended, so "translate(10,0) scale(2)" maps x to 2x + 10.
// Unknown text is skipped a character at a time, and a function with too few arguments contributes
// the identity.
void Parser::ParseTransform(float* xform, const char* s) {
  XformIdentity(xform);
  while (*s) {
    float args[6] = {0, 0, 0, 0, 0, 0};
    int na = 0;
    float t[6];
    XformIdentity(t);
    const char* next = s;
    if (StartsWith(s, "matrix")) {
      next = ParseTransformArgs(s + 6, args, 6, na);
      // matrix is used only with all six values.
      if (na == 6) XformSet(t, args[0], args[1], args[2], args[3], args[4], args[5]);
    } else if (StartsWith(s, "translate")) {
      next = ParseTransformArgs(s + 9, args, 2, na);
      if (na >= 1) XformSet(t, 1, 0, 0, 1, args[0], na > 1 ? args[1] : 0.0f);
    } else if (StartsWith(s, "scale")) {
      next = ParseTransformArgs(s + 5, args, 2, na);
      // A single scale value applies to both axes; likewise a single translate value leaves y
      // unmoved.
      if (na >= 1) XformSet(t, args[0], 0, 0, na > 1 ? args[1] : args[0], 0, 0);
    } else if (StartsWith(s, "rotate")) {
      next = ParseTransformArgs(s + 6, args, 3, na);
      if (na >= 1) {
        const double angle = args[0] * kPi / 180.0;
        const float cs = static_cast<float>(std::cos(angle)), sn = static_cast<float>(std::sin(angle));
        XformSet(t, cs, sn, -sn, cs, 0, 0);
        if (na == 3) { // about (cx, cy)
          float m[6];
          XformSet(m, 1, 0, 0, 1, args[1], args[2]);
          float back[6];
          XformSet(back, 1, 0, 0, 1, -args[1], -args[2]);
          // Builds translate(c) · rotate · translate(-c), so the centre maps to itself.
          XformMultiply(m, t);
          XformMultiply(m, back);
          std::memcpy(t, m, sizeof(t));
        }
      }
    } else if (StartsWith(s, "skewX")) {
      next = ParseTransformArgs(s + 5, args, 1, na);
      if (na >= 1) XformSet(t, 1, 0, Finite(static_cast<float>(std::tan(args[0] * kPi / 180.0))), 1, 0, 0);
    } else if (StartsWith(s, "skewY")) {
      next = ParseTransformArgs(s + 5, args, 1, na);
      if (na >= 1) XformSet(t, 1, Finite(static_cast<float>(std::tan(args[0] * kPi / 180.0))), 0, 1, 0, 0);
    } else {
      ++s;
      continue;
    }
    XformMultiply(xform, t);
    s = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Paths and shapes

void Parser::AddPath(bool closed) {
  // Fewer than four points means no complete segment, so the path is dropped. Closing appends a
  // straight segment back to the first point.
  if (PointCount() < 4) return;
  if (closed) LineTo(mPts[0], mPts[1]);
  const int npts = PointCount();

  // Bounds are taken before the transform for bounding-box gradients, and again after it for the
  // path itself.
  float local[4];
  PointsBounds(mPts.data(), npts, local);
  UnionBounds(mLocalBounds, local, mLocalBoundsEmpty);

  SVGPath* path = new SVGPath();
  // An allocation failure throws, and SVGImage::Parse catches it.
  path->pts = static_cast<float*>(std::malloc(sizeof(float) * 2 * static_cast<size_t>(npts)));
  if (!path->pts) {
    delete path;
    throw std::bad_alloc();
  }
  const float* t = Top().xform;
  for (int i = 0; i < npts; ++i) {
    float x = mPts[i * 2], y = mPts[i * 2 + 1];
    XformPoint(x, y, t);
    path->pts[i * 2] = x;
    path->pts[i * 2 + 1] = y;
  }
  path->npts = npts;
  path->closed = closed ? 1 : 0;
  PointsBounds(path->pts, npts, path->bounds);
  // Paths are prepended here; AddShape restores document order.
  path->next = mPaths;
  mPaths = path;
}

// Turns the paths gathered since the previous shape into one SVGShape using the current attribute
// level; nothing is added when no path survived.
void Parser::AddShape() {
  if (!mPaths) return;
  const Attrib& a = Top();
  SVGShape* shape = new SVGShape();
  std::memset(shape, 0, sizeof(*shape));
  CopyText(shape->id, 64, a.id);
  const float* t = a.xform;
  // Stroke lengths are scaled by the mean of the transform's two row lengths, so scale(2, 4) gives
  // a factor of 3.
  const float scale =
      Finite((std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3])) / 2.0f);
  shape->opacity = a.opacity;
  shape->strokeWidth = a.strokeWidth * scale;
  shape->strokeDashOffset = a.strokeDashOffset * scale;
  shape->strokeDashCount = static_cast<uint8_t>(a.strokeDashCount);
  for (int i = 0; i < a.strokeDashCount; ++i)
    shape->strokeDashArray[i] = a.strokeDashArray[i] * scale;
  shape->strokeLineJoin = a.strokeLineJoin;
  shape->strokeLineCap = a.strokeLineCap;
  shape->miterLimit = a.miterLimit;
  shape->fillRule = a.fillRule;
  shape->visible = a.visible;

  // Paths were collected in reverse; restore document order.
  SVGPath* ordered = nullptr;
  while (mPaths) {
    SVGPath* next = mPaths->next;
    mPaths->next = ordered;
    ordered = mPaths;
    mPaths = next;
  }
  shape->paths = ordered;
  bool first = true;
  for (SVGPath* p = ordered; p; p = p->next)
    UnionBounds(shape->bounds, p->bounds, first);

  // Colour paints are final here, with opacity as alpha. Gradient paints are queued below for
  // ResolvePaints.
  if (a.fillKind == kPaintColor) {
    shape->fill.type = kSVGPaintColor;
    shape->fill.color = WithAlpha(a.fillColor, a.fillOpacity);
  }
  if (a.strokeKind == kPaintColor) {
    shape->stroke.type = kSVGPaintColor;
    shape->stroke.color = WithAlpha(a.strokeColor, a.strokeOpacity);
  }
  if (mLastShape)
    mLastShape->next = shape;
  else
    mImage->shapes = shape;
  mLastShape = shape;

  // A definition may come after the shape that uses it, so gradient lookup waits until Finish.
  if (a.fillKind == kPaintGradient || a.strokeKind == kPaintGradient) {
    PendingPaint p;
    std::memset(&p, 0, sizeof(p));
    p.shape = shape;
    std::memcpy(p.xform, a.xform, sizeof(p.xform));
    std::memcpy(p.localBounds, mLocalBounds, sizeof(p.localBounds));
    if (a.fillKind == kPaintGradient) CopyText(p.fillGradient, 64, a.fillGradient);
    if (a.strokeKind == kPaintGradient) CopyText(p.strokeGradient, 64, a.strokeGradient);
    p.fillOpacity = a.fillOpacity;
    p.strokeOpacity = a.strokeOpacity;
    mPending.push_back(p);
  }
}

const char* FindAttr(const Attribute* attrs, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(attrs[i].name, name) == 0) return attrs[i].value;
  return nullptr;
}

// Number of arguments each command consumes per group: 0 for close path, and -1 for anything that
// is not a command.
int ArgsPerCommand(char c) {
  switch (c) {
  case 'v':
  case 'V':
  case 'h':
  case 'H': return 1;
  case 'm':
  case 'M':
  case 'l':
  case 'L':
  case 't':
  case 'T': return 2;
  case 'q':
  case 'Q':
  case 's':
  case 'S': return 4;
  case 'c':
  case 'C': return 6;
  case 'a':
  case 'A': return 7;
  case 'z':
  case 'Z': return 0;
  default: return -1;
  }
}

// Signed angle from u to v, using the clamped cosine and the sign of the cross product;
// zero-length or NaN vectors give 0.
double VectorAngle(double ux, double uy, double vx, double vy) {
  const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
  if (!(lengths > 0.0)) return 0.0;
  double r = (ux * vx + uy * vy) / lengths;
  if (r < -1.0) r = -1.0;
  if (r > 1.0) r = 1.0;
  return (ux * vy < uy * vx ? -1.0 : 1.0) * std::acos(r);
}

// Converts an elliptical arc from the current point into at most five cubics and moves the current
// point to the arc's end.
void Parser::PathArcTo(float& cpx, float& cpy, const float* args, bool rel) {
  double rx = std::fabs(args[0]);
  double ry = std::fabs(args[1]);
  const double rotx = args[2] / 180.0 * kPi;
  const bool largeArc = std::fabs(args[3]) > 1e-6;
  const bool sweep = std::fabs(args[4]) > 1e-6;
  const double x1 = cpx, y1 = cpy;
  double x2 = args[5], y2 = args[6];
  if (rel) {
    x2 += cpx;
    y2 += cpy;
  }
  double dx = x1 - x2, dy = y1 - y2;
  const double d = std::sqrt(dx * dx + dy * dy);
  // Zero radii or coincident end points fall back to a straight line, as do non-finite
  // intermediates further down.
  if (rx < 1e-6 || ry < 1e-6 || !(d >= 1e-6)) {
    LineTo(static_cast<float>(x2), static_cast<float>(y2));
    cpx = Finite(static_cast<float>(x2));
    cpy = Finite(static_cast<float>(y2));
    return;
  }
  const double sinrx = std::sin(rotx), cosrx = std::cos(rotx);

  // Centre parameterisation after the SVG implementation notes.
  const double x1p = cosrx * dx / 2.0 + sinrx * dy / 2.0;
  const double y1p = -sinrx * dx / 2.0 + cosrx * dy / 2.0;
  double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1.0) { // radii too small for the end points
    // Scaling both radii by sqrt(lambda) makes the ellipse pass exactly through both end points.
    lambda = std::sqrt(lambda);
    rx *= lambda;
    ry *= lambda;
  }
  double sa = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double sb = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  if (!(sa > 0.0)) sa = 0.0;
  double s = sb > 0.0 ? std::sqrt(sa / sb) : 0.0;
  // The sign picks which of the two candidate centres is used, from the large-arc and sweep flags.
  if (largeArc == sweep) s = -s;
  const double cxp = s * rx * y1p / ry;
  const double cyp = s * -ry * x1p / rx;
  const double cx = (x1 + x2) / 2.0 + cosrx * cxp - sinrx * cyp;
  const double cy = (y1 + y2) / 2.0 + sinrx * cxp + cosrx * cyp;

  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double a1 = VectorAngle(1.0, 0.0, ux, uy);
  double da = VectorAngle(ux, uy, vx, vy);
  // Makes the sweep angle's sign match the sweep flag, going the long way round when needed.
  if (!sweep && da > 0)
    da -= 2 * kPi;
  else if (sweep && da < 0)
    da += 2 * kPi;
  if (!std::isfinite(da) || !std::isfinite(a1) || !std::isfinite(cx) || !std::isfinite(cy)) {
    LineTo(static_cast<float>(x2), static_cast<float>(y2));
    cpx = Finite(static_cast<float>(x2));
    cpy = Finite(static_cast<float>(y2));
    return;
  }

  // One segment per started quarter turn, clamped to 1..5: a half turn of π gives 3 and a quarter
  // turn gives 2.
  int ndivs = static_cast<int>(std::fabs(da) / (kPi * 0.5) + 1.0);
  if (ndivs < 1) ndivs = 1;
  if (ndivs > 5) ndivs = 5;
  const double hda = (da / ndivs) / 2.0;
  // A zero angle gives straight segments instead of a division by zero.
  double kappa = 0.0;
  // Each tangent is 4/3 · tan(hda / 2) of the radius, the usual cubic fit for a circular arc.
  if (std::fabs(std::sin(hda)) > 1e-12) kappa = std::fabs(4.0 / 3.0 * (1.0 - std::cos(hda)) / std::sin(hda));
  if (da < 0.0) kappa = -kappa;

  double px = x1, py = y1, ptanx = 0, ptany = 0;
  for (int i = 0; i <= ndivs; ++i) {
    const double a = a1 + da * (static_cast<double>(i) / ndivs);
    const double ex = std::cos(a), ey = std::sin(a);
    double x = cx + cosrx * ex * rx - sinrx * ey * ry;
    double y = cy + sinrx * ex * rx + cosrx * ey * ry;
    const double tanx = (-cosrx * ey * rx - sinrx * ex * ry) * kappa;
    const double tany = (-sinrx * ey * rx + cosrx * ex * ry) * kappa;
    if (i == ndivs) {
      // The last point is set to the exact end point so rounding leaves no gap.
      x = x2;
      y = y2;
    }
    if (i > 0)
      CubicTo(static_cast<float>(px + ptanx), static_cast<float>(py + ptany), static_cast<float>(x - tanx),
              static_cast<float>(y - tany), static_cast<float>(x), static_cast<float>(y));
    px = x;
    py = y;
    ptanx = tanx;
    ptany = tany;
  }
  cpx = Finite(static_cast<float>(x2));
  cpy = Finite(static_cast<float>(y2));
}

// Reads the d attribute command by command. Each sub-path becomes a path through AddPath, and all
// of them together form one shape.
void Parser::ParsePath(const Attribute* attrs, int count) {
  const char* s = FindAttr(attrs, count, "d");
  if (!s) return;
  ResetPath();
  mLocalBoundsEmpty = true;
  char cmd = 0;
  int rargs = -1, nargs = 0;
  float args[10];
  float cpx = 0, cpy = 0;   // current point
  float cpx2 = 0, cpy2 = 0; // last control point
  float startX = 0, startY = 0;
  char lastKind = 0; // 'C' after a cubic, 'Q' after a quadratic

  while (*s) {
    if (IsSpace(*s) || *s == ',') {
      ++s;
      continue;
    }
    if (StartsNumber(*s)) {
      // rargs is -1 before any command and 0 after Z, so numbers in either place are skipped.
      if (rargs <= 0) { // a number without a command
        float ignored;
        const char* next = ReadNumber(s, ignored);
        s = next == s ? s + 1 : next;
        continue;
      }
      if ((cmd == 'a' || cmd == 'A') && (nargs == 3 || nargs == 4) && (*s == '0' || *s == '1')) {
        args[nargs++] = static_cast<float>(*s - '0'); // flags may be written without separators
        ++s;
      } else {
        float v;
        const char* next = ReadNumber(s, v);
        s = next == s ? s + 1 : next;
        args[nargs++] = v;
      }
      // After a full group the arguments reset but the command stays, so "L 1 2 3 4" draws two
      // lines.
      if (nargs < rargs) continue;
      nargs = 0;
      const bool rel = cmd >= 'a';
      // Lower-case commands are relative to the current point.
      const float ox = rel ? cpx : 0.0f, oy = rel ? cpy : 0.0f;
      char kind = 0;
      switch (cmd) {
      case 'm':
      case 'M':
        cpx = ox + args[0];
        cpy = oy + args[1];
        MoveTo(cpx, cpy);
        startX = cpx;
        startY = cpy;
        cmd = rel ? 'l' : 'L'; // further pairs are lines
        break;
      case 'l':
      case 'L':
        cpx = ox + args[0];
        cpy = oy + args[1];
        LineTo(cpx, cpy);
        break;
      case 'h':
      case 'H':
        cpx = ox + args[0];
        LineTo(cpx, cpy);
        break;
      case 'v':
      case 'V':
        cpy = oy + args[0];
        LineTo(cpx, cpy);
        break;
      case 'c':
      case 'C':
        CubicTo(ox + args[0], oy + args[1], ox + args[2], oy + args[3], ox + args[4], oy + args[5]);
        cpx2 = ox + args[2];
        cpy2 = oy + args[3];
        cpx = ox + args[4];
        cpy = oy + args[5];
        kind = 'C';
        break;
      case 's':
      case 'S': {
        // The first control point is the previous cubic's second control reflected through the
        // current point; after anything else it is the current point.
        const float x1 = lastKind == 'C' ? 2 * cpx - cpx2 : cpx;
        const float y1 = lastKind == 'C' ? 2 * cpy - cpy2 : cpy;
        CubicTo(x1, y1, ox + args[0], oy + args[1], ox + args[2], oy + args[3]);
        cpx2 = ox + args[0];
        cpy2 = oy + args[1];
        cpx = ox + args[2];
        cpy = oy + args[3];
        kind = 'C';
        break;
      }
      case 'q':
      case 'Q':
      case 't':
      case 'T': {
        float qx, qy, x, y;
        if (cmd == 'q' || cmd == 'Q') {
          qx = ox + args[0];
          qy = oy + args[1];
          x = ox + args[2];
          y = oy + args[3];
        } else {
          qx = lastKind == 'Q' ? 2 * cpx - cpx2 : cpx;
          qy = lastKind == 'Q' ? 2 * cpy - cpy2 : cpy;
          x = ox + args[0];
          y = oy + args[1];
        }
        // The quadratic with control q becomes a cubic whose controls lie two thirds of the way
        // from each end point toward q.
        CubicTo(cpx + 2.0f / 3.0f * (qx - cpx), cpy + 2.0f / 3.0f * (qy - cpy), x + 2.0f / 3.0f * (qx - x),
                y + 2.0f / 3.0f * (qy - y), x, y);
        cpx2 = qx;
        cpy2 = qy;
        cpx = x;
        cpy = y;
        kind = 'Q';
        break;
      }
      case 'a':
      case 'A': PathArcTo(cpx, cpy, args, rel); break;
      default: break;
      }
      // Only a cubic or a quadratic leaves lastKind set, so S and T reflect only directly after
      // one.
      lastKind = kind;
      cpx = Finite(cpx);
      cpy = Finite(cpy);
      continue;
    }

    const char c = *s++;
    const int n = ArgsPerCommand(c);
    // Unknown characters are skipped and the current command is kept.
    if (n < 0) continue; // not a command
    cmd = c;
    rargs = n;
    nargs = 0;
    if (c == 'M' || c == 'm') {
      // A new M ends the open sub-path without closing it.
      if (PointCount() > 0) AddPath(false);
      ResetPath();
      lastKind = 0;
    } else if (c == 'Z' || c == 'z') {
      if (PointCount() > 0) {
        // Closing returns the current point to the sub-path's start, and the new empty path begins
        // there for the commands that follow.
        cpx = startX;
        cpy = startY;
        AddPath(true);
      }
      ResetPath();
      MoveTo(cpx, cpy);
      lastKind = 0;
    }
  }
  if (PointCount() > 0) AddPath(false);
  ResetPath();
  AddShape();
}

// A missing rx or ry copies the other, and both are clamped to half the side, so width 10 with rx
// 8 uses 5. A width or height that is not positive draws nothing.
void Parser::ParseRect(const Attribute* attrs, int count) {
  float x = 0, y = 0, w = 0, h = 0, rx = -1, ry = -1;
  for (int i = 0; i < count; ++i) {
    const char* n = attrs[i].name;
    const char* v = attrs[i].value;
    if (std::strcmp(n, "x") == 0)
      x = AttrX(v);
    else if (std::strcmp(n, "y") == 0)
      y = AttrY(v);
    else if (std::strcmp(n, "width") == 0)
      w = AttrW(v);
    else if (std::strcmp(n, "height") == 0)
      h = AttrH(v);
    else if (std::strcmp(n, "rx") == 0)
      rx = std::fabs(AttrW(v));
    else if (std::strcmp(n, "ry") == 0)
      ry = std::fabs(AttrH(v));
  }
  if (!(w > 0.0f) || !(h > 0.0f)) return;
  if (rx < 0.0f && ry >= 0.0f) rx = ry;
  if (ry < 0.0f && rx >= 0.0f) ry = rx;
  if (rx < 0.0f) rx = 0.0f;
  if (ry < 0.0f) ry = 0.0f;
  if (rx > w / 2.0f) rx = w / 2.0f;
  if (ry > h / 2.0f) ry = h / 2.0f;

  ResetPath();
  mLocalBoundsEmpty = true;
  // Tiny radii give a plain rectangle of four lines; otherwise straight edges are joined by
  // quarter-ellipse cubics.
  if (rx < 0.00001f || ry < 0.0001f) {
    MoveTo(x, y);
    LineTo(x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
  } else {
    const float k = 1.0f - kKappa90; // control points 0.4477 x radius from the corner
    MoveTo(x + rx, y);
    LineTo(x + w - rx, y);
    CubicTo(x + w - rx * k, y, x + w, y + ry * k, x + w, y + ry);
    LineTo(x + w, y + h - ry);
    CubicTo(x + w, y + h - ry * k, x + w - rx * k, y + h, x + w - rx, y + h);
    LineTo(x + rx, y + h);
    CubicTo(x + rx * k, y + h, x, y + h - ry * k, x, y + h - ry);
    LineTo(x, y + ry);
    CubicTo(x, y + ry * k, x + rx * k, y, x + rx, y);
  }
  AddPath(true);
  ResetPath();
  AddShape();
}

void Parser::ParseEllipse(const Attribute* attrs, int count) {
  float cx = 0, cy = 0, rx = -1, ry = -1;
  for (int i = 0; i < count; ++i) {
    const char* n = attrs[i].name;
    const char* v = attrs[i].value;
    if (std::strcmp(n, "cx") == 0)
      cx = AttrX(v);
    else if (std::strcmp(n, "cy") == 0)
      cy = AttrY(v);
    else if (std::strcmp(n, "rx") == 0)
      rx = std::fabs(AttrW(v));
    else if (std::strcmp(n, "ry") == 0)
      ry = std::fabs(AttrH(v));
  }
  // A missing or non-positive radius draws nothing. The four cubics start at the rightmost point
  // and pass through the bottom first in y-down coordinates.
  if (!(rx > 0.0f && ry > 0.0f)) return;
  ResetPath();
  mLocalBoundsEmpty = true;
  const float k = kKappa90;
  MoveTo(cx + rx, cy);
  CubicTo(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
  CubicTo(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
  CubicTo(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
  CubicTo(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
  AddPath(true);
  ResetPath();
  AddShape();
}

void Parser::ParseCircle(const Attribute* attrs, int count) {
  // A circle is an ellipse with one radius measured against the diagonal.
  const char* r = FindAttr(attrs, count, "r");
  if (!r) return;
  const float radius = AttrLength(r);
  if (!(radius > 0.0f)) return;
  float cx = 0, cy = 0;
  if (const char* v = FindAttr(attrs, count, "cx")) cx = AttrX(v);
  if (const char* v = FindAttr(attrs, count, "cy")) cy = AttrY(v);
  ResetPath();
  mLocalBoundsEmpty = true;
  const float k = kKappa90;
  MoveTo(cx + radius, cy);
  CubicTo(cx + radius, cy + radius * k, cx + radius * k, cy + radius, cx, cy + radius);
  CubicTo(cx - radius * k, cy + radius, cx - radius, cy + radius * k, cx - radius, cy);
  CubicTo(cx - radius, cy - radius * k, cx - radius * k, cy - radius, cx, cy - radius);
  CubicTo(cx + radius * k, cy - radius, cx + radius, cy - radius * k, cx + radius, cy);
  AddPath(true);
  ResetPath();
  AddShape();
}

void Parser::ParseLine(const Attribute* attrs, int count) {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (int i = 0; i < count; ++i) {
    const char* n = attrs[i].name;
    const char* v = attrs[i].value;
    if (std::strcmp(n, "x1") == 0)
      x1 = AttrX(v);
    else if (std::strcmp(n, "y1") == 0)
      y1 = AttrY(v);
    else if (std::strcmp(n, "x2") == 0)
      x2 = AttrX(v);
    else if (std::strcmp(n, "y2") == 0)
      y2 = AttrY(v);
  }
  // Missing coordinates default to 0, and a zero-length line still yields a path.
  ResetPath();
  mLocalBoundsEmpty = true;
  MoveTo(x1, y1);
  LineTo(x2, y2);
  AddPath(false);
  ResetPath();
  AddShape();
}

// Reads raw numbers in pairs, without unit conversion. A trailing odd number is ignored, and fewer
// than two points give no path.
void Parser::ParsePoly(const Attribute* attrs, int count, bool closed) {
  const char* s = FindAttr(attrs, count, "points");
  if (!s) return;
  ResetPath();
  mLocalBoundsEmpty = true;
  float xy[2];
  int n = 0, npts = 0;
  while (*s) {
    if (StartsNumber(*s)) {
      const char* next = ReadNumber(s, xy[n]);
      s = next == s ? s + 1 : next;
      if (++n == 2) {
        n = 0;
        if (npts++ == 0)
          MoveTo(xy[0], xy[1]);
        else
          LineTo(xy[0], xy[1]);
      }
    } else {
      ++s;
    }
  }
  AddPath(closed);
  ResetPath();
  AddShape();
}

void Parser::ParseSVG(const Attribute* attrs, int count) {
  for (int i = 0; i < count; ++i) {
    const char* n = attrs[i].name;
    const char* v = attrs[i].value;
    // width and height are converted against a zero length, so percentages become 0 and leave the
    // size to ScaleToViewBox. Unrecognised attributes go to the current attribute level.
    if (std::strcmp(n, "width") == 0) {
      mImage->width = ConvertToPixels(ParseCoord(v), 0.0f, 0.0f);
    } else if (std::strcmp(n, "height") == 0) {
      mImage->height = ConvertToPixels(ParseCoord(v), 0.0f, 0.0f);
    } else if (std::strcmp(n, "viewBox") == 0) {
      float box[4] = {0, 0, 0, 0};
      const char* s = v;
      for (int k = 0; k < 4; ++k) {
        while (*s && (IsSpace(*s) || *s == ',' || *s == '%'))
          ++s;
        if (!*s) break;
        const char* next = ReadNumber(s, box[k]);
        if (next == s) break;
        s = next;
      }
      if (box[2] < 0.0f || box[3] < 0.0f) box[0] = box[1] = box[2] = box[3] = 0.0f; // invalid
      mViewX = box[0];
      mViewY = box[1];
      mViewW = box[2];
      mViewH = box[3];
    } else if (std::strcmp(n, "preserveAspectRatio") == 0) {
      // "none" means stretch. Otherwise the type is meet or slice and the alignments are found by
      // substring, so "xMidYMax slice" gives x 1, y 2 and type 2.
      if (std::strstr(v, "none")) {
        mAlignType = 0;
      } else {
        mAlignType = std::strstr(v, "slice") ? 2 : 1;
        if (std::strstr(v, "xMin"))
          mAlignX = 0;
        else if (std::strstr(v, "xMid"))
          mAlignX = 1;
        else if (std::strstr(v, "xMax"))
          mAlignX = 2;
        if (std::strstr(v, "YMin"))
          mAlignY = 0;
        else if (std::strstr(v, "YMid"))
          mAlignY = 1;
        else if (std::strstr(v, "YMax"))
          mAlignY = 2;
      }
    } else {
      ParseAttribute(Top(), n, v);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Gradients

void Parser::ParseGradient(const Attribute* attrs, int count, uint8_t type) {
  // Defaults: linear from 0% to 100% horizontally, radial centred at 50% with radius 50%, all in
  // bounding-box units. The definition becomes the open gradient after its attributes, so
  // following stops attach to it.
  GradientData* g = new GradientData();
  std::memset(g->id, 0, sizeof(g->id));
  std::memset(g->ref, 0, sizeof(g->ref));
  g->type = type;
  g->userSpace = false;
  g->x1 = {0.0f, kPercent};
  g->y1 = {0.0f, kPercent};
  g->x2 = {100.0f, kPercent};
  g->y2 = {0.0f, kPercent};
  g->cx = {50.0f, kPercent};
  g->cy = {50.0f, kPercent};
  g->r = {50.0f, kPercent};
  g->fx = {0.0f, kUser};
  g->fy = {0.0f, kUser};
  g->hasFx = g->hasFy = false;
  XformIdentity(g->xform);
  g->spread = kSVGSpreadPad;
  // If the push throws, the new definition is freed here because the vector does not own it yet.
  try {
    mGradients.push_back(g);
  } catch (...) {
    delete g;
    throw;
  }
  for (int i = 0; i < count; ++i) {
    const char* n = attrs[i].name;
    const char* v = attrs[i].value;
    if (std::strcmp(n, "id") == 0)
      CopyText(g->id, 64, v);
    else if (std::strcmp(n, "gradientUnits") == 0)
      g->userSpace = std::strcmp(v, "objectBoundingBox") != 0;
    else if (std::strcmp(n, "gradientTransform") == 0)
      ParseTransform(g->xform, v);
    else if (std::strcmp(n, "x1") == 0)
      g->x1 = ParseCoord(v);
    else if (std::strcmp(n, "y1") == 0)
      g->y1 = ParseCoord(v);
    else if (std::strcmp(n, "x2") == 0)
      g->x2 = ParseCoord(v);
    else if (std::strcmp(n, "y2") == 0)
      g->y2 = ParseCoord(v);
    else if (std::strcmp(n, "cx") == 0)
      g->cx = ParseCoord(v);
    else if (std::strcmp(n, "cy") == 0)
      g->cy = ParseCoord(v);
    else if (std::strcmp(n, "r") == 0)
      g->r = ParseCoord(v);
    else if (std::strcmp(n, "fx") == 0) {
      g->fx = ParseCoord(v);
      g->hasFx = true;
    } else if (std::strcmp(n, "fy") == 0) {
      g->fy = ParseCoord(v);
      g->hasFy = true;
    } else if (std::strcmp(n, "spreadMethod") == 0) {
      g->spread = std::strcmp(v, "reflect") == 0  ? kSVGSpreadReflect
                  : std::strcmp(v, "repeat") == 0 ? kSVGSpreadRepeat
                                                  : kSVGSpreadPad;
    } else if (std::strcmp(n, "xlink:href") == 0) {
      const char* id = v;
      if (*id == '#') ++id;
      CopyText(g->ref, 63, id);
    }
  }
  mOpenGradient = g;
}

// Reads the stop on a copy of the current level, so a style on the stop cannot change inherited
// state. The stop is inserted after any with an equal or lower offset, which keeps stops sorted
// and ties in document order.
void Parser::ParseStop(const Attribute* attrs, int count) {
  if (!mOpenGradient) return; // a stop outside a gradient
  Attrib a = Top();
  a.stopColor = Rgb(0, 0, 0);
  a.stopOpacity = 1.0f;
  a.stopOffset = 0.0f;
  ParseAttributes(a, attrs, count);
  SVGGradientStop stop;
  stop.color = WithAlpha(a.stopColor, a.stopOpacity);
  stop.offset = a.stopOffset;
  std::vector<SVGGradientStop>& stops = mOpenGradient->stops;
  size_t at = 0;
  while (at < stops.size() && stops[at].offset <= stop.offset)
    ++at;
  stops.insert(stops.begin() + static_cast<std::ptrdiff_t>(at), stop);
}

GradientData* Parser::FindGradient(const char* id) const {
  // An empty id matches nothing, so unnamed definitions cannot be found.
  if (!id[0]) return nullptr;
  for (GradientData* g : mGradients)
    if (std::strcmp(g->id, id) == 0) return g;
  return nullptr;
}

bool Parser::BuildGradient(SVGPaint& paint, const char* id, const float* localBounds, const float* xform,
                           float opacity) {
  const GradientData* data = FindGradient(id);
  if (!data) return false;
  // Stops come from the first definition along the href chain that has any.
  const GradientData* withStops = nullptr;
  const GradientData* seen[kMaxHrefLinks + 1];
  int nseen = 0;
  // Follows xlink:href until it reaches a definition with stops, a repeat, a missing id or the
  // link cap. The geometry still comes from the first definition.
  for (const GradientData* g = data; g && nseen <= kMaxHrefLinks;) {
    bool repeated = false;
    for (int i = 0; i < nseen; ++i)
      repeated = repeated || seen[i] == g;
    if (repeated) break;
    seen[nseen++] = g;
    if (!g->stops.empty()) {
      withStops = g;
      break;
    }
    g = FindGradient(g->ref);
  }
  if (!withStops) return false;

  float ox, oy, sw, sh, sl;
  // In user space the viewport supplies origin and size. Otherwise coordinates resolve in the unit
  // square, where 50% becomes 0.5.
  if (data->userSpace) {
    ox = ActualOriginX();
    oy = ActualOriginY();
    sw = ActualWidth();
    sh = ActualHeight();
    sl = ActualLength();
  } else { // unit square, mapped onto the bounding box below
    ox = oy = 0.0f;
    sw = sh = sl = 1.0f;
  }
  float g[6];
  float fx = 0.0f, fy = 0.0f;
  if (data->type == kSVGPaintLinear) {
    const float x1 = ConvertToPixels(data->x1, ox, sw), y1 = ConvertToPixels(data->y1, oy, sh);
    const float x2 = ConvertToPixels(data->x2, ox, sw), y2 = ConvertToPixels(data->y2, oy, sh);
    const float dx = x2 - x1, dy = y2 - y1;
    // Maps gradient space so y runs from (x1, y1) at 0 to (x2, y2) at 1: the point (0, 1) lands on
    // (x1 + dx, y1 + dy).
    XformSet(g, dy, -dx, dx, dy, x1, y1);
  } else {
    const float cx = ConvertToPixels(data->cx, ox, sw), cy = ConvertToPixels(data->cy, oy, sh);
    const float r = ConvertToPixels(data->r, 0.0f, sl);
    // The unit circle maps onto the gradient circle. The focus is stored relative to the centre in
    // radii, so fx at cx + r/2 gives 0.5.
    XformSet(g, r, 0, 0, r, cx, cy);
    if (r != 0.0f) {
      if (data->hasFx) fx = Finite((ConvertToPixels(data->fx, ox, sw) - cx) / r);
      if (data->hasFy) fy = Finite((ConvertToPixels(data->fy, oy, sh) - cy) / r);
    }
  }
  float total[6];
  std::memcpy(total, xform, sizeof(total));
  // For bounding-box units the unit square is stretched onto the shape's untransformed bounds
  // before the gradient transform and the shape transform apply.
  if (!data->userSpace) {
    float box[6];
    XformSet(box, localBounds[2] - localBounds[0], 0, 0, localBounds[3] - localBounds[1], localBounds[0],
             localBounds[1]);
    XformMultiply(total, box);
  }
  XformMultiply(total, data->xform);
  XformMultiply(total, g);

  SVGGradient* grad = new SVGGradient();
  const size_t n = withStops->stops.size();
  grad->stops = static_cast<SVGGradientStop*>(std::malloc(sizeof(SVGGradientStop) * n));
  if (!grad->stops) {
    delete grad;
    throw std::bad_alloc();
  }
  for (size_t i = 0; i < n; ++i) {
    grad->stops[i] = withStops->stops[i];
    const float alpha = static_cast<float>(grad->stops[i].color >> 24) / 255.0f;
    // Each stop's own alpha is multiplied by the fill or stroke opacity: a stop alpha of 255 with
    // opacity 0.5 becomes 127.
    grad->stops[i].color = WithAlpha(grad->stops[i].color, alpha * opacity);
  }
  grad->nstops = static_cast<int32_t>(n);
  // Kept as gradient-to-image until the post-pass inverts it.
  std::memcpy(grad->xform, total, sizeof(total));
  grad->spread = data->spread;
  grad->fx = fx;
  grad->fy = fy;
  paint.type = data->type;
  paint.gradient = grad;
  return true;
}

void Parser::ResolvePaints() {
  // A gradient that cannot be found, or has no stops anywhere along its chain, leaves that paint
  // as none.
  for (const PendingPaint& p : mPending) {
    if (p.fillGradient[0] &&
        !BuildGradient(p.shape->fill, p.fillGradient, p.localBounds, p.xform, p.fillOpacity))
      p.shape->fill.type = kSVGPaintNone;
    if (p.strokeGradient[0] &&
        !BuildGradient(p.shape->stroke, p.strokeGradient, p.localBounds, p.xform, p.strokeOpacity))
      p.shape->stroke.type = kSVGPaintNone;
  }
}

// ---------------------------------------------------------------------------------------------
// Post-pass

void Parser::ScaleToViewBox(const char* units) {
  float bounds[4] = {0, 0, 0, 0};
  bool first = true;
  for (SVGShape* shape = mImage->shapes; shape; shape = shape->next)
    UnionBounds(bounds, shape->bounds, first);

  // Without a viewBox size, the image size is used, or failing that the content bounds; a missing
  // image size then comes from the viewBox.
  if (mViewW == 0.0f) {
    if (mImage->width > 0.0f) {
      mViewW = mImage->width;
    } else {
      mViewX = bounds[0];
      mViewW = bounds[2] - bounds[0];
    }
  }
  if (mViewH == 0.0f) {
    if (mImage->height > 0.0f) {
      mViewH = mImage->height;
    } else {
      mViewY = bounds[1];
      mViewH = bounds[3] - bounds[1];
    }
  }
  if (mImage->width == 0.0f) mImage->width = mViewW;
  if (mImage->height == 0.0f) mImage->height = mViewH;

  float tx = -mViewX, ty = -mViewY;
  float sx = mViewW != 0.0f ? mImage->width / mViewW : 0.0f;
  float sy = mViewH != 0.0f ? mImage->height / mViewH : 0.0f;
  // meet takes the smaller scale and slice the larger. Alignment 0, 1 or 2 shifts by none, half or
  // all of the spare space. Worked case: viewBox 0 0 100 50 in a 200 × 200 image with mid
  // alignment and meet gives scale 2 and ty 25, so the content spans y 50 to 150.
  if (mAlignType != 0) {
    const float s = mAlignType == 1 ? (sx < sy ? sx : sy) : (sx > sy ? sx : sy);
    sx = sy = s;
    if (s != 0.0f) {
      tx += (mImage->width - mViewW * s) * 0.5f * static_cast<float>(mAlignX) / s;
      ty += (mImage->height - mViewH * s) * 0.5f * static_cast<float>(mAlignY) / s;
    }
  }
  // One unit of the result in pixels; a unit without size (such as em without a font size)
  // counts as a pixel.
  Coord one = {1.0f, ParseUnits(units)};
  // The size of one output unit in pixels: for "mm" at 96 dpi it is about 3.78, so a 96-pixel
  // image reports about 25.4.
  float unit = ConvertToPixels(one, 0.0f, 1.0f);
  if (!(unit > 0.0f) || !std::isfinite(unit)) unit = 1.0f;
  sx /= unit;
  sy /= unit;
  mImage->width = Finite(mImage->width / unit);
  mImage->height = Finite(mImage->height / unit);
  // Stroke widths and dashes scale by the mean of the two axis scales.
  const float avg = (sx + sy) / 2.0f;

  float image[6];
  XformSet(image, sx, 0, 0, sy, tx * sx, ty * sy);
  auto mapX = [&](float v) { return Finite((v + tx) * sx); };
  auto mapY = [&](float v) { return Finite((v + ty) * sy); };
  for (SVGShape* shape = mImage->shapes; shape; shape = shape->next) {
    shape->bounds[0] = mapX(shape->bounds[0]);
    shape->bounds[1] = mapY(shape->bounds[1]);
    shape->bounds[2] = mapX(shape->bounds[2]);
    shape->bounds[3] = mapY(shape->bounds[3]);
    for (SVGPath* path = shape->paths; path; path = path->next) {
      path->bounds[0] = mapX(path->bounds[0]);
      path->bounds[1] = mapY(path->bounds[1]);
      path->bounds[2] = mapX(path->bounds[2]);
      path->bounds[3] = mapY(path->bounds[3]);
      for (int i = 0; i < path->npts; ++i) {
        path->pts[i * 2] = mapX(path->pts[i * 2]);
        path->pts[i * 2 + 1] = mapY(path->pts[i * 2 + 1]);
      }
    }
    // Each gradient matrix maps gradient space to document space; prepending the image mapping
    // extends it to output space, and the inverse then maps output points back to gradient space.
    for (SVGPaint* paint : {&shape->fill, &shape->stroke}) {
      if (paint->type != kSVGPaintLinear && paint->type != kSVGPaintRadial) continue;
      float t[6];
      std::memcpy(t, paint->gradient->xform, sizeof(t));
      XformPremultiply(t, image);
      XformInverse(paint->gradient->xform, t);
    }
    shape->strokeWidth = Finite(shape->strokeWidth * avg);
    shape->strokeDashOffset = Finite(shape->strokeDashOffset * avg);
    for (int i = 0; i < shape->strokeDashCount; ++i)
      shape->strokeDashArray[i] = Finite(shape->strokeDashArray[i] * avg);
  }
}

SVGImage* Parser::Finish(const char* units) {
  // Paints must be resolved before scaling, because ScaleToViewBox converts the gradient matrices
  // that ResolvePaints creates. An image without a positive size is not returned and is freed with
  // the parser.
  ResolvePaints();
  ScaleToViewBox(units);
  if (!(mImage->width > 0.0f) || !(mImage->height > 0.0f)) return nullptr;
  SVGImage* image = mImage;
  mImage = nullptr;
  return image;
}

} // namespace

// ---------------------------------------------------------------------------------------------

SVGImage* SVGImage::Parse(char* text, const char* units, float dpi) {
  // Rejects null text and a dpi that is not positive or not finite. The owner deletes the parser
  // on every return, and allocation failures thrown anywhere inside become a null result.
  if (!text || !(dpi > 0.0f) || !std::isfinite(dpi)) return nullptr;
  try {
    Parser* parser = new Parser();
    struct Owner {
      Parser* p;
      ~Owner() { delete p; }
    } owner{parser};
    if (!parser->Init()) return nullptr;
    parser->mDpi = dpi;
    parser->Run(text);
    return parser->Finish(units ? units : "px");
  } catch (...) { // out of memory
    return nullptr;
  }
}

void SVGImage::Delete(SVGImage* image) {
  // Frees each shape's paths and gradient paints, then the shape, then the image; null is
  // accepted.
  if (!image) return;
  SVGShape* shape = image->shapes;
  while (shape) {
    SVGShape* next = shape->next;
    DeletePaths(shape->paths);
    DeletePaint(shape->fill);
    DeletePaint(shape->stroke);
    delete shape;
    shape = next;
  }
  delete image;
}

} // namespace igraphics
} // namespace ifx
