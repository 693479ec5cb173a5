// The local clock on POSIX systems.
#include <ctime>

#include "platform/local_time.h"

namespace plat {

LocalDateTime NowLocal() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const time_t seconds = ts.tv_sec;
  struct tm local;
  ::localtime_r(&seconds, &local);
  LocalDateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.millisecond = int(ts.tv_nsec / 1000000);
  return t;
}

// POSIX locales carry no separate time separator; the log's stamp uses the
// common one.
char TimeSeparator() { return ':'; }

}  // namespace plat
