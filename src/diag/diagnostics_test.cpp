/*
 * Checks the text, the bounds and the calendar arithmetic of the program's self-reports against
 * fixed values. The report text is tested twice: through the replaceable clock, as ordinary
 * callers get it, and through the formatter that takes its date as an argument and writes into a
 * caller's buffer. Local times are compared with a table of edge cases, then with std::chrono over
 * six centuries. The clock is the only state a test changes, and that test sets it back.
 */
#include "diag/diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <tuple>

#include "support/datetime.h"

namespace {

// Month, day and time parts are all below ten, so a report that drops a leading zero fails.
DateTimeRec March5() { return DateTimeRec{2001, 3, 5, 9, 7, 5}; }

auto Fields(const DateTimeRec& r) { return std::make_tuple(r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second); }

// The address as the report writes it in this build.
std::string Hex(const char* digits64, const char* digits32) { return sizeof(uintptr_t) == 8 ? digits64 : digits32; }

TEST(Diagnostics, MessagesByNumber) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {203, "heap overflow error."}, {213, "collection index out of range."}, {216, "general protection fault."},
      {200, "division by zero."},    {2, "file not found."},                  {7, "unknown error."},
      {0, "unknown error."},         {162, "hardware failure."},              {-1, "unknown error."},
  };
  for (const Case& c : cases) EXPECT_STREQ(RunErrorMessage(c.number), c.text) << c.number;
}

TEST(Diagnostics, HeaderAndReportUseTheClock) {
  SetClockForTesting(March5);
  EXPECT_EQ(ReportHeader(), "\r\n----- 05/03/01, 09:07:05");
  ShortString report = RunErrorReport(213, 0x2a);
  std::string expected = "\r\n----- 05/03/01, 09:07:05\r\nhi, i'm excepted with error number 213 at " +
                         Hex("000000000000002a", "0000002a") + ".\r\nidentifier: collection index out of range.\r\n";
  // Only the start is compared here; the closing contact line is checked byte for byte in
  // FatalReportBytes.
  EXPECT_EQ(report.substr(0, expected.size()), expected);
  EXPECT_EQ(report.view().substr(report.size() - 2), "\r\n");
  // The EXPECT checks above do not leave the test, so this line is reached even after a mismatch.
  SetClockForTesting(nullptr);
}

// The cases take the edges of the fields: year 2100 prints as 00, address 0 keeps all its digits,
// and the lowest int prints its sign and ten digits although its negation does not fit an int.
TEST(Diagnostics, FatalReportBytes) {
  const std::string contact = "please back up your files and report this failure to the norvex developers.\r\n";
  struct Case {
    int error;
    uintptr_t address;
    DateTimeRec when;
    std::string expected;
  } cases[] = {
      {213, 0x2a, March5(),
       "\r\n----- 05/03/01, 09:07:05\r\nhi, i'm excepted with error number 213 at " + Hex("000000000000002a", "0000002a") +
           ".\r\nidentifier: collection index out of range.\r\n"},
      {216, static_cast<uintptr_t>(0x0123456789abcdefULL), DateTimeRec{2000, 1, 1, 0, 0, 0},
       "\r\n----- 01/01/00, 00:00:00\r\nhi, i'm excepted with error number 216 at " + Hex("0123456789abcdef", "89abcdef") +
           ".\r\nidentifier: general protection fault.\r\n"},
      {203, static_cast<uintptr_t>(-1), DateTimeRec{2009, 12, 31, 23, 59, 59},
       "\r\n----- 31/12/09, 23:59:59\r\nhi, i'm excepted with error number 203 at " + Hex("ffffffffffffffff", "ffffffff") +
           ".\r\nidentifier: heap overflow error.\r\n"},
      {7, 0, DateTimeRec{2100, 10, 9, 8, 7, 6},
       "\r\n----- 09/10/00, 08:07:06\r\nhi, i'm excepted with error number 7 at " + Hex("0000000000000000", "00000000") +
           ".\r\nidentifier: unknown error.\r\n"},
      {-2147483647 - 1, 0x10, March5(),
       "\r\n----- 05/03/01, 09:07:05\r\nhi, i'm excepted with error number -2147483648 at " +
           Hex("0000000000000010", "00000010") + ".\r\nidentifier: unknown error.\r\n"},
  };
  for (const Case& c : cases) {
    char out[kRunErrorReportRoom];
    size_t n = FormatRunErrorReport(out, sizeof out, c.error, c.address, c.when);
    EXPECT_EQ(std::string(out, n), c.expected + contact) << c.error;
  }
}

