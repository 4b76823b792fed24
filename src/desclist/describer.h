// Gives files their entries in the description files of their directories,
// for a log that names them in any order of directories.
//
// The new entries of every description file met are held in memory until
// they take a byte budget together; then every file held is saved (read,
// merged with what it holds, written anew), and the holding starts again.
// So a log costs each description file about one save per budget's worth
// of entries, whether it keeps to one directory at a time or goes round
// many. A file's own entries stay: a new entry for a name it holds is
// dropped.
//
// Whether a file exists is told by its directory's listing, taken once, when
// the describer first needs the directory (the current one, "", like any
// other), and kept while the log goes on. The listings may take half as much
// again as the budget: past that, those of the directories entered longest
// ago are let go, and the files of such a directory are looked up one by one
// (it is never listed twice).
//
// A save holds an advisory lock on the description file from before it is
// read until its new version is renamed into place: the file of its name
// with ".lock" added, beside it, made and removed by the save. Another
// writer (another run, of this program or another) waits for it, up to
// kDescriberLockWait, then counts the file as not saved. So two writers of
// one file never lose each other's entries. A description file that is a
// symbolic link (a dangling one too) is never written through: nothing is
// made, neither what it names nor the lock.
//
// Names and paths are taken whole, whatever their length.
//
// Invariant: after finish() every entry described is in its file, or its
// file was reported through the failure callback; and every save is on disk
// when finish() returns: each file written, synced and renamed into place,
// then each directory touched synced once.
#ifndef NORVEX_DESCLIST_DESCRIBER_H_
#define NORVEX_DESCLIST_DESCRIBER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NewDescriptions;

/// The memory new entries may take (room to grow into included) before
/// every file held is saved.
inline constexpr size_t kDescriberBudget = size_t{4} << 20;
/// How long a save waits for another writer's lock, and how often it tries.
inline constexpr int32_t kDescriberLockWait = 60000;
inline constexpr int32_t kDescriberLockRetry = 20;

class Describer {
 public:
  /// The name of a description file that could not be saved, and why when
  /// the save knows more than that it could not write it ("it is a symbolic
  /// link", a lock held too long); else why is empty.
  using Failed = std::function<void(const std::string& file, const std::string& why)>;

  /// file_name: the description file of every directory (FilesBBSName);
  /// hidden: saved files get the Hidden attribute (HiddenFilesBBS).
  Describer(std::string file_name, bool hidden, Failed failed, size_t budget = kDescriberBudget);
  ~Describer();
  Describer(const Describer&) = delete;
  Describer& operator=(const Describer&) = delete;

  /// Moves to the directory (with its final separator; "" is the current
  /// one), unless it is the one at hand already.
  void enter(std::string_view directory);
  /// Whether the file of the path, which lies in the directory at hand under
  /// that name, exists: by the directory's listing where it shows the name,
  /// else looked up.
  bool exists(std::string_view path, std::string_view name);
  /// The entry of the file `name` of the directory at hand; false when one
  /// is held for it already or the file cannot hold the name.
  bool describe(std::string_view name, std::string_view text);
  /// Saves every file held.
  void finish();
  /// How long a save waits for a lock another writer holds (milliseconds).
  void setLockWait(int32_t ms) { lock_wait_ms_ = ms; }

  /// Saves made so far of the description file of the directory (as it
  /// was first spelled), and directory listings taken, for tests.
  int saves(std::string_view directory) const;
  int listings() const { return listings_; }

 private:
  struct Held;

  Held* find(std::string_view directory);
  void list(Held& held);
  void grow(size_t bytes);
  /// Saves every file held that was entered since its last save.
  void saveAll();
  /// Saves the file, and notes the directory it was renamed in.
  void save(Held& held, std::set<std::string>* directories);
  /// Saves the file while its lock is held; true when it was renamed, in
  /// *directory.
  bool saveLocked(Held& held, const NewDescriptions& added, std::string* directory);

  std::string file_name_;
  bool hidden_;
  Failed failed_;
  size_t budget_;
  std::vector<std::unique_ptr<Held>> held_;
  std::unordered_map<std::string, Held*> by_spelling_;
  Held* current_ = nullptr;
  std::string current_spelling_;
  uint64_t clock_ = 0;
  size_t entry_bytes_ = 0;
  size_t listing_bytes_ = 0;
  int listings_ = 0;
  int32_t lock_wait_ms_ = kDescriberLockWait;
};

#endif  // NORVEX_DESCLIST_DESCRIBER_H_
