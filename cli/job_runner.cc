// The headless owner of one recovery job: start, watch, stop, report.
#include "cli/job_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/check_listing.h"
#include "cli/json_report.h"
#include "cli/progress_line.h"
#include "cli/progress_text.h"
#include "cli/report_path.h"
#include "cli/run_steps.h"
#include "cli/stop_signal.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "recovery/base/visible_text.h"
#include "recovery/repair/work_thread.h"

namespace frg::cli {

namespace {

// The worker holds a 1 MiB buffer; no worker when memory runs short.
std::unique_ptr<TWorkThread> CreateWorker() {
  try {
    return std::make_unique<TWorkThread>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The live line's figures, read from the worker's counters; the rate from
// the meter, which the samples of each reading feed.
ProgressSnapshot ReadProgress(const TWorkThread& worker, RateMeter& rate,
                              double seconds) {
  ProgressSnapshot snapshot;
  snapshot.found = worker.GetFoundCount();
  snapshot.processed = worker.GetProcessedCount();
  snapshot.found_bytes = worker.GetFoundBytes();
  snapshot.taken_bytes = worker.GetTakenUpBytes();
  if (snapshot.processed > 0) {
    rate.Add(seconds, snapshot.taken_bytes);
    snapshot.file_in_hand = worker.GetFileInHand();
  }
  snapshot.bytes_per_second = rate.BytesPerSecond();
  return snapshot;
}

// Polls the started worker until its thread has ended, by itself or after a
// stop that the user asked for.
StopAsked WatchJob(TWorkThread& worker, ProgressLine& line) {
  RateMeter rate;
  const auto start = std::chrono::steady_clock::now();
  WatchedJob watched;
  watched.thread = &worker;
  watched.request_stop = [&] { worker.RequestStop(); };
  watched.request_abandon = [&] { worker.RequestAbandon(); };
  watched.progress = [&] {
    const std::chrono::duration<double> since =
        std::chrono::steady_clock::now() - start;
    return ProgressText(ReadProgress(worker, rate, since.count()));
  };
  watched.stopping =
      "frg-recover: stopping after the file in hand (Ctrl-C again to stop at "
      "once)";
  watched.not_let_go =
      "frg-recover: the file in hand did not let go; its temporary copy is "
      "removed by the next run into this destination";
  const StopAsked asked = WatchUntilEnd(watched, line);
  worker.WaitFor();
  return asked;
}

// The exit status of a job that started and has ended.
int ExitStatusOf(const JobOutcome& outcome, bool stopped, bool check,
                 bool written) {
  if (stopped) return kExitStopped;
  if (!outcome.Clean() || !written) return kExitFailures;
  if (check && outcome.repaired + outcome.nothing_kept > 0) return kExitDamaged;
  return kExitCompleted;
}

// The end of a repair: the summary and the log's path, when there is one.
// 0 or the code of a failed write on standard output.
int ReportRepair(const JobOutcome& outcome, const std::string& log_path) {
  std::fputs(SummaryDetails(outcome, log_path).c_str(), stderr);
  std::fflush(stderr);
  return outcome.log_opened ? PrintLine(stdout, log_path) : 0;
}

// Sets the worker up for `options` and holds its destination: 0, or the
// exit status of a refusal, which it has printed.
int PrepareWorker(TWorkThread& worker, const JobRoots& roots,
                  const RunOptions& options) {
  if (worker.SetJob(roots.source, roots.dest) != 0)
    return Refuse(kMsgNoResources, "the job could not be set up");
  if (options.check) {
    worker.SetCheckOnly();
    return 0;
  }
  // Before anything is written: a destination that another run is writing
  // into is left alone.
  if (plat::FolderLock::IsHeld(worker.HoldDestination())) {
    std::fprintf(stderr, "%s\nDestination path: %s\n", kMsgDestinationBusy,
                 VisibleText(roots.dest).c_str());
    return kExitRefused;
  }
  return 0;
}

}  // namespace

int RunRecoveryJob(const JobRoots& roots, const RunOptions& options) {
  std::unique_ptr<TWorkThread> worker = CreateWorker();
  if (!worker)
    return Refuse(kMsgNoMemory, "there is not memory enough for the job");
  if (const int refused = PrepareWorker(*worker, roots, options))
    return refused;
  JsonReport report({options.check, roots.source, roots.dest,
                     plat::NowIso8601Utc()});
  if (!options.report.empty()) {
    if (const int refused = OpenReportOrRefuse(
            options.report, ReportPathRefusal(options.report, roots),
            [&](const std::string& path) { return report.Open(path); }))
      return refused;
    worker->AddReporter(&report);
  }
  CheckListing listing(stdout);
  if (options.check) worker->AddReporter(&listing);

  const auto start = std::chrono::steady_clock::now();
  InstallStopSignalHandlers();
  if (worker->StartRecovery() != 0) {
    worker.reset();
    return Refuse(kMsgNoResources,
                  "the system could not create the job's thread");
  }
  ProgressLine line(stderr);
  const bool stopped = WatchJob(*worker, line) != StopAsked::kNone;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  // The thread has ended: the outcome and the reporters are this thread's.
  const JobOutcome outcome = worker->GetOutcome();
  const int32_t found = worker->GetFoundCount();
  const int32_t processed = worker->GetProcessedCount();
  const uint64_t found_bytes = worker->GetFoundBytes();
  const uint64_t taken_bytes = worker->GetTakenUpBytes();
  const std::string log_path = worker->GetLogFileName();
  worker.reset();  // closes the log, lets the destination go
  report.Finish(outcome, found, found_bytes, taken_bytes, stopped, seconds);
  line.Finish(SummaryText(found, processed, stopped, outcome));
  int output_error = listing.error();
  const int last_error =
      options.check
          ? PrintLine(stdout, CheckSummary(outcome, found, stopped))
          : ReportRepair(outcome, log_path);
  if (output_error == 0) output_error = last_error;
  SayWhatWasNotWritten(output_error, options.report, report.error());
  return ExitStatusOf(outcome, stopped, options.check,
                      report.error() == 0 && output_error == 0);
}

}  // namespace frg::cli
