// Handing work from thread to thread, in order, through small rings.
#ifndef NORVEX_SUPPORT_HANDOVER_H_
#define NORVEX_SUPPORT_HANDOVER_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

/// The processors this machine has (1 when it cannot tell): with one, no
/// work is worth a thread of its own, and no one waits by looking.
inline unsigned Processors() {
  static const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  return n;
}

/// Where threads wait for what others make ready. A waiter looks a while
/// before it sleeps: the others are seldom far behind, and a thread woken
/// from sleep tends to be put on its waker's processor, where the two take
/// turns. Whoever makes something ready calls wake().
class Waiting {
 public:
  template <typename Ready>
  void until(Ready ready) {
    if (ready()) return;
    if (Processors() > 1) {
      const auto end = std::chrono::steady_clock::now() + kLook;
      for (int i = 1; !ready(); ++i) {
        Relax();
        if (i % 256 == 0 && std::chrono::steady_clock::now() > end) break;
      }
      if (ready()) return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, ready);
  }
  void wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

 private:
  static constexpr std::chrono::microseconds kLook{50};
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

/// Pointers handed from one thread (the giver) to one other (the taker), in
/// order; never more than kRoom at once.
template <typename T>
class Handover {
 public:
  static constexpr uint32_t kRoom = 16;

  void give(T* item) {
    const uint32_t t = tail_.load(std::memory_order_relaxed);
    ring_[t % kRoom] = item;
    tail_.store(t + 1, std::memory_order_release);
    waiting_.wake();
  }
  T* take() {
    const uint32_t h = head_.load(std::memory_order_relaxed);
    waiting_.until([&] { return tail_.load(std::memory_order_acquire) != h; });
    T* item = ring_[h % kRoom];
    head_.store(h + 1, std::memory_order_relaxed);
    return item;
  }

 private:
  T* ring_[kRoom] = {};
  std::atomic<uint32_t> head_{0};  // the taker's
  std::atomic<uint32_t> tail_{0};  // the giver's
  Waiting waiting_;
};

/// Pointers given in order by one thread, worked on by several (each takes
/// the next one not taken yet), and handed on in their first order to one
/// more; never more than kRoom at once.
template <typename T>
class WorkRing {
 public:
  static constexpr uint32_t kRoom = 16;

  /// The giver's: the next item; `last` when none comes after it.
  void give(T* item, bool last) {
    const uint32_t t = given_.load(std::memory_order_relaxed);
    given_ring_[t % kRoom] = item;
    if (last) end_.store(t + 1, std::memory_order_relaxed);
    given_.store(t + 1, std::memory_order_release);
    waiting_.wake();
  }
  /// The giver's, instead of giving any: the workers stop.
  void close() {
    closed_.store(true, std::memory_order_release);
    waiting_.wake();
  }
  /// A worker's: the next item and its number, or null once all are taken.
  T* work(uint32_t* number) {
    const uint32_t n = claimed_.fetch_add(1, std::memory_order_relaxed);
    waiting_.until([&] { return given_.load(std::memory_order_acquire) > n || past(n); });
    if (given_.load(std::memory_order_acquire) <= n) return nullptr;
    *number = n;
    return given_ring_[n % kRoom];
  }
  /// A worker's: item n is done.
  void done(uint32_t n, T* item) {
    Slot& s = done_ring_[n % kRoom];
    s.item = item;
    s.ready.store(n + 1, std::memory_order_release);
    waiting_.wake();
  }
  /// The taker's: the next item done, in the first order.
  T* take() {
    const uint32_t n = taken_++;
    Slot& s = done_ring_[n % kRoom];
    waiting_.until([&] { return s.ready.load(std::memory_order_acquire) == n + 1; });
    return s.item;
  }

 private:
  // Item n lies beyond the last one.
  bool past(uint32_t n) const {
    if (closed_.load(std::memory_order_acquire)) return true;
    const uint32_t given = given_.load(std::memory_order_acquire);
    const uint32_t end = end_.load(std::memory_order_relaxed);
    return end != 0 && given >= end && n >= end;
  }
  struct Slot {
    T* item = nullptr;
    std::atomic<uint32_t> ready{0};  // 1 + the number of the item in it
  };
  T* given_ring_[kRoom] = {};
  Slot done_ring_[kRoom];
  std::atomic<uint32_t> given_{0};    // items given
  std::atomic<uint32_t> claimed_{0};  // numbers handed to workers
  std::atomic<uint32_t> end_{0};      // 1 + the last item's number, once given
  std::atomic<bool> closed_{false};   // none was given, none comes
  uint32_t taken_ = 0;                // the taker's
  Waiting waiting_;
};

#endif  // NORVEX_SUPPORT_HANDOVER_H_
