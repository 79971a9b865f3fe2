/*
 * Exercises IPluginProcessor through gtest: parsing channel-I/O strings into layouts and
 * per-direction maxima, sizing channels and defaults from a PluginConfig, naming buses, scratch
 * buffers, binding host float and double buffers, MIDI output and the latency delay line. The
 * buffer tests keep one call order: SetBlockSize, then MarkChannelsConnected, then BindHostBuffers
 * for each direction, then ProcessBoundBuffers. RecordingProcessor replaces ProcessFrames so a
 * test can see exactly what reached the plug-in and find a known ramp in what goes back to the
 * host.
 */
#include "core/plugin_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ifx;

namespace {

// Six layouts whose widest input is "2.2" (two buses, 4 channels). The parse test expects maxima
// of 4 input channels, 2 output channels, 2 input buses and 1 output bus.
constexpr const char* kChannelIO = "1-1 2-2 1.1-1 1.2-1 2.1-2 2.2-2";

PluginConfig MakeConfig(const char* io, int32_t latency = 0) {
  PluginConfig c;
  c.channelIOStr = io;
  c.latency = latency;
  return c;
}

// Turns one direction of a layout into a plain vector of channel counts so it can be compared with
// the expected buses. A direction with no buses, such as the input of "0-2", gives an empty
// vector.
std::vector<int32_t> BusCounts(const IOLayout& l, int32_t direction) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < l.NBuses(direction); ++i)
    v.push_back(l.GetBus(direction, i)->nChannels);
  return v;
}

// Records what ProcessFrames saw and writes a marker into every output.
class RecordingProcessor : public IPluginProcessor {
public:
  using IPluginProcessor::IPluginProcessor;
  // seen is sized to MaxNChannels(kInput), not to the connected count, so tests can also inspect
  // what an unconnected input delivered.
  void ProcessFrames(float** inputs, float** outputs, int32_t nFrames) override {
    seen.assign(MaxNChannels(kInput), {});
    for (int32_t c = 0; c < MaxNChannels(kInput); ++c)
      seen[c].assign(inputs[c], inputs[c] + nFrames);
    // The marker is 0.25 * (channel + 1) + frame. For output 1, frames 0..3 give 0.5, 1.5, 2.5 and
    // 3.5, which are the values the buffer tests expect back.
    for (int32_t c = 0; c < MaxNChannels(kOutput); ++c)
      for (int32_t s = 0; s < nFrames; ++s)
        outputs[c][s] = 0.25f * static_cast<float>(c + 1) + static_cast<float>(s);
  }
  std::vector<std::vector<float>> seen;
};

} // namespace

// Each case gives the source text, the trimmed text of each layout, the bus channel counts per
// direction, and the four maxima the parser reports.
TEST(ChannelIO, ParsesLayoutsWithTheirBusesAndMaxima) {
  struct Case {
    const char* text;
    std::vector<std::string> layouts;
    std::vector<std::vector<int32_t>> inBuses, outBuses;
    int32_t maxIn, maxOut, maxInBuses, maxOutBuses;
  };
  const Case cases[] = {
      {kChannelIO,
       {"1-1", "2-2", "1.1-1", "1.2-1", "2.1-2", "2.2-2"},
       {{1}, {2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}},
       {{1}, {2}, {1}, {1}, {2}, {2}},
       4,
       2,
       2,
       1},
      {"0-2", {"0-2"}, {{}}, {{2}}, 0, 2, 0, 1},
      {"  *-*  ", {"*-*"}, {{kWildcardChannels}}, {{kWildcardChannels}}, 0, 0, 1, 1},
      {"2.0.1-1.1", {"2.0.1-1.1"}, {{2, 1}}, {{1, 1}}, 3, 2, 2, 2},
      {"", {}, {}, {}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PointerVector<IOLayout> layouts;
    // The maxima start at -1, so the empty-string case proves that the parser writes zeros even
    // when it finds no layout.
    int32_t maxIn = -1, maxOut = -1, maxInB = -1, maxOutB = -1;
    const int32_t n = IPluginProcessor::ParseIOLayouts(c.text, layouts, maxIn, maxOut, maxInB, maxOutB);
    ASSERT_EQ(n, static_cast<int32_t>(c.layouts.size()));
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(std::string(layouts.Get(i)->text.Get()), c.layouts[i]);
      EXPECT_EQ(BusCounts(*layouts.Get(i), kInput), c.inBuses[i]);
      EXPECT_EQ(BusCounts(*layouts.Get(i), kOutput), c.outBuses[i]);
    }
    EXPECT_EQ(maxIn, c.maxIn);
    EXPECT_EQ(maxOut, c.maxOut);
    EXPECT_EQ(maxInB, c.maxInBuses);
    EXPECT_EQ(maxOutB, c.maxOutBuses);
    // The parsed layouts stay in the PointerVector until the caller deletes them, so each case
    // frees its own.
    layouts.DeleteAll();
  }
}

