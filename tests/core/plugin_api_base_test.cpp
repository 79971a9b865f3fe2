/*
 * Drives IPluginAPIBase through a subclass whose hooks append to a log, then checks the log, the
 * stored values and the queued records. It covers the configuration taken from PluginConfig, host
 * identification, parameter chunks and presets. It also covers the queues between the audio and
 * editor sides that OnTimer drains, and edits travelling from the editor to the host. Tests that
 * touch the trace sink set it and clear it around their calls, because gTrace is shared. The
 * threaded test enqueues from one thread while the test thread calls OnTimer.
 */
#include "core/plugin_api_base.h"

#include "core/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ifx;

namespace {

// 216 doubles make a parameter chunk of 1728 bytes.
constexpr int32_t kParams = 216;

PluginConfig MakeConfig() {
  PluginConfig c;
  c.nParams = kParams;
  c.nPresets = 32;
  c.channelIOStr = "1-1 2-2 1.1-1 1.2-1 2.1-2 2.2-2";
  c.pluginName = "Quilloran";
  c.productName = "Quilloran";
  c.mfrName = "DAVRELKIN";
  c.vendorVersion = PackVersion(0, 1, 0);
  c.uniqueId = FourCharCode("Qlrn");
  c.mfrId = FourCharCode("Dvlk");
  c.latency = 4352;
  c.editorWidth = 1180;
  c.editorHeight = 800;
  // The width limits are given high first, and the bases are expected to sort them into 393 and
  // 3540.
  c.minWidth = 3540; // given in either order
  c.maxWidth = 393;
  c.minHeight = 266;
  c.maxHeight = 2400;
  return c;
}

// Logs every hook the framework calls, in order.
class LoggingPlugin : public IPluginAPIBase {
public:
  // Only parameters 0 and 1 are configured. The rest keep the default range, which the constrain
  // test shows tops out at 1.
  explicit LoggingPlugin(int32_t api = kAPIAPP, const PluginConfig& config = MakeConfig())
      : IPluginAPIBase(config, api) {
    GetParam(0)->ConfigureNumeric("Frequency", 1000., 20., 22000., 1., "Hz", 0, "", IParam::ShapeExp());
    GetParam(1)->ConfigureChoice("Type", 0, {"Bell", "Shelf", "Notch"});
  }

  void OnParamValueChanged(int32_t i) override { Log("changed", i); }
  void OnEditorParamChange(int32_t i, ChangeOrigin o) override {
    Log(std::string("editor:") + ChangeOriginName(o), i);
  }
  // Records each delivery, then lets the base forward it, so both the value and the hook it
  // triggers can be checked.
  void DeliverParamValueToEditor(int32_t i, double v, bool normalised) override {
    delivered.push_back({i, v});
    IPluginAPIBase::DeliverParamValueToEditor(i, v, normalised);
  }
  void OnEditorMidiEvent(const TimedMidiEvent& m) override { Log("midi", m.status); }
  void OnEditorSysExEvent(const SysExRef& m) override { Log("sysex", m.size); }
  void OnIdle() override { Log("idle", 0); }
  void OnHostKnown() override { Log("hostknown", GetHost()); }
  // Packs the size into one number, so 600 by 400 logs 6000400.
  bool ResizeHostView(int32_t w, int32_t h) override {
    Log("resizehost", w * 10000 + h);
    return true;
  }
  void NotifyHostEditBegin(int32_t i) override { Log("begin", i); }
  void NotifyHostEditEnd(int32_t i) override { Log("end", i); }
  void NotifyHostEditValue(int32_t i, double x) override {
    Log("value", i);
    hostValues.push_back(x);
  }

  void Log(const std::string& what, int32_t n) { log.push_back(what + " " + std::to_string(n)); }
  // Counts the log entries that start with the prefix.
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& s : log)
      n += s.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  std::vector<std::string> log;
  std::vector<ParamChange> delivered;
  std::vector<double> hostValues;
};

std::vector<std::string> gTrace;
void CollectTrace(const char* line) {
  gTrace.push_back(line);
}

// The timer's callback does nothing; the timer exists only so OnTimer can be called once by hand.
void RunTimer(IPluginAPIBase& plugin) {
  std::unique_ptr<Timer> t(Timer::Create([](Timer&) {}, 1000));
  plugin.OnTimer(*t);
}

} // namespace

