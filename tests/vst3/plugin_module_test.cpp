// The plug-in module as a host drives it: parameters, units, buses, processing and state.
// Everything goes through the VST3 interfaces of the loaded module; the parameter table is
// linked only to know the expected values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/buffers.h"
#include "core/param.h"
#include "plugin/param_table.h"
#include "plugin/recipes.h"
#include "tests/vst3/vst3_host.h"

using namespace vst3host;

namespace {

// Drives the built plug-in module through its VST3 interfaces the way a host does: parameters and
// units, bus layouts, processing, activation, host bypass, saved state and the editor view. The
// fixture opens one plug-in per test and closes it afterwards; a test that processes calls Start
// first and Stop last. Expected values come from the linked parameter table, or from a second
// Instance created from the same factory that processes the same noise. The state helpers read the
// chunk by byte offset: a 12-byte header, two sets of 216 four-byte floats (864 bytes each), then
// 32-bit words at 1740, 1744 and 1748. That layout gives the 1752-byte total in kStateSize.
constexpr int32 kStateSize = 1752;
// The bypass ID lies above the table IDs 0 to 215, so it cannot collide with them; the host sees
// it first, at list index 0.
constexpr ParamID kBypassId = 65536;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies a null-terminated UTF-16 text one unit at a time and puts '?' for any unit at or above
// 128. The result can then be compared with plain ASCII strings from the table.
std::string Narrow(const TChar* text) {
  std::string out;
  for (; *text; ++text)
    out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

// Reads float index of a parameter set from a state chunk at 12 + set * 864 + 4 * index. For
// example, index 5 of set 1 is at 12 + 864 + 20 = 896. The caller must keep that offset inside the
// vector.
float StateValue(const std::vector<uint8_t>& state, int index, int set = 0) {
  float v;
  std::memcpy(&v, state.data() + 12 + set * 864 + 4 * index, 4);
  return v;
}

// These helpers copy four bytes at a fixed offset in native byte order, with no check against the
// vector's size.
void PutF32(std::vector<uint8_t>& state, size_t offset, float v) {
  std::memcpy(state.data() + offset, &v, 4);
}
void PutU32(std::vector<uint8_t>& state, size_t offset, uint32_t v) {
  std::memcpy(state.data() + offset, &v, 4);
}
uint32_t GetU32(const std::vector<uint8_t>& state, size_t offset) {
  uint32_t v;
  std::memcpy(&v, state.data() + offset, 4);
  return v;
}

// Derives from LoadedPlugin so that plug, host, handler, factory and cid can be used directly.
// Each test gets a freshly opened plug-in, and Close runs even when a test fails.
class PluginModuleTest : public ::testing::Test, protected LoadedPlugin {
protected:
  PluginModuleTest() : LoadedPlugin(WindowsPath(QN_MODULE_PATH)) {}
  void SetUp() override { ASSERT_EQ(Open(), ""); }
  void TearDown() override { Close(); }

  // One block of stereo in and out (plus an optional side-chain bus) with optional changes.
  tresult Run(AudioBlock& block, IParameterChanges* changes = nullptr) {
    // Puts the changes pointer, which may be null, into the block's own ProcessData and calls
    // process directly. The caller must have started processing.
    ProcessData& data = block.Data();
    data.inputParameterChanges = changes;
    return plug.processor->process(data);
  }
};

// ---- Parameters and units ----------------------------------------------------------------

TEST_F(PluginModuleTest, ExposesBypassThenTheTableParameters) {
  // 217 is the bypass parameter plus the 216 table parameters.
  ASSERT_EQ(plug.controller->getParameterCount(), 217);
  ParameterInfo info;
  ASSERT_EQ(plug.controller->getParameterInfo(0, info), kResultOk);
  EXPECT_EQ(info.id, kBypassId);
  EXPECT_EQ(Narrow(info.title), "Bypass");
  EXPECT_EQ(info.flags, 0x10009);
  EXPECT_EQ(info.stepCount, 1);
  EXPECT_EQ(info.unitId, 0);

  // Table parameter i has ID i and appears at list index i + 1, behind the bypass parameter.
  for (int i = 0; i < qn::kParamCount; ++i) {
    SCOPED_TRACE(i);
    ifx::IParam expected;
    qn::ConfigureParameter(expected, i);
    ASSERT_EQ(plug.controller->getParameterInfo(i + 1, info), kResultOk);
    EXPECT_EQ(info.id, static_cast<ParamID>(i));
    EXPECT_EQ(Narrow(info.title), expected.GetName());
    EXPECT_EQ(Narrow(info.units), expected.GetLabel());
    const int32 steps =
        expected.Type() == ifx::IParam::kTypeDouble ? 0 : int32(expected.GetMax() - expected.GetMin());
    // A continuous parameter reports 0 steps. Any other parameter reports max minus min; a range
    // of 0 to 7, for example, would give 7.
    EXPECT_EQ(info.stepCount, steps);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, expected.GetDefault(true));
    EXPECT_EQ(info.unitId, 0);
    // List parameters carry an extra flag bit on top of the flag that every table parameter has.
    EXPECT_EQ(info.flags, expected.Type() == ifx::IParam::kTypeEnum ? 9 : 1);
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(info.id), expected.GetDefault(true));
  }
  // Index 217 is one past the end, and -1 is negative; both are refused.
  EXPECT_EQ(plug.controller->getParameterInfo(217, info), kInvalidArgument);
  EXPECT_EQ(plug.controller->getParameterInfo(-1, info), kInvalidArgument);
}

