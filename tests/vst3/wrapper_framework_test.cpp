// The framework side of the VST3 wrapper, in process: what the plug-in and its editor call
// reaches the host as edits, and what the host reports (channel context, transport)
// reaches the plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/vst3/vst3_host.h"
#include "tests/vst3/fixture_plugin.h"

using namespace vst3host;

namespace {

// Each test builds the fixture plug-in in process, with no module loaded. If an assertion in SetUp
// fails, SetUp stops early but TearDown still terminates and releases the object created on the
// first line.
class WrapperFrameworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    plug = new vst3fixture::FixturePlugin();
    // The host is passed as its IHostApplication so the wrapper can query it and read its name;
    // WrapperHostTest shows what that name decides.
    ASSERT_EQ(plug->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    ASSERT_EQ(plug->setComponentHandler(&handler), kResultOk);
  }
  void TearDown() override {
    plug->terminate();
    // The plug-in is released, not deleted, so its reference count ends its lifetime.
    plug->release();
  }

  HostApplication host;
  ComponentHandler handler;
  vst3fixture::FixturePlugin* plug = nullptr;
};

// An editor gesture reaches the handler as exactly one begin, one perform and one end, all for
// kGain.
TEST_F(WrapperFrameworkTest, EditorGestureReachesTheHostAsBeginValueEnd) {
  using vst3fixture::kGain;
  plug->StartEditGesture(kGain);
  plug->RelayEditorValue(kGain, 0.25);
  // A NaN from the editor records no edit and leaves the value as it was, so the count below stays
  // at three.
  plug->RelayEditorValue(kGain, std::nan("")); // dropped
  plug->FinishEditGesture(kGain);
  ASSERT_EQ(handler.edits.size(), 3u);
  EXPECT_EQ(handler.edits[0].kind, 'b');
  EXPECT_EQ(handler.edits[1].kind, 'p');
  EXPECT_DOUBLE_EQ(handler.edits[1].value, 0.25);
  EXPECT_EQ(handler.edits[2].kind, 'e');
  for (const auto& e : handler.edits)
    EXPECT_EQ(e.id, ParamID(kGain));
  // The editor works in normalized values. Normalized 0.25 gives the plain value 0.5, and the
  // controller keeps the normalized 0.25.
  EXPECT_DOUBLE_EQ(plug->GetParam(kGain)->Value(), 0.5);
  EXPECT_DOUBLE_EQ(plug->getParamNormalized(kGain), 0.25);
}

// Setting mode 3 directly on the parameter and notifying the host gives one perform of 0.75. The
// controller's own copy moves to 0.75 as well.
TEST_F(WrapperFrameworkTest, ValuesThePluginSetsKeepTheControllerInStep) {
  using vst3fixture::kMode;
  plug->GetParam(kMode)->Set(3);
  plug->NotifyHostEditValue(kMode, plug->GetParam(kMode)->GetNormalized());
  ASSERT_EQ(handler.edits.size(), 1u);
  EXPECT_DOUBLE_EQ(handler.edits[0].value, 0.75);
  EXPECT_DOUBLE_EQ(plug->getParamNormalized(kMode), 0.75);
}

TEST_F(WrapperFrameworkTest, SendAllValuesPerformsEveryParameterInOrder) {
  // A non-default mode is set first, so the check covers a value that differs from the default.
  plug->GetParam(vst3fixture::kMode)->Set(2);
  // Sends one perform per parameter, in ID order from 0 to kParamCount - 1, with no begin or end
  // around them.
  plug->SendAllParamValuesToHost();
  ASSERT_EQ(handler.edits.size(), size_t(vst3fixture::kParamCount));
  for (int32 i = 0; i < vst3fixture::kParamCount; ++i) {
    EXPECT_EQ(handler.edits[i].kind, 'p');
    EXPECT_EQ(handler.edits[i].id, ParamID(i));
    EXPECT_DOUBLE_EQ(handler.edits[i].value, plug->GetParam(i)->GetNormalized());
    EXPECT_DOUBLE_EQ(plug->getParamNormalized(i), plug->GetParam(i)->GetNormalized());
  }
}

