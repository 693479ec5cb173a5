// The held-back thread on top of std::thread: the system thread is created
// when the owner resumes it, so nothing runs before that, and the end is
// published through an atomic flag that the owner may test at any time.
#include "platform/held_thread.h"

#include <cerrno>
#include <system_error>

namespace plat {

HeldThread::~HeldThread() { WaitFor(); }

int HeldThread::Create() {
  if (thread_.joinable()) return 0;
  if (ended_.load()) return EINVAL;
  int error = 0;
  try {
    thread_ = std::thread(&HeldThread::Run, this);
    return 0;
  } catch (const std::system_error& e) {
    error = e.code().value();
  } catch (...) {
    error = ENOMEM;
  }
  // No thread: nothing runs, and the owner sees an ended one at once.
  End();
  return error != 0 ? error : EAGAIN;
}

int HeldThread::Resume() {
  if (resumed_ || (ended_.load() && !thread_.joinable())) return EINVAL;
  if (const int error = Create()) return error;
  resumed_ = true;
  gate_.store(kRun, std::memory_order_release);
  WakeWaiters(&gate_);
  return 0;
}

void HeldThread::Run() {
  while (gate_.load(std::memory_order_acquire) == 0)
    WaitWhileZero(&gate_, std::chrono::hours(1));
  if (gate_.load(std::memory_order_acquire) == kRun) {
    try {
      ThreadMain();
    } catch (...) {
      // An exception ends the thread quietly; the owner sees a finished job.
    }
  }
  End();
}

void HeldThread::End() {
  ended_.store(1, std::memory_order_release);
  WakeWaiters(&ended_);
}

bool HeldThread::WaitForEnd(std::chrono::milliseconds most) const {
  if (!IsEnded() && most.count() > 0) WaitWhileZero(&ended_, most);
  return IsEnded();
}

void HeldThread::WaitFor() {
  if (!thread_.joinable()) return;
  if (!resumed_) {
    // Made and never let run: it ends without running.
    gate_.store(kDrop, std::memory_order_release);
    WakeWaiters(&gate_);
  }
  thread_.join();
}

}  // namespace plat