TEST_F(PluginModuleTest, ValueTextsComeFromTheTable) {
  String128 text;
  const ParamID freq = qn::BandParam(0, qn::kBandFrequency);
  ASSERT_EQ(plug.controller->getParamStringByValue(freq, 0.5, text), kResultOk);
  // Normalized 0.5 of the first band's frequency must read as the table would format it.
  EXPECT_EQ(Narrow(text), "663");
  ASSERT_EQ(plug.controller->getParamStringByValue(kBypassId, 0.0, text), kResultOk);
  EXPECT_EQ(Narrow(text), "off");
  ASSERT_EQ(plug.controller->getParamStringByValue(kBypassId, 1.0, text), kResultOk);
  EXPECT_EQ(Narrow(text), "on");
  // A NaN value still yields a text for the bypass parameter. Only the result code is checked, not
  // the text.
  EXPECT_EQ(plug.controller->getParamStringByValue(kBypassId, kNaN, text), kResultOk);
  // ID 300 is neither a table ID nor the bypass ID, so no text is given.
  EXPECT_EQ(plug.controller->getParamStringByValue(300, 0.5, text), kResultFalse);

  // Every parameter's text of a few values, and the text read back.
  for (int i = 0; i < qn::kParamCount; ++i) {
    ifx::IParam expected;
    qn::ConfigureParameter(expected, i);
    // Both ends of the range and one value between them.
    for (double x : {0.0, 0.37, 1.0}) {
      SCOPED_TRACE(testing::Message() << i << " at " << x);
      ifx::TextBuffer shown;
      expected.FormatValue(x, true, shown);
      ASSERT_EQ(plug.controller->getParamStringByValue(i, x, text), kResultOk);
      EXPECT_EQ(Narrow(text), shown.Get());
      // Starts at -1, so a call that never wrote back cannot pass by chance.
      ParamValue back = -1;
      ASSERT_EQ(plug.controller->getParamValueByString(i, text, back), kResultOk);
      // The value is compared with the table's own parse of the shown text, not with x. Formatting
      // rounds, so 0.37 need not survive the trip exactly.
      EXPECT_DOUBLE_EQ(back, expected.FractionOfValue(expected.ParseValueText(shown.Get())));
    }
  }
  // The normalized ends of the frequency range map to 20 and 22000 in plain units.
  EXPECT_DOUBLE_EQ(plug.controller->normalizedParamToPlain(freq, 0.0), 20.0);
  EXPECT_DOUBLE_EQ(plug.controller->normalizedParamToPlain(freq, 1.0), 22000.0);
}

TEST_F(PluginModuleTest, OneRootUnit) {
  ASSERT_NE(plug.units, nullptr);
  ASSERT_EQ(plug.units->getUnitCount(), 1);
  UnitInfo unit;
  ASSERT_EQ(plug.units->getUnitInfo(0, unit), kResultOk);
  EXPECT_EQ(unit.id, kRootUnitId);
  EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
  EXPECT_EQ(unit.programListId, kNoProgramListId);
  EXPECT_EQ(Narrow(unit.name), "Root");
  // An index past the list is refused, not thrown across the module boundary.
  EXPECT_EQ(plug.units->getUnitInfo(1, unit), kInvalidArgument);
  EXPECT_EQ(plug.units->getUnitInfo(-1, unit), kInvalidArgument);
}

TEST_F(PluginModuleTest, PresetNamesAreTheRecipes) {
  String128 name;
  for (int i = 0; i < qn::kRecipeCount; ++i) {
    // Program names are fetched from list 65537 by recipe index, in the order of the factory
    // recipes.
    ASSERT_EQ(plug.units->getProgramName(65537, i, name), kResultOk);
    EXPECT_EQ(Narrow(name), qn::GetFactoryRecipes()[i].name) << i;
  }
  // One index past the recipes still succeeds, but it gives an empty name.
  ASSERT_EQ(plug.units->getProgramName(65537, qn::kRecipeCount, name), kResultOk);
  EXPECT_EQ(Narrow(name), "");
  EXPECT_EQ(plug.units->getProgramName(kNoProgramListId, 0, name), kResultFalse);
}

TEST_F(PluginModuleTest, SetParamNormalizedRefusesUnknownIdsAndNonFiniteValues) {
  const ParamID gain = qn::BandParam(2, qn::kBandGain);
  // An unknown ID is refused, and reading it back gives 0.
  EXPECT_EQ(plug.controller->setParamNormalized(300, 0.5), kResultFalse);
  EXPECT_EQ(plug.controller->getParamNormalized(300), 0.0);
  ASSERT_EQ(plug.controller->setParamNormalized(gain, 0.75), kResultOk);
  for (double bad : {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(plug.controller->setParamNormalized(gain, bad), kResultFalse);
  // None of the three non-finite values replaced the 0.75 stored before them.
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(gain), 0.75);
  // Out-of-range finite values are accepted and clamped: 1.7 reads back as 1.0.
  ASSERT_EQ(plug.controller->setParamNormalized(gain, 1.7), kResultOk);
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(gain), 1.0);
  // The plug-in holds the value too, and the saved state stays loadable.
  const std::vector<uint8_t> state = plug.GetState();
  ASSERT_EQ(state.size(), size_t(kStateSize));
  // The parameter ID doubles as the index into the state set. Normalized 1.0 of this gain is
  // stored as 24 in plain units.
  EXPECT_FLOAT_EQ(StateValue(state, gain), 24.0f);
  EXPECT_EQ(plug.SetState(state), kResultOk);
}

TEST_F(PluginModuleTest, TerminateAndInitializeAgainKeepsOneSetOfParameters) {
  // After Terminate the controller lists no parameters.
  plug.Terminate();
  EXPECT_EQ(plug.controller->getParameterCount(), 0);
  ASSERT_TRUE(plug.Initialize(&host, &handler));
  // Initializing again gives 217 parameters, not a second set added to the first, and the unit and
  // bus counts are rebuilt too.
  EXPECT_EQ(plug.controller->getParameterCount(), 217);
  EXPECT_EQ(plug.units->getUnitCount(), 1);
  EXPECT_EQ(plug.component->getBusCount(kAudio, kInput), 2);
  EXPECT_EQ(plug.component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(plug.SetState(plug.GetState()), kResultOk);
}

TEST_F(PluginModuleTest, InstancesAreIndependent) {
  // A second instance from the same factory. It has no component handler.
  Instance other;
  ASSERT_TRUE(other.Create(factory, cid));
  ASSERT_TRUE(other.Initialize(&host, nullptr));
  const ParamID q = qn::BandParam(5, qn::kBandQ);
  ASSERT_EQ(plug.controller->setParamNormalized(q, 0.9), kResultOk);
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(q), 0.9);
  ifx::IParam expected;
  qn::ConfigureParameter(expected, q);
  EXPECT_DOUBLE_EQ(other.controller->getParamNormalized(q), expected.GetDefault(true));
  // The changed Q shows in one state and not in the other, so the instances share no parameter
  // storage.
  EXPECT_NE(plug.GetState(), other.GetState());
}

