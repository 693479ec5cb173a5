// The status and summary texts of frg-recover.
#include "cli/progress_text.h"

#include <algorithm>

#include "recovery/visible_text.h"

namespace frg::cli {

namespace {

constexpr int kBarWidth = 30;

// "[#########.....]": the filled share of kBarWidth cells.
std::string Bar(int percent) {
  const int filled = percent * kBarWidth / 100;
  std::string bar = "[";
  bar.append(size_t(filled), '#').append(size_t(kBarWidth - filled), '.');
  bar += ']';
  return bar;
}

// The percent right-aligned in four columns, e.g. "  7%".
std::string PercentField(int percent) {
  std::string digits = std::to_string(percent) + "%";
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, ' ') + digits;
}

}  // namespace

int ProgressPercent(int32_t found, int32_t processed) {
  if (found <= 0) return 0;
  const int64_t percent = int64_t{processed} * 100 / int64_t{found};
  return int(std::clamp<int64_t>(percent, 0, 100));
}

std::string ProgressText(int32_t found, int32_t processed) {
  if (processed <= 0)
    return "collecting source tree: found " + std::to_string(found);
  const int percent = ProgressPercent(found, processed);
  return Bar(percent) + " " + PercentField(percent) + "  found " +
         std::to_string(found) + ", processed " + std::to_string(processed);
}

std::string SummaryText(int32_t found, int32_t processed, bool stopped,
                        const JobOutcome& outcome) {
  const char* end = stopped              ? "stopped"
                    : !outcome.completed ? "ended early"
                    : outcome.Clean()    ? "completed"
                                         : "completed with failures";
  return "frg-recover: " + std::to_string(found) + " fragments found, " +
         std::to_string(processed) + " processed, " + end;
}

std::string SummaryDetails(const JobOutcome& outcome,
                           const std::string& log_path) {
  std::string text =
      "  " + std::to_string(outcome.repaired) + " repaired, " +
      std::to_string(outcome.intact) + " intact, " +
      std::to_string(outcome.nothing_kept) + " with nothing to keep, " +
      std::to_string(outcome.failed) + " not recovered, " +
      std::to_string(outcome.folders_not_searched) + " folders not searched\n";
  if (outcome.partials_removed > 0)
    text += "  " + std::to_string(outcome.partials_removed) +
            " partial copies left by an earlier run that did not end were "
            "removed\n";
  for (const auto& [code, times] : outcome.errors)
    text += "  error " + FailureCodeAndText(code) + " (" +
            std::to_string(times) + (times == 1 ? " time" : " times") + ")\n";
  const std::string log = VisibleText(log_path);
  if (outcome.log_written) {
    text += "  log: " + log + "\n";
  } else if (!outcome.log_opened) {
    text += "  log: not written, " + log + " could not be opened (" +
            FailureCodeAndText(outcome.log_error) + ")\n";
  } else {
    text += "  log: " + log + " is incomplete, a line could not be written (" +
            FailureCodeAndText(outcome.log_error) + ")\n";
  }
  return text;
}

}  // namespace frg::cli
