#include "support/replace.h"

#include <string>

#include "support/fault_seam.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"

namespace {

/// The new file's name keeps to the file-name length of common systems.
constexpr size_t kNewNameBaseMax = 200;

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

int FileReplacement::begin(std::string_view target) {
  abandon();
  target_.clear();
  const std::string name(target);
  if (name.empty()) return -1;
  std::string resolved;
  if (links_ == Links::kRefuse) {
    if (platform::IsSymbolicLink(name)) return -1;
    resolved = name;
  } else if (int error = platform::ResolveLinks(name, &resolved)) {
    return error;
  }

  platform::FileStat st = platform::Stat(resolved);
  if (st.exists && !st.is_regular) return -1;
  if (st.exists) {
    // A file the process may not write is not replaced behind its back.
    platform::Handle probe = -1;
    if (platform::OpenExisting(resolved, platform::kWrite, &probe) != 0) return -1;
    platform::CloseFile(probe);
  }

  std::string::size_type slash = resolved.find_last_of(kPathSeparators);
  std::string dir = slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
  if (!dir.empty() && !platform::Stat(dir).is_directory && !MakeFileDirs(resolved)) return -1;

  std::string base = resolved.substr(dir.size()).substr(0, kNewNameBaseMax);
  platform::Handle h = -1;
  std::string made;
  // Made private, then given the old file's rights at once: the new
  // contents are never open to more than the old ones were.
  if (int error = platform::CreateUniqueFile(dir + "." + base + ".norvex-", st.exists, &made, &h)) return error;
  if (st.exists) {
    if (int error = platform::MatchOwnership(h, resolved)) {
      platform::CloseFile(h);
      platform::RemoveFile(made);
      return error;
    }
  }
  target_ = resolved;
  new_name_ = made;
  stream_ = std::make_unique<BufferedStream>(h, buffer_size_);
  return 0;
}

int FileReplacement::commit(bool sync_directory) {
  if (!stream_) return -1;
  int error = stream_->close(true);
  stream_.reset();
  if (error == 0) error = SeamRename(new_name_, target_);
  if (error != 0) platform::RemoveFile(new_name_);
  new_name_.clear();
  // The rename is done: a directory that cannot be synced changes nothing
  // of it, and the old contents are gone already.
  if (error == 0 && sync_directory) SyncDirectory(WholeSeparatorDirectory(target_));
  return error;
}

void FileReplacement::abandon() {
  if (!stream_) return;
  stream_->close(false);
  stream_.reset();
  platform::RemoveFile(new_name_);
  new_name_.clear();
}
