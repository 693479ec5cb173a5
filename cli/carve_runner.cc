// The headless owner of one carve: prepare, start, watch, stop, report.
#include "cli/carve_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "cli/carve_report.h"
#include "cli/carve_text.h"
#include "cli/check_listing.h"
#include "cli/job_runner.h"
#include "cli/progress_line.h"
#include "cli/report_path.h"
#include "cli/stop_signal.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "recovery/carve_job.h"
#include "recovery/file_salvage.h"
#include "recovery/job_roots.h"
#include "recovery/visible_text.h"
#include "recovery/work_thread.h"

namespace frg::cli {

namespace {

// As for a repair: the stop flag looked at every tick, the status line
// redrawn every tenth, and a grace time for files to be dropped.
constexpr std::chrono::milliseconds kTick{10};
constexpr int kTicksPerRedraw = 10;
constexpr std::chrono::seconds kDropGrace{3};

std::unique_ptr<CarveJob> CreateJob() {
  try {
    return std::make_unique<CarveJob>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int Refuse(const char* message, const std::string& why) {
  std::fprintf(stderr, "%s\nfrg-recover: %s\n", message,
               VisibleText(why).c_str());
  return kExitRefused;
}

// Opens the image and holds the destination: 0, or the exit status of a
// refusal, which it has printed.
int PrepareJob(CarveJob& job, const CarveRoots& roots) {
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

// Creates the report when one was asked for: 0, or the exit status of a
// refusal, which it has printed.
int OpenReport(CarveReport& report, const CarveRoots& roots,
               const std::string& path) {
  if (path.empty()) return 0;
  const std::string refusal = CarveReportPathRefusal(path, roots);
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

// Asks the job to drop the files in hand, and leaves the program when it
// does not end within the grace time (a read stuck on a failing disk): the
// temporary files that stay are removed by the next run.
void DropFilesInHand(CarveJob& job) {
  job.RequestAbandon();
  const auto deadline = std::chrono::steady_clock::now() + kDropGrace;
  while (!job.IsFinished()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fputs(
          "frg-recover: the files in hand did not let go; their temporary "
          "files are removed by the next run into this destination\n",
          stderr);
      std::_Exit(kExitStopped);
    }
    std::this_thread::sleep_for(kTick);
  }
}

// Polls the started job until its thread has ended; true when the user
// asked it to stop.
bool WatchJob(CarveJob& job, ProgressLine& line) {
  int asked = 0;
  for (int tick = 0; !job.IsFinished(); ++tick) {
    const int signals = StopSignalCount();
    if (signals >= 1 && asked == 0) {
      asked = 1;
      job.RequestStop();
      line.Interject(
          "frg-recover: stopping after the files in hand (Ctrl-C again to "
          "stop at once)");
    }
    if (signals >= 2 && asked == 1) {
      asked = 2;
      DropFilesInHand(job);
      break;
    }
    if (tick % kTicksPerRedraw == 0)
      line.Show(CarveProgressText(job.GetBytesScanned(), job.GetImageSize(),
                                  job.GetCarvedCount(), job.GetOrphanCount()));
    std::this_thread::sleep_for(kTick);
  }
  job.WaitFor();
  return asked > 0;
}

}  // namespace

int RunCarveJob(const CarveRoots& roots, const std::string& report_path) {
  std::unique_ptr<CarveJob> job = CreateJob();
  if (!job)
    return Refuse(kMsgNoMemory, "there is not memory enough for the job");
  if (const int refused = PrepareJob(*job, roots)) return refused;
  CarveReport report;
  if (const int refused = OpenReport(report, roots, report_path))
    return refused;
  if (!report_path.empty()) job->AddReporter(&report);

  const auto start = std::chrono::steady_clock::now();
  const std::string started = plat::NowIso8601Utc();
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
  if (output_error != 0)
    std::fprintf(stderr,
                 "  output: standard output could not be written (%s)\n",
                 FailureCodeAndText(output_error).c_str());
  if (report.error() != 0)
    std::fprintf(stderr, "  report: %s is incomplete (%s)\n",
                 VisibleText(report_path).c_str(),
                 FailureCodeAndText(report.error()).c_str());
  if (stopped) return kExitStopped;
  if (!outcome.Clean() || report.error() != 0 || output_error != 0)
    return kExitFailures;
  return kExitCompleted;
}

}  // namespace frg::cli
