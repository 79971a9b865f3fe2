/*
 * Tests the plug-in class through a recording subclass that logs host edits, tail reports and
 * latency reports, covering construction, state chunks, A/B stores, recipes and audio processing.
 * Helpers turn a serialized state into a byte vector and back, so whole states are compared with
 * == and corrupted copies can be fed to UnserializeState. Processing tests follow the order a
 * wrapper uses: Setup, then OnReset or OnActivate, then Run in host-sized blocks. Outputs are
 * prefilled with nonzero values where a test must prove that every sample was written.
 */
#include "core/math_constants.h"
#include "plugin/quilloran.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "tests/plugin/recording_plugin.h"
#include "tests/plugin/sha256.h"

namespace qn {
namespace {

using qn_test::HostEdit;
using qn_test::RecordingPlugin;
using Channels = std::vector<std::vector<float>>;

// Serializes the current state, records a failed SerializeState as a non-fatal expectation, and
// returns the chunk as plain bytes so two states compare with ==.
std::vector<uint8_t> StateBytes(const Quilloran& plugin) {
  ifx::StateBuffer chunk;
  EXPECT_TRUE(plugin.SerializeState(chunk));
  return {chunk.Data(), chunk.Data() + chunk.Size()};
}

// Copies the bytes into a fresh StateBuffer, the form UnserializeState reads; the size is narrowed
// to int32_t.
ifx::StateBuffer ToBuffer(const std::vector<uint8_t>& bytes) {
  ifx::StateBuffer b;
  b.AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  return b;
}

// Compares raw bytes rather than values: two NaNs with the same bits match, while 0.0 and -0.0 do
// not.
bool SameSet(const ParamSet& a, const ParamSet& b) {
  return std::memcmp(a.data(), b.data(), sizeof(ParamSet)) == 0;
}

// Every parameter told to the host as one complete edit, in order, with the given values.
void ExpectOneEditPerParameter(const RecordingPlugin& plugin, const ParamSet& values) {
  // Each parameter takes three records, begin, value and end, so parameter 5 fills entries 15, 16
  // and 17; the fatal size check keeps the indexed reads below in range.
  ASSERT_EQ(3u * kParamCount, plugin.edits.size());
  for (int i = 0; i < kParamCount; ++i) {
    // The value record carries the normalised fraction that the parameter's own mapping gives for
    // the plain value, so the check follows each parameter's shape.
    const double normalised = plugin.GetParam(i)->FractionOfValue(values[i]);
    EXPECT_EQ((HostEdit{HostEdit::kBegin, i, 0.0}), plugin.edits[3 * i]) << i;
    EXPECT_EQ((HostEdit{HostEdit::kValue, i, normalised}), plugin.edits[3 * i + 1]) << i;
    EXPECT_EQ((HostEdit{HostEdit::kEnd, i, 0.0}), plugin.edits[3 * i + 2]) << i;
  }
}

// =============================================================================================
// Construction

TEST(Quilloran, ConstructionBuildsParametersPresetsAndConfig) {
  RecordingPlugin plugin;
  ASSERT_EQ(kParamCount, plugin.NParams());
  EXPECT_STREQ("Band 1 Frequency", plugin.GetParam(BandParam(0, kBandFrequency))->GetName());
  EXPECT_EQ(60.0, plugin.GetParam(BandParam(0, kBandFrequency))->Value());
  EXPECT_EQ(1, plugin.GetParam(BandParam(0, kBandFrequency))->GetShape().GetType());
  EXPECT_EQ(3u, plugin.GetParam(kAnalyzerSpeed)->GetDisplayTextCount());
  EXPECT_STREQ("Band 12 Listen", plugin.GetParam(215)->GetName());
  // The values a fresh instance holds must be bit-identical to the default set.
  EXPECT_TRUE(SameSet(DefaultParamSet(), plugin.GetCurrentValues()));

  EXPECT_STREQ("Quilloran", plugin.GetPluginName());
  EXPECT_STREQ("DAVRELKIN", plugin.GetMfrName());
  EXPECT_EQ(0x000100, plugin.VersionNumber());
  EXPECT_EQ(kLatency, plugin.GetLatency());
  EXPECT_EQ(6, plugin.NIOLayouts());
  EXPECT_EQ(1180, plugin.GetEditorWidth());
  EXPECT_EQ(393, plugin.GetMinWidth());
  EXPECT_EQ(2400, plugin.GetMaxHeight());
  EXPECT_EQ(6752, plugin.GetTail()); // defaults at 48 kHz
  EXPECT_EQ(6752, plugin.GetTailSize());
  // The default values match recipe 0.
  EXPECT_EQ(0, plugin.FindMatchingRecipe());
  EXPECT_FALSE(plugin.IsActive());

  // Preset i is recipe i in both stores, index i, flag 0.
  ASSERT_EQ(kRecipeCount, plugin.NPresets());
  for (int i = 0; i < kRecipeCount; ++i) {
    const ifx::PresetRecord* preset = plugin.GetPreset(i);
    ASSERT_NE(nullptr, preset);
    EXPECT_STREQ(GetFactoryRecipes()[i].name, preset->name);
    ifx::StateBuffer expected;
    // The expected preset holds the recipe's values in both the current and the other store,
    // recipe index i and A/B flag 0.
    WriteStateChunk(expected, GetFactoryRecipes()[i].values, GetFactoryRecipes()[i].values, i, 0);
    ASSERT_EQ(kStateChunkSize, preset->chunk.Size()) << i;
    EXPECT_EQ(0, std::memcmp(expected.Data(), preset->chunk.Data(), kStateChunkSize)) << i;
  }
  // Building presets and parameters reports no host edits.
  EXPECT_TRUE(plugin.edits.empty());
}

TEST(Quilloran, CreationUnderTheProcessLockGivesIndependentObjects) {
  // Both instances come from the factory with an empty InstanceInfo; selecting a recipe on one
  // must leave the other at recipe 0.
  std::unique_ptr<Quilloran> a(ifx::CreatePluginInstance<Quilloran>(ifx::InstanceInfo{}));
  std::unique_ptr<Quilloran> b(ifx::CreatePluginInstance<Quilloran>(ifx::InstanceInfo{}));
  ASSERT_TRUE(a && b);
  a->SelectRecipe(24);
  EXPECT_EQ(24, a->GetSelectedRecipe());
  EXPECT_EQ(0, b->GetSelectedRecipe());
  EXPECT_EQ(ifx::kAPIAPP, b->GetAPI());
}

// =============================================================================================
// State

TEST(Quilloran, FreshInstanceChunkIsPinned) {
  RecordingPlugin plugin;
  const std::vector<uint8_t> bytes = StateBytes(plugin);
  // Any change to the chunk layout or to a default value changes this size or the digest.
  ASSERT_EQ(1748u, bytes.size());
  EXPECT_EQ("b0550c0ba7c39b332706dd95d33819ccbba2c12e7701c815f173bb0075579b4c",
            qn_test::Sha256Hex(bytes.data(), bytes.size()));
}

TEST(Quilloran, EditedStateRoundTripsWithoutTellingTheHost) {
  RecordingPlugin source;
  // Recipe 24 with band 1 moved to 401 Hz goes to the other store; recipe 8 is then selected and
  // swapped back out, so the edited values end up current while the selected recipe stays 8.
  source.SelectRecipe(24);
  source.GetParam(BandParam(0, kBandFrequency))->Set(401.0);
  source.CopyCurrentToOtherAB();
  source.SelectRecipe(8);
  source.SwapAB(); // flag 1, Telephone-like values shown, Master FIR in the other store
  const std::vector<uint8_t> saved = StateBytes(source);

  RecordingPlugin target;
  ifx::StateBuffer chunk;
  // Three junk bytes precede the chunk and reading starts at offset 3; the return value is the
  // position just past the chunk, 3 + 1748.
  chunk.AppendBytes("xyz", 3);
  chunk.AppendFrom(ToBuffer(saved));
  EXPECT_EQ(3 + 1748, target.UnserializeState(chunk, 3));
  EXPECT_EQ(saved, StateBytes(target));
  EXPECT_TRUE(target.GetABFlag());
  EXPECT_EQ(8, target.GetSelectedRecipe());
  EXPECT_EQ(401.0, target.GetParam(BandParam(0, kBandFrequency))->Value());
  EXPECT_TRUE(SameSet(GetFactoryRecipes()[8].values, target.GetOtherAB()));
  // Loading a state tells the host nothing, yet the tail is recomputed to match the source.
  EXPECT_TRUE(target.edits.empty());
  EXPECT_EQ(source.GetTail(), target.GetTail());
}

TEST(Quilloran, CorruptedChunksChangeNothing) {
  RecordingPlugin plugin;
  plugin.SelectRecipe(5);
  plugin.CopyCurrentToOtherAB();
  plugin.SelectRecipe(12);
  plugin.SwapAB();
  // Cleared so that any edit a rejected load made would show at the end.
  plugin.edits.clear();
  const std::vector<uint8_t> before = StateBytes(plugin);
  const int32_t tailBefore = plugin.GetTail();

  // A valid chunk that differs from the plug-in's state in every field.
  RecordingPlugin other;
  other.SelectRecipe(24);
  const std::vector<uint8_t> valid = StateBytes(other);

  // Writes v little-endian: 2 becomes the bytes 02 00 00 00.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Copies the float's bits into an integer with memcpy, then writes them like put32.
  auto putF = [&](std::vector<uint8_t>& b, size_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put32(b, at, u);
  };
  // The two offsets leave 864 bytes, 216 floats, for each set; 876 + 864 = 1740 is where the
  // recipe index sits, and the A/B flag at 1744 ends the 1748 bytes.
  const size_t current = 12, otherSet = 876;
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> corrupt;
  };
  // Each row breaks one field of an otherwise valid chunk: its length, a header word, the trailing
  // index or flag, a non-whole band type, an out-of-range frequency, or a NaN in the other set.
  const Row rows[] = {
      {"1747 bytes", [](auto& b) { b.pop_back(); }},
      {"1749 bytes", [](auto& b) { b.push_back(0); }},
      {"magic", [](auto& b) { b[0] = 'X'; }},
      {"version 2", [&](auto& b) { put32(b, 4, 2); }},
      {"count 215", [&](auto& b) { put32(b, 8, 215); }},
      {"recipe index 32", [&](auto& b) { put32(b, 1740, 32); }},
      {"A/B flag 2", [&](auto& b) { put32(b, 1744, 2); }},
      {"type 2.5", [&](auto& b) { putF(b, current + 4 * BandParam(4, kBandType), 2.5f); }},
      {"frequency 19.9 Hz", [&](auto& b) { putF(b, current + 4 * BandParam(0, kBandFrequency), 19.9f); }},
      {"NaN in the other set",
       [&](auto& b) { putF(b, otherSet + 4 * kInput, std::numeric_limits<float>::quiet_NaN()); }},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> bytes = valid;
    r.corrupt(bytes);
    // A rejected chunk returns -1 and the serialized state must stay byte-identical, so no field
    // of it may be applied.
    EXPECT_EQ(-1, plugin.UnserializeState(ToBuffer(bytes), 0)) << r.what;
    EXPECT_EQ(before, StateBytes(plugin)) << r.what;
  }
  // A negative start offset is rejected as well.
  EXPECT_EQ(-1, plugin.UnserializeState(ToBuffer(valid), -4));
  EXPECT_EQ(before, StateBytes(plugin));
  EXPECT_EQ(tailBefore, plugin.GetTail());
  EXPECT_TRUE(plugin.edits.empty());

