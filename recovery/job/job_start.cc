// The owner's start of a job and its refusals.
#include "recovery/job/job_start.h"

#include "platform/folder_lock.h"
#include "recovery/job/refusals.h"

namespace frg {

namespace {

Refusal NoResourcesRefusal() {
  return {kMsgNoResources, AtFault::kNone, "",
          "the system could not create the job's thread"};
}

}  // namespace

Refusal NoMemoryRefusal() {
  return {kMsgNoMemory, AtFault::kNone, "",
          "there is not memory enough for the job"};
}

Refusal ClaimJob(Job& job) {
  // The && keeps a check-only job from calling HoldDestination at all, so it is never refused as
  // busy.
  if (!job.CheckOnly() && plat::FolderLock::IsHeld(job.HoldDestination()))
    return {kMsgDestinationBusy, AtFault::kDestination, job.DestRoot(), ""};
  // Comes after the hold, so a busy destination is refused before Create is called.
  if (job.Create() != 0) return NoResourcesRefusal();
  // Empty text makes refused() false.
  return {};
}

Refusal LaunchJob(Job& job) {
  if (job.Start() != 0) return NoResourcesRefusal();
  return {};
}

}  // namespace frg
