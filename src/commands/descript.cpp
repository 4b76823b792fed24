// /descript <logname>: every file the log reports as saved gets the URL it
// came from as its description, in the description file of its directory.
// Three threads share the work: this one reads the log, one describes what
// it reports, in its order (Handover, Describer), and one lists directories
// ahead (Lister).
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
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
#include "support/replace.h"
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

/// Description files whose new entries are held at once, and the memory
/// those entries may take together (roughly): a log that goes back and forth
/// between directories saves each of them once, while it goes between no
/// more than these and adds no more than this.
constexpr size_t kHeldFiles = 16;
constexpr size_t kHeldBytes = size_t{10} << 20;
/// A directory is listed once this many of its files were looked up one by
/// one (its listing often made ahead by then, see Lister); a listing holds
/// at most so many names (those left out are looked up one by one).
constexpr uint32_t kLookupsBeforeListing = 16;
constexpr uint32_t kListedMax = 1 << 16;
/// Saves written and waiting to be committed together, at most: each holds
/// its new file open.
constexpr size_t kPendingMax = 32;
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
    if (at + sizeof size + name.size() > names_.capacity()) names_.reserve(std::max(names_.capacity() * 2, size_t{16384}));
    names_.resize(at + sizeof size + name.size());
    std::memcpy(names_.data() + at, &size, sizeof size);
    std::memcpy(names_.data() + at + sizeof size, name.data(), name.size());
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
  uint32_t size() const { return count_; }
  size_t bytes() const { return names_.capacity() + slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t at;  // where the name's length begins, plus one; 0: empty
    uint32_t hash;
  };
  static uint32_t Hash(std::string_view name) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(name));
  }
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
    slots_.assign(std::max<size_t>(1024, old.size() * 2), Slot{0, 0});
    for (const Slot& s : old) {
      if (s.at != 0) slots_[free(s.hash)] = s;
    }
  }

  std::string names_;
  std::vector<Slot> slots_;
  uint32_t count_ = 0;
};

/// A directory as the log spells it, and the plain files it holds.
struct Spelling {
  explicit Spelling(const ShortString& d) : directory(d) {}
  ShortString directory;
  uint32_t lookups = 0;
  bool listed = false;
  NameSet plain;
};

