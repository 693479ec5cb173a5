// The text of a system error code as every front end shows it, beside the
// code that the log lines carry: the system's own text, except for 0,
// which a read request gives when a file ended before its expected end.
//
// Pure functions; any thread.
#ifndef FRG_RECOVERY_JOB_FAILURE_TEXT_H_
#define FRG_RECOVERY_JOB_FAILURE_TEXT_H_

#include <string>

namespace frg {

// "No space left on device"; for 0, "the file ended before its expected end
// (it shrank during the run)".
std::string FailureText(int code);
// "28: No space left on device".
std::string FailureCodeAndText(int code);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_FAILURE_TEXT_H_
