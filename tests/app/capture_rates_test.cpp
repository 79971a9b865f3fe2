// Which rates a capture device opens at: asked of the device once per rate, in the caller's
// order, and asked again while the device opens at nothing (it may be busy).
#include "app/capture_rates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ifx {
namespace {

using Rates = std::vector<unsigned int>;

TEST(CaptureRates, EachDeviceIsAskedOncePerRateAndKeepsTheCallersOrder) {
  // What each (fake) device opens at, and every question it was asked.
  std::map<std::string, Rates> opens = {{"Mic", {48000, 44100, 12345}}, {"Busy", {}}};
  std::vector<std::pair<std::string, Rates>> asked;
  CaptureRates rates([&](const std::string& name, const Rates& ask) {
    asked.push_back({name, ask});
    Rates out;
    for (unsigned int r : ask)
      for (unsigned int o : opens[name])
        if (o == r) out.push_back(r);
    return out;
  });

  const struct {
    const char* device;
    Rates offered;
    bool known;       // Filter's answer
    Rates result;     // what it gives when it knows
    Rates newlyAsked; // what the device is asked this time (empty: nothing)
  } steps[] = {
      {"Mic", {22050, 44100, 48000, 96000}, true, {44100, 48000}, {22050, 44100, 48000, 96000}},
      {"Mic", {96000, 48000, 44100}, true, {48000, 44100}, {}},
      {"Mic", {48000, 192000, 192000}, true, {48000}, {192000}},
      // Opens at none: nothing is kept, so the next look asks again.
      {"Busy", {44100, 48000}, false, {}, {44100, 48000}},
      {"Busy", {44100, 48000}, false, {}, {44100, 48000}},
  };
  for (const auto& s : steps) {
    const size_t before = asked.size();
    Rates out = {1};
    EXPECT_EQ(rates.Filter(s.device, s.offered, out), s.known) << s.device;
    EXPECT_EQ(out, s.known ? s.result : Rates{1}) << s.device;
    if (s.newlyAsked.empty()) {
      EXPECT_EQ(asked.size(), before) << s.device;
    } else {
      ASSERT_EQ(asked.size(), before + 1) << s.device;
      EXPECT_EQ(asked.back().first, s.device);
      EXPECT_EQ(asked.back().second, s.newlyAsked) << s.device;
    }
  }

  // The device became free, and the lists were read again: asked afresh.
  opens["Busy"] = {48000};
  rates.Clear();
  Rates out;
  EXPECT_TRUE(rates.Filter("Busy", {44100, 48000}, out));
  EXPECT_EQ(out, Rates{48000});
  EXPECT_TRUE(rates.Filter("Mic", {48000}, out));
  EXPECT_EQ(asked.back(), (std::pair<std::string, Rates>{"Mic", {48000}}));
}

} // namespace
} // namespace ifx
