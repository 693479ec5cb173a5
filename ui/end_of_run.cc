// The end-of-run message of the main window.
#include "ui/end_of_run.h"

#include "platform/system_error.h"
#include "recovery/base/visible_text.h"
#include "recovery/job/failure_text.h"

namespace frg {

namespace {

std::string Times(int64_t times) {
  return std::to_string(times) + (times == 1 ? " time" : " times");
}

// Said after where the log is when a line of it could not be written, so
// that the system's reason is given whatever else kept the log from view.
std::string LineNotWritten(const RepairOutcome& outcome) {
  if (!outcome.log_opened || outcome.log_written) return "";
  return "\nA line of it could not be written (" +
         plat::ErrorCodeAndText(outcome.log_error) + ").";
}

std::string LogLine(LogNotShown why, const std::string& path,
                    const RepairOutcome& outcome) {
  const std::string log_path = VisibleText(path);
  switch (why) {
    case LogNotShown::kIncomplete:
      return "The log is incomplete: a line could not be written (" +
             plat::ErrorCodeAndText(outcome.log_error) + ").\n" + log_path;
    case LogNotShown::kNotWritten:
      return "No log was written: " + log_path + " could not be opened (" +
             plat::ErrorCodeAndText(outcome.log_error) + ").";
    case LogNotShown::kMissing:
      return "The log is missing: " + log_path + LineNotWritten(outcome);
    case LogNotShown::kNoOpener:
      return "No application could open the log. It is here:\n" + log_path +
             LineNotWritten(outcome);
  }
  return log_path;
}

// The system's reasons behind the files not recovered and the folders not
// searched, each with how often it came, as the log's lines give them.  A
// file too small to hold a header, and one for which memory ran out, fail
// without a system error: those are counted apart.
std::string Reasons(const RepairOutcome& outcome) {
  std::string text;
  int64_t with_code = 0;
  for (const auto& [code, times] : outcome.errors) {
    text += "\n  error " + FailureCodeAndText(code) + " (" + Times(times) + ")";
    with_code += times;
  }
  const int64_t without_code =
      int64_t{outcome.failed} + outcome.folders_not_searched - with_code;
  if (without_code > 0)
    text += "\n  no system error (a file too small, or no memory for it) (" +
            Times(without_code) + ")";
  return text.empty() ? text : "\nReasons:" + text;
}

}  // namespace

std::string EndOfRunMessage(LogNotShown why, const std::string& log_path,
                            const RepairOutcome& outcome, int32_t found,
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
  return text + Reasons(outcome);
}

}  // namespace frg
