// plat::HeldThread: a thread that is held back at creation and runs
// ThreadMain() once its owner resumes it.
//
// The owner may make the thread first (Create), so that it knows the
// system gave it one before it does anything that cannot be taken back,
// then resumes it once; a thread that was made and never resumed ends
// without running ThreadMain() when its owner waits for it.  The owner may
// test the end without blocking, wait for it a while (woken at once when
// it ends) and wait for it; the object must outlive its thread, so a
// derived class waits for the end in its destructor.  An exception that leaves
// ThreadMain() ends the thread quietly.  The end is published with release
// order, so whatever ThreadMain() wrote is visible to an owner that has seen
// IsEnded() or returned from WaitFor().  A waiting owner sleeps on the end flag
// itself (a futex on Linux, WaitOnAddress on Windows) and is woken as it is
// set: no lock is taken.
#ifndef FRG_PLATFORM_HELD_THREAD_H_
#define FRG_PLATFORM_HELD_THREAD_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace plat {

class HeldThread {
 public:
  HeldThread() = default;
  virtual ~HeldThread();
  HeldThread(const HeldThread&) = delete;
  HeldThread& operator=(const HeldThread&) = delete;

  // Makes the thread, held: nothing runs until Resume().  0 (also when it
  // was made before), or the system's code when the system could not make
  // it; then nothing ever runs, and the thread counts as ended.
  int Create();
  // Lets the thread run ThreadMain(), making it first when Create() was not
  // called.  0, or the system's code when it could not be made (EINVAL
  // when it was resumed before, or could not be made before); then nothing
  // runs.
  int Resume();
  // True once ThreadMain() has returned or thrown; false before Resume().
  bool IsEnded() const { return ended_.load(std::memory_order_acquire) != 0; }
  // Returns once the thread has ended or `most` has passed, whichever comes
  // first: IsEnded() then.  An owner that looks at the thread on a timer
  // waits with this in place of a sleep, and sees the end when it comes.
  bool WaitForEnd(std::chrono::milliseconds most) const;
  // Returns once the thread has ended; at once when it was never made.  A
  // thread that was made and not resumed ends without running.
  void WaitFor();

 protected:
  virtual void ThreadMain() = 0;

 private:
  void Run();
  void End();
  // Sleeps while *word is 0, for at most `most` (a wake may come early);
  // wakes every thread that waits on `word`.  One file per system.
  static void WaitWhileZero(const std::atomic<uint32_t>* word,
                            std::chrono::milliseconds most);
  static void WakeWaiters(std::atomic<uint32_t>* word);
  std::thread thread_;
  bool resumed_ = false;  // the owner's
  // What the held thread waits for: kRun or kDrop.  32 bits, the width
  // that the system's wait on an address takes, as the end's.
  static constexpr uint32_t kRun = 1;
  static constexpr uint32_t kDrop = 2;
  std::atomic<uint32_t> gate_{0};
  // 1 once ended.
  std::atomic<uint32_t> ended_{0};
};

}  // namespace plat

#endif  // FRG_PLATFORM_HELD_THREAD_H_
