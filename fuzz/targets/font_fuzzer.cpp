// libFuzzer entry for font files and collections as the editor reads them: the table reader
// (FontTableInfo, FindFaceForStyle) and the glyph atlas fed by it through the renderer (the
// faces it accepts are drawn as text, at several sizes and blurs). Input: one byte of options,
// then the font file. Every glyph's texels stay inside its own rectangle, a glyph that the
// atlas's scratch buffer could not serve is empty, and every quad is finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/font_data.h"
#include "graphics/renderer/font_atlas.h"
#include "graphics/renderer/vector_context.h"
#include "fuzz/targets/null_backend.h"

using namespace ifx::igraphics;
using qn_fuzz::Check;

namespace {

// Notes a full scratch buffer reported while a glyph is rasterised.
struct ScratchWatch {
  bool full = false;
  static void Handle(void* uptr, int error, int) {
    if (error == kAtlasScratchFull) static_cast<ScratchWatch*>(uptr)->full = true;
  }
};

// Rasterises glyphs straight into the atlas and checks that nothing outside the glyph's
// rectangle changed, and that a glyph the scratch buffer could not serve comes out empty. Every
// texel outside is compared, a run of them at a time: the rows above and below as one block
// each, the rows beside it in two pieces (a texel-by-texel loop spent most of the session in the
// fuzzer's own comparison hooks).
void CheckGlyphsStayInside(FontAtlas* fs, int font, const uint32_t* codepoints, int count, int16_t size,
                           int16_t blur) {
  int w0 = 0, h0 = 0;
  const unsigned char* texels = fs->GetTextureData(&w0, &h0);
  std::vector<unsigned char> before(texels, texels + static_cast<size_t>(w0) * h0);
  auto same = [](const unsigned char* a, const unsigned char* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
  };
  ScratchWatch watch;
  fs->handleError = &ScratchWatch::Handle;
  fs->errorUptr = &watch;
  for (int k = 0; k < count; ++k) {
    watch.full = false;
    AtlasGlyph* g = fs->GetGlyph(fs->fonts[font], codepoints[k], size, blur, kGlyphBitmapRequired);
    int w = 0, h = 0;
    texels = fs->GetTextureData(&w, &h);
    Check(w == w0 && h == h0, "the atlas changed size");
    if (!g) continue;
    Check(g->x0 >= 0 && g->y0 >= 0 && g->x1 <= w && g->y1 <= h && g->x0 <= g->x1 && g->y0 <= g->y1);
    const size_t row = static_cast<size_t>(w), x0 = static_cast<size_t>(g->x0),
                 x1 = static_cast<size_t>(g->x1);
    const size_t y0 = static_cast<size_t>(g->y0), y1 = static_cast<size_t>(g->y1);
    Check(same(texels, before.data(), y0 * row), "a texel above the glyph changed");
    Check(same(texels + y1 * row, before.data() + y1 * row, (static_cast<size_t>(h) - y1) * row),
          "a texel below the glyph changed");
    for (size_t y = y0; y < y1; ++y) {
      const unsigned char* now = texels + y * row;
      unsigned char* was = before.data() + y * row;
      Check(same(now, was, x0) && same(now + x1, was + x1, row - x1), "a texel beside the glyph changed");
      if (watch.full)
        Check(std::all_of(now + x0, now + x1, [](unsigned char t) { return t == 0; }),
              "a glyph without its scratch memory has ink");
      std::memcpy(was + x0, now + x0, x1 - x0);
    }
  }
  fs->handleError = nullptr;
  fs->errorUptr = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  const uint8_t options = data[0];
  // The atlas borrows the bytes: an exact-size copy lets AddressSanitizer see any read past them.
  std::vector<unsigned char> font(data + 1, data + size);
  const int32_t n = static_cast<int32_t>(font.size());

  // The table reader: faces by index and by style.
  for (int32_t face = 0; face < 4; ++face) {
    FontTableInfo info(font.data(), n, face);
    if (info.IsValid()) Check(info.family.GetLength() >= 0 && info.style.GetLength() >= 0);
  }
  static const char* const kStyles[] = {"", "Regular", "Bold", "Italic"};
  const int32_t face = FindFaceForStyle(font.data(), n, kStyles[options & 3]);
  if (face < 0) return 0;
  FontTableInfo info(font.data(), n, face);
  if (!info.IsValid()) return 0;

  qn_fuzz::Textures textures;
  VectorContext* vg = VectorContext::Create(qn_fuzz::NullBackend(textures));
  Check(vg != nullptr);
  const int id = vg->fs->AddFontMem("fuzz", font.data(), n, face, 0);
  if (id >= 0) {
    static const float kSizes[] = {12.f, 0.1f, 7.5f, 64.f, 200.f, 1.f, 31.3f, 1000.f};
    const char text[] = "Quilloran 1.50 kHz \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x9A AV Wa fi \xEF\xBF\xBD";
    vg->BeginFrame(1180.f, 800.f, 1.f);
    vg->SetFontFaceId(id);
    vg->SetFontSize(kSizes[(options >> 2) & 7]);
    vg->SetFontBlur((options & 0x20) ? 3.f : 0.f);
    vg->SetTextAlign((options & 0x40) ? (kAlignCenter | kAlignMiddle) : (kAlignLeft | kAlignBaseline));
    Check(std::isfinite(vg->Text(10.f, 40.f, text, nullptr)));
    TextRow rows[4];
    vg->TextBreakLines(text, nullptr, 80.f, rows, 4);
    vg->EndFrame();

    uint32_t codepoints[8] = {'A', 'g', 0xE9, 0x20AC, 0x1F39A, 0, 0xFFFD, 0x10FFFF};
    if (n >= 4) codepoints[5] = (uint32_t(font[n - 1]) << 8 | font[n - 2]) % 0x110000;
    FontAtlas* fs = vg->fs;
    CheckGlyphsStayInside(fs, id, codepoints, 8, static_cast<int16_t>(10 * kSizes[(options >> 2) & 7]),
                          (options & 0x80) ? 25 : 0);
    float bounds[4];
    fs->SetFont(id);
    fs->SetSize(kSizes[options & 7]);
    Check(std::isfinite(fs->TextBounds(0.f, 0.f, text, nullptr, bounds)));
    for (float v : bounds)
      Check(std::isfinite(v));
  }
  VectorContext::Delete(vg);
  return 0;
}
