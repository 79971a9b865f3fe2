// How the editor shows a parameter as a physical value with its unit, and reads one back.
//
//   FormatParamValue(i, v, out, cap)   "1.50 kHz", "5.0 ms", "-24.0 dBFS", "4.00:1", "100 %"...;
//                                      at most cap - 1 bytes, always NUL-terminated (cap > 0)
//   ParsePhysicalValue(i, text, v)     a finite number, optionally followed by a unit the
//                                      parameter accepts ("1.5k", "200 ms", "0.2 s", "4:1");
//                                      false otherwise (v is then not to be used)
//   ShownValue(v, decimals)            v, or 0 when it shows as zero at that many decimals: no
//                                      text shows "-0.0"
//
// The unit is the parameter table's label, except band Threshold (shown as "dBFS") and band
// Ratio (":1"). Parsing ignores the C locale and does not clamp to the parameter's range.
#pragma once

namespace qn {

void FormatParamValue(int paramIdx, double value, char* out, int capacity);
double ShownValue(double value, int decimals);
bool ParsePhysicalValue(int paramIdx, const char* text, double& value);

} // namespace qn
