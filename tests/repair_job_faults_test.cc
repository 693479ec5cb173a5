// Faults under a running job: failing reads and writes, files that vanish
// or shrink, a full disk, and stops at random moments.  Each test says how
// it makes its fault; tests run as root in CI, so permission bits are not
// used.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include "tests/faulty_file_io.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/salvage_support.h"
#include "tests/test_mounts.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// A damaged file of about 3 MiB: an invalid header, then frames.
Bytes BigDamagedFile() {
  Bytes file = Filler(56);
  for (int i = 0; i < 48; ++i) {
    const Bytes frame = ShortFrame(64000, uint8_t('a' + i % 20));
    file.insert(file.end(), frame.begin(), frame.end());
  }
  return file;
}

bool HasPartialFile(const std::string& root) {
  for (const std::string& f : ListFilesRecursive(root))
    if (f.find(".frg-partial-") != std::string::npos) return true;
  return false;
}

using Faults = JobFoldersTest;

// Faults of the medium and of the destination's disk, made by a disk that
// fails on purpose under one file's salvage: each fails the salvage with
// its line, the earlier copy stays and no temporary file remains.
struct DiskFaultCase {
  const char* name;
  Bytes (*file)();  // made when the case runs: the cases are kept small
  bool reads;       // the reads fail, else the writes
  int64_t budget;   // bytes that pass before the requests fail
  int error;
  const char* message;
};

void PrintTo(const DiskFaultCase& c, std::ostream* out) { *out << c.name; }

class DiskFaults : public testing::TestWithParam<DiskFaultCase> {};

TEST_P(DiskFaults, OneLineAndTheEarlierCopyStays) {
  const DiskFaultCase& c = GetParam();
  TempDir tmp;
  WriteBytes(tmp.Make("f.frg"), c.file());
  WriteText(tmp.Make(NativePath("dst/f.frg")), "earlier copy");
  FaultyFileIo io;
  if (c.reads)
    io.FailReadsAfter(c.budget, c.error);
  else
    io.FailWritesAfter(c.budget, c.error);
  const SalvageRun run = SalvageInto(
      tmp.path() + "f.frg", tmp.path() + NativePath("dst/"), "f.frg", io);
  EXPECT_EQ(run.outcome.message, c.message);
  EXPECT_EQ(run.outcome.error, c.error);
  EXPECT_EQ(ReadText(tmp.path() + NativePath("dst/f.frg")), "earlier copy");
  EXPECT_EQ(run.in_dest, std::vector<std::string>{"f.frg"});
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, DiskFaults,
    testing::Values(
        DiskFaultCase{"ReadErrorInTheMiddleOfAFile", BigDamagedFile, true,
                      1 << 20, 5, "Error(5) read srcfile part - NO RECOVERY"},
        DiskFaultCase{"ReadErrorInTheWalk",
                      [] {
                        return Concat({FileHeader(1), ShortFrame(100)});
                      },
                      true, 56, 5,
                      "Error(5) read frame header part - NO RECOVERY"},
        DiskFaultCase{"ReadErrorInTheFileHeader", BigDamagedFile, true, 0, 5,
                      "Error(5) read header part - NO RECOVERY"},
        DiskFaultCase{"DiskFullPartWay", BigDamagedFile, false, 1 << 20, 28,
                      "Error(28) writing fragment header part - NO RECOVERY"},
        DiskFaultCase{"DiskFullAtTheFreshHeader", BigDamagedFile, false, 10, 28,
                      "Error(28) writing fragment header part - NO RECOVERY"}),
    [](const testing::TestParamInfo<DiskFaultCase>& info) {
      return std::string(info.param.name);
    });

#ifndef _WIN32
TEST_F(Faults, RealDiskFullOnASmallFilesystem) {
  // A 1 MiB tmpfs mounted as the destination, where the system allows it.
  const std::string mnt = tmp_.path() + "small/";
  TestMount small("frg-test", mnt, "tmpfs", 0, "size=1m");
  if (!small.ok()) GTEST_SKIP() << small.why_not();
  WriteBytes(src() + "f.frg", BigDamagedFile());
  const std::string log = RunJob(src(), mnt);
  EXPECT_EQ(MessageOf(log),
            "Error(28) writing fragment header part - NO RECOVERY");
  EXPECT_EQ(ListFilesRecursive(mnt),
            (std::vector<std::string>{"RecoveryLog.txt"}));
}
#endif  // !_WIN32

TEST_F(Faults, SourceShrinksBetweenWalkAndSalvage) {
  // The file is cut under the job after the walk listed it.
  WriteBytes(src() + "f.frg", BigDamagedFile());
  JobProbe job;
  job.after_scan = [&](int32_t) { ResizeFile(src() + "f.frg", 30); };
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_EQ(MessageOf(ReadText(job.GetLogFileName())),
            "File size(30) too smal - NO RECOVERY");
}

TEST_F(Faults, StopAtRandomMomentsLeavesAConsistentEnd) {
  // Thousands of small damaged files; a stop arrives after a random delay.
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 100; ++f)
      WriteBytes(tmp_.Make("src/d" + std::to_string(d) + "/f" +
                           std::to_string(f) + ".frg"),
                 Concat({Filler(56), ShortFrame(200), Filler(1000)}));
  std::mt19937 rng(99);
  for (int round = 0; round < 25; ++round) {
    TempDir out;
    JobProbe job;
    ASSERT_EQ(job.SetJob(src(), out.path()), 0);
    job.StartRecovery();
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 150000));
    job.RequestStop();
    job.WaitFor();
    ASSERT_TRUE(job.IsFinished());
    const auto lines = SplitCrLfLines(ReadText(job.GetLogFileName()));
    const std::string& last = lines.back();
    const bool completed = last == "Recovery completed";
    const bool in_walk =
        last == "  Collecting source directory tree and seeking fragments ...";
    const bool in_salvage = last.rfind("        RECOVERED 1 blocks", 0) == 0 ||
                            last.rfind("  Found ", 0) == 0;
    EXPECT_TRUE(completed || in_walk || in_salvage) << last;
    if (in_walk) {
      EXPECT_EQ(job.GetProcessedCount(), 0);
    } else {
      EXPECT_EQ(job.GetFoundCount(), 2000);
    }
    // Every file taken up was finished: one copy per processed file.
    EXPECT_EQ(int32_t(ListFilesRecursive(out.path()).size()) - 1,
              job.GetProcessedCount());
    EXPECT_FALSE(HasPartialFile(out.path()));
  }
}

}  // namespace
}  // namespace frg::test
