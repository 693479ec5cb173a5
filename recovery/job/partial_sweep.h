// The sweep of the temporary files that a killed run left in a
// destination.
//
// A copy is written to a temporary file beside its destination name and
// renamed into place once whole (base/destination_copy.h); a run that is
// killed (a power cut, SIGKILL) leaves that file behind.  The next job that
// holds the destination removes them before it writes anything else, in
// the places where its kind of job writes: the whole destination tree for
// a repair, the carve's two folders for a carve.  Folders are reached one
// inside the other without following a link, and a folder that must never
// be entered (the source tree of a repair) is passed over by identity.
//
// A file is removed only when it is one that the program makes (the name
// rule of IsPartialCopyName: a user's ".frg-partial-notes.txt" stays), a
// regular file (not a folder, a link or anything else by that name), and
// no running program writes it: a copy holds its temporary file while it
// writes it (plat::File::CreateUniqueIn), and a held one stays.  The hold
// of the destination already keeps every other run out of the
// destination tree and the folders around it (plat::FolderLock); the
// writer's hold still protects a copy where that one cannot see the other
// run (a destination reached through a bind mount of a folder elsewhere).
//
// One thread at a time: the job's worker.
#ifndef FRG_RECOVERY_JOB_PARTIAL_SWEEP_H_
#define FRG_RECOVERY_JOB_PARTIAL_SWEEP_H_

#include <cstdint>
#include <span>
#include <string>

#include "platform/paths.h"

namespace frg {

// Where a job's temporary files may lie: `folder`, a folder inside the
// destination root ("" for the root itself), and, with `whole_tree`,
// every folder below it.
struct SweepPlace {
  const char* folder;
  bool whole_tree;
};

// Removes the temporary files in `places` of the destination `dest_root`
// (ending with the separator), never entering the folder `never_enter`
// when one is given.  The number removed.
int32_t SweepPartials(const std::string& dest_root,
                      std::span<const SweepPlace> places,
                      const plat::FolderId* never_enter);

}  // namespace frg

#endif  // FRG_RECOVERY_JOB_PARTIAL_SWEEP_H_
