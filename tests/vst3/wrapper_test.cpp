// The VST3 wrapper around a small plug-in class (fixture_plugin.h): what the equaliser's own
// module cannot show. Driven only through the VST3 interfaces of the loaded module.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "tests/vst3/vst3_host.h"

using namespace vst3host;

namespace {

// These are the IDs of the plug-in's three parameters and of the bypass parameter that the tests
// address beside them.
constexpr ParamID kGain = 0, kMode = 1, kLong = 2, kBypassId = 65536;

// Keeps the low byte of each UTF-16 unit, which is enough to compare ASCII names. text must be
// non-null and terminated.
std::string Narrow(const TChar* text) {
  std::string out;
  for (; *text; ++text)
    out += static_cast<char>(*text);
  return out;
}

// Each test loads the module, opens class 0 and fails in SetUp unless Open returns an empty
// string. TearDown closes it.
class WrapperTest : public ::testing::Test, protected LoadedPlugin {
protected:
  WrapperTest() : LoadedPlugin(WindowsPath(QN_MODULE_PATH)) {}
  void SetUp() override { ASSERT_EQ(Open(), ""); }
  void TearDown() override { Close(); }

  // One block of constant main and side-chain input; returns output channel 0, sample 0.
  double RunConstant(int32 size, double main, double side, IParameterChanges* changes = nullptr) {
    // 32 frames, with a stereo main input, a stereo side-chain input and one stereo output.
    AudioBlock block(size, 32, {2, 2}, {2});
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 32; ++i) {
        block.SetIn(0, c, i, main);
        block.SetIn(1, c, i, side);
      }
    ProcessData& data = block.Data();
    data.inputParameterChanges = changes;
    EXPECT_EQ(plug.processor->process(data), kResultOk);
    // Reads sample 31, the block's last, so a parameter point at offset 20 has already taken
    // effect.
    return block.OutSample(0, 0, 31);
  }
};

TEST_F(WrapperTest, GroupsBecomeUnitsInOrderOfFirstUse) {
  // Three units: Root, then the groups in the order they are first used.
  ASSERT_EQ(plug.units->getUnitCount(), 3);
  const struct {
    UnitID id, parent;
    const char* name;
  } units[] = {{0, kNoParentUnitId, "Root"}, {1, 0, "Level"}, {2, 0, "Modes"}};
  for (int32 i = 0; i < 3; ++i) {
    UnitInfo info;
    ASSERT_EQ(plug.units->getUnitInfo(i, info), kResultOk);
    EXPECT_EQ(info.id, units[i].id);
    EXPECT_EQ(info.parentUnitId, units[i].parent);
    EXPECT_EQ(Narrow(info.name), units[i].name);
    EXPECT_EQ(info.programListId, kNoProgramListId);
  }
  const struct {
    ParamID id;
    UnitID unit;
    int32 steps, flags;
  } params[] = {{kGain, 1, 0, 1}, {kMode, 2, 4, 9}, {kLong, 1, 1, 1}};
  ASSERT_EQ(plug.controller->getParameterCount(), 4);
  for (int32 i = 0; i < 3; ++i) {
    ParameterInfo info;
    // Indexes 1 to 3 hold these parameters; index 0, the fourth parameter counted above, is not
    // checked here.
    ASSERT_EQ(plug.controller->getParameterInfo(i + 1, info), kResultOk);
    EXPECT_EQ(info.id, params[i].id);
    EXPECT_EQ(info.unitId, params[i].unit);
    EXPECT_EQ(info.stepCount, params[i].steps);
    EXPECT_EQ(info.flags, params[i].flags);
  }
}

