// Whole jobs over trees that are hostile to a walker: folder-link loops,
// paths past the system's limit, a folder of 100,000 entries, names that
// are not UTF-8 or hold a newline (on Windows: names outside the ANSI code
// page), hard links.
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// A damaged file whose repaired copy is a fresh header and one frame.
Bytes Damaged(uint8_t fill) {
  return Concat({Filler(56), ShortFrame(2000, fill), Filler(100)});
}

class HostileTree : public JobFoldersTest {
 protected:
  // Runs a job to its end and returns its log's lines.
  std::vector<std::string> Run() {
    return SplitCrLfLines(RunJob(src(), dst()));
  }
};

#ifndef _WIN32
TEST_F(HostileTree, FolderLinkLoopsEnd) {
  WriteBytes(tmp_.Make("src/a/b/x.frg"), Damaged('x'));
  EXPECT_EQ(symlink("..", (src() + "a/b/up").c_str()), 0);
  EXPECT_EQ(symlink(src().c_str(), (src() + "a/root").c_str()), 0);
  const auto lines = Run();
  EXPECT_EQ(lines.back(), "Recovery completed");
  EXPECT_EQ(ListFilesRecursive(dst()),
            (std::vector<std::string>{"RecoveryLog.txt", "a/b/x.frg"}));
}

TEST_F(HostileTree, PathsPastTheSystemsLimit) {
  // Folders are made with relative calls down to where a file's full path
  // passes PATH_MAX although its folder's does not: the file is opened
  // inside its folder, and its copy made inside the copy's folder.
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
  EXPECT_EQ(lines[lines.size() - 2],
            "        RECOVERED 1 blocks, found 1 IdHeader");
  EXPECT_EQ(lines.back(), "Recovery completed");
  const std::optional<Bytes> copy = ReadBytesDeep(dst() + rel + name);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->size(), 56u + 36 + 2000);
}
#endif  // !_WIN32

#ifdef _WIN32
TEST_F(HostileTree, FolderLinkLoopsEnd) {
  WriteBytes(tmp_.Make("src\\a\\b\\x.frg"), Damaged('x'));
  if (!MakeFolderLink(src() + "a\\b\\up", src() + "a") ||
      !MakeFolderLink(src() + "a\\root", src()))
    GTEST_SKIP() << "this system makes neither junctions nor directory "
                    "symbolic links";
  const auto lines = Run();
  EXPECT_EQ(lines[5], "  Found 1 fragments in 3 directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
  EXPECT_EQ(ListFilesRecursive(dst()),
            (std::vector<std::string>{"RecoveryLog.txt", "a\\b\\x.frg"}));
}

TEST_F(HostileTree, TreeDeeperThanMaxPath) {
  // Folders far past MAX_PATH characters, made and read through the
  // platform layer (the C library stops at MAX_PATH): the walk lists them,
  // the damaged file at the bottom is repaired into the same place below
  // the destination.
  std::string rel;
  while (src().size() + rel.size() < 3 * MAX_PATH)
    rel += std::string(80, 'p') + "\\";
  ASSERT_EQ(plat::CreateFolders(src() + rel), 0);
  const Bytes bytes = Damaged('d');
  plat::File file;
  ASSERT_EQ(file.CreateWrite(src() + rel + "deep.frg"), 0);
  ASSERT_EQ(file.Write(bytes.data(), int64_t(bytes.size())).count,
            int64_t(bytes.size()));
  file.Close();
  const auto lines = Run();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "    Path: " + src() + rel);
  EXPECT_EQ(lines[lines.size() - 2],
            "        RECOVERED 1 blocks, found 1 IdHeader");
  EXPECT_EQ(lines.back(), "Recovery completed");
  plat::File copy;
  ASSERT_EQ(copy.OpenRead(dst() + rel + "deep.frg"), 0);
  uint64_t size = 0;
  EXPECT_EQ(copy.Size(&size), 0);
  EXPECT_EQ(size, 56u + 36 + 2000);
}

