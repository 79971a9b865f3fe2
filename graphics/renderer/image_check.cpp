#include "graphics/renderer/image_check.h"

#include <algorithm>
#include <cstring>

#include "stb_image.h"

namespace ifx::igraphics {

namespace {

// Every place the decoder could take for a "define Huffman table" segment (FF C4: entropy-coded
// data never holds it, since an FF there is followed by 00), read the way stb_image reads it.
bool HuffmanTablesFit(const unsigned char* data, int32_t size) {
  auto byte = [&](int64_t at) -> int32_t {
    return at < size ? data[at] : 0;
  }; // stb_image reads 0 past the end
  for (int64_t i = 0; i + 1 < size; ++i) {
    if (data[i] != 0xFF || data[i + 1] != 0xC4) continue;
    int64_t at = i + 2;
    int64_t left = ((byte(at) << 8) | byte(at + 1)) - 2;
    at += 2;
    while (left > 0) {
      const int32_t q = byte(at++);
      if ((q >> 4) > 1 || (q & 15) > 3) break; // the decoder refuses the file here
      int32_t codes = 0;
      for (int k = 0; k < 16; ++k)
        codes += byte(at++);
      if (codes > 256) return false;
      at += codes;
      left -= 17 + codes;
    }
  }
  return true;
}

// PNG: every chunk lies inside the data (stb_image adds a chunk's length to its read pointer
// before comparing it with the end), and the image data does not start with an empty IDAT
// (stb_image copies its zero bytes into a buffer it has not made yet: a null pointer).
bool PngChunksFit(const unsigned char* data, int32_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return true; // not a PNG
  int64_t at = 8;
  bool imageData = false;
  while (at + 8 <= size) {
    const uint32_t length = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
                            (uint32_t(data[at + 2]) << 8) | data[at + 3];
    if (length > 0x7FFFFFFFu || at + 12 + static_cast<int64_t>(length) > size) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
      if (length == 0 && !imageData) return false;
      imageData = true;
    }
    at += 12 + static_cast<int64_t>(length);
  }
  return false;
}

// JPEG: a scan may only use Huffman tables that a DHT segment defined before it. stb_image 2.27
// decodes with whatever an undefined (uninitialised) table holds and then indexes far past it.
bool JpegTablesDefinedBeforeUse(const unsigned char* d, int32_t size) {
  // The decoder takes any number of FF fill bytes before the start-of-image marker.
  int64_t at = 0;
  while (at < size && d[at] == 0xFF)
    ++at;
  if (at == 0 || at >= size || d[at] != 0xD8) return true; // not a JPEG
  bool dc[4] = {}, ac[4] = {};
  bool progressive = false;
  ++at;
  while (at + 1 < size) {
    const int32_t m = d[at + 1];
    if (d[at] != 0xFF || m == 0xFF) { // entropy-coded data, or fill bytes before a marker
      ++at;
      continue;
    }
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) { // a stuffed byte or a restart
      at += 2;
      continue;
    }
    if (m == 0xD9 || at + 4 > size) return true;
    const int64_t begin = at + 4, end = std::min<int64_t>(at + 2 + ((d[at + 2] << 8) | d[at + 3]), size);
    if (m == 0xC2) progressive = true;
    if (m == 0xC4) {
      for (int64_t p = begin; p + 17 <= end;) {
        const int32_t q = d[p];
        if ((q >> 4) > 1 || (q & 15) > 3) break;
        ((q >> 4) ? ac : dc)[q & 15] = true;
        int32_t codes = 0;
        for (int k = 1; k <= 16; ++k)
          codes += d[p + k];
        p += 17 + codes;
      }
    } else if (m == 0xDA && begin < end) {
      const int64_t n = d[begin];
      if (begin + 1 + 2 * n + 2 > end) return true; // the decoder refuses it
      const int32_t ss = d[begin + 1 + 2 * n], se = d[begin + 2 + 2 * n];
      // Sequential scans use both tables; progressive ones the DC table (start 0) or the AC one.
      const bool needDc = !progressive || ss == 0, needAc = !progressive || se > 0;
      for (int64_t k = 0; k < n; ++k) {
        const int32_t t = d[begin + 2 + 2 * k];
        if ((t >> 4) > 3 || (t & 15) > 3) continue; // the decoder refuses it
        if ((needDc && !dc[t >> 4]) || (needAc && !ac[t & 15])) return false;
      }
    }
    at = std::max(at + 2, end);
  }
  return true;
}

} // namespace

bool CheckImageForDecoder(const unsigned char* data, int32_t size) {
  // The tables first: reading the size already builds them.
  if (!data || size <= 0 || !PngChunksFit(data, size) || !HuffmanTablesFit(data, size) ||
      !JpegTablesDefinedBeforeUse(data, size))
    return false;
  int w = 0, h = 0, n = 0;
  return stbi_info_from_memory(data, size, &w, &h, &n) && w > 0 && h > 0 && w <= kMaxImageSize &&
         h <= kMaxImageSize;
}

} // namespace ifx::igraphics
