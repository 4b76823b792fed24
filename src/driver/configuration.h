// Reads norvex.ctl (here, else beside the program) into the settings.
#ifndef NORVEX_DRIVER_CONFIGURATION_H_
#define NORVEX_DRIVER_CONFIGURATION_H_

#include <string>

/// Reads the control file once; may end the program with exit code 1.
void ReadConfiguration(const std::string& argv0);

#endif  // NORVEX_DRIVER_CONFIGURATION_H_
