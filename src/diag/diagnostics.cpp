#include "diag/diagnostics.h"

#include <cstdlib>

#include "diag/memory_count.h"
#include "support/datetime.h"
#include "support/platform.h"
#include "support/runtime.h"
#include "support/strings.h"

std::atomic<int64_t> g_counted_bytes{0};

namespace {

int64_t g_start = 0;
int64_t g_baseline = 0;

constexpr char kContactLine[] =
    "please back up your files and report this failure to the norvex developers.";

struct ErrorText {
  int number;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {1, "invalid function number."},
    {2, "file not found."},
    {3, "path not found."},
    {4, "too many open files."},
    {5, "file access denied."},
    {6, "invalid file handle."},
    {12, "invalid file access code."},
    {15, "invalid drive number."},
    {16, "cannot remove current directory."},
    {17, "cannot rename across drives."},
    {18, "no more files."},
    {100, "disk read error."},
    {101, "disk write error."},
    {102, "file not assigned."},
    {103, "file not open."},
    {104, "file not open for input."},
    {105, "file not open for output."},
    {106, "invalid numeric format."},
    {150, "disk is write-protected."},
    {151, "unknown unit."},
    {152, "drive not ready."},
    {153, "unknown command."},
    {154, "crc error in data."},
    {155, "bad drive request structure length."},
    {156, "disk seek error."},
    {157, "unknown media type."},
    {158, "sector not found."},
    {159, "printer out of paper."},
    {160, "device write fault."},
    {161, "device read fault."},
    {162, "hardware failure."},
    {200, "division by zero."},
    {201, "range check error."},
    {202, "stack overflow error."},
    {203, "heap overflow error."},
    {204, "invalid pointer operation."},
    {205, "floating point overflow."},
    {206, "floating point underflow."},
    {207, "invalid floating point operation."},
    {208, "overlay manager not installed."},
    {209, "overlay file read error."},
    {210, "object not initialized."},
    {211, "call to abstract method."},
    {212, "stream registration error."},
    {213, "collection index out of range."},
    {214, "collection overflow error."},
    {215, "arithmetic overflow error."},
    {216, "general protection fault."},
};

void ReportRunError(int error, uintptr_t address) {
  platform::WriteStdout(RunErrorReport(error, address).view());
}

#ifndef NORVEX_SANITIZE
// A fatal fault is a run-time error: the report, then the error number as
// the exit code.
[[noreturn]] void OnFatalFault(int error, uintptr_t address) { RunError(error, address); }
#endif

}  // namespace

int64_t MemoryInUse() { return g_counted_bytes.load(std::memory_order_relaxed) - g_start; }

void InitDiagnostics() {
  SetFatalErrorHandler(ReportRunError);
#ifndef NORVEX_SANITIZE
  platform::CatchFatalFaults(OnFatalFault);
#endif
  g_start = g_counted_bytes.load(std::memory_order_relaxed);
}

void MarkMemoryBaseline() { g_baseline = MemoryInUse(); }

void ReportMemoryLeak() {
  int64_t n = MemoryInUse() - g_baseline;
  if (n <= 0) return;
  ShortString text = ReportHeader() + kCrLf + "memory leak is " + LongToStr(n) + " byte(s)." + kCrLf;
  platform::WriteStdout(text.view());
}

const char* RunErrorMessage(int error) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == error) return e.text;
  return "unknown error.";
}

ShortString ReportHeader() {
  DateTimeRec now;
  GetDateTime(now);
  return ShortString(kCrLf) + "----- " + DateText(now) + ", " + TimeText(now);
}

ShortString RunErrorReport(int error, uintptr_t address) {
  return ReportHeader() + kCrLf + "hi, i'm excepted with error number " + LongToStr(error) + " at " +
         LongToHex(static_cast<uint32_t>(address)) + "." + kCrLf + "identifier: " + RunErrorMessage(error) + kCrLf +
         kContactLine + kCrLf;
}
