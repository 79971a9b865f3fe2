#include "graphics/graphics_types.h"

namespace ifx {
namespace igraphics {

Color ControlPalette::DefaultEntry(int32_t index) {
  static const Color kDefaults[kPaletteSize] = {
      Color(0, 0, 0, 0),         // transparent
      Color(255, 200, 200, 200), // mid grey
      Color(255, 240, 240, 240), // light grey
      Color(255, 70, 70, 70),    // dark grey
      Color(10, 0, 0, 0),        // translucent black
      Color(60, 0, 0, 0),        // shadow
      Color(255, 0, 0, 0),       // black
      Color(255, 0, 255, 0),     // green
      Color(255, 0, 0, 255),     // blue
  };
  return (index >= 0 && index < kPaletteSize) ? kDefaults[index] : Color();
}

ControlPalette::ControlPalette(std::initializer_list<Color> given) {
  int32_t i = 0;
  for (const Color& c : given) {
    if (i >= kPaletteSize) break;
    colors[i++] = c;
  }
  for (; i < kPaletteSize; ++i)
    colors[i] = DefaultEntry(i);
}

// ---- RectList ----------------------------------------------------------------

RectList& RectList::operator=(const RectList& o) {
  if (this == &o) return *this;
  Clear();
  for (int32_t i = 0; i < o.Size(); ++i)
    Add(o.Get(i));
  return *this;
}

bool RectList::Add(const Rect& r) {
  const int32_t n = Size();
  mBuf.Resize((n + 1) * static_cast<int32_t>(sizeof(Rect)));
  if (Size() != n + 1) return false;
  Get(n) = r;
  return true;
}

void RectList::Remove(int32_t index) {
  const int32_t n = Size();
  if (index < 0 || index >= n) return;
  Rect* p = static_cast<Rect*>(mBuf.Data());
  std::memmove(p + index, p + index + 1, sizeof(Rect) * static_cast<size_t>(n - index - 1));
  mBuf.Resize((n - 1) * static_cast<int32_t>(sizeof(Rect)), true);
}

Rect RectList::Bounds() const {
  Rect u;
  for (int32_t i = 0; i < Size(); ++i)
    u = u.Union(Get(i));
  return u;
}

void RectList::PixelAlign(float s) {
  for (int32_t i = 0; i < Size(); ++i)
    Get(i) = Get(i).GetPixelAligned(s);
}

namespace {

// A minus the overlap O, when O spans A's full width or full height. The first remainder
// replaces A; a second one (O runs through the middle of A) is returned in extra.
bool CutRect(Rect& a, const Rect& o, Rect& extra) {
  const Rect orig = a;
  bool hasExtra = false;
  if (o.L != orig.L) {
    a = Rect(orig.L, orig.T, o.L, orig.B);
    if (o.R != orig.R && o.T == orig.T && o.B == orig.B) {
      extra = Rect(o.R, orig.T, orig.R, orig.B);
      hasExtra = true;
    }
  } else if (o.T != orig.T) {
    a = Rect(orig.L, orig.T, orig.R, o.T);
    if (o.B != orig.B && o.L == orig.L && o.R == orig.R) {
      extra = Rect(orig.L, o.B, orig.R, orig.B);
      hasExtra = true;
    }
  } else if (o.R != orig.R) {
    a = Rect(o.R, orig.T, orig.R, orig.B);
  } else {
    a = Rect(orig.L, o.B, orig.R, orig.B);
  }
  return hasExtra;
}

// A minus the overlap O, where O is a corner of A: two pieces.
void SplitRect(Rect& a, const Rect& o, Rect& piece) {
  const Rect orig = a;
  if (orig.L == o.L && orig.T != o.T) {
    piece = Rect(orig.L, orig.T, orig.R, o.T);
    a = Rect(o.R, o.T, orig.R, orig.B);
  } else if (orig.L == o.L) {
    piece = Rect(o.R, orig.T, orig.R, o.B);
    a = Rect(orig.L, o.B, orig.R, orig.B);
  } else if (orig.T != o.T) {
    piece = Rect(orig.L, orig.T, orig.R, o.T);
    a = Rect(orig.L, o.T, o.L, orig.B);
  } else {
    piece = Rect(orig.L, orig.T, o.L, o.B);
    a = Rect(orig.L, o.B, orig.R, orig.B);
  }
}

bool SpansWidth(const Rect& o, const Rect& a) {
  return o.L == a.L && o.R == a.R;
}
bool SpansHeight(const Rect& o, const Rect& a) {
  return o.T == a.T && o.B == a.B;
}

bool Mergeable(const Rect& a, const Rect& b) {
  if (a.Empty() || b.Empty()) return true;
  if (a.L == b.L && a.R == b.R) return (b.T >= a.T && b.T <= a.B) || (a.T >= b.T && a.T <= b.B);
  if (a.T == b.T && a.B == b.B) return (b.L >= a.L && b.L <= a.R) || (a.L >= b.L && a.L <= b.R);
  return false;
}

} // namespace

void RectList::Optimize() {
  // Pass 1: no two rects overlap afterwards, and the covered area is unchanged.
  for (int32_t i = 0; i < Size(); ++i) {
    if (Get(i).Empty()) continue;
    bool removedI = false;
    for (int32_t j = i + 1; j < Size();) {
      Rect a = Get(i), b = Get(j);
      if (b.Empty()) {
        ++j;
        continue;
      }
      if (a.Contains(b)) {
        Remove(j);
        continue;
      }
      if (b.Contains(a)) {
        Remove(i);
        removedI = true;
        break;
      }
      if (a.Meets(b)) {
        const Rect o = a.Intersect(b);
        // Rects that only touch have nothing to cut; the merge pass joins them.
        if (o.W() > 0.f && o.H() > 0.f) {
          Rect extra;
          if (SpansWidth(o, a) || SpansHeight(o, a)) {
            if (CutRect(a, o, extra)) Add(extra);
            Set(i, a);
          } else if (SpansWidth(o, b) || SpansHeight(o, b)) {
            if (CutRect(b, o, extra)) Add(extra);
            Set(j, b);
          } else if (b.Area() <= a.Area()) {
            SplitRect(b, o, extra);
            Set(j, b);
            Add(extra);
          } else {
            SplitRect(a, o, extra);
            Set(i, a);
            Add(extra);
          }
        }
      }
      ++j;
    }
    if (removedI) --i; // the next rect moved into place i
  }

  // Pass 2: merge neighbours that share a full edge, until none are left.
  for (bool merged = true; merged;) {
    merged = false;
    for (int32_t i = 0; i < Size() && !merged; ++i) {
      for (int32_t j = i + 1; j < Size(); ++j) {
        if (Mergeable(Get(i), Get(j))) {
          Set(j, Get(i).Union(Get(j)));
          Remove(i);
          merged = true;
          break;
        }
      }
    }
  }
}

} // namespace igraphics
} // namespace ifx
