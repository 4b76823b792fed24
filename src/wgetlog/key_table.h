// Byte-string keys by number, compactly: the names and URLs a log holds,
// hundreds of thousands of them. Each key added gets the next number (0, 1,
// ...) and is found again by its bytes, exactly.
//
// The keys lie one after another in 64 KiB chunks, each written as the
// length it shares with the key added before it and the bytes that follow:
// keys in the order a log gives them share most of their bytes. Every 16th
// key is written whole (or every one, as asked), so any key is read back
// from at most 16 records; a key read right after the one before it costs
// one record. An
// open-addressing table holds the numbers, with a byte of each key's hash
// beside them, so a probe reads a key back only when that byte agrees.
#ifndef NORVEX_WGETLOG_KEY_TABLE_H_
#define NORVEX_WGETLOG_KEY_TABLE_H_

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KeyTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  /// Every group-th key is written whole (1: each of them, for keys looked
  /// up in no order).
  explicit KeyTable(uint32_t group = 16) : group_(group < 1 ? 1 : group) {}

  /// The key's number; a key not held yet is added (and *added, when given,
  /// tells which happened). The key is no view of key().
  uint32_t insert(std::string_view key, bool* added = nullptr) { return insert(key, HashOf(key), added); }
  /// insert() of a key whose HashOf() is known already.
  uint32_t insert(std::string_view key, uint32_t hash, bool* added);
  /// Before the table has slots, adds a key with the next number without
  /// looking for it: keys appended may repeat, and none is found until
  /// index() has run. After, it is insert().
  void append(std::string_view key);
  /// Gives every key appended its slot, the table sized for all of them at
  /// once. insert() does it first when needed.
  void index();
  /// Sizes an empty table for about this many keys, so that it need not
  /// grow on the way there.
  void reserve(uint32_t keys);
  /// Whether keys were appended since the last index().
  bool unindexed() const { return unindexed_; }
  /// The key's number (the first of those appended alike), or kNone. The
  /// key is no view of key() either.
  uint32_t find(std::string_view key) const;
  /// find() in a table whose keys were all inserted (no two alike),
  /// trying number `guess` first: lookups in the order the keys were added
  /// read each from the record after the one before, and no slot.
  uint32_t findFrom(uint32_t guess, std::string_view wanted) const {
    if (guess < count_ && key(guess) == wanted) return guess;
    return find(wanted);
  }
  /// The hash by which a key is found.
  static uint32_t HashOf(std::string_view key);
  /// Brings the slot where a key of that hash is looked for into the cache,
  /// for an insert() of it a little later (the table is far bigger than the
  /// cache, and its slots are met in no order).
  void prefetch(uint32_t hash) const;
  /// Keys held.
  uint32_t size() const { return count_; }
  /// Roughly the memory the table takes, in bytes.
  size_t bytes() const {
    return chunks_.size() * kChunk + slots_.size() + groups_.size() * 8 + last_.capacity() +
           appended_hashes_.capacity() * 4;
  }
  /// The key of a number below size(); valid until the next call.
  std::string_view key(uint32_t number) const;

 private:
  static constexpr int kChunkBits = 16;
  static constexpr uint64_t kChunk = uint64_t{1} << kChunkBits;

  /// The slot that holds the key, or the empty slot where it goes.
  size_t slotOf(std::string_view key, uint32_t hash) const;
  void grow();
  /// Makes a table of `size` slots and puts every key in it.
  void rebuild(size_t size);
  /// Writes the key as the next number's record.
  void putKey(std::string_view key);
  /// Writes a record: the length shared with the key before, and the rest.
  void putRecord(uint64_t shared, std::string_view rest);
  void put(const void* bytes, size_t n);
  void putNumber(uint64_t n);
  unsigned char byteAt(uint64_t at) const { return static_cast<unsigned char>(chunks_[at >> kChunkBits][at & (kChunk - 1)]); }
  uint64_t numberAt(uint64_t& at) const;
  /// Reads the record at `at` into the key in room_, `at` moved past it.
  void readRecord(uint64_t& at) const;

  std::vector<std::unique_ptr<char[]>> chunks_;
  uint64_t end_ = 0;               // bytes written
  uint32_t group_;
  std::vector<uint64_t> groups_;   // where each group of group_ keys begins
  std::string last_;               // the key added last
  uint32_t count_ = 0;
  bool unindexed_ = false;
  std::vector<uint32_t> appended_hashes_;  // of every key, while all were appended and none indexed
  // A slot is five bytes, read in one go: 1 + the key's number (0: empty),
  // then the top byte of the key's hash.
  static constexpr size_t kSlotBytes = 5;
  uint32_t heldAt(size_t slot) const {
    uint32_t held;
    std::memcpy(&held, slots_.data() + slot * kSlotBytes, 4);
    return held;
  }
  void setSlot(size_t slot, uint32_t held, uint8_t tag) {
    std::memcpy(slots_.data() + slot * kSlotBytes, &held, 4);
    slots_[slot * kSlotBytes + 4] = tag;
  }
  std::vector<unsigned char> slots_;
  size_t slot_count_ = 0;
  // The key read back last: its number, where its record ends, its bytes.
  mutable uint32_t cursor_ = kNone;
  mutable uint64_t cursor_end_ = 0;
  mutable std::vector<char> room_;
  mutable size_t room_size_ = 0;
  /// Makes room_ hold at least n bytes, the first room_size_ kept.
  void reserveRoom(size_t n) const {
    if (n > room_.size()) room_.resize(std::max(n, room_.size() * 2));
  }
};

/// Values by key number, in blocks that never move: growing copies nothing.
template <typename T>
class KeyedValues {
 public:
  T& operator[](uint32_t number) {
    while ((number >> kBits) >= blocks_.size()) blocks_.push_back(std::make_unique<T[]>(size_t{1} << kBits));
    return blocks_[number >> kBits][number & ((1u << kBits) - 1)];
  }
  const T& at(uint32_t number) const { return blocks_[number >> kBits][number & ((1u << kBits) - 1)]; }

 private:
  static constexpr int kBits = 12;
  std::vector<std::unique_ptr<T[]>> blocks_;
};

#endif  // NORVEX_WGETLOG_KEY_TABLE_H_
