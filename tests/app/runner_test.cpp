// The audio callback through the real plug-in and the MIDI/SysEx queueing rules, driven
// without devices.
#include "app/standalone_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/dsp/engine.h"
#include "tests/app/app_test_support.h"

namespace ifx {
namespace {

using test::RecordingApp;

class Runner : public ::testing::Test {
protected:
  void SetUp() override { folder = test::MakeTempFolder("runner"); }
  void TearDown() override { StandaloneRunner::Destroy(); }

  // Runs `total` frames through the callback in buffers of `frames`, two channels each side;
  // input is whatever `in` holds (channel-major per callback), output is collected.
  static std::vector<double> Run(StandaloneRunner* r, unsigned int frames, const std::vector<double>& inL,
                                 std::vector<double>* outR = nullptr) {
    const size_t total = inL.size();
    std::vector<double> outL(total, 0.0);
    std::vector<double> in(2 * frames), out(2 * frames);
    for (size_t pos = 0; pos + frames <= total; pos += frames) {
      for (unsigned int i = 0; i < frames; ++i) {
        in[i] = inL[pos + i];
        in[frames + i] = inL[pos + i];
      }
      StandaloneRunner::OnStreamBuffer(out.data(), in.data(), frames, 0.0, 0, r);
      for (unsigned int i = 0; i < frames; ++i) {
        outL[pos + i] = out[i];
        if (outR) (*outR)[pos + i] = out[frames + i];
      }
    }
    return outL;
  }

  std::string folder;
};

TEST_F(Runner, ImpulseComesOutExactlyTheLatencyLate) {
  struct Case {
    unsigned int frames;
    size_t extra; // the FIFO used for sizes that are not whole blocks
  };
  const Case cases[] = {{512, 0}, {1024, 0}, {2048, 0}, {256, 512}, {300, 512}, {128, 512}};
  for (const Case& c : cases) {
    StandaloneRunner* r = test::MakeRunner(folder);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->PrepareStream(48000, c.frames, 2, 2));
    const size_t total = c.frames * ((qn::kLatency + 4096) / c.frames + 2);
    std::vector<double> in(total, 0.0);
    const size_t at = c.frames + 37; // past the first callback's fade-in
    in[at] = 0.5;
    std::vector<double> outR(total, 0.0);
    const std::vector<double> out = Run(r, c.frames, in, &outR);
    const size_t expected = at + qn::kLatency + c.extra;
    ASSERT_LT(expected, total);
    for (size_t i = 0; i < total; ++i) {
      const double want = i == expected ? 0.5 : 0.0;
      ASSERT_NEAR(out[i], want, 1e-6) << "buffer " << c.frames << " frame " << i;
      ASSERT_NEAR(outR[i], want, 1e-6) << "buffer " << c.frames << " frame " << i;
    }
    EXPECT_EQ(r->GetProcessedSamples() % 512, 0u);
    EXPECT_EQ(r->GetStreamSampleRate(), 48000.0);
  }
}

TEST_F(Runner, LargeBuffersRunWholeBlocksPerCallback) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->PrepareStream(44100, 1024, 2, 2));
  Run(r, 1024, std::vector<double>(1024, 0.0));
  EXPECT_EQ(r->GetProcessedSamples(), 1024u); // two blocks, at frames 0 and 512
  ASSERT_TRUE(r->PrepareStream(44100, 256, 2, 2));
  Run(r, 256, std::vector<double>(256 * 3, 0.0));
  EXPECT_EQ(r->GetProcessedSamples(), 512u); // one block once 512 frames were gathered
}

TEST_F(Runner, FadesInAfterStartAndOutBeforeStop) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const unsigned int n = 512;
  ASSERT_TRUE(r->PrepareStream(48000, n, 2, 2));
  const size_t total = n * (qn::kLatency / n + 4);
  const std::vector<double> out = Run(r, n, std::vector<double>(total, 0.25));
  // The first callback's input ramp, heard one latency later, then the steady level.
  for (unsigned int i = 0; i < n; ++i)
    ASSERT_NEAR(out[qn::kLatency + i], 0.25 * i / n, 1e-6) << i;
  ASSERT_NEAR(out[total - 1], 0.25, 1e-6);

  r->RequestFadeOut();
  EXPECT_FALSE(r->IsFadeOutDone());
  const std::vector<double> last = Run(r, n, std::vector<double>(n, 0.25));
  for (unsigned int i = 0; i < n; ++i)
    ASSERT_NEAR(last[i], 0.25 * (n - 1 - i) / n, 1e-6) << i;
  EXPECT_TRUE(r->IsFadeOutDone());
  const uint64_t processed = r->GetProcessedSamples();
  const std::vector<double> after = Run(r, n, std::vector<double>(n, 0.25));
  for (double v : after)
    ASSERT_EQ(v, 0.0);
  EXPECT_EQ(r->GetProcessedSamples(), processed); // the plug-in is not run any more

  // A restart fades in again from silence.
  ASSERT_TRUE(r->PrepareStream(48000, n, 2, 2));
  EXPECT_FALSE(r->IsFadeOutDone());
}

