// The carve of a disk image as frg-recover runs it: what it hands the
// driver (run_job.h) on an image and a destination that passed the
// carve's checks (carve/carve_roots.h).
//
// Progress goes to standard error (the share of the image examined and
// the files so far), then a summary; the log's path goes to standard
// output.  With a report file, the carve writes these objects as it goes
// (json_report.h):
//
//   {"type":"carved"|"orphan","offset":N,"length":N,"frames":N,
//    "generation":1|3|null,"path":P,"size":N,"state":"written"|"failed",
//    "message":T,"error":{"code":N,"text":T}|null}
//   {"type":"unreadable","offset":N,"length":N,"error":{"code":N,"text":T}}
//   {"type":"passed_over","offset":N}
//
// and a summary whose own fields are
//
//   "image":P,"destination":P,"started":T,"image_size":N,
//   "bytes_scanned":N,"bytes_unreadable":N,"carved":N,"orphans":N,
//   "failed":N,"passed_over":N
//
// ("mode" is "carve"; "started" is the start in ISO 8601, UTC).  `length`
// is the bytes of the image that the file holds from `offset` on; `size`
// the file's own size (an orphan file's fresh header adds 56); `path` is
// below the destination with "/" between folders.
//
// Main thread only.
#ifndef FRG_CLI_CARVE_RUN_H_
#define FRG_CLI_CARVE_RUN_H_

#include <string>

#include "recovery/carve/carve_roots.h"

namespace frg::cli {

// Runs the carve on checked `roots`, writing the JSON Lines report to
// `report` unless it is "".  The result is the exit status.
int RunCarve(const CarveRoots& roots, const std::string& report);

}  // namespace frg::cli

#endif  // FRG_CLI_CARVE_RUN_H_