TEST_F(PluginModuleTest, MidiMappingAndChannelContext) {
  void* obj = nullptr;
  // The MIDI mapping is queried on the component, not on the controller.
  ASSERT_EQ(plug.component->queryInterface(IMidiMapping::iid, &obj), kResultOk);
  auto* mapping = static_cast<IMidiMapping*>(obj);
  ParamID id = 0;
  // No MIDI input, so no controller is mapped to a parameter that does not exist.
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, 7, id), kResultFalse);
  EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 7, id), kResultFalse);
  mapping->release();

  ASSERT_EQ(plug.component->queryInterface(ChannelContext::IInfoListener::iid, &obj), kResultOk);
  auto* listener = static_cast<ChannelContext::IInfoListener*>(obj);
  // A null attribute list is refused.
  EXPECT_EQ(listener->setChannelContextInfos(nullptr), kResultFalse);
  listener->release();
}

// ---- Buses -------------------------------------------------------------------------------

TEST_F(PluginModuleTest, DeclaresMainAuxAndOutputBuses) {
  ASSERT_EQ(plug.component->getBusCount(kAudio, kInput), 2);
  ASSERT_EQ(plug.component->getBusCount(kAudio, kOutput), 1);
  // No event buses in either direction.
  EXPECT_EQ(plug.component->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(plug.component->getBusCount(kEvent, kOutput), 0);
  // One expected audio bus: its direction, index, name, type and flags.
  struct Expect {
    BusDirection dir;
    int32 index;
    const char* name;
    BusType type;
    uint32 flags;
  };
  for (const Expect& e :
       {Expect{kInput, 0, "Main", kMain, BusInfo::kDefaultActive}, Expect{kInput, 1, "Aux", kAux, 0},
        Expect{kOutput, 0, "Output", kMain, BusInfo::kDefaultActive}}) {
    BusInfo info;
    ASSERT_EQ(plug.component->getBusInfo(kAudio, e.dir, e.index, info), kResultOk);
    EXPECT_EQ(Narrow(info.name), e.name);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, e.type);
    EXPECT_EQ(info.flags, e.flags);
    // Starts at 0 so that a call that never wrote the arrangement fails the check.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(plug.processor->getBusArrangement(e.dir, e.index, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
  }
}

TEST_F(PluginModuleTest, AcceptsOnlyArrangementsOfTheLayouts) {
  // Mono, stereo and a surround layout that the plug-in does not take.
  const SpeakerArrangement M = SpeakerArr::kMono, S = SpeakerArr::kStereo, Q = SpeakerArr::k51;
  struct Case {
    std::vector<SpeakerArrangement> ins, outs;
    tresult result;
  };
  // The accepted layouts have one or two inputs of mono or stereo, and one output whose width
  // matches the first input. Stereo into mono, mono into stereo, three inputs, two outputs, 5.1
  // and no inputs at all are refused.
  const Case cases[] = {
      {{M}, {M}, kResultTrue},     {{S}, {S}, kResultTrue},    {{M, M}, {M}, kResultTrue},
      {{M, S}, {M}, kResultTrue},  {{S, M}, {S}, kResultTrue}, {{S, S}, {S}, kResultTrue},
      {{S, S}, {M}, kResultFalse}, {{M}, {S}, kResultFalse},   {{S, S, S}, {S}, kResultFalse},
      {{S}, {S, S}, kResultFalse}, {{Q}, {Q}, kResultFalse},   {{}, {S}, kResultFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ins.size() << " in, " << c.outs.size() << " out");
    // The vectors are copied because setBusArrangements takes non-const pointers.
    auto ins = c.ins;
    auto outs = c.outs;
    EXPECT_EQ(
        plug.processor->setBusArrangements(ins.data(), int32(ins.size()), outs.data(), int32(outs.size())),
        c.result);
    // Only accepted layouts are read back.
    if (c.result != kResultTrue) continue;
    // The input bus count follows the accepted layout, so a one-input layout leaves a single input
    // bus.
    ASSERT_EQ(plug.component->getBusCount(kAudio, kInput), int32(ins.size()));
    for (size_t b = 0; b < ins.size(); ++b) {
      SpeakerArrangement arr = 0;
      ASSERT_EQ(plug.processor->getBusArrangement(kInput, int32(b), arr), kResultOk);
      EXPECT_EQ(arr, ins[b]);
    }
    SpeakerArrangement arr = 0;
    ASSERT_EQ(plug.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, outs[0]);
  }
}

// ---- Processing --------------------------------------------------------------------------

