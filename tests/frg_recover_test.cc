// Tests of frg-recover, the headless runner.  The program runs as a real
// child process in a temporary folder, with its standard output and error
// captured in files and its exit status taken from the system: refused
// folders, a run to the end, a run stopped by a signal (POSIX systems), and
// the command line's own options.  The progress percent is checked
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <nlohmann/json.hpp>
#include <random>

#include "cli/progress_text.h"
#include "cli/repair_text.h"
#include "tests/child_process.h"
#include "tests/refusal_cases.h"
#include "cli/report_text.h"
#include "platform/system_error.h"
#include "platform/paths.h"
#include "tests/fragment_builder.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

#ifdef _WIN32
constexpr int kNotAFolder = ERROR_DIRECTORY;
#else
constexpr int kNotAFolder = ENOTDIR;
#endif
constexpr char kCollectingLine[] =
    "  Collecting source directory tree and seeking fragments ...";

// frg-recover as a child process.
class RecoverProcess : public ChildProcess {
 public:
  RecoverProcess(const TempDir& dir, const std::vector<std::string>& args,
                 const ChildOptions& options = {})
      : ChildProcess(FRG_RECOVER_PATH, dir.path(), args, options) {}
};

using Json = nlohmann::json;

// Each line of a JSON Lines file, parsed; a line that does not parse fails
// the test.
std::vector<Json> ReadJsonLines(const std::string& path) {
  std::vector<Json> objects;
  std::string text = ReadText(path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the last line is not ended";
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const Json object = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(object.is_discarded()) << line;
    objects.push_back(object);
    start = end + 1;
  }
  return objects;
}

bool AnyLogBelow(const std::string& root) {
  for (const std::string& file : ListFilesRecursive(root))
    if (std::filesystem::path(file).filename() == "RecoveryLog.txt")
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Refused folders: the message on standard error, status 2, no log.

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, PrintsMessageAndExitsTwoWithoutLog) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string& root = dir.path();
  MakeRefusalTree(root);
  WriteText(root + NativePath("src/a.frg"), "short");
  auto at = [&](const std::string& rel) {
    return rel.empty() ? rel : root + rel;
  };
  RecoverProcess child(dir, {at(c.source), at(c.dest)});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  const std::string path = std::string(c.named_path).empty()
                               ? "(none given)"
                               : root + NativePath(c.named_path);
  EXPECT_EQ(child.Stderr(), std::string(c.message) + "\n" +
                                (c.source_at_fault ? "Source" : "Destination") +
                                " path: " + path + "\n");
  EXPECT_EQ(child.Stdout(), "");
  EXPECT_FALSE(AnyLogBelow(root));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest,
                         testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A run to the end.

TEST(CliRunTest, CleanRunExitsZeroAndReportsLog) {
  // An intact file, a damaged one that is repaired, and a file that is no
  // fragment, given as relative folders: the log names them in full.
  TempDir dir;
  const std::string& root = dir.path();
  WriteBytes(dir.Make("src/a.frg"), FileHeader(1));
  WriteBytes(dir.Make("src/sub/b.FRG"),
             Concat({Filler(56), ShortFrame(2000), Filler(10)}));
  WriteText(dir.Make("src/sub/notes.txt"), "not a fragment");
  std::filesystem::create_directories(root + "dst");
  const std::vector<std::string> source_before =
      ListFilesRecursive(root + "src");

  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(FsPath(root));
  RecoverProcess child(dir, {"src", NativePath("./dst")});
  std::filesystem::current_path(before);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0);

  const std::u8string canonical =
      std::filesystem::canonical(FsPath(root)).u8string();
  const std::string full =
      std::string(canonical.begin(), canonical.end()) + NativePath("/");
  const std::string log_path = full + NativePath("dst/RecoveryLog.txt");
  EXPECT_EQ(child.Stdout(), log_path + "\n");
  // Not a terminal: the summary alone.
  EXPECT_EQ(child.Stderr(),
            "frg-recover: 2 fragments found, 2 processed, completed\n"
            "  1 repaired, 1 intact, 0 with nothing to keep, 0 not recovered, "
            "0 folders not searched\n"
            "  log: " +
                log_path + "\n");
  const std::vector<std::string> lines = SplitCrLfLines(ReadText(log_path));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(lines[1].ends_with("  Starting Recovery")) << lines[1];
  EXPECT_EQ(lines[2], "Source path: " + full + NativePath("src/"));
  EXPECT_EQ(lines[3], "Destination path: " + full + NativePath("dst/"));
  EXPECT_EQ(lines[4], kCollectingLine);
  EXPECT_EQ(lines[5], "  Found 2 fragments in 2 directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
  // The runner adds no file of its own and changes nothing in the source.
  EXPECT_EQ(
      ListFilesRecursive(root + "dst"),
      (std::vector<std::string>{"RecoveryLog.txt", NativePath("sub/b.FRG")}));
  EXPECT_EQ(ListFilesRecursive(root + "src"), source_before);
}

