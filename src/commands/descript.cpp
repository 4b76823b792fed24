// /descript <logname>: every file the log reports as saved gets the URL it
// came from as its description, in the description file of its directory.
#include <memory>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/log_lines.h"
#include "desclist/desclist.h"
#include "output/output.h"
#include "regex/regexp.h"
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
  void describe(std::string_view name, const ShortString& url) {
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

}  // namespace

void Descript(const ShortString& log_name) {
  WriteOut(ShortString(kCrLf) + "make descriptions of exist files in [" + log_name + "]:" + kCrLf);
  if (!FileExists(log_name)) {
    WriteOut("log [" + log_name + "] not found!" + kCrLf);
    return;
  }
  WriteOut("descripting log file [" + log_name + "]... " + kCrLf);
  BufferedStream log(log_name.str(), kModeReadShared, kStreamBuffer);
  if (log.status() != 0) {
    WriteOut(ShortString(kCrLf) + "cannot open [" + log_name + "] for reading with no locking!" + kCrLf);
    return;
  }
  {
    RegExp downloaded(Settings.Downloaded.c_str());
    RegExp url(Settings.Url.c_str());
    Describer describer;
    ShortString last_url;
    ShortString line;
    while (log.status() == 0) {
      ReadStreamLine(&log, line);
      if (url.exec(line, false)) {
        last_url = url.sub(Settings.UrlFileName.c_str());
        continue;
      }
      if (!downloaded.exec(line, false)) continue;
      ShortString path = UnescapeWgetPath(downloaded.sub(Settings.FilePathName.c_str()));
      if (last_url.empty()) continue;
      const ShortString directory = SeparatorDirectory(path);
      describer.enter(directory);
      if (!FileExists(path)) {
        WriteOut("downloaded file [" + path + "] not found;" + kCrLf);
        continue;
      }
      const std::string_view name = path.view().substr(directory.size());
      std::string why;
      if (!CanHoldName(name, &why)) {
        WriteOut("downloaded file [" + Shown(path) + "] not described, " + why + ";" + std::string(kCrLf));
        continue;
      }
      describer.describe(name, last_url);
    }
    describer.finish();
  }
  WriteOut(ShortString("done!") + kCrLf);
}
