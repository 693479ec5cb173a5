// The breadth-first walk of the source tree: order, the extension rule,
// entries that are passed over, folders that cannot be listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;

using FileItem = std::pair<std::string, int32_t>;

const std::string kSep(1, plat::kPathSeparator);

// The folder's own entries in the order the system lists them, each with
// whether it is a real folder (not a link to one).
std::vector<std::pair<std::string, bool>> SystemOrder(
    const std::string& folder) {
  std::vector<std::pair<std::string, bool>> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(FsPath(folder))) {
    const std::u8string name = e.path().filename().u8string();
    entries.emplace_back(std::string(name.begin(), name.end()),
                         e.is_directory() && !e.is_symlink());
  }
  return entries;
}

// Walks `root` as the job does, without starting a thread.
void Walk(JobProbe& job, const std::string& root) {
  ASSERT_EQ(job.SetJob(root, "/nonexistent-dest/"), 1);
  for (size_t i = 0; i < job.Dirs().size(); ++i) job.ScanDirectory(int32_t(i));
}

TEST(TreeWalk, BreadthFirstInTheSystemsOrder) {
  TempDir tmp;
  const std::string& root = tmp.path();
  for (const char* f : {"a.frg", "notes.txt", "X/c.FRG", "X/Z/d.Frg", "X/k.frg",
                        "Y/.keep", "W/e.frg", "W/V/f.frg"})
    WriteText(tmp.Make(f), "x");
  JobProbe job;
  Walk(job, root);

  // Expected: levels in order, each folder's entries in the system's order.
  std::vector<std::string> dirs = {root};
  std::vector<FileItem> files;
  for (size_t d = 0; d < dirs.size(); ++d) {
    const std::string full = d == 0 ? root : root + dirs[d];
    for (const auto& [name, is_folder] : SystemOrder(full)) {
      if (is_folder) {
        dirs.push_back(
            (d == 0 ? std::string() : dirs[d]).append(name).append(kSep));
      } else if (name.size() >= 4 && name.substr(name.size() - 4) != ".txt" &&
                 name != ".keep") {
        files.emplace_back(name, int32_t(d));
      }
    }
  }
  EXPECT_EQ(job.Dirs(), dirs);
  EXPECT_EQ(job.Files(), files);
  EXPECT_EQ(job.GetFoundCount(), 6);
  ASSERT_EQ(dirs.size(), 6u);
}

TEST(TreeWalk, ExtensionRule) {
  struct Case {
    const char* name;
    bool collected;
  };
  const Case cases[] = {
      {"a.FRG", true},
      {"b.frg", true},
      {"c.Frg", true},
      {".frg", true},
      {".hidden.frg", true},
      {"x.frg.bak", false},
      {"x.frgx", false},
      {"frg", false},
      {"x.fr", false},
#ifndef _WIN32
      // Windows drops a trailing dot from a name.
      {"x.", false},
#endif
      {"x.f.r.g", false},
      {"a b.FrG", true},
  };
  TempDir tmp;
  for (const Case& c : cases) WriteText(tmp.Make(c.name), "x");
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "folder.frg"), 0);
  JobProbe job;
  Walk(job, tmp.path());
  std::vector<std::string> names;
  for (const auto& f : job.Files()) names.push_back(f.first);
  for (const Case& c : cases) {
    const bool found =
        std::find(names.begin(), names.end(), c.name) != names.end();
    EXPECT_EQ(found, c.collected) << c.name;
  }
  EXPECT_EQ(job.Dirs(),
            (std::vector<std::string>{tmp.path(), "folder.frg" + kSep}));
}

#ifndef _WIN32

