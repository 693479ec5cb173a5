// frg-recover at its edges, tried as a careless user and as an adversary
// would: a report aimed at the source, the log or a copy; something that
// is no regular file where the log goes; names that carry line breaks and
// terminal sequences; a standard output that cannot be written; two runs
// into one destination, or into folders one inside the other; the
// leftovers of a killed run; a second Ctrl-C.
// The program runs as a child process, as its users run it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "tests/child_process.h"
#include "tests/fragment_builder.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class RecoverProcess : public ChildProcess {
 public:
  RecoverProcess(const TempDir& dir, const std::vector<std::string>& args,
                 const ChildOptions& options = {})
      : ChildProcess(FRG_RECOVER_PATH, dir.path(), args, options) {}
};

// A damaged file whose repair keeps one frame.
Bytes Repairable() { return Concat({Filler(56), ShortFrame(2000)}); }

// src/ with a.frg (repairable) and sub/b.frg, dst/ with an earlier run's
// log, and a folder elsewhere/ with a file that a link may point at.
struct Tree {
  TempDir dir;
  std::string src = dir.path() + NativePath("src/");
  std::string dst = dir.path() + NativePath("dst/");
  std::string log = dst + "RecoveryLog.txt";
  Tree() {
    WriteBytes(dir.Make(NativePath("src/a.frg")), Repairable());
    WriteBytes(dir.Make(NativePath("src/sub/b.frg")), Repairable());
    WriteBytes(dir.Make(NativePath("src/deep/c.frg")), Repairable());
    fs::create_directories(FsPath(dst + "sub"));
    WriteText(log, "an earlier run\r\n");
    WriteText(dir.Make(NativePath("elsewhere/target")), "keep me");
    WriteText(dir.Make(NativePath("elsewhere/old-report.jsonl")), "old");
  }
};

// ---------------------------------------------------------------------------
// Where the report may not go: refused before anything is written.

struct ReportCase {
  const char* name;
  bool check;           // a check (no destination) or a repair
  const char* report;   // below the test's folder; "@log" for the log
  const char* refusal;  // what the message says; "" when the run goes ahead
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ReportPathTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportPathTest, RefusedBeforeAnythingIsWritten) {
  const ReportCase& c = GetParam();
  Tree tree;
  const std::string& root = tree.dir.path();
#ifndef _WIN32
  fs::create_directory_symlink(root + "src", root + "link-to-src");
  fs::create_symlink(root + "elsewhere/target", root + "link-to-file");
  ASSERT_EQ(mkfifo((root + "fifo").c_str(), 0644), 0);
  // Other names of a source file and of a file elsewhere.
  fs::create_hard_link(root + "src/sub/b.frg", root + "names-a-source.jsonl");
  fs::create_hard_link(root + "elsewhere/target", root + "names-a-file.jsonl");
#endif
  const std::string report =
      std::string(c.report) == "@log" ? tree.log : root + NativePath(c.report);
  const bool existed = PathExists(report);
  const std::vector<std::string> source_before = ListFilesRecursive(tree.src);
  const Bytes a_before = ReadBytes(tree.src + "a.frg");
  std::vector<std::string> args = {"--report", report, tree.src};
  if (c.check) {
    args.insert(args.begin(), "--check");
  } else {
    args.push_back(tree.dst);
  }
  RecoverProcess child(tree.dir, args);
  ASSERT_TRUE(child.started());
  const int status = child.Wait();

  EXPECT_EQ(ListFilesRecursive(tree.src), source_before);
  EXPECT_EQ(ReadBytes(tree.src + "a.frg"), a_before);
  EXPECT_EQ(ReadText(root + NativePath("elsewhere/target")), "keep me");
  if (std::string(c.refusal).empty()) {
    EXPECT_EQ(status, c.check ? 4 : 0) << child.Stderr();  // damage found
    EXPECT_FALSE(ReadText(report).empty());
    return;
  }
  EXPECT_EQ(status, 2);
  const std::string err = child.Stderr();
  EXPECT_NE(err.find("frg-recover: the report " + report), std::string::npos)
      << err;
  EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
  EXPECT_EQ(child.Stdout(), "");
  // Nothing written: the log is the earlier run's, no copy was made, and a
  // report path that did not exist still does not.
  EXPECT_EQ(ReadText(tree.log), "an earlier run\r\n");
  EXPECT_EQ(ListFilesRecursive(tree.dst),
            std::vector<std::string>{"RecoveryLog.txt"});
  if (!existed) {
    EXPECT_FALSE(PathExists(report));
  }
}

