// The wait on a held thread's end on POSIX systems: the futex on Linux, a
// plain sleep elsewhere (the wait then lasts its whole time).
#include <thread>

#include "platform/held_thread.h"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#endif

namespace plat {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void HeldThread::WaitWhileZero(const std::atomic<uint32_t>* word,
                               std::chrono::milliseconds most) {
#ifdef __linux__
  const auto ms = most.count();
  struct timespec timeout = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // Returns at once when the word is no longer 0.
  ::syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word),
            FUTEX_WAIT_PRIVATE, 0u, &timeout, nullptr, 0);
#else
  if (word->load(std::memory_order_acquire) == 0)
    std::this_thread::sleep_for(most);
#endif
}

void HeldThread::WakeWaiters(std::atomic<uint32_t>* word) {
#ifdef __linux__
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE,
            INT_MAX, nullptr, nullptr, 0);
#else
  (void)word;
#endif
}

}  // namespace plat
