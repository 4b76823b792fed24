// How a command line becomes a program and its arguments without a shell.
#ifndef NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_
#define NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_

#include <string>
#include <vector>

namespace platform {

struct ParsedCommand {
  std::string program;            ///< the first word, as written
  std::vector<std::string> args;  ///< the words after it
};

/// The first word ends at a blank or tab; the rest is split at blanks and
/// tabs, except inside a stretch of double or single quotes, whose quote
/// characters stay part of the word.
ParsedCommand ParseCommandLine(const std::string& command_line);

/// The program as given when a file of that name exists, else the first
/// executable file of that name in the ':'-separated directories of path
/// (empty entries skipped); empty when there is none. A name with a '/'
/// is never searched for.
std::string ResolveProgram(const std::string& program, const std::string& path);

}  // namespace platform

#endif  // NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_
