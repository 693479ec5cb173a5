// The names that the jobs write in their destination: each job's log and
// the carve's two folders.  The root checks and the report checks of
// frg-recover judge the destination by these names (and by the stem of the
// temporary copies, base/destination_copy.h).
//
// Constants only; any thread.
#ifndef FRG_RECOVERY_JOB_DESTINATION_NAMES_H_
#define FRG_RECOVERY_JOB_DESTINATION_NAMES_H_

namespace frg {

inline constexpr char kLogFileName[] = "RecoveryLog.txt";  // a repair's log
inline constexpr char kCarveLogFileName[] = "CarveLog.txt";
inline constexpr char kCarvedFolder[] = "carved";   // a carve's whole files
inline constexpr char kOrphanFolder[] = "orphans";  // and its orphan runs

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_DESTINATION_NAMES_H_
