// Two files of one run whose copies reach one file of the destination: the
// first copy stays, the second is refused with the system's "file exists"
// code and leaves nothing behind.  Reached by names that differ only in
// letter case where the destination ignores it (Windows and Wine, a
// case-folding ext4 folder), and on every system by a hard link that the
// test makes between the two names once the first copy is in place.  The
// copies of an earlier run at such names are replaced as before.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/file.h"
#include "platform/paths.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_mounts.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// The system's "file exists" code, which a refused copy's line carries.
#ifdef _WIN32
constexpr int kExists = ERROR_FILE_EXISTS;  // 80
#else
constexpr int kExists = EEXIST;  // 17
#endif

// A damaged file whose repaired copy is a fresh header and one frame of
// `fill`, so that the copies of two fills differ.
Bytes Damaged(uint8_t fill) {
  return Concat({Filler(56), ShortFrame(2000, fill), Filler(100)});
}

// True when the copy at `path` is the repaired copy of Damaged(fill).
bool IsCopyOf(const std::string& path, uint8_t fill) {
  const Bytes copy = ReadBytes(path);
  return copy.size() == 56 + 36 + 2000 &&
         Slice(copy, 56, copy.size() - 56) == ShortFrame(2000, fill);
}

// Writes the new file `name` in `folder` under exactly that name, beside
// one whose name differs only in letter case.  Under Wine through its
// "\\?\unix" paths, which reach the Linux file system with names taken as
// they are; false on Windows itself, whose folders cannot hold both.
bool WriteUnderExactName(const std::string& folder, const std::string& name,
                         const Bytes& bytes) {
#ifdef _WIN32
  using UnixName = char*(CDECL*)(LPCWSTR);
  // Through a function type without arguments, which any function's
  // address may be cast to and from.
  const auto unix_name =
      reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unix_folder =
      unix_name ? unix_name(FsPath(folder).wstring().c_str()) : nullptr;
  if (unix_folder == nullptr) return false;
  const std::string path = std::string(unix_folder) + "/" + name;
  HeapFree(GetProcessHeap(), 0, unix_folder);
  const std::wstring wide(path.begin(), path.end());  // the test's ASCII path
  HANDLE file =
      CreateFileW((L"\\\\?\\unix" + wide).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
#else
  WriteBytes(folder + name, bytes);
  return true;
#endif
}

// True when the file system of `folder` ignores letter case in names: it
// finds "FOLD-PROBE" where "fold-probe" was written.
bool IgnoresCase(const std::string& folder) {
  WriteText(folder + "fold-probe", "");
  const bool folds = PathExists(folder + "FOLD-PROBE");
  plat::RemoveFile(folder + "fold-probe");
  return folds;
}

// The copies in `folder`, the log aside.
std::vector<std::string> CopiesIn(const std::string& folder) {
  std::vector<std::string> copies = ListFilesRecursive(folder);
  std::erase(copies, "RecoveryLog.txt");
  return copies;
}

std::string Refused(const std::string& dest, const std::string& name) {
  return "Error(" + std::to_string(kExists) + ") for create destination file " +
         dest + name + " - NO RECOVERY";
}

// Each file's line, by its path relative to the source.
class FileLines final : public JobReporter {
 public:
  void FileDone(const std::string& path,
                const SalvageOutcome& outcome) override {
    lines[path] = outcome.message;
  }
  void FolderNotSearched(const std::string&, int) override {}
  std::map<std::string, std::string> lines;
};

// A run of two source files and what became of them.
struct TwoFileRun {
  std::string first, second;  // the names in the walk's order
  std::map<std::string, std::string> lines;
  RepairOutcome outcome;
};

class NameClash : public JobFoldersTest {
 protected:
  // Two damaged files in the source, of two fills, each under exactly its
  // name; false where the source cannot hold both.
  bool MakeSources(const std::string& one, const std::string& other) {
    fills_ = {{one, 'l'}, {other, 'U'}};
    WriteBytes(src() + one, Damaged('l'));
    return WriteUnderExactName(src(), other, Damaged('U')) &&
           ListFilesRecursive(src()).size() == 2;
  }

  // Runs a job from src() into `dest`; `after_first` runs on the worker
  // once the walk's first file is salvaged, given both names in the walk's
  // order.
  TwoFileRun Run(
      const std::string& dest,
      std::function<void(const std::string& first, const std::string& second)>
          after_first = nullptr) {
    JobProbe job;
    FileLines lines;
    job.AddReporter(&lines);
    // A step between two copies needs each copy put in place as it ends,
    // not with the others of its batch once they are durable.
    if (after_first) job.SetFlushes(false);
    job.after_recover = [&](int32_t index) {
      if (index == 0 && after_first)
        after_first(job.Files()[0].name, job.Files()[1].name);
    };
    EXPECT_EQ(job.SetJob(src(), dest), 0);
    EXPECT_EQ(job.HoldDestination(), 0);
    EXPECT_EQ(job.StartRecovery(), 0);
    job.WaitFor();
    TwoFileRun run;
    if (job.Files().size() != 2) {
      ADD_FAILURE() << "the walk found " << job.Files().size() << " files";
      return run;
    }
    run.first = job.Files()[0].name;
    run.second = job.Files()[1].name;
    run.lines = lines.lines;
    run.outcome = job.GetOutcome();
    return run;
  }

  // The first copy in place with its own bytes; the second refused, with
  // the code counted, or in place with its own bytes.
  void ExpectRun(const std::string& dest, const TwoFileRun& run,
                 bool second_refused) {
    EXPECT_EQ(run.lines.at(run.first).rfind("RECOVERED", 0), 0u)
        << run.lines.at(run.first);
    EXPECT_TRUE(IsCopyOf(dest + run.first, fills_.at(run.first)));
    if (second_refused) {
      EXPECT_EQ(run.lines.at(run.second), Refused(dest, run.second));
      EXPECT_EQ(run.outcome.failed, 1);
      EXPECT_EQ(run.outcome.errors, (std::map<int, int32_t>{{kExists, 1}}));
    } else {
      EXPECT_EQ(run.lines.at(run.second).rfind("RECOVERED", 0), 0u)
          << run.lines.at(run.second);
      EXPECT_TRUE(IsCopyOf(dest + run.second, fills_.at(run.second)));
      EXPECT_EQ(run.outcome.repaired, 2);
    }
  }

  // Repairs case.frg and CASE.frg of the source into `dest`, twice: where
  // the destination ignores letter case, one copy (the first's) and the
  // second refused, each time, the first run's copy replaced by the second
  // run's; else both copies.
  void RepairNamesThatDifferInCase(const std::string& dest) {
    const bool folds = IgnoresCase(dest);
    const TwoFileRun first_run = Run(dest);
    ASSERT_FALSE(first_run.first.empty());
    ExpectRun(dest, first_run, folds);
    const std::vector<std::string> one{first_run.first};
    const std::vector<std::string> both{"CASE.frg", "case.frg"};
    EXPECT_EQ(CopiesIn(dest), folds ? one : both);
    WriteText(dest + first_run.first, "an earlier run's copy");
    const TwoFileRun second_run = Run(dest);
    ExpectRun(dest, second_run, folds);
    EXPECT_EQ(CopiesIn(dest).size(), folds ? 1u : 2u);
  }

  std::map<std::string, uint8_t> fills_;
};

constexpr char kNoCaseInSource[] =
    "the source folder cannot hold two names that differ only in letter case";

TEST_F(NameClash, NamesThatDifferOnlyInLetterCase) {
  if (!MakeSources("case.frg", "CASE.frg")) GTEST_SKIP() << kNoCaseInSource;
  RepairNamesThatDifferInCase(dst());
}

TEST_F(NameClash, TwoNamesOfOneFileInTheDestination) {
  // Two names that reach one file, made by a hard link: the rule holds on
  // every file system, whatever it does with letter case.
  auto link = [](const std::string& dest) {
    return [dest](const std::string& first, const std::string& second) {
      std::filesystem::create_hard_link(FsPath(dest + first),
                                        FsPath(dest + second));
    };
  };
  auto none = [](const std::string&) {
    return std::function<void(const std::string&, const std::string&)>();
  };
  struct Case {
    const char* what;
    // The destination before the run.
    std::function<void(const std::string& dest)> before;
    // What the test does once the first copy is in place.
    std::function<std::function<void(const std::string&, const std::string&)>(
        const std::string& dest)>
        after_first;
    bool second_refused;
  };
  const Case cases[] = {
      {"this run's copy, linked to the second name once in place",
       [](const std::string&) {}, link, true},
      {"an earlier run's copy under both names",
       [](const std::string& dest) {
         WriteText(dest + "a.frg", "an earlier run's copy");
         std::filesystem::create_hard_link(FsPath(dest + "a.frg"),
                                           FsPath(dest + "b.frg"));
       },
       none, false},
  };
  ASSERT_TRUE(MakeSources("a.frg", "b.frg"));
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest =
        dst() + std::to_string(++number) + plat::kPathSeparator;
    ASSERT_EQ(plat::CreateFolders(dest), 0);
    c.before(dest);
    const TwoFileRun run = Run(dest, c.after_first(dest));
    ASSERT_FALSE(run.first.empty());
    ExpectRun(dest, run, c.second_refused);
    // The refused copy's temporary file is gone; the second name still
    // reaches the first copy.
    EXPECT_EQ(CopiesIn(dest), (std::vector<std::string>{"a.frg", "b.frg"}));
    if (c.second_refused) {
      EXPECT_TRUE(IsCopyOf(dest + run.second, fills_.at(run.first)));
    }
  }
}

