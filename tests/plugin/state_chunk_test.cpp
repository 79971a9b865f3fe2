/*
 * Checks the state chunk layout and its reader. The chunk is a 12-byte header, the current set at
 * offset 12, the other set at 876, the recipe index at 1740 and the A/B flag at 1744, 1748 bytes
 * in all. The default chunk is pinned by size, header bytes and a SHA-256 digest, and an edited
 * chunk must round-trip byte for byte. Corrupted byte vectors must be refused with −1 and leave
 * the output untouched.
 */
#include "plugin/state_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "plugin/recipes.h"
#include "tests/plugin/sha256.h"

namespace qn {
namespace {

std::vector<uint8_t> Bytes(const ifx::StateBuffer& b) {
  return {b.Data(), b.Data() + b.Size()};
}

// Builds a fresh buffer from a byte vector, so a corrupted copy can be handed to the reader.
ifx::StateBuffer FromBytes(const std::vector<uint8_t>& bytes) {
  ifx::StateBuffer b;
  b.AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  return b;
}

void PutF32(std::vector<uint8_t>& b, size_t offset, float v) {
  std::memcpy(&b[offset], &v, 4);
}
// Writes the value least significant byte first, matching the header fields' byte order in the
// pinned bytes.
void PutU32(std::vector<uint8_t>& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Parameters follow the 12-byte header at 4 bytes each, so index 3 sits at 24.
size_t CurrentOffset(int index) {
  return 12 + 4 * static_cast<size_t>(index);
}
// The other set follows the current set: 876 = 12 + 216 × 4, with 216 being the count the header
// stores.
size_t OtherOffset(int index) {
  return 876 + 4 * static_cast<size_t>(index);
}

TEST(StateChunk, DefaultChunkLayoutIsPinned) {
  const ParamSet defaults = DefaultParamSet();
  ifx::StateBuffer chunk;
  ASSERT_TRUE(WriteStateChunk(chunk, defaults, defaults, 0, 0));
  const std::vector<uint8_t> b = Bytes(chunk);
  // 1748 = 12 header + 2 × 216 × 4 parameter bytes + 4 recipe index + 4 A/B flag.
  ASSERT_EQ(1748u, b.size());
  EXPECT_EQ(0, std::memcmp(b.data(), "KHOB\x01\0\0\0\xd8\0\0\0", 12));
  float q;
  std::memcpy(&q, &b[CurrentOffset(BandParam(0, kBandQ))], 4);
  EXPECT_EQ(0.7071f, q);
  // The digest pins every byte, so any change to layout, order or defaults fails here.
  EXPECT_EQ("b0550c0ba7c39b332706dd95d33819ccbba2c12e7701c815f173bb0075579b4c",
            qn_test::Sha256Hex(b.data(), b.size()));
}

// Checks the digest helper on an empty input and on a two-block input, so a failure above points
// at the chunk and not at the hash.
TEST(StateChunk, TestHashMatchesKnownVectors) {
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", qn_test::Sha256Hex("", 0));
  const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"; // spans two blocks
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            qn_test::Sha256Hex(two, std::strlen(two)));
}

TEST(StateChunk, EditedChunkRoundTripsByteIdentically) {
  ParamSet current = GetFactoryRecipes()[24].values;
  ParamSet other = GetFactoryRecipes()[8].values;
  current[BandParam(0, kBandFrequency)] = 401.25f;
  other[kInput] = -3.5f;
  ifx::StateBuffer chunk;
  // A prefix shows the writer appends after existing contents and the reader starts at a given
  // offset, returning the end position 6 + 1748.
  chunk.AppendBytes("prefix", 6);
  ASSERT_TRUE(WriteStateChunk(chunk, current, other, 17, 1));
  ASSERT_EQ(6 + 1748, chunk.Size());

  StateChunk read{};
  ASSERT_EQ(6 + 1748, ReadStateChunk(chunk, 6, read));
  EXPECT_EQ(0, std::memcmp(current.data(), read.current.data(), sizeof(ParamSet)));
  EXPECT_EQ(0, std::memcmp(other.data(), read.other.data(), sizeof(ParamSet)));
  EXPECT_EQ(17u, read.recipeIndex);
  EXPECT_EQ(1u, read.abFlag);

  ifx::StateBuffer again;
  again.AppendBytes("prefix", 6);
  ASSERT_TRUE(WriteStateChunk(again, read.current, read.other, read.recipeIndex, read.abFlag));
  // Rewriting what was read must reproduce the original bytes exactly.
  EXPECT_EQ(Bytes(chunk), Bytes(again));
}

TEST(StateChunk, CorruptedChunksAreRefusedWithNothingRead) {
  const ParamSet defaults = DefaultParamSet();
  ifx::StateBuffer good;
  WriteStateChunk(good, defaults, GetFactoryRecipes()[5].values, 3, 1);
  const std::vector<uint8_t> valid = Bytes(good);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> corrupt;
  };
  // Each row breaks one rule: total size, magic, version, count off by one, recipe index one past
  // 31 or wrapped to −1, flag not 0 or 1, a value out of range or non-finite, or a discrete value
  // not whole, in either set.
  const Row rows[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"one byte short", [](auto& b) { b.pop_back(); }},
      {"one trailing byte", [](auto& b) { b.push_back(0); }},
      {"magic", [](auto& b) { b[3] = 'C'; }},
      {"version 2", [](auto& b) { PutU32(b, 4, 2); }},
      {"version 0", [](auto& b) { PutU32(b, 4, 0); }},
      {"count 215", [](auto& b) { PutU32(b, 8, 215); }},
      {"count 217", [](auto& b) { PutU32(b, 8, 217); }},
      {"recipe index 32", [](auto& b) { PutU32(b, 1740, 32); }},
      {"recipe index -1", [](auto& b) { PutU32(b, 1740, 0xffffffffu); }},
      {"A/B flag 2", [](auto& b) { PutU32(b, 1744, 2); }},
      {"band type 2.5", [](auto& b) { PutF32(b, CurrentOffset(BandParam(3, kBandType)), 2.5f); }},
      {"phase 0.5", [](auto& b) { PutF32(b, CurrentOffset(kPhase), 0.5f); }},
      {"frequency 19.9 Hz", [](auto& b) { PutF32(b, CurrentOffset(BandParam(0, kBandFrequency)), 19.9f); }},
      {"gain above 24 dB", [](auto& b) { PutF32(b, CurrentOffset(BandParam(11, kBandGain)), 24.001f); }},
      {"infinite mix", [=](auto& b) { PutF32(b, CurrentOffset(kMix), inf); }},
      {"NaN in the current set", [=](auto& b) { PutF32(b, CurrentOffset(215), nan); }},
      {"NaN in the other set", [=](auto& b) { PutF32(b, OtherOffset(kOutput), nan); }},
      {"other set discrete 0.5", [](auto& b) { PutF32(b, OtherOffset(BandParam(2, kBandListen)), 0.5f); }},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> bytes = valid;
    r.corrupt(bytes);
    StateChunk out;
    // Filling both structs with 0x5a makes any partial write visible in the comparison below.
    std::memset(&out, 0x5a, sizeof out);
    StateChunk untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(-1, ReadStateChunk(FromBytes(bytes), 0, out)) << r.what;
    EXPECT_EQ(0, std::memcmp(&out, &untouched, sizeof out)) << r.what;
  }

