// libFuzzer entry for the SVG parser. The whole input is the document; its size picks the units
// and DPI. Every result must hold only finite numbers and well-formed paths.
#include "graphics/svg_parser.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ifx::igraphics;

namespace {

// Aborts with no message, so libFuzzer keeps the input.
void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckImage(const SVGImage* image) {
  Check(std::isfinite(image->width) && image->width > 0 && std::isfinite(image->height) && image->height > 0);
  for (const SVGShape* s = image->shapes; s; s = s->next) {
    // The last byte of id must be zero so the name stays terminated, and at most 8 dash lengths
    // are used.
    Check(s->paths != nullptr && s->id[63] == 0 && s->strokeDashCount <= 8);
    Check(std::isfinite(s->strokeWidth) && std::isfinite(s->strokeDashOffset));
    for (float b : s->bounds)
      Check(std::isfinite(b));
    for (const SVGPath* p = s->paths; p; p = p->next) {
      // A path is a start point plus three points per cubic segment, so npts is 4, 7, 10 and so
      // on; pts holds x and y pairs, hence npts * 2 values.
      Check(p->npts >= 4 && (p->npts - 1) % 3 == 0);
      for (int i = 0; i < p->npts * 2; ++i)
        Check(std::isfinite(p->pts[i]));
    }
    for (const SVGPaint* paint : {&s->fill, &s->stroke}) {
      Check(paint->type <= kSVGPaintRadial);
      // Paint types below kSVGPaintLinear have no gradient to check; gradients need a stop and
      // offsets that never decrease.
      if (paint->type < kSVGPaintLinear) continue;
      const SVGGradient* g = paint->gradient;
      Check(g->nstops > 0);
      for (float v : g->xform)
        Check(std::isfinite(v));
      for (int i = 1; i < g->nstops; ++i)
        Check(g->stops[i - 1].offset <= g->stops[i].offset);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kUnits[] = {"px", "pt", "mm", "in", "%", "em", "", "cm"};
  static const float kDpi[] = {96.0f, 72.0f, 144.0f, 1.0f, 0.0f, 1e30f, 300.0f, 0.5f};
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  // The low three bits of size pick the units and the next three the DPI: size 13 gives "em" (13 &
  // 7 = 5) at 72 DPI ((13 >> 3) & 7 = 1); the pushed terminator makes even empty input a C string.
  SVGImage* image = SVGImage::Parse(text.data(), kUnits[size & 7], kDpi[(size >> 3) & 7]);
  if (image) CheckImage(image);
  SVGImage::Delete(image);
  return 0;
}
