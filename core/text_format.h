// printf-style formatting that never looks at the C locale. A host may set any number
// locale in its process (setlocale(LC_NUMERIC, "German") makes printf write "1,50"); every
// text the plug-in shows or hands out must read back through ReadDecimalNumber, so the
// floating-point conversions here always write '.'.
//
//   FormatText(out, capacity, format, ...)  like snprintf: writes at most capacity - 1 bytes and
//                                           a NUL (capacity > 0), returns the length the whole
//                                           text has (negative on a bad conversion)
//   FormatTextV(out, capacity, format, args)
//
// f F e E g G are converted exactly (as printf does in the C locale), with the flags - + space
// 0 #, a width and a precision (both may be *). '#' keeps the point of f and e; with g it is
// ignored. Every other conversion goes to snprintf, which has no locale-dependent output for
// them. %n is refused.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace ifx {

int32_t FormatText(char* out, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
int32_t FormatTextV(char* out, size_t capacity, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

} // namespace ifx
