// CheckListing: what a check prints on standard output for people and
// simple scripts: one line for each fragment file that is not intact and
// for each folder that could not be searched, as the check goes, then one
// summary line.  Paths are relative to the source root with "/" between
// folders, as the file system gives their bytes.
//
//   X/c.FRG: repairable, 2 frames, 133972 bytes
//   X/d.FRG: unrecoverable, damaged with nothing to keep
//   X/e.FRG: failed, could not be read (5: Input/output error)
//   X/f.FRG: failed, File size(30) too smal - NO RECOVERY
//   locked/: folder not searched (13: Permission denied)
//   check: 6 fragment files, 1 intact, 1 repairable, 1 unrecoverable,
//     2 failed, 1 folders not searched          (one line)
//
// Names are written as VisibleText shows them (visible_text.h), so a name
// cannot write lines of its own or drive the terminal.  A line that cannot
// be written (a full disk, a closed pipe) is noted for the owner, who
// reports it.
//
// The file and folder lines come from the worker thread while the check
// runs (JobReporter); the owner prints the summary after it has ended.
#ifndef FRG_CLI_CHECK_LISTING_H_
#define FRG_CLI_CHECK_LISTING_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "recovery/repair/repair_job.h"

namespace frg::cli {

class CheckListing final : public JobReporter {
 public:
  explicit CheckListing(std::FILE* out) : out_(out) {}

  void FileDone(const std::string& relative_path,
                const SalvageOutcome& outcome) override;
  void FolderNotSearched(const std::string& relative_path, int error) override;

  // The system's code of the first line that could not be written; 0
  // while none failed.  For the owner, once the thread has ended.
  int error() const { return error_; }

 private:
  void Print(const std::string& line);

  std::FILE* const out_;
  int error_ = 0;
};

// The line for one file; "" for an intact one.
std::string CheckLine(const std::string& relative_path,
                      const SalvageOutcome& outcome);

// The summary line of a check.
std::string CheckSummary(const RepairOutcome& outcome, int32_t found,
                         bool stopped);

}  // namespace frg::cli

#endif  // FRG_CLI_CHECK_LISTING_H_
