// The end-of-run message of the main window.
#include "ui/end_of_run.h"

#include "recovery/file_salvage.h"
#include "recovery/visible_text.h"

namespace frg {

namespace {

std::string LogLine(LogNotShown why, const std::string& path,
                    const JobOutcome& outcome) {
  const std::string log_path = VisibleText(path);
  switch (why) {
    case LogNotShown::kIncomplete:
      return "The log is incomplete: a line could not be written (" +
             FailureCodeAndText(outcome.log_error) + ").\n" + log_path;
    case LogNotShown::kNotWritten:
      return "No log was written: " + log_path + " could not be opened (" +
             FailureCodeAndText(outcome.log_error) + ").";
    case LogNotShown::kMissing:
      return "The log is missing: " + log_path;
    case LogNotShown::kNoOpener:
      return "No application could open the log. It is here:\n" + log_path;
  }
  return log_path;
}

}  // namespace

std::string EndOfRunMessage(LogNotShown why, const std::string& log_path,
                            const JobOutcome& outcome, int32_t found,
                            int32_t processed) {
  std::string text = outcome.completed ? "The recovery has ended.\n\n"
                                       : "The recovery ended early.\n\n";
  text += LogLine(why, log_path, outcome) + "\n\n";
  text += "Fragment files found: " + std::to_string(found) +
          ", taken up: " + std::to_string(processed) + "\n";
  text += "Repaired: " + std::to_string(outcome.repaired) +
          ", intact: " + std::to_string(outcome.intact) +
          ", nothing to keep: " + std::to_string(outcome.nothing_kept) +
          ", not recovered: " + std::to_string(outcome.failed) + "\n";
  text +=
      "Folders not searched: " + std::to_string(outcome.folders_not_searched);
  return text;
}

}  // namespace frg