TEST(PluginAPIBase, ConfigurationReachesTheBases) {
  LoggingPlugin p;
  EXPECT_EQ(p.NParams(), 216);
  EXPECT_EQ(p.NPresets(), 32);
  EXPECT_STREQ(p.GetPluginName(), "Quilloran");
  EXPECT_STREQ(p.GetMfrName(), "DAVRELKIN");
  // FourCharCode puts the first character in the highest byte: 'Q' 0x51, 'l' 0x6C, 'r' 0x72, 'n'
  // 0x6E.
  EXPECT_EQ(p.GetUniqueID(), 0x516C726E);
  EXPECT_EQ(p.GetMfrID(), FourCharCode("Dvlk"));
  // PackVersion gives one byte per part, so 0.1.0 is 0x000100. The decimal form is major * 10000 +
  // minor * 100 + patch, which is 100 here and 10203 for 1.2.3.
  EXPECT_EQ(p.VersionNumber(), 0x000100);
  EXPECT_EQ(p.VersionNumber(true), 100);
  EXPECT_EQ(p.GetEditorWidth(), 1180);
  EXPECT_EQ(p.GetEditorHeight(), 800);
  EXPECT_EQ(p.GetMinWidth(), 393);
  EXPECT_EQ(p.GetMaxWidth(), 3540);
  EXPECT_EQ(p.GetMinHeight(), 266);
  EXPECT_EQ(p.GetMaxHeight(), 2400);
  EXPECT_EQ(p.GetHost(), -1) << "unknown until SetHost";

  PluginConfig c = MakeConfig();
  c.vendorVersion = PackVersion(1, 2, 3);
  const std::string longName(300, 'n');
  c.pluginName = longName.c_str();
  LoggingPlugin q(kAPIAPP, c);
  EXPECT_EQ(q.VersionNumber(true), 10203);
  // A 300-character name is cut to 128.
  EXPECT_EQ(std::strlen(q.GetPluginName()), 128u);
}