const ReportCase kReportCases[] = {
    {"CheckIntoTheSourceTree", true, "src/r.jsonl", "lies in the source tree"},
    {"CheckOverASourceFile", true, "src/a.frg", "lies in the source tree"},
    {"RepairIntoASourceSubfolder", false, "src/sub/r.frg",
     "lies in the source tree"},
    {"TheLog", false, "@log", "is the log of the destination"},
    // Where the destination ignores letter case this is the log too: the
    // name is refused on every destination.
    {"TheLogInOtherLetterCase", false, "dst/recoverylog.TXT",
     "is the log of the destination"},
    {"ACopysPath", false, "dst/a.frg", "where a repaired copy may go"},
    {"ACopysPathInASubfolder", false, "dst/sub/other.FRG",
     "where a repaired copy may go"},
    {"AFolder", false, "dst/sub", "is a folder"},
    // Where the repair will make the copies' folder of src/deep.
    {"WhereASourceFoldersCopiesGo", false, "dst/deep",
     "is where the copies of the source folder deep go"},
#ifndef _WIN32
    {"ThroughALinkIntoTheSource", true, "link-to-src/r.jsonl",
     "lies in the source tree"},
    {"ASymbolicLink", false, "link-to-file", "is a symbolic link"},
    {"AFifo", true, "fifo", "is a FIFO"},
    {"AnotherNameOfASourceFile", true, "names-a-source.jsonl",
     "has 2 names (hard links)"},
    {"AnotherNameOfAFileByARepair", false, "names-a-file.jsonl",
     "has 2 names (hard links)"},
#endif
    {"AFreshName", true, "report.jsonl", ""},
    {"BesideTheLog", false, "dst/report.jsonl", ""},
    {"AnEarlierReportIsReplaced", true, "elsewhere/old-report.jsonl", ""},
};

INSTANTIATE_TEST_SUITE_P(Paths, ReportPathTest, testing::ValuesIn(kReportCases),
                         [](const testing::TestParamInfo<ReportCase>& info) {
                           return std::string(info.param.name);
                         });

#ifndef _WIN32
TEST(ReportPath, AnotherUsersFileInASharedStickyFolderIsRefused) {
  // A folder like /tmp: another user may have made the report's name there
  // beforehand to read what root writes into it.  As the system's
  // protection of such files would, the run refuses it; its own file there
  // it replaces.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  Tree tree;
  const std::string shared = tree.dir.path() + "shared/";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  WriteText(shared + "theirs.jsonl", "someone else's");
  ASSERT_EQ(chown((shared + "theirs.jsonl").c_str(), 65534, 65534), 0);
  WriteText(shared + "mine.jsonl", "an earlier report");
  RecoverProcess refused(
      tree.dir, {"--check", "--report", shared + "theirs.jsonl", tree.src});
  ASSERT_TRUE(refused.started());
  EXPECT_EQ(refused.Wait(), 2);
  EXPECT_NE(refused.Stderr().find("belongs to another user in a folder that "
                                  "everyone may write; nothing written"),
            std::string::npos)
      << refused.Stderr();
  EXPECT_EQ(ReadText(shared + "theirs.jsonl"), "someone else's");
  RecoverProcess mine(tree.dir,
                      {"--check", "--report", shared + "mine.jsonl", tree.src});
  ASSERT_TRUE(mine.started());
  EXPECT_EQ(mine.Wait(), 4) << mine.Stderr();
  EXPECT_NE(ReadText(shared + "mine.jsonl"), "an earlier report");
}
#endif

// ---------------------------------------------------------------------------
// What stands at the log's name in the destination.

