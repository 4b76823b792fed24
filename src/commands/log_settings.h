// The settings that recognise Wget's log lines, handed to the log reader.
#ifndef NORVEX_COMMANDS_LOG_SETTINGS_H_
#define NORVEX_COMMANDS_LOG_SETTINGS_H_

#include "commands/wget_log.h"

/// Every pattern and template of the settings, each in its place.
WgetLogPatterns PatternsOfSettings();
/// Only what tells saved files and the URLs they came from (the URL, retry,
/// redirect and saved-file lines): the outcome patterns are left empty, so
/// the reader never tries them. Without invalid_url a saved line that came
/// right after such a line, with no URL line between, would keep the owner
/// before it; Wget writes those lines only before the first URL of a run.
WgetLogPatterns SavedFilePatternsOfSettings();

#endif  // NORVEX_COMMANDS_LOG_SETTINGS_H_
