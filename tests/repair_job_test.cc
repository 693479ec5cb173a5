// The job's driver: counters, stop requests at each step, the worker's
// life from creation to its end.
#include <gtest/gtest.h>

#include "platform/dir_listing.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// Drives jobs over small trees and checks their counters, the log's last line and what is left
// behind. A job that runs has its hooks set first, then goes through SetJob, StartRecovery and
// WaitFor, and its log is read only after that. The hooks after_scan and after_recover let a test
// read the counters or ask for a stop at a known step, and the last log line shows how far the job
// came.
const char kCollecting[] =
    "  Collecting source directory tree and seeking fragments ...";

class WorkThread : public JobFoldersTest {
 protected:
  // Three folders with two damaged files each (too small: one message).
  void MakeTree() {
    for (const char* f :
         {"a.frg", "b.frg", "X/c.frg", "X/d.frg", "Y/e.frg", "Y/f.frg"})
      WriteText(tmp_.Make("src/" + std::string(f)), "tiny");
  }
  std::vector<std::string> Run(JobProbe& job) {
    EXPECT_EQ(job.SetJob(src(), dst()), 0);
    job.StartRecovery();
    job.WaitFor();
    return SplitCrLfLines(ReadText(job.GetLogFileName()));
  }
};

TEST_F(WorkThread, CompletedJobCountsEveryFile) {
  MakeTree();
  JobProbe job;
  std::vector<int32_t> processed_during;
  job.after_scan = [&](int32_t) {
    processed_during.push_back(job.GetProcessedCount());
  };
  // The count is raised before this hook runs, and the walk is over by then: file 0 already sees 1
  // processed of 6 found.
  job.after_recover = [&](int32_t j) {
    EXPECT_EQ(job.GetProcessedCount(), j + 1);
    EXPECT_EQ(job.GetFoundCount(), 6);
  };
  const auto lines = Run(job);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.GetFoundCount(), 6);
  EXPECT_EQ(job.GetProcessedCount(), 6);
  // One entry for each folder, all of them 0: no file is taken up until the whole tree is walked.
  EXPECT_EQ(processed_during, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(lines[5], "  Found 6 fragments in 3 directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
}

TEST_F(WorkThread, PollerSeesCountersOnlyRise) {
  // The owner's thread polls while the job runs, as the window does.
  for (int d = 0; d < 10; ++d)
    for (int f = 0; f < 60; ++f)
      WriteBytes(tmp_.Make("src/d" + std::to_string(d) + "/f" +
                           std::to_string(f) + ".frg"),
                 Concat({Filler(56), ShortFrame(300), Filler(1100)}));
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  int32_t found = 0, processed = 0;
  while (!job.IsFinished()) {
    // Processed has to be read before found. The other way round, found could date from the middle
    // of the walk and processed from after it, and p <= f could fail although the job counts
    // correctly.
    const int32_t p = job.GetProcessedCount(), f = job.GetFoundCount();
    EXPECT_GE(f, found);
    EXPECT_GE(p, processed);
    EXPECT_LE(p, f);
    found = f;
    processed = p;
  }
  job.WaitFor();
  EXPECT_EQ(job.GetFoundCount(), 600);
  EXPECT_EQ(job.GetProcessedCount(), 600);
}

TEST_F(WorkThread, EmptyTree) {
  JobProbe job;
  const auto lines = Run(job);
  EXPECT_EQ(job.GetFoundCount(), 0);
  EXPECT_EQ(job.GetProcessedCount(), 0);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "  Found 0 fragments in 1 directories");
  EXPECT_EQ(lines[6], "Recovery completed");
}

TEST_F(WorkThread, StopBeforeTheFirstTest) {
  MakeTree();
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  // A request made before the start must still hold once the job runs.
  job.RequestStop();
  job.StartRecovery();
  job.WaitFor();
  // The root's listing ended after its first entry, the walk after it.
  // That entry added one item unless it was "." or ".." (always first on
  // Windows).
  plat::DirListing listing;
  plat::DirEntry first;
  ASSERT_EQ(listing.Open(src()), 0);
  ASSERT_TRUE(listing.Next(&first));
  const size_t added = first.name == "." || first.name == ".." ? 0 : 1;
  // The 1 is the root itself; `added` is the single entry, if any, taken from its listing.
  EXPECT_EQ(job.Dirs().size() + job.Files().size(), 1 + added);
  EXPECT_EQ(job.GetProcessedCount(), 0);
  const auto lines = SplitCrLfLines(ReadText(job.GetLogFileName()));
  EXPECT_EQ(lines.back(), kCollecting);
}