TEST_F(PluginModuleTest, ReportsLatencyTailAndSampleSizes) {
  EXPECT_EQ(plug.processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(plug.processor->canProcessSampleSize(kSample64), kResultTrue);
  // 2 is neither the 32-bit nor the 64-bit symbolic sample size.
  EXPECT_EQ(plug.processor->canProcessSampleSize(2), kResultFalse);
  ASSERT_TRUE(plug.Start(48000.0, 512));
  // At 48 kHz with 512-sample blocks the plug-in reports 4352 samples of latency and 6752 of tail.
  EXPECT_EQ(plug.processor->getLatencySamples(), 4352u);
  EXPECT_EQ(plug.processor->getTailSamples(), 6752u);
  // The latency never changed, so the host was never asked to restart for it.
  for (int32 flags : handler.restarts)
    EXPECT_EQ(flags & kLatencyChanged, 0);
  plug.Stop();
}

TEST_F(PluginModuleTest, ImpulseComesOutAfterTheLatency) {
  // The same check runs once with 32-bit and once with 64-bit buffers.
  for (int32 size : {int32(kSample32), int32(kSample64)}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(plug.Start(48000.0, 512, size));
    std::vector<double> left, right;
    for (int b = 0; b < 10; ++b) {
      AudioBlock block(size, 512, {2, 0}, {2});
      if (b == 0) {
        // A unit impulse at the first sample of both main input channels.
        block.SetIn(0, 0, 0, 1.0);
        block.SetIn(0, 1, 0, 1.0);
      }
      ASSERT_EQ(Run(block), kResultOk);
      for (int i = 0; i < 512; ++i) {
        left.push_back(block.OutSample(0, 0, i));
        right.push_back(block.OutSample(0, 1, i));
      }
    }
    // Finds the largest magnitude. The strict comparison keeps the first sample when two are
    // equal.
    for (const auto* out : {&left, &right}) {
      size_t peak = 0;
      for (size_t i = 0; i < out->size(); ++i)
        if (std::fabs((*out)[i]) > std::fabs((*out)[peak])) peak = i;
      // 10 blocks of 512 give 5120 samples, enough to hold the impulse after 4352 samples of
      // latency.
      EXPECT_EQ(peak, 4352u);
      EXPECT_NEAR((*out)[peak], 1.0, 1e-3);
    }
    plug.Stop();
  }
}

TEST_F(PluginModuleTest, RefusesBadProcessCalls) {
  ASSERT_TRUE(plug.Start(48000.0, 256));
  struct Case {
    const char* what;
    void (*spoil)(ProcessData&, AudioBlock&);
  };
  // Static, so that a lambda without captures can refer to it.
  static float* nullChannels[2] = {nullptr, nullptr};
  // Each case spoils exactly one field of an otherwise valid call.
  const Case cases[] = {
      {"too many samples", [](ProcessData& d, AudioBlock&) { d.numSamples = 257; }},
      {"negative samples", [](ProcessData& d, AudioBlock&) { d.numSamples = -1; }},
      {"three inputs", [](ProcessData& d, AudioBlock&) { d.numInputs = 3; }},
      {"negative inputs", [](ProcessData& d, AudioBlock&) { d.numInputs = -1; }},
      {"two outputs", [](ProcessData& d, AudioBlock&) { d.numOutputs = 2; }},
      {"null input array", [](ProcessData& d, AudioBlock&) { d.inputs = nullptr; }},
      {"null output array", [](ProcessData& d, AudioBlock&) { d.outputs = nullptr; }},
      {"sample size", [](ProcessData& d, AudioBlock&) { d.symbolicSampleSize = kSample64; }},
      {"three channels", [](ProcessData& d, AudioBlock& b) { b.inputs[0].numChannels = 3; }},
      {"negative channels", [](ProcessData& d, AudioBlock& b) { b.outputs[0].numChannels = -1; }},
      {"null channel list", [](ProcessData& d, AudioBlock& b) { b.outputs[0].channelBuffers32 = nullptr; }},
      {"null channel", [](ProcessData& d, AudioBlock& b) { b.inputs[1].channelBuffers32 = nullChannels; }},
  };
  ifx::IParam gain;
  const int gainIdx = qn::BandParam(0, qn::kBandGain);
  qn::ConfigureParameter(gain, gainIdx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both inputs have two channels, so the side-chain channels are checked too. The output is
    // pre-filled with 0.5 to show whether anything was written.
    AudioBlock block(kSample32, 256, {2, 2}, {2});
    for (int i = 0; i < 256; ++i)
      block.Out32(0, 0)[i] = 0.5f;
    ProcessData& data = block.Data();
    ParameterChanges changes;
    // A gain change that would show in the saved state if the refused call still took it.
    changes.Add(gainIdx, {{0, 1.0}});
    data.inputParameterChanges = &changes;
    c.spoil(data, block);
    EXPECT_EQ(plug.processor->process(data), kInvalidArgument);
    // Nothing was taken or written.
    EXPECT_EQ(block.Out32(0, 0)[0], 0.5f);
    // The state's gain is still the table default, so the changes were dropped along with the
    // call.
    EXPECT_FLOAT_EQ(StateValue(plug.GetState(), gainIdx), float(gain.GetDefault()));
  }
  plug.Stop();
}

TEST_F(PluginModuleTest, ParameterChangesTakeTheLastPoint) {
  ASSERT_TRUE(plug.Start(48000.0, 256));
  const int q = qn::BandParam(3, qn::kBandQ);
  const int gain = qn::BandParam(3, qn::kBandGain);
  const int freq = qn::BandParam(3, qn::kBandFrequency);
  ifx::IParam qParam, gainParam, freqParam;
  qn::ConfigureParameter(qParam, q);
  qn::ConfigureParameter(gainParam, gain);
  qn::ConfigureParameter(freqParam, freq);

  // A flush call (no samples, no buffers) still takes the changes.
  ParameterChanges changes;
  // Two points at offsets 0 and 100. Only the last point, 0.9, is taken.
  changes.Add(q, {{0, 0.2}, {100, 0.9}});
  // 1.7 is above range, so the stored gain becomes the parameter's maximum.
  changes.Add(gain, {{0, 1.7}});
  // The last point is NaN, so the whole change is dropped: the default stays, not 0.3.
  changes.Add(freq, {{0, 0.3}, {5, kNaN}});
  changes.Add(kBypassId, {{0, 1.0}});
  // An unknown ID is skipped without failing the call.
  changes.Add(70000, {{0, 0.5}});
  // No samples and no buffers, yet the changes are still applied.
  ProcessData flush;
  flush.numSamples = 0;
  flush.symbolicSampleSize = kSample32;
  flush.inputParameterChanges = &changes;
  ASSERT_EQ(plug.processor->process(flush), kResultOk);

  const std::vector<uint8_t> state = plug.GetState();
  ASSERT_EQ(state.size(), size_t(kStateSize));
  EXPECT_FLOAT_EQ(StateValue(state, q), float(qParam.FromNormalized(0.9)));
  EXPECT_FLOAT_EQ(StateValue(state, gain), float(gainParam.GetMax()));
  EXPECT_FLOAT_EQ(StateValue(state, freq), float(freqParam.GetDefault())); // NaN ignored
  // Offset 1748 holds the bypass word, which becomes 1 after the bypass change.
  EXPECT_EQ(GetU32(state, 1748), 1u);                                      // bypass word
  plug.Stop();
}

TEST_F(PluginModuleTest, MarksSilentOutputChannels) {
  ASSERT_TRUE(plug.Start(48000.0, 512));
  AudioBlock quiet(kSample32, 512, {2, 0}, {2});
  // Cleared beforehand, so the plug-in itself must set the bits.
  quiet.outputs[0].silenceFlags = 0;
  ASSERT_EQ(Run(quiet), kResultOk);
  // 3 has one bit set for each of the two output channels.
  EXPECT_EQ(quiet.outputs[0].silenceFlags, 3u);

  // Sound reaches the output after the latency: those blocks are not silent.
  uint64 flags = 3;
  // Stops at the first block that is not fully silent. 12 blocks of 512 give 6144 samples, more
  // than the 4352-sample latency.
  for (int b = 0; b < 12 && flags == 3; ++b) {
    AudioBlock block(kSample32, 512, {2, 0}, {2});
    for (int i = 0; i < 512; ++i)
      block.In32(0, 0)[i] = block.In32(0, 1)[i] = 0.25f;
    ASSERT_EQ(Run(block), kResultOk);
    flags = block.outputs[0].silenceFlags;
  }
  EXPECT_EQ(flags, 0u);
  plug.Stop();
}

TEST_F(PluginModuleTest, SetupRefusesABlockSizeItCannotHold) {
  ASSERT_TRUE(plug.Start(48000.0, 256));
  // A block size of int32 max cannot be held, so this set-up is refused.
  ProcessSetup huge{kRealtime, kSample32, std::numeric_limits<int32>::max(), 48000.0};
  EXPECT_EQ(plug.processor->setupProcessing(huge), kResultFalse);
  // 7 is not a symbolic sample size.
  ProcessSetup badSize{kRealtime, 7, 256, 48000.0};
  EXPECT_EQ(plug.processor->setupProcessing(badSize), kResultFalse);
  // The old set-up still holds: its block size works, a larger one is refused.
  AudioBlock fits(kSample32, 256, {2, 0}, {2});
  EXPECT_EQ(Run(fits), kResultOk);
  AudioBlock tooLong(kSample32, 4096, {2, 0}, {2});
  // 4096 samples exceed the 256 of the set-up that is still in force.
  EXPECT_EQ(Run(tooLong), kInvalidArgument);
  plug.Stop();
}

// ---- Activation and host bypass -------------------------------------------------------------

// Stereo noise in blocks of frames, the same sequence for every run.
std::vector<std::vector<float>> Noise(int32 frames, uint32_t seed) {
  // Two channels of frames samples each. The same seed always gives the same values.
  std::vector<std::vector<float>> x(2, std::vector<float>(size_t(frames)));
  for (auto& ch : x)
    for (float& v : ch) {
      // A linear congruential step on uint32_t, which wraps modulo 2^32.
      seed = seed * 1664525u + 1013904223u;
      // seed >> 8 is 0 to 2^24 - 1. Subtracting 2^23 centers it, and dividing by 2^25 scales it.
      // For example, 2^24 - 1 gives (2^23 - 1) / 2^25, just under 0.25.
      v = static_cast<float>(int32_t(seed >> 8) - (1 << 23)) / float(1 << 25); // about +-0.25
    }
  return x;
}

// One block of the given stereo input; returns the stereo output.
std::vector<std::vector<float>> RunNoise(Instance& plugin, const std::vector<std::vector<float>>& in,
                                         IParameterChanges* changes = nullptr) {
  const int32 frames = int32(in[0].size());
  // One stereo input bus and one stereo output bus of the input's length, with 32-bit samples.
  AudioBlock block(kSample32, frames, {2}, {2});
  for (int c = 0; c < 2; ++c)
    std::memcpy(block.In32(0, c), in[size_t(c)].data(), sizeof(float) * size_t(frames));
  ProcessData& data = block.Data();
  data.inputParameterChanges = changes;
  // EXPECT, not ASSERT, because this helper returns a value.
  EXPECT_EQ(plugin.processor->process(data), kResultOk);
  return {std::vector<float>(block.Out32(0, 0), block.Out32(0, 0) + frames),
          std::vector<float>(block.Out32(0, 1), block.Out32(0, 1) + frames)};
}

// A block longer than the latency plus a kernel's rebuild: an old kernel would show in it.
constexpr int32 kLongBlock = 16384;

// Values that shape the linear-phase kernel: a boost, a cut and a high pass.
void SetShapingValues(IEditController* controller, double phase) {
  // Parameter 0 is set to the given phase value before the band values.
  ASSERT_EQ(controller->setParamNormalized(0, phase), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(qn::BandParam(0, qn::kBandGain), 0.875), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(qn::BandParam(1, qn::kBandQ), 0.8), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(qn::BandParam(2, qn::kBandGain), 0.1), kResultOk);
  ASSERT_EQ(controller->setParamNormalized(qn::BandParam(3, qn::kBandType), 3 / 7.0), kResultOk);
}

TEST_F(PluginModuleTest, FirstBlockAfterActivationPlaysTheValuesSetWhileInactive) {
  // The block that is compared. The earlier run uses a different seed, so any leftover history
  // would change the output.
  const auto noise = Noise(kLongBlock, 7);
  enum Path { kReactivate, kProcessingOffAndOn };
  for (double phase : {1.0, 0.0})
    for (double rate : {44100.0, 48000.0})
      for (Path path : {kReactivate, kProcessingOffAndOn}) {
        SCOPED_TRACE(testing::Message() << "phase " << phase << " at " << rate << " path " << path);
        // This instance played the defaults, then the values change while it does not process.
        ASSERT_EQ(plug.controller->setParamNormalized(0, phase), kResultOk);
        ASSERT_TRUE(plug.Start(rate, kLongBlock));
        RunNoise(plug, Noise(kLongBlock, 3));
        // Two ways to be inactive while the values change: a full Stop and Start, or only
        // setProcessing off and on.
        if (path == kReactivate) {
          plug.Stop();
          SetShapingValues(plug.controller, phase);
          ASSERT_TRUE(plug.Start(rate, kLongBlock));
        } else {
          ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
          SetShapingValues(plug.controller, phase);
          ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
        }
        // The first block after coming back. It must already use the values set while inactive.
        const auto played = RunNoise(plug, noise);
        plug.Stop();

        // The reference is a new instance given the same values before its first start.
        Instance fresh;
        ASSERT_TRUE(fresh.Create(factory, cid));
        ASSERT_TRUE(fresh.Initialize(&host, nullptr));
        SetShapingValues(fresh.controller, phase);
        ASSERT_TRUE(fresh.Start(rate, kLongBlock));
        const auto expected = RunNoise(fresh, noise);
        fresh.Stop();
        // Sample for sample and bit for bit. Any old kernel or leftover history would show within
        // the long block.
        for (int c = 0; c < 2; ++c)
          for (int32 t = 0; t < kLongBlock; ++t)
            ASSERT_EQ(played[size_t(c)][size_t(t)], expected[size_t(c)][size_t(t)])
                << "channel " << c << " at " << t;
        // Back to the defaults for the next case.
        plug.Release();
        // The fixture's plug is recreated so that the next case starts from the defaults.
        ASSERT_TRUE(plug.Create(factory, cid));
        ASSERT_TRUE(plug.Initialize(&host, &handler));
      }
}

TEST_F(PluginModuleTest, ARepeatedStartOrStopWhilePlayingChangesNothing) {
  const auto first = Noise(kLongBlock, 5), second = Noise(kLongBlock, 6);
  ASSERT_TRUE(plug.Start(48000.0, kLongBlock));
  RunNoise(plug, first);
  // setProcessing(true) while already processing must not reset anything.
  ASSERT_EQ(plug.processor->setProcessing(true), kResultOk); // already processing
  const auto played = RunNoise(plug, second);
  plug.Stop();

  Instance fresh;
  ASSERT_TRUE(fresh.Create(factory, cid));
  ASSERT_TRUE(fresh.Initialize(&host, nullptr));
  ASSERT_TRUE(fresh.Start(48000.0, kLongBlock));
  RunNoise(fresh, first);
  // A fresh instance that processed the same two blocks with no extra call in between.
  const auto expected = RunNoise(fresh, second);
  fresh.Stop();
  for (int c = 0; c < 2; ++c)
    for (int32 t = 0; t < kLongBlock; ++t)
      ASSERT_EQ(played[size_t(c)][size_t(t)], expected[size_t(c)][size_t(t)])
          << "channel " << c << " at " << t;

  // A stop repeated after the plug-in stopped is no second reset: the next start plays as usual.
  ASSERT_TRUE(plug.Start(48000.0, kLongBlock));
  // The second setProcessing(false) comes after processing has already stopped.
  ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
  ASSERT_EQ(plug.processor->setProcessing(false), kResultOk);
  ASSERT_EQ(plug.processor->setProcessing(true), kResultOk);
  RunNoise(plug, first);
  const auto again = RunNoise(plug, second);
  plug.Stop();
  // The run after the restart matches a fresh run, so the single reset happened at the real stop
  // or start and nothing more.
  EXPECT_EQ(again, expected);
}

TEST_F(PluginModuleTest, UnderTheHostBypassTheOutputIsTheDryInputExactlyTheLatencyLate) {
  const ParamID gain = qn::BandParam(0, qn::kBandGain);
  // Full gain on the first band and parameter 0 at 1.0: the wet path would differ clearly from the
  // dry input.
  ASSERT_EQ(plug.controller->setParamNormalized(gain, 1.0), kResultOk);
  ASSERT_EQ(plug.controller->setParamNormalized(0, 1.0), kResultOk); // linear phase too
  const int32 block = 1024, blocks = 7;
  ASSERT_TRUE(plug.Start(48000.0, block));
  ParameterChanges on;
  on.Add(kBypassId, {{0, 1.0}});
  // Bypass and the same gain arrive together in the first block.
  on.Add(gain, {{0, 1.0}});
  std::vector<float> in, out;
  for (int b = 0; b < blocks; ++b) {
    const auto x = Noise(block, 11 + b);
    // The changes go only with the first block.
    const auto y = RunNoise(plug, x, b == 0 ? &on : nullptr);
    in.insert(in.end(), x[0].begin(), x[0].end());
    out.insert(out.end(), y[0].begin(), y[0].end());
  }
  plug.Stop();
  for (size_t t = 0; t < out.size(); ++t) {
    // 7 blocks of 1024 give 7168 samples. The first 4352 outputs must be exactly zero, then input
    // t - 4352. Only the left channel is checked.
    const float dry = t < 4352 ? 0.0f : in[t - 4352];
    ASSERT_EQ(out[t], dry) << t;
  }
}

// ---- State -------------------------------------------------------------------------------

TEST_F(PluginModuleTest, DefaultStateIsTheChunkAndABypassWord) {
  const std::vector<uint8_t> state = plug.GetState();
  ASSERT_EQ(state.size(), size_t(kStateSize));
  // Four magic bytes, then version 1 at offset 4 and the parameter count 216 at offset 8.
  EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "KHOB");
  EXPECT_EQ(GetU32(state, 4), 1u);
  EXPECT_EQ(GetU32(state, 8), 216u);
  // The bypass word is 0 by default.
  EXPECT_EQ(GetU32(state, 1748), 0u);
  const qn::ParamSet defaults = qn::DefaultParamSet();
  for (int i = 0; i < qn::kParamCount; ++i)
    EXPECT_EQ(StateValue(state, i), defaults[i]) << i;
}

