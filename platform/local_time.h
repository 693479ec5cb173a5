// The local clock and the two ways the engine writes a moment: the log's
// "dd.mm hh:nn:ss" stamp and the OLE Automation day count of a fresh file
// header.
//
// Any thread.
#ifndef FRG_PLATFORM_LOCAL_TIME_H_
#define FRG_PLATFORM_LOCAL_TIME_H_

#include <cstdint>
#include <string>

namespace plat {

struct LocalDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalDateTime NowLocal();
// The time separator of the user's regional settings.
char TimeSeparator();
// "dd.mm hh:nn:ss" with `separator` between hours, minutes and seconds.
std::string FormatDayMonthTime(const LocalDateTime& t, char separator);
// Days since 30 December 1899 00:00 with the time of day as the fraction
// (an OLE Automation date), to the millisecond.
double ToOleDate(const LocalDateTime& t);
// `seconds_since_1970` (UTC) as ISO 8601 in UTC, "2026-12-16T12:42:21Z".
std::string Iso8601Utc(int64_t seconds_since_1970);
// The current time, as Iso8601Utc gives it.
std::string NowIso8601Utc();

}  // namespace plat

#endif  // FRG_PLATFORM_LOCAL_TIME_H_
