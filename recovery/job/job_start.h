// The owner's start of a job, the same for the window and frg-recover, in
// the order in which an owner takes its steps:
//   1. the job made: an owner that could not make it (no memory) says
//      NoMemoryRefusal();
//   2. ClaimJob: the destination held for this job alone, unless the job
//      writes nothing (another run holds it: refused), then the job's
//      thread made, held (the system gives none: refused);
//   3. what the owner must do before the job runs and after it knows the
//      job can: whatever reads what earlier runs left in the destination
//      (the log of a carve, which another run could be writing until the
//      destination is held) comes here, and frg-recover opens its report
//      here;
//   4. LaunchJob: the log opened and the thread let run (no thread:
//      refused).
// A refusal writes nothing: the log is not opened, nothing runs, and the
// owner destroys the job.  The texts are those of refusals.h, the same in
// the window and in frg-recover.
//
// The owner's thread.
#ifndef FRG_RECOVERY_JOB_JOB_START_H_
#define FRG_RECOVERY_JOB_JOB_START_H_

#include "recovery/job/job.h"
#include "recovery/job/refusal.h"

namespace frg {

Refusal NoMemoryRefusal();
Refusal ClaimJob(Job& job);
Refusal LaunchJob(Job& job);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_JOB_START_H_