#ifndef _WIN32
TEST(LogPath, AnythingButARegularFileRefusesTheRun) {
  // A link would have the log appended to whatever it names (any file of
  // the system, for root); a FIFO would block the start for ever.  Each is
  // refused at once, with what is there, and nothing is written.
  for (const char* kind : {"link", "fifo", "folder", "hard link"}) {
    SCOPED_TRACE(kind);
    Tree tree;
    fs::remove(tree.log);
    const std::string target = tree.dir.path() + "elsewhere/target";
    if (std::string(kind) == "link") fs::create_symlink(target, tree.log);
    if (std::string(kind) == "hard link")
      fs::create_hard_link(target, tree.log);
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(mkfifo(tree.log.c_str(), 0644), 0);
    }
    if (std::string(kind) == "folder") fs::create_directory(tree.log);
    RecoverProcess child(tree.dir, {tree.src, tree.dst});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(), 2);
    const std::string what = std::string(kind) == "link" ? "is a symbolic link"
                             : std::string(kind) == "fifo" ? "is a FIFO"
                             : std::string(kind) == "hard link"
                                 ? "has 2 names (hard links): "
                                   "another name of it would be "
                                   "written"
                                 : "is a folder";
    const char* refusal = std::string(kind) == "hard link"
                              ? "ERROR: Destination log may not be written!\n"
                              : "ERROR: Destination log is not a regular "
                                "file!\n";
    EXPECT_EQ(child.Stderr(), refusal + std::string("Destination path: ") +
                                  tree.dst + "\n" + "frg-recover: " + tree.log +
                                  " " + what + "\n");
    EXPECT_EQ(ReadText(target), "keep me");
    EXPECT_FALSE(PathExists(tree.dst + "a.frg"));
  }
}
#endif

// ---------------------------------------------------------------------------
// Names that carry control bytes.

#ifndef _WIN32
TEST(ControlBytes, TheLogsPathGoesToAScriptExactly) {
  // Standard output into a file or a pipe is read by a script, which must
  // be able to open the log from it: its path is written as it is.  The
  // summary on standard error (for people) shows the control bytes.
  TempDir dir;
  WriteBytes(dir.Make("src/a.frg"), Repairable());
  const std::string dest = dir.path() + "out\x1b[1m\tdone/";
  fs::create_directories(dest);
  RecoverProcess child(dir, {dir.path() + "src", dest});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_EQ(child.Stdout(), dest + "RecoveryLog.txt\n");
  EXPECT_NE(child.Stderr().find("  log: " + dir.path() +
                                "out\\x1B[1m\\x09done/RecoveryLog.txt\n"),
            std::string::npos)
      << child.Stderr();
}

TEST(ControlBytes, NamesNeitherBreakLinesNorDriveTheTerminal) {
  // A name with CR LF, a forged result line and an ESC sequence: the
  // check's listing and every message show it in one line, with "\xHH" in
  // place of each control byte.
  TempDir dir;
  const std::string name =
      "x\r\n        RECOVERED 999 blocks\r\nRecovery completed\x1b[2J.frg";
  const std::string shown =
      "x\\x0D\\x0A        RECOVERED 999 blocks\\x0D\\x0ARecovery "
      "completed\\x1B[2J.frg";
  WriteBytes(dir.Make("src/" + name), Repairable());
  RecoverProcess check(dir, {"--check", dir.path() + "src"});
  ASSERT_TRUE(check.started());
  EXPECT_EQ(check.Wait(), 4);
  EXPECT_EQ(check.Stdout(),
            shown +
                ": repairable, 1 frames, 2092 bytes\n"
                "check: 1 fragment files, 0 intact, 1 repairable, 0 "
                "unrecoverable, 0 failed, 0 folders not searched\n");
  // A refusal names the folder the same way.
  const std::string missing = dir.path() + "no\x1b]0;owned\x07where";
  RecoverProcess refused(dir, {missing, dir.path() + "src"});
  ASSERT_TRUE(refused.started());
  EXPECT_EQ(refused.Wait(), 2);
  EXPECT_EQ(refused.Stderr(), "ERROR: Source path no found!\nSource path: " +
                                  dir.path() + "no\\x1B]0;owned\\x07where\n");
}
#endif

