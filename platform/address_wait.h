// Waiting on a word of memory: a thread sleeps until another changes the
// word and wakes it, or until a time has passed.  No lock is taken: the
// word is an atomic that the waker stores before it wakes, and the waiter
// looks at it again after every wake (a wake may also come early, for no
// reason, and the wait may end early on a signal).
#ifndef FRG_PLATFORM_ADDRESS_WAIT_H_
#define FRG_PLATFORM_ADDRESS_WAIT_H_

#include <atomic>
#include <chrono>
#include <cstdint>

namespace plat {

// Sleeps while *word is 0, for at most `most`.
void WaitWhileZero(const std::atomic<uint32_t>* word,
                   std::chrono::milliseconds most);
// Wakes every thread that waits on `word`.
void WakeWaiters(std::atomic<uint32_t>* word);

}  // namespace plat

#endif  // FRG_PLATFORM_ADDRESS_WAIT_H_
