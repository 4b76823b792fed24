/*
 * Counts heap use against a baseline and turns run-time errors into a dated text report on
 * standard output. InitDiagnostics must run first: it stores the clock offset, installs
 * ReportRunError as the fatal handler and sets the zero point that MemoryInUse subtracts. From
 * then on a fatal error goes through ReportRunError, which formats into a static buffer with
 * FormatRunErrorReport, while RunErrorReport builds the same text as a ShortString.
 * MarkMemoryBaseline and ReportMemoryLeak bracket a stretch of the run and report what it still
 * holds at the end.
 */
#include "diag/diagnostics.h"

#include <cstdlib>
#include <string_view>

#include "diag/memory_count.h"
#include "support/datetime.h"
#include "support/platform.h"
#include "support/runtime.h"
#include "support/strings.h"

// Read with relaxed order, since the total stands alone and no other data is published through it.
std::atomic<int64_t> g_counted_bytes{0};

namespace {

int64_t g_start = 0;
// Measured on the scale of MemoryInUse, so g_start is already taken off. Setting it before
// InitDiagnostics would mix two zero points and make the leak figure wrong.
int64_t g_baseline = 0;

// Made ready before any fault: the fatal report touches neither the zone's
// files nor the heap. A change of the offset (summer time) during the run
// is not seen; the report's hour is then off by that much.
int32_t g_utc_offset = 0;
char g_report[kRunErrorReportRoom];

constexpr char kContactLine[] =
    "please back up your files and report this failure to the norvex developers.";

struct ErrorText {
  int number;
  const char* text;
};

// Searched from the top by RunErrorMessage, so the order is free but a repeated number would never
// be reached. Each text brings its own full stop, because the report adds none after it.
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

// Writes into a fixed room and never past it.
class ReportWriter {
 public:
  ReportWriter(char* out, size_t room) : out_(out), room_(room) {}
  size_t size() const { return size_; }

  void Put(std::string_view text) {
    for (char c : text) {
      // Text that does not fit is cut without a sign. No terminating zero is written, so the
      // buffer is only meaningful together with size().
      if (size_ == room_) return;
      out_[size_++] = c;
    }
  }
  void PutDecimal(int64_t value, int min_digits = 1) {
    char digits[24];
    int n = 0;
    // Counted as a negative number, which has room for the smallest one.
    int64_t v = value < 0 ? value : -value;
    do {
      // v is zero or negative here, so v % 10 is too, and subtracting it gives the digit.
      // PutDecimal(7, 2) stores '7', then '0' because n is still below 2, and the loop below
      // writes them backwards as "07". min_digits must not exceed the 24 places of digits.
      digits[n++] = static_cast<char>('0' - v % 10);
      v /= 10;
    } while (v != 0 || n < min_digits);
    if (value < 0) Put("-");
    while (n > 0) Put(std::string_view(&digits[--n], 1));
  }
  void PutHex(uintptr_t value) {
    // Starts at the topmost four bits, so leading zeros are kept: with 64-bit addresses 0x1f comes
    // out as 000000000000001f.
    for (int shift = static_cast<int>(sizeof value) * 8 - 4; shift >= 0; shift -= 4)
      Put(std::string_view(&"0123456789abcdef"[(value >> shift) & 0xF], 1));
  }

 private:
  char* out_;
  size_t room_;
  size_t size_ = 0;
};

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void ReportRunError(int error, uintptr_t address) {
  DateTimeRec now = LocalTimeAt(platform::UtcSeconds(), g_utc_offset);
  size_t n = FormatRunErrorReport(g_report, sizeof g_report, error, address, now);
  platform::WriteStdout(std::string_view(g_report, n));
}

#ifndef NORVEX_SANITIZE
// A fatal fault is a run-time error: the report, then the error number as
// the exit code.
[[noreturn]] void OnFatalFault(int error, uintptr_t address) { RunError(error, address); }
#endif

}  // namespace

int64_t MemoryInUse() { return g_counted_bytes.load(std::memory_order_relaxed) - g_start; }

void InitDiagnostics() {
  g_utc_offset = platform::UtcOffsetNow();
  // Installed before faults are caught, so that a fault arriving right afterwards already finds
  // the report handler and the offset it uses.
  SetFatalErrorHandler(ReportRunError);
#ifndef NORVEX_SANITIZE
  platform::CatchFatalFaults(OnFatalFault);
#endif
  // Taken last, so that whatever the setup above added to the count is not seen as memory in use.
  g_start = g_counted_bytes.load(std::memory_order_relaxed);
}