TEST(PluginAPIBase, IdentifiesHostsByName) {
  struct Case {
    const char* name;
    int32_t code;
  };
  // Only the first 255 characters are searched. 255 leading x's push "reaper" out of reach, while
  // 240 leave "Cubase" inside.
  const std::string longPrefix(255, 'x');
  const std::string cutAway = longPrefix + "reaper";         // past 255 characters
  const std::string kept = std::string(240, 'x') + "Cubase"; // within them
  // "WaveLab Elements 12" gets its own code, apart from plain WaveLab. Unknown, empty and null
  // names all give 0.
  const Case cases[] = {
      {"REAPER64", 1},
      {"WaveLab Elements 12", 32},
      {"WaveLab 11", 31},
      {"Cubase Pro", 3},
      {"Standalone", 24},
      {"Ableton Live", 9},
      {"MyHost", 0},
      {"Bitwig Studio", 34},
      {"Blue Cat's VST Host", 44},
      {"", 0},
      {nullptr, 0},
      {cutAway.c_str(), 0},
      {kept.c_str(), 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IPluginAPIBase::IdentifyHost(c.name), c.code) << (c.name ? c.name : "null");
}

TEST(PluginAPIBase, SetHostStoresTheHostAndAnnouncesIt) {
  LoggingPlugin p;
  gTrace.clear();
  SetTraceSink(CollectTrace);
  // Each call announces the host to the plug-in. The trace records whether the name was known,
  // with the version as dotted parts, and the later call replaces the earlier one.
  p.SetHost("MyHost", PackVersion(1, 2, 3));
  p.SetHost("REAPER64", PackVersion(7, 0, 12));
  SetTraceSink(nullptr);
  EXPECT_EQ(p.GetHost(), 1);
  EXPECT_EQ(p.GetHostVersion(), PackVersion(7, 0, 12));
  EXPECT_STREQ(p.GetHostName(), "REAPER64");
  EXPECT_EQ(p.log, (std::vector<std::string>{"hostknown 0", "hostknown 1"}));
  ASSERT_EQ(gTrace.size(), 2u);
  EXPECT_NE(gTrace[0].find("host_unknown:MyHost:v1.2.3"), std::string::npos) << gTrace[0];
  EXPECT_NE(gTrace[1].find("host_known:REAPER64:v7.0.12"), std::string::npos) << gTrace[1];
}

TEST(PluginAPIBase, SerializesEveryParameterAsLittleEndianDoubles) {
  LoggingPlugin p;
  p.GetParam(0)->Set(440.);
  p.GetParam(215)->Set(0.75);
  StateBuffer chunk;
  // Serialising appends, so the parameter values start at offset 4.
  chunk.AppendU32(0xABCD); // something before, as inside a larger state
  ASSERT_TRUE(p.SerializeParams(chunk));
  ASSERT_EQ(chunk.Size(), 4 + 1728);
  double v = 0;
  EXPECT_EQ(chunk.ReadF64(v, 4), 12);
  EXPECT_EQ(v, 440.);
  const uint8_t* last = chunk.Data() + 4 + 215 * 8;
  uint64_t bits = 0;
  // The last value is rebuilt byte by byte with byte 7 as the most significant, which confirms
  // little-endian order.
  for (int b = 7; b >= 0; --b)
    bits = (bits << 8) | last[b];
  std::memcpy(&v, &bits, 8);
  EXPECT_EQ(v, 0.75);

  LoggingPlugin q;
  // Reading from offset 4 returns the end position. Each of the 216 values fires both the change
  // hook and the editor hook with origin Preset.
  EXPECT_EQ(q.UnserializeParams(chunk, 4), 4 + 1728);
  EXPECT_EQ(q.GetParam(0)->Value(), 440.);
  EXPECT_EQ(q.GetParam(215)->Value(), 0.75);
  EXPECT_EQ(q.Count("changed"), 216u);
  EXPECT_EQ(q.Count("editor:Preset"), 216u);
}

TEST(PluginAPIBase, UnserializeRefusesBadChunksWithoutChangingAnything) {
  LoggingPlugin source;
  source.GetParam(1)->Set(2.);
  source.GetParam(100)->Set(0.5);
  StateBuffer good;
  ASSERT_TRUE(source.SerializeParams(good));

  // 1720 bytes hold 215 values, one short of a full chunk.
  StateBuffer shortChunk; // 215 complete values
  shortChunk.AppendBytes(good.Data(), 1720);
  StateBuffer withNaN;
  withNaN.AppendFrom(good);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(withNaN.Data() + 8 * 100, &nan, 8);
  StateBuffer withInf;
  withInf.AppendFrom(good);
  const double inf = std::numeric_limits<double>::infinity();
  std::memcpy(withInf.Data() + 8 * 5, &inf, 8);

  struct Case {
    const char* what;
    const StateBuffer* chunk;
    int32_t pos;
  };
  // Reading the good chunk from offset 8 also leaves only 1720 bytes. The NaN at value 100 still
  // leaves parameter 0 untouched, so the whole chunk is checked before any value is applied and no
  // hook runs.
  const Case cases[] = {{"short", &shortChunk, 0},
                        {"NaN", &withNaN, 0},
                        {"infinity", &withInf, 0},
                        {"past the end", &good, 8},
                        {"negative position", &good, -8}};
  for (const Case& c : cases) {
    LoggingPlugin p;
    p.GetParam(0)->Set(5000.);
    EXPECT_EQ(p.UnserializeParams(*c.chunk, c.pos), -1) << c.what;
    EXPECT_EQ(p.GetParam(0)->Value(), 5000.) << c.what;
    EXPECT_EQ(p.GetParam(1)->Value(), 0.) << c.what;
    EXPECT_EQ(p.GetParam(100)->Value(), 0.) << c.what;
    EXPECT_TRUE(p.log.empty()) << c.what;
  }
}

TEST(PluginAPIBase, UnserializeConstrainsValues) {
  LoggingPlugin p;
  StateBuffer chunk;
  chunk.AppendF64(5.);  // below the 20 Hz minimum
  chunk.AppendF64(1.6); // a choice rounds to its step
  for (int i = 2; i < kParams; ++i)
    chunk.AppendF64(7.); // above 1
  // Values are constrained on the way in. 5 Hz rises to the 20 Hz minimum, 1.6 on the three-way
  // choice rounds to 2, and 7 on the unconfigured parameters clamps to 1.
  ASSERT_EQ(p.UnserializeParams(chunk, 0), 1728);
  EXPECT_EQ(p.GetParam(0)->Value(), 20.);
  EXPECT_EQ(p.GetParam(1)->Value(), 2.);
  EXPECT_EQ(p.GetParam(2)->Value(), 1.);
}

TEST(PluginAPIBase, MatchesParamValuesAtSinglePrecision) {
  LoggingPlugin p;
  p.GetParam(0)->Set(1000.);
  std::vector<double> values(3 + kParams, 0.0);
  values[3] = 1000.;
  // The second argument is the offset in values where parameter 0's value sits.
  EXPECT_TRUE(p.MatchesParamValues(values.data(), 3));
  // Values are compared with a small single-precision tolerance, so a difference of 2e-6 passes
  // and 2e-5 fails.
  values[3 + 5] = 2e-6; // below the tolerance
  EXPECT_TRUE(p.MatchesParamValues(values.data(), 3));
  values[3 + 5] = 2e-5;
  EXPECT_FALSE(p.MatchesParamValues(values.data(), 3));
}

// Presets start unset and named "empty". Each fill takes the next free slot, copies the chunk and
// cuts the name to 255 characters. The 33rd fill finds no slot.
TEST(PluginAPIBase, PresetsFillInOrderUntilAllAreTaken) {
  LoggingPlugin p;
  for (int32_t i = 0; i < p.NPresets(); ++i) {
    EXPECT_EQ(p.GetPreset(i)->initialised, 0);
    EXPECT_STREQ(p.GetPreset(i)->name, "empty");
  }
  StateBuffer chunk;
  chunk.AppendU32(0x11223344);
  const std::string longName(300, 'r');
  ASSERT_TRUE(p.FillNextPreset("Vocal Presence", chunk));
  ASSERT_TRUE(p.FillNextPreset(longName.c_str(), StateBuffer()));
  EXPECT_STREQ(p.GetPreset(0)->name, "Vocal Presence");
  ASSERT_EQ(p.GetPreset(0)->chunk.Size(), 4);
  EXPECT_EQ(std::memcmp(p.GetPreset(0)->chunk.Data(), chunk.Data(), 4), 0);
  EXPECT_EQ(std::strlen(p.GetPreset(1)->name), 255u);
  EXPECT_EQ(p.GetPreset(2)->initialised, 0);
  for (int32_t i = 2; i < 32; ++i)
    ASSERT_TRUE(p.FillNextPreset("x", chunk));
  EXPECT_FALSE(p.FillNextPreset("one too many", chunk));
}

TEST(PluginAPIBase, TimerDrainsValuesMidiSysExThenIdles) {
  for (int32_t api : {kAPIAPP, kAPIVST3}) {
    LoggingPlugin p(api);
    const uint8_t bytes[] = {0xF0, 1, 2, 0xF7};
    ASSERT_TRUE(p.QueueSysExForEditor(SysExRef{0, 4, bytes}));
    ASSERT_TRUE(p.QueueMidiForEditor(TimedMidiEvent{0, 0x90, 60, 100}));
    p.EnqueueParamValueForEditor(7, 0.5, false);
    p.EnqueueParamValueForEditor(0, 0.5, true); // normalised: converted to the real value
    ASSERT_TRUE(p.QueueMidiForEditor(TimedMidiEvent{3, 0x80, 60, 0}));
    EXPECT_EQ(p.GetParam(7)->Value(), 0.) << "queueing never changes the parameter";
    RunTimer(p);
    if (api == kAPIAPP) {
      // The timer drains parameter values first, in queue order, then MIDI. SysEx comes next even
      // though it was queued first, and only then does OnIdle run.
      EXPECT_EQ(p.log, (std::vector<std::string>{"editor:Editor Delegate 7", "editor:Editor Delegate 0",
                                                 "midi 144", "midi 128", "sysex 4", "idle 0"}));
      ASSERT_EQ(p.delivered.size(), 2u);
      EXPECT_EQ(p.delivered[0].value, 0.5);
      // The normalised 0.5 reaches the editor as about 663.3 Hz.
      EXPECT_NEAR(p.delivered[1].value, std::sqrt(20. * 22000.), 0.5);
    } else {
      // The plug-in module leaves parameter values to the host's own path.
      EXPECT_EQ(p.log, (std::vector<std::string>{"midi 144", "midi 128", "sysex 4", "idle 0"}));
    }
    p.log.clear();
    // The queues are now empty, so only idle runs.
    RunTimer(p);
    EXPECT_EQ(p.log, (std::vector<std::string>{"idle 0"}));
  }
}

TEST(PluginAPIBase, FullQueuesDropNewRecords) {
  LoggingPlugin p;
  // 513 records meet room for 512, so the newest is dropped and the first 512 arrive in order. The
  // MIDI queue holds 32 records and the SysEx queue 4.
  for (int32_t i = 0; i < 513; ++i)
    p.EnqueueParamValueForEditor(i % kParams, static_cast<double>(i), false);
  for (int32_t i = 0; i < 33; ++i)
    p.QueueMidiForEditor(TimedMidiEvent{i, 0x90, 1, 1});
  for (int32_t i = 0; i < 5; ++i)
    p.QueueSysExForEditor(SysExRef{i, 1, nullptr});
  RunTimer(p);
  ASSERT_EQ(p.delivered.size(), 512u);
  for (int32_t i = 0; i < 512; ++i)
    ASSERT_EQ(p.delivered[i].value, static_cast<double>(i));
  EXPECT_EQ(p.Count("midi"), 32u);
  EXPECT_EQ(p.Count("sysex"), 4u);
  p.delivered.clear();
  p.EnqueueParamValueForEditor(3, 9., false); // room again after the drain
  RunTimer(p);
  ASSERT_EQ(p.delivered.size(), 1u);
}

// Records may be dropped when the queue fills, so only their order and the pairing of index with
// value are checked, not their count.
TEST(PluginAPIBase, ParameterValuesKeepTheirOrderAcrossThreads) {
  LoggingPlugin p;
  constexpr int32_t kCount = 200000;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (int32_t i = 1; i <= kCount; ++i) {
      p.EnqueueParamValueForEditor(i % kParams, static_cast<double>(i), false);
      if (i % 256 == 0) std::this_thread::yield();
    }
    done.store(true);
  });
  std::unique_ptr<Timer> t(Timer::Create([](Timer&) {}, 1000));
  while (!done.load())
    p.OnTimer(*t);
  // One more drain after the producer finishes collects whatever was still queued.
  p.OnTimer(*t);
  audio.join();
  ASSERT_FALSE(p.delivered.empty());
  double last = 0.;
  for (const ParamChange& c : p.delivered) {
    ASSERT_GT(c.value, last) << "order kept";
    ASSERT_EQ(c.index, static_cast<int32_t>(c.value) % kParams) << "index travels with its value";
    last = c.value;
  }
}