  StateChunk out{};
  EXPECT_EQ(1748, ReadStateChunk(FromBytes(valid), 0, out));
  // A negative offset and an offset of 1, which shifts the header by a byte, are both refused.
  EXPECT_EQ(-1, ReadStateChunk(FromBytes(valid), -1, out));
  EXPECT_EQ(-1, ReadStateChunk(FromBytes(valid), 1, out));
}

TEST(StateChunk, ValidityChecksRangeAndWholeDiscreteValues) {
  ParamSet v = DefaultParamSet();
  EXPECT_TRUE(IsStateValid(v));
  v[BandParam(0, kBandFrequency)] = 20.0f;
  // Boundary values: frequency at its 20 Hz minimum, Q at its stored minimum, type 7 and scale 200
  // are accepted, while type 8 below is not.
  v[BandParam(0, kBandQ)] = GetParamInfo(BandParam(0, kBandQ)).minValue; // the f32 nearest 0.15
  v[BandParam(0, kBandType)] = 7.0f;
  v[kScale] = 200.0f;
  EXPECT_TRUE(IsStateValid(v));
  v[BandParam(0, kBandGain)] = 0.25f; // continuous values need not be whole
  EXPECT_TRUE(IsStateValid(v));
  v[BandParam(0, kBandType)] = 8.0f;
  EXPECT_FALSE(IsStateValid(v));
}

} // namespace
} // namespace qn
