// How a command text is cut into a program word and its argument words.
#ifndef NORVEX_SUPPORT_COMMAND_LINE_H_
#define NORVEX_SUPPORT_COMMAND_LINE_H_

#include <string>
#include <vector>

struct ParsedCommand {
  std::string program;            ///< the first word, as written
  std::vector<std::string> args;  ///< the words after it
};

/// The first word ends at a blank or tab; the rest is split at blanks and
/// tabs, except inside a stretch of double or single quotes, whose quote
/// characters stay part of the word.
ParsedCommand ParseCommandLine(const std::string& command_line);

#endif  // NORVEX_SUPPORT_COMMAND_LINE_H_
