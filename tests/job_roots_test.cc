// The checks of a job's two folders: refusals, completion and equality.
#include "recovery/job_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// A string rather than a char, so that it can be joined to paths and passed where a test needs
// text.
const std::string kSep(1, plat::kPathSeparator);

TEST(JobRoots, RefusalTable) {
  TempDir tmp;
  const std::string a = tmp.Make("a"), b = tmp.Make("b");
  ASSERT_TRUE(plat::CreateFolders(a));
  ASSERT_TRUE(plat::CreateFolders(b));
  ASSERT_TRUE(plat::CreateFolders(a + kSep + "inner"));
  WriteText(tmp.Make("file"), "x");
  const std::string missing = tmp.path() + "missing";
  // An empty `refusal` stands for a pair of folders that must be accepted.
  struct Case {
    std::string source, dest, refusal;
  };
  // The rows also pin the order of the checks: a missing folder given as both source and
  // destination is refused for its source, not as equal paths. A plain file counts as not found on
  // either side. "b/../a/." leads back to a, so it is equal to it, while one folder inside the
  // other is accepted in both directions.
  std::vector<Case> cases = {
      {"", "", kMsgSourceNotFound},
      {missing, missing, kMsgSourceNotFound},
      {tmp.path() + "file", b, kMsgSourceNotFound},
      {a, missing, kMsgDestinationNotFound},
      {a, tmp.path() + "file", kMsgDestinationNotFound},
      {a, a, kMsgPathsEqual},
      {a, a + kSep, kMsgPathsEqual},
      {a, tmp.path() + NativePath("b/../a/."), kMsgPathsEqual},
      {a, b, ""},
      {a, a + kSep + "inner", ""},
      {a + kSep + "inner", a, ""},
  };
#ifdef _WIN32
  // Names ignore case: the same folder in other letters, with and without
  // the final separator.
  std::string lower = a;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  cases.push_back({a, lower + kSep, kMsgPathsEqual});
  cases.push_back({lower, a, kMsgPathsEqual});
#else
  // The link's text differs from a's, so only a comparison of the folders themselves can find the
  // two equal.
  symlink(a.c_str(), tmp.Make("link-to-a").c_str());
  cases.push_back({a, tmp.path() + "link-to-a", kMsgPathsEqual});
#endif
  for (const Case& c : cases) {
    JobRoots roots = CheckJobRoots(c.source, c.dest);
    EXPECT_EQ(roots.refusal, c.refusal) << c.source << " | " << c.dest;
    // `ok` must agree with the message: true exactly when there is no refusal.
    EXPECT_EQ(roots.ok, c.refusal.empty());
  }
}

// Source a comes without the separator and gains one; destination b already has it and must not
// get a second.
TEST(JobRoots, CompletesWithOneSeparator) {
  TempDir tmp;
  const std::string a = tmp.Make("a"), b = tmp.Make("b");
  ASSERT_TRUE(plat::CreateFolders(a));
  ASSERT_TRUE(plat::CreateFolders(b));
  JobRoots roots = CheckJobRoots(a, b + kSep);
  ASSERT_TRUE(roots.ok);
  EXPECT_EQ(roots.source, a + kSep);
  EXPECT_EQ(roots.dest, b + kSep);
#ifdef _WIN32
  // A drive root already ends with the separator.
  EXPECT_EQ(CompleteFolderPath("C:\\"), "C:\\");
  EXPECT_EQ(CompleteFolderPath("C:"), "C:\\");
  EXPECT_EQ(CompleteFolderPath("C:\\Data"), "C:\\Data\\");
  // The first three characters of the temporary path are its drive root, such as "C:\", a folder
  // that exists.
  const std::string drive = tmp.path().substr(0, 3);
  roots = CheckJobRoots(drive, a);
  ASSERT_TRUE(roots.ok) << roots.refusal;
  EXPECT_EQ(roots.source, drive);
#else
  // Adding a separator without looking would make this "//".
  EXPECT_EQ(CompleteFolderPath("/"), "/");
#endif
}

#ifdef _WIN32
TEST(JobRoots, TextEqualityTrimsAndIgnoresCase) {
  // Folders that do not exist are compared by their text alone.
  EXPECT_TRUE(SameJobRoot("Q:\\No\\Such\\Data\\", "q:\\no\\such\\data\\"));
  EXPECT_TRUE(SameJobRoot(" Q:\\No\\Such\\Data\\\t", "q:\\NO\\such\\DATA\\"));
  // One path's name being the start of the other's is not enough: Data and Data1 differ.
  EXPECT_FALSE(SameJobRoot("Q:\\No\\Such\\Data\\", "Q:\\No\\Such\\Data1\\"));
}
#else
// Neither path exists, so the text decides: spaces, tabs and newlines at the ends are dropped
// before comparing.
TEST(JobRoots, TextEqualityTrimsButKeepsCase) {
  EXPECT_TRUE(SameJobRoot(" /no/such/x/ ", "/no/such/x/"));
  EXPECT_TRUE(SameJobRoot("\t/no/such/x/", "/no/such/x/\n"));
  // Names here are case-sensitive: two different folders.
  EXPECT_FALSE(SameJobRoot("/no/such/x/", "/no/such/X/"));
}
#endif

}  // namespace
}  // namespace frg::test
