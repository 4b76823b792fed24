// /validate: a copy of a URL list with every byte that may not stand in a URL
// written as a percent escape; escapes already there are kept.
#include <memory>

#include "commands/commands.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/replace.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

ShortString ValidateLine(const ShortString& line, const CharSet& valid) {
  ShortString out;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = line.at(i);
    if (c == '%' && i + 2 < line.size() && HexDigitValue(line.at(i + 1)) >= 0 && HexDigitValue(line.at(i + 2)) >= 0) {
      out += line.substr(i, 3);
      i += 2;
    } else if (valid.test(c)) {
      out += static_cast<char>(c);
    } else {
      out += "%";
      out += ByteToHex(c);
    }
  }
  return out;
}

}  // namespace

void Validate(const ShortString& list_name) {
  WriteOut(kCrLf);
  if (!FileExists(list_name)) {
    Say("filelist [", list_name, "] not found!", kCrLf);
    NoteCommandFailed();
    return;
  }
  // Also through a link or another spelling, or when a name cut at 255 bytes
  // loses its extension.
  ShortString valid_name = list_name + Settings.ValidatedExt;
  if (IsSameFile(valid_name, list_name)) {
    Say("output [", valid_name, "] is the same file as input [", list_name, "]!", kCrLf);
    NoteCommandFailed();
    return;
  }
  auto list = std::make_unique<BufferedStream>(list_name.str(), kModeReadShared, kStreamBuffer);
  if (list->status() != 0) {
    Say(kCrLf, "cannot open [", list_name, "] for reading with no locking!", kCrLf);
    NoteCommandFailed();
    return;
  }
  // The validated file is whole or as it was.
  FileReplacement out;
  if (out.begin(valid_name) != 0) {
    Say(kCrLf, "cannot open [", valid_name, "] for reading with locking!", kCrLf);
    NoteCommandFailed();
    return;
  }
  Say("validating [", list_name, "] -> [", valid_name, "]... ");
  ShortString line;
  while (list->status() == 0) {
    ReadStreamLine(list.get(), line);
    if (line.empty()) continue;
    WriteStreamTexts(out.stream(), ValidateLine(line, Settings.ValidSymbols), "\n");
  }
  // What was read before a read error is not the whole list: the old
  // validated file stays.
  const bool unread = list->failed();
  list.reset();
  if (unread) {
    out.abandon();
    Say(kCrLf, "cannot read [", list_name, "]!", kCrLf);
    NoteCommandFailed();
    return;
  }
  if (out.commit() != 0) {
    Say(kCrLf, "cannot write [", valid_name, "]!", kCrLf);
    NoteCommandFailed();
    return;
  }
  Say("done!", kCrLf);
}
