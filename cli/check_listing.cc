// CheckListing: the lines of a check on standard output.
#include "cli/check_listing.h"

#include <algorithm>
#include <cerrno>

#include "cli/progress_line.h"
#include "platform/paths.h"
#include "recovery/job/failure_text.h"

namespace frg::cli {

namespace {

// The path with "/" between folders, bytes unchanged.
std::string Slashed(std::string path) {
  // Where the separator is already '/', the path passes untouched, so a backslash in a POSIX file
  // name stays part of the name.
  if (plat::kPathSeparator != '/')
    std::replace(path.begin(), path.end(), plat::kPathSeparator, '/');
  return path;
}

}  // namespace

std::string CheckLine(const std::string& relative_path,
                      const SalvageOutcome& outcome) {
  const std::string path = Slashed(relative_path) + ": ";
  switch (outcome.result) {
    case SalvageResult::kIntact:
      return "";
    case SalvageResult::kRepaired:
      return path + "repairable, " + std::to_string(outcome.kept_frames) +
             " frames, " + std::to_string(outcome.kept_bytes) + " bytes";
    case SalvageResult::kNothingKept:
      return path + "unrecoverable, damaged with nothing to keep";
    case SalvageResult::kFailed:
      // With has_error set, the system's code explains the failure; otherwise the line carries the
      // outcome's own message.
      if (outcome.has_error)
        return path + "failed, could not be read (" +
               FailureCodeAndText(outcome.error) + ")";
      return path + "failed, " + outcome.message;
    // Leaves the switch for the empty return below, which FileDone takes as no line, so an
    // abandoned file goes unlisted like an intact one.
    case SalvageResult::kAbandoned:
      break;
  }
  return "";
}

// `found` comes from the caller, apart from the outcome's counts, and abandoned files are not
// counted here, so the figures need not add up to it.
std::string CheckSummary(const RepairOutcome& outcome, int32_t found,
                         bool stopped) {
  return std::string(stopped ? "check stopped: " : "check: ") +
         std::to_string(found) + " fragment files, " +
         std::to_string(outcome.intact) + " intact, " +
         std::to_string(outcome.repaired) + " repairable, " +
         std::to_string(outcome.nothing_kept) + " unrecoverable, " +
         std::to_string(outcome.failed) + " failed, " +
         std::to_string(outcome.folders_not_searched) + " folders not searched";
}

void CheckListing::FileDone(const std::string& relative_path,
                            const SalvageOutcome& outcome) {
  const std::string line = CheckLine(relative_path, outcome);
  if (!line.empty()) Print(line);
}

void CheckListing::FolderNotSearched(const std::string& relative_path,
                                     int error) {
  // An empty path is the source root itself, shown as "./" so that the line does not begin with a
  // bare colon.
  const std::string path =
      relative_path.empty() ? std::string("./") : Slashed(relative_path);
  Print(path + ": folder not searched (" + FailureCodeAndText(error) + ")");
}

void CheckListing::Print(const std::string& line) {
  const int error = PrintLine(out_, line);
  // Keeps the first failure: later lines are still tried, and a success among them does not clear
  // the code.
  if (error_ == 0) error_ = error;
}

}  // namespace frg::cli
