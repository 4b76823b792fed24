// Reports the program writes about itself: the fatal run-time error report
// and the memory-leak report, both on standard output under a dated header.
#ifndef NORVEX_DIAG_DIAGNOSTICS_H_
#define NORVEX_DIAG_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>

#include "support/datetime.h"
#include "support/short_string.h"

/// Puts the fatal-error report in place (run-time errors and fatal signals)
/// and records the start value of MemoryInUse. Takes the zone's UTC offset
/// now, since the fatal report may not read the zone's files when it runs.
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

/// The local time at utc_seconds in a zone offset_seconds ahead of UTC.
DateTimeRec LocalTimeAt(int64_t utc_seconds, int32_t offset_seconds);
/// Room enough for any fatal-error report.
inline constexpr size_t kRunErrorReportRoom = 256;
/// Writes the whole fatal-error report, dated when, into out (at most room
/// bytes, no terminating NUL) and returns its length. Uses no heap and no
/// lock, so a fault handler may call it. The address is written with all
/// its bits in lower-case hex.
size_t FormatRunErrorReport(char* out, size_t room, int error, uintptr_t address, const DateTimeRec& when);
/// The same report dated by GetDateTime.
ShortString RunErrorReport(int error, uintptr_t address);

#endif  // NORVEX_DIAG_DIAGNOSTICS_H_
