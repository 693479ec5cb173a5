// RunRecoveryJob: the headless owner of one recovery job or check.
//
// Given roots that passed the root checks, it creates the worker, hands it
// the job, starts it and polls its counters until the job ends or the user
// asks to stop (stop_signal.h); then it asks the worker to stop, waits for
// it and destroys it.  Progress goes to standard error through a
// ProgressLine.  At the end a repair prints a summary of what became of the
// files, the folders and the log on standard error and the log's path on
// standard output, when there is a log; a check prints the files that are
// not intact on standard output as it goes (check_listing.h) and a summary
// line at the end.  With a report file, both write the JSON Lines report
// (json_report.h) as they go.  The runner itself writes no file but the
// report: the destination tree and the log are the job's alone.
//
// Main thread only; the worker runs on its own thread.
#ifndef FRG_CLI_JOB_RUNNER_H_
#define FRG_CLI_JOB_RUNNER_H_

#include <string>

#include "recovery/repair/repair_roots.h"

namespace frg::cli {

// The exit statuses of frg-recover.
enum ExitStatus : int {
  kExitCompleted = 0,  // ran to its end; every file and folder taken up
                       // (a check: and every file intact)
  kExitStopped = 1,    // stopped by SIGINT or SIGTERM
  kExitRefused = 2,    // the roots were refused or the job did not start
  kExitFailures = 3,   // ran to its end, but a file got a NO RECOVERY line
                       // (a check: failed), a folder was not searched, or
                       // the log or the report is not whole
  kExitDamaged = 4,    // a check found damaged files, and nothing failed
};

struct RunOptions {
  bool check = false;  // examine only; write nothing
  std::string report;  // the JSON Lines report to write; "" for none
};

// Runs the job on checked `roots` (a check uses the source alone).  The
// result is the exit status.
int RunRecoveryJob(const JobRoots& roots, const RunOptions& options);

}  // namespace frg::cli

#endif  // FRG_CLI_JOB_RUNNER_H_
