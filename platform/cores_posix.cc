// plat::SpareCore on POSIX systems: the affinity mask for the processors,
// /proc/loadavg's fourth field ("running/total") for the threads ready to
// run now, less this process's own (/proc/self/task).  Where that cannot
// be read, no processor is taken as free.
#include "platform/cores.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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

// This process's threads that are running or ready to run now (the
// caller's among them): the count of the system's includes them, and a
// thread of ours that is busy a moment (the owner polling) takes no
// processor from the job's helper.
long OwnRunnableThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 1;
  long running = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path =
        std::string("/proc/self/task/") + entry->d_name + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    // "tid (name) S ...": the state follows the name's last parenthesis.
    const char* end = std::strrchr(text, ')');
    if (end != nullptr && end[1] == ' ' && end[2] == 'R') ++running;
  }
  closedir(tasks);
  return std::max(running, 1L);
}

}  // namespace

// A processor is spare when the threads of other processes ready to run
// leave one free besides the caller's.  The count is of this instant, and
// the system's own workers come and go in it (the write-back of the files
// a run before wrote, say): so it is looked at a few times a millisecond
// apart, and one look that finds a processor free is enough; a processor
// that another program keeps busy is busy at every look.
bool SpareCore() {
  const int cores = UsableCores();
  if (cores < 2) return false;
  for (int look = 0; look < 4; ++look) {
    if (look > 0) usleep(1000);
    const long running = RunnableThreads();
    if (running <= 0) return false;
    const long others = std::max(running - OwnRunnableThreads(), 0L);
    if (others + 2 <= cores) return true;
  }
  return false;
}

}  // namespace plat
