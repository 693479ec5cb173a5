// The pieces of the texts that frg-recover shows about every running job
// and at its end: the bar, byte sizes and times as people read them, the
// meter of the rate, and the summary's lines about errors and the log.
// Each job's own words are beside its run (repair_text.h, carve_text.h).
//
// Pure functions and a small meter of the rate; any thread (the meter: one
// at a time).
#ifndef FRG_CLI_PROGRESS_TEXT_H_
#define FRG_CLI_PROGRESS_TEXT_H_

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "recovery/job/job_outcome.h"

namespace frg::cli {

// processed * 100 / found, computed in 64 bits so that large counts do not
// overflow, truncated and held within 0..100; 0 while nothing was found.
int ProgressPercent(int32_t found, int32_t processed);

// "[#########.....]": `percent` (0..100) of a bar of 30 cells.
std::string ProgressBar(int percent);

// The percent right-aligned in four columns, e.g. "  7%".
std::string PercentField(int percent);

// "0:07", "12:30", "3:02:11".
std::string DurationText(double seconds);

// `bytes` as people read them: "512 B", "1.5 KiB", "1.2 GiB".
std::string ByteText(uint64_t bytes);

// The rate of the bytes taken up over the last few seconds.
class RateMeter {
 public:
  // A sample: the bytes taken up by `seconds` after the start.
  void Add(double seconds, uint64_t bytes);
  // Bytes per second over the samples kept; 0 until they span a second.
  double BytesPerSecond() const;

 private:
  std::deque<std::pair<double, uint64_t>> samples_;
};

// Lines of every summary, each indented and ended: the temporary files of
// a killed run that were removed ("" for none; `what` names them), the
// system's text for every error code seen and how often, and where the log
// is or why it is not whole.
std::string PartialsLine(int32_t removed, const char* what);
std::string ErrorCountLines(const std::map<int, int32_t>& errors);
std::string LogStateLine(const std::string& log_path, bool opened, bool written,
                         int error);
// The last two of these for `outcome`, whose log is at `log_path`.
std::string OutcomeLines(const JobOutcome& outcome,
                         const std::string& log_path);

}  // namespace frg::cli

#endif  // FRG_CLI_PROGRESS_TEXT_H_
