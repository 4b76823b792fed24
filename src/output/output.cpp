#include "output/output.h"

#include "settings/settings.h"
#include "support/files.h"
#include "support/platform.h"
#include "support/stream.h"

ShortString OutLogName;

namespace {
bool command_failed = false;
}  // namespace

void NoteCommandFailed() { command_failed = true; }
bool AnyCommandFailed() { return command_failed; }

void WriteOut(std::string_view text) {
  if (!OutLogName.empty() && Settings.WriteToLog) {
    AppendToLaunchLog(text);
    return;
  }
  platform::WriteStdout(text);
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
