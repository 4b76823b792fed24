// /descript <logname>: every file the log reports as saved gets the URL it
// came from as its description, in the description file of its directory.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/log_settings.h"
#include "commands/wget_log.h"
#include "desclist/desclist.h"
#include "output/output.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/stream.h"
#include "support/strings.h"

namespace {

const ShortString kSeparator(" >");

/// The name as a message shows it: line ends as Wget logs them.
std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

/// The description file of one directory at a time.
class Describer {
 public:
  /// Moves to the directory unless it is the one loaded already (which is
  /// told by the build's rule for file names).
  void enter(const ShortString& directory) {
    if (loaded_ && SameFileName(directory, directory_)) return;
    if (loaded_) save();
    directory_ = directory;
    loaded_ = true;
    load();
  }
  /// The entry's name is the whole name of the file, after its directory.
  void describe(std::string_view name, std::string_view url) {
    auto entry = std::make_unique<DescriptionEntry>(name);
    entry->addLine(url);
    list_.insert(std::move(entry));
  }
  void finish() {
    if (loaded_) save();
  }

 private:
  ShortString fileName() const { return directory_ + ShortString(Settings.FilesBBSName); }

  void load() {
    ShortString name = fileName();
    uint8_t attributes = 0;
    bool existed = GetFileAttr(name, &attributes) == 0;
    SetFileAttr(name, platform::kAttrArchive);
    list_.load(name, kSeparator);
    if (existed) SetFileAttr(name, attributes);
  }

  void save() {
    if (list_.count() == 0) return;
    ShortString name = fileName();
    uint8_t attributes = 0;
    bool existed = GetFileAttr(name, &attributes) == 0;
    SetFileAttr(name, platform::kAttrArchive);
    if (list_.save(name, kSeparator)) {
      // The writers' own report, then the describe command's.
      WriteOut("cannot write [" + name + "]!" + kCrLf);
      WriteOut("cannot save [" + name + "] ass desciption file!" + kCrLf);
      NoteCommandFailed();
      // The old file is untouched; so are its attributes.
      if (existed) SetFileAttr(name, attributes);
      return;
    }
    if (Settings.HiddenFilesBBS) {
      uint8_t now = 0;
      if (GetFileAttr(name, &now) == 0) SetFileAttr(name, now | platform::kAttrHidden);
    } else if (existed) {
      SetFileAttr(name, attributes);
    }
  }

  DescriptionList list_;
  ShortString directory_;
  bool loaded_ = false;
};

/// Describes every saved file of the log as the reader meets it, with the
/// description of the URL it was given as (a file saved before any URL line
/// has none and is passed over).
class Describing : public WgetLogSink {
 public:
  Describing(const ShortString& log_name, Describer& describer) : log_name_(log_name), describer_(describer) {}

  void saved(std::string_view path, std::string_view, const Download* owner) override {
    if (!owner || owner->description.empty()) return;
    const std::string_view directory = WholeSeparatorDirectory(path);
    if (directory.size() + Settings.FilesBBSName.size() > ShortString::kMax) {
      WriteOut("downloaded file [" + Shown(path) + "] not described, its directory's name is too long;" +
               std::string(kCrLf));
      NoteCommandFailed();
      return;
    }
    describer_.enter(ShortString(directory));
    if (!WholeNameFileExists(path)) {
      WriteOut("downloaded file [" + ShortString(path) + "] not found;" + kCrLf);
      NoteCommandFailed();
      return;
    }
    const std::string_view name = path.substr(directory.size());
    std::string why;
    if (!CanHoldName(name, &why)) {
      WriteOut("downloaded file [" + Shown(path) + "] not described, " + why + ";" + std::string(kCrLf));
      NoteCommandFailed();
      return;
    }
    describer_.describe(name, owner->description);
  }
  void longLine(int64_t number) override {
    WriteOut("line [#" + LongToStr(number) + "] of [" + log_name_ + "] is longer than " +
             LongToStr(static_cast<int64_t>(kLongLineMax)) + " bytes: passed over;" + kCrLf);
  }

 private:
  ShortString log_name_;
  Describer& describer_;
};

/// Reads the file to its end; false at a read error.
bool ReadsToItsEnd(const ShortString& name) {
  BufferedStream file(name.str(), kModeReadShared, 1 << 16);
  while (file.status() == 0) {
    size_t buffered = 0;
    file.peekBuffered(&buffered);
    if (buffered > 0) file.skipBuffered(buffered);
    else file.readByte();  // fills the buffer, or meets the end or an error
  }
  return file.atEnd();
}

}  // namespace

void Descript(const ShortString& log_name) {
  WriteOut(ShortString(kCrLf) + "make descriptions of exist files in [" + log_name + "]:" + kCrLf);
  if (!FileExists(log_name)) {
    WriteOut("log [" + log_name + "] not found!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  WriteOut("descripting log file [" + log_name + "]... " + kCrLf);
  BufferedStream log(log_name.str(), kModeReadShared, kStreamBuffer);
  if (log.status() != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + log_name + "] for reading with no locking!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  // A log that cannot be read to its end describes nothing: it is read
  // through once before anything is written.
  Describer describer;
  Describing describing(log_name, describer);
  if (!ReadsToItsEnd(log_name) || !ReadWgetLog(log, SavedFilePatternsOfSettings(), describing)) {
    // Failing only on the second reading, the directory at hand stays unsaved.
    WriteOut("cannot read [" + log_name + "]!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  describer.finish();
  WriteOut(ShortString("done!") + kCrLf);
}
