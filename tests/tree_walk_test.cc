// The tree walk on its own: order, the name rule, what is passed over,
// sizes, folders that cannot be listed, a folder swapped for a link, a
// tree deeper than the system's path limit, the folder that is never
// entered, and the stop after an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/paths.h"
#include "recovery/base/fragment_format.h"
#include "recovery/base/tree_walk.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;

using FileItem = std::pair<std::string, int32_t>;

// The separator as a one-character string, so that expected folder paths, each below the root
// ending with one, can be joined with +.
const std::string kSep(1, plat::kPathSeparator);

// A reporter that keeps what the walk told it, and asks for a stop after
// a given number of entries.
class RecordingWalk final : public TreeWalkReporter {
 public:
  void FileFound(int32_t file_index) override { found.push_back(file_index); }
  void FolderNotSearched(int32_t folder_index, int error) override {
    not_searched.emplace_back(folder_index, error);
  }
  // Counts the call, then compares, so the answer is true on one call alone: with stop_after 1 the
  // first call gives 1 == 1. The default of -1 never matches, since the count is 1 or more by the
  // time it is compared.
  bool StopRequested() override { return ++entries == stop_after; }

  // Indexes into the file list, in the order they were reported.
  std::vector<int32_t> found;
  // Index into the folder list and the error given for it, a pair for each report.
  std::vector<std::pair<int32_t, int>> not_searched;
  int entries = 0;
  int stop_after = -1;
};

// What a whole walk of one tree gave.
struct Walked {
  // Entry 0 is the root with its path as given to Walk; the later ones have paths relative to the
  // root, ending with a separator.
  FolderList folders;
  FileList files;
  RecordingWalk reporter;

