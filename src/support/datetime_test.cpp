/*
 * Checks both texts against fixed records, then swaps the clock for a constant one and back.
 */
#include "support/datetime.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, Texts) {
  struct Case {
    DateTimeRec rec;
    const char* date;
    const char* time;
  } cases[] = {
      {{2001, 3, 5, 9, 7, 5}, "05/03/01", "09:07:05"},
      {{2000, 1, 1, 0, 0, 0}, "01/01/00", "00:00:00"},
      {{2009, 12, 31, 23, 59, 59}, "31/12/09", "23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateText(c.rec), c.date);
    EXPECT_EQ(TimeText(c.rec), c.time);
  }
}

TEST(DateTime, ClockCanBeReplaced) {
  SetClockForTesting([] { return DateTimeRec{2026, 12, 22, 1, 2, 3}; });
  DateTimeRec r;
  GetDateTime(r);
  EXPECT_EQ(r.Year, 2026u);
  EXPECT_EQ(r.Second, 3u);
  // The replacement is global, so it must not outlast this test; the system clock's reading can
  // then only be checked against bounds.
  SetClockForTesting(nullptr);
  GetDateTime(r);
  EXPECT_GE(r.Year, 2024u);
  EXPECT_GE(r.Month, 1u);
  EXPECT_LE(r.Month, 12u);
}

}  // namespace
