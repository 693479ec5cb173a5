// JsonReport: the report that --report writes, one JSON object per line
// (JSON Lines), for scripts.
//
// One line per fragment file taken up and per folder that could not be
// searched, written as the job goes, each line whole and handed to the
// system before the next, so that a stopped run (or a killed one) still
// leaves a valid file of what was done; then one summary line.  Paths are
// relative to the source root with "/" between folders; every text is
// escaped as report_text.h says.  The objects:
//
//   {"type":"file","path":P,"size":N,"state":S,"kept_frames":N,
//    "found_signatures":N,"kept_bytes":N,"fresh_header":B,
//    "message":T|null,"error":{"code":N,"text":T}|null}
//   {"type":"folder","path":P,"state":"not_searched",
//    "error":{"code":N,"text":T}}
//   {"type":"summary","mode":"check"|"repair","version":T,"source":T,
//    "destination":T|null,"started":T,"found":N,"bytes_found":N,
//    "bytes_taken_up":N,"intact":N,"repaired":N,"repairable":N,
//    "unrecoverable":N,"failed":N,"folders_not_searched":N,
//    "partials_removed":N,"stopped":B,"seconds":X}
// ("started" is the start in ISO 8601, UTC.)
//
// S is "intact", "repaired" (a repair wrote a copy), "repairable" (a check
// found frames to keep), "unrecoverable" or "failed".
//
// The file and folder lines come from the worker thread while the job runs
// (JobReporter); the owner writes the summary after the thread has ended.
#ifndef FRG_CLI_JSON_REPORT_H_
#define FRG_CLI_JSON_REPORT_H_

#include <cstdint>
#include <string>
#include <utility>

#include "cli/json_lines.h"
#include "recovery/repair/work_thread.h"

namespace frg::cli {

// What the summary says of the run beside the outcome.
struct RunFacts {
  bool check = false;       // a check, whose kept frames are "repairable"
  std::string source;       // the roots, full
  std::string destination;  // "" for a check
  std::string started;      // ISO 8601, UTC
};

class JsonReport final : public JobReporter {
 public:
  explicit JsonReport(RunFacts facts) : facts_(std::move(facts)) {}

  // Creates `path`, replacing a file of that name.  0 or the system's code.
  int Open(const std::string& path) { return lines_.Open(path); }

  void FileDone(const std::string& relative_path,
                const SalvageOutcome& outcome) override;
  void FolderNotSearched(const std::string& relative_path, int error) override;
  // The last line, once the job has ended: its outcome, the fragment files
  // found and their bytes, the bytes taken up, whether it was stopped and
  // how long it ran.
  void Finish(const JobOutcome& outcome, int32_t found, uint64_t found_bytes,
              uint64_t taken_bytes, bool stopped, double seconds);

  // The system's code of the first line that could not be written whole;
  // 0 while none failed.
  int error() const { return lines_.error(); }

 private:
  const RunFacts facts_;
  JsonLinesFile lines_;
};

// The report's name for what became of a file.
const char* StateName(SalvageResult result, bool check);

}  // namespace frg::cli

#endif  // FRG_CLI_JSON_REPORT_H_
