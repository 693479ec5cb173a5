// JobOutcome: clean or not, and the exit status.
#include "recovery/job/job_outcome.h"

namespace frg {

bool JobOutcome::Clean() const {
  // A check opens no log, so log_written stays false there; damage_found does not make it unclean.
  return completed && losses == 0 && (check_only || log_written);
}

const char* JobOutcome::EndWord(bool stopped) const {
  // The stop comes first, or a job the user cut short would read "ended early".
  return stopped      ? "stopped"
         : !completed ? "ended early"
         : Clean()    ? "completed"
                      : "completed with failures";
}

ExitStatus ExitStatusOf(const JobOutcome& outcome, bool stopped,
                        bool outputs_whole) {
  if (stopped) return kExitStopped;
  if (!outcome.Clean() || !outputs_whole) return kExitFailures;
  // Failures outrank damage: a check with 1 loss and 3 damaged files has already returned 3, not
  // 4.
  if (outcome.check_only && outcome.damage_found > 0) return kExitDamaged;
  return kExitCompleted;
}

}  // namespace frg
