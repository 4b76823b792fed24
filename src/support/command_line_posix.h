// How the program word of a command becomes a file to start, without a shell.
#ifndef NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_
#define NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_

#include <string>

namespace platform {

/// A name with a '/': itself when such a file exists. A bare name: the
/// first executable file of that name in the ':'-separated directories of
/// path (empty entries skipped), never one in the current directory unless
/// path names it. Empty when there is none.
std::string ResolveProgram(const std::string& program, const std::string& path);

}  // namespace platform

#endif  // NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_
