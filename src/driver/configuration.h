// Reads norvex.ctl (here, beside the program, or in the system's places for
// settings files) into the settings.
#ifndef NORVEX_DRIVER_CONFIGURATION_H_
#define NORVEX_DRIVER_CONFIGURATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "control/control_file.h"
#include "support/short_string.h"

/// Reads the first control file of ControlFilePlaces that exists, once; may
/// end the program with exit code 1.
void ReadConfiguration(const std::string& argv0);

/// Applies the first value of each key of a loaded control file to the
/// settings: texts and ValidSymbols when not empty, switches on yes or no,
/// LaunchDelay always.
void ApplySettings(const ControlFile& file);

/// The control file's name in the directory of the program at that path;
/// a path without a directory names the current one.
ShortString ControlFileBeside(std::string_view program_path);

/// Where the control file is looked for, in order: the current directory,
/// beside the program, then the system's places for settings files.
std::vector<ShortString> ControlFilePlaces(const std::string& argv0);

#endif  // NORVEX_DRIVER_CONFIGURATION_H_
