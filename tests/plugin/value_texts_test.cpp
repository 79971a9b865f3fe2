// Every parameter's texts, as the host (IParam) and the editor (FormatParamValue) show them:
// a shown value reads back to a value that shows the same, and the texts are the same
// whatever number locale the process has set.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "core/buffers.h"
#include "core/param.h"
#include "plugin/editor/value_text.h"
#include "plugin/param_table.h"
#include "tests/core/comma_locale.h"

using namespace qn;

namespace {

const double kFractions[] = {0.0, 1e-9,    0.001, 0.1, 0.25,  0.3333333, 0.37,
                             0.5, 0.61803, 0.77,  0.9, 0.999, 1.0};

struct Shown {
  std::string host;   // IParam::FormatValue
  std::string editor; // FormatParamValue
};

std::string HostText(const ifx::IParam& p, double value) {
  ifx::TextBuffer text;
  p.FormatValue(value, false, text);
  return text.Get();
}

// Half the step of the last digit a text shows ("1.50 kHz": 5 Hz).
double HalfResolution(const std::string& text) {
  const size_t point = text.find('.');
  int decimals = 0;
  if (point != std::string::npos)
    while (point + 1 + decimals < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[point + 1 + decimals])))
      ++decimals;
  const double unit = text.find("kHz") != std::string::npos ? 1000.0 : 1.0;
  return 0.5 * std::pow(10.0, -decimals) * unit * (1.0 + 1e-9);
}

std::string EditorText(int index, double value) {
  char text[64];
  FormatParamValue(index, value, text, sizeof text);
  return text;
}

// The texts of every parameter at every fraction, checking that each reads back.
std::vector<Shown> ShowAll() {
  std::vector<Shown> all;
  for (int i = 0; i < kParamCount; ++i) {
    ifx::IParam p;
    ConfigureParameter(p, i);
    for (double x : kFractions) {
      SCOPED_TRACE(testing::Message() << p.GetName() << " at " << x);
      const double v = p.FromNormalized(x);
      Shown shown{HostText(p, v), EditorText(i, v)};

      // Host side: the value read from the text shows as the same text.
      const double back = p.ParseValueText(shown.host.c_str());
      EXPECT_EQ(HostText(p, back), shown.host);
      EXPECT_EQ(p.FractionOfValue(back), p.FractionOfValue(p.ParseValueText(HostText(p, back).c_str())));

      // Editor side: the text is accepted, and the value it gives is a fixed point.
      double physical = 0.0;
      EXPECT_TRUE(ParsePhysicalValue(i, shown.editor.c_str(), physical)) << shown.editor;
      EXPECT_LE(std::fabs(physical - v), HalfResolution(shown.editor)) << shown.editor;
      double again = 0.0;
      EXPECT_TRUE(ParsePhysicalValue(i, EditorText(i, physical).c_str(), again));
      EXPECT_EQ(again, physical) << shown.editor;
      all.push_back(shown);
    }
  }
  return all;
}

} // namespace

TEST(ValueTexts, ReadBackToThemselves) {
  ShowAll();
}

TEST(ValueTexts, IgnoreACommaLocale) {
  const std::vector<Shown> plain = ShowAll();
  qntest::CommaLocale locale;
  if (!locale.active) GTEST_SKIP() << "no locale with a decimal comma here";
  const std::vector<Shown> comma = ShowAll();
  ASSERT_EQ(comma.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    EXPECT_EQ(comma[k].host, plain[k].host);
    EXPECT_EQ(comma[k].editor, plain[k].editor);
  }
}
