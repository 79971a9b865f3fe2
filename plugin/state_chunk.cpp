/*
 * Writes and reads the fixed-size state chunk that carries both A/B parameter sets, the recipe
 * index and the A/B flag. Writing appends the header and both sets in little-endian order at fixed
 * offsets. Reading checks the header, reads into a scratch StateChunk, range-checks every field
 * and copies to the caller only when all of them pass.
 */
#include "plugin/state_chunk.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "plugin/recipes.h"

namespace qn {
namespace {

const char kMagic[4] = {'K', 'H', 'O', 'B'};

// Byte order is fixed by the shifts rather than by the host, so 0x01020304 is stored as 04 03 02
// 01.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void PutSet(uint8_t* p, const ParamSet& values) {
  for (int i = 0; i < kParamCount; ++i) {
    uint32_t bits;
    // The float's bit pattern is copied out with memcpy so it can be shifted as an integer.
    std::memcpy(&bits, &values[i], 4);
    PutU32(p + 4 * i, bits);
  }
}

int32_t ReadSet(const ifx::StateBuffer& chunk, int32_t pos, ParamSet& out) {
  for (int i = 0; i < kParamCount && pos >= 0; ++i)
    pos = chunk.ReadF32(out[i], pos);
  return pos;
}

} // namespace

bool WriteStateChunk(ifx::StateBuffer& chunk, const ParamSet& current, const ParamSet& other,
                     uint32_t recipeIndex, uint32_t abFlag) {
  // Grown in one step so that a failed allocation leaves the chunk as it was.
  const int32_t start = chunk.Size();
  // Guards the sum start + 1748 against int32 overflow before that sum is formed.
  if (start > INT32_MAX - kStateChunkSize) return false;
  chunk.Resize(start + kStateChunkSize);
  if (chunk.Size() != start + kStateChunkSize) {
    chunk.Resize(start);
    return false;
  }
  uint8_t* p = chunk.Data() + start;
  std::memcpy(p, kMagic, 4);
  PutU32(p + 4, kStateVersion);
  PutU32(p + 8, kParamCount);
  PutSet(p + 12, current);
  PutSet(p + 12 + 4 * kParamCount, other);
  // The offset 1740 is the 12 header bytes plus two sets of 864 bytes.
  PutU32(p + 1740, recipeIndex);
  PutU32(p + 1744, abFlag);
  return true;
}

bool IsStateValid(const ParamSet& values) {
  for (int i = 0; i < kParamCount; ++i) {
    const ParamInfo& p = GetParamInfo(i);
    const float v = values[i];
    // The isfinite check comes first because a NaN fails every comparison and would slip past the
    // range test.
    if (!std::isfinite(v) || v < p.minValue || v > p.maxValue) return false;
    if (IsDiscreteParameter(i) && v != std::floor(v)) return false;
  }
  return true;
}

int32_t ReadStateChunk(const ifx::StateBuffer& chunk, int32_t position, StateChunk& out) {
  if (position < 0 || position > chunk.Size()) return -1;
  // Exactly 1748 bytes must remain: a chunk of 1800 read from position 52 passes, while one of
  // 1749 read from 0 is refused.
  if (chunk.Size() - position != kStateChunkSize) return -1;

  char magic[4];
  uint32_t version = 0, count = 0;
  int32_t pos = chunk.ReadBytes(magic, 4, position);
  if (pos < 0 || std::memcmp(magic, kMagic, 4) != 0) return -1;
  pos = chunk.ReadU32(version, pos);
  if (pos < 0 || version != kStateVersion) return -1;
  pos = chunk.ReadU32(count, pos);
  if (pos < 0 || count != static_cast<uint32_t>(kParamCount)) return -1;

  // Read into scratch: out changes only when every check has passed.
  StateChunk s;
  pos = ReadSet(chunk, pos, s.current);
  if (pos >= 0) pos = ReadSet(chunk, pos, s.other);
  if (pos >= 0) pos = chunk.ReadU32(s.recipeIndex, pos);
  if (pos >= 0) pos = chunk.ReadU32(s.abFlag, pos);
  if (pos < 0) return -1;
  if (s.recipeIndex >= static_cast<uint32_t>(kRecipeCount) || s.abFlag > 1) return -1;
  if (!IsStateValid(s.current) || !IsStateValid(s.other)) return -1;

  out = s;
  return pos;
}

} // namespace qn