// Latency 4352 is stored as given. Channels exist only up to the parsed maxima: input index 3
// exists, while input 4 and output 2 return null. The remaining checks pin the sample rate, block
// size and transport defaults.
TEST(ChannelIO, ConstructorSizesChannelsToTheMaxima) {
  IPluginProcessor p(MakeConfig(kChannelIO, 4352));
  EXPECT_EQ(p.NIOLayouts(), 6);
  EXPECT_EQ(p.MaxNChannels(kInput), 4);
  EXPECT_EQ(p.MaxNChannels(kOutput), 2);
  EXPECT_NE(p.GetChannel(kInput, 3), nullptr);
  EXPECT_EQ(p.GetChannel(kInput, 4), nullptr);
  EXPECT_EQ(p.GetChannel(kOutput, 2), nullptr);
  EXPECT_EQ(p.GetLatency(), 4352);
  EXPECT_EQ(p.GetSampleRate(), 48000.0);
  EXPECT_EQ(p.GetBlockSize(), 0);
  const TransportSnapshot& t = p.GetTransport();
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.samplePos, -1.0);
  EXPECT_EQ(t.ppqPos, -1.0);
  EXPECT_EQ(t.numerator, 4);
  EXPECT_EQ(t.denominator, 4);
  EXPECT_FALSE(t.transportIsRunning);
}

TEST(ChannelIO, BusNames) {
  IPluginProcessor p(MakeConfig(kChannelIO));
  struct Case {
    int32_t direction, bus, nBuses;
    const char* name;
  };
  // Names depend on the bus count: a lone bus is unnumbered ("Input", "Output"), two inputs are
  // "Main" and "Aux", two outputs give "Output 1" for bus 1, and bus 2 of three inputs is "Input
  // 2".
  const Case cases[] = {
      {kOutput, 0, 1, "Output"}, {kOutput, 1, 2, "Output 1"}, {kInput, 0, 1, "Input"},
      {kInput, 0, 2, "Main"},    {kInput, 1, 2, "Aux"},       {kInput, 2, 3, "Input 2"},
  };
  for (const Case& c : cases) {
    TextBuffer name;
    p.GetBusName(c.direction, c.bus, c.nBuses, name);
    EXPECT_STREQ(name.Get(), c.name) << c.direction << " " << c.bus << "/" << c.nBuses;
  }
}

