// Tests of frg-recover, the headless runner.  The program runs as a real
// child process in a temporary folder, with its standard output and error
// captured in files and its exit status taken from the system: refused
// folders, a run to the end, a run stopped by a signal (POSIX systems), and
// the command line's own options.  The progress percent is checked
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include "cli/progress_text.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

constexpr char kSourceNotFound[] = "ERROR: Source path no found!";
constexpr char kDestinationNotFound[] = "ERROR: Destination path no found!";
constexpr char kPathsEqual[] =
    "ERROR: Source path and Destination path is equal!";
constexpr char kCollectingLine[] =
    "  Collecting source directory tree and seeking fragments ...";

// What the program printed; lines of a Windows program end with CR LF.
std::string OutputText(const std::string& path) {
  std::string text = ReadText(path);
#ifdef _WIN32
  std::erase(text, '\r');
#endif
  return text;
}

// One run of frg-recover as a child process.  Standard input is empty;
// standard output and error go to two files in `dir`, so standard error is
// no terminal.  A child still running when the object goes is killed and
// reaped.
#ifdef _WIN32
class RecoverProcess {
 public:
  RecoverProcess(const TempDir& dir, const std::vector<std::string>& args)
      : out_path_(dir.path() + "child-stdout.txt"),
        err_path_(dir.path() + "child-stderr.txt") {
    std::wstring command = Quoted(FsPath(ProgramPath(FRG_RECOVER_PATH)));
    for (const std::string& arg : args) command += L" " + Quoted(FsPath(arg));
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const std::wstring& name, DWORD access, DWORD creation) {
      return CreateFileW(name.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput =
        open(FsPath(out_path_).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError =
        open(FsPath(err_path_).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }

  ~RecoverProcess() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 255);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }

  RecoverProcess(const RecoverProcess&) = delete;
  RecoverProcess& operator=(const RecoverProcess&) = delete;

  bool started() const { return process_ != nullptr; }

  // The exit status.
  int Wait() {
    if (process_ != nullptr) {
      WaitForSingleObject(process_, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process_, &code)) exit_status_ = int(code);
      CloseHandle(process_);
      process_ = nullptr;
    }
    return exit_status_;
  }

  std::string Stdout() const { return OutputText(out_path_); }
  std::string Stderr() const { return OutputText(err_path_); }

 private:
  // One argument of a command line, as the C library splits it again:
  // quoted, with the backslashes before a quote (and before the closing
  // one) doubled.
  static std::wstring Quoted(const std::filesystem::path& arg) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg.native()) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
  }

  std::string out_path_;
  std::string err_path_;
  HANDLE process_ = nullptr;
  int exit_status_ = -1;
};
#else
class RecoverProcess {
 public:
  RecoverProcess(const TempDir& dir, const std::vector<std::string>& args)
      : out_path_(dir.path() + "child-stdout.txt"),
        err_path_(dir.path() + "child-stderr.txt") {
    std::vector<std::string> argv_text = {FRG_RECOVER_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~RecoverProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  RecoverProcess(const RecoverProcess&) = delete;
  RecoverProcess& operator=(const RecoverProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal_number) { kill(pid_, signal_number); }

  // True once the child has ended (and then it is reaped).
  bool Ended() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    Reaped(status);
    return true;
  }

  // The exit status; -1 when the child did not exit normally.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) Reaped(status);
    return exit_status_;
  }

  std::string Stdout() const { return OutputText(out_path_); }
  std::string Stderr() const { return OutputText(err_path_); }

 private:
  void Reaped(int status) {
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
  }

  std::string out_path_;
  std::string err_path_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
};
#endif