TEST_F(PluginModuleTest, StateRoundTripsIntoAnotherInstance) {
  const ParamID gain = qn::BandParam(1, qn::kBandGain);
  const ParamID type = qn::BandParam(1, qn::kBandType);
  ASSERT_EQ(plug.controller->setParamNormalized(gain, 0.8), kResultOk);
  ASSERT_EQ(plug.controller->setParamNormalized(type, 1.0), kResultOk);
  ParameterChanges bypass;
  // Bypass reaches the plug-in only through a process call, so the state will hold it.
  bypass.Add(kBypassId, {{0, 1.0}});
  ASSERT_TRUE(plug.Start(48000.0, 64));
  ProcessData flush;
  flush.inputParameterChanges = &bypass;
  // A default ProcessData carries the change as a flush, with no samples.
  ASSERT_EQ(plug.processor->process(flush), kResultOk);
  plug.Stop();
  const std::vector<uint8_t> saved = plug.GetState();
  ASSERT_EQ(saved.size(), size_t(kStateSize));

  Instance other;
  ASSERT_TRUE(other.Create(factory, cid));
  ASSERT_TRUE(other.Initialize(&host, nullptr));
  // Delivered three bytes at a time.
  ASSERT_EQ(other.SetState(saved, 3), kResultOk);
  // The reloaded state saves back byte for byte, even though it was read three bytes at a time.
  EXPECT_EQ(other.GetState(), saved);
  // The chunk holds f32 values.
  EXPECT_NEAR(other.controller->getParamNormalized(gain), plug.controller->getParamNormalized(gain), 1e-6);
  // Set 1.0 is the top of the list and survives the trip exactly.
  EXPECT_DOUBLE_EQ(other.controller->getParamNormalized(type), 1.0);
  EXPECT_DOUBLE_EQ(other.controller->getParamNormalized(kBypassId), 1.0);
}

