// plat::SpareCore on Windows: the process's affinity mask for the
// processors; the system's idle time over a short look for whether one of
// them is free.
#include "platform/cores.h"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace plat {

int UsableCores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask,
                             &system_mask) &&
      process_mask != 0)
    return std::popcount(uint64_t(process_mask));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? int(info.dwNumberOfProcessors) : 1;
}

namespace {

uint64_t Ticks(const FILETIME& time) {
  return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// The share of all processors' time spent idle over 20 ms: more than one
// processor's worth besides the caller's is a free one.
bool SpareCore() {
  const int cores = UsableCores();
  if (cores < 2) return false;
  FILETIME idle0, kernel0, user0, idle1, kernel1, user1;
  if (!GetSystemTimes(&idle0, &kernel0, &user0)) return false;
  Sleep(20);
  if (!GetSystemTimes(&idle1, &kernel1, &user1)) return false;
  // Kernel time includes the idle time.
  const uint64_t total =
      (Ticks(kernel1) - Ticks(kernel0)) + (Ticks(user1) - Ticks(user0));
  const uint64_t idle = Ticks(idle1) - Ticks(idle0);
  if (total == 0) return false;
  // More than one processor's worth of the time idle.
  return idle * uint64_t(cores) > total;
}

}  // namespace plat