/// Makes the listings of directories ahead, on a thread of its own: the log
/// reader wishes for each directory the first time it meets it, and once
/// the describer comes to list one, its listing is often made already (or
/// it is made next, and waited for). A listing taken drops the wishes and
/// listings before it (the describer has passed them); no more than kAhead
/// made, or kAheadBytes of them, wait to be taken, and wishes beyond
/// kWishesMax are passed over. What the reader did not wish for the
/// describer lists itself.
class Lister {
 public:
  /// Without a thread of its own (none could be started) it makes nothing.
  Lister() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  ~Lister() { stop(); }
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  /// From the reader's thread: the directory of a saved file.
  void meet(std::string_view directory) {
    if (directory == last_met_ || !thread_.joinable()) return;
    last_met_ = directory;
    if (met_.size() >= kMetMax || !met_.insert(last_met_).second) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (wishes_.size() >= kWishesMax) return;
    wishes_.push_back(last_met_);
    changed_.notify_all();
  }
  /// From the describer's thread: the listing of the directory, waited for
  /// when it is not made yet; false when the reader wished for none (or
  /// it was dropped).
  bool take(std::string_view directory, NameSet* names) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto wish = std::find(wishes_.begin(), wishes_.end(), directory);
    if (wish != wishes_.end()) {
      // It is made next: all that came before it are passed.
      wishes_.erase(wishes_.begin(), wish);
      made_.clear();
      made_bytes_ = 0;
      changed_.notify_all();
    } else if (making_ != directory && MadeAt(directory) == made_.size()) {
      return false;
    }
    changed_.wait(lock, [&] { return stopping_ || MadeAt(directory) < made_.size(); });
    const size_t i = MadeAt(directory);
    if (i == made_.size()) return false;
    *names = std::move(made_[i].names);
    for (size_t k = 0; k <= i; ++k) made_bytes_ -= made_[k].bytes;
    made_.erase(made_.begin(), made_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    changed_.notify_all();
    return true;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Listing {
    std::string directory;
    NameSet names;
    size_t bytes = 0;
  };
  static constexpr size_t kAhead = 4;
  static constexpr size_t kAheadBytes = size_t{4} << 20;
  static constexpr size_t kWishesMax = 64;
  static constexpr size_t kMetMax = 4096;

  /// Where the listing of the directory is in made_; made_.size() if none.
  size_t MadeAt(std::string_view directory) const {
    size_t i = 0;
    while (i < made_.size() && made_[i].directory != directory) ++i;
    return i;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] {
        return stopping_ || (!wishes_.empty() && made_.size() < kAhead && made_bytes_ < kAheadBytes);
      });
      if (stopping_) return;
      Listing l{std::move(wishes_.front()), NameSet(), 0};
      wishes_.pop_front();
      making_ = l.directory;
      lock.unlock();
      platform::ListPlainFiles(l.directory, [&](std::string_view name) {
        l.names.insert(name);
        return l.names.size() < kListedMax;
      });
      l.bytes = l.names.bytes();
      lock.lock();
      made_bytes_ += l.bytes;
      made_.push_back(std::move(l));
      making_.clear();
      changed_.notify_all();
    }
  }

  // The reader's own.
  std::string last_met_;
  std::unordered_set<std::string> met_;
  // Shared: wishes in the reader's order, the one being made, and the
  // listings made, oldest first.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> wishes_;
  std::string making_;
  std::deque<Listing> made_;
  size_t made_bytes_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

/// A description file the log entered, the entries it gets, and the
/// directories that lead to it. The file itself is read when it is saved.
struct Held {
  ShortString name;  // as the directory was first spelled
  FilePlace place;
  NewDescriptions added;
  size_t bytes = 0;   // roughly what the entries and listings take
  uint64_t used = 0;  // when it was entered last
  std::vector<std::unique_ptr<Spelling>> spellings;
};

/// A description file written anew, to take the old one's place once the
/// files written with it are on disk too.
struct Pending {
  ShortString name;
  FilePlace place;
  bool existed = false;
  uint8_t attributes = 0;  // the old file's
  std::unique_ptr<FileReplacement> out;
};

/// Memory an entry takes, roughly: the objects, the name twice, the text.
size_t EntryBytes(size_t name, size_t text) { return 224 + 2 * name + text; }

/// The description files of the directories the log saves into. The new
/// entries of each stay in memory while the log goes elsewhere, up to
/// kHeldFiles or kHeldBytes, so the log may come back. The file entered
/// longest ago is saved when room is needed, and all that are left at the
/// end, the one entered longest ago first: a save reads the file, merges
/// the new entries in (the file's own stay) and writes it anew, so a log
/// that goes back and forth between more than fits reads each file once
/// for every kHeldBytes of entries, not for every turn. A file reached by
/// two spellings (a link, "./", "..") is held once. Saves are written at
/// once, their syncs started (StartSync), and committed (the syncs waited
/// for, then renamed into place) together, at the end or when a save is
/// needed again, since waiting for the disk is what a save costs most. The
/// new entries are held as the lines the file gets (NewDescriptions).
class Describer {
 public:
  /// Listings are taken from the lister where it made them ahead.
  explicit Describer(Lister* lister) : lister_(lister) {}

