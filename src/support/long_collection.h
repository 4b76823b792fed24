// An ordered, growable collection that owns its items; an index outside
// 0..count()-1 ends the program with run-time error 213.
#ifndef NORVEX_SUPPORT_LONG_COLLECTION_H_
#define NORVEX_SUPPORT_LONG_COLLECTION_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "support/runtime.h"

template <typename T>
class LongCollection {
 public:
  /// limit and delta of 0 or less mean 16.
  explicit LongCollection(int32_t limit = 16, int32_t delta = 16)
      : limit_(limit > 0 ? limit : 16), delta_(delta > 0 ? delta : 16) {
    items_.reserve(static_cast<size_t>(limit_));
  }

  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  int32_t limit() const { return limit_; }
  int32_t delta() const { return delta_; }
  /// Slots held, used or not.
  int32_t capacity() const { return static_cast<int32_t>(items_.capacity()); }

  /// A full store grows by delta slots or by as many as it holds, whichever
  /// is more, so n inserts cost O(n) however large n gets.
  void insert(std::unique_ptr<T> item) {
    if (items_.size() == items_.capacity())
      items_.reserve(items_.size() + std::max(items_.size(), static_cast<size_t>(delta_)));
    items_.push_back(std::move(item));
  }
  T* at(int32_t index) const {
    if (index < 0 || index >= count()) error(-1, 0);
    return items_[static_cast<size_t>(index)].get();
  }
  /// Destroys the items in index order; the collection becomes empty.
  void freeAll() {
    for (auto& item : items_) item.reset();
    items_.clear();
    items_.shrink_to_fit();
  }
  /// Stops the program with run-time error 212 - code.
  [[noreturn]] void error(int code, int info) const { RunError(212 - code); }

 private:
  int32_t limit_;
  int32_t delta_;
  std::vector<std::unique_ptr<T>> items_;
};

/// Destroys the object the pointer holds and clears the pointer.
template <typename T>
void disposeObject(std::unique_ptr<T>& p) { p.reset(); }

#endif  // NORVEX_SUPPORT_LONG_COLLECTION_H_