TEST_F(WrapperTest, LatencyChangeRestartsOnceAndAnInfiniteTailIsReported) {
  ASSERT_TRUE(plug.Start(48000.0, 32));
  // By default latency is 64 samples and the tail is 100 samples.
  EXPECT_EQ(plug.processor->getLatencySamples(), 64u);
  EXPECT_EQ(plug.processor->getTailSamples(), 100u);
  EXPECT_TRUE(handler.restarts.empty());
  plug.Stop();

  // kLong at 1.0 doubles the latency to 128 and makes the tail infinite. The next start asks for
  // exactly one restart, with kLatencyChanged.
  ASSERT_EQ(plug.controller->setParamNormalized(kLong, 1.0), kResultOk);
  ASSERT_TRUE(plug.Start(48000.0, 32));
  EXPECT_EQ(plug.processor->getLatencySamples(), 128u);
  EXPECT_EQ(plug.processor->getTailSamples(), kInfiniteTail);
  ASSERT_EQ(handler.restarts.size(), 1u);
  EXPECT_EQ(handler.restarts[0], kLatencyChanged);
  // Processing off and on again changes nothing and asks for nothing.
  EXPECT_EQ(plug.processor->setProcessing(false), kResultOk);
  EXPECT_EQ(plug.processor->setProcessing(true), kResultOk);
  EXPECT_EQ(handler.restarts.size(), 1u);
  plug.Stop();
}

TEST_F(WrapperTest, SideChainReadsSilenceOnceTheHostDeactivatesIt) {
  // Both sample sizes take the same path: 32-bit and 64-bit buffers.
  for (int32 size : {int32(kSample32), int32(kSample64)}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(plug.Start(48000.0, 32, size));
    // While the side-chain bus is inactive only the main input counts (0.5). Once it is active the
    // output is 0.5 + 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(RunConstant(size, 0.5, 0.25), 0.5); // side-chain bus still inactive
    ASSERT_EQ(plug.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    EXPECT_DOUBLE_EQ(RunConstant(size, 0.5, 0.25), 0.75);
    ASSERT_EQ(plug.component->activateBus(kAudio, kInput, 1, false), kResultTrue);
    EXPECT_DOUBLE_EQ(RunConstant(size, 0.5, 0.25), 0.5);
    plug.Stop();
  }
}

TEST_F(WrapperTest, HostValuesAndBypassArriveWithTheBlock) {
  ASSERT_TRUE(plug.Start(48000.0, 32));
  ParameterChanges half;
  // Points at offsets 0 and 20. By sample 31 the gain is normalized 0.25, a plain 0.5, so the
  // output is 0.5 × 0.5 = 0.25.
  half.Add(kGain, {{0, 0.1}, {20, 0.25}});
  EXPECT_DOUBLE_EQ(RunConstant(kSample32, 0.5, 0.0, &half), 0.25);
  ParameterChanges bypass;
  // 0.51 turns bypass on and the input 0.5 passes through. 0.5 turns it off again, and the earlier
  // gain still gives 0.25.
  bypass.Add(kBypassId, {{0, 0.51}});
  EXPECT_DOUBLE_EQ(RunConstant(kSample32, 0.5, 0.0, &bypass), 0.5);
  ParameterChanges resume;
  resume.Add(kBypassId, {{0, 0.5}});
  EXPECT_DOUBLE_EQ(RunConstant(kSample32, 0.5, 0.0, &resume), 0.25);
  plug.Stop();
}

TEST_F(WrapperTest, SilenceFlagsCountDenormalsAndNaNsAsSound) {
  ASSERT_TRUE(plug.Start(48000.0, 16));
  const float denormal = std::numeric_limits<float>::denorm_min();
  const float cases[][2] = {{0.0f, 0.0f}, {denormal, 0.0f}, {0.0f, std::numeric_limits<float>::quiet_NaN()}};
  // The silence flags hold one bit per output channel. With both channels silent the value is 3. A
  // denormal on channel 0 clears bit 0, giving 2; a NaN on channel 1 clears bit 1, giving 1.
  const uint64 expected[] = {3, 2, 1};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    AudioBlock block(kSample32, 16, {2, 0}, {2});
    block.In32(0, 0)[7] = cases[k][0];
    block.In32(0, 1)[7] = cases[k][1];
    ASSERT_EQ(plug.processor->process(block.Data()), kResultOk);
    EXPECT_EQ(block.outputs[0].silenceFlags, expected[k]);
  }
  plug.Stop();
}