  // The untouched chunk still loads, so each rejection above came from the corruption alone.
  EXPECT_EQ(1748, plugin.UnserializeState(ToBuffer(valid), 0));
  EXPECT_EQ(valid, StateBytes(plugin));
}

// =============================================================================================
// A/B

TEST(Quilloran, SwapABExchangesStoresAsCompleteHostEdits) {
  RecordingPlugin plugin;
  plugin.SelectRecipe(23);
  plugin.CopyCurrentToOtherAB();
  EXPECT_FALSE(plugin.GetABFlag());
  plugin.SelectRecipe(31);
  const ParamSet a = plugin.GetCurrentValues();
  const ParamSet b = plugin.GetOtherAB();
  const std::vector<uint8_t> start = StateBytes(plugin);
  // Cleared so the swap's own edits are the only ones recorded.
  plugin.edits.clear();

  plugin.SwapAB();
  EXPECT_TRUE(SameSet(b, plugin.GetCurrentValues()));
  EXPECT_TRUE(SameSet(a, plugin.GetOtherAB()));
  EXPECT_TRUE(plugin.GetABFlag());
  ExpectOneEditPerParameter(plugin, b);
  // After the swap recipe 23's values are current, so they match recipe 23.
  EXPECT_EQ(23, plugin.FindMatchingRecipe());

  // A second swap restores the starting state byte for byte, A/B flag included.
  plugin.SwapAB();
  EXPECT_EQ(start, StateBytes(plugin));
}

// =============================================================================================
// Recipes

TEST(Quilloran, SelectRecipeAppliesEveryValueAsAHostEdit) {
  RecordingPlugin plugin;
  plugin.SelectRecipe(8);
  EXPECT_EQ(1.0, plugin.GetParam(kPhase)->Value()); // Linear Phase FIR
  EXPECT_EQ(8, plugin.GetSelectedRecipe());
  EXPECT_EQ(8, plugin.FindMatchingRecipe());
  ExpectOneEditPerParameter(plugin, GetFactoryRecipes()[8].values);
  // Selecting a Linear Phase recipe announces the new tail exactly once.
  EXPECT_EQ(std::vector<int32_t>{14945}, plugin.tailReports); // linear phase at 48 kHz

  plugin.SelectRecipe(24);
  EXPECT_EQ(0.0, plugin.GetParam(kPhase)->Value());
  EXPECT_TRUE(SameSet(GetFactoryRecipes()[24].values, plugin.GetCurrentValues()));

  // Out-of-range indexes change nothing and tell nobody.
  const std::vector<uint8_t> before = StateBytes(plugin);
  plugin.edits.clear();
  // Negative and too-large indexes are both tried.
  for (int32_t index : {32, -1, 1000})
    plugin.SelectRecipe(index);
  EXPECT_EQ(before, StateBytes(plugin));
  EXPECT_TRUE(plugin.edits.empty());
}

TEST(Quilloran, MatchingRecipeFollowsTheTolerance) {
  RecordingPlugin plugin;
  plugin.SelectRecipe(24); // Telephone: band 1 at 400 Hz
  ifx::IParam& freq = *plugin.GetParam(BandParam(0, kBandFrequency));
  // 1 Hz off the recipe's 400 Hz is outside the matching tolerance, while 0.01 Hz is inside it.
  freq.Set(401.0);
  EXPECT_EQ(-1, plugin.FindMatchingRecipe());
  freq.Set(400.01);
  EXPECT_EQ(24, plugin.FindMatchingRecipe());
}

TEST(Quilloran, ApplyParamSetSanitisesAndCanStayQuiet) {
  RecordingPlugin plugin;
  ParamSet values = GetFactoryRecipes()[4].values;
  // NaN is replaced by the parameter's default, 1e6 Hz is clamped to 22000 Hz, and type 2.4 is
  // rounded to 2; passing false keeps the host uninformed.
  values[kMix] = std::numeric_limits<float>::quiet_NaN();
  values[BandParam(0, kBandFrequency)] = 1e6f;
  values[BandParam(0, kBandType)] = 2.4f;
  plugin.ApplyParamSet(values, false);
  EXPECT_EQ(100.0, plugin.GetParam(kMix)->Value());
  EXPECT_EQ(22000.0, plugin.GetParam(BandParam(0, kBandFrequency))->Value());
  EXPECT_EQ(2.0, plugin.GetParam(BandParam(0, kBandType))->Value());
  EXPECT_TRUE(plugin.edits.empty());
}

// =============================================================================================
// Processing

constexpr double kRate = 48000.0;

// Every channel is silent except for a unit sample at frame at.
Channels Impulses(int channels, int frames, int at) {
  Channels c(channels, std::vector<float>(frames, 0.0f));
  for (auto& ch : c)
    ch[at] = 1.0f;
  return c;
}

// Runs frames through the plug-in in host blocks of at most block frames.
void RunBlocks(RecordingPlugin& plugin, Channels& in, Channels& out, int block) {
  // The last block is shorter: 6000 frames in blocks of 1024 give five full blocks and one of 880.
  const int total = static_cast<int>(out[0].size());
  for (int start = 0; start < total; start += block) {
    const int n = std::min(block, total - start);
    Channels i, o(out.size(), std::vector<float>(n));
    for (auto& ch : in)
      i.emplace_back(ch.begin() + start, ch.begin() + start + n);
    plugin.Run(i, o);
    for (size_t c = 0; c < out.size(); ++c)
      std::copy(o[c].begin(), o[c].end(), out[c].begin() + start);
  }
}

// Returns the first index of the largest magnitude, and 0 when the vector holds fewer than two
// samples.
int PeakAt(const std::vector<float>& x) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(x.size()); ++i)
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  return best;
}