bool AnyLogBelow(const std::string& root) {
  for (const std::string& file : ListFilesRecursive(root))
    if (std::filesystem::path(file).filename() == "RecoveryLog.txt")
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Refused folders: the message on standard error, status 2, no log.

struct RefusalCase {
  const char* name;
  const char* source;  // below the temporary folder; "" stays empty
  const char* dest;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// A temporary folder with src/, dst/, a plain file and (not on Windows,
// where making one takes a privilege) a link to src.
std::string Prepare(const TempDir& dir) {
  std::filesystem::create_directories(dir.path() + "src/sub");
  std::filesystem::create_directories(dir.path() + "dst");
  WriteText(dir.path() + "src/a.frg", "short");
  WriteText(dir.path() + "plain.txt", "not a folder");
#ifndef _WIN32
  std::filesystem::create_directory_symlink(dir.path() + "src",
                                            dir.path() + "link-to-src");
#endif
  return dir.path();
}

TEST_P(RefusalTest, PrintsMessageAndExitsTwoWithoutLog) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  const std::string root = Prepare(dir);
  auto at = [&](const std::string& rel) {
    return rel.empty() ? rel : root + rel;
  };
  RecoverProcess child(dir, {at(c.source), at(c.dest)});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(child.Stderr(), std::string(c.message) + "\n");
  EXPECT_EQ(child.Stdout(), "");
  EXPECT_FALSE(AnyLogBelow(root));
}

const RefusalCase kRefusalCases[] = {
    {"BothEmpty", "", "", kSourceNotFound},
    {"SourceMissing", "missing", "dst", kSourceNotFound},
    {"SourceIsFile", "plain.txt", "dst", kSourceNotFound},
    {"SourceEmpty", "", "dst", kSourceNotFound},
    {"DestinationMissing", "src", "missing", kDestinationNotFound},
    {"DestinationIsFile", "src", "plain.txt", kDestinationNotFound},
    {"BothMissing", "missing-a", "missing-b", kSourceNotFound},
    {"SameText", "src", "src", kPathsEqual},
    {"TrailingSeparator", "src", "src/", kPathsEqual},
#ifdef _WIN32
    {"OtherLetterCase", "src", "SRC\\", kPathsEqual},
#else
    {"ThroughSymbolicLink", "src", "link-to-src", kPathsEqual},
#endif
    {"DotSegment", "./src", "src", kPathsEqual},
    {"DotDotSegment", "src/", "src/sub/..", kPathsEqual},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest,
                         testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A run to the end.

TEST(CliRunTest, CompletedRunExitsZeroAndReportsLog) {
  TempDir dir;
  const std::string root = dir.path();
  WriteText(dir.Make("src/a.frg"), "too short");
  WriteText(dir.Make("src/sub/b.FRG"), "");
  WriteText(dir.Make("src/sub/notes.txt"), "not a fragment");
  std::filesystem::create_directories(root + "dst");
  const std::vector<std::string> source_before =
      ListFilesRecursive(root + "src");

  RecoverProcess child(dir, {root + "src", root + "dst"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0);

  const std::string log_path = root + NativePath("dst/RecoveryLog.txt");
  EXPECT_EQ(child.Stdout(), log_path + "\n");
  // Not a terminal: the summary line alone.
  EXPECT_EQ(child.Stderr(),
            "frg-recover: 2 fragments found, 2 processed, completed\n");
  const std::vector<std::string> lines = SplitCrLfLines(ReadText(log_path));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(lines[1].ends_with("  Starting Recovery")) << lines[1];
  EXPECT_EQ(lines[2], "Source path: " + root + NativePath("src/"));
  EXPECT_EQ(lines[3], "Destination path: " + root + NativePath("dst/"));
  EXPECT_EQ(lines[4], kCollectingLine);
  EXPECT_EQ(lines[5], "  Found 2 fragments in 2 directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
  // The runner adds no file of its own and changes nothing in the source.
  EXPECT_EQ(ListFilesRecursive(root + "dst"),
            std::vector<std::string>{"RecoveryLog.txt"});
  EXPECT_EQ(ListFilesRecursive(root + "src"), source_before);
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
  const std::string root = dir.path();
  MakeBigEmptyFragments(dir);
  std::filesystem::create_directories(root + "dst");
  const std::string log_path = root + "dst/RecoveryLog.txt";
  const std::string found_line =
      "  Found " + std::to_string(kBigFiles) + " fragments in 1 directories";

  RecoverProcess child(dir, {root + "src", root + "dst"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(WaitForLogLine(child, log_path, found_line));
  child.Signal(GetParam());
  EXPECT_EQ(child.Wait(), 1);

  EXPECT_EQ(child.Stdout(), log_path + "\n");
  const std::string err = child.Stderr();
  EXPECT_TRUE(err.starts_with("frg-recover: " + std::to_string(kBigFiles) +
                              " fragments found, "))
      << err;
  EXPECT_TRUE(err.ends_with(" processed, stopped\n")) << err;
  const std::vector<std::string> lines = SplitCrLfLines(ReadText(log_path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), found_line);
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
        OptionCase{"ThreeFolders", {"/", "/", "/"}, 2, "", "not expected"}),
    [](const testing::TestParamInfo<OptionCase>& info) {
      return std::string(info.param.name);
    });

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

TEST(ProgressTextTest, WalkShowsOnlyFoundCountThenBarWithBothCounts) {
  const std::string walking = cli::ProgressText(7, 0);
  EXPECT_NE(walking.find("found 7"), std::string::npos) << walking;
  EXPECT_EQ(walking.find('%'), std::string::npos) << walking;

  const std::string salvaging = cli::ProgressText(4, 2);
  EXPECT_NE(salvaging.find(" 50%"), std::string::npos) << salvaging;
  EXPECT_NE(salvaging.find("found 4"), std::string::npos) << salvaging;
  EXPECT_NE(salvaging.find("processed 2"), std::string::npos) << salvaging;
}

}  // namespace
}  // namespace frg::test
