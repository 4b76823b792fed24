// The counter that the replaced allocation operators keep. Linked into the
// program (not into unit tests), so without it the count stays 0.
#ifndef NORVEX_DIAG_MEMORY_COUNT_H_
#define NORVEX_DIAG_MEMORY_COUNT_H_

#include <atomic>
#include <cstdint>

extern std::atomic<int64_t> g_counted_bytes;

#endif  // NORVEX_DIAG_MEMORY_COUNT_H_