TEST(Quilloran, ImpulseComesOutLatencyLateInEveryChannelLayout) {
  struct Row {
    const char* what;
    int ins, outs;
    float left, right; // input impulse heights
    float expectedLeft, expectedRight;
  };
  // Mono in is copied to both outputs, while stereo to mono gives the average, (1.0 + 0.5) / 2 =
  // 0.75.
  const Row rows[] = {
      {"stereo to stereo", 2, 2, 1.0f, 0.5f, 1.0f, 0.5f},
      {"mono to stereo", 1, 2, 0.8f, 0.0f, 0.8f, 0.8f},
      {"stereo to mono", 2, 1, 1.0f, 0.5f, 0.75f, 0.0f},
      {"mono to mono", 1, 1, 0.6f, 0.0f, 0.6f, 0.0f},
  };
  const int frames = 6000, at = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RecordingPlugin plugin;
    plugin.Setup(kRate, 1024);
    plugin.OnReset();
    Channels in = Impulses(r.ins, frames, at);
    in[0][at] = r.left;
    if (r.ins > 1) in[1][at] = r.right;
    // Prefilled with 9 so that any sample left unwritten would fail the checks.
    Channels out(r.outs, std::vector<float>(frames, 9.0f));
    RunBlocks(plugin, in, out, 1024);
    EXPECT_EQ(at + kLatency, PeakAt(out[0]));
    EXPECT_NEAR(r.expectedLeft, out[0][at + kLatency], 1e-4);
    if (r.outs > 1) {
      EXPECT_NEAR(r.expectedRight, out[1][at + kLatency], 1e-4);
    }
    // 200 frames before the delayed impulse nothing may have leaked through.
    EXPECT_EQ(0.0f, out[0][at + kLatency - 200]);
  }
}

