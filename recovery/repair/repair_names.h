// The name that a repair writes in its destination: its log.  The root
// checks and the report checks of frg-recover judge the destination by it
// (and by the stem of the temporary copies, base/destination_copy.h); a
// carve's own names are in carve/carve_names.h.
//
// Constants only; any thread.
#ifndef FRG_RECOVERY_REPAIR_REPAIR_NAMES_H_
#define FRG_RECOVERY_REPAIR_REPAIR_NAMES_H_

namespace frg {

inline constexpr char kLogFileName[] = "RecoveryLog.txt";  // a repair's log

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_REPAIR_NAMES_H_
