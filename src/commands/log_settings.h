// The settings that recognise Wget's log lines, handed to the log reader.
#ifndef NORVEX_COMMANDS_LOG_SETTINGS_H_
#define NORVEX_COMMANDS_LOG_SETTINGS_H_

#include "wgetlog/wget_log.h"

/// Every pattern and template of the settings, each in its place.
WgetLogPatterns PatternsOfSettings();
/// Only what tells saved files and the URLs they came from
/// (SavedFilePatterns of the settings).
WgetLogPatterns SavedFilePatternsOfSettings();

#endif  // NORVEX_COMMANDS_LOG_SETTINGS_H_