TEST(Quilloran, LargeBlocksAreChunkedWithoutChangingTheResult) {
  // A 1300-frame host block (512 + 512 + 276) against the same audio in 100-frame blocks.
  Channels in(2, std::vector<float>(13000));
  uint32_t seed = 1;
  for (auto& ch : in)
    for (float& s : ch) {
      // A fixed linear congruential sequence; seed >> 8 stays below 2^24, so the modulo gives
      // -1000..999 and the samples span -0.5 to 0.4995.
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<float>(static_cast<int32_t>(seed >> 8) % 2000 - 1000) / 2000.0f;
    }
  Channels big(2, std::vector<float>(13000)), small(2, std::vector<float>(13000));
  for (auto [out, block] : {std::pair<Channels*, int>{&big, 1300}, {&small, 100}}) {
    RecordingPlugin plugin;
    plugin.Setup(kRate, 1300);
    plugin.SelectRecipe(14); // shelves and a dynamic bell
    plugin.OnReset();
    RunBlocks(plugin, in, *out, block);
  }
  // The two block sizes must give bit-identical output; the next check keeps this from passing on
  // silence.
  EXPECT_EQ(big, small);
  EXPECT_NE(0.0f, big[0][12000]);
}

double RmsDb(const std::vector<float>& x, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < x.size(); ++i)
    sum += double(x[i]) * x[i];
  // Mean power in dB from `from` to the end; the 1e-30 floor keeps silence at -300 dB instead of
  // taking the log of zero. A 0.005 sine gives 10 * log10(1.25e-5), about -49 dB.
  return 10.0 * std::log10(sum / double(x.size() - from) + 1e-30);
}

