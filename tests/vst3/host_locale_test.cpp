// A host that sets a number locale in its process (a German-language DAW calls
// setlocale(LC_NUMERIC, "German")): the module's value strings keep their '.' and every one
// reads back through getParamValueByString to the value it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/comma_locale.h"
#include "tests/vst3/vst3_host.h"

using namespace vst3host;

namespace {

std::string Narrow(const TChar* text) {
  std::string out;
  for (; *text; ++text)
    out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

class HostLocaleTest : public ::testing::Test, protected LoadedPlugin {
protected:
  HostLocaleTest() : LoadedPlugin(WindowsPath(QN_MODULE_PATH)) {}
  void SetUp() override { ASSERT_EQ(Open(), ""); }
  void TearDown() override {
    qntest::RestoreLocale();
    Close();
  }

  // Every parameter's text at a few values.
  std::vector<std::string> AllTexts() {
    std::vector<std::string> texts;
    const int32 count = plug.controller->getParameterCount();
    for (int32 k = 0; k < count; ++k) {
      ParameterInfo info;
      EXPECT_EQ(plug.controller->getParameterInfo(k, info), kResultOk);
      for (double x : {0.0, 0.123, 0.37, 0.5, 0.9, 1.0}) {
        String128 text;
        EXPECT_EQ(plug.controller->getParamStringByValue(info.id, x, text), kResultOk);
        texts.push_back(Narrow(text));
      }
    }
    return texts;
  }
};

TEST_F(HostLocaleTest, ValueStringsIgnoreTheHostsNumberLocale) {
  const std::vector<std::string> plain = AllTexts();
  ASSERT_TRUE(qntest::SetCommaLocale()) << "Wine's C runtime knows the German locale";
  const std::vector<std::string> comma = AllTexts();
  ASSERT_EQ(comma, plain);

  // Each text reads back to a value whose text is the same.
  const int32 count = plug.controller->getParameterCount();
  for (int32 k = 0; k < count; ++k) {
    ParameterInfo info;
    ASSERT_EQ(plug.controller->getParameterInfo(k, info), kResultOk);
    for (double x : {0.123, 0.37, 0.9}) {
      String128 text, again;
      ASSERT_EQ(plug.controller->getParamStringByValue(info.id, x, text), kResultOk);
      ParamValue back = -1;
      ASSERT_EQ(plug.controller->getParamValueByString(info.id, text, back), kResultOk);
      ASSERT_EQ(plug.controller->getParamStringByValue(info.id, back, again), kResultOk);
      EXPECT_EQ(Narrow(again), Narrow(text)) << "parameter " << info.id << " at " << x;
    }
  }
}

} // namespace