// ---------------------------------------------------------------------------
// Standard output that cannot be written.

#ifndef _WIN32
TEST(StandardOutput, WriteErrorExitsThreeAndSaysSo) {
  // The listing of a check and the log's path of a repair, into /dev/full:
  // status 3 and a message, not a silent loss.
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "check" : "repair");
    Tree tree;
    ChildOptions options;
    options.stdout_path = "/dev/full";
    std::vector<std::string> args = {tree.src};
    if (check) {
      args.insert(args.begin(), "--check");
    } else {
      args.push_back(tree.dst);
    }
    RecoverProcess child(tree.dir, args, options);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(), 3);
    EXPECT_NE(child.Stderr().find("standard output could not be written (" +
                                  std::to_string(ENOSPC) + ": "),
              std::string::npos)
        << child.Stderr();
  }
}
#endif

// ---------------------------------------------------------------------------
// One run per destination, and what a killed run left.

TEST(Destination, HeldByAnotherRunIsRefused) {
  Tree tree;
  plat::FolderLock other_run;
  ASSERT_EQ(other_run.Hold(tree.dst), 0);
  RecoverProcess child(
      tree.dir, {"--report", tree.dst + "report.jsonl", tree.src, tree.dst});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(),
            "ERROR: another run is writing into this destination!\n"
            "Destination path: " +
                tree.dst + "\n");
  EXPECT_EQ(ListFilesRecursive(tree.dst),
            std::vector<std::string>{"RecoveryLog.txt"});
  EXPECT_EQ(ReadText(tree.log), "an earlier run\r\n");
  other_run.Release();
  RecoverProcess after(tree.dir, {tree.src, tree.dst});
  ASSERT_TRUE(after.started());
  EXPECT_EQ(after.Wait(), 0) << after.Stderr();
}

#ifndef _WIN32
TEST(Destination, InsideOrAroundARunningRunsIsRefused) {
  // A repair runs into dst/outer/, held there by a large sparse file to
  // scan.  A repair or a carve into a folder inside it, or into the folder
  // around it, would take the other run's temporary copies for a killed
  // run's leftovers: each is refused, as a second run into dst/outer/ is,
  // before it writes anything.
  TempDir dir;
  const std::string big = dir.Make("src/big.frg");
  WriteText(big, "");
  fs::resize_file(big, uintmax_t{8} << 30);
  WriteBytes(dir.Make("small/a.frg"), Repairable());
  WriteBytes(dir.Make("image/disk.img"), Repairable());
  const std::string outer = dir.path() + "dst/outer/";
  fs::create_directories(outer + "inner");
  RecoverProcess first(dir, {dir.path() + "src", outer});
  ASSERT_TRUE(first.started());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadText(outer + "RecoveryLog.txt").find("  Found 1 fragments") ==
             std::string::npos &&
         !first.Ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

  const std::string inside = outer + "inner/";
  const std::string around = dir.path() + "dst/";
  const std::vector<std::vector<std::string>> second_runs = {
      {dir.path() + "small", inside},
      {dir.path() + "small", around},
      {"--carve", dir.path() + "image/disk.img", inside},
      {"--carve", dir.path() + "image/disk.img", around},
  };
  for (const std::vector<std::string>& args : second_runs) {
    SCOPED_TRACE(args.front() + " into " + args.back());
    TempDir outputs;
    RecoverProcess second(outputs, args);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.Wait(), 2);
    EXPECT_EQ(second.Stderr(),
              "ERROR: another run is writing into this destination!\n"
              "Destination path: " +
                  args.back() + "\n");
  }
  EXPECT_FALSE(first.Ended());  // the refusals were its doing
  EXPECT_EQ(ListFilesRecursive(around),
            std::vector<std::string>{"outer/RecoveryLog.txt"});
}
#endif

