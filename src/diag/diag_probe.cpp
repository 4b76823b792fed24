// Fails on purpose in the way its argument names, so that tests can see the
// reports: "index" (collection index out of range), "late-index" (the same
// after two seconds), "leak" (keeps 40 bytes), "clean", "segv", "fpe",
// "alloc" (an allocation that cannot be met), "segv-at" HEX (a write to that
// address). With the probe's own heap (not in sanitizer builds):
// "heap-fault" (a fault inside an allocation, the heap's lock held),
// "heap-fail" (an allocation fails and leaves the heap locked) and
// "heap-index" (an index error while the heap is locked).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "diag/diagnostics.h"
#include "support/long_collection.h"
#include "support/platform.h"

#ifndef NORVEX_SANITIZE
void ProbeHeapFaultInsideNext();
void ProbeHeapFailNextAndStayLocked();
void ProbeHeapLock();
#endif

namespace {

// Where the blocks that are kept go, so that the allocations stay.
char* volatile g_kept = nullptr;

void IndexError() {
  LongCollection<int> c;
  c.insert(std::make_unique<int>(1));
  c.at(1);
}

}  // namespace

int main(int argc, char** argv) {
  InitDiagnostics();
  MarkMemoryBaseline();
  const char* what = argc > 1 ? argv[1] : "clean";
  if (std::strcmp(what, "index") == 0) {
    IndexError();
  } else if (std::strcmp(what, "late-index") == 0) {
    platform::SleepMs(2000);
    IndexError();
  } else if (std::strcmp(what, "leak") == 0) {
    g_kept = new char[40];
  } else if (std::strcmp(what, "segv") == 0) {
    volatile int* p = nullptr;
    *p = 1;
  } else if (std::strcmp(what, "segv-at") == 0 && argc > 2) {
    volatile char* p = reinterpret_cast<volatile char*>(std::strtoull(argv[2], nullptr, 16));
    *p = 1;
  } else if (std::strcmp(what, "fpe") == 0) {
    std::raise(SIGFPE);
  } else if (std::strcmp(what, "alloc") == 0) {
    // three quarters of the address space, whatever its width; not known
    // to the compiler
    volatile size_t huge = std::numeric_limits<size_t>::max() / 4 * 3;
    g_kept = new char[huge];
#ifndef NORVEX_SANITIZE
  } else if (std::strcmp(what, "heap-fault") == 0) {
    ProbeHeapFaultInsideNext();
    g_kept = new char[40];
  } else if (std::strcmp(what, "heap-fail") == 0) {
    ProbeHeapFailNextAndStayLocked();
    g_kept = new char[40];
  } else if (std::strcmp(what, "heap-index") == 0) {
    LongCollection<int> c;
    c.insert(std::make_unique<int>(1));
    ProbeHeapLock();
    c.at(1);
#endif
  } else {
    std::unique_ptr<char[]> freed(new char[40]);
  }
  ReportMemoryLeak();
  return 0;
}
