// The steps that the runners of a repair (job_runner.h) and of a carve
// (carve_runner.h) take alike: refusing with a message, creating the
// report when its path passed the checks, watching a started job until its
// thread has ended, and the end of a run: what became of the report and of
// standard output.
//
// Main thread only.
#ifndef FRG_CLI_RUN_STEPS_H_
#define FRG_CLI_RUN_STEPS_H_

#include <functional>
#include <string>

#include "cli/progress_line.h"
#include "platform/held_thread.h"

namespace frg::cli {

// Prints `message` and why on standard error; the exit status of a refusal.
int Refuse(const char* message, const std::string& why);

// Creates the report at `path` with `open` (0 or the system's code) unless
// `refusal` is not empty: 0, or the exit status of a refusal, which it has
// printed.
int OpenReportOrRefuse(const std::string& path, const std::string& refusal,
                       const std::function<int(const std::string&)>& open);

// What the user asked of the running job.
enum class StopAsked {
  kNone,
  kAfterFile,  // one Ctrl-C: stop after the file (or files) in hand
  kAtOnce,     // a second one: drop them as well
};

// A started job, as the watch sees it.
struct WatchedJob {
  const plat::HeldThread* thread = nullptr;  // whose end the watch awaits
  std::function<void()> request_stop;     // after the files in hand
  std::function<void()> request_abandon;  // drop them too
  std::function<std::string()> progress;  // the live line, now
  const char* stopping = "";   // said at the first Ctrl-C
  const char* not_let_go = "";  // said when a drop outlasts its grace time
};

// Polls `job` until its thread has ended, by itself or after a stop that
// the user asked for (stop_signal.h), redrawing `line` as it goes.  A drop
// that takes longer than a grace time (a read stuck on a failing medium)
// leaves the program with the status of a stop: the temporary files that
// stay are removed by the next run into the destination.
StopAsked WatchUntilEnd(const WatchedJob& job, ProgressLine& line);

// Says on standard error what could not be written at the end of a run:
// standard output (`output_error`) and the report at `report_path`
// (`report_error`); 0 for what was written whole.
void SayWhatWasNotWritten(int output_error, const std::string& report_path,
                          int report_error);

}  // namespace frg::cli

#endif  // FRG_CLI_RUN_STEPS_H_
