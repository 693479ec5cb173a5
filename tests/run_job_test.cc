// Tests of RunJob (cli/run_job.h), the one driver of every kind of job in
// frg-recover, with a job of the test's own: one whose work does not let
// go when it is told to drop it (a request stuck on a failing medium), so
// that the driver's last way out, after its grace time, is what is held.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/json_report.h"
#include "cli/run_job.h"
#include "recovery/job/exit_status.h"
#include "recovery/job/job.h"

namespace frg::test {
namespace {

// On POSIX systems, as the other tests of a second Ctrl-C.
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
const JobKind kStuckKind{"Stuck", "StuckLog.txt", "partial files", {}};

// A check (it writes nothing anywhere) whose work presses Ctrl-C twice, as
// a user would, and then waits a minute whatever it is told: longer than
// any grace time, yet not for ever, so that a driver that waits for it
// still ends.
class StuckJob final : public Job {
 public:
  StuckJob() : Job(kStuckKind, FileIo::Real()) { SetCheckOnly(); }

 protected:
  std::vector<std::string> OpeningLines() const override { return {}; }
  void Execute() override {
    std::raise(SIGINT);
    std::raise(SIGINT);
    std::this_thread::sleep_for(std::chrono::minutes(1));
  }
};

class StuckMode final : public cli::RunMode {
 public:
  StuckMode()
      : RunMode({"stopping after the job in hand",
                 "the job in hand did not let go"}) {}
  const char* Name() const override { return "stuck"; }
  Job* MakeJob() override { return cli::MakeJobIn(job_); }
  int Prepare() override { return 0; }
  bool WritesDestination() const override { return false; }
  std::string ReportRefusal(const std::string&) const override { return ""; }
  void ReportTo(cli::JsonReport&) override {}
  std::string Progress(double) override { return ""; }
  void Ended() override {}
  cli::Json SummaryFields(const std::string&) const override { return {}; }
  std::string SummaryLine(bool) const override { return "ended"; }
  std::string SummaryDetails(const std::string&) const override { return ""; }
  std::string ResultLine(const std::string&, bool) const override { return ""; }

 private:
  std::unique_ptr<StuckJob> job_;
};

// The second Ctrl-C drops what is in hand; a job that does not let go
// within the grace time is left, saying so, and the program ends with the
// status of any stop.
TEST(RunJobDeathTest, AJobThatDoesNotLetGoEndsTheRunAsAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StuckMode mode;
  EXPECT_EXIT(cli::RunJob(mode, "", false),
              testing::ExitedWithCode(kExitStopped),
              "the job in hand did not let go");
}
#endif

}  // namespace
}  // namespace frg::test
