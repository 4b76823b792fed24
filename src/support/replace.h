// The one way a file is rewritten: the new contents go to a new file beside
// it, which takes the old one's place in one rename once it is completely
// written and on disk. Until then the old file stays exactly as it was; a
// replacement that fails or is abandoned leaves nothing behind.
//
//   FileReplacement out;
//   if (out.begin(name) != 0) ...cannot open...
//   WriteStreamTexts(out.stream(), line, "\n");
//   if (out.commit() != 0) ...cannot write...
#ifndef NORVEX_SUPPORT_REPLACE_H_
#define NORVEX_SUPPORT_REPLACE_H_

#include <memory>
#include <string>
#include <string_view>

#include "support/stream.h"

class FileReplacement {
 public:
  /// What begin() does with a target that is a symbolic link.
  enum class Links { kFollow, kRefuse };
  explicit FileReplacement(size_t buffer_size = kStreamBuffer, Links links = Links::kFollow)
      : buffer_size_(buffer_size), links_(links) {}
  /// Abandons a replacement that was not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Starts replacing the file of that name (of any length). A symbolic link
  /// is followed: the file it ends at is replaced and the link stays; with
  /// Links::kRefuse a name that is a link (a dangling one too) is refused
  /// instead, and nothing it leads to is looked at. Missing directories are
  /// made. Refuses (-1) an empty name, a name that is a directory or anything
  /// but a plain file, and a file the process may not write; else 0 or the
  /// error code. After a failure no file was made.
  int begin(std::string_view target);
  /// Where the new contents go; null unless begun.
  BufferedStream* stream() { return stream_.get(); }
  /// Flushes, syncs and closes the new file, renames it over the old one,
  /// then syncs the directory, so that the new contents are what a power
  /// loss leaves: 0, or the error code of the first step that failed, after
  /// which the new file is removed and the old one is as it was. Without
  /// sync_directory the caller syncs the directory of target() itself
  /// (SyncDirectory), once after a batch of renames in it.
  int commit(bool sync_directory = true);
  /// Removes the new file; the old one stays as it was.
  void abandon();

  /// The file replaced: the target once its links are followed.
  const std::string& target() const { return target_; }
  /// The new file while a replacement is under way; empty otherwise.
  const std::string& newName() const { return new_name_; }

 private:
  size_t buffer_size_;
  Links links_;
  std::string target_;
  std::string new_name_;
  std::unique_ptr<BufferedStream> stream_;
};

#endif  // NORVEX_SUPPORT_REPLACE_H_
