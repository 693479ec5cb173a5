// RunJob: the headless owner of one job of any kind, frg-recover's one
// driver for a repair, a check and a carve.
//
// The kinds differ only in what they hand the driver (a RunMode: the job
// made and set up on checked roots, where its report may go and what goes
// into it, the live line, the summary's words); the driver runs each the
// same way:
//   1. the job made (no memory: refused) and set up (RunMode::Prepare);
//   2. and 3. claimed (job/job_start.h): its destination held, unless it
//      writes nothing (another run holds it: refused), and its thread
//      made, held (the system gives none: refused); then what the earlier
//      runs in the held destination allow it (RunMode::Admit), which no
//      other run can change meanwhile;
//   4. the report opened when one is asked for (a path that could destroy
//      or mislead, or one that cannot be created: refused);
//   5. Ctrl-C and SIGTERM routed to the stop, and the job started;
//   6. watched until its thread has ended, by itself or after a stop that
//      the user asked for: the first Ctrl-C finishes what is in hand and
//      starts nothing new, the second drops it (stop_signal.h);
//   7. the end: the report's summary, the summary on standard error, the
//      result on standard output, what could not be written, and the exit
//      status (job/job_outcome.h).
// A refusal prints why and writes nothing: the report is not created or
// emptied, the log not opened, before the job's thread exists.  The driver
// itself writes no file but the report: the destination and the log are the
// job's.
//
// Main thread only; the job runs on its own thread.
#ifndef FRG_CLI_RUN_JOB_H_
#define FRG_CLI_RUN_JOB_H_

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/json_report.h"
#include "recovery/job/job.h"
#include "recovery/job/job_outcome.h"
#include "recovery/job/refusal.h"

namespace frg::cli {

// What the driver says when the user stops a job of a kind: at the first
// Ctrl-C, and when what is in hand does not let go after the second.
struct StopWords {
  const char* stopping;
  const char* not_let_go;
};

// What a kind of job hands the driver.
class RunMode {
 public:
  explicit RunMode(const StopWords& words) : stop_words(words) {}
  virtual ~RunMode() = default;

  const StopWords stop_words;

  // The report's name of the kind: "repair", "check", "carve".
  virtual const char* Name() const = 0;
  // Makes the job; null when there is not memory enough for it.
  virtual Job* MakeJob() = 0;
  // Sets the job up before anything is written: 0, or the exit status of
  // a refusal, which it has printed.
  virtual int Prepare() = 0;
  // Once the job's destination is held for it, and before anything is
  // written: what the earlier runs there (their log, their files) allow
  // the job.  0, or the exit status of a refusal, which it has printed.
  virtual int Admit() { return 0; }
  // Whether the job writes into its destination, and so holds it.
  virtual bool WritesDestination() const = 0;
  // Why the report may not be written at `path` ("lies in the source
  // tree"); "" when it may.
  virtual std::string ReportRefusal(const std::string& path) const = 0;
  // Lets the job tell `report` what became of each thing it takes up.
  virtual void ReportTo(JsonReport& report) = 0;

  // The live line, `seconds` after the start.
  virtual std::string Progress(double seconds) = 0;

  // Once the thread has ended: takes what the summary needs from the job
  // and lets the job go (its log closed, its destination no longer held).
  virtual void Ended() = 0;
  // The report's summary fields of this kind (json_report.h), the first
  // line of the summary on standard error, the lines after it, and the
  // line for standard output ("" for none), which holds no name but the
  // log's path, written exactly for a script unless it is a terminal.  The
  // job's log is at `log_path` ("" when it has none).
  virtual Json SummaryFields(const std::string& started) const = 0;
  virtual std::string SummaryLine(bool stopped) const = 0;
  virtual std::string SummaryDetails(const std::string& log_path) const = 0;
  virtual std::string ResultLine(const std::string& log_path,
                                 bool stopped) const = 0;
  // The system's code of the first line of its own listing that could not
  // be written; 0 while none failed.
  virtual int ListingError() const { return 0; }
};

// Makes a job of kind J into `slot`: the job, or null when there is not
// memory enough for it.
template <class J>
J* MakeJobIn(std::unique_ptr<J>& slot) {
  try {
    slot = std::make_unique<J>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return slot.get();
}

// Runs the job of `mode`, writing the JSON Lines report to `report_path`
// unless it is "".  The result is the exit status.
// `flushes` false: a scratch destination, whose files and report are not
// waited for on the disk (Job::SetFlushes); `threads` as Job::SetThreads
// (0: a second where a processor is free).
int RunJob(RunMode& mode, const std::string& report_path, bool flushes,
           int threads = 0);

// Prints a refusal on standard error: its text, the path it is about
// ("Destination path: ..."), and what was found there ("frg-recover:
// ..."); the exit status of a refusal.
int PrintRefusal(const Refusal& refusal);

}  // namespace frg::cli

#endif  // FRG_CLI_RUN_JOB_H_