TEST(CliRunTest, FileThatCannotBeWrittenExitsThree) {
  // A file stands where the copy's folder must go: the copy cannot be
  // created, the run goes on to its end, and the status says so.
  TempDir dir;
  const std::string& root = dir.path();
  WriteBytes(dir.Make("src/sub/b.frg"),
             Concat({Filler(56), ShortFrame(2000), Filler(10)}));
  WriteText(dir.Make("dst/sub"), "a file, not a folder");
  RecoverProcess child(dir, {root + "src", root + "dst"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3);
  const std::string log_path = root + NativePath("dst/RecoveryLog.txt");
  EXPECT_EQ(child.Stdout(), log_path + "\n");
  const std::string err = child.Stderr();
  EXPECT_TRUE(
      err.starts_with("frg-recover: 1 fragments found, 1 processed, "
                      "completed with failures\n"))
      << err;
  EXPECT_NE(err.find("0 repaired, 0 intact, 0 with nothing to keep, "
                     "1 not recovered"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  error " + std::to_string(kNotAFolder) + ": "),
            std::string::npos)
      << err;
  EXPECT_NE(ReadText(log_path).find("for create destination file"),
            std::string::npos);
}

#ifndef _WIN32
// src/b.frg (damaged) that an ordinary user may read, and dst/ with the
// permission bits `dest_mode`.
void MakeTreeForAnOrdinaryUser(const TempDir& dir, mode_t dest_mode) {
  const std::string& root = dir.path();
  WriteBytes(dir.Make("src/b.frg"),
             Concat({Filler(56), ShortFrame(2000), Filler(10)}));
  std::filesystem::create_directories(root + "dst");
  chmod((root + "src").c_str(), 0755);
  chmod((root + "src/b.frg").c_str(), 0644);
  chmod((root + "dst").c_str(), dest_mode);
}
#endif

TEST(CliRunTest, UnwritableDestinationExitsThreeAndNamesNoLog) {
  // Permission bits, felt by an ordinary user: the program runs as one
  // (dropping root's rights when the test runs as root).
#ifdef _WIN32
  GTEST_SKIP() << "read-only folders do not refuse new files on Windows";
#else
  TempDir dir;
  const std::string& root = dir.path();
  MakeTreeForAnOrdinaryUser(dir, 0555);
  RecoverProcess child(dir, {root + "src", root + "dst"}, AsOrdinaryUser());
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_EQ(child.Stdout(), "");  // there is no log to name
  const std::string err = child.Stderr();
  EXPECT_NE(err.find("1 not recovered"), std::string::npos) << err;
  EXPECT_NE(err.find("  log: not written, " + root +
                     "dst/RecoveryLog.txt could not be opened (" +
                     std::to_string(EACCES) + ": "),
            std::string::npos)
      << err;
  EXPECT_FALSE(AnyLogBelow(root + "dst"));
#endif
}

TEST(CliRunTest, ReportInAFolderThatMayNotBeEnteredSaysSo) {
  // A folder without the right to pass through it, felt by an ordinary
  // user: the report is refused for that, not taken for some other kind of
  // file, and nothing is written.
#ifdef _WIN32
  GTEST_SKIP() << "no permission bits on Windows";
#else
  TempDir dir;
  const std::string& root = dir.path();
  MakeTreeForAnOrdinaryUser(dir, 0777);
  std::filesystem::create_directories(root + "locked");
  chmod((root + "locked").c_str(), 0700);
  const std::string report = root + "locked/report.jsonl";
  RecoverProcess child(dir, {"--report", report, root + "src", root + "dst"},
                       AsOrdinaryUser());
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  const std::string err = child.Stderr();
  EXPECT_NE(err.find("the report " + report +
                     " cannot be looked at: " + plat::ErrorText(EACCES)),
            std::string::npos)
      << err;
  EXPECT_TRUE(ListFilesRecursive(root + "dst").empty());
#endif
}

TEST(CliRunTest, ThreadThatCannotBeCreatedEndsTheRun) {
  // ulimit -u 1 for an ordinary user: the job's thread cannot be created.
  // The runner says so and ends with status 2 instead of waiting forever,
  // and writes nothing: no log block, and the report of an earlier run is
  // left as it was.
#ifdef _WIN32
  GTEST_SKIP() << "no per-user process limit on Windows";
#else
  TempDir dir;
  const std::string& root = dir.path();
  WriteText(dir.Make("src/a.frg"), "x");
  std::filesystem::create_directories(root + "dst");
  chmod((root + "src").c_str(), 0755);
  chmod((root + "dst").c_str(), 0777);
  WriteText(root + "dst/RecoveryLog.txt", "an earlier run\r\n");
  WriteText(root + "dst/report.jsonl", "an earlier report\n");
  chmod((root + "dst/RecoveryLog.txt").c_str(), 0666);
  chmod((root + "dst/report.jsonl").c_str(), 0666);
  RecoverProcess child(
      dir, {"--report", root + "dst/report.jsonl", root + "src", root + "dst"},
      AsOrdinaryUser(true));
  ASSERT_TRUE(child.started());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!child.Ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(child.Ended()) << "the runner hangs";
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(),
            "ERROR: Not sufficiently resources!\n"
            "frg-recover: the system could not create the job's thread\n");
  EXPECT_EQ(ReadText(root + "dst/RecoveryLog.txt"), "an earlier run\r\n");
  EXPECT_EQ(ReadText(root + "dst/report.jsonl"), "an earlier report\n");
#endif
}

TEST(CliRunTest, FilesOpenedAheadCostNoFileUnderALowOpenFileLimit) {
  // The next files are opened ahead of their turn; under a low limit on
  // open files (ulimit -n 20 here, where the run itself needs fewer) as
  // many fewer as the limit asks, so that no copy fails for want of a
  // descriptor.
#ifdef _WIN32
  GTEST_SKIP() << "no limit on open files on Windows";
#else
  TempDir dir;
  for (int i = 0; i < 45; ++i)
    WriteBytes(dir.Make("src/f" + std::to_string(i) + ".frg"),
               Concat({Filler(56), ShortFrame(1000)}));
  std::filesystem::create_directories(dir.path() + "dst");
  ChildOptions options;
  options.open_files = 20;
  RecoverProcess child(dir, {dir.path() + "src", dir.path() + "dst"}, options);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_NE(child.Stderr().find("  45 repaired, 0 intact"), std::string::npos)
      << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(dir.path() + "dst").size(), 46u);
#endif
}