TEST_F(WorkThread, StopDuringTheWalk) {
  MakeTree();
  JobProbe job;
  job.after_scan = [&](int32_t d) {
    // Folder 1 is the second of three, so the walk is cut with one folder to go, and the log must
    // end without its Found line.
    if (d == 1) job.RequestStop();
  };
  const auto lines = Run(job);
  EXPECT_EQ(job.GetProcessedCount(), 0);
  EXPECT_EQ(lines.back(), kCollecting);
}

TEST_F(WorkThread, StopDuringTheSalvageFinishesTheFileUnderWay) {
  struct Case {
    int32_t stop_after;
    int requests;
  };
  // The stops come after the first, the third and the last of six files. After the last one no
  // file remains, yet the log must still lack the completion line.
  for (Case c : {Case{0, 1}, Case{2, 3}, Case{5, 1}}) {
    TempDir fresh;
    JobProbe job;
    for (const char* f :
         {"a.frg", "b.frg", "X/c.frg", "X/d.frg", "Y/e.frg", "Y/f.frg"})
      WriteText(fresh.Make("src/" + std::string(f)), "tiny");
    plat::CreateFolders(fresh.path() + NativePath("dst/"));
    job.after_recover = [&](int32_t j) {
      if (j == c.stop_after)
        for (int i = 0; i < c.requests; ++i) job.RequestStop();
    };
    ASSERT_EQ(job.SetJob(fresh.path() + NativePath("src/"),
                         fresh.path() + NativePath("dst/")),
              0);
    job.StartRecovery();
    job.WaitFor();
    // `stop_after` counts from 0, so a stop in the hook of file 2 leaves 3 processed.
    EXPECT_EQ(job.GetProcessedCount(), c.stop_after + 1);
    const std::string log = ReadText(job.GetLogFileName());
    const auto lines = SplitCrLfLines(log);
    EXPECT_EQ(lines.back(), "        File size(4) too smal - NO RECOVERY");
    EXPECT_EQ(log.find("Recovery completed"), std::string::npos);
    // Several requests act like one: the counter stays raised.
    EXPECT_TRUE(job.StopRequested());
  }
}

TEST_F(WorkThread, StopTestLeavesTheCounterAsItWas) {
  JobProbe job;
  EXPECT_FALSE(job.StopRequested());
  // Asked a second time because a test that changed the counter would show only in the next
  // answer.
  EXPECT_FALSE(job.StopRequested());
  job.RequestStop();
  EXPECT_TRUE(job.StopRequested());
  EXPECT_TRUE(job.StopRequested());
}

TEST_F(WorkThread, NeverStartedWorker) {
  JobProbe job;
  EXPECT_FALSE(job.IsFinished());
  EXPECT_EQ(job.GetLogFileName(), "");
  EXPECT_EQ(job.GetFoundCount(), 0);
}

TEST_F(WorkThread, FailedSetJobStoresNothingAndRunsNothing) {
  {
    // The inner block destroys the job before the log is looked for, so a log made during
    // destruction would be noticed too.
    JobProbe job;
    job.DropLists();
    EXPECT_EQ(job.SetJob(src(), dst()), ENOMEM);
  }
  EXPECT_FALSE(PathExists(dst() + "RecoveryLog.txt"));
}

TEST_F(WorkThread, LogNamedAfterStartEvenWhenItCannotOpen) {
  // A folder under the log's own name makes opening the log file fail.
  plat::CreateFolders(dst() + NativePath("RecoveryLog.txt/"));
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_EQ(job.GetLogFileName(), dst() + "RecoveryLog.txt");
  EXPECT_TRUE(job.IsFinished());
}

TEST_F(WorkThread, ExecuteHoldsBackUntilStarted) {
  MakeTree();
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  // Without StartRecovery nothing of the job runs.
  EXPECT_EQ(job.GetFoundCount(), 0);
  // The job then leaves its scope set but never started, so its destruction has to come to an end
  // without a WaitFor.
  EXPECT_FALSE(job.IsFinished());
  EXPECT_FALSE(PathExists(dst() + "RecoveryLog.txt"));
}

}  // namespace
}  // namespace frg::test
