// The describer: new entries held by description file, listings of the
// directories, and the saves of every file held once the budget is reached.
#include "desclist/describer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "desclist/desclist.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/platform.h"
#include "support/replace.h"
#include "support/strings.h"

namespace {

/// The write buffer of a save: a description file goes out in few writes.
constexpr size_t kSaveBuffer = size_t{32} << 10;

/// The names of a directory listing, found again by their bytes: each
/// name after its length in one buffer, and an open-addressing table of
/// where they begin, with their hashes.
class NameSet {
 public:
  /// Names longer than 65535 bytes are left out. A name is added once.
  void insert(std::string_view name) {
    if (name.size() > UINT16_MAX) return;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const uint32_t hash = Hash(name);
    slots_[free(hash)] = {static_cast<uint32_t>(names_.size()) + 1, hash};
    const uint16_t size = static_cast<uint16_t>(name.size());
    const size_t at = names_.size();
    if (at + sizeof size + name.size() > names_.capacity())
      names_.reserve(std::max(names_.capacity() * 2, size_t{1024}));
    names_.resize(at + sizeof size + name.size());
    std::memcpy(names_.data() + at, &size, sizeof size);
    if (!name.empty()) std::memcpy(names_.data() + at + sizeof size, name.data(), name.size());
    ++count_;
  }
  bool contains(std::string_view name) const {
    if (slots_.empty()) return false;
    const uint32_t hash = Hash(name);
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.at == 0) return false;
      if (s.hash == hash && at(s.at - 1) == name) return true;
    }
  }
  /// The memory it takes.
  size_t bytes() const { return names_.capacity() + slots_.capacity() * sizeof(Slot); }
  /// All names are in: the room left to grow into goes.
  void settle() { names_.shrink_to_fit(); }
  /// Lets every name go, and the memory with them.
  void release() {
    std::string().swap(names_);
    std::vector<Slot>().swap(slots_);
    count_ = 0;
  }

 private:
  struct Slot {
    uint32_t at;  // where the name's length begins, plus one; 0: empty
    uint32_t hash;
  };
  static uint32_t Hash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>{}(name)); }
  std::string_view at(size_t offset) const {
    uint16_t size = 0;
    std::memcpy(&size, names_.data() + offset, sizeof size);
    return {names_.data() + offset + sizeof size, size};
  }
  size_t free(uint32_t hash) const {
    size_t i = hash & (slots_.size() - 1);
    while (slots_[i].at != 0) i = (i + 1) & (slots_.size() - 1);
    return i;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{0, 0});
    for (const Slot& s : old) {
      if (s.at != 0) slots_[free(s.hash)] = s;
    }
  }

  std::string names_;
  std::vector<Slot> slots_;
  uint32_t count_ = 0;
};

/// The spelling of a directory by which it is found again: on a build whose
/// names are blind to case, upper-cased.
std::string SpellingKey(std::string_view directory) {
  if (!kCaseBlindFileNames) return std::string(directory);
  std::string key(directory);
  for (char& c : key) c = static_cast<char>(kUpperTable[static_cast<unsigned char>(c)]);
  return key;
}

/// Why a description file that is a link is not saved.
constexpr const char* kIsALink = "it is a symbolic link";

/// The lock of a description file while it is saved: a file beside it,
/// removed when the lock is let go, at the end of the save.
class SaveLock {
 public:
  explicit SaveLock(std::string name) : name_(std::move(name)) {}
  ~SaveLock() { platform::ReleaseLock(name_, &lock_); }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

