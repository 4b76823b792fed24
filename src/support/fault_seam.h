// The writes, syncs, closes and renames by which files are written and
// replaced all pass through here, so that a test can make any one of them
// fail. Only code can arm a fault: nothing in the program does, and neither
// its command line nor its environment reaches this switch.
#ifndef NORVEX_SUPPORT_FAULT_SEAM_H_
#define NORVEX_SUPPORT_FAULT_SEAM_H_

#include <cstdint>
#include <string>

#include "support/platform.h"

enum class FileStep { kWrite, kSync, kClose, kRename };

/// Makes the nth call (counted from 1, from now on) of step fail with error;
/// nth 0 disarms that step.
void ArmFileFault(FileStep step, int nth, int error);
/// How often the step was taken since the program started (tests count
/// the saves a command makes by its renames).
int64_t FileStepCount(FileStep step);
/// Disarms every step.
void DisarmFileFaults();

/// The platform's calls, each failing when its armed turn comes. A close
/// that is made to fail still closes the handle; the others do nothing.
long SeamWrite(platform::Handle h, const void* data, long size, int* error);
int SeamSync(platform::Handle h);
int SeamClose(platform::Handle h);
int SeamRename(const std::string& from, const std::string& to);

#endif  // NORVEX_SUPPORT_FAULT_SEAM_H_
