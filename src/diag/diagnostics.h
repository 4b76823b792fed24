// Reports the program writes about itself: the fatal run-time error report
// and the memory-leak report, both on standard output under a dated header.
#ifndef NORVEX_DIAG_DIAGNOSTICS_H_
#define NORVEX_DIAG_DIAGNOSTICS_H_

#include <cstdint>

#include "support/short_string.h"

/// Puts the fatal-error report in place (run-time errors and fatal signals)
/// and records the start value of MemoryInUse.
void InitDiagnostics();
/// The baseline the leak report compares against.
void MarkMemoryBaseline();
/// Prints the leak report when memory allocated after the baseline is still
/// in use.
void ReportMemoryLeak();
/// Bytes of dynamic memory in use since InitDiagnostics.
int64_t MemoryInUse();

/// The message of an error number ("unknown error." for numbers without one).
const char* RunErrorMessage(int error);
/// CR LF + "----- " + date + ", " + time (no line end).
ShortString ReportHeader();
/// The whole fatal-error report for an error number and address.
ShortString RunErrorReport(int error, uintptr_t address);

#endif  // NORVEX_DIAG_DIAGNOSTICS_H_
