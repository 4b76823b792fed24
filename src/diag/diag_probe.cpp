// Fails on purpose in the way its argument names, so that tests can see the
// reports: "index" (collection index out of range), "leak" (keeps 40 bytes),
// "clean", "segv", "fpe", "alloc" (an allocation that cannot be met).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diag/diagnostics.h"
#include "support/long_collection.h"

int main(int argc, char** argv) {
  InitDiagnostics();
  MarkMemoryBaseline();
  const char* what = argc > 1 ? argv[1] : "clean";
  static char* volatile kept = nullptr;
  if (std::strcmp(what, "index") == 0) {
    LongCollection<int> c;
    c.insert(std::make_unique<int>(1));
    c.at(1);
  } else if (std::strcmp(what, "leak") == 0) {
    kept = new char[40];
  } else if (std::strcmp(what, "segv") == 0) {
    volatile int* p = nullptr;
    *p = 1;
  } else if (std::strcmp(what, "fpe") == 0) {
    std::raise(SIGFPE);
  } else if (std::strcmp(what, "alloc") == 0) {
    kept = new char[static_cast<size_t>(1) << 62];
  } else {
    std::unique_ptr<char[]> freed(new char[40]);
  }
  ReportMemoryLeak();
  return 0;
}
