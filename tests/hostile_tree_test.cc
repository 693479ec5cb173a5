// Whole jobs over trees that are hostile to a walker: folder-link loops,
// paths past the system's limit, a folder of 100,000 entries, names that
// are not UTF-8 or hold a newline, hard links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// A damaged file whose repaired copy is a fresh header and one frame.
Bytes Damaged(uint8_t fill) {
  return Concat({Filler(56), ShortFrame(2000, fill), Filler(100)});
}

class HostileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::CreateFolders(src());
    plat::CreateFolders(dst());
  }
  std::string src() const { return tmp_.path() + "src/"; }
  std::string dst() const { return tmp_.path() + "dst/"; }
  // Runs a job to its end and returns its log's lines.
  std::vector<std::string> Run() {
    return SplitCrLfLines(RunJob(src(), dst()));
  }
  TempDir tmp_;
};

TEST_F(HostileTree, FolderLinkLoopsEnd) {
  WriteBytes(tmp_.Make("src/a/b/x.frg"), Damaged('x'));
  symlink("..", (src() + "a/b/up").c_str());
  symlink(src().c_str(), (src() + "a/root").c_str());
  const auto lines = Run();
  EXPECT_EQ(lines.back(), "Recovery completed");
  EXPECT_EQ(ListFilesRecursive(dst()),
            (std::vector<std::string>{"RecoveryLog.txt", "a/b/x.frg"}));
}

TEST_F(HostileTree, PathsPastTheSystemsLimit) {
  // Folders are made with relative calls down to where a file's full path
  // passes PATH_MAX although its folder can still be listed.
  const std::string part(200, 'p');
  int fd = open(src().c_str(), O_RDONLY | O_DIRECTORY);
  std::string rel;
  while (src().size() + rel.size() + part.size() + 1 < PATH_MAX - 10) {
    mkdirat(fd, part.c_str(), 0755);
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    rel += part + "/";
  }
  const size_t folder_length = src().size() + rel.size();
  const std::string name =
      std::string(PATH_MAX - folder_length + 5, 'f') + ".frg";
  int file = openat(fd, name.c_str(), O_CREAT | O_WRONLY, 0644);
  const Bytes bytes = Damaged('d');
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(file);
  close(fd);
  const auto lines = Run();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "        Error(36) open file - NO RECOVERY");
  EXPECT_EQ(lines.back(), "Recovery completed");
}

TEST_F(HostileTree, FolderOf100000Entries) {
  const std::string big = src() + "big/";
  plat::CreateFolders(big);
  for (int i = 0; i < 100000; ++i) {
    const std::string name = big + "e" + std::to_string(i) +
                             (i % 10 == 0 ? ".frg" : ".dat");
    close(open(name.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  WriteBytes(big + "damaged.frg", Damaged('z'));
  const auto lines = Run();
  EXPECT_EQ(lines[5], "  Found 10001 fragments in 2 directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
  EXPECT_TRUE(PathExists(dst() + "big/damaged.frg"));
}

TEST_F(HostileTree, NamesWithOddBytesAreWrittenAsTheyAre) {
  const std::string odd[] = {"bad\xff\xfe.frg", "new\nline.frg",
                             "tab\there.FRG", "dir\x80/in.frg"};
  for (const std::string& name : odd) WriteBytes(tmp_.Make("src/" + name), Damaged('o'));
  const std::string log = RunJob(src(), dst());
  for (const std::string& name : odd) {
    EXPECT_TRUE(PathExists(dst() + name)) << name;
    const std::string file = name.substr(name.rfind('/') + 1);
    EXPECT_NE(log.find("      File: " + file + "\r\n"), std::string::npos)
        << name;
  }
  EXPECT_NE(log.find("    Path: " + src() + "dir\x80/\r\n"), std::string::npos);
}

TEST_F(HostileTree, HardLinkedFragmentFiles) {
  WriteBytes(src() + "a.frg", Damaged('h'));
  ASSERT_EQ(link((src() + "a.frg").c_str(), (src() + "b.frg").c_str()), 0);
  Run();
  EXPECT_EQ(ReadBytes(dst() + "a.frg").size(), 56u + 36 + 2000);
  EXPECT_EQ(Slice(ReadBytes(dst() + "a.frg"), 56, 2036),
            Slice(ReadBytes(dst() + "b.frg"), 56, 2036));
  EXPECT_EQ(ReadBytes(src() + "a.frg"), Damaged('h'));
}

}  // namespace
}  // namespace frg::test
