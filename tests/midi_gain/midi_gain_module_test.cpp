// MidiGain as its own module, driven only through the VST3 interfaces: the framework's paths for
// plug-ins with MIDI, their own state and presets, and a bypass the processor does itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/vst3/vst3_host.h"

using namespace vst3host;

namespace {

// These are the ids the module exposes: the plug-in's own parameters at 0..2, then bypass and
// program change, then the controllers from 65538 on.
constexpr ParamID kGain = 0, kEchoDelay = 1, kTitles = 2, kBypassId = 65536, kProgramId = 65537;
constexpr ParamID kFirstController = 65538;
// The block size equals the latency, so one block's output is exactly the previous block's input
// after processing.
constexpr int32 kLatency = 32, kBlock = 32;

// Only the low byte of each character is kept, which is enough to compare the ASCII names used
// here.
std::string Narrow(const TChar* text) {
  std::string out;
  for (; *text; ++text)
    out += static_cast<char>(*text);
  return out;
}

Event NoteOn(int32 offset, int16 pitch, float velocity) {
  Event e{};
  e.type = Event::kNoteOnEvent;
  e.sampleOffset = offset;
  // The fields are channel 0, the pitch, tuning 0, the velocity, length 0 and note id -1.
  e.noteOn = NoteOnEvent{0, pitch, 0.0f, velocity, 0, -1};
  return e;
}

Event SysEx(int32 offset, const std::vector<uint8>& bytes) {
  Event e{};
  e.type = Event::kDataEvent;
  e.sampleOffset = offset;
  // The event points into bytes, so the vector must stay alive until the block has been processed.
  e.data = DataEvent{static_cast<uint32>(bytes.size()), DataEvent::kMidiSysEx, bytes.data()};
  return e;
}

class MidiGainModule : public ::testing::Test, protected LoadedPlugin {
protected:
  MidiGainModule() : LoadedPlugin(WindowsPath(QN_MODULE_PATH)) {}
  // An empty string from LoadedPlugin::Open means the class was created and set up.
  void Open(int32 classIndex = 0) { ASSERT_EQ(LoadedPlugin::Open(classIndex), ""); }
  void TearDown() override { Close(); }

  // One block of constant stereo input 1.0; returns output channel 0.
  std::vector<double> Run(EventList* in = nullptr, EventList* out = nullptr,
                          IParameterChanges* changes = nullptr, double input = 1.0) {
    AudioBlock block(kSample32, kBlock, {2}, {2});
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i)
        block.SetIn(0, c, i, input);
    ProcessData& data = block.Data();
    data.inputEvents = in;
    data.outputEvents = out;
    data.inputParameterChanges = changes;
    // Output channel 0 is read back only after process has returned.
    EXPECT_EQ(plug.processor->process(data), kResultOk);
    std::vector<double> y;
    for (int i = 0; i < kBlock; ++i)
      y.push_back(block.OutSample(0, 0, i));
    return y;
  }
};

