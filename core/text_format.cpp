/*
 * Walks a printf-style format and writes it into a bounded buffer. Literal text goes into a Sink,
 * and each directive is parsed into a Directive. Floating-point conversions are written by
 * PutFloat through std::to_chars, so they never depend on the locale. Every other conversion goes
 * to PutOther, which rebuilds a one-directive format and hands it to snprintf. The Sink counts
 * every byte, including those that do not fit, so the returned length is that of the whole text.
 * Arguments are read in order from a va_copy of the caller's list.
 */
#include "core/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ifx {

namespace {

// Collects the output: copies what fits, counts everything.
struct Sink {
  char* out;
  size_t capacity;
  size_t length = 0;

  // One byte is always kept for the NUL. With capacity 4 and an empty sink, Put("hello", 5) copies
  // "hel" and sets length to 5; later Puts then copy nothing but still count.
  void Put(const char* s, size_t n) {
    if (length < capacity) {
      const size_t room = capacity - 1 - length;
      std::memcpy(out + length, s, n < room ? n : room);
    }
    length += n;
  }
  void Repeat(char c, size_t n) {
    for (size_t i = 0; i < n; ++i)
      Put(&c, 1);
  }
  // Room for snprintf to write into directly (it adds its own NUL).
  char* Cursor() { return length < capacity ? out + length : nullptr; }
  // Unlike Put, this includes the NUL byte, because snprintf writes its own. When the sink is
  // full, Cursor is null and Room is 0, so snprintf only counts.
  size_t Room() const { return length < capacity ? capacity - length : 0; }
};

// A width or precision of -1 means none was given.
struct Directive {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  char length[3] = {}; // hh h l ll z j t L
  char conversion = 0;
};

// One floating-point conversion, exact and with '.' whatever the locale.
void PutFloat(Sink& sink, const Directive& dir, double v) {
  // Wide enough for "%.500f" of 1e308; larger precisions are cut to 500.
  char digits[840];
  // With no precision the default is 6, as in printf.
  const int precision = dir.precision < 0 ? 6 : (dir.precision > 500 ? 500 : dir.precision);
  const char c = dir.conversion;
  std::chars_format form = std::chars_format::general;
  if (c == 'f' || c == 'F') form = std::chars_format::fixed;
  if (c == 'e' || c == 'E') form = std::chars_format::scientific;
  // The general form applies %g rules to the precision.
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v, form, precision);
  // On a conversion error nothing is written and the length does not move.
  if (r.ec != std::errc()) return;
  size_t n = static_cast<size_t>(r.ptr - digits);
  const bool finite = std::isfinite(v);

  // '#' with precision 0 keeps the point ("1." and "1.e+00").
  if (dir.alt && finite && precision == 0 && form != std::chars_format::general) {
    char* e = static_cast<char*>(std::memchr(digits, 'e', n));
    const size_t at = e ? static_cast<size_t>(e - digits) : n;
    std::memmove(digits + at + 1, digits + at, n - at);
    digits[at] = '.';
    ++n;
  }
  // Upper-cases the exponent letter and also "inf" and "nan".
  if (c == 'F' || c == 'E' || c == 'G')
    for (size_t i = 0; i < n; ++i)
      if (digits[i] >= 'a' && digits[i] <= 'z') digits[i] = static_cast<char>(digits[i] - 'a' + 'A');

  const char* body = digits;
  char sign = 0;
  // The sign is split from the digits so that zero padding can go between them.
  if (body[0] == '-') {
    sign = '-';
    ++body;
    --n;
  } else if (dir.plus) {
    sign = '+';
  } else if (dir.space) {
    sign = ' ';
  }
  const size_t total = n + (sign ? 1 : 0);
  // For width 8 and "-1.50", n is 4 after the sign is stripped and total is 5, so pad is 3. With
  // the 0 flag the result is "-0001.50".
  const size_t pad = dir.width > 0 && static_cast<size_t>(dir.width) > total ? dir.width - total : 0;
  // Infinity and NaN are padded with spaces even when the 0 flag is set.
  if (!dir.left && !(dir.zero && finite)) sink.Repeat(' ', pad);
  if (sign) sink.Put(&sign, 1);
  if (!dir.left && dir.zero && finite) sink.Repeat('0', pad);
  sink.Put(body, n);
  if (dir.left) sink.Repeat(' ', pad);
}

