// The repair and the check as frg-recover runs them: what they hand the
// driver (run_job.h) on roots that passed their checks
// (repair/repair_roots.h).
//
// A repair prints a summary of what became of the files, the folders and
// the log on standard error and the log's path on standard output, when
// there is a log; a check prints the files that are not intact on standard
// output as it goes (check_listing.h) and a summary line at the end.  With
// a report file, both write these objects as they go (json_report.h):
//
//   {"type":"file","path":P,"size":N,"state":S,"kept_frames":N,
//    "found_signatures":N,"kept_bytes":N,"fresh_header":B,
//    "message":T|null,"error":{"code":N,"text":T}|null}
//   {"type":"folder","path":P,"state":"not_searched",
//    "error":{"code":N,"text":T}}
//
// and a summary whose own fields are
//
//   "source":T,"destination":T|null,"started":T,"found":N,"bytes_found":N,
//   "bytes_taken_up":N,"intact":N,"repaired":N,"repairable":N,
//   "unrecoverable":N,"failed":N,"folders_not_searched":N
//
// ("mode" is "repair" or "check"; "started" is the start in ISO 8601,
// UTC).  Paths are relative to the source root with "/" between folders;
// S is "intact", "repaired" (a repair wrote a copy), "repairable" (a check
// found frames to keep), "unrecoverable" or "failed".
//
// Main thread only.
#ifndef FRG_CLI_REPAIR_RUN_H_
#define FRG_CLI_REPAIR_RUN_H_

#include <string>

#include "recovery/repair/file_salvage.h"
#include "recovery/repair/repair_roots.h"

namespace frg::cli {

// Runs a repair (a check when `check`; it uses the source root alone) on
// checked `roots`, writing the JSON Lines report to `report` unless it is
// "".  The result is the exit status.
// `flushes` false: a scratch destination (RunJob).
// `threads` as Job::SetThreads (0: a second where a processor is free).
int RunRepair(const RepairRoots& roots, bool check, const std::string& report,
              bool flushes, int threads = 0);

// The report's name for what became of a file.
const char* StateName(SalvageResult result, bool check);

}  // namespace frg::cli

#endif  // FRG_CLI_REPAIR_RUN_H_
