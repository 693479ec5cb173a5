// The checks that every job's destination passes before the job is
// started, whatever the job reads: the folder exists, it is named in full,
// and nothing of the wrong kind stands at the names the job writes there
// (a link at the log would have the log written wherever it leads, a FIFO
// would block the start).  Each job adds the checks of what it reads (the
// source tree of a repair, repair/repair_roots.h; the image of a carve,
// carve/carve_roots.h).
//
// Pure apart from the path tests of the platform layer; any thread.
#ifndef FRG_RECOVERY_JOB_DESTINATION_CHECKS_H_
#define FRG_RECOVERY_JOB_DESTINATION_CHECKS_H_

#include <span>
#include <string>

#include "platform/paths.h"

namespace frg {

// True only for an existing folder; any failure of the test (a text the
// system cannot take) counts as not found.
bool FolderFound(const std::string& text);

// Appends the folder separator unless `path` already ends with one.
std::string CompleteFolderPath(const std::string& path);

// The existing folder `text` in full, ending with the separator, so that
// the log names it in full whatever the current folder was.
std::string FullFolderPath(const std::string& text);

// A name that a job writes in its destination, the kind it must be when it
// is there already, and the refusal when it is not.
struct WrittenName {
  const char* name;
  plat::PathKind kind;
  const char* refusal;
};

// The refusal for the first of `names` under which the destination `dest`
// (ending with the separator) holds something of another kind, with what
// stands there in *detail; nullptr when every name is missing or of its
// kind.
const char* WrongKindInDestination(const std::string& dest,
                                   std::span<const WrittenName> names,
                                   std::string* detail);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_DESTINATION_CHECKS_H_