// Any other conversion: its argument taken with the right type and handed to snprintf.
bool PutOther(Sink& sink, const Directive& dir, va_list& args) {
  char format[32];
  int k = 0;
  format[k++] = '%';
  if (dir.left) format[k++] = '-';
  if (dir.plus) format[k++] = '+';
  if (dir.space) format[k++] = ' ';
  if (dir.alt) format[k++] = '#';
  if (dir.zero) format[k++] = '0';
  if (dir.width >= 0) k += std::snprintf(format + k, 12, "%d", dir.width);
  if (dir.precision >= 0) k += std::snprintf(format + k, 13, ".%d", dir.precision);
  for (char l : dir.length)
    if (l) format[k++] = l;
  format[k++] = dir.conversion;
  format[k] = 0;

  const bool isSigned = dir.conversion == 'd' || dir.conversion == 'i';
  const char* len = dir.length;
  int written = -1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // snprintf writes straight into the output at the cursor and returns the full length, even when
  // there is no room.
  auto print = [&](auto value) { written = std::snprintf(sink.Cursor(), sink.Room(), format, value); };
  switch (dir.conversion) {
  case 'd':
  case 'i':
  case 'u':
  case 'o':
  case 'x':
  case 'X':
    // The length modifier picks the va_arg type, so the right argument is consumed. h and hh fall
    // through to int because those values arrive promoted.
    if (std::strcmp(len, "l") == 0)
      isSigned ? print(va_arg(args, long)) : print(va_arg(args, unsigned long));
    else if (std::strcmp(len, "ll") == 0)
      isSigned ? print(va_arg(args, long long)) : print(va_arg(args, unsigned long long));
    else if (std::strcmp(len, "z") == 0 || std::strcmp(len, "t") == 0)
      isSigned ? print(va_arg(args, ptrdiff_t)) : print(va_arg(args, size_t));
    else if (std::strcmp(len, "j") == 0)
      isSigned ? print(va_arg(args, intmax_t)) : print(va_arg(args, uintmax_t));
    else
      isSigned ? print(va_arg(args, int)) : print(va_arg(args, unsigned int));
    break;
  case 'c':
  case 's':
  case 'p':
    // A refused conversion makes FormatTextV return -1.
    if (len[0]) return false; // wide characters and strings are not ours to print
    if (dir.conversion == 'c')
      print(va_arg(args, int));
    else if (dir.conversion == 's')
      print(va_arg(args, const char*));
    else
      print(va_arg(args, void*));
    break;
  default: return false; // %n and anything unknown
  }
#pragma GCC diagnostic pop
  if (written < 0) return false;
  // snprintf wrote into the output itself; only the count moves on.
  sink.length += static_cast<size_t>(written);
  return true;
}

} // namespace

int32_t FormatTextV(char* out, size_t capacity, const char* format, va_list argsIn) {
  // A null buffer only counts the length.
  if (!out) capacity = 0;
  Sink sink{out, capacity};
  va_list args;
  va_copy(args, argsIn);
  bool ok = format != nullptr;
  // After a failed directive the rest of the format is not written.
  for (const char* p = format; ok && *p;) {
    const char* percent = std::strchr(p, '%');
    if (!percent) {
      sink.Put(p, std::strlen(p));
      break;
    }
    sink.Put(p, static_cast<size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      sink.Put("%", 1);
      ++p;
      continue;
    }
    Directive dir;
    for (;; ++p) {
      if (*p == '-')
        dir.left = true;
      else if (*p == '+')
        dir.plus = true;
      else if (*p == ' ')
        dir.space = true;
      else if (*p == '#')
        dir.alt = true;
      else if (*p == '0')
        dir.zero = true;
      else
        break;
    }
    // A negative * width means left-justify. INT32_MIN becomes INT32_MAX because negating it would
    // overflow.
    if (*p == '*') {
      dir.width = va_arg(args, int);
      if (dir.width < 0) {
        dir.left = true;
        dir.width = dir.width == INT32_MIN ? INT32_MAX : -dir.width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      dir.width = 0;
      for (; *p >= '0' && *p <= '9'; ++p)
        dir.width = dir.width < 100000 ? dir.width * 10 + (*p - '0') : dir.width;
    }
    if (*p == '.') {
      ++p;
      dir.precision = 0;
      if (*p == '*') {
        dir.precision = va_arg(args, int);
        // A negative * precision counts as no precision.
        if (dir.precision < 0) dir.precision = -1;
        ++p;
      } else {
        for (; *p >= '0' && *p <= '9'; ++p)
          dir.precision = dir.precision < 100000 ? dir.precision * 10 + (*p - '0') : dir.precision;
      }
    }
    int n = 0;
    // At most two length letters are read, as in hh and ll.
    while (n < 2 && (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L'))
      dir.length[n++] = *p++;
    dir.conversion = *p;
    // A format that ends inside a directive fails with -1.
    if (!*p) {
      ok = false;
      break;
    }
    ++p;
    if (std::strchr("fFeEgG", dir.conversion)) {
      const double v =
          dir.length[0] == 'L' ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
      PutFloat(sink, dir, v);
    } else {
      ok = PutOther(sink, dir, args);
    }
  }
  va_end(args);
  // The NUL goes after the copied text, or in the last byte when the text was cut.
  if (capacity > 0) out[sink.length < capacity ? sink.length : capacity - 1] = 0;
  if (!ok) return -1;
  // Lengths beyond INT32_MAX are clamped to INT32_MAX.
  return sink.length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sink.length);
}

int32_t FormatText(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t n = FormatTextV(out, capacity, format, args);
  va_end(args);
  return n;
}

} // namespace ifx
