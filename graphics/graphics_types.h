// Plain records shared by the graphics front end, the controls and the back ends.
//
//   Rect            four floats in editor units; all-zero is the empty rect
//   Color           alpha, red, green, blue, 0..255 each; default opaque black
//   ControlPalette  nine colours of a control style
//   TextStyle       font, size, colours, angle and alignment of a text
//   Blend           blend method and weight
//   Pattern         solid or gradient paint with up to 16 stops and a 2x3 transform
//   StrokeOptions, FillOptions, ShadowSpec
//   PointerModifiers, PointerRecord, KeyEvent   input records built by the window layer
//   APIBitmap, BitmapValue, SVGValue            images as controls hold them
//   Layer, RectList                             offscreen surfaces and dirty regions
//   Matrix2D        affine 2x3 transform (a, b, c, d, tx, ty)
//
// Nothing here allocates except RectList and the texts of BitmapValue.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/buffers.h"

namespace ifx {
namespace igraphics {

struct Rect {
  float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

  Rect() = default;
  Rect(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

  bool Empty() const { return L == 0.f && T == 0.f && R == 0.f && B == 0.f; }
  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  float Area() const { return W() * H(); }

  // Half-open: the right and bottom edges are outside. The empty rect contains nothing.
  bool Contains(float x, float y) const { return !Empty() && x >= L && x < R && y >= T && y < B; }
  // Edges may touch.
  bool Contains(const Rect& r) const { return r.L >= L && r.R <= R && r.T >= T && r.B <= B; }
  // Both non-empty and overlapping or touching on the left/top edges.
  bool Meets(const Rect& o) const {
    return !Empty() && !o.Empty() && R >= o.L && o.R > L && B >= o.T && o.B > T;
  }
  Rect Intersect(const Rect& o) const {
    if (!Meets(o)) return Rect();
    return Rect(std::fmax(L, o.L), std::fmax(T, o.T), std::fmin(R, o.R), std::fmin(B, o.B));
  }
  // The union of two rects; an empty side yields the other.
  Rect Union(const Rect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return Rect(std::fmin(L, o.L), std::fmin(T, o.T), std::fmax(R, o.R), std::fmax(B, o.B));
  }
  Rect GetPadded(float p) const { return Rect(L - p, T - p, R + p, B + p); }
  Rect GetTranslated(float x, float y) const { return Rect(L + x, T + y, R + x, B + y); }
  // Outward to whole device pixels at scale s.
  Rect GetPixelAligned(float s) const {
    return Rect(std::floor(L * s) / s, std::floor(T * s) / s, std::ceil(R * s) / s, std::ceil(B * s) / s);
  }
  bool operator==(const Rect& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const Rect& o) const { return !(*this == o); }
};

struct Color {
  int32_t A = 255, R = 0, G = 0, B = 0;

  Color() = default;
  Color(int32_t a, int32_t r, int32_t g, int32_t b) : A(a), R(r), G(g), B(b) {}
  bool operator==(const Color& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const Color& o) const { return !(*this == o); }
};

constexpr int32_t kPaletteSize = 9;

struct ControlPalette {
  Color colors[kPaletteSize];

  // Entries 1..9; entries not given take their defaults.
  ControlPalette() : ControlPalette({}) {}
  ControlPalette(std::initializer_list<Color> given);
  static Color DefaultEntry(int32_t index); // index 0..8
  const Color& Get(int32_t index) const { return colors[index]; }
};

enum class HAlign : int32_t { Near = 0, Center = 1, Far = 2 };
enum class VAlign : int32_t { Top = 0, Middle = 1, Bottom = 2 };

constexpr const char* kDefaultFont = "Roboto-Regular";
constexpr int32_t kFontNameLength = 64;

struct TextStyle {
  char fontName[kFontNameLength] = {};
  float size = 14.f;
  Color textColor{255, 0, 0, 0};
  Color entryBackground{255, 255, 255, 255};
  Color entryTextColor{255, 0, 0, 0};
  float angle = 0.f;
  HAlign align = HAlign::Center;
  VAlign valign = VAlign::Middle;

