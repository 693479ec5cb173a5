// The checks that a repair's two folders pass before the job is started,
// shared by the main window and the headless runner so that both refuse
// exactly the same folders with exactly the same texts (job/refusals.h).
//
// Pure apart from the folder tests of the platform layer; any thread.
//
// The roots that pass come back as full paths, so the log names them in
// full whatever the current folder was.  Besides the same folder under two
// names, a destination inside the source (the walk would take the copies
// of one run for sources, and a copy could replace a source file of the
// same relative path) and a source inside the destination (a copy could
// replace the very file it is made from) are refused; both are judged by
// the folders' identities and, on Linux, by where a mounted folder really
// lies, so links, bind mounts, "..", trailing separators and letter case
// do not get around them.  A destination whose log name holds anything but
// a regular file (a link, which would have the log written wherever it
// leads, a FIFO, which would block the start) is refused as well.
#ifndef FRG_RECOVERY_REPAIR_REPAIR_ROOTS_H_
#define FRG_RECOVERY_REPAIR_REPAIR_ROOTS_H_

#include <string>

#include "recovery/job/destination_checks.h"
#include "recovery/job/refusal.h"

namespace frg {

struct RepairRoots {
  bool ok = false;
  Refusal refusal;     // why not, when !ok: about the source or the dest
  std::string source;  // full, completed source root (ends with the separator)
  std::string dest;    // full, completed destination root
};

// True when the two completed roots name the same folder: the same folder
// by identity, or the same text once trimmed of characters of code 32 or
// below (and upper-cased where names ignore case).
bool SameJobRoot(const std::string& source, const std::string& dest);

// The checks of a start, in order: source exists, destination exists (both
// always tested; a missing source wins), full paths and completion,
// equality, one inside the other.
RepairRoots CheckRepairRoots(const std::string& source_text,
                             const std::string& dest_text);

// The check of a check's one folder: the source exists; its full path,
// completed.  `dest` stays empty.
RepairRoots CheckSourceRoot(const std::string& source_text);

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_REPAIR_ROOTS_H_
