// Diagnostic trace lines. Nothing is formatted unless a sink is installed.
//
//   SetTraceSink(fn)          fn(line) receives "<stamp><scope>:<function> <message>"; null = off
//   Trace(scope, fn, fmt, ..) one line; UI thread and set-up code only (it formats)
//   UpdateTraceTimeStamp()    re-reads the local time into the process-wide stamp
//   FormatTraceTimeStamp()    "%Y%m%d %H:%M " of local plus the UTC offset as "+hhmm"/"-hhmm"
#pragma once

#include <cstdint>
#include <ctime>

namespace ifx {

using TraceSink = void (*)(const char* line);

void SetTraceSink(TraceSink sink);
void Trace(const char* scope, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

constexpr int32_t kTraceTimeStampSize = 32;
void FormatTraceTimeStamp(const std::tm& local, const std::tm& utc, char (&out)[kTraceTimeStampSize]);
void UpdateTraceTimeStamp();
// Copies the current stamp into out.
void GetTraceTimeStamp(char (&out)[kTraceTimeStampSize]);

} // namespace ifx
