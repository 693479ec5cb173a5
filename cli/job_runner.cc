// The headless owner of one recovery job: start, watch, stop, report.
#include "cli/job_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "cli/check_listing.h"
#include "cli/json_report.h"
#include "cli/progress_line.h"
#include "cli/progress_text.h"
#include "cli/report_path.h"
#include "cli/stop_signal.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "recovery/visible_text.h"
#include "recovery/work_thread.h"

namespace frg::cli {

namespace {

// The stop flag is looked at every tick, the status line redrawn every
// tenth: a stop is acted on at once, the terminal is not flooded.
constexpr std::chrono::milliseconds kTick{10};
constexpr int kTicksPerRedraw = 10;
// How long a file that is to be dropped at once may take to let go (a
// request stuck on a failing medium, say) before the program leaves it.
constexpr std::chrono::seconds kDropGrace{3};

// What the user asked of the running job.
enum class StopAsked {
  kNone,
  kAfterFile,  // one Ctrl-C: stop after the file in hand
  kAtOnce,     // a second one: drop the file in hand as well
};

// The worker holds a 1 MiB buffer; no worker when memory runs short.
std::unique_ptr<TWorkThread> CreateWorker() {
  try {
    return std::make_unique<TWorkThread>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int Refuse(const char* message, const std::string& why) {
  std::fprintf(stderr, "%s\nfrg-recover: %s\n", message,
               VisibleText(why).c_str());
  return kExitRefused;
}

// Asks a worker that was told to drop its file to end, and leaves the
// program when it does not within the grace time: the temporary copy that
// then stays is removed by the next run into the destination.
void DropFileInHand(TWorkThread& worker) {
  worker.RequestAbandon();
  const auto deadline = std::chrono::steady_clock::now() + kDropGrace;
  while (!worker.IsFinished()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fputs(
          "frg-recover: the file in hand did not let go; its temporary copy "
          "is removed by the next run into this destination\n",
          stderr);
      std::_Exit(kExitStopped);
    }
    std::this_thread::sleep_for(kTick);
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
  StopAsked asked = StopAsked::kNone;
  RateMeter rate;
  const auto start = std::chrono::steady_clock::now();
  for (int tick = 0; !worker.IsFinished(); ++tick) {
    const int signals = StopSignalCount();
    if (signals >= 1 && asked == StopAsked::kNone) {
      asked = StopAsked::kAfterFile;
      worker.RequestStop();
      line.Interject(
          "frg-recover: stopping after the file in hand (Ctrl-C again to "
          "stop at once)");
    }
    if (signals >= 2 && asked == StopAsked::kAfterFile) {
      asked = StopAsked::kAtOnce;
      DropFileInHand(worker);
      break;
    }
    if (tick % kTicksPerRedraw == 0 && line.is_live()) {
      const std::chrono::duration<double> since =
          std::chrono::steady_clock::now() - start;
      line.Show(ProgressText(ReadProgress(worker, rate, since.count())));
    }
    std::this_thread::sleep_for(kTick);
  }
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

// Creates the report when one was asked for: 0, or the exit status of a
// refusal, which it has printed.
int OpenReport(JsonReport& report, const JobRoots& roots,
               const std::string& path) {
  if (path.empty()) return 0;
  const std::string refusal = ReportPathRefusal(path, roots);
  if (!refusal.empty()) {
    std::fprintf(stderr, "frg-recover: the report %s %s; nothing written\n",
                 VisibleText(path).c_str(), refusal.c_str());
    return kExitRefused;
  }
  if (const int error = report.Open(path)) {
    std::fprintf(stderr, "frg-recover: cannot write the report %s (%s)\n",
                 VisibleText(path).c_str(), FailureCodeAndText(error).c_str());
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
  if (const int refused = OpenReport(report, roots, options.report))
    return refused;
  if (!options.report.empty()) worker->AddReporter(&report);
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
  if (output_error != 0)
    std::fprintf(stderr, "  output: standard output could not be written (%s)\n",
                 FailureCodeAndText(output_error).c_str());
  if (report.error() != 0) {
    std::fprintf(stderr, "  report: %s is incomplete (%s)\n",
                 VisibleText(options.report).c_str(),
                 FailureCodeAndText(report.error()).c_str());
  }
  return ExitStatusOf(outcome, stopped, options.check,
                      report.error() == 0 && output_error == 0);
}

}  // namespace frg::cli
