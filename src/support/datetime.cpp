/*
 * Fills a record from the system clock, or from a replacement function while one is set, and
 * renders its fields as zero-padded text.
 */
#include "support/datetime.h"

#include "support/platform.h"
#include "support/strings.h"

namespace {

ClockFunction g_clock = nullptr;

ShortString TwoDigits(unsigned v) { return AlignRight(LongToStr(v), '0', 2); }

}  // namespace

void SetClockForTesting(ClockFunction clock) { g_clock = clock; }

void GetDateTime(DateTimeRec& rec) {
  if (g_clock) {
    rec = g_clock();
    return;
  }
  platform::LocalTime t = platform::Now();
  rec.Year = t.year;
  rec.Month = t.month;
  rec.Day = t.day;
  rec.Hour = t.hour;
  rec.Minute = t.minute;
  rec.Second = t.second;
}

ShortString DateText(const DateTimeRec& rec) {
  // The century is dropped: 2001 % 100 is 1, padded to 01.
  return TwoDigits(rec.Day) + "/" + TwoDigits(rec.Month) + "/" + TwoDigits(rec.Year % 100);
}

ShortString TimeText(const DateTimeRec& rec) {
  return TwoDigits(rec.Hour) + ":" + TwoDigits(rec.Minute) + ":" + TwoDigits(rec.Second);
}
