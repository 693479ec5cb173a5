// The texts of failures: the text of a system error code as every front
// end shows it, beside the code that the log lines carry (the system's own
// text, except for 0, which a read request gives when a file ended before
// its expected end); and the one shape of a failure's log line, which
// every job and every part of one writes.
//
// Pure functions; any thread.
#ifndef FRG_RECOVERY_JOB_FAILURE_TEXT_H_
#define FRG_RECOVERY_JOB_FAILURE_TEXT_H_

#include <string>
#include <string_view>

namespace frg {

// "No space left on device"; for 0, "the file ended before its expected end
// (it shrank during the run)".
std::string FailureText(int code);
// "28: No space left on device".
std::string FailureCodeAndText(int code);

// What a failure's line says became of the thing that failed.
inline constexpr char kNoRecovery[] = "NO RECOVERY";
inline constexpr char kNotSearched[] = "NOT SEARCHED";
inline constexpr char kNotCarved[] = "NOT CARVED";
inline constexpr char kSkipped[] = "SKIPPED";
inline constexpr char kCarveEnded[] = "CARVE ENDED";

// "Error(28) <what> - <VERDICT>": `what` names the operation and its
// object ("read directory /src/a/", "for create destination file ...").
std::string FailureLine(int code, std::string_view what,
                        std::string_view verdict);
// "Error(No memory) for operation - <VERDICT>".
std::string NoMemoryLine(std::string_view verdict);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_FAILURE_TEXT_H_