  TextStyle() { SetFont(kDefaultFont); }
  TextStyle(float sz, const Color& c) : TextStyle() {
    size = sz;
    textColor = c;
  }
  void SetFont(const char* name) {
    std::memset(fontName, 0, sizeof(fontName));
    if (name) std::strncpy(fontName, name, sizeof(fontName) - 1);
  }
};

struct Blend {
  int32_t method = 0; // 0..9, mapped to blend factors by the back end
  float weight = 1.f;

  Blend() = default;
  Blend(int32_t m, float w) : method(m), weight(w) {}
};

inline float BlendWeight(const Blend* b) {
  return b ? b->weight : 1.f;
}

// Affine transform mapping (x, y) to (a x + c y + tx, b x + d y + ty).
struct Matrix2D {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, tx = 0.0, ty = 0.0;

  Matrix2D() = default;
  Matrix2D(double a_, double b_, double c_, double d_, double tx_, double ty_)
      : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}
  bool IsIdentity() const { return a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0 && tx == 0.0 && ty == 0.0; }
  // this x m: m acts on points first.
  Matrix2D Multiply(const Matrix2D& m) const {
    return Matrix2D(a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d, b * m.c + d * m.d,
                    a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty);
  }
  void Apply(double& x, double& y) const {
    const double nx = a * x + c * y + tx;
    y = b * x + d * y + ty;
    x = nx;
  }
  bool operator==(const Matrix2D& o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && tx == o.tx && ty == o.ty;
  }
};

enum class PatternType : uint32_t { Solid = 0, Linear = 1, Radial = 2 };
enum class ExtendMode : uint32_t { Pad = 1, Reflect = 2, Repeat = 3 };
constexpr int32_t kMaxStops = 16;

struct ColorStop {
  Color color{255, 0, 0, 0};
  float offset = 0.f;
};

struct Pattern {
  PatternType type = PatternType::Solid;
  ExtendMode extend = ExtendMode::Pad;
  ColorStop stops[kMaxStops];
  int32_t stopCount = 0;
  Matrix2D transform;

  Pattern() = default;
  explicit Pattern(PatternType t) : type(t) {}
  Pattern(const Color& c) : stopCount(1) { stops[0].color = c; } // NOLINT: solid paint from a colour
  bool AddStop(const Color& c, float offset) {
    if (stopCount >= kMaxStops) return false;
    stops[stopCount].color = c;
    stops[stopCount].offset = offset;
    ++stopCount;
    return true;
  }
};

struct StrokeOptions {
  float miterLimit = 10.f;
  bool preventPixelSnapping = false;
  int32_t cap = 0;  // 0 butt, 1 round, 2 square
  int32_t join = 0; // 0 miter, 1 round, 2 bevel
  float dashes[8] = {};
  float dashOffset = 0.f;
  int32_t dashCount = 0;
};

enum class FillRule : int32_t { Winding = 0, EvenOdd = 1, Preserve = 2 };

struct FillOptions {
  FillRule rule = FillRule::Winding; // Preserve keeps the windings set on each sub-path
  bool preserve = false;             // keep the path after the fill
};

struct ShadowSpec {
  Pattern pattern;
  float blurSize = 0.f;
  float xOffset = 0.f;
  float yOffset = 0.f;
  float opacity = 1.f;
  bool drawForeground = true;
};

struct PointerModifiers {
  bool L = false, R = false, S = false, C = false, A = false;
  uint64_t touchId = 0; // 0 for the mouse

  bool FineModifier() const { return S || C; }
};

struct PointerRecord {
  float x = 0.f, y = 0.f;
  float dX = 0.f, dY = 0.f;
  PointerModifiers ms;
  float radius = 0.f;
};

struct KeyEvent {
  int32_t vk = 0;
  char utf8[5] = {};
  bool S = false, C = false, A = false;

