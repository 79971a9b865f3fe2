// The plug-in's whole persistent state as one fixed 1748-byte little-endian chunk:
//
//   offset  size  content
//        0     4  magic "KHOB"
//        4     4  u32 format version (1)
//        8     4  u32 parameter count (216)
//       12   864  216 f32 current values, parameter order
//      876   864  216 f32 other A/B set
//     1740     4  u32 selected recipe index (0..31)
//     1744     4  u32 A/B flag (0 or 1)
//
//   WriteStateChunk(chunk, ...)        appends the 1748 bytes; false (chunk unchanged) when the
//                                      buffer cannot grow
//   ReadStateChunk(chunk, pos, &out)   runs every check first; returns pos + 1748, or -1 with
//                                      out untouched when any check fails
//   IsStateValid(values)               finite, within [min, max], discrete values whole
#pragma once

#include <cstdint>

#include "core/buffers.h"
#include "plugin/param_table.h"

namespace qn {

constexpr int32_t kStateChunkSize = 1748;
constexpr uint32_t kStateVersion = 1;

struct StateChunk {
  ParamSet current;
  ParamSet other;
  uint32_t recipeIndex;
  uint32_t abFlag;
};

bool WriteStateChunk(ifx::StateBuffer& chunk, const ParamSet& current, const ParamSet& other,
                     uint32_t recipeIndex, uint32_t abFlag);
// The chunk must end exactly after the state: short chunks and trailing bytes are refused.
int32_t ReadStateChunk(const ifx::StateBuffer& chunk, int32_t position, StateChunk& out);
bool IsStateValid(const ParamSet& values);

} // namespace qn
