// Formatting of local dates and times, the same on every system: the log's
// "dd.mm hh:nn:ss" stamp and the OLE Automation day count of file headers.
#include <chrono>
#include <cstdio>

#include "platform/local_time.h"

namespace plat {

namespace {

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day comes last in it; January and February belong to
  // the year before.
  y -= m <= 2;
  // Rounds down for negative years too: -1 falls in era -1, where plain division would give 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March; with March as month 0, April is 1 and (153 + 2) / 5 = 31 days precede it.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 days make 400 years, and 719468 lie between 1 March of year 0 and 1 January 1970, which
  // thus gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The civil date of `days` since 1 January 1970 (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing; the last term keeps day 146096, the era's last, in
  // year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

std::string Iso8601Utc(int64_t seconds_since_1970) {
  const int64_t day_seconds = 86400;
  int64_t days = seconds_since_1970 / day_seconds;
  int64_t rest = seconds_since_1970 % day_seconds;
  // Division truncates toward zero, so -1 second gives day 0, rest -1; this makes it day -1, rest
  // 86399: 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += day_seconds;
    --days;
  }
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<long long>(year), month, day, int(rest / 3600),
                int(rest / 60 % 60), int(rest % 60));
  return text;
}

std::string NowIso8601Utc() {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  return Iso8601Utc(duration_cast<seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

std::string FormatDayMonthTime(const LocalDateTime& t, char separator) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d %02d%c%02d%c%02d", t.day, t.month,
                t.hour, separator, t.minute, separator, t.second);
  return text;
}

// Whole days plus a fraction: 1 January 1900 06:00 gives 2.25, a default LocalDateTime 0.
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
