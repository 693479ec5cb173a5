// plat::HeldThread: a thread that is held back at creation and runs
// Execute() once its owner resumes it.
//
// The owner resumes it once, may test its end without blocking and waits
// for it; the object must outlive its thread, so a derived class waits for
// the end in its destructor.  An exception that leaves Execute() ends the
// thread quietly.  The end is published with release order, so whatever
// Execute() wrote is visible to an owner that has seen IsEnded() or
// returned from WaitFor().
#ifndef FRG_PLATFORM_HELD_THREAD_H_
#define FRG_PLATFORM_HELD_THREAD_H_

#include <atomic>
#include <thread>

namespace plat {

class HeldThread {
 public:
  HeldThread() = default;
  virtual ~HeldThread();
  HeldThread(const HeldThread&) = delete;
  HeldThread& operator=(const HeldThread&) = delete;

  // Lets the thread run Execute().  0, or the system's code when it could
  // not create the thread (EINVAL when it was resumed before); then nothing
  // runs.
  int Resume();
  // True once Execute() has returned or thrown; false before Resume().
  bool IsEnded() const { return ended_.load(std::memory_order_acquire); }
  // Returns once the thread has ended; at once when it never started.
  void WaitFor();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

}  // namespace plat

#endif  // FRG_PLATFORM_HELD_THREAD_H_
