// The exit statuses of frg-recover, the same for every job it runs (a
// repair, a check, a carve).  How a job's outcome becomes one of them is
// job_outcome.h's ExitStatusOf.
//
// Constants only; any thread.
#ifndef FRG_RECOVERY_JOB_EXIT_STATUS_H_
#define FRG_RECOVERY_JOB_EXIT_STATUS_H_

namespace frg {

enum ExitStatus : int {
  kExitCompleted = 0,  // ran to its end; every file and folder taken up
                       // (a check: and every file intact)
  kExitStopped = 1,    // stopped by SIGINT or SIGTERM
  kExitRefused = 2,    // refused, or the job did not start: nothing written
  kExitFailures = 3,   // ran to its end, but something was lost to a
                       // failure (a NO RECOVERY line, a folder not searched,
                       // bytes of an image unread, a file not written), or
                       // the log, the report or standard output is not whole
  kExitDamaged = 4,    // a check found damaged files, and nothing failed
};

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_EXIT_STATUS_H_
