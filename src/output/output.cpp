#include "output/output.h"

#include <algorithm>

#include "settings/settings.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/stream.h"

ShortString OutLogName;

namespace {
bool command_failed = false;
size_t status_width = 0;  // bytes of the status line on the console
}  // namespace

void NoteCommandFailed() { command_failed = true; }
bool AnyCommandFailed() { return command_failed; }

bool MessagesGoToLog() { return !OutLogName.empty() && Settings.WriteToLog; }

void WriteOut(std::string_view text) {
  if (MessagesGoToLog()) {
    AppendToLaunchLog(text);
    return;
  }
  ClearStatus();
  platform::WriteStdout(text);
}

void ShowStatus(std::string_view text) {
  // Back to the line's start; spaces cover what the last one had more.
  std::string line = "\r";
  line += text;
  if (text.size() < status_width) line.append(status_width - text.size(), ' ');
  platform::WriteStdout(line);
  status_width = std::max(text.size(), size_t{1});
}

void ClearStatus() {
  if (status_width == 0) return;
  std::string line = "\r";
  line.append(status_width, ' ');
  line += '\r';
  status_width = 0;
  platform::WriteStdout(line);
}

void AppendToLaunchLog(std::string_view text) {
  if (!FileExists(OutLogName)) CreateEmptyFile(OutLogName);
  // O_APPEND puts every write behind the file's last byte, an end-of-file
  // mark (byte 26) included.
  platform::Handle h = -1;
  if (platform::OpenAppend(OutLogName.str(), &h) != 0) return;
  int error = 0;
  platform::WriteFile(h, text.data(), static_cast<long>(text.size()), &error);
  platform::CloseFile(h);
}
