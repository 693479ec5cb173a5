// Where --report may write, judged before anything is written, for a
// repair or a check and for a carve.
//
// The report is the one file that the runner itself writes, at a path the
// user types, so a slip of the hand must not cost data: it never goes into
// the source tree (where it could replace the one copy of a damaged
// archive, or be taken up as a fragment file by the next run), never over
// the log (whose earlier runs would be lost) and never where a repaired
// copy may go (a fragment file's name anywhere in the destination tree, as
// the copy would replace it or it the copy).  It is a regular file or a
// new name: a link is not followed, and a FIFO or a device is refused
// rather than written or waited on.  Folders are judged by their identity
// and, on Linux, by where a mounted folder really lies, as the roots are.
//
// Pure apart from the folder tests of the platform layer; any thread.
#ifndef FRG_CLI_REPORT_PATH_H_
#define FRG_CLI_REPORT_PATH_H_

#include <string>

#include "recovery/carve/carve_roots.h"
#include "recovery/repair/repair_roots.h"

namespace frg::cli {

// Why the report may not be written at `report`, as the end of a sentence
// that names it ("lies in the source tree"); "" when it may.  `roots` are
// the checked roots of the job (a check's has no destination).
std::string ReportPathRefusal(const std::string& report,
                              const RepairRoots& roots);

// The same for a carve's report, by the same rules adapted: never the
// image (which is only read), nor on the image's device when it is one;
// never the carve's log; never a fragment file's name in the folders of
// the carved files, where a carved file may go.
std::string CarveReportPathRefusal(const std::string& report,
                                   const CarveRoots& roots);

}  // namespace frg::cli

#endif  // FRG_CLI_REPORT_PATH_H_
