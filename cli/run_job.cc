// RunJob: prepare, hold, report, start, watch, stop, end; the same for
// every kind of job.
#include "cli/run_job.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cli/progress_line.h"
#include "cli/stop_signal.h"
#include "platform/local_time.h"
#include "recovery/base/visible_text.h"
#include "recovery/job/exit_status.h"
#include "recovery/job/failure_text.h"
#include "recovery/job/job_start.h"
#include "recovery/job/refusals.h"

namespace frg::cli {

namespace {

// The stop flag is looked at every tick, the status line redrawn every
// tenth: a stop is acted on at once, the terminal is not flooded.  Between
// ticks the watch waits for the job's end, which wakes it at once.
constexpr std::chrono::milliseconds kTick{10};
constexpr int kTicksPerRedraw = 10;
// How long what is to be dropped at once may take to let go (a request
// stuck on a failing medium, say) before the program leaves it.
constexpr std::chrono::seconds kDropGrace{3};

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the user asked of the running job.
enum class StopAsked {
  kNone,
  kAfterFile,  // one Ctrl-C: stop after what is in hand
  kAtOnce,     // a second one: drop it as well
};

// Drops what is in hand.  A drop that takes longer than a grace time (a
// read stuck on a failing medium) leaves the program with the status of a
// stop: the temporary files that stay are removed by the next run into the
// destination.
void DropWhatIsInHand(Job& job, const RunMode& mode) {
  job.RequestAbandon();
  const auto deadline = Clock::now() + kDropGrace;
  while (!job.WaitForEnd(kTick)) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "%s\n", mode.stop_words.not_let_go);
      std::_Exit(kExitStopped);
    }
  }
}

// Polls the started job until its thread has ended, by itself or after a
// stop that the user asked for, redrawing `line` as it goes.
StopAsked WatchUntilEnd(Job& job, RunMode& mode, ProgressLine& line,
                        Clock::time_point start) {
  StopAsked asked = StopAsked::kNone;
  for (int tick = 0; !job.IsFinished(); ++tick) {
    const int signals = StopSignalCount();
    if (signals >= 1 && asked == StopAsked::kNone) {
      asked = StopAsked::kAfterFile;
      job.RequestStop();
      line.Interject(mode.stop_words.stopping);
    }
    if (signals >= 2 && asked == StopAsked::kAfterFile) {
      asked = StopAsked::kAtOnce;
      DropWhatIsInHand(job, mode);
      break;
    }
    if (tick % kTicksPerRedraw == 0 && line.is_live())
      line.Show(mode.Progress(SecondsSince(start)));
    if (job.WaitForEnd(kTick)) break;
  }
  job.WaitFor();
  return asked;
}

// Creates the report at `path` unless the mode refuses it there: 0, or
// the exit status of a refusal, which it has printed.
int OpenReport(JsonReport& report, const std::string& path,
               const RunMode& mode) {
  const std::string refusal = mode.ReportRefusal(path);
  if (!refusal.empty()) {
    std::fprintf(stderr, "frg-recover: the report %s %s; nothing written\n",
                 VisibleText(path).c_str(), VisibleText(refusal).c_str());
    return kExitRefused;
  }
  if (const int error = report.Open(path)) {
    std::fprintf(stderr, "frg-recover: cannot write the report %s (%s)\n",
                 VisibleText(path).c_str(), FailureCodeAndText(error).c_str());
    return kExitRefused;
  }
  return 0;
}

// Says on standard error what could not be written at the end of a run:
// standard output (`output_error`) and the report at `report_path`
// (`report_error`); 0 for what was written whole.
void SayWhatWasNotWritten(int output_error, const std::string& report_path,
                          int report_error) {
  if (output_error != 0)
    std::fprintf(stderr,
                 "  output: standard output could not be written (%s)\n",
                 FailureCodeAndText(output_error).c_str());
  if (report_error != 0)
    std::fprintf(stderr, "  report: %s is incomplete (%s)\n",
                 VisibleText(report_path).c_str(),
                 FailureCodeAndText(report_error).c_str());
}

// The end of a job whose thread has ended: the report's summary, the
// summary on standard error and the result on standard output, then what
// could not be written; the exit status.
int EndOfRun(const RunMode& mode, const JobOutcome& outcome,
             const std::string& log_path, bool stopped, JsonReport& report,
             const std::string& report_path, ProgressLine& line) {
  line.Finish(mode.SummaryLine(stopped));
  std::fputs(mode.SummaryDetails(log_path).c_str(), stderr);
  std::fflush(stderr);
  int output_error = mode.ListingError();
  const std::string result = mode.ResultLine(log_path, stopped);
  const int result_error = result.empty() ? 0 : PrintPathLine(stdout, result);
  if (output_error == 0) output_error = result_error;
  SayWhatWasNotWritten(output_error, report_path, report.error());
  return ExitStatusOf(outcome, stopped,
                      report.error() == 0 && output_error == 0);
}

}  // namespace

int RunJob(RunMode& mode, const std::string& report_path, bool flushes,
           int threads) {
  Job* const job = mode.MakeJob();
  if (job == nullptr) return PrintRefusal(NoMemoryRefusal());
  job->SetFlushes(flushes);
  job->SetThreads(threads);
  if (const int refused = mode.Prepare()) return refused;
  if (const Refusal refusal = ClaimJob(*job); refusal.refused())
    return PrintRefusal(refusal);
  if (const int refused = mode.Admit()) return refused;
  JsonReport report;
  if (!report_path.empty()) {
    if (const int refused = OpenReport(report, report_path, mode))
      return refused;
    plat::FileId id;
    if (report.Identity(&id) == 0) job->NoteOwnFile(id);
    mode.ReportTo(report);
  }

  const auto start = Clock::now();
  const std::string started = plat::NowIso8601Utc();
  InstallStopSignalHandlers();
  if (const Refusal refusal = LaunchJob(*job); refusal.refused())
    return PrintRefusal(refusal);
  ProgressLine line(stderr);
  const bool stopped =
      WatchUntilEnd(*job, mode, line, start) != StopAsked::kNone;
  const double seconds = SecondsSince(start);

  // The thread has ended: the outcome and the reporters are this thread's.
  const JobOutcome outcome = job->GetJobOutcome();
  const std::string log_path = job->GetLogFileName();
  mode.Ended();  // closes the log, lets the destination go
  report.Finish(mode.Name(), mode.SummaryFields(started),
                outcome.partials_removed, stopped, seconds);
  // What the job wrote is durable already (job.h); the report is made so
  // before the end is told.
  if (flushes) report.MakeDurable();
  return EndOfRun(mode, outcome, log_path, stopped, report, report_path, line);
}

int PrintRefusal(const Refusal& refusal) {
  std::fprintf(stderr, "%s\n", refusal.text.c_str());
  if (refusal.at_fault != AtFault::kNone)
    std::fprintf(stderr, "%s: %s\n", AtFaultLabel(refusal.at_fault),
                 refusal.path.empty() ? "(none given)"
                                      : VisibleText(refusal.path).c_str());
  if (!refusal.detail.empty())
    std::fprintf(stderr, "frg-recover: %s\n",
                 VisibleText(refusal.detail).c_str());
  return kExitRefused;
}

}  // namespace frg::cli