TEST_F(MidiGainModule, MidiInputGetsAnEventBusAndTheControllerBlock) {
  Open();
  ASSERT_EQ(plug.component->getBusCount(kEvent, kInput), 1);
  ASSERT_EQ(plug.component->getBusCount(kEvent, kOutput), 1);
  BusInfo bus;
  ASSERT_EQ(plug.component->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
  EXPECT_EQ(Narrow(bus.name), "MIDI Input");
  EXPECT_EQ(bus.channelCount, 1);
  ASSERT_EQ(plug.component->getBusInfo(kEvent, kOutput, 0, bus), kResultOk);
  EXPECT_EQ(Narrow(bus.name), "MIDI Output");

  // Bypass, three parameters, the program change, 130 controllers.
  ASSERT_EQ(plug.controller->getParameterCount(), 1 + 3 + 1 + 130);
  ASSERT_EQ(plug.units->getUnitCount(), 4);
  UnitInfo cc, ch;
  ASSERT_EQ(plug.units->getUnitInfo(2, cc), kResultOk);
  ASSERT_EQ(plug.units->getUnitInfo(3, ch), kResultOk);
  EXPECT_EQ(Narrow(cc.name), "MIDI CCs");
  EXPECT_EQ(cc.parentUnitId, kRootUnitId);
  EXPECT_EQ(Narrow(ch.name), "CH1");
  EXPECT_EQ(ch.parentUnitId, cc.id);

  const struct {
    int32 index;
    ParamID id;
    const char* title;
    double def;
  } rows[] = {{5, kFirstController, "Bank Select", 0.0},
              {12, kFirstController + 7, "Volume", 0.0},
              {133, kFirstController + 128, "Channel Aftertouch", 0.0},
              {134, kFirstController + 129, "Pitch Bend", 0.5}};
  for (const auto& r : rows) {
    ParameterInfo info;
    ASSERT_EQ(plug.controller->getParameterInfo(r.index, info), kResultOk) << r.title;
    EXPECT_EQ(info.id, r.id);
    EXPECT_EQ(Narrow(info.title), r.title);
    EXPECT_EQ(info.defaultNormalizedValue, r.def) << r.title;
    EXPECT_EQ(info.unitId, ch.id) << r.title;
  }

  IMidiMapping* mapping = nullptr;
  ASSERT_EQ(plug.controller->queryInterface(IMidiMapping::iid, reinterpret_cast<void**>(&mapping)),
            kResultOk);
  ParamID id = 0;
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, 7, id), kResultOk);
  EXPECT_EQ(id, kFirstController + 7);
  ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, kPitchBend, id), kResultOk);
  EXPECT_EQ(id, kFirstController + 129);
  // Only bus 0, channel 0 has mappings; other buses and channels give kResultFalse.
  EXPECT_EQ(mapping->getMidiControllerAssignment(1, 0, 7, id), kResultFalse);
  EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, 7, id), kResultFalse);
  mapping->release();
}

TEST_F(MidiGainModule, NotesAndSysExReachThePluginInOrderAtTheirOffsets) {
  Open();
  ASSERT_TRUE(plug.Start(48000.0, kBlock));
  const std::vector<uint8> quarter = {0xF0, 0x7D, 0x01, 32, 0xF7};
  EventList in;
  in.events = {NoteOn(4, 60, 64 / 127.0f), SysEx(8, quarter), NoteOn(12, 61, 1.0f), NoteOn(20, 62, 1.0f),
               SysEx(20, quarter)}; // at one offset the later message wins
  // This first block only fills the delay line with the processed input.
  Run(&in);
  const std::vector<double> y = Run(); // the block above, 32 samples late
  for (int t = 0; t < kBlock; ++t) {
    // The trace is: 1 until offset 4; 64/127 from the note-on; 32/127 from the SysEx at 8; 1 from
    // the note-on at 12. At offset 20 the note-on sets 1, then the SysEx queued after it sets
    // 32/127.
    const double level = t < 4 ? 1.0 : t < 8 ? 64 / 127.0 : t < 12 ? 32 / 127.0 : t < 20 ? 1.0 : 32 / 127.0;
    EXPECT_FLOAT_EQ(y[t], level) << t;
  }
  plug.Stop();
}