  std::vector<std::string> FolderPaths() const {
    std::vector<std::string> paths;
    for (const TreeFolder& f : folders) paths.push_back(f.path);
    return paths;
  }
  // Pairs each name with the index of its folder in `folders`, which tells equal names in two
  // folders apart and keeps the order of the list.
  std::vector<FileItem> FileItems() const {
    std::vector<FileItem> items;
    for (const TreeFile& f : files) items.emplace_back(f.name, f.folder);
    return items;
  }
  // For tests that must not depend on the order in which the system lists a folder. A name found
  // in two folders appears twice.
  std::vector<std::string> SortedNames() const {
    std::vector<std::string> names;
    for (const TreeFile& f : files) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Options of one walk: what is skipped, and a hook after each folder.
struct WalkOptions {
  // Only the pointer is kept, so the string must live until Walk returns; null skips nothing.
  const std::string* skip = nullptr;  // a folder never entered
  int stop_after = -1;
  // Gets the index of the folder just listed, before the next one is opened, so a test can change
  // the tree halfway. It is not called for the folder in which the walk was stopped.
  std::function<void(int32_t)> after_folder;
};

// Walks `root` breadth first, as the job does, folder after folder.
void Walk(const std::string& root, Walked* walked,
          const WalkOptions& options = {}) {
  // Seeds the list with the root as entry 0; without it the loop below would have nothing to list.
  // Anything left from an earlier walk's folders is dropped here, but files and reporter records
  // are not, so each test uses a fresh Walked.
  walked->folders = {{root, -1, 0, 0}};
  walked->reporter.stop_after = options.stop_after;
  FolderChain chain(walked->folders, root, false);
  TreeWalk walk(walked->folders, walked->files, chain, IsFragmentName,
                walked->reporter);
  // The folder is named to the walk by its identity, read from an opened folder, and not by its
  // path. A failed ASSERT in here leaves Walk alone: the test that called it runs on, with only
  // the root in its folder list.
  if (options.skip != nullptr) {
    plat::Folder skipped;
    plat::FolderId id;
    ASSERT_EQ(skipped.Open(*options.skip), 0);
    ASSERT_EQ(skipped.Identity(&id), 0);
    walk.SkipFolder(id);
  }
  // The size is read anew on each pass because ListFolder appends the subfolders it finds.
  // Appending at the end is what makes the order breadth first: with X at 1 and Y at 2, a folder
  // inside X gets 3 or more and waits until Y is done.
  for (size_t i = 0; i < walked->folders.size(); ++i) {
    walk.ListFolder(int32_t(i));
    // Once the stop was asked for, neither the hook nor the remaining folders get a turn. With
    // stop_after -1 this never holds, as the count does not go below 0.
    if (walked->reporter.entries == options.stop_after) return;
    if (options.after_folder) options.after_folder(int32_t(i));
  }
}

// The folder's own entries in the order the system lists them, each with
// whether it is a real folder (not a link to one).
std::vector<std::pair<std::string, bool>> SystemOrder(
    const std::string& folder) {
  std::vector<std::pair<std::string, bool>> entries;
  // The iterator leaves out "." and "..", and its order is unspecified. The ordering test relies
  // on an unchanged folder being listed in the same order here as in the walk.
  for (const fs::directory_entry& e : fs::directory_iterator(FsPath(folder))) {
    // The UTF-8 form gives the engine's bytes on Windows too, where string() could convert the
    // name to another encoding. The copy below only changes the character type, byte for byte.
    const std::u8string name = e.path().filename().u8string();
    // is_directory() follows links, so a link to a folder would count as one without the second
    // condition.
    entries.emplace_back(std::string(name.begin(), name.end()),
                         e.is_directory() && !e.is_symlink());
  }
  return entries;
}

// Works out the expected lists by a second, simple walk over the same tree, since the order within
// a folder is the system's choice and cannot be written down in the test.
TEST(TreeWalk, BreadthFirstInTheSystemsOrder) {
  TempDir tmp;
  const std::string& root = tmp.path();
  for (const char* f : {"a.frg", "notes.txt", "X/c.FRG", "X/Z/d.Frg", "X/k.frg",
                        "Y/.keep", "W/e.frg", "W/V/f.frg"})
    WriteText(tmp.Make(f), "x");
  Walked walked;
  Walk(root, &walked);

  // Expected: levels in order, each folder's entries in the system's order.
  std::vector<std::string> dirs = {root};
  std::vector<FileItem> files;
  // `dirs` serves as the queue: subfolders are appended while the loop runs and are reached after
  // the folders already waiting.
  for (size_t d = 0; d < dirs.size(); ++d) {
    // Entry 0 is the full root path and the others are relative to it, so only those need the root
    // in front.
    const std::string full = d == 0 ? root : root + dirs[d];
    for (const auto& [name, is_folder] : SystemOrder(full)) {
      if (is_folder) {
        // A folder directly below the root gets no prefix, as relative paths leave the root out.
        // Further down the parent's path leads: "X/" and "Z" give "X/Z/".
        dirs.push_back(
            (d == 0 ? std::string() : dirs[d]).append(name).append(kSep));
      } else if (name.size() >= 4 && name.substr(name.size() - 4) != ".txt" &&
                 name != ".keep") {
        // The filter above fits just the names made in this test and is not the name rule itself;
        // its size check keeps size() - 4 from wrapping round. The index d can stand for the
        // walk's folder index because both lists should grow in the same order.
        files.emplace_back(name, int32_t(d));
      }
    }
  }
  EXPECT_EQ(walked.FolderPaths(), dirs);
  EXPECT_EQ(walked.FileItems(), files);
  // Six fragment files were made, and each is to be reported once, in the order of the file list.
  EXPECT_EQ(walked.reporter.found, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(walked.reporter.not_searched.empty());
  // Guards the expectation itself: the root, X, Y, W, X/Z and W/V make six. Two lists that were
  // equally short would otherwise compare as equal.
  ASSERT_EQ(dirs.size(), 6u);
  // Each folder knows its parent and depth, and its name in the parent.
  for (size_t d = 1; d < walked.folders.size(); ++d) {
    const TreeFolder& f = walked.folders[d];
    // Rebuilds the path from the parent index and the folder's own name. For parent 0 the prefix
    // is empty, because the root's full path is not part of a relative one.
    std::string expected =
        f.parent == 0 ? std::string() : walked.folders[size_t(f.parent)].path;
    expected += FolderName(walked.folders, int32_t(d));
    expected += kSep;
    EXPECT_EQ(f.path, expected);
    EXPECT_EQ(f.depth, walked.folders[size_t(f.parent)].depth + 1);
  }
}

// Puts all names into one folder and checks for each whether it was collected. The names differ by
// more than letter case, so none overwrites another on a file system that ignores case.
TEST(TreeWalk, NameRule) {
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
  // A folder whose name would pass the rule for files. The last check expects it among the
  // folders, so its name must not keep it from being walked.
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "folder.frg"), 0);
  Walked walked;
  Walk(tmp.path(), &walked);
  const std::vector<std::string> names = walked.SortedNames();
  for (const Case& c : cases) {
    const bool found =
        std::find(names.begin(), names.end(), c.name) != names.end();
    EXPECT_EQ(found, c.collected) << c.name;
  }
  EXPECT_EQ(walked.FolderPaths(),
            (std::vector<std::string>{tmp.path(), "folder.frg" + kSep}));
}

TEST(TreeWalk, SizesAsListed) {
  TempDir tmp;
  // An empty file must be listed too, with size 0, and 70000 is more than 16 bits can hold.
  const std::map<std::string, size_t> sizes = {
      {"empty.frg", 0}, {"small.frg", 5}, {"big.frg", 70000}};
  for (const auto& [name, size] : sizes)
    WriteBytes(tmp.Make(name), Bytes(size, 'z'));
  Walked walked;
  Walk(tmp.path(), &walked);
  // The count is checked first, so a file left out cannot slip through the loop, which looks only
  // at files that were found.
  ASSERT_EQ(walked.files.size(), sizes.size());
  for (const TreeFile& f : walked.files) EXPECT_EQ(f.size, sizes.at(f.name));
}

TEST(TreeWalk, StopEndsTheListingAfterTheEntryInHand) {
  TempDir tmp;
  for (const char* f : {"a.frg", "b.frg", "c.frg", "d/e.frg"})
    WriteText(tmp.Make(f), "x");
  Walked walked;
  Walk(tmp.path(), &walked, {nullptr, 1, nullptr});
  // The reporter was asked once and said stop; a walk that went on would have asked again.
  EXPECT_EQ(walked.reporter.entries, 1);
  // Which entry comes first is up to the system, so either one file or the folder d may have been
  // taken. The -1 takes off the root: one file gives 1 + 1 - 1 = 1, the folder gives 0 + 2 - 1 =
  // 1.
  EXPECT_LE(walked.files.size() + walked.folders.size() - 1, 1u);
}

TEST(TreeWalk, SkippedFolderIsNeverEntered) {
  TempDir tmp;
  WriteText(tmp.Make("keep/a.frg"), "x");
  WriteText(tmp.Make("out/old-copy.frg"), "x");
  WriteText(tmp.Make("out/deeper/b.frg"), "x");
  // A named variable, because WalkOptions holds a pointer to it during the walk.
  const std::string out = tmp.path() + "out";
  Walked walked;
  Walk(tmp.path(), &walked, {&out, -1, nullptr});
  // Both the file directly in the skipped folder and the one a level deeper must be missing.
  EXPECT_EQ(walked.SortedNames(), std::vector<std::string>{"a.frg"});
  // Skipping on request is no failure and must not be reported as one.
  EXPECT_TRUE(walked.reporter.not_searched.empty());
}

TEST(TreeWalk, VanishedRootIsNotSearched) {
  TempDir tmp;
  Walked walked;
  Walk(tmp.path() + "gone" + kSep, &walked);
  // The root stays in the list although it could not be opened, so the index 0 in the report still
  // points at an entry.
  EXPECT_EQ(walked.folders.size(), 1u);
  EXPECT_TRUE(walked.files.empty());
  ASSERT_EQ(walked.reporter.not_searched.size(), 1u);
  EXPECT_EQ(walked.reporter.not_searched[0].first, 0);
}

TEST(TreeWalk, SameNameInTwoFolders) {
  TempDir tmp;
  WriteText(tmp.Make("a/x.frg"), "x");
  WriteText(tmp.Make("b/x.frg"), "x");
  Walked walked;
  Walk(tmp.path(), &walked);
  // Must hold before the two entries are indexed below.
  ASSERT_EQ(walked.files.size(), 2u);
  EXPECT_EQ(walked.files[0].name, walked.files[1].name);
  EXPECT_NE(walked.files[0].folder, walked.files[1].folder);
}

#ifndef _WIN32

TEST(TreeWalk, LinksFifosAndHiddenEntries) {
  TempDir tmp;
  WriteText(tmp.Make("real/a.frg"), "x");
  WriteText(tmp.Make(".hidden/h.frg"), "x");
  // A link inside `real` to `real` itself: a walk that followed it would go round in a circle.
  EXPECT_EQ(symlink((tmp.path() + "real").c_str(),
                    (tmp.path() + "real/loop").c_str()),
            0);
  EXPECT_EQ(symlink((tmp.path() + "real/a.frg").c_str(),
                    (tmp.path() + "linked.frg").c_str()),
            0);
  EXPECT_EQ(symlink((tmp.path() + "gone").c_str(),
                    (tmp.path() + "dangling.frg").c_str()),
            0);
  // The name passes the rule, but a FIFO is no regular file. Opening one to read would block until
  // a writer came.
  mkfifo((tmp.path() + "pipe.frg").c_str(), 0644);
  Walked walked;
  Walk(tmp.path(), &walked);
  std::vector<std::string> dirs = walked.FolderPaths();
  // The root's path is a temporary one that differs from run to run, so it is taken out before the
  // comparison.
  dirs.erase(dirs.begin());
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{".hidden/", "real/"}));
  // The link to a real file is collected under its own name; the dangling link and the FIFO are
  // not.
  EXPECT_EQ(walked.SortedNames(),
            (std::vector<std::string>{"a.frg", "h.frg", "linked.frg"}));
}

