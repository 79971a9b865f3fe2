#include "tests/graphics/renderer/font_fixture.h"

#include <cstdio>
#include <cstring>

namespace qn_test {

std::vector<unsigned char> ReadTestFont() {
#if defined(_WIN32)
  const char* path = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
#else
  const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
#endif
  return ReadFontFile(path);
}

std::vector<unsigned char> ReadFontFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

int FindFontTable(const std::vector<unsigned char>& font, const char* tag) {
  if (font.size() < 12) return -1;
  int ntables = (font[4] << 8) | font[5];
  for (int i = 0; i < ntables; i++) {
    size_t rec = 12 + 16 * (size_t)i;
    if (rec + 16 > font.size()) return -1;
    if (std::memcmp(&font[rec], tag, 4) == 0)
      return (font[rec + 8] << 24) | (font[rec + 9] << 16) | (font[rec + 10] << 8) | font[rec + 11];
  }
  return -1;
}

} // namespace qn_test