  /// Moves to the directory unless it is the one at hand already (which is
  /// told by the build's rule for file names).
  void enter(const ShortString& directory) {
    if (spelling_ && SameFileName(directory, spelling_->directory)) return;
    ++clock_;
    for (auto& h : held_) {
      for (auto& sp : h->spellings) {
        if (SameFileName(directory, sp->directory)) return moveTo(h.get(), sp.get());
      }
    }
    const ShortString name = directory + ShortString(Settings.FilesBBSName);
    FilePlace place = PlaceOf(name.view());
    for (auto& h : held_) {
      if (SamePlace(h->place, place)) return moveTo(h.get(), addSpelling(*h, directory));
    }
    current_ = nullptr;
    spelling_ = nullptr;
    while (!held_.empty() && (held_.size() >= kHeldFiles || bytes_ > kHeldBytes)) saveLeastUsed();
    auto held = std::make_unique<Held>();
    held->name = name;
    held->place = std::move(place);
    held_.push_back(std::move(held));
    moveTo(held_.back().get(), addSpelling(*held_.back(), directory));
  }
  /// Whether the file of the path (which lies in the directory at hand,
  /// under that name) exists: from the directory's listing where it shows
  /// the name, else looked up.
  bool exists(std::string_view path, std::string_view name) {
    Spelling& sp = *spelling_;
    if (!sp.listed && ++sp.lookups > kLookupsBeforeListing) list(sp);
    if (sp.listed && sp.plain.contains(name)) return true;
    return WholeNameFileExists(path);
  }
  /// The entry's name is the whole name of the file, after its directory.
  void describe(std::string_view name, std::string_view url) {
    if (current_->added.add(name, url)) grow(*current_, EntryBytes(name.size(), url.size()));
  }
  void finish() {
    current_ = nullptr;
    spelling_ = nullptr;
    while (!held_.empty()) saveLeastUsed();
    commitPending();
  }

 private:
  void moveTo(Held* held, Spelling* spelling) {
    held->used = clock_;
    current_ = held;
    spelling_ = spelling;
  }

  Spelling* addSpelling(Held& held, const ShortString& directory) {
    held.spellings.push_back(std::make_unique<Spelling>(directory));
    return held.spellings.back().get();
  }

  /// Past kHeldBytes, the files entered longest ago are saved, all but the
  /// one at hand (entered last): a log that stays among a few directories
  /// holds no more than one that goes among many.
  void grow(Held& held, size_t bytes) {
    held.bytes += bytes;
    bytes_ += bytes;
    while (bytes_ > kHeldBytes && held_.size() > 1) saveLeastUsed();
  }

  void list(Spelling& sp) {
    sp.listed = true;
    const size_t before = sp.plain.bytes();
    if (!lister_ || !lister_->take(sp.directory.view(), &sp.plain)) {
      platform::ListPlainFiles(sp.directory.str(), [&](std::string_view name) {
        sp.plain.insert(name);
        return sp.plain.size() < kListedMax;
      });
    }
    grow(*current_, sp.plain.bytes() - before);
  }

  /// The file as it is on disk.
  void load(Held& held, DescriptionList& list) {
    // A file saved and not yet in place is read once it is.
    for (const Pending& p : pending_) {
      if (SamePlace(p.place, held.place)) {
        commitPending();
        break;
      }
    }
    uint8_t attributes = 0;
    bool existed = GetFileAttr(held.name, &attributes) == 0;
    SetFileAttr(held.name, platform::kAttrArchive);
    list.load(held.name, kSeparator);
    if (existed) SetFileAttr(held.name, attributes);
  }

