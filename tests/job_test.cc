// The life that every job shares (recovery/job/job.h), run for both jobs,
// the repair of a folder tree and the carve of a disk image, from one
// table of steps: a destination that another run holds, a temporary file
// that a killed run left, a link at the log, and a stop or a drop asked for
// before the job starts; each with what the job must write, leave and say.
#include "recovery/job/job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "recovery/carve/carve_job.h"
#include "recovery/job/destination_names.h"
#include "recovery/repair/work_thread.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;

// One kind of job, made on a source folder (or an image in it) and a
// destination, as its owner would set it up.
struct JobKindCase {
  const char* name;
  const char* log_name;
  const char* sweep_folder;  // where a killed run leaves its partial files
  const char* partials;      // what the log calls them
  std::function<std::unique_ptr<Job>(const std::string& src,
                                     const std::string& dst)>
      make;
};

std::unique_ptr<Job> MakeRepair(const std::string& src,
                                const std::string& dst) {
  auto job = std::make_unique<TWorkThread>();
  EXPECT_EQ(job->SetJob(src, dst), 0);
  return job;
}

std::unique_ptr<Job> MakeCarve(const std::string& src, const std::string& dst) {
  const std::string image = src + "disk.img";
  WriteBytes(image, Bytes(64 << 10, 0));
  auto job = std::make_unique<CarveJob>();
  job->SetJob(image, dst);
  EXPECT_EQ(job->OpenImage(), 0);
  return job;
}

const JobKindCase kKinds[] = {
    {"repair", kLogFileName, "sub", "partial copies", MakeRepair},
    {"carve", kCarveLogFileName, kCarvedFolder, "partial files", MakeCarve},
};

class JobLife : public testing::TestWithParam<JobKindCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::CreateFolders(src()), 0);
    ASSERT_EQ(plat::CreateFolders(dst()), 0);
  }
  std::string src() const { return tmp_.path() + NativePath("src/"); }
  std::string dst() const { return tmp_.path() + NativePath("dst/"); }
  std::string log() const { return dst() + GetParam().log_name; }
  std::unique_ptr<Job> Make() { return GetParam().make(src(), dst()); }
  // Runs `job` to its end; its outcome.
  static JobOutcome Run(Job& job) {
    EXPECT_EQ(job.Start(), 0);
    job.WaitFor();
    return job.GetJobOutcome();
  }
  std::vector<std::string> LogLines() const {
    return SplitCrLfLines(ReadText(log()));
  }
  TempDir tmp_;
};

TEST_P(JobLife, RunsToItsEndAndLogsTheStartAndTheEnd) {
  auto job = Make();
  ASSERT_EQ(job->HoldDestination(), 0);
  const JobOutcome outcome = Run(*job);
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(outcome.Clean());
  EXPECT_EQ(ExitStatusOf(outcome, false, true), kExitCompleted);
  EXPECT_EQ(job->GetLogFileName(), log());
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_NE(lines[1].find("  Starting "), std::string::npos);
  EXPECT_EQ(lines.back(), std::string(GetParam().name) == "repair"
                              ? "Recovery completed"
                              : "Carve completed");
}

TEST_P(JobLife, ADestinationThatAnotherRunHoldsIsLeftAlone) {
  plat::FolderLock other;
  ASSERT_EQ(other.Hold(dst()), 0);
  auto job = Make();
  EXPECT_TRUE(plat::FolderLock::IsHeld(job->HoldDestination()));
  job.reset();
  EXPECT_TRUE(ListFilesRecursive(dst()).empty());
}

