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
      WriteOut("cannot save [" + name + "] ass desciption file!" + kCrLf);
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

/// The saved files of a log, each with the description of the URL it was
/// given as (files saved before any URL line have none and are left out).
class SavedFiles : public WgetLogSink {
 public:
  explicit SavedFiles(const ShortString& log_name) : log_name_(log_name) {}

  void saved(std::string_view path, std::string_view, const Download* owner) override {
    if (!owner || owner->description.empty()) return;
    files_.push_back({text_.size(), path.size(), owner->description.size()});
    text_.append(path);
    text_.append(owner->description);
  }
  void longLine(int64_t number) override {
    WriteOut("line [#" + LongToStr(number) + "] of [" + log_name_ + "] is longer than " +
             LongToStr(static_cast<int64_t>(kLongLineMax)) + " bytes: passed over;" + kCrLf);
  }

  size_t size() const { return files_.size(); }
  std::string_view path(size_t i) const { return std::string_view(text_).substr(files_[i].at, files_[i].path); }
  std::string_view description(size_t i) const {
    return std::string_view(text_).substr(files_[i].at + files_[i].path, files_[i].description);
  }

 private:
  struct File {
    size_t at, path, description;  // both texts lie in text_ from at on
  };
  ShortString log_name_;
  std::string text_;
  std::vector<File> files_;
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
  // The whole log first: a log that cannot be read to its end describes
  // nothing.
  SavedFiles files(log_name);
  if (!ReadWgetLog(log, SavedFilePatternsOfSettings(), files)) {
    WriteOut("cannot read [" + log_name + "]!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  {
    Describer describer;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string_view path = files.path(i);
      const std::string_view directory = WholeSeparatorDirectory(path);
      if (directory.size() + Settings.FilesBBSName.size() > ShortString::kMax) {
        WriteOut("downloaded file [" + Shown(path) + "] not described, its directory's name is too long;" +
                 std::string(kCrLf));
        continue;
      }
      describer.enter(ShortString(directory));
      if (!FileExists(path)) {
        WriteOut("downloaded file [" + ShortString(path) + "] not found;" + kCrLf);
        continue;
      }
      const std::string_view name = path.substr(directory.size());
      std::string why;
      if (!CanHoldName(name, &why)) {
        WriteOut("downloaded file [" + Shown(path) + "] not described, " + why + ";" + std::string(kCrLf));
        continue;
      }
      describer.describe(name, files.description(i));
    }
    describer.finish();
  }
  WriteOut(ShortString("done!") + kCrLf);
}