// A host sends controllers, aftertouch and pitch bend as changes of the mapped parameters; the
// plug-in hears them as MIDI (it sends every message on), merged with the notes by offset.
TEST_F(MidiGainModule, MappedControllerChangesReachThePluginAsMidiInOrder) {
  Open();
  ASSERT_TRUE(plug.Start(48000.0, kBlock));
  ParameterChanges changes;
  // 100/127 normalized maps back to controller value 100.
  changes.Add(kFirstController + 7, {{5, 100 / 127.0}, {20, 0.0}});
  changes.Add(kFirstController + kPitchBend, {{12, 0.5}, {31, 1.0}});
  changes.Add(kFirstController + kAfterTouch, {{0, 1.0}});
  EventList in, out;
  // The softest note-on stays a note-on (velocity 0 would end the note).
  in.events = {NoteOn(0, 60, 1.0f), NoteOn(12, 61, 1.0f), NoteOn(31, 62, 0.002f)};
  Run(&in, &out, &changes);

  struct Expected {
    int32 offset;
    int32 type;
    int32 number; // pitch or controller
    int32 value, value2;
  };
  // At the same offset, the controller messages come before the note. Pitch bend 0.5 becomes
  // 0x2000, split into 7-bit halves as low 0 and high 64 (64 × 128 = 8192); 1.0 becomes 127/127,
  // that is 16383.
  const Expected expected[] = {
      {0, Event::kLegacyMIDICCOutEvent, kAfterTouch, 127, 0},
      {0, Event::kNoteOnEvent, 60, 127, 0},
      {5, Event::kLegacyMIDICCOutEvent, 7, 100, 0},
      {12, Event::kLegacyMIDICCOutEvent, kPitchBend, 0, 64}, // the centre, 0x2000
      {12, Event::kNoteOnEvent, 61, 127, 0},
      {20, Event::kLegacyMIDICCOutEvent, 7, 0, 0},
      {31, Event::kLegacyMIDICCOutEvent, kPitchBend, 127, 127},
      {31, Event::kNoteOnEvent, 62, 1, 0},
  };
  ASSERT_EQ(out.events.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Event& e = out.events[i];
    const Expected& x = expected[i];
    EXPECT_EQ(e.sampleOffset, x.offset) << i;
    ASSERT_EQ(e.type, x.type) << i;
    if (e.type == Event::kNoteOnEvent) {
      EXPECT_EQ(e.noteOn.pitch, x.number) << i;
      EXPECT_EQ(std::lround(e.noteOn.velocity * 127), x.value) << i;
    } else {
      EXPECT_EQ(e.midiCCOut.channel, 0) << i;
      EXPECT_EQ(e.midiCCOut.controlNumber, x.number) << i;
      EXPECT_EQ(e.midiCCOut.value, x.value) << i;
      EXPECT_EQ(e.midiCCOut.value2, x.value2) << i;
    }
  }
  plug.Stop();
}

TEST_F(MidiGainModule, MidiOutputLeavesThroughTheEventBusAcrossBlocks) {
  Open();
  // Echo Delay spans 0..1000 samples, so 50/1000 normalized is 50 samples. The same value is also
  // sent as a change in the first block so that the processor has it.
  ASSERT_EQ(plug.controller->setParamNormalized(kEchoDelay, 50 / 1000.0), kResultOk);
  ASSERT_TRUE(plug.Start(48000.0, kBlock));
  ParameterChanges echo;
  echo.Add(kEchoDelay, {{0, 50 / 1000.0}});
  EventList in, first, second, third;
  in.events = {NoteOn(10, 60, 1.0f), NoteOn(3, 64, 0.5f)}; // queued in offset order
  Run(&in, &first, &echo);
  Run(nullptr, &second);
  Run(nullptr, &third);
  // The first block holds only the two note-ons; their note-offs fall past its end.
  ASSERT_EQ(first.events.size(), 2u);
  EXPECT_EQ(first.events[0].type, Event::kNoteOnEvent);
  EXPECT_EQ(first.events[0].sampleOffset, 3);
  EXPECT_EQ(first.events[0].noteOn.pitch, 64);
  EXPECT_EQ(first.events[1].sampleOffset, 10);
  EXPECT_EQ(first.events[1].noteOn.pitch, 60);
  EXPECT_FLOAT_EQ(first.events[1].noteOn.velocity, 1.0f);
  // The note-offs 50 samples later: 53 and 60, that is 21 and 28 in the next block.
  ASSERT_EQ(second.events.size(), 2u);
  EXPECT_EQ(second.events[0].type, Event::kNoteOffEvent);
  EXPECT_EQ(second.events[0].sampleOffset, 21);
  EXPECT_EQ(second.events[0].noteOff.pitch, 64);
  EXPECT_EQ(second.events[1].sampleOffset, 28);
  // Nothing is left for a third block, so each delayed note-off is sent exactly once.
  EXPECT_TRUE(third.events.empty());
  plug.Stop();
}

