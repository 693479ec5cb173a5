// The held-back thread on top of std::thread: the system thread is created
// when the owner resumes it, so nothing runs before that, and the end is
// published through an atomic flag that the owner may test at any time.
#include "platform/held_thread.h"

namespace plat {

HeldThread::~HeldThread() { WaitFor(); }

bool HeldThread::Resume() {
  if (thread_.joinable() || ended_.load()) return false;
  try {
    thread_ = std::thread(&HeldThread::Run, this);
  } catch (...) {
    // No thread: nothing runs, and the owner sees an ended one at once.
    ended_.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

void HeldThread::Run() {
  try {
    Execute();
  } catch (...) {
    // An exception ends the thread quietly; the owner sees a finished job.
  }
  ended_.store(true, std::memory_order_release);
}

void HeldThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace plat
