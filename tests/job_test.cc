// The life that every job shares (recovery/job/job.h), run for both jobs,
// the repair of a folder tree and the carve of a disk image, from one
// table of steps: a destination that another run holds (or one inside or
// around it), a temporary file that a killed run left (beside another
// writer's and names that only look like one), a link at the log, and a
// stop or a drop asked for before the job starts; each with what the job
// must write, leave and say.
#include <algorithm>
#include "recovery/job/job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/folder.h"
#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "recovery/base/destination_copy.h"
#include "recovery/base/file_io.h"
#include "recovery/carve/carve_job.h"
#include "recovery/carve/carve_names.h"
#include "recovery/repair/repair_names.h"
#include "recovery/repair/repair_job.h"
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include "tests/test_mounts.h"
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

void PrintTo(const JobKindCase& kind, std::ostream* out) { *out << kind.name; }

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

TEST_P(JobLife, ADestinationInsideOrAroundAHeldOneIsLeftAlone) {
  // Another run holds a folder inside the destination, or one that holds
  // it: either run would take the other's temporary files for leftovers.
  ASSERT_EQ(plat::CreateFolders(dst() + "inner"), 0);
  for (const std::string& held : {dst() + "inner", tmp_.path()}) {
    SCOPED_TRACE(held);
    plat::FolderLock other;
    ASSERT_EQ(other.Hold(held), 0);
    auto job = Make();
    EXPECT_TRUE(plat::FolderLock::IsHeld(job->HoldDestination()));
    job.reset();
    EXPECT_TRUE(ListFilesRecursive(dst()).empty());
  }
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
  // The sweep's line follows the opening lines, which end with the
  // destination.
  const std::vector<std::string> lines = LogLines();
  const auto dest_line =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Destination path: ");
      });
  ASSERT_LT(dest_line + 1, lines.end());
  EXPECT_EQ(dest_line[1], "  Removed 1 " + std::string(GetParam().partials) +
                              " left by an earlier run that did not end");
}

// What the sweep finds by a name like a temporary file's, and whether it
// goes.
enum class SweepKind {
  kFile,      // a regular file
  kLiveCopy,  // the temporary file of a copy on its way (another writer)
  kFolder,    // a folder, with a file of the user's inside
  kLink,      // a link to a file elsewhere
  kFifo,      // a FIFO, which no one ever opens
};
struct SweepEntry {
  const char* name;  // "" for the name that the live copy makes
  SweepKind kind;
  bool removed;
};

// clang-format off
const SweepEntry kSweepEntries[] = {
    {".frg-partial-x1y2z3",   SweepKind::kFile,     true},
    {"",                      SweepKind::kLiveCopy, false},
    {".frg-partial-notes.txt", SweepKind::kFile,    false},
    {".frg-partial-ABCDEF",   SweepKind::kFile,     false},
    {".frg-partial-abc",      SweepKind::kFile,     false},
    {".frg-partial-abcdefg",  SweepKind::kFile,     false},
    {".frg-partial-",         SweepKind::kFile,     false},
    {".frg-partial-ab_d-f",   SweepKind::kFile,     false},
    {".frg-partial-f0lder",   SweepKind::kFolder,   false},
#ifndef _WIN32
    {".frg-partial-l1nk00",   SweepKind::kLink,     false},
    {".frg-partial-f1f000",   SweepKind::kFifo,     false},
#endif
};
// clang-format on

TEST_P(JobLife, TheSweepTakesOnlyTheLeftoversThatTheProgramMade) {
  // Beside a leftover of a killed run: a copy that another writer is
  // making now (it must stay, and be put in place whole afterwards), names
  // of the user's that only start like a temporary file's, and things
  // that are not regular files.
  const std::string folder = dst() + GetParam().sweep_folder;
  const std::string in = folder + plat::kPathSeparator;
  const std::string elsewhere = tmp_.path() + "elsewhere.txt";
  ASSERT_EQ(plat::CreateFolders(folder), 0);
  WriteText(elsewhere, "not a copy");
  uint8_t buffer[4096];
  plat::Folder live_folder;  // outlives the copy, which uses it
  auto reach = [&](const plat::Folder** reached) {
    *reached = &live_folder;
    return live_folder.Open(folder);
  };
  DestinationCopy live(reach, "live.FRG", in + "live.FRG", buffer,
                       sizeof buffer, FileIo::Real());
  for (const SweepEntry& entry : kSweepEntries) {
    const std::string path = in + entry.name;
    switch (entry.kind) {
      case SweepKind::kFile:
        WriteText(path, "a file");
        break;
      case SweepKind::kLiveCopy:
        ASSERT_EQ(live.Begin(0644), 0);
        ASSERT_EQ(
            live.Write(reinterpret_cast<const uint8_t*>("whole"), 5).count, 5);
        break;
      case SweepKind::kFolder:
        ASSERT_EQ(plat::CreateFolders(path), 0);
        WriteText(path + plat::kPathSeparator + "inside.txt", "the user's");
        break;
      case SweepKind::kLink:
        fs::create_symlink(elsewhere, path);
        break;
      case SweepKind::kFifo:
#ifndef _WIN32
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
#endif
        break;
    }
  }
  auto job = Make();
  ASSERT_EQ(job->HoldDestination(), 0);
  const JobOutcome outcome = Run(*job);
  EXPECT_EQ(outcome.partials_removed, 1);
  for (const SweepEntry& entry : kSweepEntries) {
    if (entry.kind == SweepKind::kLiveCopy) continue;
    EXPECT_EQ(plat::KindAt(in + entry.name) == plat::PathKind::kMissing,
              entry.removed)
        << entry.name;
  }
  EXPECT_EQ(ReadText(elsewhere), "not a copy");
  EXPECT_EQ(ReadText(in + NativePath(".frg-partial-f0lder/inside.txt")),
            "the user's");
  // The live copy's temporary file was left alone: it goes into place
  // whole once its writer is done.
  ASSERT_EQ(live.Commit(), 0);
  EXPECT_EQ(ReadText(in + "live.FRG"), "whole");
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

#ifndef _WIN32
// The job's own log never becomes a source, however it came into the source
// tree: here a bind mount puts it at a fragment file's name after the
// checks that a run's front end makes.
TEST(OwnFiles, TheLogIsNeverReadAsASource) {
  TempDir tmp;
  const std::string src = tmp.path() + "src/";
  const std::string dst = tmp.path() + "dst/";
  ASSERT_EQ(plat::CreateFolders(src), 0);
  ASSERT_EQ(plat::CreateFolders(dst), 0);
  WriteText(dst + kLogFileName, "an earlier run\r\n");
  WriteText(src + "x.frg", "");
  TestMount bind(dst + kLogFileName, src + "x.frg", nullptr, MS_BIND, "");
  if (!bind.ok()) GTEST_SKIP() << bind.why_not();
  TWorkThread job;
  ASSERT_EQ(job.SetJob(src, dst), 0);
  ASSERT_EQ(job.HoldDestination(), 0);
  ASSERT_EQ(job.StartRecovery(), 0);
  job.WaitFor();
  const RepairOutcome outcome = job.GetOutcome();
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.errors, (std::map<int, int32_t>{{EBUSY, 1}}));
  const std::string log = ReadText(dst + kLogFileName);
  EXPECT_NE(log.find("Error(16) open file - NO RECOVERY"), std::string::npos)
      << log;
  EXPECT_EQ(ListFilesRecursive(dst), std::vector<std::string>{kLogFileName});
}
#endif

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