  const std::string& name() const { return name_; }
  /// Takes the lock, trying again every kDescriberLockRetry ms for up to
  /// wait_ms while another process holds it: 0; -1 when it stayed held
  /// (*holder that process's id, 0 when unknown); else the error code.
  int take(int32_t wait_ms, int64_t* holder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool made_directories = false;
    for (;;) {
      // Taken for every save: no process id written into it.
      const int result = platform::TakeLock(name_, &lock_, holder, 0, false);
      if (result == 0) return 0;
      if (result != -1) {
        // The description file's own directories may be missing yet (a
        // FilesBBSName with a directory in it): made as its save makes them.
        const std::string directory = std::string(WholeSeparatorDirectory(name_));
        if (made_directories || directory.empty() || platform::Stat(directory).exists) return result;
        made_directories = true;
        if (!MakeFileDirs(name_)) return result;
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      platform::SleepMs(kDescriberLockRetry);
    }
  }

 private:
  std::string name_;
  platform::LockHandle lock_;
};

/// A wait as a message gives it.
std::string WaitText(int32_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

/// A description file the log entered: the entries it gets, and the
/// listing of its directory. The file itself is read when it is saved.
struct Describer::Held {
  std::string directory;  // as first spelled
  std::string name;       // directory + the description file's name
  FilePlace place;
  bool link = false;      // the name was a symbolic link when first met
  NewDescriptions added;
  NameSet listing;
  bool listed = false;    // it was listed (once)
  bool kept = false;      // and its listing is still held
  bool touched = false;   // entered or given an entry since its last save
  uint64_t used = 0;      // when it was entered last
  int saves = 0;
};

Describer::Describer(std::string file_name, bool hidden, Failed failed, size_t budget)
    : file_name_(std::move(file_name)), hidden_(hidden), failed_(std::move(failed)), budget_(budget) {}

Describer::~Describer() = default;

Describer::Held* Describer::find(std::string_view directory) {
  std::string key = SpellingKey(directory);
  auto it = by_spelling_.find(key);
  if (it != by_spelling_.end()) return it->second;
  // Another spelling of a file held already ("./", "..", a link) is that file;
  // a description file that is itself a link is one of its own, refused
  // when it is saved.
  const std::string name = std::string(directory) + file_name_;
  FilePlace place = PlaceOf(name);
  const bool link = platform::IsSymbolicLink(name);
  for (auto& h : held_) {
    if (!link && !h->link && SamePlace(h->place, place)) return by_spelling_[std::move(key)] = h.get();
  }
  auto held = std::make_unique<Held>();
  held->directory = directory;
  held->name = name;
  held->place = std::move(place);
  held->link = link;
  held_.push_back(std::move(held));
  return by_spelling_[std::move(key)] = held_.back().get();
}

void Describer::enter(std::string_view directory) {
  if (current_ && directory == current_spelling_) return;
  current_ = find(directory);
  current_spelling_ = directory;
  current_->used = ++clock_;
  current_->touched = true;
}

bool Describer::exists(std::string_view path, std::string_view name) {
  if (!current_->listed) list(*current_);
  return current_->listing.contains(name) || WholeNameFileExists(path);
}

void Describer::list(Held& held) {
  held.listed = true;
  ++listings_;
  platform::ListPlainFiles(held.directory, [&](std::string_view name) {
    held.listing.insert(name);
    return true;
  });
  held.listing.settle();
  listing_bytes_ += held.listing.bytes();
  held.kept = true;
  // Past their share the listings entered longest ago go; their files are
  // looked up one by one from then on, never listed again.
  while (listing_bytes_ > budget_ + budget_ / 2) {
    Held* least = nullptr;
    for (auto& h : held_) {
      if (h.get() != &held && h->kept && (!least || h->used < least->used)) least = h.get();
    }
    if (!least) break;
    listing_bytes_ -= least->listing.bytes();
    least->listing.release();
    least->kept = false;
  }
}

bool Describer::describe(std::string_view name, std::string_view text) {
  const size_t before = current_->added.memory();
  if (!current_->added.add(name, text)) return false;
  current_->touched = true;
  grow(current_->added.memory() - before);
  return true;
}

void Describer::grow(size_t bytes) {
  entry_bytes_ += bytes;
  if (entry_bytes_ > budget_) saveAll();
}

void Describer::finish() { saveAll(); }

int Describer::saves(std::string_view directory) const {
  auto it = by_spelling_.find(SpellingKey(directory));
  return it == by_spelling_.end() ? 0 : it->second->saves;
}

void Describer::saveAll() {
  std::vector<Held*> order;
  for (auto& h : held_) {
    if (h->touched) order.push_back(h.get());
  }
  // The one entered longest ago first.
  std::sort(order.begin(), order.end(), [](const Held* a, const Held* b) { return a->used < b->used; });
  std::set<std::string> directories;
  for (Held* h : order) save(*h, &directories);
  entry_bytes_ = 0;
  // The renames are on disk once their directories are.
  for (const std::string& d : directories) SyncDirectory(d);
}

void Describer::save(Held& held, std::set<std::string>* directories) {
  held.touched = false;
  NewDescriptions added = std::move(held.added);
  held.added = NewDescriptions();
  // Nothing new for it: nothing to write, no lock to take.
  if (added.count() == 0) return;
  // A link is never written through, nor is its lock made beside it.
  if (platform::IsSymbolicLink(held.name)) {
    failed_(held.name, kIsALink);
    return;
  }
  SaveLock lock(held.name + ".lock");
  if (platform::IsSymbolicLink(lock.name())) {
    failed_(held.name, "[" + lock.name() + "] is a symbolic link");
    return;
  }
  int64_t holder = 0;
  const int taken = lock.take(lock_wait_ms_, &holder);
  if (taken == -1) {
    failed_(held.name, "[" + lock.name() + "] is still held by " +
                           (holder > 0 ? "process " + std::to_string(holder) : std::string("another process")) +
                           " after " + WaitText(lock_wait_ms_));
    return;
  }
  if (taken != 0) {
    failed_(held.name, std::string());
    return;
  }
  std::string directory;
  if (!saveLocked(held, added, &directory)) return;
  ++held.saves;
  directories->insert(std::move(directory));
}

bool Describer::saveLocked(Held& held, const NewDescriptions& added, std::string* directory) {
  // A link made while the lock was awaited is no more written through.
  if (platform::IsSymbolicLink(held.name)) {
    failed_(held.name, kIsALink);
    return false;
  }
  DescriptionList list;
  uint8_t attributes = 0;
  const bool existed = GetFileAttr(held.name, &attributes) == 0;
  SetFileAttr(held.name, platform::kAttrArchive);
  list.load(held.name, kDescriptionSeparator);
  if (existed) SetFileAttr(held.name, attributes);
  SetFileAttr(held.name, platform::kAttrArchive);
  FileReplacement out(kSaveBuffer, FileReplacement::Links::kRefuse);
  if (list.write(held.name, kDescriptionSeparator, out, added) || out.commit(false) != 0) {
    // The old file is untouched; so are its attributes.
    if (existed) SetFileAttr(held.name, attributes);
    failed_(held.name, platform::IsSymbolicLink(held.name) ? kIsALink : "");
    return false;
  }
  *directory = std::string(WholeSeparatorDirectory(out.target()));
  if (hidden_) {
    uint8_t now = 0;
    if (GetFileAttr(held.name, &now) == 0) SetFileAttr(held.name, now | platform::kAttrHidden);
  } else if (existed) {
    SetFileAttr(held.name, attributes);
  }
  return true;
}
