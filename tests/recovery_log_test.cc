// The recovery log: the lines of a run, appending across runs, the Path and
// File lines ahead of messages, and a log that cannot be opened.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

class RecoveryLog : public ::testing::Test {
 protected:
  std::string src() const { return tmp_.path() + "src/"; }
  std::string dst() const { return tmp_.path() + "dst/"; }
  void SetUp() override {
    plat::CreateFolders(src());
    plat::CreateFolders(dst());
  }
  TempDir tmp_;
};

TEST_F(RecoveryLog, FirstRunCreatesSecondRunAppends) {
  const std::string first = RunJob(src(), dst());
  const std::vector<std::string> lines = SplitCrLfLines(first);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(R"(\d\d\.\d\d \d\d:\d\d:\d\d  Starting Recovery)")))
      << lines[1];
  EXPECT_EQ(lines[2], "Source path: " + src());
  EXPECT_EQ(lines[3], "Destination path: " + dst());
  EXPECT_EQ(lines[4],
            "  Collecting source directory tree and seeking fragments ...");
  EXPECT_EQ(lines[5], "  Found 0 fragments in 1 directories");
  EXPECT_EQ(lines[6], "Recovery completed");
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");

  const std::string both = RunJob(src(), dst());
  ASSERT_EQ(both.substr(0, first.size()), first);
  const std::vector<std::string> second =
      SplitCrLfLines(both.substr(first.size()));
  ASSERT_EQ(second.size(), 7u);
  EXPECT_EQ(second[0], " ");
  EXPECT_EQ(second[6], "Recovery completed");
}

TEST_F(RecoveryLog, PathAndFileLinesOnlyWhenTheyChange) {
  // Tiny files each get one message; B/b.frg is a bare valid header, which
  // needs no repair and leaves no line, so folder B gets no Path line.
  for (const char* f : {"r.frg", "A/a1.frg", "A/a2.frg", "A/S/s.frg"})
    WriteText(tmp_.Make("src/" + std::string(f)), "x");
  WriteBytes(tmp_.Make("src/B/b.frg"), FileHeader(1));
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 1);
  job.StartRecovery();
  job.WaitFor();

  std::string expected;
  int32_t last_dir = -1;
  for (const auto& [name, dir] : job.Files()) {
    if (name == "b.frg") continue;
    if (dir != last_dir)
      expected += "    Path: " + src() + (dir ? job.Dirs()[size_t(dir)] : "") +
                  "\r\n";
    last_dir = dir;
    expected += "      File: " + name + "\r\n" +
                "        File size(1) too smal - NO RECOVERY\r\n";
  }
  const std::string log = ReadText(job.GetLogFileName());
  const std::string found = "  Found 5 fragments in 4 directories\r\n";
  ASSERT_NE(log.find(found), std::string::npos);
  EXPECT_EQ(log.substr(log.find(found) + found.size()),
            expected + "Recovery completed\r\n");

  // A second message about the file named last repeats neither line.
  job.LogFileMessage(0, "first");
  const std::string before = ReadText(job.GetLogFileName());
  job.LogFileMessage(0, "again");
  EXPECT_EQ(ReadText(job.GetLogFileName()).substr(before.size()),
            "        again\r\n");
}

TEST_F(RecoveryLog, LockedLogTurnsLoggingOffAndTheJobStillRuns) {
  // Another writer holds the log: this job writes nothing to it, and the
  // salvage still repairs its file.
  const std::string log_path = dst() + "RecoveryLog.txt";
  int holder = open(log_path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 1);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_EQ(job.GetLogFileName(), log_path);
  EXPECT_EQ(ReadText(log_path), "");
  close(holder);
}

TEST_F(RecoveryLog, LogThatCannotBeOpened) {
  // A folder stands where the log would be: opening fails even for root.
  plat::CreateFolders(dst() + "RecoveryLog.txt/");
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 1);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.GetLogFileName(), dst() + "RecoveryLog.txt");
}

}  // namespace
}  // namespace frg::test