TEST_F(Runner, MonoAndOutputOnlyStreams) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  const unsigned int n = 512;
  // One input channel: the plug-in runs mono, the output pair carries it on both sides.
  ASSERT_TRUE(r->PrepareStream(48000, n, 1, 2));
  const size_t total = n * (qn::kLatency / n + 3);
  std::vector<double> in(total, 0.0), out(2 * n), block(n);
  in[n + 5] = 0.5;
  std::vector<double> outL(total), outR(total);
  for (size_t pos = 0; pos < total; pos += n) {
    for (unsigned int i = 0; i < n; ++i)
      block[i] = in[pos + i];
    StandaloneRunner::OnStreamBuffer(out.data(), block.data(), n, 0.0, 0, r);
    for (unsigned int i = 0; i < n; ++i) {
      outL[pos + i] = out[i];
      outR[pos + i] = out[n + i];
    }
  }
  EXPECT_NEAR(outL[n + 5 + qn::kLatency], 0.5, 1e-6);
  EXPECT_NEAR(outR[n + 5 + qn::kLatency], 0.5, 1e-6);
  // No input stream at all: silence goes in, nothing is read from a null buffer.
  ASSERT_TRUE(r->PrepareStream(48000, n, 0, 2));
  for (int k = 0; k < 12; ++k)
    StandaloneRunner::OnStreamBuffer(out.data(), nullptr, n, 0.0, 0, r);
  for (double v : out)
    ASSERT_EQ(v, 0.0);
}

TEST_F(Runner, MidiInputQueueingRules) {
  StandaloneRunner* r = test::MakeRunner(folder, true);
  ASSERT_NE(r, nullptr);
  auto* app = static_cast<RecordingApp*>(r->GetPlugin());
  ASSERT_TRUE(r->PrepareStream(48000, 512, 2, 2));
  auto send = [r](std::vector<unsigned char> bytes) { StandaloneRunner::OnMidiInput(0.0, &bytes, r); };
  auto runBlock = [r]() {
    std::vector<double> in(1024, 0.0), out(1024, 0.0);
    StandaloneRunner::OnStreamBuffer(out.data(), in.data(), 512, 0.0, 0, r);
  };

  send({0x90, 60, 100});
  send({0xC0, 5});
  send({0xFE});
  send({});
  StandaloneRunner::OnMidiInput(0.0, nullptr, r);
  runBlock();
  ASSERT_EQ(app->midi.size(), 3u);
  EXPECT_EQ(app->midi[0].offset, 0);
  EXPECT_EQ(app->midi[0].status, 0x90);
  EXPECT_EQ(app->midi[0].data1, 60);
  EXPECT_EQ(app->midi[0].data2, 100);
  EXPECT_EQ(app->midi[1].status, 0xC0);
  EXPECT_EQ(app->midi[1].data1, 5);
  EXPECT_EQ(app->midi[1].data2, 0); // missing bytes read 0
  EXPECT_EQ(app->midi[2].status, 0xFE);

  // A full queue drops what does not fit: room for 32 between two blocks.
  app->midi.clear();
  for (int i = 0; i < 40; ++i)
    send({0xB0, 7, static_cast<unsigned char>(i)});
  runBlock();
  ASSERT_EQ(app->midi.size(), 32u);
  EXPECT_EQ(app->midi.back().data2, 31);

  // SysEx: 4..512 bytes are kept whole, longer ones dropped, four fit between blocks.
  std::vector<unsigned char> four = {0xF0, 1, 2, 0xF7};
  std::vector<unsigned char> full(512, 0x11);
  full.front() = 0xF0;
  full.back() = 0xF7;
  send(four);
  send(std::vector<unsigned char>(513, 0x22));
  send(std::vector<unsigned char>(600, 0x33));
  send(full);
  send(four);
  send(four);
  send(four); // the fifth that fits in size finds the queue full
  runBlock();
  ASSERT_EQ(app->sysex.size(), 4u);
  EXPECT_EQ(app->sysex[0], four);
  EXPECT_EQ(app->sysex[1], full);
  EXPECT_TRUE(app->midi.size() == 32u); // SysEx never arrives as MIDI

  // The shortest SysEx messages are SysEx too, told by their status byte.
  app->sysex.clear();
  send({0xF0, 0xF7});
  send({0xF0, 0x7D, 0xF7});
  runBlock();
  ASSERT_EQ(app->sysex.size(), 2u);
  EXPECT_EQ(app->sysex[1], (std::vector<unsigned char>{0xF0, 0x7D, 0xF7}));
  EXPECT_TRUE(app->midi.size() == 32u);

  // MIDI the editor sends reaches the plug-in on the next block; nothing leaves without a port.
  app->midi.clear();
  app->EnqueueEditorMidi(TimedMidiEvent{0, 0x80, 60, 0});
  runBlock();
  ASSERT_EQ(app->midi.size(), 1u);
  EXPECT_EQ(app->midi[0].status, 0x80);
  EXPECT_FALSE(app->OutputMidiEvent(TimedMidiEvent{0, 0x90, 1, 1}));
  const uint8_t sx[4] = {0xF0, 1, 2, 0xF7};
  EXPECT_FALSE(app->OutputSysEx(SysExRef{0, 4, sx}));
}

