// The probe's own C heap in place of the C library's: a bump pointer behind
// one lock that is not reentrant, so that a fault inside it leaves the lock
// held, as a fault inside a real allocator does. Anything that allocates
// after that waits for the lock forever. Nothing is ever given back.
//
// This file includes nothing that declares the C allocation functions, so
// that it may define them.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kArenaSize = size_t{64} << 20;
constexpr size_t kAlign = 16;  // room for the block size in front, too

alignas(kAlign) unsigned char g_arena[kArenaSize];
size_t g_used = 0;
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

enum Trap { kNoTrap, kFaultInside, kFailLocked };
std::atomic<int> g_trap{kNoTrap};
int* volatile g_nowhere = nullptr;

void Lock() {
  while (g_lock.test_and_set(std::memory_order_acquire)) {
  }
}

void Unlock() { g_lock.clear(std::memory_order_release); }

size_t& BlockSize(void* block) { return *reinterpret_cast<size_t*>(static_cast<unsigned char*>(block) - kAlign); }

void* Take(size_t size, size_t alignment) {
  if (alignment < kAlign) alignment = kAlign;
  Lock();
  switch (g_trap.exchange(kNoTrap)) {
    case kFaultInside:
      *g_nowhere = 1;  // the lock stays held
      break;
    case kFailLocked:
      return nullptr;  // and the lock stays held
    default:
      break;
  }
  void* block = nullptr;
  size_t start = (g_used + kAlign + alignment - 1) / alignment * alignment;
  if (size <= kArenaSize && start <= kArenaSize - size) {
    block = g_arena + start;
    BlockSize(block) = size;
    g_used = start + size;
  }
  Unlock();
  return block;
}

void CopyBytes(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  auto* f = static_cast<const unsigned char*>(from);
  for (size_t i = 0; i < n; ++i) t[i] = f[i];
}

}  // namespace

/// The next allocation faults while it holds the heap's lock.
void ProbeHeapFaultInsideNext() { g_trap = kFaultInside; }
/// The next allocation fails and leaves the heap locked.
void ProbeHeapFailNextAndStayLocked() { g_trap = kFailLocked; }
/// Locks the heap for good.
void ProbeHeapLock() { Lock(); }

extern "C" {

void* malloc(size_t size) { return Take(size, kAlign); }

void free(void*) {}

void* calloc(size_t count, size_t size) {
  if (size && count > static_cast<size_t>(-1) / size) return nullptr;
  unsigned char* p = static_cast<unsigned char*>(Take(count * size, kAlign));
  if (p)
    for (size_t i = 0; i < count * size; ++i) p[i] = 0;
  return p;
}

void* realloc(void* old, size_t size) {
  void* p = Take(size, kAlign);
  if (p && old) CopyBytes(p, old, BlockSize(old) < size ? BlockSize(old) : size);
  return p;
}

void* aligned_alloc(size_t alignment, size_t size) { return Take(size, alignment); }
void* memalign(size_t alignment, size_t size) { return Take(size, alignment); }
void* valloc(size_t size) { return Take(size, 4096); }
void* pvalloc(size_t size) { return Take((size + 4095) / 4096 * 4096, 4096); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = Take(size, alignment);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

size_t malloc_usable_size(void* block) { return block ? BlockSize(block) : 0; }

}  // extern "C"