// The same ChannelBinding pointer is used across resizes, so the binding object outlives a
// block-size change. Only its scratch is affected: kept when the size is unchanged, and resized
// and zeroed over all 128 frames when it changes.
TEST(ProcessorBuffers, SetBlockSizeKeepsScratchAtTheSameSizeAndZeroesOnChange) {
  IPluginProcessor p(MakeConfig("2-2"));
  ASSERT_TRUE(p.SetBlockSize(64));
  ChannelBinding* ch = p.GetChannel(kInput, 1);
  ASSERT_EQ(ch->ScratchFrames(), 64);
  ch->Scratch()[10] = 3.f;
  ASSERT_TRUE(p.SetBlockSize(64));
  EXPECT_EQ(ch->Scratch()[10], 3.f);
  ASSERT_TRUE(p.SetBlockSize(128));
  EXPECT_EQ(ch->ScratchFrames(), 128);
  for (int32_t s = 0; s < 128; ++s)
    ASSERT_EQ(ch->Scratch()[s], 0.f);
  EXPECT_EQ(p.GetBlockSize(), 128);
}

// Channel 3 is first fed through the double path, which fills its scratch with 4.0. The later
// checks show that disconnecting it still gives the plug-in zeros, not that leftover signal.
TEST(ProcessorBuffers, UnconnectedInputReadsSilenceEvenAfterCarryingSignal) {
  RecordingProcessor p(MakeConfig(kChannelIO));
  ASSERT_TRUE(p.SetBlockSize(8));
  std::vector<float> a(8, 1.f), b(8, 2.f), c(8, 3.f), d(8, 4.f), out0(8), out1(8);
  float* in[] = {a.data(), b.data(), c.data(), d.data()};
  float* out[] = {out0.data(), out1.data()};

  // All four connected first, so the fourth channel has carried signal (f64 path into scratch).
  p.MarkChannelsConnected(kInput, 0, 4, true);
  p.MarkChannelsConnected(kOutput, 0, 2, true);
  std::vector<double> d64(8, 4.0);
  double* in64[] = {d64.data()};
  ASSERT_TRUE(p.BindHostBuffers(kInput, 3, 1, in64, 8));
  ASSERT_TRUE(p.BindHostBuffers(kInput, 0, 3, in, 8));
  ASSERT_TRUE(p.BindHostBuffers(kOutput, 0, 2, out, 8));
  ASSERT_TRUE(p.ProcessBoundBuffers(8));
  EXPECT_EQ(p.seen[3], std::vector<float>(8, 4.f));

  // Disconnecting from channel 3 with count 10 is clamped to the one remaining input, which leaves
  // 3 connected. The disconnected input's pointer then points at its own scratch.
  p.MarkChannelsConnected(kInput, 3, 10, false); // count past the end is cut
  EXPECT_EQ(p.CountConnectedChannels(kInput), 3);
  EXPECT_EQ(p.GetInputPointers()[3], p.GetChannel(kInput, 3)->Scratch());
  // Even with a host buffer passed for index 3, the unconnected channel reads silence instead of
  // d.
  ASSERT_TRUE(p.BindHostBuffers(kInput, 0, 4, in, 8));
  ASSERT_TRUE(p.ProcessBoundBuffers(8));
  EXPECT_EQ(p.seen[0], a);
  EXPECT_EQ(p.seen[2], c);
  EXPECT_EQ(p.seen[3], std::vector<float>(8, 0.f));

  // Even when a plug-in scribbles into the unconnected input, the next block reads zeros.
  p.GetInputPointers()[3][5] = 9.f;
  ASSERT_TRUE(p.ProcessBoundBuffers(8));
  EXPECT_EQ(p.seen[3], std::vector<float>(8, 0.f));
}