TEST(MidiMessage, SizeFromStatus) {
  const struct {
    uint8_t status;
    size_t size;
  } cases[] = {{0x00, 0}, {0x7F, 0}, {0x80, 3}, {0xB3, 3}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
               {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF8, 1}, {0xFF, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(MidiMessageSize(c.status), c.size) << int(c.status);
}

TEST_F(Runner, DevicesOffLeaveAudioAndMidiUnopened) {
  StandaloneRunner* r = test::MakeRunner(folder);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->StartAudio());
  EXPECT_FALSE(r->IsStreamRunning());
  EXPECT_TRUE(r->GetAudioOutputs().empty());
  EXPECT_TRUE(r->GetMidiInputs().empty());
  EXPECT_FALSE(r->IsMidiOutputOpen());
  EXPECT_TRUE(r->GetPlugin()->IsActive());
  EXPECT_STREQ(r->GetPlugin()->GetHostName(), "standalone");
  // A screenshot path turns devices off as well.
  r->SetNoIO(false);
  r->SetScreenshotPath("x.png");
  EXPECT_TRUE(r->DevicesDisabled());
}

TEST(DeviceNames, TextAfterTheFirstColon) {
  EXPECT_EQ(StandaloneRunner::ShortDeviceName("Out: default"), "default");
  EXPECT_EQ(StandaloneRunner::ShortDeviceName("Primary Sound Driver"), "Primary Sound Driver");
  EXPECT_EQ(StandaloneRunner::ShortDeviceName("In: USB: Mic"), "USB: Mic");
  EXPECT_EQ(StandaloneRunner::ShortDeviceName("x:"), "");
}

TEST(DefaultDevice, IsTheSystemsNeverTheFirstListed) {
  // As a desktop lists them: the loopback of the program's own output comes first.
  const std::vector<AudioDeviceEntry> inputs = {
      {"Monitor of Built-in Audio Analog Stereo", 1, 2, "Monitor of Built-in Audio Analog Stereo"},
      {"Built-in Audio Analog Stereo", 2, 2, "Built-in Audio Analog Stereo"},
      {"default", 3, 2, "In: default"},
  };
  unsigned int id = 0;
  EXPECT_TRUE(StandaloneRunner::PickSystemDefault(inputs, "Built-in Audio Analog Stereo", id));
  EXPECT_EQ(id, 2u);
  EXPECT_TRUE(StandaloneRunner::PickSystemDefault(inputs, "In: default", id)); // by the whole name
  EXPECT_EQ(id, 3u);
  id = 0;
  EXPECT_FALSE(StandaloneRunner::PickSystemDefault(inputs, "", id)); // the system has none
  EXPECT_FALSE(StandaloneRunner::PickSystemDefault(inputs, "Gone", id));
  EXPECT_EQ(id, 0u);
}

} // namespace
} // namespace ifx
