// Placeholder until the control-file reader lands: finds no file to read.
#include "driver/configuration.h"

#include "driver/output.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/strings.h"

void ReadConfiguration(const std::string& argv0) {
  ShortString name = "norvex.ctl";
  WriteOut("reading configuration file...");
  if (!FileExists(name)) name = EnsureBackslash(JustPathName(platform::OwnProgramPath(argv0))) + "norvex.ctl";
  WriteOut(ShortString(kCrLf) + "configuration file [" + name + "] not found, using defaults;" + kCrLf);
}
