/*
 * Tests the standalone program's command-line parsing: flag tokens and the screenshot path, what
 * is reported as unknown or missing, removal of the program name, and token splitting.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace ifx {
namespace {

struct Case {
  const char* line;
  bool noIO;
  const char* path;
};

// A --screenshot with a path also turns audio off. Matching is case-sensitive, and quoted paths
// keep their spaces without the quotes.
TEST(CommandLine, TokensAndFlags) {
  const Case cases[] = {
      {"", false, ""},
      {"--no-io", true, ""},
      {"--screenshot", false, ""}, // last token: no path, audio stays on
      {"--no-io --screenshot", true, ""},
      {"--screenshot C:\\shot.png", true, "C:\\shot.png"},
      {"--no-io --screenshot C:\\shot.png", true, "C:\\shot.png"},
      {"--screenshot  out.png", true, "out.png"}, // two blanks make no empty token
      {"  --bogus   --no-io  ", true, ""},        // unknown tokens are ignored
      {"--screenshot \"C:\\My Shots\\a.png\" --x", true, "C:\\My Shots\\a.png"},
      {"--NO-IO", false, ""},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.line);
    EXPECT_EQ(cl.noIO, c.noIO) << c.line;
    EXPECT_EQ(cl.screenshotPath, c.path) << c.line;
  }
}

TEST(CommandLine, ReportsWhatItDoesNotTake) {
  CommandLine cl = ParseCommandLine("--bogus --no-io C:\\file.txt --screenshot");
  EXPECT_EQ(cl.unknown, (std::vector<std::string>{"--bogus", "C:\\file.txt"}));
  EXPECT_TRUE(cl.screenshotWithoutPath);
  EXPECT_TRUE(cl.screenshotPath.empty());
  // A flag that follows --screenshot is not reported as a missing path, and an empty quoted path
  // counts as none.
  cl = ParseCommandLine("--screenshot --no-io");
  EXPECT_FALSE(cl.screenshotWithoutPath);
  EXPECT_TRUE(cl.unknown.empty());
  cl = ParseCommandLine("--screenshot \"\" --no-io"); // an empty path is none
  EXPECT_TRUE(cl.screenshotWithoutPath);
  EXPECT_TRUE(cl.unknown.empty());
}

// Covers a quoted program path with spaces and non-ASCII UTF-8 bytes, the blanks after it being
// dropped, and an unclosed quote giving nothing.
TEST(CommandLine, ProgramNameIsTakenOff) {
  const struct {
    const char* line;
    const char* args;
  } cases[] = {
      {"Quilloran.exe --no-io", "--no-io"},
      {"\"C:\\Program Files\\Jos\xC3\xA9\\Quilloran.exe\"  --screenshot \"D:\\Jos\xC3\xA9.png\"",
       "--screenshot \"D:\\Jos\xC3\xA9.png\""},
      {"\"C:\\a b\\Quilloran.exe\"", ""},
      {"Quilloran.exe", ""},
      {"\"unclosed", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ArgumentsAfterProgramName(c.line), c.args) << c.line;
}

TEST(CommandLine, SplitDropsEmptyTokens) {
  EXPECT_EQ(SplitCommandLine("a  b \t c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
  // An unclosed quote runs to the end of the line and becomes one token without the quote.
  EXPECT_EQ(SplitCommandLine("\"unclosed quote"), (std::vector<std::string>{"unclosed quote"}));
}

} // namespace
} // namespace ifx
