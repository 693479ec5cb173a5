// The headless owner of one recovery job: start, watch, stop, report.
#include "cli/job_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "cli/check_listing.h"
#include "cli/json_report.h"
#include "cli/progress_line.h"
#include "cli/progress_text.h"
#include "cli/stop_signal.h"
#include "platform/system_error.h"
#include "recovery/work_thread.h"

namespace frg::cli {

namespace {

// The stop flag is looked at every tick, the status line redrawn every
// tenth: a stop is acted on at once, the terminal is not flooded.
constexpr std::chrono::milliseconds kTick{10};
constexpr int kTicksPerRedraw = 10;

// The worker holds a 1 MiB buffer; no worker when memory runs short.
std::unique_ptr<TWorkThread> CreateWorker() {
  try {
    return std::make_unique<TWorkThread>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int Refuse(const char* message, const char* why) {
  std::fprintf(stderr, "%s\nfrg-recover: %s\n", message, why);
  return kExitRefused;
}

// Polls the started worker until its thread has ended, by itself or after a
// stop that the user asked for.  True when it was stopped.
bool WatchJob(TWorkThread& worker, ProgressLine& line) {
  for (int tick = 0; !worker.IsFinished(); ++tick) {
    if (StopSignalReceived()) {
      worker.RequestStop();
      worker.WaitFor();
      return true;
    }
    if (tick % kTicksPerRedraw == 0)
      line.Show(
          ProgressText(worker.GetFoundCount(), worker.GetProcessedCount()));
    std::this_thread::sleep_for(kTick);
  }
  worker.WaitFor();
  return false;
}

// The exit status of a job that started and has ended.
int ExitStatusOf(const JobOutcome& outcome, bool stopped, bool check,
                 int report_error) {
  if (stopped) return kExitStopped;
  if (!outcome.Clean() || report_error != 0) return kExitFailures;
  if (check && outcome.repaired + outcome.nothing_kept > 0) return kExitDamaged;
  return kExitCompleted;
}

// The end of a repair: the summary and the log's path, when there is one.
void ReportRepair(const JobOutcome& outcome, const std::string& log_path) {
  std::fputs(SummaryDetails(outcome, log_path).c_str(), stderr);
  std::fflush(stderr);
  if (outcome.log_opened) {
    std::printf("%s\n", log_path.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int RunRecoveryJob(const JobRoots& roots, const RunOptions& options) {
  std::unique_ptr<TWorkThread> worker = CreateWorker();
  if (!worker)
    return Refuse(kMsgNoMemory, "there is not memory enough for the job");
  if (worker->SetJob(roots.source, roots.dest) < 0) {
    worker.reset();
    return Refuse(kMsgNoResources, "the job could not be set up");
  }
  if (options.check) worker->SetCheckOnly();
  JsonReport report(options.check);
  if (!options.report.empty()) {
    if (const int error = report.Open(options.report)) {
      std::fprintf(stderr, "frg-recover: cannot write the report %s (%s)\n",
                   options.report.c_str(),
                   plat::ErrorCodeAndText(error).c_str());
      return kExitRefused;
    }
    worker->AddReporter(&report);
  }
  CheckListing listing(stdout);
  if (options.check) worker->AddReporter(&listing);

  const auto start = std::chrono::steady_clock::now();
  if (!worker->StartRecovery()) {
    worker.reset();
    return Refuse(kMsgNoResources,
                  "the system could not create the job's thread");
  }
  ProgressLine line(stderr);
  const bool stopped = WatchJob(*worker, line);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  // The thread has ended: the outcome and the reporters are this thread's.
  const JobOutcome outcome = worker->GetOutcome();
  const int32_t found = worker->GetFoundCount();
  const int32_t processed = worker->GetProcessedCount();
  const std::string log_path = worker->GetLogFileName();
  worker.reset();  // closes the log
  report.Finish(outcome, found, stopped, seconds);
  line.Finish(SummaryText(found, processed, stopped, outcome));
  if (options.check) {
    std::printf("%s\n", CheckSummary(outcome, found, stopped).c_str());
    std::fflush(stdout);
  } else {
    ReportRepair(outcome, log_path);
  }
  if (report.error() != 0) {
    std::fprintf(stderr, "  report: %s is incomplete (%s)\n",
                 options.report.c_str(),
                 plat::ErrorCodeAndText(report.error()).c_str());
  }
  return ExitStatusOf(outcome, stopped, options.check, report.error());
}

}  // namespace frg::cli
