/*
 * Formats diagnostic lines and hands them to one installed sink. The time stamp is kept in a
 * process-wide buffer behind a mutex: UpdateTraceTimeStamp refreshes it from the clock, and Trace
 * only copies it, so tracing never reads the clock itself. The sink pointer is atomic, so
 * installing or clearing it needs no lock.
 */
#include "core/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ifx {

namespace {

std::atomic<TraceSink> gSink{nullptr};

struct Stamp {
  std::mutex lock;
  char text[kTraceTimeStampSize] = {};
};

Stamp& GetStamp() {
  static Stamp stamp;
  return stamp;
}

} // namespace

void SetTraceSink(TraceSink sink) {
  gSink.store(sink);
}

void FormatTraceTimeStamp(const std::tm& local, const std::tm& utc, char (&out)[kTraceTimeStampSize]) {
  // The day difference folds the year wrap. For example, local on day 0 while UTC is still on day
  // 364 gives -364, which becomes +1: local is a day ahead.
  int day = local.tm_yday - utc.tm_yday;
  if (day > 1)
    day = -1; // local is still in the old year, UTC already in the new one
  else if (day < -1)
    day = 1;
  // The offset is in minutes. For example, local 01:30 with UTC 23:00 of the day before gives 90 -
  // 1380 + 1440 = 150, printed as +0230.
  const int offset = (local.tm_hour * 60 + local.tm_min) - (utc.tm_hour * 60 + utc.tm_min) + 1440 * day;
  const int a = std::abs(offset);
  const size_t n = std::strftime(out, sizeof(out), "%Y%m%d %H:%M ", &local);
  std::snprintf(out + n, sizeof(out) - n, "%c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
}

void UpdateTraceTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
#ifdef _WIN32
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
  char text[kTraceTimeStampSize];
  FormatTraceTimeStamp(local, utc, text);
  Stamp& s = GetStamp();
  std::lock_guard<std::mutex> guard(s.lock);
  std::memcpy(s.text, text, sizeof(text));
}

void GetTraceTimeStamp(char (&out)[kTraceTimeStampSize]) {
  Stamp& s = GetStamp();
  std::lock_guard<std::mutex> guard(s.lock);
  std::memcpy(out, s.text, sizeof(out));
}

void Trace(const char* scope, const char* function, const char* format, ...) {
  // The pointer is read once, so the check and the call use the same sink even if another thread
  // changes it meanwhile.
  const TraceSink sink = gSink.load();
  if (!sink) return;
  char stamp[kTraceTimeStampSize];
  GetTraceTimeStamp(stamp);
  char message[512];
  va_list args;
  va_start(args, format);
  // A message longer than its buffer is cut by vsnprintf, not rejected; the joined line is cut the
  // same way below.
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  char line[640];
  std::snprintf(line, sizeof(line), "%s %s:%s %s", stamp, scope, function, message);
  sink(line);
}

} // namespace ifx