TEST(TreeWalk, LinksFifosAndHiddenEntries) {
  TempDir tmp;
  WriteText(tmp.Make("real/a.frg"), "x");
  WriteText(tmp.Make(".hidden/h.frg"), "x");
  EXPECT_EQ(symlink((tmp.path() + "real").c_str(),
                    (tmp.path() + "real/loop").c_str()),
            0);
  EXPECT_EQ(symlink((tmp.path() + "real/a.frg").c_str(),
                    (tmp.path() + "linked.frg").c_str()),
            0);
  EXPECT_EQ(symlink((tmp.path() + "gone").c_str(),
                    (tmp.path() + "dangling.frg").c_str()),
            0);
  mkfifo((tmp.path() + "pipe.frg").c_str(), 0644);
  JobProbe job;
  Walk(job, tmp.path());
  std::vector<std::string> dirs(job.Dirs().begin() + 1, job.Dirs().end());
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{".hidden/", "real/"}));
  std::vector<std::string> names;
  for (const auto& f : job.Files()) names.push_back(f.first);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.frg", "h.frg", "linked.frg"}));
}

// The log's lines of a whole job from `root` into a fresh destination,
// with the job's outcome.
std::vector<std::string> RunJobLines(const std::string& root,
                                     JobOutcome* outcome) {
  TempDir dest;
  JobProbe job;
  EXPECT_EQ(job.SetJob(root, dest.path()), 1);
  EXPECT_TRUE(job.StartRecovery());
  job.WaitFor();
  *outcome = job.GetOutcome();
  return SplitCrLfLines(ReadText(job.GetLogFileName()));
}

TEST(TreeWalk, FolderThatCannotBeListedAddsNothing) {
  // A folder whose full path is longer than the system accepts cannot be
  // listed, also for root.  The chain of folders is made with relative
  // calls so each step stays short.  The folder gets one log line in walk
  // order, and the walk goes on.
  TempDir tmp;
  WriteText(tmp.Make("top.frg"), "x");
  WriteText(tmp.Make("a-sibling/s.frg"), "x");
  const size_t depth = MakeFoldersPastPathMax(tmp.path());

  JobProbe job;
  Walk(job, tmp.path());
  // The first folder whose path is too long is queued but cannot be
  // listed, so nothing below it is queued; the walk ends, and only the
  // reachable fragment files are collected.
  EXPECT_LT(job.Dirs().size(), depth + 2);
  const std::string unlisted = tmp.path() + job.Dirs().back();
  EXPECT_GE(unlisted.size(), size_t(PATH_MAX));
  std::vector<std::string> names;
  for (const auto& f : job.Files()) names.push_back(f.first);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"s.frg", "top.frg"}));

  JobOutcome outcome;
  const auto lines = RunJobLines(tmp.path(), &outcome);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5], "    Error(" + std::to_string(ENAMETOOLONG) +
                          ") read directory " + unlisted + " - NOT SEARCHED");
  EXPECT_EQ(lines[6], "  Found 2 fragments in " +
                          std::to_string(job.Dirs().size()) + " directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
  EXPECT_EQ(outcome.folders_not_searched, 1);
  // The two tiny files are not recovered either: their failures carry no
  // system code.
  EXPECT_EQ(outcome.errors, (std::map<int, int32_t>{{ENAMETOOLONG, 1}}));
  EXPECT_TRUE(outcome.completed);
  EXPECT_FALSE(outcome.Clean());
}

TEST(TreeWalk, EmptyFolderIsNoError) {
  TempDir tmp;
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "empty"), 0);
  JobOutcome outcome;
  const auto lines = RunJobLines(tmp.path(), &outcome);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "  Found 0 fragments in 2 directories");
  EXPECT_EQ(outcome.folders_not_searched, 0);
  EXPECT_TRUE(outcome.Clean());
}

