/*
 * Splits the program's argument text into blank-separated tokens, with double quotes grouping
 * blanks, and turns the tokens into a CommandLine. The program's name is removed first with
 * ArgumentsAfterProgramName, which is applied to the whole command line.
 */
#include "app/command_line.h"

namespace ifx {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i >= line.size()) break;
    std::string token;
    // A quote counts only at the start of a token and runs to the next quote, or to the end when
    // none closes it. So "ab"cd gives the tokens ab and cd, and "" gives an empty token.
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      const size_t end = close == std::string::npos ? line.size() : close;
      token = line.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? end : close + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t')
        ++i;
      token = line.substr(start, i - start);
    }
    tokens.push_back(token);
  }
  return tokens;
}

CommandLine ParseCommandLine(const std::string& line) {
  CommandLine result;
  const std::vector<std::string> tokens = SplitCommandLine(line);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "--screenshot") {
      // An empty path ("") names no file either.
      if (i + 1 < tokens.size()) result.screenshotPath = tokens[++i];
      // The flag is set from the last "--screenshot" seen. A trailing one after an earlier path
      // keeps that path and leaves the flag false.
      result.screenshotWithoutPath = result.screenshotPath.empty();
    } else if (tokens[i] == "--no-io") {
      result.noIO = true;
    } else {
      result.unknown.push_back(tokens[i]);
    }
  }
  if (!result.screenshotPath.empty()) result.noIO = true;
  return result;
}

std::string ArgumentsAfterProgramName(const std::string& line) {
  // The program's name ends at its closing quote when it starts with one, else at the first
  // blank; it holds no escapes.
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  return line.substr(i);
}

} // namespace ifx
