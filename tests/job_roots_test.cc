// The checks of a job's two folders: refusals, completion and equality.
#include "recovery/job_roots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace frg::test {
namespace {

TEST(JobRoots, RefusalTable) {
  TempDir tmp;
  const std::string a = tmp.Make("a"), b = tmp.Make("b");
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  mkdir((a + "/inner").c_str(), 0755);
  WriteText(tmp.Make("file"), "x");
  symlink(a.c_str(), tmp.Make("link-to-a").c_str());
  const std::string missing = tmp.path() + "missing";
  struct Case {
    std::string source, dest, refusal;
  };
  const Case cases[] = {
      {"", "", kMsgSourceNotFound},
      {missing, missing, kMsgSourceNotFound},
      {tmp.path() + "file", b, kMsgSourceNotFound},
      {a, missing, kMsgDestinationNotFound},
      {a, tmp.path() + "file", kMsgDestinationNotFound},
      {a, a, kMsgPathsEqual},
      {a, a + "/", kMsgPathsEqual},
      {a, tmp.path() + "link-to-a", kMsgPathsEqual},
      {a, tmp.path() + "b/../a/.", kMsgPathsEqual},
      {a, b, ""},
      {a, a + "/inner", ""},
      {a + "/inner", a, ""},
  };
  for (const Case& c : cases) {
    JobRoots roots = CheckJobRoots(c.source, c.dest);
    EXPECT_EQ(roots.refusal, c.refusal) << c.source << " | " << c.dest;
    EXPECT_EQ(roots.ok, c.refusal.empty());
  }
}

TEST(JobRoots, CompletesWithOneSeparator) {
  TempDir tmp;
  const std::string a = tmp.Make("a"), b = tmp.Make("b");
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  JobRoots roots = CheckJobRoots(a, b + "/");
  ASSERT_TRUE(roots.ok);
  EXPECT_EQ(roots.source, a + "/");
  EXPECT_EQ(roots.dest, b + "/");
  EXPECT_EQ(CompleteFolderPath("/"), "/");
}

TEST(JobRoots, TextEqualityTrimsButKeepsCase) {
  EXPECT_TRUE(SameJobRoot(" /no/such/x/ ", "/no/such/x/"));
  EXPECT_TRUE(SameJobRoot("\t/no/such/x/", "/no/such/x/\n"));
  // Names here are case-sensitive: two different folders.
  EXPECT_FALSE(SameJobRoot("/no/such/x/", "/no/such/X/"));
}

}  // namespace
}  // namespace frg::test
