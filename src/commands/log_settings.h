// The settings that recognise Wget's log lines, handed to the log reader,
// and the reading of a log in the language Wget wrote it in.
#ifndef NORVEX_COMMANDS_LOG_SETTINGS_H_
#define NORVEX_COMMANDS_LOG_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/stream.h"
#include "wgetlog/wget_log.h"

/// Every pattern and template of the settings, each in its place.
WgetLogPatterns PatternsOfSettings();
/// Only what tells saved files and the URLs they came from
/// (SavedFilePatterns of the settings).
WgetLogPatterns SavedFilePatternsOfSettings();

/// The folders Wget's catalogs are looked for in: the one named by the
/// environment variable "NORVEX_LOCALE_DIR" when it is set, else the
/// system's (none on Win32).
std::vector<std::string> WgetLocaleFolders();

/// What a reading of a log showed; its sink notes it.
struct LogSigns {
  bool recognised = false;  ///< a download began, or a file was saved or found there
  bool unfinished = false;  ///< a download ended with no outcome
};

/// How a log was read in the end.
enum class LogReading {
  kRead,
  kReadError,      ///< the last reading failed
  kNotUnderstood,  ///< the log holds lines, and no pattern recognises one of them
};

/// One reading of the log, from the stream's position, with the patterns,
/// into a sink of its own (made anew for every reading): false at a read
/// error. It fills the signs.
using LogPass = std::function<bool(const WgetLogPatterns&, BufferedStream&, LogSigns*)>;

/// Reads a log (the file `name`, open as `log`, from the byte offset
/// `from`) through `pass` with `patterns`, cut to SavedFilePatterns when saved_only. When
/// the reading shows signs of another language (no line recognised, or
/// downloads with no outcome) and the log's first lines are not the
/// patterns' English (SampleWgetLog), the languages of Wget's catalogs that those lines
/// are in are found, and the log is read once more with their lines added
/// to the patterns that are at their defaults (wgetlog/languages.h).
/// A reading after the first opens the file again.
LogReading ReadLogInLanguages(BufferedStream& log, const std::string& name, int64_t from,
                              const WgetLogPatterns& patterns, bool saved_only, const LogPass& pass);

#endif  // NORVEX_COMMANDS_LOG_SETTINGS_H_