std::vector<float> Sine(int frames, double hz, float amplitude) {
  std::vector<float> x(frames);
  for (int i = 0; i < frames; ++i)
    x[i] = amplitude * static_cast<float>(std::sin(2.0 * ifx::kPi * hz * i / kRate));
  return x;
}

TEST(Quilloran, SidechainReachesExternalDetectorsUnlessSilenced) {
  // "External Sidechain Duck": a 1800 Hz bell that cuts up to 9 dB when the side-chain is
  // above -30 dB. The main signal alone (-46 dB) stays below the threshold.
  struct Row {
    const char* what;
    int sideChannels;
    // A bit mask of silenced side-chain channels; 3 flags both.
    uint64_t sideSilence;
    bool expectCut;
  };
  const Row rows[] = {
      {"no side-chain", 0, 0, false},
      {"stereo side-chain", 2, 0, true},
      {"mono side-chain", 1, 0, true},
      {"side-chain flagged silent", 2, 3, false},
  };
  const int frames = 48000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RecordingPlugin plugin;
    plugin.Setup(kRate, frames);
    plugin.SelectRecipe(28);
    plugin.OnReset();
    Channels in(2, Sine(frames, 1800.0, 0.005f));
    Channels side(r.sideChannels, Sine(frames, 1800.0, 0.5f));
    Channels out(2, std::vector<float>(frames));
    plugin.SetSidechainSilence(r.sideSilence);
    plugin.Run(in, out, r.sideChannels ? &side : nullptr);
    // Only the second half is compared, once the detector has settled, and on the right channel.
    const double change = RmsDb(out[1], frames / 2) - RmsDb(in[1], frames / 2);
    if (r.expectCut) {
      EXPECT_LT(change, -3.0);
    } else {
      EXPECT_NEAR(0.0, change, 0.2);
    }
  }
}

