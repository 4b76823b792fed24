// How the program word of a command becomes a file to start, without a shell.
#ifndef NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_
#define NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_

#include <string>

namespace platform {

/// The program as given when a file of that name exists, else the first
/// executable file of that name in the ':'-separated directories of path
/// (empty entries skipped); empty when there is none. A name with a '/'
/// is never searched for.
std::string ResolveProgram(const std::string& program, const std::string& path);

}  // namespace platform

#endif  // NORVEX_SUPPORT_COMMAND_LINE_POSIX_H_