TEST(PluginAPIBase, EditorMidiAndSysExReachTheAudioSide) {
  LoggingPlugin p;
  p.SubmitEditorMidi(TimedMidiEvent{2, 0xB0, 7, 127});
  TimedMidiEvent m;
  ASSERT_TRUE(p.DequeueEditorMidi(m));
  EXPECT_EQ(m.offset, 2);
  EXPECT_EQ(m.data2, 127);
  EXPECT_FALSE(p.DequeueEditorMidi(m));

  std::vector<uint8_t> big(513, 0x42);
  // SysEx from the editor must fit in 512 bytes. A negative or larger size is refused outright,
  // and null data queues zeros of the given size.
  p.SubmitEditorSysEx(SysExRef{0, -1, big.data()});  // refused
  p.SubmitEditorSysEx(SysExRef{0, 513, big.data()}); // refused, not cut
  p.SubmitEditorSysEx(SysExRef{5, 512, big.data()});
  p.SubmitEditorSysEx(SysExRef{6, 3, nullptr}); // no data: zeros
  SysExMessage s;
  ASSERT_TRUE(p.DequeueEditorSysEx(s));
  EXPECT_EQ(s.offset, 5);
  EXPECT_EQ(s.size, 512);
  EXPECT_EQ(s.data[511], 0x42);
  ASSERT_TRUE(p.DequeueEditorSysEx(s));
  EXPECT_EQ(s.size, 3);
  EXPECT_EQ(s.data[0], 0);
  EXPECT_FALSE(p.DequeueEditorSysEx(s));
  // The editor-bound queue refuses 600 bytes as well.
  EXPECT_FALSE(p.QueueSysExForEditor(SysExRef{0, 600, big.data()}));
}