TEST_F(MidiGainModule, BypassedByTheProcessorTheInputPassesLateByTheLatency) {
  Open();
  // Gain spans 0..2 linearly, so 0.25 normalized is a gain of 0.5.
  ASSERT_EQ(plug.controller->setParamNormalized(kGain, 0.25), kResultOk); // x0.5
  ASSERT_TRUE(plug.Start(48000.0, kBlock));
  ASSERT_EQ(plug.processor->getLatencySamples(), uint32(kLatency));
  ParameterChanges gain, on, off;
  gain.Add(kGain, {{0, 0.25}});
  on.Add(kBypassId, {{0, 1.0}});
  off.Add(kBypassId, {{0, 0.0}});
  Run(nullptr, nullptr, &gain, 1.0);
  // This block's output is the previous block's input 1.0 scaled by 0.5.
  EXPECT_EQ(Run(nullptr, nullptr, nullptr, 1.0), std::vector<double>(kBlock, 0.5));
  // Bypassed: silence for the latency, then the input itself.
  EXPECT_EQ(Run(nullptr, nullptr, &on, 0.75), std::vector<double>(kBlock, 0.0));
  // The 0.75 fed in during the first bypassed block comes out unscaled one block later.
  EXPECT_EQ(Run(nullptr, nullptr, nullptr, 0.25), std::vector<double>(kBlock, 0.75));
  std::vector<uint8_t> state = plug.GetState();
  // The state is three 8-byte values plus a 4-byte bypass word, 28 bytes in all; byte 24 is the
  // first byte of that word.
  ASSERT_EQ(state.size(), 3u * 8 + 4);
  EXPECT_EQ(state.back(), 0);
  EXPECT_EQ(state[24], 1); // the bypass word
  // Stopped and started again while bypassed: silence for the latency, not audio from before.
  plug.Stop();
  ASSERT_TRUE(plug.Start(48000.0, kBlock));
  EXPECT_EQ(Run(nullptr, nullptr, nullptr, 0.5), std::vector<double>(kBlock, 0.0));
  // The 0.5 fed in after the restart comes out unscaled, so the bypass survived the stop.
  EXPECT_EQ(Run(nullptr, nullptr, nullptr, 0.25), std::vector<double>(kBlock, 0.5));
  Run(nullptr, nullptr, &off, 1.0);
  // After bypass is turned off, the 1.0 from the previous block comes out at gain 0.5 again.
  EXPECT_EQ(Run(nullptr, nullptr, nullptr, 1.0), std::vector<double>(kBlock, 0.5));
  plug.Stop();
}

TEST_F(MidiGainModule, TheFrameworksDefaultStateIsEveryValueAndTheBypassWord) {
  Open();
  ASSERT_EQ(plug.controller->setParamNormalized(kGain, 0.75), kResultOk);
  const std::vector<uint8_t> good = plug.GetState();
  ASSERT_EQ(good.size(), 3u * 8 + 4);
  double gain = 0;
  std::memcpy(&gain, good.data(), 8);
  // The state holds plain values: normalized 0.75 on the 0..2 range is 1.5.
  EXPECT_EQ(gain, 1.5);

  std::vector<uint8_t> changed = good;
  const double half = 0.5;
  std::memcpy(changed.data(), &half, 8);
  // The NaN replaces the Echo Delay value, and shorter lacks the first value. Each bad state must
  // leave the held state unchanged.
  std::vector<uint8_t> nan = changed, longer = changed, shorter(changed.begin() + 8, changed.end());
  const double q = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(nan.data() + 8, &q, 8);
  longer.insert(longer.end() - 4, 0); // a value more than the plug-in has
  for (const auto& bad : {nan, longer, shorter}) {
    EXPECT_EQ(plug.SetState(bad), kResultFalse);
    EXPECT_EQ(plug.GetState(), good);
  }
  ASSERT_EQ(plug.SetState(changed, 5), kResultOk);
  EXPECT_EQ(plug.GetState(), changed);
  // A stored gain of 0.5 reads back as 0.25 normalized.
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(kGain), 0.25);
}