TEST_P(JobLife, TheTemporaryFilesOfAKilledRunGoFirst) {
  const std::string folder = dst() + GetParam().sweep_folder;
  ASSERT_EQ(plat::CreateFolders(folder), 0);
  const std::string partial =
      folder + plat::kPathSeparator + ".frg-partial-x1y2z3";
  const std::string other = folder + plat::kPathSeparator + "kept.FRG";
  WriteText(partial, "half a copy");
  WriteText(other, "a copy of an earlier run");
  auto job = Make();
  ASSERT_EQ(job->HoldDestination(), 0);
  const JobOutcome outcome = Run(*job);
  EXPECT_EQ(outcome.partials_removed, 1);
  EXPECT_FALSE(PathExists(partial));
  EXPECT_EQ(ReadText(other), "a copy of an earlier run");
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "  Removed 1 " + std::string(GetParam().partials) +
                          " left by an earlier run that did not end");
}

TEST_P(JobLife, NoSweepWithoutTheHold) {
  // A job that does not hold its destination is not its only writer: what
  // looks like a leftover may be another run's copy on its way.
  const std::string folder = dst() + GetParam().sweep_folder;
  ASSERT_EQ(plat::CreateFolders(folder), 0);
  const std::string partial =
      folder + plat::kPathSeparator + ".frg-partial-x1y2z3";
  WriteText(partial, "another run's copy");
  auto job = Make();
  const JobOutcome outcome = Run(*job);
  EXPECT_EQ(outcome.partials_removed, 0);
  EXPECT_TRUE(PathExists(partial));
}

TEST_P(JobLife, ALinkAtTheLogIsNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "links to files need a privilege on Windows";
#else
  const std::string target = tmp_.path() + "elsewhere.txt";
  WriteText(target, "not a log");
  fs::create_symlink(target, log());
  auto job = Make();
  ASSERT_EQ(job->HoldDestination(), 0);
  const JobOutcome outcome = Run(*job);
  EXPECT_FALSE(outcome.log_opened);
  EXPECT_NE(outcome.log_error, 0);
  EXPECT_FALSE(outcome.Clean());
  EXPECT_EQ(ExitStatusOf(outcome, false, true), kExitFailures);
  EXPECT_EQ(ReadText(target), "not a log");
#endif
}

TEST_P(JobLife, AStopOrADropBeforeTheStartEndsTheJobAtItsFirstLook) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "stop");
    auto job = Make();
    if (drop)
      job->RequestAbandon();
    else
      job->RequestStop();
    const JobOutcome outcome = Run(*job);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(ExitStatusOf(outcome, true, true), kExitStopped);
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(lines.back(), "Recovery completed");
    EXPECT_NE(lines.back(), "Carve completed");
    job.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobLife, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<JobKindCase>& info) {
                           return std::string(info.param.name);
                         });

// How an outcome becomes the exit status, for every kind alike.
TEST(JobOutcomeStatus, Table) {
  struct Case {
    const char* name;
    JobOutcome outcome;
    bool stopped, outputs_whole;
    ExitStatus status;
  };
  JobOutcome clean;
  clean.completed = clean.log_opened = clean.log_written = true;
  JobOutcome lost = clean;
  lost.losses = 1;
  JobOutcome no_log = clean;
  no_log.log_written = false;
  JobOutcome check = clean;
  check.check_only = true;
  check.log_opened = check.log_written = false;
  JobOutcome damaged = check;
  damaged.damage_found = 2;
  JobOutcome damaged_and_lost = damaged;
  damaged_and_lost.losses = 1;
  JobOutcome ended_early = clean;
  ended_early.completed = false;
  const Case cases[] = {
      {"clean", clean, false, true, kExitCompleted},
      {"stopped", clean, true, true, kExitStopped},
      {"something lost", lost, false, true, kExitFailures},
      {"the log not whole", no_log, false, true, kExitFailures},
      {"the report not whole", clean, false, false, kExitFailures},
      {"ended early", ended_early, false, true, kExitFailures},
      {"a clean check without a log", check, false, true, kExitCompleted},
      {"a check that found damage", damaged, false, true, kExitDamaged},
      {"a check with damage and a failure", damaged_and_lost, false, true,
       kExitFailures},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExitStatusOf(c.outcome, c.stopped, c.outputs_whole), c.status)
        << c.name;
}

}  // namespace
}  // namespace frg::test