TEST(PluginAPIBase, EditorEditsReachTheHostInOrder) {
  LoggingPlugin p;
  // An edit notifies the host first, then runs the change hook and the editor hook with origin UI,
  // and the gesture end comes last. The host gets the normalised value, while the parameter holds
  // 22000.
  p.StartEditGesture(0);
  p.RelayEditorValue(0, 1.0);
  p.FinishEditGesture(0);
  EXPECT_EQ(p.log, (std::vector<std::string>{"begin 0", "value 0", "changed 0", "editor:UI 0", "end 0"}));
  EXPECT_EQ(p.GetParam(0)->Value(), 22000.);
  EXPECT_EQ(p.hostValues, std::vector<double>{1.0});

  p.log.clear();
  // 0.4 of a choice spanning 0 to 2 is 0.8, which rounds to 1.
  p.RelayEditorValue(1, 0.4); // a choice lands on its step
  EXPECT_EQ(p.GetParam(1)->Value(), 1.);

  p.log.clear();
  p.SendAllParamValuesToHost();
  EXPECT_EQ(p.Count("value"), 216u);
  // The last value sent belongs to parameter 215, which is still 0.
  EXPECT_EQ(p.hostValues.back(), 0.);

  p.log.clear();
  // The request at the current size with the flag false reaches no host hook. Only the second
  // request asks the host to resize.
  EXPECT_TRUE(p.RequestEditorResize(1180, 800, false));
  EXPECT_TRUE(p.RequestEditorResize(600, 400, true));
  EXPECT_EQ(p.log, (std::vector<std::string>{"resizehost 6000400"}));
}