void MarkMemoryBaseline() { g_baseline = MemoryInUse(); }

void ReportMemoryLeak() {
  // Read before the text below is built, so that the report's own strings cannot add to the
  // figure. Ending below the baseline is no leak and prints nothing.
  int64_t n = MemoryInUse() - g_baseline;
  if (n <= 0) return;
  ShortString text = ReportHeader() + kCrLf + "memory leak is " + LongToStr(n) + " byte(s)." + kCrLf;
  platform::WriteStdout(text.view());
}

// Never returns null. The text is a constant that lives for the whole run, so the caller must not
// free it, and the fatal report can use it without the heap.
const char* RunErrorMessage(int error) {
  for (const ErrorText& e : kErrorTexts)
    if (e.number == error) return e.text;
  return "unknown error.";
}

// Begins with a line break but ends without one; the caller adds that.
ShortString ReportHeader() {
  DateTimeRec now;
  GetDateTime(now);
  return ShortString(kCrLf) + "----- " + DateText(now) + ", " + TimeText(now);
}

// Works by arithmetic alone, with no zone lookup or allocation, which lets the fatal report call
// it.
DateTimeRec LocalTimeAt(int64_t utc_seconds, int32_t offset_seconds) {
  constexpr int64_t kDaySeconds = 86400;
  constexpr int64_t kCycleDays = 146097;  // every 400 years
  int64_t t = utc_seconds + offset_seconds;
  int64_t days = t / kDaySeconds;
  int64_t seconds = t % kDaySeconds;
  // Division rounds toward zero, so times before 1970 need a borrow. For -1 second, days is 0 and
  // seconds -1, which become day -1 and 86399, that is 23:59:59 of the day before.
  if (seconds < 0) {
    seconds += kDaySeconds;
    --days;
  }
  // Whole 400-year cycles are taken out first, so the year loop below makes fewer than 400 steps
  // however far off the date is. Day -1 becomes day 146096 of the cycle starting in 1570, which
  // the loop resolves to 31 December 1969.
  int64_t cycles = days / kCycleDays;
  days %= kCycleDays;
  if (days < 0) {
    days += kCycleDays;
    --cycles;
  }
  int64_t year = 1970 + 400 * cycles;
  for (;;) {
    int64_t length = IsLeapYear(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  // days is now less than the length of this year, so the month loop stops within the twelve
  // entries.
  const int month_days[12] = {31, IsLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  while (days >= month_days[month]) days -= month_days[month++];
  DateTimeRec r;
  r.Year = static_cast<unsigned>(year);
  r.Month = static_cast<unsigned>(month + 1);
  r.Day = static_cast<unsigned>(days + 1);
  r.Hour = static_cast<unsigned>(seconds / 3600);
  r.Minute = static_cast<unsigned>(seconds / 60 % 60);
  r.Second = static_cast<unsigned>(seconds % 60);
  return r;
}

// Returns the number of bytes written, at most room, with no terminating zero. It uses only the
// caller's buffer and constant texts, so it also works when the heap is unusable.
size_t FormatRunErrorReport(char* out, size_t room, int error, uintptr_t address, const DateTimeRec& when) {
  ReportWriter w(out, room);
  // The same bytes as ReportHeader() + CR LF.
  w.Put(kCrLf);
  w.Put("----- ");
  w.PutDecimal(when.Day, 2);
  w.Put("/");
  w.PutDecimal(when.Month, 2);
  w.Put("/");
  w.PutDecimal(when.Year % 100, 2);
  w.Put(", ");
  w.PutDecimal(when.Hour, 2);
  w.Put(":");
  w.PutDecimal(when.Minute, 2);
  w.Put(":");
  w.PutDecimal(when.Second, 2);
  w.Put(kCrLf);
  w.Put("hi, i'm excepted with error number ");
  w.PutDecimal(error);
  w.Put(" at ");
  w.PutHex(address);
  w.Put(".");
  w.Put(kCrLf);
  w.Put("identifier: ");
  w.Put(RunErrorMessage(error));
  w.Put(kCrLf);
  w.Put(kContactLine);
  w.Put(kCrLf);
  return w.size();
}

ShortString RunErrorReport(int error, uintptr_t address) {
  DateTimeRec now;
  GetDateTime(now);
  char text[kRunErrorReportRoom];
  return ShortString(std::string_view(text, FormatRunErrorReport(text, sizeof text, error, address, now)));
}