TEST(TreeWalk, FolderSwappedForALinkIsNotFollowed) {
  // The folder was real when its parent was listed; by its own turn it is
  // a link to a tree elsewhere, which must not be walked.
  TempDir tmp, elsewhere;
  WriteText(tmp.Make("sub/a.frg"), "x");
  WriteText(elsewhere.Make("secret.frg"), "x");
  Walked walked;
  Walk(tmp.path(), &walked, {nullptr, -1, [&](int32_t index) {
                               // Acts once, after the root was listed: `sub` is then in the folder
                               // list as entry 1 but has not been opened yet.
                               if (index != 0) return;
                               fs::remove_all(tmp.path() + "sub");
                               fs::create_directory_symlink(elsewhere.path(),
                                                            tmp.path() + "sub");
                             }});
  // The file once in `sub` is gone and the one behind the link must not show up, which leaves an
  // empty list.
  EXPECT_TRUE(walked.files.empty());
  ASSERT_EQ(walked.reporter.not_searched.size(), 1u);
  EXPECT_EQ(walked.reporter.not_searched[0],
            (std::pair<int32_t, int>{1, ELOOP}));
}

TEST(TreeWalk, DeeperThanThePathLimit) {
  // 20 levels of 250-byte names: the whole path runs past PATH_MAX, each
  // folder is opened inside the one above it.
  TempDir tmp;
  // A file at the top shows that the walk collects at both ends of the chain.
  WriteText(tmp.Make("top.frg"), "x");
  const std::string deep = MakeDeepTree(tmp.path(), 20, 250, Bytes(100, 'q'));
  // Makes sure that the tree really passes the limit: 20 * 251 bytes for names and separators plus
  // 8 for "deep.frg" make 5028, against a PATH_MAX of 4096 on Linux.
  ASSERT_GT(tmp.path().size() + deep.size(), size_t(PATH_MAX));
  Walked walked;
  Walk(tmp.path(), &walked);
  EXPECT_TRUE(walked.reporter.not_searched.empty());
  // The root and the 20 levels.
  EXPECT_EQ(walked.folders.size(), 21u);
  EXPECT_EQ(walked.SortedNames(),
            (std::vector<std::string>{"deep.frg", "top.frg"}));
  // The last file is the deep one, since breadth first lists the root, with top.frg, before
  // anything below it.
  const TreeFile& bottom = walked.files.back();
  EXPECT_EQ(walked.folders[size_t(bottom.folder)].path + bottom.name, deep);
  EXPECT_EQ(bottom.size, 100u);
}