TEST(CliRunTest, ADeepTreeIsRepairedWholeUnderALowOpenFileLimit) {
  // ulimit -n 16 and a tree eight folders deep, with a folder beside each
  // one on the way: the chains of folders down to the deepest do not fit
  // beside the run's own files, so each keeps only the folder in hand and
  // opens the others again; every file is repaired, the report written.
#ifdef _WIN32
  GTEST_SKIP() << "no limit on open files on Windows";
#else
  TempDir dir;
  std::string folder = "src/";
  int files = 0;
  for (int depth = 1; depth <= 8; ++depth) {
    const std::string name = "d" + std::to_string(depth);
    for (const char* side : {"/", "-side/"}) {
      const std::string here = folder + name + side;
      for (int i = 0; i < 2; ++i, ++files)
        WriteBytes(dir.Make(here + "f" + std::to_string(i) + ".frg"),
                   Concat({Filler(56), ShortFrame(1000, uint8_t(files))}));
    }
    folder += name + "/";
  }
  std::filesystem::create_directories(dir.path() + "dst");
  ChildOptions options;
  options.open_files = 16;
  RecoverProcess child(dir,
                       {"--report", dir.path() + "report.jsonl",
                        dir.path() + "src", dir.path() + "dst"},
                       options);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0) << child.Stderr();
  EXPECT_NE(child.Stderr().find("  " + std::to_string(files) +
                                " repaired, 0 intact, 0 with nothing to keep, "
                                "0 not recovered, 0 folders not searched"),
            std::string::npos)
      << child.Stderr();
  EXPECT_EQ(ListFilesRecursive(dir.path() + "dst").size(), size_t(files) + 1);
