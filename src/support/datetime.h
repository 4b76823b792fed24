// A moment of the local clock and its two fixed texts.
#ifndef NORVEX_SUPPORT_DATETIME_H_
#define NORVEX_SUPPORT_DATETIME_H_

#include "support/short_string.h"

struct DateTimeRec {
  unsigned Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

/// Reads the clock; tests may replace the clock with SetClockForTesting.
void GetDateTime(DateTimeRec& rec);
/// 'dd/mm/yy'.
ShortString DateText(const DateTimeRec& rec);
/// 'hh:mm:ss'.
ShortString TimeText(const DateTimeRec& rec);

using ClockFunction = DateTimeRec (*)();
/// nullptr restores the system clock.
void SetClockForTesting(ClockFunction clock);

#endif  // NORVEX_SUPPORT_DATETIME_H_
