// plat::SpareCore on POSIX systems: the affinity mask for the processors,
// /proc/loadavg's fourth field ("running/total") for the threads ready to
// run now.  Where that file cannot be read, no processor is taken as free.
#include "platform/cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace plat {

int UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

namespace {

// The threads ready to run now, the caller's included; -1 when unknown.
long RunnableThreads() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  // "0.52 0.58 0.59 3/412 12345": the three averages, then running/total.
  const char* field = text;
  for (int skipped = 0; skipped < 3; ++skipped) {
    while (*field != '\0' && *field != ' ') ++field;
    while (*field == ' ') ++field;
  }
  char* after = nullptr;
  const long running = std::strtol(field, &after, 10);
  if (after == field || *after != '/') return -1;
  return running;
}

}  // namespace

bool SpareCore() {
  const int cores = UsableCores();
  if (cores < 2) return false;
  const long running = RunnableThreads();
  return running > 0 && running < cores;
}

}  // namespace plat
