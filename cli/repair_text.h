// The texts that frg-recover shows about a running repair or check: the
// live status line (a bar with the share of the bytes taken up, the rate,
// the time left and the file in hand; only the found count while the
// source tree is still being walked) and the summary printed at the end.
//
// Pure functions of the worker's counters and outcome; any thread.
#ifndef FRG_CLI_REPAIR_TEXT_H_
#define FRG_CLI_REPAIR_TEXT_H_

#include <cstdint>
#include <string>

#include "recovery/repair/repair_job.h"

namespace frg::cli {

// What the live line shows, read from the worker's counters.
struct ProgressSnapshot {
  int32_t found = 0;
  int32_t processed = 0;
  uint64_t found_bytes = 0;
  uint64_t taken_bytes = 0;
  double bytes_per_second = 0;  // 0 while not known
  std::string file_in_hand;     // relative path; "" during the walk
};

// The live status line.  While no file has been taken up yet the job is
// still walking the tree and only the found count and size are shown;
// afterwards a bar and the percent of the bytes taken up (of the files
// when they hold no bytes), the bytes, the rate and the time left when
// known, and the file in hand (made visible, visible_text.h), e.g.
//   [#########.....................]  31%  1.2 GiB of 3.9 GiB  410 MiB/s  0:07
//   left  sub/a.frg
std::string RepairProgressText(const ProgressSnapshot& snapshot);

// The first line of the summary: both counts and how the job ended, e.g.
// "frg-recover: 12 fragments found, 12 processed, completed".
std::string RepairSummaryText(int32_t found, int32_t processed, bool stopped,
                              const RepairOutcome& outcome);

// The rest of the summary, each line indented and ended: what became of
// the files and folders, the system's text for every error code seen, and
// where the log is or why it is not whole.
std::string SummaryDetails(const RepairOutcome& outcome,
                           const std::string& log_path);

}  // namespace frg::cli

#endif  // FRG_CLI_REPAIR_TEXT_H_
