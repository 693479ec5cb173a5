// The texts that frg-recover shows about a running carve: the live status
// line (a bar with the share of the image examined, the bytes and the
// files so far) and the summary printed at the end.
//
// Pure functions of the carve job's counters and outcome; any thread.
#ifndef FRG_CLI_CARVE_TEXT_H_
#define FRG_CLI_CARVE_TEXT_H_

#include <cstdint>
#include <string>

#include "recovery/carve/carve_job.h"

namespace frg::cli {

// scanned * 100 / size, held within 0..100; 100 for an empty image.
int CarvePercent(uint64_t scanned, uint64_t size);

// The live status line; a stream's (`size` UINT64_MAX, not known before
// its end) tells the bytes read.
std::string CarveProgressText(uint64_t scanned, uint64_t size, uint64_t carved,
                              uint64_t orphans);

// The first line of the summary, e.g. "frg-recover: carved 12 files and 3
// orphan runs from 4.0 GiB, completed" ("from 4.0 GiB of standard input"
// for a stream: the bytes read).
std::string CarveSummaryText(const CarveJobOutcome& outcome, bool stopped);

// The rest of the summary, each line indented and ended: the bytes
// examined (of a stream: read, and examined) and unreadable, the files not
// written, the system's text for every error code seen, where the log is
// or why it is not whole (an audit has none), and where --resume goes on
// when the carve of an image that can be read again did not end.
std::string CarveSummaryDetails(const CarveJobOutcome& outcome,
                                const std::string& log_path);

// The last line of an audit on standard output: "check: 12 carved files
// and 3 orphan runs in 67108864 bytes, 0 bytes unreadable, 0 file headers
// passed over".
std::string CarveCheckSummary(const CarveJobOutcome& outcome);

}  // namespace frg::cli

#endif  // FRG_CLI_CARVE_TEXT_H_
