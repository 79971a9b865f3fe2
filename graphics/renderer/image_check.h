// The gate in front of stb_image (PNG and JPEG), which trusts some of what a file claims.
//
//   CheckImageForDecoder(data, size) -> true when stb_image may decode the bytes: it reads a
//                                       width and height of at most kMaxImageSize each (a small
//                                       file can claim gigabytes of texels), every PNG chunk lies
//                                       inside the data up to IEND (the first IDAT not empty),
//                                       no JPEG Huffman table lists
//                                       more than 256 codes (stb_image 2.27 writes past its
//                                       table for those) and every JPEG scan uses only tables
//                                       defined before it (it reads past an undefined one),
//                                       FF fill bytes before the start marker or not
//   ReadImageFile(path, out)         -> true and the whole file (UTF-8 path, at most
//                                       kMaxImageFileBytes), for the same check
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ifx::igraphics {

constexpr int32_t kMaxImageSize = 8192;
constexpr size_t kMaxImageFileBytes = 256u << 20;

bool CheckImageForDecoder(const unsigned char* data, int32_t size);
bool ReadImageFile(const char* path, std::vector<unsigned char>& out);

} // namespace ifx::igraphics
