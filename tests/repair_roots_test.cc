// The checks of a job's two folders: refusals, full paths, completion,
// equality and one folder inside the other.
#include "recovery/repair/repair_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/paths.h"
#include "tests/refusal_cases.h"
#include "tests/test_mounts.h"
#include "tests/test_support.h"
#include "recovery/job/refusals.h"

namespace frg::test {
namespace {

const std::string kSep(1, plat::kPathSeparator);

TEST(RepairRoots, RefusalTable) {
  TempDir tmp;
  MakeRefusalTree(tmp.path());
  std::vector<RefusalCase> cases = RefusalCases();
  cases.push_back({"Fine", "src", "dst", "", false, ""});
  for (const RefusalCase& c : cases) {
    auto at = [&](const std::string& rel) {
      return rel.empty() ? rel : tmp.path() + NativePath(rel);
    };
    const RepairRoots roots = CheckRepairRoots(at(c.source), at(c.dest));
    EXPECT_EQ(roots.refusal.text, c.message) << c.name;
    EXPECT_EQ(roots.ok, std::string(c.message).empty()) << c.name;
    if (!roots.ok) {
      EXPECT_EQ(roots.refusal.at_fault,
                c.source_at_fault ? AtFault::kSource : AtFault::kDestination)
          << c.name;
    }
  }
}

// Pairs of folders of which one may lie inside the other, by any name.
TEST(RepairRoots, NestedRootsTable) {
  TempDir tmp;
  for (const char* folder : {"S/d/e", "S2", "S2x", "D/sub", "other"})
    ASSERT_EQ(plat::CreateFolders(tmp.path() + NativePath(folder)), 0);
  const std::string& t = tmp.path();
  struct Case {
    const char* name;
    std::string source, dest;
    const char* refusal;
  };
  std::vector<Case> cases = {
      {"destination a child of the source", t + "S", t + NativePath("S/d"),
       kMsgDestinationInsideSource},
      {"destination deep in the source", t + "S", t + NativePath("S/d/e/"),
       kMsgDestinationInsideSource},
      {"source a child of the destination", t + NativePath("D/sub"), t + "D",
       kMsgSourceInsideDestination},
      {"trailing separators", t + NativePath("S/"), t + NativePath("S/d/"),
       kMsgDestinationInsideSource},
      {"through ..", t + NativePath("other/../S"), t + NativePath("S/d"),
       kMsgDestinationInsideSource},
      {"inside through ..", t + "S", t + NativePath("S/d/e/../../d"),
       kMsgDestinationInsideSource},
      {"shared prefix only", t + "S2", t + "S2x", ""},
      {"shared prefix only, the other way", t + "S2x", t + "S2", ""},
      {"siblings", t + NativePath("S/d"), t + "S2", ""},
      {"cousins", t + NativePath("S/d/e"), t + NativePath("D/sub"), ""},
  };
#ifdef _WIN32
  std::string upper = t + NativePath("S/D");
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  cases.push_back(
      {"letter case only", t + "s", upper, kMsgDestinationInsideSource});
#else
  // A link that leads into the source, and a link in the source that leads
  // out of it (the walk does not follow it, and the copies land outside).
  EXPECT_EQ(symlink((t + "S/d").c_str(), (t + "into-s").c_str()), 0);
  EXPECT_EQ(symlink((t + "other").c_str(), (t + "S/out").c_str()), 0);
  cases.push_back({"through a link into the source", t + "S", t + "into-s",
                   kMsgDestinationInsideSource});
  cases.push_back({"source through a link, destination inside", t + "into-s",
                   t + "S/d/e", kMsgDestinationInsideSource});
  cases.push_back(
      {"destination a link out of the source", t + "S", t + "S/out", ""});
#endif
  for (const Case& c : cases) {
    const RepairRoots roots = CheckRepairRoots(c.source, c.dest);
    EXPECT_EQ(roots.refusal.text, c.refusal) << c.name;
    EXPECT_EQ(roots.ok, std::string(c.refusal).empty()) << c.name;
    if (!roots.ok) {
      EXPECT_EQ(roots.refusal.at_fault, c.refusal == kMsgSourceInsideDestination
                                            ? AtFault::kSource
                                            : AtFault::kDestination)
          << c.name;
    }
  }
}

TEST(RepairRoots, RelativeFoldersBecomeFullPaths) {
  TempDir tmp;
  ASSERT_EQ(plat::CreateFolders(tmp.path() + NativePath("src1")), 0);
  ASSERT_EQ(plat::CreateFolders(tmp.path() + NativePath("out")), 0);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(FsPath(tmp.path()));
  const std::u8string cwd = std::filesystem::current_path().u8string();
  const std::string here = std::string(cwd.begin(), cwd.end()) + kSep;
  const RepairRoots roots = CheckRepairRoots("src1", NativePath("./out/"));
  std::filesystem::current_path(before);
  ASSERT_TRUE(roots.ok) << roots.refusal.text;
  EXPECT_EQ(roots.source, here + "src1" + kSep);
  EXPECT_EQ(roots.dest, here + "out" + kSep);
}

TEST(RepairRoots, CompletesWithOneSeparator) {
  TempDir tmp;
  const std::string a = tmp.Make("a"), b = tmp.Make("b");
  ASSERT_EQ(plat::CreateFolders(a), 0);
  ASSERT_EQ(plat::CreateFolders(b), 0);
  RepairRoots roots = CheckRepairRoots(a, b + kSep);
  ASSERT_TRUE(roots.ok);
  EXPECT_EQ(roots.source, a + kSep);
  EXPECT_EQ(roots.dest, b + kSep);
#ifdef _WIN32
  // A drive root already ends with the separator.
  EXPECT_EQ(CompleteFolderPath("C:\\"), "C:\\");
  EXPECT_EQ(CompleteFolderPath("C:"), "C:\\");
  EXPECT_EQ(CompleteFolderPath("C:\\Data"), "C:\\Data\\");
  // Every folder of the drive lies inside its root, so the pair is
  // refused, with the root completed as it is.
  const std::string drive = tmp.path().substr(0, 3);
  roots = CheckRepairRoots(drive, a);
  EXPECT_EQ(roots.refusal.text, kMsgDestinationInsideSource);
  EXPECT_EQ(roots.source, drive);
#else
  EXPECT_EQ(CompleteFolderPath("/"), "/");
#endif
}

#ifdef _WIN32
TEST(RepairRoots, TextEqualityTrimsAndIgnoresCase) {
  // Folders that do not exist are compared by their text alone.
  EXPECT_TRUE(SameJobRoot("Q:\\No\\Such\\Data\\", "q:\\no\\such\\data\\"));
  EXPECT_TRUE(SameJobRoot(" Q:\\No\\Such\\Data\\\t", "q:\\NO\\such\\DATA\\"));
  EXPECT_FALSE(SameJobRoot("Q:\\No\\Such\\Data\\", "Q:\\No\\Such\\Data1\\"));
}
#else
TEST(RepairRoots, TextEqualityTrimsButKeepsCase) {
  EXPECT_TRUE(SameJobRoot(" /no/such/x/ ", "/no/such/x/"));
  EXPECT_TRUE(SameJobRoot("\t/no/such/x/", "/no/such/x/\n"));
  // Names here are case-sensitive: two different folders.
  EXPECT_FALSE(SameJobRoot("/no/such/x/", "/no/such/X/"));
}
#endif

TEST(RepairRoots, LogNameThatIsNoRegularFile) {
  // Where the log goes in the destination: a missing name or a regular
  // file is fine; anything else is refused, with what stands there.
  TempDir tmp;
  const std::string src = tmp.Make("src"), dst = tmp.Make("dst");
  ASSERT_EQ(plat::CreateFolders(src), 0);
  ASSERT_EQ(plat::CreateFolders(dst), 0);
  const std::string log = dst + kSep + "RecoveryLog.txt";
  EXPECT_TRUE(CheckRepairRoots(src, dst).ok);
  WriteText(log, "earlier runs");
  EXPECT_TRUE(CheckRepairRoots(src, dst).ok);
  std::filesystem::remove(FsPath(log));
  ASSERT_EQ(plat::CreateFolders(log), 0);
  const RepairRoots roots = CheckRepairRoots(src, dst);
  EXPECT_EQ(roots.refusal.text, kMsgLogNotAFile);
  EXPECT_EQ(roots.refusal.at_fault, AtFault::kDestination);
  EXPECT_EQ(roots.refusal.detail, log + " is a folder");
}

#ifndef _WIN32
TEST(RepairRoots, BindMountedFolderLiesWhereItWasMountedFrom) {
  // A folder of the source mounted again elsewhere: neither path is inside
  // the other, yet the destination is a folder of the source tree (and the
  // other way round).  The mount table tells.
  TempDir tmp;
  const std::string src = tmp.Make("src") + kSep;
  ASSERT_EQ(plat::CreateFolders(src + "deep/inner"), 0);
  TestMount bind(src + "deep", tmp.path() + "mnt", nullptr, MS_BIND, "");
  if (!bind.ok()) GTEST_SKIP() << bind.why_not();
  struct Case {
    std::string source, dest;
    const char* refusal;
  };
  const Case cases[] = {
      {src, tmp.path() + "mnt", kMsgDestinationInsideSource},
      {src, tmp.path() + "mnt/inner", kMsgDestinationInsideSource},
      {tmp.path() + "mnt/inner", src, kMsgSourceInsideDestination},
      {src + "deep", tmp.path() + "mnt", kMsgPathsEqual},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckRepairRoots(c.source, c.dest).refusal.text, c.refusal)
        << c.source << " | " << c.dest;
}
#endif

}  // namespace
}  // namespace frg::test