#ifndef _WIN32
TEST_F(NameClash, CaseFoldingExt4Folder) {
  // A folder of an ext4 file system made with case folding, flagged to
  // fold (chattr +F): as on Windows, one copy and one refusal.
  if (!PathExists("/sys/fs/ext4/features/casefold"))
    GTEST_SKIP() << "this system's ext4 does not fold letter case";
  const std::string disk = tmp_.path() + "disk.img";
  WriteText(disk, "");
  std::filesystem::resize_file(disk, 32 << 20);
  LoopDevice loop(disk);
  if (!loop.ok()) GTEST_SKIP() << loop.why_not();
  Ext4Mount mounted(loop.path(), tmp_.path() + "mnt", "-O casefold");
  if (!mounted.ok()) GTEST_SKIP() << mounted.why_not();
  const std::string dest = tmp_.path() + "mnt/out/";
  ASSERT_EQ(plat::CreateFolders(dest), 0);
  std::string why_not;
  if (!Shell("chattr +F " + dest, &why_not)) GTEST_SKIP() << why_not;
  ASSERT_TRUE(IgnoresCase(dest));
  ASSERT_TRUE(MakeSources("case.frg", "CASE.frg"));
  RepairNamesThatDifferInCase(dest);
}

TEST_F(NameClash, ExfatThroughFuse) {
  // exFAT through FUSE ignores letter case, but gives each spelling of a
  // name an inode number of its own, so that identities cannot tell the
  // clash: the names do.  Two files and two folders whose names differ
  // only in letter case, as a user's tree from a system that keeps case.
  const std::string unavailable = ExfatFuseUnavailable();
  if (!unavailable.empty()) {
    if (std::getenv("CI") != nullptr)
      FAIL() << unavailable << " (CI is set: this test must run)";
    GTEST_SKIP() << unavailable;
  }
  const std::string disk = tmp_.path() + "exfat.img";
  WriteText(disk, "");
  std::filesystem::resize_file(disk, 32 << 20);
  LoopDevice loop(disk);
  ASSERT_TRUE(loop.ok()) << loop.why_not();
  ExfatFuseMount mounted(loop.path(), tmp_.path() + "mnt");
  ASSERT_TRUE(mounted.ok()) << mounted.why_not();
  const std::string dest = tmp_.path() + "mnt/out/";
  ASSERT_EQ(plat::CreateFolders(dest), 0);
  ASSERT_TRUE(IgnoresCase(dest));

  ASSERT_TRUE(MakeSources("case.frg", "CASE.frg"));
  RepairNamesThatDifferInCase(dest);

  // The same in two folders of one name: Sub/x.FRG and sub/X.frg.
  const std::string tree = tmp_.path() + "tree/";
  ASSERT_EQ(plat::CreateFolders(tree + "Sub/"), 0);
  ASSERT_EQ(plat::CreateFolders(tree + "sub/"), 0);
  WriteBytes(tree + "Sub/x.FRG", Damaged('l'));
  WriteBytes(tree + "sub/X.frg", Damaged('U'));
  const std::string dest_tree = tmp_.path() + "mnt/tree/";
  ASSERT_EQ(plat::CreateFolders(dest_tree), 0);
  JobProbe job;
  FileLines lines;
  job.AddReporter(&lines);
  ASSERT_EQ(job.SetJob(tree, dest_tree), 0);
  ASSERT_EQ(job.HoldDestination(), 0);
  ASSERT_EQ(job.StartRecovery(), 0);
  job.WaitFor();
  const RepairOutcome outcome = job.GetOutcome();
  EXPECT_EQ(outcome.repaired, 1);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.errors, (std::map<int, int32_t>{{kExists, 1}}));
  // The walk takes "Sub" before "sub": its copy stays, whole.
  EXPECT_EQ(lines.lines.at("sub/X.frg"), Refused(dest_tree, "sub/X.frg"));
  EXPECT_TRUE(IsCopyOf(dest_tree + "sub/x.FRG", 'l'));
  EXPECT_EQ(CopiesIn(dest_tree), (std::vector<std::string>{"Sub/x.FRG"}));
}
#endif  // !_WIN32

}  // namespace
}  // namespace frg::test
