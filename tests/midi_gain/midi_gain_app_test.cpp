// MidiGain in the standalone's host object: MIDI and SysEx from the MIDI input thread reach the
// plug-in, MIDI before SysEx, and shape the audio of the next block.
#include <gtest/gtest.h>

#include <vector>

#include "app/standalone_runner.h"
#include "tests/app/app_test_support.h"
#include "tests/midi_gain/midi_gain.h"

namespace {

using ifx::StandaloneRunner;

TEST(MidiGainApp, MidiInputReachesThePluginThroughTheHostObject) {
  const std::string folder = ifx::test::MakeTempFolder("midigain");
  StandaloneRunner* r = StandaloneRunner::Create([](StandaloneRunner* runner) -> ifx::IPluginAPP* {
    return new midigain::MidiGain(ifx::InstanceInfo{runner});
  });
  ASSERT_NE(r, nullptr);
  r->SetNoIO(true);
  r->SetSettingsFolder(folder);
  ASSERT_TRUE(r->Init());
  ASSERT_TRUE(r->PrepareStream(48000, 512, 2, 2));

  auto send = [r](std::vector<unsigned char> bytes) { StandaloneRunner::OnMidiInput(0.0, &bytes, r); };
  // Two channels of 512 frames, one after the other: constant 1.0 in.
  auto runBlock = [r]() {
    std::vector<double> in(1024, 1.0), out(1024, 0.0);
    StandaloneRunner::OnStreamBuffer(out.data(), in.data(), 512, 0.0, 0, r);
    return out;
  };
  runBlock(); // the first callback fades in
  runBlock();

  send({0x90, 60, 64});
  send({0xF0, 0x7D, 0x01, 32, 0xF7}); // SysEx is taken after the block's MIDI: it wins
  std::vector<double> out = runBlock();
  // 32 samples late: the old level, then the SysEx's.
  EXPECT_DOUBLE_EQ(out[31], 1.0);
  EXPECT_FLOAT_EQ(static_cast<float>(out[32]), 32 / 127.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(out[511]), 32 / 127.0f);

  send({0x90, 61, 127});
  out = runBlock();
  EXPECT_FLOAT_EQ(static_cast<float>(out[31]), 32 / 127.0f);
  EXPECT_DOUBLE_EQ(out[32], 1.0);
  StandaloneRunner::Destroy();
}

} // namespace