TEST(TreeWalk, UnreadableFolderByPermission) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads through permission bits; a folder swapped "
                    "for a link covers a folder that cannot be listed";
  TempDir tmp;
  WriteText(tmp.Make("locked/a.frg"), "x");
  WriteText(tmp.Make("open/b.frg"), "x");
  // With no permission bits the folder still shows in its parent's listing, but cannot be listed
  // itself.
  chmod((tmp.path() + "locked").c_str(), 0);
  Walked walked;
  Walk(tmp.path(), &walked);
  // Given back before the checks, so that the temporary folder can be removed even when an ASSERT
  // below ends the test early.
  chmod((tmp.path() + "locked").c_str(), 0755);
  EXPECT_EQ(walked.SortedNames(), std::vector<std::string>{"b.frg"});
  ASSERT_EQ(walked.reporter.not_searched.size(), 1u);
  // Only the error is compared: the index of `locked` depends on whether the system lists it
  // before `open`.
  EXPECT_EQ(walked.reporter.not_searched[0].second, EACCES);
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
    // Set after the write, as the attributes need an existing file and a read-only one could not
    // be opened for writing.
    if (c.attributes != 0) AddAttributes(path, c.attributes);
  }
  // H and S exist by now, made as parent folders by Make() in the loop above.
  AddAttributes(tmp.path() + "H", FILE_ATTRIBUTE_HIDDEN);
  AddAttributes(tmp.path() + "S", FILE_ATTRIBUTE_SYSTEM);
  Walked walked;
  Walk(tmp.path(), &walked);
  const std::vector<std::string> names = walked.SortedNames();
  for (const Case& c : cases) {
    // The walk keeps a file's name apart from its folder, so the folder part of the case's path is
    // cut off before the search.
    const std::string name = fs::path(c.path).filename().string();
    const bool found =
        std::find(names.begin(), names.end(), name) != names.end();
    EXPECT_EQ(found, c.collected) << c.path;
  }
  std::vector<std::string> dirs = walked.FolderPaths();
  dirs.erase(dirs.begin());
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{"H\\", "S\\"}));
}

TEST(TreeWalk, FolderLinkIsNotWalked) {
  TempDir tmp;
  WriteText(tmp.Make("real\\a.frg"), "x");
  // One link leads from inside `real` back to the root, where following it would never end; the
  // other is a second way into `real`, where following it would collect a.frg twice.
  if (!MakeFolderLink(tmp.path() + "real\\loop", tmp.path()) ||
      !MakeFolderLink(tmp.path() + "other", tmp.path() + "real"))
    GTEST_SKIP() << "this system makes neither junctions nor directory "
                    "symbolic links";
  Walked walked;
  Walk(tmp.path(), &walked);
  EXPECT_EQ(walked.FolderPaths(),
            (std::vector<std::string>{tmp.path(), "real\\"}));
  // One entry, in folder 1, which is `real`.
  EXPECT_EQ(walked.FileItems(), (std::vector<FileItem>{{"a.frg", 1}}));
}
#endif  // _WIN32

}  // namespace
}  // namespace frg::test
