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

// Why the folder `text` that was not found cannot be used, for a refusal's
// detail, when it is more than its absence ("the system cannot use it (36:
// File name too long)"); "" when it is missing or is no folder.
std::string NotFoundDetail(const std::string& text);

// Appends the folder separator unless `path` already ends with one.
std::string CompleteFolderPath(const std::string& path);

// The existing folder `text` in full, ending with the separator, so that
// the log names it in full whatever the current folder was.
std::string FullFolderPath(const std::string& text);

// Why a run may not append to or replace the content of what stands at
// `path` (a log, a report), as the end of a sentence that names it ("is a
// symbolic link", "has 2 names (hard links)"); "" when it may: nothing is
// there, or a regular file with no other name that is not another user's
// in a sticky folder that everyone may write.
std::string WriteTargetRefusal(const std::string& path);

// A name that a job writes in its destination, the kind it must be when it
// is there already, the refusal when it is not, and for a file that the
// job appends to, the refusal when it may not be written (WriteTarget-
// Refusal).
struct WrittenName {
  const char* name;
  plat::PathKind kind;
  const char* refusal;
  const char* not_ours = nullptr;
};

// The refusal for the first of `names` under which the destination `dest`
// (ending with the separator) holds something of another kind, or a file
// that the job may not write, with what stands there in *detail; nullptr
// when every name is missing or may be written.
const char* WrongKindInDestination(const std::string& dest,
                                   std::span<const WrittenName> names,
                                   std::string* detail);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_DESTINATION_CHECKS_H_
