// RunRecoveryJob: the headless owner of one recovery job.
//
// Given two roots that passed CheckJobRoots, it creates the worker, hands
// it the job, starts it and polls its counters until the job ends or the
// user asks to stop (stop_signal.h); then it asks the worker to stop, waits
// for it and destroys it.  Progress goes to standard error through a
// ProgressLine, and at the end a summary of what became of the files, the
// folders and the log; the log's path goes to standard output as one line
// when there is a log.  The runner itself writes no file: the destination
// tree and the log are the job's alone.
//
// Main thread only; the worker runs on its own thread.
#ifndef FRG_CLI_JOB_RUNNER_H_
#define FRG_CLI_JOB_RUNNER_H_

#include "recovery/job_roots.h"

namespace frg::cli {

// The exit statuses of frg-recover.
enum ExitStatus : int {
  kExitCompleted = 0,  // ran to its end; every file and folder taken up
  kExitStopped = 1,    // stopped by SIGINT or SIGTERM
  kExitRefused = 2,    // the roots were refused or the job did not start
  kExitFailures = 3,   // ran to its end, but a file got a NO RECOVERY line,
                       // a folder was not searched, or the log is not whole
};

// Runs the job on checked `roots`.  The result is the exit status.
int RunRecoveryJob(const JobRoots& roots);

}  // namespace frg::cli

#endif  // FRG_CLI_JOB_RUNNER_H_
