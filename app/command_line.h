// The standalone program's command line: tokens separated by blanks (runs of blanks make no
// empty token; a token in double quotes may hold blanks).
//
//   "--screenshot" PATH   the next token is the screenshot path (nothing when none follows)
//   "--no-io"             audio and MIDI devices stay closed
// Unknown tokens are ignored. A non-empty screenshot path also turns devices off.
#pragma once

#include <string>
#include <vector>

namespace ifx {

struct CommandLine {
  bool noIO = false;
  std::string screenshotPath;
};

std::vector<std::string> SplitCommandLine(const std::string& line);
CommandLine ParseCommandLine(const std::string& line);

} // namespace ifx
