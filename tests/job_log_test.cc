// The recovery log: the lines of a run, appending across runs, the Path and
// File lines ahead of messages, and a log that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

using RecoveryLog = JobFoldersTest;

TEST_F(RecoveryLog, FirstRunCreatesSecondRunAppends) {
  const std::string first = RunJob(src(), dst());
  const std::vector<std::string> lines = SplitCrLfLines(first);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(FitsShape(lines[1], "##.## ##:##:##  Starting Recovery"))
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
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  job.WaitFor();

  std::string expected;
  int32_t last_dir = -1;
  for (const TreeFile& file : job.Files()) {
    if (file.name == "b.frg") continue;
    const int32_t dir = file.folder;
    if (dir != last_dir)
      expected += "    Path: " + src() +
                  (dir ? job.Dirs()[size_t(dir)].path : "") + "\r\n";
    last_dir = dir;
    expected += "      File: " + file.name + "\r\n" +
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
  WriteBytes(src() + "f.frg", Concat({Filler(56), ShortFrame(2000)}));
#ifdef _WIN32
  // The holder opens the log as a second job would: writing, and sharing
  // read access only.
  HANDLE holder = CreateFileW(FsPath(log_path).wstring().c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
  int holder = open(log_path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
#endif
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_EQ(job.GetLogFileName(), log_path);
  EXPECT_EQ(ReadText(log_path), "");
  EXPECT_EQ(ReadBytes(dst() + "f.frg").size(), 56u + 36 + 2000);
#ifdef _WIN32
  CloseHandle(holder);
#else
  close(holder);
#endif
}

TEST_F(RecoveryLog, LogThatCannotBeOpened) {
  // A folder stands where the log would be: opening fails even for root.
  plat::CreateFolders(dst() + "RecoveryLog.txt" + plat::kPathSeparator);
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.GetLogFileName(), dst() + "RecoveryLog.txt");
}

TEST_F(RecoveryLog, TornLastLineIsEndedBeforeTheNextRun) {
  // A full disk cut the last run's line short: this run's first line (the
  // single space) starts a line of its own.
  for (const std::string& earlier : {std::string("  Found 3 fragm"),
                                     std::string("x"), std::string("end\r")}) {
    TempDir fresh;
    const std::string& dest = fresh.path();
    WriteText(dest + "RecoveryLog.txt", earlier);
    const std::string log = RunJob(src(), dest);
    const std::string tail = log.substr(earlier.size());
    EXPECT_EQ(tail.substr(0, 5), "\r\n \r\n") << earlier;
  }
  // A whole log is appended to as it is.
  TempDir fresh;
  WriteText(fresh.path() + "RecoveryLog.txt", "whole\r\n");
  EXPECT_EQ(RunJob(src(), fresh.path()).substr(0, 10), "whole\r\n \r\n");
}

TEST_F(RecoveryLog, NamesCannotWriteLinesOfTheirOwn) {
  // A name that holds CR LF and ESC gets its control bytes written as
  // "\xHH": its lines stay one line each, and nothing forged appears.
#ifdef _WIN32
  GTEST_SKIP() << "Windows names cannot hold control characters";
#else
  const std::string forged =
      "x\r\n        RECOVERED 999 blocks, found 999 IdHeader\r\nRecovery "
      "completed\r\n\x1b[2J.frg";
  WriteBytes(src() + forged, Concat({Filler(56), ShortFrame(2000)}));
  const std::vector<std::string> lines = SplitCrLfLines(RunJob(src(), dst()));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[7],
            "      File: x\\x0D\\x0A        RECOVERED 999 blocks, found 999 "
            "IdHeader\\x0D\\x0ARecovery completed\\x0D\\x0A\\x1B[2J.frg");
  EXPECT_EQ(lines[8], "        RECOVERED 1 blocks, found 1 IdHeader");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Recovery completed"), 1);
  // The copy keeps the name's own bytes.
  EXPECT_TRUE(PathExists(dst() + forged));
#endif
}

#ifndef _WIN32
TEST_F(RecoveryLog, LinkOrFifoAtTheLogIsNotWritten) {
  // The job writes no log through a link (the target stays as it was) and
  // does not wait on a FIFO; its work is done all the same.
  TempDir elsewhere;
  WriteText(elsewhere.path() + "victim", "precious");
  WriteBytes(src() + "f.frg", Concat({Filler(56), ShortFrame(2000)}));
  for (const bool fifo : {false, true}) {
    TempDir dest;
    const std::string log = dest.path() + "RecoveryLog.txt";
    if (fifo)
      ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    else
      ASSERT_EQ(symlink((elsewhere.path() + "victim").c_str(), log.c_str()), 0);
    JobProbe job;
    ASSERT_EQ(job.SetJob(src(), dest.path()), 0);
    ASSERT_EQ(job.StartRecovery(), 0);
    job.WaitFor();
    const RepairOutcome outcome = job.GetOutcome();
    EXPECT_FALSE(outcome.log_opened);
    EXPECT_EQ(outcome.log_error, fifo ? EINVAL : ELOOP);
    EXPECT_EQ(ReadBytes(dest.path() + "f.frg").size(), 56u + 36 + 2000);
  }
  EXPECT_EQ(ReadText(elsewhere.path() + "victim"), "precious");
}
#endif

#ifdef _WIN32
TEST_F(RecoveryLog, WrittenInTheAnsiCodePage) {
  // The engine's names are UTF-8; the log holds them in the system's ANSI
  // code page, where a character the code page lacks becomes "?".
  if (GetACP() != 1252)
    GTEST_SKIP() << "the expected bytes are those of code page 1252";
  const std::string folder = "M\xC3\xBCller";                // Müller
  const std::string file = "\xCE\xA9mega \xE2\x82\xAC.frg";  // Ωmega €.frg
  WriteBytes(tmp_.Make("src\\" + folder + "\\" + file),
             Concat({Filler(56), ShortFrame(2000)}));
  const std::vector<std::string> lines = SplitCrLfLines(RunJob(src(), dst()));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[6], "    Path: " + src() + "M\xFCller\\");
  EXPECT_EQ(lines[7], "      File: ?mega \x80.frg");
  EXPECT_EQ(lines[8], "        RECOVERED 1 blocks, found 1 IdHeader");
  // The names themselves are whole: the copy has the source's name.
  EXPECT_TRUE(PathExists(dst() + folder + "\\" + file));
}
#endif

}  // namespace
}  // namespace frg::test