// The reset count rises only when processing is turned off after setActive(true). Setup alone, or
// turning processing on, leaves it unchanged.
TEST_F(WrapperFrameworkTest, ProcessingOffResetsOnlyAPreparedPlugin) {
  ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
  ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
  // The count is read after setup, since setupProcessing may itself reset.
  const int32_t afterSetup = plug->ResetCount();
  EXPECT_EQ(plug->setProcessing(true), kResultOk);
  EXPECT_EQ(plug->setProcessing(false), kResultOk);
  EXPECT_EQ(plug->ResetCount(), afterSetup); // never activated
  ASSERT_EQ(plug->setActive(true), kResultOk);
  const int32_t afterActivate = plug->ResetCount();
  EXPECT_EQ(plug->setProcessing(true), kResultOk);
  EXPECT_EQ(plug->ResetCount(), afterActivate);
  EXPECT_EQ(plug->setProcessing(false), kResultOk);
  EXPECT_EQ(plug->ResetCount(), afterActivate + 1);
  ASSERT_EQ(plug->setActive(false), kResultOk);
}

TEST_F(WrapperFrameworkTest, MidiOutputQueueHoldsAnEventPerSampleOfTheLargestBlockInWholePages) {
  // In each row the capacity is maxBlock rounded up to a multiple of 512 entries: 64 gives 512,
  // 1000 gives 1024, and 4096 stays 4096.
  const struct { int32 maxBlock, entries; } rows[] = {{64, 512}, {1000, 1024}, {4096, 4096}};
  for (const auto& r : rows) {
    ProcessSetup setup{kRealtime, kSample32, r.maxBlock, 48000.0};
    // Each setup replaces the previous one; no activation is needed for the capacity to change.
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_EQ(plug->MidiOutputCapacity(), r.entries) << r.maxBlock;
  }
}

// The second list resends only the index and the location. The name, colour, namespace and order
// from the first list are kept.
TEST_F(WrapperFrameworkTest, ChannelContextKeepsWhatTheHostDidNotResend) {
  AttributeList first;
  first.setInt(ChannelContext::kChannelNameLengthKey, 4);
  first.setString(ChannelContext::kChannelNameKey, STR16("Bass"));
  // The colour's bytes 0x10, 0x20 and 0x30 come back as r, g and b; the top byte is not checked.
  first.setInt(ChannelContext::kChannelColorKey, 0xFF102030);
  first.setInt(ChannelContext::kChannelIndexKey, 7);
  first.setString(ChannelContext::kChannelIndexNamespaceKey, STR16("Tracks"));
  first.setInt(ChannelContext::kChannelIndexNamespaceOrderKey, 2);
  first.setInt(ChannelContext::kChannelPluginLocationKey, 5);
  ASSERT_EQ(plug->setChannelContextInfos(&first), kResultOk);
  AttributeList second;
  second.setInt(ChannelContext::kChannelIndexKey, 9);
  second.setInt(ChannelContext::kChannelPluginLocationKey, 1);
  ASSERT_EQ(plug->setChannelContextInfos(&second), kResultOk);

  ifx::TextBuffer text;
  plug->GetTrackName(text);
  EXPECT_STREQ(text.Get(), "Bass");
  plug->GetTrackNamespace(text);
  EXPECT_STREQ(text.Get(), "Tracks");
  int32_t r, g, b;
  plug->GetTrackColor(r, g, b);
  EXPECT_EQ(r, 0x10);
  EXPECT_EQ(g, 0x20);
  EXPECT_EQ(b, 0x30);
  EXPECT_EQ(plug->GetTrackIndex(), 9);
  EXPECT_EQ(plug->GetTrackNamespaceOrder(), 2);
  // Location 1, from the second list, reads back as "PostVolFader".
  EXPECT_STREQ(plug->GetPluginLocation(), "PostVolFader");
  AttributeList odd;
  // Location 5 sent on its own reads back as "unknown!".
  odd.setInt(ChannelContext::kChannelPluginLocationKey, 5);
  ASSERT_EQ(plug->setChannelContextInfos(&odd), kResultOk);
  EXPECT_STREQ(plug->GetPluginLocation(), "unknown!");
}