  KeyEvent() = default;
  KeyEvent(int32_t virtualKey, const char* text, bool shift = false, bool ctrl = false, bool alt = false)
      : vk(virtualKey), S(shift), C(ctrl), A(alt) {
    for (size_t i = 0; text && i + 1 < sizeof(utf8) && text[i]; ++i)
      utf8[i] = text[i];
  }
};

// Base of every back-end bitmap. Sizes are device pixels.
class APIBitmap {
public:
  APIBitmap() = default;
  APIBitmap(int32_t handle, int32_t w, int32_t h, float scale, float drawScale)
      : mHandle(handle), mWidth(w), mHeight(h), mScale(scale), mDrawScale(drawScale) {}
  virtual ~APIBitmap() = default;
  APIBitmap(const APIBitmap&) = delete;
  APIBitmap& operator=(const APIBitmap&) = delete;

  int32_t GetBitmap() const { return mHandle; }
  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  float GetScale() const { return mScale; }
  float GetDrawScale() const { return mDrawScale; }

protected:
  int32_t mHandle = 0;
  int32_t mWidth = 0, mHeight = 0;
  float mScale = 0.f;
  float mDrawScale = 1.f;
};

// What a control holds for a bitmap; the cache owns the APIBitmap.
struct BitmapValue {
  APIBitmap* bitmap = nullptr;
  int32_t w = 0, h = 0; // pixel size / scale, truncated
  int32_t states = 1;
  bool framesHorizontal = false;
  TextBuffer name;

  bool IsValid() const { return bitmap != nullptr && w > 0 && h > 0; }
  // The caller has checked that the bitmap has a scale above zero.
  void Assign(APIBitmap* b, int32_t nStates, bool horizontal, const char* bitmapName) {
    bitmap = b;
    w = static_cast<int32_t>(b->GetWidth() / b->GetScale());
    h = static_cast<int32_t>(b->GetHeight() / b->GetScale());
    states = nStates;
    framesHorizontal = horizontal;
    name.Set(bitmapName);
  }
  void Reset() {
    bitmap = nullptr;
    w = h = 0;
    states = 1;
    framesHorizontal = false;
    name.Clear();
  }
};

struct SVGImage;

// What a control holds for an SVG image; the SVG cache owns the image.
struct SVGValue {
  SVGImage* image = nullptr;
  bool IsValid() const { return image != nullptr; }
};

class IControl;

// An offscreen drawing surface on the layer stack.
struct Layer {
  APIBitmap* bitmap = nullptr; // owned
  IControl* control = nullptr;
  Rect controlRect;
  Rect layerRect;
  bool invalid = false;

  Layer() = default;
  Layer(APIBitmap* bmp, IControl* c, const Rect& cr, const Rect& lr)
      : bitmap(bmp), control(c), controlRect(cr), layerRect(lr) {}
  ~Layer() { delete bitmap; }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  // Hands the bitmap to the caller.
  APIBitmap* TakeBitmap() {
    APIBitmap* b = bitmap;
    bitmap = nullptr;
    return b;
  }
};

// The dirty regions of a frame.
class RectList {
public:
  RectList() : mBuf(256) {}
  RectList(std::initializer_list<Rect> rects) : RectList() {
    for (const Rect& r : rects)
      Add(r);
  }
  RectList(const RectList& o) : RectList() { *this = o; }
  RectList& operator=(const RectList& o);

  int32_t Size() const { return mBuf.Size() / static_cast<int32_t>(sizeof(Rect)); }
  bool Add(const Rect& r);
  void Remove(int32_t index);
  void Clear() { mBuf.Resize(0, true); }
  const Rect& Get(int32_t i) const { return static_cast<const Rect*>(mBuf.Data())[i]; }
  Rect& Get(int32_t i) { return static_cast<Rect*>(mBuf.Data())[i]; }
  void Set(int32_t i, const Rect& r) { Get(i) = r; }
  // Union of every rect (the empty rect when there is none).
  Rect Bounds() const;
  // Aligns every rect outwards to device pixels at scale s.
  void PixelAlign(float s);
  // Drops contained rects, cuts overlaps and merges neighbours (see the .cpp).
  void Optimize();

private:
  GrowableBuffer mBuf;
};

} // namespace igraphics
} // namespace ifx
