// The standalone program's command line: tokens separated by blanks (runs of blanks make no
// empty token; a token in double quotes may hold blanks).
//
//   "--screenshot" PATH   the next token is the screenshot path (nothing when none follows or
//                         it is empty)
//   "--no-io"             audio and MIDI devices stay closed
// A non-empty screenshot path also turns devices off. Unknown tokens change nothing; they are
// listed so the program can say so, as is a "--screenshot" without a path.
//
//   ArgumentsAfterProgramName(line)   the whole command line (as the system hands it to the
//                                     program, UTF-8) without the program's name in front
#pragma once

#include <string>
#include <vector>

namespace ifx {

struct CommandLine {
  bool noIO = false;
  std::string screenshotPath;
  bool screenshotWithoutPath = false; // "--screenshot" was the last token, or "" followed it
  std::vector<std::string> unknown;   // tokens that are no option, in order
};

std::vector<std::string> SplitCommandLine(const std::string& line);
CommandLine ParseCommandLine(const std::string& line);
std::string ArgumentsAfterProgramName(const std::string& line);

} // namespace ifx