// The process context is copied into the transport. A block without a context keeps the last one,
// and a context with state 0 gives samplePos -1 and a stopped transport.
TEST_F(WrapperFrameworkTest, ProcessContextBecomesTheTransportAndIsKept) {
  ProcessSetup setup{kOffline, kSample32, 64, 44100.0};
  ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
  ASSERT_EQ(plug->setActive(true), kResultOk);
  ProcessContext context{};
  context.state =
      ProcessContext::kPlaying | ProcessContext::kCycleActive | ProcessContext::kProjectTimeMusicValid;
  context.tempo = 133.0;
  context.projectTimeSamples = 4800;
  context.projectTimeMusic = 3.5;
  context.barPositionMusic = 2.0;
  context.cycleStartMusic = 1.0;
  context.cycleEndMusic = 9.0;
  context.timeSigNumerator = 7;
  context.timeSigDenominator = 8;
  // flush has no audio buses; only the mode and the context matter here.
  ProcessData flush;
  flush.processMode = kOffline;
  flush.processContext = &context;
  ASSERT_EQ(plug->process(flush), kResultOk);
  flush.processContext = nullptr; // the previous block's context stays
  ASSERT_EQ(plug->process(flush), kResultOk);
  const ifx::TransportSnapshot& t = plug->GetTransport();
  EXPECT_EQ(t.tempo, 133.0);
  EXPECT_EQ(t.samplePos, 4800.0);
  EXPECT_EQ(t.ppqPos, 3.5);
  EXPECT_EQ(t.lastBar, 2.0);
  EXPECT_EQ(t.cycleStart, 1.0);
  EXPECT_EQ(t.cycleEnd, 9.0);
  EXPECT_EQ(t.numerator, 7);
  EXPECT_EQ(t.denominator, 8);
  EXPECT_TRUE(t.transportIsRunning);
  // kPlaying makes the transport run and kCycleActive turns looping on.
  EXPECT_TRUE(t.transportLoopEnabled);
  EXPECT_TRUE(plug->IsOffline());

  context.state = 0;
  flush.processContext = &context;
  ASSERT_EQ(plug->process(flush), kResultOk);
  EXPECT_EQ(plug->GetTransport().samplePos, -1.0);
  EXPECT_FALSE(plug->GetTransport().transportIsRunning);
}

// Each application name maps to a host code: REAPER64 to 1, Ardour to 28, and an unknown name to
// 0.
TEST(WrapperHostTest, HostIsIdentifiedFromItsApplicationName) {
  struct Case {
    const char16_t* name;
    int32_t code;
  };
  for (const Case& c : {Case{u"REAPER64", 1}, Case{u"Ardour", 28}, Case{u"MyHost", 0}}) {
    HostApplication app(c.name);
    auto* plug = new vst3fixture::FixturePlugin();
    ASSERT_EQ(plug->initialize(static_cast<IHostApplication*>(&app)), kResultOk);
    EXPECT_EQ(plug->GetHost(), c.code);
    // Ardour's arrangement requests are answered yes and change nothing.
    SpeakerArrangement odd = SpeakerArr::k51;
    // Only for Ardour is a 5.1 request answered kResultTrue. For every host the input stays
    // stereo, as the next lines check.
    EXPECT_EQ(plug->setBusArrangements(&odd, 1, &odd, 1), c.code == 28 ? kResultTrue : kResultFalse);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(plug->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    plug->terminate();
    plug->release();
  }
  // A context without IHostApplication leaves the host unknown.
  ComponentHandler notAHost;
  auto* plug = new vst3fixture::FixturePlugin();
  ASSERT_EQ(plug->initialize(&notAHost), kResultOk);
  EXPECT_EQ(plug->GetHost(), -1);
  plug->terminate();
  plug->release();
}

} // namespace
