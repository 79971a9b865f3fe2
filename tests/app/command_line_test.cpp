#include "app/command_line.h"

#include <gtest/gtest.h>

namespace ifx {
namespace {

struct Case {
  const char* line;
  bool noIO;
  const char* path;
};

TEST(CommandLine, TokensAndFlags) {
  const Case cases[] = {
      {"", false, ""},
      {"--no-io", true, ""},
      {"--screenshot", false, ""},                    // last token: no path, audio stays on
      {"--no-io --screenshot", true, ""},
      {"--screenshot C:\\shot.png", true, "C:\\shot.png"},
      {"--no-io --screenshot C:\\shot.png", true, "C:\\shot.png"},
      {"--screenshot  out.png", true, "out.png"},     // two blanks make no empty token
      {"  --bogus   --no-io  ", true, ""},            // unknown tokens are ignored
      {"--screenshot \"C:\\My Shots\\a.png\" --x", true, "C:\\My Shots\\a.png"},
      {"--NO-IO", false, ""},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.line);
    EXPECT_EQ(cl.noIO, c.noIO) << c.line;
    EXPECT_EQ(cl.screenshotPath, c.path) << c.line;
  }
}

TEST(CommandLine, SplitDropsEmptyTokens) {
  EXPECT_EQ(SplitCommandLine("a  b \t c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
  EXPECT_EQ(SplitCommandLine("\"unclosed quote"), (std::vector<std::string>{"unclosed quote"}));
}

} // namespace
} // namespace ifx