TEST_F(WrapperTest, ABlockWithoutInputsReadsSilenceNotTheLastBuffers) {
  ASSERT_TRUE(plug.Start(48000.0, 16));
  {
    AudioBlock withInput(kSample32, 16, {2, 0}, {2});
    for (int i = 0; i < 16; ++i)
      withInput.In32(0, 0)[i] = 0.5f;
    ASSERT_EQ(plug.processor->process(withInput.Data()), kResultOk);
    EXPECT_FLOAT_EQ(withInput.Out32(0, 0)[15], 0.5f);
  }
  // There are no input buses. The output is prefilled with 1.0 so that zeros can only come from
  // the plug-in.
  AudioBlock noInput(kSample32, 16, {}, {2});
  for (int i = 0; i < 16; ++i)
    noInput.Out32(0, 0)[i] = 1.0f;
  ASSERT_EQ(plug.processor->process(noInput.Data()), kResultOk);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(noInput.Out32(0, 0)[i], 0.0f) << i;
  EXPECT_EQ(noInput.outputs[0].silenceFlags, 3u);
  plug.Stop();
}

TEST_F(WrapperTest, MonoArrangementProcessesMono) {
  SpeakerArrangement mono[2] = {SpeakerArr::kMono, SpeakerArr::kMono};
  // Two mono input buses and one mono output bus.
  ASSERT_EQ(plug.processor->setBusArrangements(mono, 2, mono, 1), kResultTrue);
  ASSERT_TRUE(plug.Start(48000.0, 16));
  AudioBlock block(kSample32, 16, {1, 1}, {1});
  for (int i = 0; i < 16; ++i)
    block.In32(0, 0)[i] = 0.5f;
  ASSERT_EQ(plug.processor->process(block.Data()), kResultOk);
  EXPECT_FLOAT_EQ(block.Out32(0, 0)[15], 0.5f);
  plug.Stop();
}

TEST_F(WrapperTest, PresetNamesOnlyForThePresetList) {
  String128 name;
  // List 65537 names preset 0 "First" and preset 1 "empty". Index 7 returns an empty name with
  // kResultOk, and unit 0 has no list, so it returns kResultFalse.
  ASSERT_EQ(plug.units->getProgramName(65537, 0, name), kResultOk);
  EXPECT_EQ(Narrow(name), "First");
  ASSERT_EQ(plug.units->getProgramName(65537, 1, name), kResultOk);
  EXPECT_EQ(Narrow(name), "empty");
  ASSERT_EQ(plug.units->getProgramName(65537, 7, name), kResultOk);
  EXPECT_EQ(Narrow(name), "");
  EXPECT_EQ(plug.units->getProgramName(0, 0, name), kResultFalse);
}

TEST_F(WrapperTest, StateIsThePluginChunkAndTheBypassWord) {
  ASSERT_EQ(plug.controller->setParamNormalized(kGain, 0.75), kResultOk);
  const std::vector<uint8_t> good = plug.GetState();
  // The state is three 8-byte doubles followed by a 4-byte bypass word: 28 bytes.
  ASSERT_EQ(good.size(), 3u * 8 + 4);
  double gain = 0;
  std::memcpy(&gain, good.data(), 8);
  // Normalized gain 0.75 is stored as the plain value 1.5.
  EXPECT_DOUBLE_EQ(gain, 1.5);

  std::vector<uint8_t> nanGain = good;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(nanGain.data(), &nan, 8);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // Three chunks are refused: one without the bypass word, one with an extra byte, and one with a
  // NaN gain. After each, the state is still the good one.
  for (const auto& bad : {std::vector<uint8_t>(good.begin(), good.end() - 4), longer, nanGain}) {
    EXPECT_EQ(plug.SetState(bad), kResultFalse);
    EXPECT_EQ(plug.GetState(), good);
  }
  std::vector<uint8_t> bypassed = good;
  // Byte 24 is the first byte of the bypass word.
  bypassed[24] = 1;
  ASSERT_EQ(plug.SetState(bypassed, 5), kResultOk);
  // The bypass word loads as a normalized bypass of 1.0, and the same bytes come back.
  EXPECT_EQ(plug.controller->getParamNormalized(kBypassId), 1.0);
  EXPECT_EQ(plug.GetState(), bypassed);
}

} // namespace