#endif
}

// ---------------------------------------------------------------------------
// A run stopped by a signal while it salvages.

#ifndef _WIN32

class CliStopTest : public testing::TestWithParam<int> {};

// Large fragment files without content: sparse, so they cost no disk, yet
// the salvage scans each of them through to its end, so the salvage is
// still far from its end when the signal comes.
constexpr int kBigFiles = 16;
constexpr uintmax_t kBigFileSize = uintmax_t{256} << 20;

void MakeBigEmptyFragments(const TempDir& dir) {
  for (int i = 0; i < kBigFiles; ++i) {
    const std::string path = dir.Make("src/big" + std::to_string(i) + ".frg");
    WriteText(path, "");
    std::filesystem::resize_file(path, kBigFileSize);
  }
}

// Waits until the log holds `line` or the child has ended.  The deadline
// only keeps a broken program from hanging the suite.
bool WaitForLogLine(RecoverProcess& child, const std::string& log_path,
                    const std::string& line) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && !child.Ended()) {
    if (ReadText(log_path).find(line + "\r\n") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST_P(CliStopTest, SignalStopsJobAndExitsOne) {
  TempDir dir;
  const std::string& root = dir.path();
  MakeBigEmptyFragments(dir);
  std::filesystem::create_directories(root + "dst");
  const std::string log_path = root + "dst/RecoveryLog.txt";
  const std::string found_line =
      "  Found " + std::to_string(kBigFiles) + " fragments in 1 directories";

  const std::string report = root + "report.jsonl";
  RecoverProcess child(dir, {"--report", report, root + "src", root + "dst"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(WaitForLogLine(child, log_path, found_line));
  child.Signal(GetParam());
  EXPECT_EQ(child.Wait(), 1);

  EXPECT_EQ(child.Stdout(), log_path + "\n");
  const std::string err = child.Stderr();
  EXPECT_TRUE(err.starts_with("frg-recover: stopping after the file in hand"))
      << err;
  EXPECT_NE(err.find("\nfrg-recover: " + std::to_string(kBigFiles) +
                     " fragments found, "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" processed, stopped\n"), std::string::npos) << err;
  const std::vector<std::string> lines = SplitCrLfLines(ReadText(log_path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), found_line);
  // The report of a stopped run is whole: a line per file taken up, each
  // valid, then the summary.
  const std::vector<Json> objects = ReadJsonLines(report);
  ASSERT_GE(objects.size(), 2u);
  EXPECT_EQ(objects.back()["type"], "summary");
  EXPECT_EQ(objects.back()["stopped"], true);
  EXPECT_EQ(objects.back()["found"], kBigFiles);
  EXPECT_LT(objects.size() - 1, size_t(kBigFiles));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT
                                                  ? "Interrupt"
                                                  : "Terminate");
                         });
#endif  // !_WIN32

// ---------------------------------------------------------------------------
// The command line's own options and its misuse.

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int exit_status;
  const char* expected_out;  // a text that standard output holds
  const char* expected_err;  // a text that standard error holds
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class CliOptionTest : public testing::TestWithParam<OptionCase> {};

TEST_P(CliOptionTest, ExitsWithStatusAndText) {
  const OptionCase& c = GetParam();
  TempDir dir;
  RecoverProcess child(dir, c.args);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), c.exit_status);
  EXPECT_NE(child.Stdout().find(c.expected_out), std::string::npos)
      << child.Stdout();
  EXPECT_NE(child.Stderr().find(c.expected_err), std::string::npos)
      << child.Stderr();
  EXPECT_FALSE(AnyLogBelow(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliOptionTest,
    testing::Values(
        OptionCase{"Help", {"--help"}, 0, "Usage: frg-recover", ""},
        OptionCase{"Version", {"--version"}, 0, FRG_VERSION "\n", ""},
        OptionCase{"NoFolders", {}, 2, "", "SOURCE is required"},
        OptionCase{"OneFolder", {"/"}, 2, "", "DEST is required"},
        OptionCase{"ThreeFolders", {"/", "/", "/"}, 2, "", "not expected"},
        // Folders typed as options: the option is named, not a folder.
        // clang-format off
        OptionCase{"UnknownShortOption", {"-src", "-dst"}, 2, "",
                   "frg-recover: unknown option -src\n"},
        OptionCase{"UnknownLongOption", {"--repair", "/", "/"}, 2, "",
                   "frg-recover: unknown option --repair\n"},
        OptionCase{"FolderAfterTheSeparator", {"--", "-src", "/"}, 2, "",
                   "ERROR: Source path no found!\nSource path: -src\n"},
        // An unset variable in a script: no report is no answer.
        OptionCase{"EmptyReport", {"--report", "", "/", "/"}, 2, "",
                   "frg-recover: --report names no file\n"},
        OptionCase{"EmptyReportOfACheck", {"--check", "--report=", "/"}, 2,
                   "", "frg-recover: --report names no file\n"}),
    // clang-format on
    [](const testing::TestParamInfo<OptionCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// The check and the report.

// A damaged file from which a repair keeps one frame.
Bytes Repairable() {
  return Concat({Filler(56), ShortFrame(2000), Filler(10)});
}
// A broken file with nothing to keep.
Bytes Unrecoverable() {
  return Concat({FileHeader(1), ShortFrame(10), Filler(3000)});
}

struct CheckCase {
  const char* name;
  std::vector<std::pair<const char*, Bytes>> files;  // below src/
  int exit_status;
  const char* listing;  // standard output, with <root> for the source root
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class CheckStatusTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckStatusTest, ListsWhatIsNotIntactAndExits) {
  const CheckCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.files)
    WriteBytes(dir.Make(NativePath(std::string("src/") + name)), bytes);
  RecoverProcess child(dir, {"--check", dir.path() + "src"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), c.exit_status);
  // Files come in the system's listing order; the summary comes last.
  auto lines = [](const std::string& text) {
    std::vector<std::string> all;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      all.push_back(text.substr(start, end - start));
    }
    if (!all.empty()) std::sort(all.begin(), all.end() - 1);
    return all;
  };
  EXPECT_EQ(lines(child.Stdout()), lines(c.listing));
  EXPECT_NE(child.Stderr().find("frg-recover: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Check, CheckStatusTest,
    testing::Values(
        CheckCase{"AllIntact",
                  {{"a.frg", FileHeader(1)},
                   {"sub/b.frg", Concat({FileHeader(3), SizedFrame(40, 9)})}},
                  0,
                  "check: 2 fragment files, 2 intact, 0 repairable, 0 "
                  "unrecoverable, 0 failed, 0 folders not searched\n"},
        CheckCase{"Damaged",
                  {{"a.frg", FileHeader(1)},
                   {"r.frg", Repairable()},
                   {"sub/u.frg", Unrecoverable()}},
                  4,
                  "r.frg: repairable, 1 frames, 2092 bytes\n"
                  "sub/u.frg: unrecoverable, damaged with nothing to keep\n"
                  "check: 3 fragment files, 1 intact, 1 repairable, 1 "
                  "unrecoverable, 0 failed, 0 folders not searched\n"},
        CheckCase{"FailedWinsOverDamaged",
                  {{"r.frg", Repairable()}, {"tiny.frg", Bytes(5, 'x')}},
                  3,
                  "r.frg: repairable, 1 frames, 2092 bytes\n"
                  "tiny.frg: failed, File size(5) too smal - NO RECOVERY\n"
                  "check: 2 fragment files, 0 intact, 1 repairable, 0 "
                  "unrecoverable, 1 failed, 0 folders not searched\n"}),
    [](const testing::TestParamInfo<CheckCase>& info) {
      return std::string(info.param.name);
    });

TEST(CheckTest, WritesNothingAnywhere) {
  // The source's bytes and times, and every file of the test's folder (the
  // program runs with it as its current folder), are as they were.
  TempDir dir;
  WriteBytes(dir.Make("src/r.frg"), Repairable());
  WriteBytes(dir.Make("src/sub/u.frg"), Unrecoverable());
  const std::string& root = dir.path();
  auto snapshot = [&] {
    std::vector<std::pair<std::string, Bytes>> all;
    for (const std::string& f : ListFilesRecursive(root))
      if (f.find("child-std") == std::string::npos)
        all.emplace_back(f, ReadBytes(root + f));
    return all;
  };
  const auto before = snapshot();
  const auto times =
      std::filesystem::last_write_time(FsPath(root + "src/r.frg"));
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(FsPath(root));
  RecoverProcess child(dir, {"--check", "src"});
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 4);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(std::filesystem::last_write_time(FsPath(root + "src/r.frg")) ==
              times);
}

TEST(CheckTest, DestinationIsNotTaken) {
  TempDir dir;
  std::filesystem::create_directories(FsPath(dir.path() + "src"));
  std::filesystem::create_directories(FsPath(dir.path() + "dst"));
  RecoverProcess child(dir,
                       {"--check", dir.path() + "src", dir.path() + "dst"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_NE(child.Stderr().find("DEST is not taken with --check"),
            std::string::npos);
  EXPECT_FALSE(AnyLogBelow(dir.path()));
}

TEST(ReportTest, RepairReportAgreesWithItsLog) {
  // Every file object with a message stands for the log's message about
  // that file, in the same order; files without one have no log lines.
  TempDir dir;
  WriteBytes(dir.Make("src/a.frg"), FileHeader(1));
  WriteBytes(dir.Make("src/r.frg"), Repairable());
  WriteBytes(dir.Make(NativePath("src/x/u.frg")), Unrecoverable());
  WriteBytes(dir.Make(NativePath("src/x/y/r2.FRG")), Repairable());
  WriteBytes(dir.Make(NativePath("src/x/y/tiny.frg")), Bytes(3, 'x'));
  std::filesystem::create_directories(FsPath(dir.path() + "dst"));
  const std::string report = dir.path() + "report.jsonl";
  RecoverProcess child(
      dir, {"--report", report, dir.path() + "src", dir.path() + "dst"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3);  // tiny.frg is not recovered

  const std::vector<Json> objects = ReadJsonLines(report);
  ASSERT_EQ(objects.size(), 6u);
  // The log's messages, each with its file's path relative to the source.
  const std::string source_root = dir.path() + NativePath("src/");
  std::vector<std::pair<std::string, std::string>> logged;
  std::string folder, file;
  for (const std::string& line : SplitCrLfLines(
           ReadText(dir.path() + NativePath("dst/RecoveryLog.txt")))) {
    if (line.rfind("    Path: ", 0) == 0) folder = line.substr(10);
    if (line.rfind("      File: ", 0) == 0) file = line.substr(12);
    if (line.rfind("        ", 0) == 0) {
      std::string rel = folder.substr(source_root.size()) + file;
      std::replace(rel.begin(), rel.end(), plat::kPathSeparator, '/');
      logged.emplace_back(rel, line.substr(8));
    }
  }
  std::vector<std::pair<std::string, std::string>> reported;
  std::map<std::string, int> states;
  for (size_t i = 0; i + 1 < objects.size(); ++i) {
    const Json& o = objects[i];
    ASSERT_EQ(o["type"], "file");
    ++states[o["state"].get<std::string>()];
    if (!o["message"].is_null()) reported.emplace_back(o["path"], o["message"]);
    if (o["state"] == "repaired") {
      const std::string copy =
          dir.path() + NativePath("dst/" + o["path"].get<std::string>());
      EXPECT_EQ(ReadBytes(copy).size(), o["kept_bytes"].get<uint64_t>());
    }
  }
  EXPECT_EQ(reported, logged);
  EXPECT_EQ(states, (std::map<std::string, int>{{"intact", 1},
                                                {"repaired", 2},
                                                {"unrecoverable", 1},
                                                {"failed", 1}}));
  const Json& summary = objects.back();
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["mode"], "repair");
  EXPECT_EQ(summary["found"], 5);
  EXPECT_EQ(summary["repaired"], 2);
  EXPECT_EQ(summary["repairable"], 0);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["stopped"], false);
  EXPECT_TRUE(summary["seconds"].is_number());
  EXPECT_EQ(summary["version"], FRG_VERSION);
  // The roots as the system writes them, in full.
  EXPECT_EQ(summary["source"], cli::ReportText(source_root));
  EXPECT_EQ(summary["destination"],
            cli::ReportText(dir.path() + NativePath("dst/")));
  EXPECT_TRUE(
      FitsShape(summary["started"].get<std::string>(), "####-##-##T##:##:##Z"))
      << summary["started"];
  uint64_t sizes = 0;
  for (size_t i = 0; i + 1 < objects.size(); ++i)
    sizes += objects[i]["size"].get<uint64_t>();
  EXPECT_EQ(summary["bytes_found"], sizes);
  EXPECT_EQ(summary["bytes_taken_up"], sizes);
}

TEST(ReportTest, ReportThatCannotBeWrittenRefusesTheRun) {
  TempDir dir;
  std::filesystem::create_directories(FsPath(dir.path() + "src"));
  RecoverProcess child(
      dir, {"--check", "--report", dir.path() + NativePath("missing/r.jsonl"),
            dir.path() + "src"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_NE(child.Stderr().find("cannot write the report"), std::string::npos)
      << child.Stderr();
}

#ifndef _WIN32
TEST(ReportTest, NameThatIsNotUtf8RoundTrips) {
  // Bytes that are no UTF-8, and a "%", in a file's name: the report
  // escapes them, and undoing the escape gives the name's bytes back.
  TempDir dir;
  const std::string name = "bad\xFF\xFE 100%.frg";
  WriteBytes(dir.Make("src/dir\x80/" + name), Repairable());
  std::filesystem::create_directories(dir.path() + "dst");
  const std::string report = dir.path() + "report.jsonl";
  RecoverProcess child(
      dir, {"--report", report, dir.path() + "src", dir.path() + "dst"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0);
  const std::vector<Json> objects = ReadJsonLines(report);
  ASSERT_EQ(objects.size(), 2u);
  const std::string escaped = objects[0]["path"];
  EXPECT_EQ(escaped, "dir%80/bad%FF%FE 100%25.frg");
  EXPECT_EQ(cli::UnescapeReportText(escaped), "dir\x80/" + name);
  EXPECT_TRUE(PathExists(dir.path() + "dst/dir\x80/" + name));
}
#endif

struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class ReportTextTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(ReportTextTest, EscapesWhatIsNoUtf8AndUndoes) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(cli::ReportText(c.text), c.escaped);
  EXPECT_EQ(cli::UnescapeReportText(c.escaped), c.text);
  // The result is always valid UTF-8: JSON takes it.
  EXPECT_NO_THROW((void)Json(cli::ReportText(c.text)).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReportTextTest,
    testing::Values(
        EscapeCase{"Ascii", "a/b.frg", "a/b.frg"},
        EscapeCase{"Percent", "100%.frg", "100%25.frg"},
        EscapeCase{"TwoByteLetter", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        EscapeCase{"FourByteSign", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
        EscapeCase{"StrayBytes", "bad\xFF\xFE", "bad%FF%FE"},
        EscapeCase{"CutSequence", "a\xE2\x82", "a%E2%82"},
        EscapeCase{"Overlong", "\xC0\xAF", "%C0%AF"},
        EscapeCase{"Surrogate", "\xED\xA0\x80", "%ED%A0%80"},
        EscapeCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "%F4%90%80%80"},
        EscapeCase{"Nul", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const testing::TestParamInfo<EscapeCase>& info) {
      return std::string(info.param.name);
    });

TEST(ReportText, RandomBytesRoundTrip) {
  std::mt19937 rng(13);
  for (int i = 0; i < 2000; ++i) {
    std::string text(rng() % 12, '\0');
    for (char& c : text) c = char(rng() % 256);
    const std::string escaped = cli::ReportText(text);
    EXPECT_EQ(cli::UnescapeReportText(escaped), text);
    EXPECT_NO_THROW((void)Json(escaped).dump());
  }
}

// ---------------------------------------------------------------------------
// The percent of the progress line.

struct PercentCase {
  int32_t found;
  int32_t processed;
  int percent;
};

// "processed of found", e.g. "1of3".
std::string CaseName(const PercentCase& c) {
  return std::to_string(c.processed) + "of" + std::to_string(c.found);
}

void PrintTo(const PercentCase& c, std::ostream* out) { *out << CaseName(c); }

class ProgressPercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(ProgressPercentTest, TruncatedShareOfFilesTakenUp) {
  const PercentCase& c = GetParam();
  EXPECT_EQ(cli::ProgressPercent(c.found, c.processed), c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Shares, ProgressPercentTest,
    testing::Values(PercentCase{0, 0, 0},  // nothing found yet
                    PercentCase{3, 1, 33}, PercentCase{1000, 1, 0},
                    PercentCase{3, 3, 100},
                    // processed * 100 passes the 32-bit range here.
                    PercentCase{30000000, 29999999, 99},
                    PercentCase{2147483647, 2147483647, 100}),
    [](const testing::TestParamInfo<PercentCase>& info) {
      return CaseName(info.param);
    });

TEST(ProgressTextTest, WalkThenBytesRateTimeLeftAndTheFileInHand) {
  cli::ProgressSnapshot s;
  s.found = 7;
  s.found_bytes = 3 << 20;
  EXPECT_EQ(cli::RepairProgressText(s),
            "collecting source tree: found 7 (3.0 MiB)");

  // 1 of 4 GiB taken up at 512 MiB/s: 6 seconds left.
  s.found = 4;
  s.processed = 2;
  s.found_bytes = uint64_t{4} << 30;
  s.taken_bytes = uint64_t{1} << 30;
  s.bytes_per_second = 512 << 20;
  s.file_in_hand = NativePath("sub/big\x1b[31m.frg");
  const std::string text = cli::RepairProgressText(s);
  EXPECT_EQ(text.substr(32),
            "  25%  1.0 GiB of 4.0 GiB  512 MiB/s  0:06 left  " +
                NativePath("sub/big\\x1B[31m.frg"))
      << text;
  // Files that hold no bytes: the share of the files.
  s.found_bytes = s.taken_bytes = 0;
  s.bytes_per_second = 0;
  EXPECT_NE(cli::RepairProgressText(s).find(" 50%  0 B of 0 B  "),
            std::string::npos);
}

TEST(ProgressTextTest, RateOverTheLastSeconds) {
  cli::RateMeter meter;
  meter.Add(0.0, 0);
  meter.Add(0.5, 100);
  EXPECT_EQ(meter.BytesPerSecond(), 0);  // less than a second seen
  for (int i = 1; i <= 20; ++i) meter.Add(i, uint64_t(i) * 1000);
  EXPECT_DOUBLE_EQ(meter.BytesPerSecond(), 1000);
  EXPECT_EQ(cli::ByteText(1023), "1023 B");
  EXPECT_EQ(cli::ByteText(1536), "1.5 KiB");
  EXPECT_EQ(cli::ByteText(uint64_t{300} << 20), "300 MiB");
}

TEST(ProgressTextTest, SummaryNamesEveryCodeItSaw) {
  // Code 0 comes from a read that met the end of a file that shrank under
  // the job: the summary says that, not the system's "Success".
  RepairOutcome outcome;
  outcome.completed = true;
  outcome.failed = 2;
  outcome.errors = {{0, 1}, {kNotAFolder, 1}};
  outcome.log_opened = outcome.log_written = true;
  const std::string text = cli::SummaryDetails(outcome, "/out/RecoveryLog.txt");
  EXPECT_NE(text.find("  error 0: the file ended before its expected end (it "
                      "shrank during the run) (1 time)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  error " + std::to_string(kNotAFolder) + ": "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Success"), std::string::npos) << text;
}

}  // namespace
}  // namespace frg::test
