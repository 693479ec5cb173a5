// The fault seam: makes file requests fail on purpose, for tests of the
// engine's failure paths that no real fault on this machine can produce on
// demand (a read error of the medium in the middle of a file, a disk that
// fills up part way).
//
// Off unless a test switches it on; while off it costs one relaxed atomic
// load per request.  Only the platform's implementation files and the
// tests include this header.  Any thread.
#ifndef FRG_PLATFORM_FAULT_SEAM_H_
#define FRG_PLATFORM_FAULT_SEAM_H_

#include <cstdint>

namespace plat::fault {

enum class Op { kRead = 0, kWrite = 1 };

// The requests of `op` on any thread carry `budget` more bytes; the request
// that would go past it transfers what fits (writes only) and then fails
// with `error`, and so do all later ones until Clear().  Files opened for
// appending under a lock (the log) are left alone.
void FailAfter(Op op, int64_t budget, int error);
void Clear();

// For the platform implementation: how many of `count` bytes a request may
// transfer, and the error it fails with after them (0 when it may move
// them all).
int64_t Admit(Op op, int64_t count, int* error);
// For the platform implementation: 0 when a read of `count` bytes may go
// ahead, else the error to report for it (the read moves nothing).
int ReadRefusal(int64_t count);
// For the platform implementation: gives back budget charged for bytes that
// were then not moved (a copy that the system turned down).
void Refund(Op op, int64_t count);

}  // namespace plat::fault

#endif  // FRG_PLATFORM_FAULT_SEAM_H_