TEST_F(MidiGainModule, AStateWhoseSizeVariesIsRestoredWhole) {
  Open(1); // MidiGain Memo: the last SysEx message is part of its state
  ASSERT_TRUE(plug.Start(48000.0, kBlock));
  EventList in;
  const std::vector<uint8> shortMsg = {0xF0, 0x7D, 0x01, 127, 0xF7};
  in.events = {SysEx(0, shortMsg)};
  Run(&in);
  plug.Stop();
  const std::vector<uint8_t> five = plug.GetState();
  // The layout is 24 parameter bytes, the 4-byte length, the 5 message bytes, then the 4-byte
  // bypass word.
  ASSERT_EQ(five.size(), 24u + 4 + 5 + 4);

  // A state saved with a longer message than the one held now.
  std::vector<uint8_t> nine(five.begin(), five.begin() + 24);
  // The length is 9, followed by nine message bytes and then a bypass word of 1.
  const uint8_t memo[] = {9, 0, 0, 0, 0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7, 1, 0, 0, 0};
  nine.insert(nine.end(), std::begin(memo), std::end(memo));
  ASSERT_EQ(plug.SetState(nine), kResultOk);
  EXPECT_EQ(plug.GetState(), nine);
  // The bypass word at the end of the restored state turns bypass on.
  EXPECT_EQ(plug.controller->getParamNormalized(kBypassId), 1.0);
  std::vector<uint8_t> cut(nine.begin(), nine.end() - 5); // the message cut short
  // Five bytes are removed and four added, giving 40 bytes where 24 + 4 + 9 + 4 = 41 are needed,
  // so the restore must fail without changing anything.
  cut.insert(cut.end(), {0, 0, 0, 0});
  EXPECT_EQ(plug.SetState(cut), kResultFalse);
  EXPECT_EQ(plug.GetState(), nine);
}

TEST_F(MidiGainModule, TheProgramChangeParameterRestoresPresets) {
  Open();
  ParameterInfo info;
  // The program change sits at index 4, after bypass and the three parameters.
  ASSERT_EQ(plug.controller->getParameterInfo(4, info), kResultOk);
  ASSERT_EQ(info.id, kProgramId);
  EXPECT_TRUE(info.flags & ParameterInfo::kIsProgramChange);
  // Two steps give the three values 0, 0.5 and 1, one for each record.
  EXPECT_EQ(info.stepCount, 2);

  ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, 0.5), kResultOk); // "Loud"
  // "Loud" stores a gain of 1.5, which is 0.75 normalized.
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(kGain), 0.75);
  ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, 0.0), kResultOk); // "Quiet"
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(kGain), 0.25);
  double gain = 0;
  std::memcpy(&gain, plug.GetState().data(), 8);
  EXPECT_EQ(gain, 0.5);

  // The program a host reads back (value and its text) is the preset the plug-in loaded, for
  // values between the steps and outside 0..1 too.
  auto programText = [this]() {
    String128 text{};
    plug.controller->getParamStringByValue(kProgramId, plug.controller->getParamNormalized(kProgramId), text);
    return Narrow(text);
  };
  const struct {
    double value;
    const char* preset;
    double gain;
  } steps[] = {{0.3, "Loud", 0.75}, {0.2, "Quiet", 0.25}, {0.7, "Loud", 0.75}, {-0.5, "Quiet", 0.25}};
  for (const auto& step : steps) {
    ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, step.value), kResultOk) << step.value;
    EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(kGain), step.gain) << step.value;
    EXPECT_EQ(programText(), step.preset) << step.value;
  }

  // The free record takes the current state as the first user preset, under that name.
  ASSERT_EQ(plug.controller->setParamNormalized(kGain, 1.0), kResultOk);
  // 1.7 lies beyond the last step, so it lands on record 2, the free one.
  ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, 1.7), kResultOk);
  String128 name;
  // The program list is asked for by the same id as the program change parameter.
  ASSERT_EQ(plug.units->getProgramName(65537, 2, name), kResultOk);
  EXPECT_EQ(Narrow(name), "user preset 1");
  EXPECT_EQ(programText(), "user preset 1");
  ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, 0.0), kResultOk);
  ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, 1.0), kResultOk);
  // Going back to record 2 restores the gain saved into it, 1.0 normalized (2.0 plain).
  EXPECT_DOUBLE_EQ(plug.controller->getParamNormalized(kGain), 1.0);
}

TEST_F(MidiGainModule, ThePluginCanAskTheHostToReadTitlesAgain) {
  Open();
  ASSERT_EQ(plug.controller->setParamNormalized(kTitles, 1.0), kResultOk);
  // Setting Titles through the controller results in exactly one restart request, carrying the
  // titles flag.
  ASSERT_EQ(handler.restarts.size(), 1u);
  EXPECT_EQ(handler.restarts[0], kParamTitlesChanged);
}

} // namespace