// Float host buffers are handed to the plug-in as they are. Double buffers are converted into each
// channel's scratch and the results are written back.
TEST(ProcessorBuffers, BindsSinglePrecisionInPlaceAndDoublePrecisionThroughScratch) {
  RecordingProcessor p(MakeConfig("2-2"));
  ASSERT_TRUE(p.SetBlockSize(4));
  p.MarkChannelsConnected(kInput, 0, 2, true);
  p.MarkChannelsConnected(kOutput, 0, 2, true);

  std::vector<float> in0 = {1, 2, 3, 4}, in1 = {5, 6, 7, 8}, out0(4), out1(4);
  float* in32[] = {in0.data(), in1.data()};
  float* out32[] = {out0.data(), out1.data()};
  ASSERT_TRUE(p.BindHostBuffers(kInput, 0, 2, in32, 4));
  ASSERT_TRUE(p.BindHostBuffers(kOutput, 0, 2, out32, 4));
  EXPECT_EQ(p.GetInputPointers()[1], in1.data());
  EXPECT_EQ(p.GetOutputPointers()[0], out0.data());
  ASSERT_TRUE(p.ProcessBoundBuffers(4));
  EXPECT_EQ(p.seen[1], in1);
  EXPECT_EQ(out1, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));

  std::vector<double> d0 = {0.1, 0.2, 0.3, 0.4}, d1 = {-1, -2, -3, -4}, o0(4, 9.0), o1(4, 9.0);
  double* in64[] = {d0.data(), d1.data()};
  double* out64[] = {o0.data(), o1.data()};
  ASSERT_TRUE(p.BindHostBuffers(kInput, 0, 2, in64, 4));
  ASSERT_TRUE(p.BindHostBuffers(kOutput, 0, 2, out64, 4));
  EXPECT_EQ(p.GetInputPointers()[0], p.GetChannel(kInput, 0)->Scratch());
  // Only 3 of the 4 bound frames are processed. Output 0 gets 0.25, 1.25, 2.25 and its fourth
  // sample keeps the 9.0 the test put there.
  ASSERT_TRUE(p.ProcessBoundBuffers(3));
  EXPECT_EQ(p.seen[0], (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(o0, (std::vector<double>{0.25, 1.25, 2.25, 9.0})); // only the processed frames
  EXPECT_EQ(o1, (std::vector<double>{0.5, 1.5, 2.5, 9.0}));
  EXPECT_EQ(out1, (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f})) << "a later f64 bind leaves old f32 buffers";

  // Blocks longer than the scratch are refused rather than overrun; so are missing buffers.
  std::vector<double> big(5);
  double* in64big[] = {big.data(), big.data()};
  // Five frames exceed the block size of 4, so the bind is refused. Processing five frames is
  // refused as well, and so is a bind that contains a null pointer.
  EXPECT_FALSE(p.BindHostBuffers(kInput, 0, 2, in64big, 5));
  EXPECT_FALSE(p.ProcessBoundBuffers(5));
  float* missing[] = {in0.data(), nullptr};
  EXPECT_FALSE(p.BindHostBuffers(kInput, 0, 2, missing, 4));
}

// With no override, ProcessFrames copies input 0 to output 0 and zeros output 1, because output 1
// has no matching input.
TEST(ProcessorBuffers, DefaultProcessCopiesMatchingChannelsAndSilencesTheRest) {
  IPluginProcessor p(MakeConfig("1-2"));
  ASSERT_TRUE(p.SetBlockSize(3));
  p.MarkChannelsConnected(kInput, 0, 1, true);
  p.MarkChannelsConnected(kOutput, 0, 2, true);
  std::vector<float> in = {1, 2, 3}, o0(3, 7.f), o1(3, 7.f);
  float* ins[] = {in.data()};
  float* outs[] = {o0.data(), o1.data()};
  ASSERT_TRUE(p.BindHostBuffers(kInput, 0, 1, ins, 3));
  ASSERT_TRUE(p.BindHostBuffers(kOutput, 0, 2, outs, 3));
  ASSERT_TRUE(p.ProcessBoundBuffers(3));
  EXPECT_EQ(o0, in);
  EXPECT_EQ(o1, std::vector<float>(3, 0.f));
  // In place (the host passing the same buffer both ways) keeps the samples.
  float* same[] = {in.data(), o1.data()};
  // Output 0 is the input buffer itself. The default copy must leave {1, 2, 3} intact.
  ASSERT_TRUE(p.BindHostBuffers(kOutput, 0, 2, same, 3));
  ASSERT_TRUE(p.ProcessBoundBuffers(3));
  EXPECT_EQ(in, (std::vector<float>{1, 2, 3}));
}