TEST(Diagnostics, FatalReportStaysInItsRoom) {
  char whole[kRunErrorReportRoom];
  size_t full = FormatRunErrorReport(whole, sizeof whole, 155, static_cast<uintptr_t>(-1), March5());
  for (size_t room : {size_t{0}, size_t{1}, size_t{40}, full - 1, full}) {
    // Eight bytes more than the largest room, so the guard bytes read at out + n stay inside the
    // array even when n is full.
    char out[kRunErrorReportRoom + 8];
    std::memset(out, '#', sizeof out);
    size_t n = FormatRunErrorReport(out, room, 155, static_cast<uintptr_t>(-1), March5());
    EXPECT_EQ(n, room);
    EXPECT_EQ(std::string(out, n), std::string(whole, n));
    EXPECT_EQ(std::string(out + n, 8), "########") << room;
  }
}

// The offset is added before the split into days: 946684800 is midnight of 1 January 2000, and
// 36000 seconds less is 14:00 the day before. Times before 1970 round down, so -1 is the last
// second of 1969.
TEST(Diagnostics, LocalTimeFromUtc) {
  struct Case {
    int64_t utc;
    int32_t offset;
    DateTimeRec expected;
  } cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      {-1, 0, {1969, 12, 31, 23, 59, 59}},
      {983783225, 0, {2001, 3, 5, 9, 7, 5}},
      {951782399, 1, {2000, 2, 29, 0, 0, 0}},        // 2000 is a leap year
      {4107542399, 1, {2100, 3, 1, 0, 0, 0}},        // 2100 is not
      {13574606400, 0, {2400, 2, 29, 12, 0, 0}},     // 2400 is again
      {946684799, 1, {2000, 1, 1, 0, 0, 0}},         // into the next year
      {946684800, -36000, {1999, 12, 31, 14, 0, 0}},  // back into the year before
      {1000000000, 19800, {2001, 9, 9, 7, 16, 40}},
      {2147483648, 0, {2038, 1, 19, 3, 14, 8}},  // past 32-bit seconds
      {4102444799, 0, {2099, 12, 31, 23, 59, 59}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fields(LocalTimeAt(c.utc, c.offset)), Fields(c.expected)) << c.utc << " " << c.offset;
}

TEST(Diagnostics, LocalTimeAgreesWithTheCalendarEveryDay) {
  using namespace std::chrono;
  // 1900 to 2500, a different second of the day each day.
  for (int64_t day = -25567; day < 193765; ++day) {
    // 7919 shares no factor with 86400, so the second of the day keeps moving: day 1 gets
    // 02:11:59. For negative days % gives zero or less, which may put t in the day before; the
    // expected fields come from t and follow it.
    int64_t t = day * 86400 + (day * 7919) % 86400;
    sys_seconds s{seconds(t)};
    year_month_day ymd{floor<days>(s)};
    hh_mm_ss<seconds> hms{s - floor<days>(s)};
    DateTimeRec expected{static_cast<unsigned>(static_cast<int>(ymd.year())), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()), static_cast<unsigned>(hms.hours().count()),
                         static_cast<unsigned>(hms.minutes().count()), static_cast<unsigned>(hms.seconds().count())};
    // An hour taken off t and a zone an hour ahead must give t again. ASSERT stops at the first
    // bad day instead of reporting thousands.
    ASSERT_EQ(Fields(LocalTimeAt(t - 3600, 3600)), Fields(expected)) << t;
  }
}

}  // namespace