TEST(Destination, PartialCopiesOfAKilledRunAreRemoved) {
  Tree tree;
  WriteText(tree.dst + ".frg-partial-k1ll3d", "half a copy");
  WriteText(tree.dst + NativePath("sub/.frg-partial-0ld0ne"), "another");
  const std::string report = tree.dir.path() + "report.jsonl";
  RecoverProcess child(tree.dir, {"--report", report, tree.src, tree.dst});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(tree.dst),
            (std::vector<std::string>{"RecoveryLog.txt", "a.frg",
                                      NativePath("deep/c.frg"),
                                      NativePath("sub/b.frg")}));
  EXPECT_NE(child.Stderr().find("  2 partial copies left by an earlier run "
                                "that did not end were removed\n"),
            std::string::npos)
      << child.Stderr();
  const std::vector<std::string> lines = SplitCrLfLines(ReadText(tree.log));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[5],
            "  Removed 2 partial copies left by an earlier run that did not "
            "end");
  EXPECT_EQ(lines[6],
            "  Collecting source directory tree and seeking fragments ...");
  const std::string text = ReadText(report);
  const Json summary =
      Json::parse(text.substr(text.rfind('\n', text.size() - 2) + 1));
  EXPECT_EQ(summary["partials_removed"], 2);
}

// ---------------------------------------------------------------------------
// What the report says of a file that cannot be read.

#ifndef _WIN32
TEST(ReportSize, FromTheAttributesOfAFileThatCannotBeRead) {
  TempDir dir;
  WriteBytes(dir.Make("src/locked.frg"), Repairable());
  chmod((dir.path() + "src").c_str(), 0755);
  chmod((dir.path() + "src/locked.frg").c_str(), 0);
  fs::create_directories(dir.path() + "out");
  chmod((dir.path() + "out").c_str(), 0777);
  const std::string report = dir.path() + "out/report.jsonl";
  RecoverProcess child(dir, {"--check", "--report", report, dir.path() + "src"},
                       AsOrdinaryUser());
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3) << child.Stderr();
  const std::string text = ReadText(report);
  const Json file = Json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(file["state"], "failed");
  EXPECT_EQ(file["error"]["code"], EACCES);
  EXPECT_EQ(file["size"], Repairable().size());
}
#endif

// ---------------------------------------------------------------------------
// A second Ctrl-C drops the file in hand.

#ifndef _WIN32
TEST(SecondInterrupt, DropsTheFileInHandAtOnce) {
  // The first file is large and damaged, with a kept frame at its start, so
  // its copy has begun when the signals come; the rest of it is a long
  // stretch to scan.  The first Ctrl-C says that the run stops after that
  // file; the second ends the run at once: no copy, no temporary file, no
  // line and no report for the file, status 1.
  TempDir dir;
  const std::string big = dir.Make("src/a-big.frg");
  WriteBytes(big, Repairable());
  fs::resize_file(big, uintmax_t{8} << 30);
  WriteBytes(dir.Make("src/b.frg"), Repairable());
  fs::create_directories(dir.path() + "dst");
  const std::string log = dir.path() + "dst/RecoveryLog.txt";
  const std::string report = dir.path() + "report.jsonl";
  RecoverProcess child(
      dir, {"--report", report, dir.path() + "src", dir.path() + "dst"});
  ASSERT_TRUE(child.started());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadText(log).find("  Found 2 fragments") == std::string::npos &&
         !child.Ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  child.Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_TRUE(child.Stderr().starts_with(
      "frg-recover: stopping after the file in hand"))
      << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(dir.path() + "dst"),
            std::vector<std::string>{"RecoveryLog.txt"});
  const std::vector<std::string> lines = SplitCrLfLines(ReadText(log));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "  Found 2 fragments in 1 directories");
  const std::string text = ReadText(report);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("\"stopped\":true"), std::string::npos) << text;
  // The dropped file was let go: neither processed nor taken up.
  EXPECT_NE(text.find("\"bytes_taken_up\":0,"), std::string::npos) << text;
  EXPECT_NE(child.Stderr().find("frg-recover: 2 fragments found, 0 processed, "
                                "stopped\n"),
            std::string::npos)
      << child.Stderr();
}
#endif

}  // namespace
}  // namespace frg::test
