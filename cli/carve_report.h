// CarveReport: the report that --report writes for a carve, one JSON
// object per line (JSON Lines), for scripts.
//
// One line per file that a run became (or failed to become), per stretch
// of the image that could not be read and per file header passed over,
// written as the carve goes, each line whole and handed to the system
// before the next, so that a stopped run still leaves a valid file of what
// was done; then one summary line.  Texts are escaped as report_text.h
// says.  The objects:
//
//   {"type":"carved"|"orphan","offset":N,"length":N,"frames":N,
//    "generation":1|3|null,"path":P,"size":N,"state":"written"|"failed",
//    "message":T,"error":{"code":N,"text":T}|null}
//   {"type":"unreadable","offset":N,"length":N,"error":{"code":N,"text":T}}
//   {"type":"passed_over","offset":N}
//   {"type":"summary","mode":"carve","version":T,"image":P,
//    "destination":P,"started":T,"image_size":N,
//    "bytes_scanned":N,"bytes_unreadable":N,"carved":N,"orphans":N,
//    "failed":N,"passed_over":N,"partials_removed":N,"stopped":B,
//    "seconds":X}
//
// "started" is the start in ISO 8601, UTC.  `length` is the bytes of the image that the file holds from `offset`
// on; `size` the file's own size (an orphan file's fresh header adds 56);
// `path` is below the destination with "/" between folders.
//
// The file lines come from the worker thread while the carve runs
// (CarveReporter); the owner writes the summary after the thread has
// ended.
#ifndef FRG_CLI_CARVE_REPORT_H_
#define FRG_CLI_CARVE_REPORT_H_

#include <cstdint>
#include <string>

#include "cli/json_lines.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/carve_roots.h"

namespace frg::cli {

class CarveReport final : public CarveReporter {
 public:
  // Creates `path`, replacing a file of that name.  0 or the system's code.
  int Open(const std::string& path) { return lines_.Open(path); }

  void FileCarved(const CarvedFile& file) override;
  void Unreadable(uint64_t offset, uint64_t length, int error) override;
  void HeaderPassedOver(uint64_t offset) override;
  // The last line, once the carve has ended.
  void Finish(const CarveRoots& roots, const std::string& started,
              const CarveJobOutcome& outcome, bool stopped, double seconds);

  // The system's code of the first line that could not be written whole;
  // 0 while none failed.
  int error() const { return lines_.error(); }

 private:
  JsonLinesFile lines_;
};

}  // namespace frg::cli

#endif  // FRG_CLI_CARVE_REPORT_H_
