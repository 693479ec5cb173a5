// The local clock and the regional time separator on Windows.
#include <windows.h>

#include "platform/local_time.h"

namespace plat {

LocalDateTime NowLocal() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  LocalDateTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.millisecond = now.wMilliseconds;
  return t;
}

char TimeSeparator() {
  // One printable ASCII character (the count includes the closing null);
  // anything else falls back to the common ":".
  wchar_t text[8] = {};
  const int length =
      ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, text, 8);
  if (length == 2 && text[0] > L' ' && text[0] < 0x7f) return char(text[0]);
  return ':';
}

}  // namespace plat
