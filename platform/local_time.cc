// Formatting of local dates and times, the same on every system: the log's
// "dd.mm hh:nn:ss" stamp and the OLE Automation day count of file headers.
#include <cstdio>

#include "platform/local_time.h"

namespace plat {

namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::string FormatDayMonthTime(const LocalDateTime& t, char separator) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d %02d%c%02d%c%02d", t.day, t.month,
                t.hour, separator, t.minute, separator, t.second);
  return text;
}

double ToOleDate(const LocalDateTime& t) {
  const int64_t days =
      DaysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) -
      DaysFromCivil(1899, 12, 30);
  const int64_t ms_of_day =
      ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 +
      t.millisecond;
  return double(days) + double(ms_of_day) / 86400000.0;
}

}  // namespace plat