TEST_F(PluginModuleTest, RefusesEveryCorruptedStateAndChangesNothing) {
  ASSERT_EQ(plug.controller->setParamNormalized(qn::BandParam(0, qn::kBandGain), 0.6), kResultOk);
  const std::vector<uint8_t> good = plug.GetState();
  ASSERT_EQ(good.size(), size_t(kStateSize));
  // Start of the second parameter set, 12 + 864 = 876.
  const size_t other = 12 + 864;
  // The offsets are those of band 2's type and frequency in the current set.
  const size_t typeOffset = 12 + 4 * qn::BandParam(2, qn::kBandType);
  const size_t freqOffset = 12 + 4 * qn::BandParam(2, qn::kBandFrequency);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Copies the good chunk and applies one change to it.
  auto with = [&](auto change) {
    std::vector<uint8_t> s = good;
    change(s);
    return s;
  };
  // Each case breaks exactly one rule: the length must be 1752, then the header fields, the three
  // trailing words and the value ranges. The other set is checked too.
  const Case cases[] = {
      {"chunk without bypass word", std::vector<uint8_t>(good.begin(), good.begin() + 1748)},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"one byte long", with([](auto& s) { s.push_back(0); })},
      {"empty", {}},
      {"magic", with([](auto& s) { s[0] = 'X'; })},
      {"version", with([](auto& s) { PutU32(s, 4, 2); })},
      {"count", with([](auto& s) { PutU32(s, 8, 215); })},
      {"recipe index", with([](auto& s) { PutU32(s, 1740, 32); })},
      {"A/B flag", with([](auto& s) { PutU32(s, 1744, 2); })},
      {"bypass word", with([](auto& s) { PutU32(s, 1748, 2); })},
      {"band type off its grid", with([&](auto& s) { PutF32(s, typeOffset, 2.5f); })},
      {"frequency below range", with([&](auto& s) { PutF32(s, freqOffset, 19.9f); })},
      {"NaN in current set", with([&](auto& s) { PutF32(s, freqOffset, float(kNaN)); })},
      {"NaN in other set", with([&](auto& s) { PutF32(s, other + 4 * 20, float(kNaN)); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused state must leave the plug-in exactly as before. That means the whole chunk is
    // validated before any value is taken.
    EXPECT_EQ(plug.SetState(c.bytes), kResultFalse);
    EXPECT_EQ(plug.GetState(), good);
  }
  // Null streams are refused on both load and save.
  EXPECT_EQ(plug.component->setState(nullptr), kResultFalse);
  EXPECT_EQ(plug.component->getState(nullptr), kResultFalse);
}

TEST_F(PluginModuleTest, GetStateFailsWhenTheStreamTakesNothing) {
  MemoryStream stream;
  // A stream that refuses every write.
  stream.failWrites = true;
  EXPECT_EQ(plug.component->getState(&stream), kResultFalse);
  // getState gives up after the first failed write instead of trying the remaining fields.
  EXPECT_EQ(stream.writeCalls, 1);
}

// The whole order a host goes through, from loading the module to unloading it.
// ---- Editor view -----------------------------------------------------------------------------

TEST_F(PluginModuleTest, EditorViewReportsTheEditorSizeAndLimits) {
  // Only the editor view type gives a view.
  EXPECT_EQ(plug.controller->createView("settings"), nullptr);
  IPlugView* view = plug.controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultOk);
  EXPECT_EQ(view->canResize(), kResultOk);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), kResultOk);
  // The default size is 1180 by 800.
  EXPECT_EQ(size.right - size.left, 1180);
  EXPECT_EQ(size.bottom - size.top, 800);
  // Only sizes the editor fills: here the smallest scale, 0.85.
  ViewRect tiny(0, 0, 5, 5);
  // 5 by 5 is raised to the smallest scale: 1180 * 0.85 = 1003 and 800 * 0.85 = 680.
  ASSERT_EQ(view->checkSizeConstraint(&tiny), kResultOk);
  EXPECT_EQ(tiny.right, 1003);
  EXPECT_EQ(tiny.bottom, 680);
  // The test expects a null parent on another platform type to be answered with kResultOk.
  EXPECT_EQ(view->attached(nullptr, kPlatformTypeNSView), kResultOk);
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
}

