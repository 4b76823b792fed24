// The key table: records written one after another, each sharing what it
// can with the one before; an open-addressing index of their numbers.
#include "wgetlog/key_table.h"

#include <algorithm>
#include <cstring>

namespace {

// Eight bytes at a time (the last eight of a longer key once more, over
// the ones before), then a final mix: every bit of the key reaches the low
// bits (the slot) and the top byte of the low 32 (the tag).
uint32_t Hash(std::string_view key) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = key.size() * kMul;
  const char* p = key.data();
  const size_t size = key.size();
  size_t n = size;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t w = 0;
    if (size >= 8) {
      std::memcpy(&w, key.data() + size - 8, 8);
    } else {
      for (size_t i = 0; i < n; ++i) w |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    h = (h ^ w) * kMul;
  }
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

uint8_t TagOf(uint32_t hash) { return static_cast<uint8_t>(hash >> 24); }

/// How many bytes a and b begin with alike.
size_t SharedLength(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 8 <= most; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < most && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

uint32_t KeyTable::HashOf(std::string_view key) { return Hash(key); }

uint32_t KeyTable::insert(std::string_view key, uint32_t hash, bool* added) {
  if (unindexed_) index();
  if (slot_count_ == 0 || (uint64_t{count_} + 1) * 5 > uint64_t{slot_count_} * 4) grow();
  const size_t slot = slotOf(key, hash);
  if (const uint32_t held = heldAt(slot)) {
    if (added) *added = false;
    return held - 1;
  }
  const uint32_t number = count_;
  putKey(key);
  setSlot(slot, number + 1, TagOf(hash));
  if (added) *added = true;
  return number;
}

void KeyTable::append(std::string_view key) {
  // Once there are slots, it is an insert: no table is made twice.
  if (slot_count_ != 0 && !unindexed_) {
    insert(key);
    return;
  }
  putKey(key);
  appended_hashes_.push_back(Hash(key));
  unindexed_ = true;
}

void KeyTable::index() {
  // The size growing one insert at a time would have reached.
  size_t size = slot_count_ == 0 ? 1024 : slot_count_;
  while (uint64_t{count_} * 5 > uint64_t{size} * 4) size *= 2;
  rebuild(size);
  unindexed_ = false;
  std::vector<uint32_t>().swap(appended_hashes_);
}

void KeyTable::reserve(uint32_t keys) {
  if (count_ != 0 || slot_count_ != 0) return;
  size_t size = 1024;
  while (uint64_t{keys} * 5 > uint64_t{size} * 4) size *= 2;
  rebuild(size);
}

void KeyTable::putKey(std::string_view key) {
  size_t shared = 0;
  if (count_ % group_ == 0) {
    groups_.push_back(end_);
  } else {
    shared = SharedLength(key, last_);
  }
  putRecord(shared, key.substr(shared));
  last_.assign(key);
  ++count_;
}

uint32_t KeyTable::find(std::string_view key) const {
  if (slot_count_ == 0) return kNone;
  const uint32_t held = heldAt(slotOf(key, Hash(key)));
  return held == 0 ? kNone : held - 1;
}

void KeyTable::prefetch(uint32_t hash) const {
  if (slot_count_ == 0) return;
  const size_t slot = hash & (slot_count_ - 1);
#if defined(__GNUC__)
  __builtin_prefetch(slots_.data() + slot * kSlotBytes);
#endif
}

size_t KeyTable::slotOf(std::string_view key, uint32_t hash) const {
  const size_t mask = slot_count_ - 1;
  const uint8_t tag = TagOf(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = heldAt(slot);
    if (held == 0 || (slots_[slot * kSlotBytes + 4] == tag && this->key(held - 1) == key)) return slot;
  }
}

void KeyTable::grow() { rebuild(slot_count_ == 0 ? 1024 : slot_count_ * 2); }

void KeyTable::rebuild(size_t size) {
  // The old table goes first: the keys themselves give every slot again.
  slots_ = std::vector<unsigned char>();
  slots_.assign(size * kSlotBytes, 0);
  slot_count_ = size;
  const size_t mask = size - 1;
  if (appended_hashes_.size() == count_) {
    // Every key was appended: their hashes are at hand.
    for (uint32_t number = 0; number < count_; ++number) {
      const uint32_t hash = appended_hashes_[number];
      size_t slot = hash & mask;
      while (heldAt(slot) != 0) slot = (slot + 1) & mask;
      setSlot(slot, number + 1, TagOf(hash));
    }
    return;
  }
  // The keys are read back in order, one record each, the records one
  // after another from the first.
  uint64_t at = 0;
  for (uint32_t number = 0; number < count_; ++number) {
    readRecord(at);
    const uint32_t hash = Hash(std::string_view(room_.data(), room_size_));
    size_t slot = hash & mask;
    while (heldAt(slot) != 0) slot = (slot + 1) & mask;
    setSlot(slot, number + 1, TagOf(hash));
  }
  // room_ holds the last key.
  cursor_ = count_ == 0 ? kNone : count_ - 1;
  cursor_end_ = at;
}

void KeyTable::put(const void* bytes, size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    const uint64_t offset = end_ & (kChunk - 1);
    if (offset == 0 && (end_ >> kChunkBits) == chunks_.size()) chunks_.push_back(std::make_unique<char[]>(kChunk));
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, kChunk - offset));
    std::memcpy(chunks_[end_ >> kChunkBits].get() + offset, p, k);
    end_ += k;
    p += k;
    n -= k;
  }
}