  void saveLeastUsed() {
    auto least = held_.begin();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if ((*it)->used < (*least)->used) least = it;
    }
    save(**least);
    bytes_ -= (*least)->bytes;
    held_.erase(least);
  }

  /// Writes the held file anew, its new entries merged in; its commit waits
  /// in pending_.
  void save(Held& held) {
    DescriptionList list;
    load(held, list);
    if (list.count() == 0 && held.added.count() == 0) return;
    Pending p;
    p.name = held.name;
    p.existed = GetFileAttr(p.name, &p.attributes) == 0;
    SetFileAttr(p.name, platform::kAttrArchive);
    p.out = std::make_unique<FileReplacement>(kSaveBuffer);
    if (list.write(p.name, kSeparator, *p.out, held.added)) return failed(p);
    p.out->finishWriting();
    p.place = std::move(held.place);
    pending_.push_back(std::move(p));
    if (pending_.size() >= kPendingMax) commitPending();
  }

  /// Puts every file written into its place, in the order they were written.
  void commitPending() {
    for (Pending& p : pending_) {
      if (p.out->commit() != 0) {
        failed(p);
      } else if (Settings.HiddenFilesBBS) {
        uint8_t now = 0;
        if (GetFileAttr(p.name, &now) == 0) SetFileAttr(p.name, now | platform::kAttrHidden);
      } else if (p.existed) {
        SetFileAttr(p.name, p.attributes);
      }
    }
    pending_.clear();
  }

  void failed(const Pending& p) {
    // The writers' own report, then the describe command's.
    WriteOut("cannot write [" + p.name + "]!" + kCrLf);
    WriteOut("cannot save [" + p.name + "] ass desciption file!" + kCrLf);
    NoteCommandFailed();
    // The old file is untouched; so are its attributes.
    if (p.existed) SetFileAttr(p.name, p.attributes);
  }

  Lister* lister_;
  std::vector<std::unique_ptr<Held>> held_;
  std::vector<Pending> pending_;
  Held* current_ = nullptr;
  Spelling* spelling_ = nullptr;
  uint64_t clock_ = 0;
  size_t bytes_ = 0;
};

/// Describes every saved file of the log, with the description of the URL
/// it was given as.
class Describing {
 public:
  Describing(const ShortString& log_name, Describer& describer) : log_name_(log_name), describer_(describer) {}

  void saved(std::string_view path, std::string_view description) {
    const std::string_view directory = WholeSeparatorDirectory(path);
    if (directory.size() + Settings.FilesBBSName.size() > ShortString::kMax) {
      WriteOut("downloaded file [" + Shown(path) + "] not described, its directory's name is too long;" +
               std::string(kCrLf));
      NoteCommandFailed();
      return;
    }
    describer_.enter(ShortString(directory));
    const std::string_view name = path.substr(directory.size());
    if (!describer_.exists(path, name)) {
      WriteOut("downloaded file [" + ShortString(path) + "] not found;" + kCrLf);
      NoteCommandFailed();
      return;
    }
    std::string why;
    if (!CanHoldName(name, &why)) {
      WriteOut("downloaded file [" + Shown(path) + "] not described, " + why + ";" + std::string(kCrLf));
      NoteCommandFailed();
      return;
    }
    describer_.describe(name, description);
  }
  void longLine(int64_t number) {
    WriteOut("line [#" + LongToStr(number) + "] of [" + log_name_ + "] is longer than " +
             LongToStr(static_cast<int64_t>(kLongLineMax)) + " bytes: passed over;" + kCrLf);
  }

 private:
  ShortString log_name_;
  Describer& describer_;
};

/// What the log reader meets, handed in its order and in batches from the
/// reader's thread to the one that describes: a saved file with the
/// description of its URL (a file saved before any URL line has none and is
/// passed over), or a line too long to read. The two threads wait for each
/// other only when no batch is ready or too many are.
class Handover : public WgetLogSink {
 public:
  /// A saved file, or (line > 0) the number of a long line.
  struct Item {
    int64_t line;
    uint32_t at;  // the path in the batch's bytes, the description after it
    uint32_t path_size;
    uint32_t description_size;
  };
  struct Batch {
    std::string bytes;
    std::vector<Item> items;
    std::string_view path(const Item& item) const { return {bytes.data() + item.at, item.path_size}; }
    std::string_view description(const Item& item) const {
      return {bytes.data() + item.at + item.path_size, item.description_size};
    }
  };

  explicit Handover(Lister& lister) : lister_(lister) {}