TEST(TreeWalk, UnreadableFolderByPermission) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads through permission bits; the path-length "
                    "case covers a folder that cannot be listed";
  TempDir tmp;
  WriteText(tmp.Make("locked/a.frg"), "x");
  WriteText(tmp.Make("open/b.frg"), "x");
  chmod((tmp.path() + "locked").c_str(), 0);
  JobProbe job;
  Walk(job, tmp.path());
  ASSERT_EQ(job.Files().size(), 1u);
  EXPECT_EQ(job.Files()[0].first, "b.frg");
  JobOutcome outcome;
  const auto lines = RunJobLines(tmp.path(), &outcome);
  chmod((tmp.path() + "locked").c_str(), 0755);
  const std::string line = "    Error(" + std::to_string(EACCES) +
                           ") read directory " + tmp.path() +
                           "locked/ - NOT SEARCHED";
  EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
  EXPECT_EQ(outcome.folders_not_searched, 1);
}

#endif  // !_WIN32

#ifdef _WIN32
TEST(TreeWalk, AttributesDecideWhatIsTaken) {
  // Hidden and read-only fragment files are taken, system ones are not;
  // hidden and system folders are walked.
  struct Case {
    const char* path;
    DWORD attributes;
    bool collected;
  };
  const Case cases[] = {
      {"plain.frg", 0, true},
      {"hidden.frg", FILE_ATTRIBUTE_HIDDEN, true},
      {"readonly.frg", FILE_ATTRIBUTE_READONLY, true},
      {"system.frg", FILE_ATTRIBUTE_SYSTEM, false},
      {"both.frg", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN, false},
      {"H/in-hidden.frg", 0, true},
      {"S/in-system.frg", 0, true},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    const std::string path = tmp.Make(NativePath(c.path));
    WriteText(path, "x");
    if (c.attributes != 0) AddAttributes(path, c.attributes);
  }
  AddAttributes(tmp.path() + "H", FILE_ATTRIBUTE_HIDDEN);
  AddAttributes(tmp.path() + "S", FILE_ATTRIBUTE_SYSTEM);
  JobProbe job;
  Walk(job, tmp.path());
  std::vector<std::string> names;
  for (const auto& f : job.Files()) names.push_back(f.first);
  for (const Case& c : cases) {
    const std::string name = fs::path(c.path).filename().string();
    const bool found =
        std::find(names.begin(), names.end(), name) != names.end();
    EXPECT_EQ(found, c.collected) << c.path;
  }
  std::vector<std::string> dirs(job.Dirs().begin() + 1, job.Dirs().end());
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{"H\\", "S\\"}));
}

TEST(TreeWalk, FolderLinkIsNotWalked) {
  TempDir tmp;
  WriteText(tmp.Make("real\\a.frg"), "x");
  if (!MakeFolderLink(tmp.path() + "real\\loop", tmp.path()) ||
      !MakeFolderLink(tmp.path() + "other", tmp.path() + "real"))
    GTEST_SKIP() << "this system makes neither junctions nor directory "
                    "symbolic links";
  JobProbe job;
  Walk(job, tmp.path());
  EXPECT_EQ(job.Dirs(), (std::vector<std::string>{tmp.path(), "real\\"}));
  ASSERT_EQ(job.Files().size(), 1u);
  EXPECT_EQ(job.Files()[0], FileItem("a.frg", 1));
}
#endif  // _WIN32

TEST(TreeWalk, VanishedRootGivesOneFolderNoFiles) {
  TempDir tmp;
  JobProbe job;
  Walk(job, tmp.path() + "gone" + kSep);
  EXPECT_EQ(job.Dirs().size(), 1u);
  EXPECT_TRUE(job.Files().empty());
}

TEST(TreeWalk, SameNameInTwoFolders) {
  TempDir tmp;
  WriteText(tmp.Make("a/x.frg"), "x");
  WriteText(tmp.Make("b/x.frg"), "x");
  JobProbe job;
  Walk(job, tmp.path());
  ASSERT_EQ(job.Files().size(), 2u);
  EXPECT_EQ(job.Files()[0].first, job.Files()[1].first);
  EXPECT_NE(job.Files()[0].second, job.Files()[1].second);
}

}  // namespace
}  // namespace frg::test