TEST_F(PluginModuleTest, EditorOpensInTheHostWindowAndFollowsItsSize) {
  // Kept to the end of the process: under Wine without a window manager, destroying a shown
  // top-level window waits for the X server.
  static HWND parent =
      CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 1600,
                      1000, nullptr, nullptr, nullptr, nullptr);
  // static, so the window is created once for the whole process and is never destroyed.
  ASSERT_NE(parent, nullptr);
  PlugFrame frame;
  IPlugView* view = plug.controller->createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  // The frame records every resize request the view sends to the host.
  ASSERT_EQ(view->setFrame(&frame), kResultTrue);
  // The same view is attached, resized and removed twice. The second round checks that the size
  // carries over.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(view->attached(parent, kPlatformTypeHWND), kResultOk);
    // The editor's window must be the host window's first child.
    HWND child = GetWindow(parent, GW_CHILD);
    ASSERT_NE(child, nullptr);
    RECT r{};
    GetClientRect(child, &r);
    if (round == 0) {
      EXPECT_EQ(r.right, 1180);
      EXPECT_EQ(r.bottom, 800);
      // The editor keeps its proportions inside the host's view (the largest scale that fits).
      ViewRect wider(0, 0, 1400, 900);
      // 900 / 800 = 1.125 fits and 1400 / 1180 does not limit it, so the width is 1180 * 1.125 =
      // 1327.5, shown as 1328.
      ASSERT_EQ(view->onSize(&wider), kResultOk);
      GetClientRect(child, &r);
      EXPECT_EQ(r.right, 1328);
      EXPECT_EQ(r.bottom, 900);
      ViewRect size;
      ASSERT_EQ(view->getSize(&size), kResultOk);
      // getSize reports the host's rectangle, not the editor's scaled one.
      EXPECT_EQ(size.right, 1400);
      EXPECT_EQ(size.bottom, 900);
      // No request is sent while the editor fits the size the host gave.
      EXPECT_TRUE(frame.requests.empty());
    } else {
      // Reopened as it was closed, and the host is asked for that size.
      EXPECT_EQ(r.right, 1328);
      EXPECT_EQ(r.bottom, 900);
      // On reattach the editor asks the host once for its last size.
      ASSERT_EQ(frame.requests.size(), 1u);
      EXPECT_EQ(frame.requests[0].second.right, 1328);
      EXPECT_EQ(frame.requests[0].second.bottom, 900);
      // Beyond the largest scale (1.5) the editor asks the host for the size it can fill.
      ViewRect huge(0, 0, 3000, 2000);
      // 3000 by 2000 would exceed scale 1.5, so the editor is capped at 1180 * 1.5 = 1770 by 800 *
      // 1.5 = 1200 and asks the host for that.
      ASSERT_EQ(view->onSize(&huge), kResultOk);
      ASSERT_EQ(frame.requests.size(), 2u);
      EXPECT_EQ(frame.requests[1].second.right, 1770);
      EXPECT_EQ(frame.requests[1].second.bottom, 1200);
      ViewRect size;
      ASSERT_EQ(view->getSize(&size), kResultOk);
      EXPECT_EQ(size.right, 1770);
      EXPECT_EQ(size.bottom, 1200);
      GetClientRect(child, &r);
      EXPECT_EQ(r.right, 1770);
      EXPECT_EQ(r.bottom, 1200);
    }
    EXPECT_EQ(view->removed(), kResultOk);
    // removed destroys the editor's child window.
    EXPECT_FALSE(IsWindow(child));
  }
  // The frame is detached before the view is released.
  view->setFrame(nullptr);
  view->release();
}

