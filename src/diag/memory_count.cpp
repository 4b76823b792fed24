// Global allocation operators that count the bytes the program holds. An
// allocation that fails is run-time error 203.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "diag/memory_count.h"
#include "support/runtime.h"

namespace {

// Room in front of every block for its size, kept at the strictest alignment.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

// Stores the requested size in the header and counts that size alone, so Release can take off the
// same number. The limit check comes before the addition: with a 16-byte header, a size 5 below
// the maximum would wrap to a 10-byte block.
void* Allocate(size_t size, bool nothrow) {
  if (size > static_cast<size_t>(-1) - kHeader) {
    if (nothrow) return nullptr;
    RunError(kErrorHeapOverflow);
  }
  char* p = static_cast<char*>(std::malloc(size + kHeader));
  if (!p) {
    if (nothrow) return nullptr;
    // RunError must not return, or the code below would write through a null p.
    RunError(kErrorHeapOverflow);
  }
  *reinterpret_cast<size_t*>(p) = size;
  g_counted_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  return p + kHeader;
}

// Takes only blocks from Allocate, whose header it reads before the memory is freed; null is
// ignored.
void Release(void* block) {
  if (!block) return;
  char* p = static_cast<char*>(block) - kHeader;
  g_counted_bytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size, false); }
void* operator new[](size_t size) { return Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size passed in is not used; the header has the one that was counted.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
