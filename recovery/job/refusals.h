// The texts with which the programs refuse to start a job, the same in the
// window and in frg-recover: each is shown as it stands (typos included;
// people and scripts know them by these words), followed by the path it is
// about and, for some, what was found there.  A carve's own texts are in
// carve/carve_refusals.h.
//
// Constants only; any thread.
#ifndef FRG_RECOVERY_JOB_REFUSALS_H_
#define FRG_RECOVERY_JOB_REFUSALS_H_

namespace frg {

// The folders of a repair.
inline constexpr char kMsgSourceNotFound[] = "ERROR: Source path no found!";
inline constexpr char kMsgDestinationNotFound[] =
    "ERROR: Destination path no found!";
inline constexpr char kMsgPathsEqual[] =
    "ERROR: Source path and Destination path is equal!";
inline constexpr char kMsgDestinationInsideSource[] =
    "ERROR: Destination path is inside Source path!";
inline constexpr char kMsgSourceInsideDestination[] =
    "ERROR: Source path is inside Destination path!";

// What stands in the destination, for every job.
inline constexpr char kMsgLogNotAFile[] =
    "ERROR: Destination log is not a regular file!";
inline constexpr char kMsgLogNotOurs[] =
    "ERROR: Destination log may not be written!";
inline constexpr char kMsgDestinationBusy[] =
    "ERROR: another run is writing into this destination!";

// The job itself: no memory for it, or its thread could not be made.
inline constexpr char kMsgNoMemory[] = "ERROR: Not sufficiently memmory!";
inline constexpr char kMsgNoResources[] = "ERROR: Not sufficiently resources!";

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_REFUSALS_H_
