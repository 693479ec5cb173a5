// The headless owner of one carve: prepare, start, watch, stop, report.
#include "cli/carve_runner.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

#include "cli/carve_report.h"
#include "cli/carve_text.h"
#include "cli/check_listing.h"
#include "cli/job_runner.h"
#include "cli/progress_line.h"
#include "cli/report_path.h"
#include "cli/run_steps.h"
#include "cli/stop_signal.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "recovery/carve/carve_job.h"
#include "recovery/repair/file_salvage.h"
#include "recovery/repair/repair_roots.h"
#include "recovery/base/visible_text.h"
#include "recovery/repair/work_thread.h"

namespace frg::cli {

namespace {

// Runs one carve from creating the job to the exit status. RunCarveJob makes the job, has
// PrepareJob open the image and take the destination, attaches the report if one is wanted, and
// starts the thread. WatchJob then polls the job's counters and passes on stop requests until the
// thread has ended. Only after that are the outcome and log path copied out, the job destroyed and
// the summaries written.
std::unique_ptr<CarveJob> CreateJob() {
  try {
    return std::make_unique<CarveJob>();
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a null pointer here, which the caller turns into a refusal
    // with a message.
    return nullptr;
  }
}

// Opens the image and holds the destination: 0, or the exit status of a
// refusal, which it has printed.
int PrepareJob(CarveJob& job, const CarveRoots& roots) {
  // The roots must be set first, because OpenImage and HoldDestination take no paths of their own.
  job.SetJob(roots.image, roots.dest);
  if (const int error = job.OpenImage()) {
    std::fprintf(stderr, "frg-recover: cannot read the image %s (%s)\n",
                 VisibleText(roots.image).c_str(),
                 FailureCodeAndText(error).c_str());
    return kExitRefused;
  }
  if (plat::FolderLock::IsHeld(job.HoldDestination())) {
    std::fprintf(stderr, "%s\nDestination path: %s\n", kMsgDestinationBusy,
                 VisibleText(roots.dest).c_str());
    return kExitRefused;
  }
  return 0;
}

// Polls the started job until its thread has ended; true when the user
// asked it to stop.
bool WatchJob(CarveJob& job, ProgressLine& line) {
  WatchedJob watched;
  watched.thread = &job;
  // The lambdas capture `job` by reference, which holds because `watched` is used only within this
  // call.
  watched.request_stop = [&] { job.RequestStop(); };
  watched.request_abandon = [&] { job.RequestAbandon(); };
  watched.progress = [&] {
    return CarveProgressText(job.GetBytesScanned(), job.GetImageSize(),
                             job.GetCarvedCount(), job.GetOrphanCount());
  };
  watched.stopping =
      "frg-recover: stopping after the files in hand (Ctrl-C again to stop at "
      "once)";
  watched.not_let_go =
      "frg-recover: the files in hand did not let go; their temporary files "
      "are removed by the next run into this destination";
  const StopAsked asked = WatchUntilEnd(watched, line);
  // Waiting here lets the caller read the outcome and destroy the job without the worker still
  // running.
  job.WaitFor();
  // A first and a second request to stop both count as stopped.
  return asked != StopAsked::kNone;
}

}  // namespace

int RunCarveJob(const CarveRoots& roots, const std::string& report_path) {
  std::unique_ptr<CarveJob> job = CreateJob();
  if (!job)
    return Refuse(kMsgNoMemory, "there is not memory enough for the job");
  // This comes before the report is opened, so a refused image or a busy destination leaves an
  // existing report of that name as it was.
  if (const int refused = PrepareJob(*job, roots)) return refused;
  CarveReport report;
  if (!report_path.empty()) {
    if (const int refused = OpenReportOrRefuse(
            report_path, CarveReportPathRefusal(report_path, roots),
            [&](const std::string& path) { return report.Open(path); }))
      return refused;
    // The job keeps a pointer to `report`, so it is attached before the thread starts and must
    // outlive the carve.
    job->AddReporter(&report);
  }

  // The steady clock measures the duration, so a change of the system's time cannot distort it;
  // the wall clock time serves only as the report's start time.
  const auto start = std::chrono::steady_clock::now();
  const std::string started = plat::NowIso8601Utc();
  // Installed before the thread starts, so that a Ctrl-C right after the start already counts as a
  // request to stop.
  InstallStopSignalHandlers();
  if (job->StartCarve() != 0) {
    job.reset();
    return Refuse(kMsgNoResources,
                  "the system could not create the job's thread");
  }
  ProgressLine line(stderr);
  const bool stopped = WatchJob(*job, line);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();

  // The thread has ended: the outcome and the report are this thread's.
  const CarveJobOutcome outcome = job->GetOutcome();
  const std::string log_path = job->GetLogFileName();
  job.reset();  // closes the log and the image, lets the destination go
  report.Finish(roots, started, outcome, stopped, seconds);
  line.Finish(CarveSummaryText(outcome, stopped));
  std::fputs(CarveSummaryDetails(outcome, log_path).c_str(), stderr);
  std::fflush(stderr);
  const int output_error = outcome.log_opened ? PrintLine(stdout, log_path) : 0;
  SayWhatWasNotWritten(output_error, report_path, report.error());
  // Stopping outranks failures: a stopped carve that also failed to write a file still returns
  // kExitStopped.
  if (stopped) return kExitStopped;
  if (!outcome.Clean() || report.error() != 0 || output_error != 0)
    return kExitFailures;
  return kExitCompleted;
}

}  // namespace frg::cli