TEST_F(HostileTree, NamesOutsideTheAnsiCodePage) {
  // Greek, CJK and emoji names, in files and folders: every one is opened
  // and repaired under its own name.
  const std::string odd[] = {
      "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.frg",  // Greek
      "\xE6\x97\xA5\xE6\x9C\xAC.FRG",                  // CJK
      "\xF0\x9F\x93\xA6\\in.frg",                      // emoji folder
      // Cyrillic folder, euro sign
      "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2\\\xE2\x82\xAC.frg"};
  for (const std::string& name : odd)
    WriteBytes(tmp_.Make("src\\" + name), Damaged('o'));
  const auto lines = Run();
  EXPECT_EQ(lines[5], "  Found 4 fragments in 3 directories");
  for (const std::string& name : odd)
    EXPECT_EQ(ReadBytes(dst() + name).size(), 56u + 36 + 2000) << name;
  int repaired = 0;
  for (const std::string& line : lines)
    repaired += line == "        RECOVERED 1 blocks, found 1 IdHeader";
  EXPECT_EQ(repaired, 4);
}
#endif  // _WIN32

TEST_F(HostileTree, FolderOf100000Entries) {
  // Wine checks every new name against the whole folder for a match in
  // other letters, so 100,000 creations would take most of an hour there;
  // 10,000 still make a folder far larger than one listing request returns.
  const int entries = RunningUnderWine() ? 10000 : 100000;
  const std::string big = src() + NativePath("big/");
  plat::CreateFolders(big);
  for (int i = 0; i < entries; ++i) {
    const std::string name =
        big + "e" + std::to_string(i) + (i % 10 == 0 ? ".frg" : ".dat");
    ASSERT_EQ(plat::File().CreateWrite(name), 0) << name;
  }
  WriteBytes(big + "damaged.frg", Damaged('z'));
  const auto lines = Run();
  EXPECT_EQ(lines[5], "  Found " + std::to_string(entries / 10 + 1) +
                          " fragments in 2 directories");
  EXPECT_EQ(lines.back(), "Recovery completed");
  EXPECT_TRUE(PathExists(dst() + NativePath("big/damaged.frg")));
}

#ifndef _WIN32
TEST_F(HostileTree, NamesWithOddBytesAreCopiedAsTheyAre) {
  // The copies carry the names' own bytes; the log writes bytes that are
  // not UTF-8 as they are, and control bytes visibly.
  struct Case {
    std::string name;    // below the source root
    std::string logged;  // the name in its File line
  };
  const Case cases[] = {{"bad\xff\xfe.frg", "bad\xff\xfe.frg"},
                        {"new\nline.frg", "new\\x0Aline.frg"},
                        {"tab\there.FRG", "tab\\x09here.FRG"},
                        {"dir\x80/in.frg", "in.frg"}};
  for (const Case& c : cases)
    WriteBytes(tmp_.Make("src/" + c.name), Damaged('o'));
  const std::string log = RunJob(src(), dst());
  for (const Case& c : cases) {
    EXPECT_TRUE(PathExists(dst() + c.name)) << c.name;
    EXPECT_NE(log.find("      File: " + c.logged + "\r\n"), std::string::npos)
        << c.name;
  }
  EXPECT_NE(log.find("    Path: " + src() + "dir\x80/\r\n"), std::string::npos);
}

#endif  // !_WIN32

TEST_F(HostileTree, HardLinkedFragmentFiles) {
  WriteBytes(src() + "a.frg", Damaged('h'));
  std::filesystem::create_hard_link(FsPath(src() + "a.frg"),
                                    FsPath(src() + "b.frg"));
  Run();
  EXPECT_EQ(ReadBytes(dst() + "a.frg").size(), 56u + 36 + 2000);
  EXPECT_EQ(Slice(ReadBytes(dst() + "a.frg"), 56, 2036),
            Slice(ReadBytes(dst() + "b.frg"), 56, 2036));
  EXPECT_EQ(ReadBytes(src() + "a.frg"), Damaged('h'));
}

}  // namespace
}  // namespace frg::test
