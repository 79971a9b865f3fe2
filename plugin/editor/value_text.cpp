/*
 * Turns a parameter value into display text with its unit, and reads typed text back into a value.
 * Both directions pick the unit through UnitOf. UnitOf takes the parameter table's unit label, but
 * band Ratio always gets its own unit and band Threshold gets dBFS for display only. Formatting
 * chooses the decimals by unit and magnitude. Parsing reads a number, collects the rest of the
 * text as a lower-cased suffix, accepts only the suffixes that unit allows, and scales kHz and
 * seconds.
 */
#include "plugin/editor/value_text.h"

#include <cmath>
#include <cstring>

#include "core/param.h"
#include "core/text_format.h"
#include "plugin/param_table.h"

namespace qn {
namespace {

enum class Unit { None, Hz, Ms, Db, DbFs, Percent, Ratio };

// Band fields repeat every kBandFieldCount indices after the globals, so the remainder gives the
// field: index 12 + 17*2 + 8 = 46 is band slot 2's Ratio. Parsing passes forDisplay false, so
// Threshold falls through to its "dB" label and gets Unit::Db.
Unit UnitOf(int paramIdx, bool forDisplay) {
  if (paramIdx < 0 || paramIdx >= kParamCount) return Unit::None;
  if (paramIdx >= kGlobalParamCount) {
    const int field = (paramIdx - kGlobalParamCount) % kBandFieldCount;
    if (field == kBandRatio) return Unit::Ratio;
    if (field == kBandThreshold && forDisplay) return Unit::DbFs;
  }
  const char* label = GetParamInfo(paramIdx).unit;
  if (std::strcmp(label, "Hz") == 0) return Unit::Hz;
  if (std::strcmp(label, "ms") == 0) return Unit::Ms;
  if (std::strcmp(label, "dB") == 0) return Unit::Db;
  if (std::strcmp(label, "%") == 0) return Unit::Percent;
  return Unit::None;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

double ShownValue(double value, int decimals) {
  // Below half a unit of the last decimal a value prints as zero, with the sign of a negative.
  return std::fabs(value) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : value;
}

void FormatParamValue(int paramIdx, double v, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  const size_t n = static_cast<size_t>(capacity);
  switch (UnitOf(paramIdx, true)) {
  case Unit::Hz:
    // From 1000 Hz up the value is shown in kilohertz: 1500 prints "1.50 kHz" and 250 prints "250
    // Hz".
    if (v >= 1000.0)
      ifx::FormatText(out, n, "%.2f kHz", v / 1000.0);
    else
      ifx::FormatText(out, n, "%.0f Hz", v);
    break;
  case Unit::Ms:
    // Fewer decimals are shown as the time grows: 0.5 gives "0.50 ms", 5 gives "5.0 ms" and 150
    // gives "150 ms".
    if (v < 1.0)
      ifx::FormatText(out, n, "%.2f ms", v);
    else if (v < 10.0)
      ifx::FormatText(out, n, "%.1f ms", v);
    else
      ifx::FormatText(out, n, "%.0f ms", v);
    break;
  case Unit::Db: ifx::FormatText(out, n, "%.1f dB", ShownValue(v, 1)); break;
  case Unit::DbFs: ifx::FormatText(out, n, "%.1f dBFS", ShownValue(v, 1)); break;
  case Unit::Percent: ifx::FormatText(out, n, "%.0f %%", v); break;
  case Unit::Ratio: ifx::FormatText(out, n, "%.2f:1", v); break;
  case Unit::None: ifx::FormatText(out, n, "%.2f", v); break;
  }
}

bool ParsePhysicalValue(int paramIdx, const char* text, double& value) {
  if (!text) return false;
  double v = 0.0;
  const char* end = text;
  if (!ifx::ReadDecimalNumber(text, v, &end) || !std::isfinite(v)) return false;

  // The unit: everything after the number but blanks, lower-cased. No accepted unit is
  // longer than four characters.
  char suffix[8] = {};
  int len = 0;
  // Blanks anywhere in the rest are skipped, so "1.5 k hz" gives the suffix "khz". An eighth
  // suffix character fails instead of writing past the buffer, whose last byte stays zero as
  // terminator.
  for (const char* p = end; *p; ++p) {
    if (IsBlank(*p)) continue;
    if (len == static_cast<int>(sizeof suffix) - 1) return false;
    suffix[len++] = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  }
  auto is = [&suffix](const char* s) { return std::strcmp(suffix, s) == 0; };

  // Only kHz and seconds change the scale; for example "0.2 s" on a millisecond parameter gives
  // 0.2 * 1000 = 200.
  double scale = 1.0;
  switch (UnitOf(paramIdx, false)) {
  case Unit::Hz:
    if (is("k") || is("khz"))
      scale = 1000.0;
    else if (!is("") && !is("hz"))
      return false;
    break;
  case Unit::Ms:
    if (is("s"))
      scale = 1000.0;
    else if (!is("") && !is("ms"))
      return false;
    break;
  case Unit::Db:
  case Unit::DbFs:
    if (!is("") && !is("db") && !is("dbfs")) return false;
    break;
  case Unit::Percent:
    if (!is("") && !is("%")) return false;
    break;
  case Unit::Ratio:
    if (!is("") && !is(":1") && !is("x")) return false;
    break;
  case Unit::None:
    if (!is("")) return false;
    break;
  }
  // A finite number can overflow once scaled, as "1e308 k" does, so the result is checked again;
  // on every failure path value is left untouched.
  v *= scale;
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

} // namespace qn
