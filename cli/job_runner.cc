// The headless owner of one recovery job: start, watch, stop, report.
#include "cli/job_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "cli/progress_line.h"
#include "cli/progress_text.h"
#include "cli/stop_signal.h"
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
int ExitStatusOf(const JobOutcome& outcome, bool stopped) {
  if (stopped) return kExitStopped;
  return outcome.Clean() ? kExitCompleted : kExitFailures;
}

// Destroys the ended worker, which closes the log, then prints the summary
// and, when there is a log, its path.  The result is the exit status.
int FinishJob(std::unique_ptr<TWorkThread> worker, ProgressLine& line,
              bool stopped) {
  const JobOutcome outcome = worker->GetOutcome();
  const std::string summary = SummaryText(
      worker->GetFoundCount(), worker->GetProcessedCount(), stopped, outcome);
  const std::string log_path = worker->GetLogFileName();
  worker.reset();
  line.Finish(summary);
  std::fputs(SummaryDetails(outcome, log_path).c_str(), stderr);
  std::fflush(stderr);
  if (outcome.log_opened) {
    std::printf("%s\n", log_path.c_str());
    std::fflush(stdout);
  }
  return ExitStatusOf(outcome, stopped);
}

}  // namespace

int RunRecoveryJob(const JobRoots& roots) {
  std::unique_ptr<TWorkThread> worker = CreateWorker();
  if (!worker)
    return Refuse(kMsgNoMemory, "there is not memory enough for the job");
  if (worker->SetJob(roots.source, roots.dest) < 0) {
    worker.reset();
    return Refuse(kMsgNoResources, "the job could not be set up");
  }
  if (!worker->StartRecovery()) {
    worker.reset();
    return Refuse(kMsgNoResources,
                  "the system could not create the job's thread");
  }
  ProgressLine line(stderr);
  const bool stopped = WatchJob(*worker, line);
  return FinishJob(std::move(worker), line, stopped);
}

}  // namespace frg::cli
