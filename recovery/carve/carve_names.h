// The names that a carve writes in its destination: its log and the two
// folders of its files.  The carve's checks of a destination, the sweep of
// a killed carve's temporary files and the report checks of frg-recover
// judge the destination by these names (a repair's are in
// repair/repair_names.h).
//
// Constants only; any thread.
#ifndef FRG_RECOVERY_CARVE_CARVE_NAMES_H_
#define FRG_RECOVERY_CARVE_CARVE_NAMES_H_

namespace frg {

inline constexpr char kCarveLogFileName[] = "CarveLog.txt";
inline constexpr char kCarvedFolder[] = "carved";   // a carve's whole files
inline constexpr char kOrphanFolder[] = "orphans";  // and its orphan runs

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_CARVE_NAMES_H_
