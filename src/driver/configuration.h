// Reads norvex.ctl (here, else beside the program) into the settings.
#ifndef NORVEX_DRIVER_CONFIGURATION_H_
#define NORVEX_DRIVER_CONFIGURATION_H_

#include <string>
#include <string_view>

#include "control/control_file.h"
#include "support/short_string.h"

/// Reads the control file once; may end the program with exit code 1.
void ReadConfiguration(const std::string& argv0);

/// Applies the first value of each key of a loaded control file to the
/// settings: texts and ValidSymbols when not empty, switches on yes or no,
/// LaunchDelay always.
void ApplySettings(const ControlFile& file);

/// The control file's name in the directory of the program at that path;
/// a path without a directory names the current one.
ShortString ControlFileBeside(std::string_view program_path);

#endif  // NORVEX_DRIVER_CONFIGURATION_H_
