// JobOutcome: what every job came to, as its owner learns it once the
// job's thread has ended, and how that becomes the exit status of
// frg-recover.  Each job adds counts of its own beside it (a repair its
// files by state, a carve its runs and bytes).
//
// A plain value; any thread once the job has ended.
#ifndef FRG_RECOVERY_JOB_JOB_OUTCOME_H_
#define FRG_RECOVERY_JOB_JOB_OUTCOME_H_

#include <cstdint>
#include <map>

#include "recovery/job/exit_status.h"

namespace frg {

struct JobOutcome {
  bool check_only = false;  // a check: nothing written, no log
  bool completed = false;   // the job ran to its end without a stop
  // What was lost to a failure: files not recovered or not written,
  // folders not searched, stretches of an image not read, files passed
  // over; 0 when nothing was.
  int64_t losses = 0;
  // A check's damaged files (repairable or unrecoverable).
  int64_t damage_found = 0;
  // Temporary files that an earlier run into the same destination left
  // behind when it was killed, removed by this one.
  int32_t partials_removed = 0;
  bool log_opened = false;
  bool log_written = false;  // opened, and every line reached it whole
  int log_error = 0;         // why it was not opened, or a line not written
  // The system's codes of the failures, each with how often it came.
  std::map<int, int32_t> errors;

  // True when the job ran to its end and nothing was lost to it, and its
  // log (unless it is a check) is whole.
  bool Clean() const;
  // The word that ends a run's summary: "stopped" (by the user),
  // "ended early", "completed" or "completed with failures".
  const char* EndWord(bool stopped) const;
};

// The exit status of a job that started and has ended: `stopped` when the
// user stopped it, `outputs_whole` when everything its owner wrote besides
// the job (a report, standard output) was written whole.
ExitStatus ExitStatusOf(const JobOutcome& outcome, bool stopped,
                        bool outputs_whole);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_JOB_OUTCOME_H_
