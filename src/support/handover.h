// Handing work from one thread to another, in order, through a small ring.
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
/// work is worth a thread of its own, and no taker waits by looking.
inline unsigned Processors() {
  static const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  return n;
}

/// Pointers handed from one thread (the giver) to one other (the taker), in
/// order; never more than kRoom at once. The taker looks a while before it
/// sleeps: the giver is seldom far behind, and a thread woken from sleep
/// tends to be put on its waker's processor, where the two take turns.
template <typename T>
class Handover {
 public:
  static constexpr uint32_t kRoom = 8;

  void give(T* item) {
    const uint32_t t = tail_.load(std::memory_order_relaxed);
    ring_[t % kRoom] = item;
    tail_.store(t + 1, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_one();
  }
  T* take() {
    const uint32_t h = head_.load(std::memory_order_relaxed);
    const auto ready = [&] { return tail_.load(std::memory_order_acquire) != h; };
    if (!ready() && Processors() > 1) {
      const auto until = std::chrono::steady_clock::now() + kLook;
      for (int i = 1; !ready(); ++i) {
        Relax();
        if (i % 256 == 0 && std::chrono::steady_clock::now() > until) break;
      }
    }
    if (!ready()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, ready);
    }
    T* item = ring_[h % kRoom];
    head_.store(h + 1, std::memory_order_relaxed);
    return item;
  }

 private:
  static constexpr std::chrono::microseconds kLook{2000};
  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  T* ring_[kRoom] = {};
  std::atomic<uint32_t> head_{0};  // the taker's
  std::atomic<uint32_t> tail_{0};  // the giver's
  std::mutex mutex_;
  std::condition_variable changed_;
};

#endif  // NORVEX_SUPPORT_HANDOVER_H_
