#include "support/fault_seam.h"

#include <atomic>

namespace {

struct Armed {
  std::atomic<int> countdown{0};
  std::atomic<int> error{0};
};
Armed g_armed[4];
std::atomic<int64_t> g_taken[4];

/// The error for this call of step, or 0.
int Take(FileStep step) {
  ++g_taken[static_cast<int>(step)];
  Armed& a = g_armed[static_cast<int>(step)];
  if (a.countdown.load() <= 0) return 0;
  return a.countdown.fetch_sub(1) == 1 ? a.error.load() : 0;
}

}  // namespace

void ArmFileFault(FileStep step, int nth, int error) {
  Armed& a = g_armed[static_cast<int>(step)];
  // Stored before the countdown, so a call that sees the new count finds its error.
  a.error = error;
  a.countdown = nth;
}

int64_t FileStepCount(FileStep step) { return g_taken[static_cast<int>(step)].load(); }

void DisarmFileFaults() {
  for (Armed& a : g_armed) a.countdown = 0;
}

long SeamWrite(platform::Handle h, const void* data, long size, int* error) {
  if (int e = Take(FileStep::kWrite)) {
    *error = e;
    return -1;
  }
  return platform::WriteFile(h, data, size, error);
}

int SeamSync(platform::Handle h) {
  if (int e = Take(FileStep::kSync)) return e;
  return platform::SyncFile(h);
}

int SeamClose(platform::Handle h) {
  int e = Take(FileStep::kClose);
  int closed = platform::CloseFile(h);
  return e ? e : closed;
}

int SeamRename(const std::string& from, const std::string& to) {
  if (int e = Take(FileStep::kRename)) return e;
  return platform::RenameFile(from, to);
}
