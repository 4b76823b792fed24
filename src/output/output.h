// The one door for every message: standard output, or during a /launch with
// WriteToLog on, the launch's log file.
#ifndef NORVEX_OUTPUT_OUTPUT_H_
#define NORVEX_OUTPUT_OUTPUT_H_

#include <string>
#include <string_view>

#include "support/short_string.h"

/// The file WriteOut appends to; empty outside a /launch.
extern ShortString OutLogName;

/// Writes the text byte for byte, whatever its length (no line end added).
void WriteOut(std::string_view text);
/// WriteOut of the parts one after another, each whole: a message built of
/// names is never cut, however long they are.
template <typename... Parts>
void Say(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  WriteOut(text);
}
/// Whether WriteOut writes into the launch's log rather than to the console.
bool MessagesGoToLog();
/// Shows the text as the console's status line: it replaces the status line
/// shown before, and WriteOut takes it off before writing to the console.
void ShowStatus(std::string_view text);
/// Takes the status line off the console, if one is shown.
void ClearStatus();
/// Appends the text behind the last byte of OutLogName, creating it (and its
/// directories) when missing. Failures are silent.
void AppendToLaunchLog(std::string_view text);

/// A command that could not do its job says so here, beside its message;
/// the run then ends with exit code 2 (every later command still runs).
void NoteCommandFailed();
bool AnyCommandFailed();

#endif  // NORVEX_OUTPUT_OUTPUT_H_