TEST(PluginModuleSession, FromLoadToUnload) {
  // No fixture here: the test handles loading, factory, instance and unloading itself.
  Module module(WindowsPath(QN_MODULE_PATH));
  ASSERT_TRUE(module.Loaded());
  ASSERT_TRUE(module.InitDll());
  IPluginFactory* factory = module.GetFactory();
  ASSERT_NE(factory, nullptr);
  PClassInfo c;
  // The first class the factory lists is used.
  ASSERT_EQ(factory->getClassInfo(0, &c), kResultOk);
  HostApplication host;
  ComponentHandler handler;
  {
    Instance plug;
    ASSERT_TRUE(plug.Create(factory, c.cid));
    ASSERT_TRUE(plug.Initialize(&host, &handler));
    // The aux input is not active by default, so it is switched on here.
    ASSERT_EQ(plug.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo}, outs[1] = {SpeakerArr::kStereo};
    ASSERT_EQ(plug.processor->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    ASSERT_EQ(plug.controller->getParameterCount(), 217);
    ASSERT_EQ(plug.units->getUnitCount(), 1);
    const std::vector<uint8_t> state = plug.GetState();
    ASSERT_EQ(plug.SetState(state), kResultOk);
    // 64-bit samples at 44.1 kHz, with 1024-sample blocks.
    ASSERT_TRUE(plug.Start(44100.0, 1024, kSample64));
    for (int b = 0; b < 6; ++b) {
      AudioBlock block(kSample64, 1024, {2, 2}, {2});
      // A unit impulse at sample 3 of the first block, left channel only.
      if (b == 0) block.SetIn(0, 0, 3, 1.0);
      ParameterChanges changes;
      // Mix is set to 1.0 in every block.
      changes.Add(qn::kMix, {{0, 1.0}});
      ProcessData& data = block.Data();
      data.inputParameterChanges = &changes;
      ASSERT_EQ(plug.processor->process(data), kResultOk);
      if (b == 4) { // 4352 + 3 = 4 * 1024 + 259
        EXPECT_NEAR(block.OutSample(0, 0, 259), 1.0, 1e-3);
        EXPECT_NEAR(block.OutSample(0, 0, 258), 0.0, 1e-3);
      }
    }
    plug.Stop();
    plug.Release(); // terminate, then every interface
  }
  // Every instance has been released, so this drops the last reference to the factory.
  EXPECT_EQ(factory->release(), 0u);
  // The module is unloaded only after the factory is gone.
  EXPECT_TRUE(module.ExitDll());
}

} // namespace
