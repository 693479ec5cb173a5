// The texts that frg-recover shows about a running job: the live status
// line (a bar with the share of fragment files taken up, or only the found
// count while the source tree is still being walked) and the one summary
// line printed at the end.
//
// Pure functions of the worker's counters and outcome; any thread.
#ifndef FRG_CLI_PROGRESS_TEXT_H_
#define FRG_CLI_PROGRESS_TEXT_H_

#include <cstdint>
#include <string>

#include "recovery/work_thread.h"

namespace frg::cli {

// processed * 100 / found, computed in 64 bits so that large counts do not
// overflow, truncated and held within 0..100; 0 while nothing was found.
int ProgressPercent(int32_t found, int32_t processed);

// The live status line.  While no file has been taken up yet the job is
// still walking the tree and only the found count is shown; afterwards a
// bar, the percent, and both counts.
std::string ProgressText(int32_t found, int32_t processed);

// The first line of the summary: both counts and how the job ended, e.g.
// "frg-recover: 12 fragments found, 12 processed, completed".
std::string SummaryText(int32_t found, int32_t processed, bool stopped,
                        const JobOutcome& outcome);

// The rest of the summary, each line indented and ended: what became of
// the files and folders, the system's text for every error code seen, and
// where the log is or why it is not whole.
std::string SummaryDetails(const JobOutcome& outcome,
                           const std::string& log_path);

}  // namespace frg::cli

#endif  // FRG_CLI_PROGRESS_TEXT_H_