  void saved(std::string_view path, std::string_view, const Download* owner) override {
    if (!owner || owner->description.empty()) return;
    lister_.meet(WholeSeparatorDirectory(path));
    const std::string& description = owner->description;
    filling_.items.push_back({0, static_cast<uint32_t>(filling_.bytes.size()), static_cast<uint32_t>(path.size()),
                              static_cast<uint32_t>(description.size())});
    filling_.bytes += path;
    filling_.bytes += description;
    if (filling_.items.size() >= kBatchItems || filling_.bytes.size() >= kBatchBytes) send();
  }
  void longLine(int64_t number) override {
    filling_.items.push_back({number, 0, 0, 0});
    if (filling_.items.size() >= kBatchItems) send();
  }
  /// The reader is done: the describer gets what is left, then no more.
  void close() {
    send();
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  /// The next batch, waited for; false once closed and all are taken.
  bool take(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || closed_; });
    if (ready_.empty()) return false;
    batch = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  // A batch holds no more than a line's bytes past this (a line is at most
  // kLongLineMax), so the sizes fit in 32 bits.
  static constexpr size_t kBatchItems = 1024;
  static constexpr size_t kBatchBytes = size_t{256} << 10;
  static constexpr size_t kReadyMax = 8;

  void send() {
    if (filling_.items.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_.size() < kReadyMax; });
    ready_.push_back(std::move(filling_));
    changed_.notify_all();
    lock.unlock();
    filling_ = Batch();
    filling_.items.reserve(kBatchItems);
  }

  Lister& lister_;
  Batch filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;
  bool closed_ = false;
};

/// Hands what the reader meets to the describing at once, on its thread.
class DescribingAtOnce : public WgetLogSink {
 public:
  explicit DescribingAtOnce(Describing& describing) : describing_(describing) {}
  void saved(std::string_view path, std::string_view, const Download* owner) override {
    if (owner && !owner->description.empty()) describing_.saved(path, owner->description);
  }
  void longLine(int64_t number) override { describing_.longLine(number); }

 private:
  Describing& describing_;
};

/// Reads the file to its end; false at a read error.
bool ReadsToItsEnd(const ShortString& name) {
  platform::Handle h = -1;
  if (name.empty() || platform::OpenExisting(name.str(), platform::kRead, &h, platform::kDenyNone) != 0) return false;
  const bool whole = ReadToEnd(h) == 0;
  platform::CloseFile(h);
  return whole;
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
  if (!ReadsToItsEnd(log_name)) {
    WriteOut("cannot read [" + log_name + "]!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  // The log is read on this thread (the pattern matcher wants its deep
  // stack) while another one describes what it reports, in its order: the
  // describing waits mostly for the system (listings, writes, syncs), so
  // the two overlap. Only the describing thread writes messages meanwhile.
  Lister lister;
  Describer describer(&lister);
  Describing describing(log_name, describer);
  Handover handover(lister);
  std::thread describer_thread;
  try {
    describer_thread = std::thread([&] {
      Handover::Batch batch;
      while (handover.take(batch)) {
        for (const Handover::Item& item : batch.items) {
          if (item.line > 0) describing.longLine(item.line);
          else describing.saved(batch.path(item), batch.description(item));
        }
      }
    });
  } catch (const std::system_error&) {
  }
  bool whole = false;
  if (describer_thread.joinable()) {
    whole = ReadWgetLog(log, SavedFilePatternsOfSettings(), handover);
    handover.close();
    describer_thread.join();
  } else {
    // No thread could be started: the reader describes as it goes.
    DescribingAtOnce at_once(describing);
    whole = ReadWgetLog(log, SavedFilePatternsOfSettings(), at_once);
  }
  lister.stop();
  if (!whole) {
    // Failing only on the second reading, the directory at hand stays unsaved.
    WriteOut("cannot read [" + log_name + "]!" + kCrLf);
    NoteCommandFailed();
    return;
  }
  describer.finish();
  WriteOut(ShortString("done!") + kCrLf);
}
