// RunCarveJob: the headless owner of one carve of a disk image.
//
// Given an image and a destination that passed the carve's checks
// (carve_roots.h), it creates the carve job, opens the image, holds the
// destination, opens the report when one is asked for (each refused with
// status 2 before anything is written), starts the job and polls its
// counters until it ends or the user asks to stop (stop_signal.h: the
// first Ctrl-C finishes the files in hand and starts no new one, the
// second drops them); then it waits for the job and destroys it.  Progress
// goes to standard error through a ProgressLine, then a summary; the log's
// path goes to standard output.  The runner itself writes no file but the
// report: the carved files and the log are the job's.
//
// Main thread only; the job runs on its own thread.
#ifndef FRG_CLI_CARVE_RUNNER_H_
#define FRG_CLI_CARVE_RUNNER_H_

#include <string>

#include "recovery/carve/carve_roots.h"

namespace frg::cli {

// Runs the carve on checked `roots`, writing the JSON Lines report to
// `report` unless it is "".  The result is the exit status (job_runner.h:
// 0 done, 1 stopped, 2 refused, 3 a read or a write failed).
int RunCarveJob(const CarveRoots& roots, const std::string& report);

}  // namespace frg::cli

#endif  // FRG_CLI_CARVE_RUNNER_H_
