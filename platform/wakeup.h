// plat::Wakeup: a call from one thread that wakes another out of its wait
// for a stream's next bytes (File::ReadNext), so that a request made
// meanwhile (a stop) is heard while the stream gives nothing.
//
// The waker raises it (Raise); a reader that waits returns at once, and so
// does the next wait of a reader that was not waiting then: a raise is
// never lost.  Each raise, or each run of raises made before the reader
// returned, wakes it once; a reader that has heard it and waits again
// waits for the next.  A pipe of its own on POSIX systems, whose read end
// is polled beside the stream; an event on Windows.
//
// Opened by its owner before either thread uses it, and closed when the
// object goes, after both have let it go.  Raise may be called from any
// thread; one reader at a time waits on it.
#ifndef FRG_PLATFORM_WAKEUP_H_
#define FRG_PLATFORM_WAKEUP_H_

#include <cstdint>

namespace plat {

class Wakeup {
 public:
  Wakeup() = default;
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // 0 or the system's code.
  int Open();
  bool IsOpen() const { return wait_handle_ != -1; }
  // Wakes the reader; does nothing when the wakeup is not open.
  void Raise();

 private:
  friend class File;

  // The reader's side: true when it was raised since the last Take, and
  // from then on no longer until the next raise.
  bool Take();

  // The pipe's read end (a descriptor) or the event (a HANDLE); and the
  // pipe's write end, unused on Windows.
  intptr_t wait_handle_ = -1;
  intptr_t raise_handle_ = -1;
};

}  // namespace plat

#endif  // FRG_PLATFORM_WAKEUP_H_
