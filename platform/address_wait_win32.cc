// Waiting on a word on Windows: WaitOnAddress and WakeByAddressAll.
#include <windows.h>

#include "platform/address_wait.h"

namespace plat {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void WaitWhileZero(const std::atomic<uint32_t>* word,
                   std::chrono::milliseconds most) {
  uint32_t zero = 0;
  // Returns at once when the word is no longer 0.
  ::WaitOnAddress(const_cast<std::atomic<uint32_t>*>(word), &zero,
                  sizeof zero, DWORD(most.count()));
}

void WakeWaiters(std::atomic<uint32_t>* word) { ::WakeByAddressAll(word); }

}  // namespace plat
