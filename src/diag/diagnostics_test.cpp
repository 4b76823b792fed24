#include "diag/diagnostics.h"

#include <gtest/gtest.h>

#include "support/datetime.h"

namespace {

DateTimeRec March5() { return DateTimeRec{2001, 3, 5, 9, 7, 5}; }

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
  std::string_view expected =
      "\r\n----- 05/03/01, 09:07:05\r\nhi, i'm excepted with error number 213 at 0000002a.\r\n"
      "identifier: collection index out of range.\r\n";
  EXPECT_EQ(report.substr(0, expected.size()), expected);
  EXPECT_EQ(report.view().substr(report.size() - 2), "\r\n");
  SetClockForTesting(nullptr);
}

}  // namespace
