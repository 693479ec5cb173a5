// The status and summary texts of a repair or a check.
#include "cli/repair_text.h"

#include <algorithm>

#include "cli/progress_text.h"
#include "recovery/base/visible_text.h"

namespace frg::cli {

namespace {

// The share taken up, by bytes (by files when the files hold none).
int SharePercent(const ProgressSnapshot& s) {
  // Also keeps the division below from a zero divisor. With 4 empty files, 3 of them taken up, the
  // share is 75.
  if (s.found_bytes == 0) return ProgressPercent(s.found, s.processed);
  const double share = double(s.taken_bytes) * 100 / double(s.found_bytes);
  // Clamped before the cast, because converting a double that does not fit an int is undefined.
  // The cast truncates: 2 of 3 bytes give 66.
  return int(std::clamp(share, 0.0, 100.0));
}

}  // namespace

std::string RepairProgressText(const ProgressSnapshot& s) {
  if (s.processed <= 0)
    return "collecting source tree: found " + std::to_string(s.found) + " (" +
           ByteText(s.found_bytes) + ")";
  const int percent = SharePercent(s);
  std::string text = ProgressBar(percent) + " " + PercentField(percent) + "  " +
                     ByteText(s.taken_bytes) + " of " + ByteText(s.found_bytes);
  // A rate of 0 means not known yet; the test also guards the division for the time left.
  if (s.bytes_per_second > 0) {
    text += "  " + ByteText(uint64_t(s.bytes_per_second)) + "/s";
    // The subtraction is unsigned and would wrap if more bytes were taken up than found; that case
    // shows 0:00 left. For 2.7 GiB at 410 MiB/s the line shows 0:07.
    const uint64_t left =
        s.found_bytes > s.taken_bytes ? s.found_bytes - s.taken_bytes : 0;
    text += "  " + DurationText(double(left) / s.bytes_per_second) + " left";
  }
  if (!s.file_in_hand.empty()) text += "  " + VisibleText(s.file_in_hand);
  return text;
}

std::string RepairSummaryText(int32_t found, int32_t processed, bool stopped,
                              const RepairOutcome& outcome) {
  const char* end = outcome.EndWord(stopped);
  return "frg-recover: " + std::to_string(found) + " fragments found, " +
         std::to_string(processed) + " processed, " + end;
}

std::string SummaryDetails(const RepairOutcome& outcome,
                           const std::string& log_path) {
  std::string text =
      "  " + std::to_string(outcome.repaired) + " repaired, " +
      std::to_string(outcome.intact) + " intact, " +
      std::to_string(outcome.nothing_kept) + " with nothing to keep, " +
      std::to_string(outcome.failed) + " not recovered, " +
      std::to_string(outcome.folders_not_searched) + " folders not searched\n";
  // The partial copies' line is empty when none were removed, so no blank line appears. Error
  // lines follow, and the log's state comes last.
  return text + PartialsLine(outcome.partials_removed, "partial copies") +
         OutcomeLines(outcome, log_path);
}

}  // namespace frg::cli