void KeyTable::putRecord(uint64_t shared, std::string_view rest) {
  const uint64_t offset = end_ & (kChunk - 1);
  if (offset != 0 && rest.size() + 20 <= kChunk - offset) {
    // All in the chunk at hand, in one go.
    char* const start = chunks_[end_ >> kChunkBits].get() + offset;
    char* out = start;
    for (uint64_t n : {shared, uint64_t{rest.size()}}) {
      for (; n >= 0x80; n >>= 7) *out++ = static_cast<char>(n | 0x80);
      *out++ = static_cast<char>(n);
    }
    if (!rest.empty()) std::memcpy(out, rest.data(), rest.size());
    end_ += static_cast<uint64_t>(out - start) + rest.size();
    return;
  }
  putNumber(shared);
  putNumber(rest.size());
  put(rest.data(), rest.size());
}

void KeyTable::putNumber(uint64_t n) {
  unsigned char bytes[10];
  size_t k = 0;
  for (; n >= 0x80; n >>= 7) bytes[k++] = static_cast<unsigned char>(n | 0x80);
  bytes[k++] = static_cast<unsigned char>(n);
  put(bytes, k);
}

uint64_t KeyTable::numberAt(uint64_t& at) const {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char b = byteAt(at++);
    n |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return n;
  }
}

void KeyTable::readRecord(uint64_t& at) const {
  const uint64_t offset = at & (kChunk - 1);
  if (offset + 20 <= kChunk) {
    // Both numbers lie in this chunk: read them by pointer.
    const char* const chunk = chunks_[at >> kChunkBits].get();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(chunk + offset);
    uint64_t numbers[2];
    for (uint64_t& n : numbers) {
      n = 0;
      for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        n |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) break;
      }
    }
    const uint64_t head = static_cast<uint64_t>(p - reinterpret_cast<const unsigned char*>(chunk));
    if (head + numbers[1] <= kChunk) {
      // The bytes too: one copy.
      const size_t shared = static_cast<size_t>(numbers[0]);
      const size_t n = static_cast<size_t>(numbers[1]);
      reserveRoom(shared + n);
      // An empty key may leave room_ without storage: no copy to null.
      if (n > 0) std::memcpy(room_.data() + shared, chunk + head, n);
      room_size_ = shared + n;
      at = (at - offset) + head + numbers[1];
      return;
    }
  }
  const uint64_t shared = numberAt(at);
  uint64_t n = numberAt(at);
  room_size_ = static_cast<size_t>(shared);
  reserveRoom(room_size_ + static_cast<size_t>(n));
  while (n > 0) {
    const uint64_t offset = at & (kChunk - 1);
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, kChunk - offset));
    std::memcpy(room_.data() + room_size_, chunks_[at >> kChunkBits].get() + offset, k);
    room_size_ += k;
    at += k;
    n -= k;
  }
}

std::string_view KeyTable::key(uint32_t number) const {
  if (number == cursor_) return std::string_view(room_.data(), room_size_);
  uint32_t from;
  uint64_t at;
  if (cursor_ != kNone && number > cursor_ && number / group_ == cursor_ / group_) {
    // On from the key read last.
    from = cursor_ + 1;
    at = cursor_end_;
  } else {
    from = number - number % group_;
    at = groups_[number / group_];
  }
  for (uint32_t n = from; n <= number; ++n) readRecord(at);
  cursor_ = number;
  cursor_end_ = at;
  return std::string_view(room_.data(), room_size_);
}
