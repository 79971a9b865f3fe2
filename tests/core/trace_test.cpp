/*
 * Checks that the trace time stamp is built from a local and a UTC time with their offset. Also
 * checks that trace lines reach a sink only while one is installed, each prefixed with the current
 * stamp.
 */
#include "core/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ifx;

namespace {
// Fills only the fields the stamp uses; tm_year counts from 1900 and tm_mon from 0.
std::tm MakeTm(int year, int yday, int mon, int mday, int hour, int min) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_yday = yday;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  return t;
}
std::vector<std::string> gLines;
void Collect(const char* line) {
  gLines.push_back(line);
}
} // namespace

TEST(TraceTimeStamp, LocalTimeWithItsOffsetFromUtc) {
  struct Case {
    std::tm local, utc;
    const char* text;
  };
  // Offset is local minus UTC. 15:04 against 14:04 on the same day gives +0100. 01:45 on day 346
  // against 20:00 on day 345 is 25:45 - 20:00 = +0545.
  const Case cases[] = {
      {MakeTm(2026, 345, 11, 12, 15, 4), MakeTm(2026, 345, 11, 12, 14, 4), "20261212 15:04 +0100"},
      {MakeTm(2026, 345, 11, 12, 9, 30), MakeTm(2026, 345, 11, 12, 14, 0), "20261212 09:30 -0430"},
      {MakeTm(2026, 346, 11, 13, 1, 45), MakeTm(2026, 345, 11, 12, 20, 0), "20261213 01:45 +0545"},
      // Turn of the year, both ways: the day-of-year difference wraps.
      {MakeTm(2027, 0, 0, 1, 0, 30), MakeTm(2026, 364, 11, 31, 23, 30), "20270101 00:30 +0100"},
      {MakeTm(2026, 364, 11, 31, 20, 0), MakeTm(2027, 0, 0, 1, 2, 0), "20261231 20:00 -0600"},
      {MakeTm(2026, 10, 0, 11, 12, 0), MakeTm(2026, 10, 0, 11, 12, 0), "20260111 12:00 +0000"},
  };
  for (const Case& c : cases) {
    char out[kTraceTimeStampSize];
    FormatTraceTimeStamp(c.local, c.utc, out);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(Trace, LinesGoToTheInstalledSinkOnly) {
  gLines.clear();
  Trace("Scope", "Fn", "quiet %d", 1); // no sink: nothing happens
  SetTraceSink(Collect);
  UpdateTraceTimeStamp();
  char stamp[kTraceTimeStampSize];
  GetTraceTimeStamp(stamp);
  Trace("IPluginAPIBase", "SetHost", "host_%sknown:%s:%s\n", "un", "MyHost", "v1.2.3");
  SetTraceSink(nullptr);
  Trace("Scope", "Fn", "after");
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], std::string(stamp) + " IPluginAPIBase:SetHost host_unknown:MyHost:v1.2.3\n");
  EXPECT_EQ(std::string(stamp).size(), 20u);
}