TEST(Quilloran, SilencedMainInputsReadAsZero) {
  const int frames = 6000, at = 10;
  struct Row {
    uint64_t silence;
    float left, right;
  };
  // Bit 0 silences the left input and bit 1 the right one, so 3 silences both.
  const Row rows[] = {{0, 1.0f, 1.0f}, {1, 0.0f, 1.0f}, {2, 1.0f, 0.0f}, {3, 0.0f, 0.0f}};
  for (const Row& r : rows) {
    RecordingPlugin plugin;
    plugin.Setup(kRate, frames);
    plugin.OnReset();
    plugin.SetInputSilence(r.silence);
    Channels in = Impulses(2, frames, at), out(2, std::vector<float>(frames));
    plugin.Run(in, out);
    EXPECT_NEAR(r.left, out[0][at + kLatency], 1e-4) << r.silence;
    EXPECT_NEAR(r.right, out[1][at + kLatency], 1e-4) << r.silence;
  }
}

TEST(Quilloran, SilentUntilActiveAndAfterDeactivation) {
  RecordingPlugin plugin;
  plugin.Setup(kRate, 512);
  Channels in(2, std::vector<float>(512, 0.5f));
  Channels out(2, std::vector<float>(512, 9.0f));
  // An instance that has been neither reset nor activated must overwrite its outputs with zeros.
  plugin.Run(in, out); // never reset or activated
  EXPECT_EQ(Channels(2, std::vector<float>(512, 0.0f)), out);

  plugin.OnActivate(true);
  EXPECT_TRUE(plugin.IsActive());
  // Twelve blocks of 512 are 6144 frames, more than the 4352-frame latency, so the last sample
  // carries input.
  for (int i = 0; i < 12; ++i)
    plugin.Run(in, out);
  EXPECT_NE(0.0f, out[0][511]); // the steady input has come through

  plugin.OnActivate(false);
  plugin.Run(in, out);
  EXPECT_EQ(Channels(2, std::vector<float>(512, 0.0f)), out);
}

TEST(Quilloran, ResetTakesTheHostRateOrFallsBackAndAnnouncesNothingUnchanged) {
  struct Row {
    double hostRate;
    double expected;
  };
  // Zero, negative and NaN rates fall back to 48 kHz; a valid rate is taken as given.
  const Row rows[] = {{0.0, 48000.0}, {-44100.0, 48000.0}, {std::nan(""), 48000.0}, {96000.0, 96000.0}};
  for (const Row& r : rows) {
    RecordingPlugin plugin;
    plugin.Setup(r.hostRate, 256);
    plugin.OnReset();
    EXPECT_EQ(r.expected, plugin.GetStoredSampleRate()) << r.hostRate;
    EngineSnapshot snap;
    plugin.GetEngine().GetSnapshot(snap);
    EXPECT_EQ(r.expected, snap.sampleRate) << r.hostRate;
    // Latency stays 4352: no announcement.
    EXPECT_TRUE(plugin.latencyReports.empty());
    EXPECT_EQ(kLatency, plugin.GetLatency());
  }

  RecordingPlugin plugin;
  plugin.Setup(kRate, 256);
  plugin.OnReset();
  EXPECT_TRUE(plugin.tailReports.empty()); // same rate, same values: the tail is unchanged
  // Changing the rate and then activating announces the new tail once, and GetTail and GetTailSize
  // agree on it.
  plugin.SetSampleRate(96000.0);
  plugin.OnActivate(true);
  ASSERT_EQ(1u, plugin.tailReports.size());
  EXPECT_EQ(plugin.GetTail(), plugin.tailReports[0]);
  EXPECT_EQ(plugin.GetTail(), plugin.GetTailSize());
}

} // namespace
} // namespace qn