TEST(PluginAPIBase, IndexesOutsideTheListAndNonFiniteValuesAreIgnored) {
  LoggingPlugin p;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -1, one past the last index and a large index are ignored by every entry point. Non-finite
  // values are neither stored nor queued.
  for (int32_t idx : {-1, 216, 65536}) {
    p.StartEditGesture(idx);
    p.RelayEditorValue(idx, 0.5);
    p.ApplyParamFraction(idx, 0.5);
    p.FinishEditGesture(idx);
    p.EnqueueParamValueForEditor(idx, 0.5, true);
    p.DeliverParamValueToEditor(idx, 0.5, true);
    p.OnParamChange(idx, kOriginHost, 0);
  }
  p.RelayEditorValue(3, nan);
  p.EnqueueParamValueForEditor(3, nan, false);
  p.EnqueueParamValueForEditor(3, std::numeric_limits<double>::infinity(), true);
  p.delivered.clear();
  RunTimer(p);
  EXPECT_TRUE(p.delivered.empty());
  EXPECT_EQ(p.log, (std::vector<std::string>{"idle 0"}));
  EXPECT_EQ(p.GetParam(3)->Value(), 0.);
}

TEST(PluginAPIBase, AllParamsChangedAndEditorOpenAnnounceEveryParameter) {
  LoggingPlugin p;
  gTrace.clear();
  SetTraceSink(CollectTrace);
  // Each parameter gets its change hook and then its editor hook, in index order, plus one trace
  // line naming its index and origin.
  p.OnAllParamsChanged(kOriginHost);
  SetTraceSink(nullptr);
  EXPECT_EQ(p.Count("changed"), 216u);
  EXPECT_EQ(p.Count("editor:Host"), 216u);
  EXPECT_EQ(p.log[0], "changed 0");
  EXPECT_EQ(p.log[1], "editor:Host 0");
  ASSERT_EQ(gTrace.size(), 216u);
  EXPECT_NE(gTrace[5].find("idx:5 src:Host\n"), std::string::npos) << gTrace[5];

  p.log.clear();
  p.GetParam(0)->Set(22000.);
  // Each value goes to the editor as a fraction, so 22000 Hz arrives as 1.0.
  p.OnEditorOpened(); // no graphics context: only the plug-in's hook hears of it
  ASSERT_EQ(p.delivered.size(), 216u);
  EXPECT_EQ(p.delivered[0].value, 1.0);
  EXPECT_EQ(p.Count("editor:Editor Delegate"), 216u);
}

TEST(EditorDelegate, ClampsEditorSizesToItsLimits) {
  struct Case {
    bool pluginLimits;
    int32_t w, h;
    bool inside;
    int32_t cw, ch;
  };
  // Without the plug-in's limits the clamp uses 10 to 100000. With them it uses 393 to 3540 by 266
  // to 2400, bounds included. The result says whether the size was already inside.
  const Case cases[] = {
      {false, 5, 200000, false, 10, 100000}, {true, 5, 200000, false, 393, 2400},
      {true, 1180, 800, true, 1180, 800},    {true, 393, 2400, true, 393, 2400},
      {true, 4000, 100, false, 3540, 266},
  };
  for (const Case& c : cases) {
    PluginConfig config = MakeConfig();
    if (!c.pluginLimits) {
      config.minWidth = 10, config.maxWidth = 100000, config.minHeight = 10, config.maxHeight = 100000;
    }
    LoggingPlugin p(kAPIAPP, config);
    int32_t w = c.w, h = c.h;
    EXPECT_EQ(p.ClampEditorSize(w, h), c.inside) << c.w << "x" << c.h;
    EXPECT_EQ(w, c.cw);
    EXPECT_EQ(h, c.ch);
  }
}
