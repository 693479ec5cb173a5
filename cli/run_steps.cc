// The runners' shared steps.
#include "cli/run_steps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cli/job_runner.h"
#include "cli/stop_signal.h"
#include "recovery/repair/file_salvage.h"
#include "recovery/base/visible_text.h"

namespace frg::cli {

namespace {

// The stop flag is looked at every tick, the status line redrawn every
// tenth: a stop is acted on at once, the terminal is not flooded.  Between
// ticks the watch waits for the job's end, which wakes it at once.
constexpr std::chrono::milliseconds kTick{10};
constexpr int kTicksPerRedraw = 10;
// How long the files that are to be dropped at once may take to let go (a
// request stuck on a failing medium, say) before the program leaves them.
constexpr std::chrono::seconds kDropGrace{3};

void DropFilesInHand(const WatchedJob& job) {
  job.request_abandon();
  const auto deadline = std::chrono::steady_clock::now() + kDropGrace;
  while (!job.thread->WaitForEnd(kTick)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "%s\n", job.not_let_go);
      std::_Exit(kExitStopped);
    }
  }
}

}  // namespace

int Refuse(const char* message, const std::string& why) {
  std::fprintf(stderr, "%s\nfrg-recover: %s\n", message,
               VisibleText(why).c_str());
  return kExitRefused;
}

int OpenReportOrRefuse(const std::string& path, const std::string& refusal,
                       const std::function<int(const std::string&)>& open) {
  if (!refusal.empty()) {
    std::fprintf(stderr, "frg-recover: the report %s %s; nothing written\n",
                 VisibleText(path).c_str(), VisibleText(refusal).c_str());
    return kExitRefused;
  }
  if (const int error = open(path)) {
    std::fprintf(stderr, "frg-recover: cannot write the report %s (%s)\n",
                 VisibleText(path).c_str(), FailureCodeAndText(error).c_str());
    return kExitRefused;
  }
  return 0;
}

StopAsked WatchUntilEnd(const WatchedJob& job, ProgressLine& line) {
  StopAsked asked = StopAsked::kNone;
  for (int tick = 0; !job.thread->IsEnded(); ++tick) {
    const int signals = StopSignalCount();
    if (signals >= 1 && asked == StopAsked::kNone) {
      asked = StopAsked::kAfterFile;
      job.request_stop();
      line.Interject(job.stopping);
    }
    if (signals >= 2 && asked == StopAsked::kAfterFile) {
      asked = StopAsked::kAtOnce;
      DropFilesInHand(job);
      break;
    }
    if (tick % kTicksPerRedraw == 0 && line.is_live())
      line.Show(job.progress());
    if (job.thread->WaitForEnd(kTick)) break;
  }
  return asked;
}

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

}  // namespace frg::cli
