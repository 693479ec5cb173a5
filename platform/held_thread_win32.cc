// The wait on a held thread's end on Windows: WaitOnAddress and
// WakeByAddressAll.
#include <windows.h>

#include "platform/held_thread.h"

namespace plat {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void HeldThread::WaitWhileZero(const std::atomic<uint32_t>* word,
                               std::chrono::milliseconds most) {
  uint32_t zero = 0;
  // Returns at once when the word is no longer 0.
  ::WaitOnAddress(const_cast<std::atomic<uint32_t>*>(word), &zero, sizeof zero,
                  DWORD(most.count()));
}

void HeldThread::WakeWaiters(std::atomic<uint32_t>* word) {
  ::WakeByAddressAll(word);
}

}  // namespace plat
