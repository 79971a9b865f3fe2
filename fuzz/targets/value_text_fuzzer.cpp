// libFuzzer entry for every parameter's text-to-value: the host's (IParam::ParseValueText, what
// VST3 fromString reads) and the editor's typed values (ParsePhysicalValue). Input: two bytes
// pick the parameter, one byte the number locale (C or a decimal comma), the rest is the text.
// Whatever the text, the value read is in range, and a formatted value parses back to itself.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <sanitizer/lsan_interface.h>
#include <string>

#include "fuzz/targets/fuzz_check.h"
#include "core/buffers.h"
#include "core/param.h"
#include "plugin/editor/value_text.h"
#include "plugin/param_table.h"

using namespace qn;

namespace {

using qn_fuzz::Check;

ifx::IParam* Params() {
  static std::unique_ptr<ifx::IParam[]> params = [] {
    std::unique_ptr<ifx::IParam[]> p(new ifx::IParam[kParamCount]);
    for (int i = 0; i < kParamCount; ++i)
      ConfigureParameter(p[i], i);
    return p;
  }();
  return params.get();
}

locale_t CommaLocale() {
  static locale_t comma = [] {
#if defined(QN_LOCALE_DIR)
    setenv("LOCPATH", QN_LOCALE_DIR, 0);
#endif
    __lsan_disable(); // glibc keeps a little of LOCPATH for good
    locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    __lsan_enable();
    return l;
  }();
  return comma;
}

std::string HostText(const ifx::IParam& p, double v) {
  ifx::TextBuffer text;
  p.FormatValue(v, false, text);
  Check(text.GetLength() < ifx::IParam::kMaxTextLength && !std::strchr(text.Get(), ','));
  return text.Get();
}

std::string EditorText(int index, double v) {
  char text[64];
  FormatParamValue(index, v, text, sizeof text);
  Check(!std::strchr(text, ','));
  return text;
}

// What the editor stores for a typed physical value.
double Stored(const ifx::IParam& p, double physical) {
  return p.FromNormalized(p.FractionOfValue(physical));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int index = (data[0] | (data[1] << 8)) % kParamCount;
  locale_t comma = CommaLocale();
  if ((data[2] & 1) && comma) uselocale(comma);
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  const ifx::IParam& p = Params()[index];

  // Host: any text gives a value in range; its text reads back to a value with the same text.
  const double v = p.ParseValueText(text.c_str());
  Check(std::isfinite(v) && v >= p.GetMin() && v <= p.GetMax());
  const std::string shown = HostText(p, v);
  const double back = p.ParseValueText(shown.c_str());
  Check(HostText(p, back) == shown);
  Check(p.ParseValueText(HostText(p, back).c_str()) == back);

  // Editor: an accepted text is finite; what is stored shows as a text that is accepted and
  // reads back to the same stored value.
  double physical = 0.0;
  if (ParsePhysicalValue(index, text.c_str(), physical)) {
    Check(std::isfinite(physical));
    const double stored = Stored(p, physical);
    double again = 0.0;
    Check(ParsePhysicalValue(index, EditorText(index, stored).c_str(), again));
    const double stored1 = Stored(p, again);
    double third = 0.0;
    Check(ParsePhysicalValue(index, EditorText(index, stored1).c_str(), third));
    Check(Stored(p, third) == stored1);
  }
  uselocale(LC_GLOBAL_LOCALE);
  return 0;
}
