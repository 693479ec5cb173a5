// System error codes as the engine sees them, and the outcome of a request
// that moves bytes.
//
// A code is the system's own: errno on POSIX systems, GetLastError() on
// Windows; 0 means no error.  The platform layer takes it from the system
// right after the failing request and hands it back as a value, so nothing
// above platform/ reads errno or GetLastError() and nothing depends on which
// request ran last on a thread.
//
// Any thread.
#ifndef FRG_PLATFORM_SYSTEM_ERROR_H_
#define FRG_PLATFORM_SYSTEM_ERROR_H_

#include <cstdint>
#include <string>

namespace plat {

// How a read, a write or a copy ended: the bytes it moved and, when it
// failed, the system's code.  A read that moved fewer bytes than asked with
// error 0 met the end of the file.
struct IoResult {
  int64_t count = 0;
  int error = 0;
  bool ok() const { return error == 0; }
};

// How a copy of a range from one file into another ended.  `source_side`
// tells that reading the source was what failed, or that the source ended
// before the range did (then `error` may be 0); otherwise a failure was the
// destination's.
struct CopyResult {
  int64_t count = 0;
  int error = 0;
  bool source_side = false;
};

// The system's own text for `code`, such as "No space left on device".
std::string ErrorText(int code);

// "28: No space left on device".
std::string ErrorCodeAndText(int code);

// The code of a file that is in use and may not be taken: a job's own log
// or report met among what it reads.
extern const int kErrorInUse;

// The code of a wait for a stream's bytes that its wakeup ended (wakeup.h):
// no failure, and nothing read.
extern const int kErrorWoken;

// True for the codes by which the system says that nothing of the kind
// asked for is there: no such file or folder, or no folder by that name.
bool IsNothingThere(int code);

// True for the codes by which the system says that no more files may be
// open (this process's limit, or the system's).
bool IsOutOfHandles(int code);

}  // namespace plat

#endif  // FRG_PLATFORM_SYSTEM_ERROR_H_