TEST(ProcessorMidi, OutputMidiEventsIsTrueOnlyWhenEverySendSucceeded) {
  struct P : IPluginProcessor {
    using IPluginProcessor::IPluginProcessor;
    // Fails only for status 0x90 and records every call, so the test can check both the combined
    // result and that no send was skipped.
    bool OutputMidiEvent(const TimedMidiEvent& m) override {
      sent.push_back(m.status);
      return m.status != 0x90;
    }
    std::vector<int> sent;
  } p(MakeConfig("1-1"));
  // A null list with count zero sends nothing and counts as success.
  EXPECT_TRUE(p.OutputMidiEvents(nullptr, 0));
  const TimedMidiEvent msgs[] = {{0, 0x80, 1, 2}, {1, 0x90, 3, 4}, {2, 0xB0, 5, 6}};
  EXPECT_FALSE(p.OutputMidiEvents(msgs, 3));
  EXPECT_EQ(p.sent, (std::vector<int>{0x80, 0x90, 0xB0})) << "every message is still sent";
  // Count 1 sends only the 0x80 message, which succeeds.
  EXPECT_TRUE(p.OutputMidiEvents(msgs, 1));
  p.OnMidiEvent(msgs[2]); // MIDI passes through by default
  EXPECT_EQ(p.sent.back(), 0xB0);
}

// No delay line exists until CreateLatencyDelayLine(2) builds one for two channels. The line takes
// the latency already stored (5), and later SetLatency calls retune it.
TEST(ProcessorLatency, DelayLineFollowsTheLatency) {
  IPluginProcessor p(MakeConfig("2-2", 3));
  EXPECT_EQ(p.GetLatencyDelayLine(), nullptr);
  p.SetLatency(5); // no delay line: only stored
  EXPECT_EQ(p.GetLatency(), 5);
  ASSERT_TRUE(p.CreateLatencyDelayLine(2));
  LatencyDelayLine* line = p.GetLatencyDelayLine();
  EXPECT_EQ(line->GetDelay(), 5);

  // Runs one block of both channels through the line and returns fresh output vectors of the same
  // lengths.
  auto run = [&](std::vector<float> l, std::vector<float> r) {
    std::vector<float> ol(l.size()), orr(r.size());
    const float* in[] = {l.data(), r.data()};
    float* out[] = {ol.data(), orr.data()};
    line->Process(in, out, 2, static_cast<int32_t>(l.size()));
    return std::make_pair(ol, orr);
  };
  // An impulse comes out exactly the latency later, on each channel, across block borders.
  auto a = run({1, 0, 0}, {0, 2, 0});
  auto b = run({0, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(a.first, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(b.first, (std::vector<float>{0, 0, 1, 0}));
  EXPECT_EQ(b.second, (std::vector<float>{0, 0, 0, 2}));

  // A new latency resizes and clears the line: nothing of the old signal comes out.
  run({5, 5, 5}, {5, 5, 5});
  // Changing the latency clears the line, so the 5s just fed in never appear. The 7 at frame 0
  // comes out at frame 2.
  p.SetLatency(2);
  EXPECT_EQ(line->GetDelay(), 2);
  auto c = run({7, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(c.first, (std::vector<float>{0, 0, 7, 0}));
  EXPECT_EQ(c.second, (std::vector<float>{0, 0, 0, 0}));

  // In place works too.
  p.SetLatency(1);
  std::vector<float> buf = {1, 2, 3};
  float* io[] = {buf.data(), buf.data()};
  // A delay of 1 run in place on one channel, with input and output as the same buffer, shifts {1,
  // 2, 3} to {0, 1, 2}.
  line->Process(io, io, 1, 3);
  EXPECT_EQ(buf, (std::vector<float>{0, 1, 2}));
}
