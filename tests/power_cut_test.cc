// The power-cut file system (tests/powercut/) held to what it models, with
// plain system calls through its mount: a table of short scripts, each cut
// right after its last counted request (or not cut), and the file's bytes
// in every state a reboot could find (unflushed writes lost or kept in any
// mix, flushed ones kept, a name that reaches the disk before its bytes,
// the flushes taken out); every request after a cut failing with EIO; the
// log of the counted requests; the calls the program under test makes
// (links refused, locks, identities, statfs) passed through; and every
// state a whole copy of the tree.  Linux as root with /dev/fuse only.
#include "tests/power_cut.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace frg::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kPage = 4096;

// Pages of bytes, one letter a page: "AB" is 4 KiB of 'A' then of 'B'.
std::string Pages(const std::string& shape) {
  std::string bytes;
  for (const char letter : shape) bytes.append(kPage, letter);
  return bytes;
}

// The shape of `bytes` as Pages writes it: a letter for each page of one
// byte, '0' for a page of zeros, '?' for a mixed one.
std::string Shape(const std::string& bytes) {
  std::string shape;
  for (size_t at = 0; at < bytes.size(); at += kPage) {
    const std::string page = bytes.substr(at, kPage);
    const bool one_byte = page.find_first_not_of(page[0]) == std::string::npos;
    shape += !one_byte ? '?' : page[0] == '\0' ? '0' : page[0];
  }
  return shape;
}

enum class Do { kCreate, kOpen, kWrite, kTruncate, kFsync, kDatasync, kRename };

// One step of a script: `path` created, opened for writing, written with
// the pages `pages` from page `at`, cut to `at` pages, flushed, or renamed
// to `to`.
struct Step {
  Do what;
  const char* path;
  const char* pages = "";
  size_t at = 0;
  const char* to = "";
};

// Runs steps with plain system calls below `root`, each expected to work;
// the files it opened are closed when it goes.
class Script {
 public:
  explicit Script(std::string root) : root_(std::move(root)) {}
  ~Script() {
    for (const auto& [path, fd] : open_) ::close(fd);
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void Run(const Step& step) {
    const std::string path = root_ + step.path;
    const int fd = open_.count(step.path) ? open_[step.path] : -1;
    const std::string bytes = Pages(step.pages);
    switch (step.what) {
      case Do::kCreate:
      case Do::kOpen:
        open_[step.path] = ::open(
            path.c_str(),
            step.what == Do::kCreate ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY,
            0644);
        EXPECT_GE(open_[step.path], 0) << path << ": " << errno;
        break;
      case Do::kWrite:
        EXPECT_EQ(
            ::pwrite(fd, bytes.data(), bytes.size(), off_t(step.at * kPage)),
            ssize_t(bytes.size()));
        break;
      case Do::kTruncate:
        EXPECT_EQ(::ftruncate(fd, off_t(step.at * kPage)), 0);
        break;
      case Do::kFsync:
        EXPECT_EQ(::fsync(fd), 0);
        break;
      case Do::kDatasync:
        EXPECT_EQ(::fdatasync(fd), 0);
        break;
      case Do::kRename:
        EXPECT_EQ(::rename(path.c_str(), (root_ + step.to).c_str()), 0);
        break;
    }
  }

 private:
  std::string root_;
  std::map<std::string, int> open_;
};

// A temporary folder with the backing tree in it, and the mount over it
// (declared in that order, so the mount goes first).
class PowerCutTest : public ::testing::Test {
 protected:
  std::string Backing() {
    fs::create_directories(dir_.path() + "backing");
    return dir_.path() + "backing/";
  }
  TempDir dir_;
};

// The file's shape in every state.
std::vector<std::string> ShapesOf(const PowerCutOutcome& outcome,
                                  const std::string& file) {
  std::vector<std::string> shapes;
  for (const std::string& state : outcome.states)
    shapes.push_back(Shape(ReadText(state + file)));
  return shapes;
}

// A script and what a reboot may find of `file`: `state0` in state 0 (no
// unflushed byte), and across all states exactly the shapes `seen` (each
// a mix of the unflushed pieces that some state holds).
struct ScriptCase {
  const char* name;
  const char* before;  // the pages of "f" before the mount ("": no "f")
  std::vector<Step> steps;
  std::optional<uint64_t> cut_after;  // the number of counted requests
  bool ignore_flushes;
  const char* state0;
  std::set<std::string> seen;
};

// clang-format off
const ScriptCase kScripts[] = {
    {"an unflushed write is lost, or kept in any mix of its pages", "",
     {{Do::kCreate, "f"}, {Do::kWrite, "f", "AB"}},
     2, false, "", {"", "A", "0B", "AB"}},
    {"fdatasync makes the bytes durable", "",
     {{Do::kCreate, "f"}, {Do::kWrite, "f", "AB"}, {Do::kDatasync, "f"}},
     3, false, "AB", {"AB"}},
    {"an overwrite after fsync may be lost: the old bytes come back", "",
     {{Do::kCreate, "f"}, {Do::kWrite, "f", "A"}, {Do::kFsync, "f"},
      {Do::kWrite, "f", "B"}},
     4, false, "A", {"A", "B"}},
    {"a file renamed over another before its bytes: empty or partial", "Z",
     {{Do::kCreate, "t"}, {Do::kWrite, "t", "AB"}, {Do::kRename, "t", "", 0, "f"}},
     3, false, "", {"", "A", "0B", "AB"}},
    {"a file flushed before its rename is whole", "Z",
     {{Do::kCreate, "t"}, {Do::kWrite, "t", "AB"}, {Do::kFsync, "t"},
      {Do::kRename, "t", "", 0, "f"}},
     4, false, "AB", {"AB"}},
    {"an old file is durable as it was; its unflushed cut may be lost", "ZZ",
     {{Do::kOpen, "f"}, {Do::kTruncate, "f", "", 1}},
     1, false, "ZZ", {"ZZ", "Z"}},
    {"with the flushes taken out, flushed bytes are lost too", "",
     {{Do::kCreate, "f"}, {Do::kWrite, "f", "AB"}, {Do::kDatasync, "f"}},
     3, true, "", {"", "A", "0B", "AB"}},
    {"without a cut, nothing flushed is lost at the end", "",
     {{Do::kCreate, "f"}, {Do::kWrite, "f", "AB"}, {Do::kFsync, "f"}},
     std::nullopt, false, "AB", {"AB"}},
    {"without a cut, unflushed bytes may still be lost at the end", "",
     {{Do::kCreate, "f"}, {Do::kWrite, "f", "AB"}},
     std::nullopt, false, "", {"", "A", "0B", "AB"}},
};
// clang-format on

TEST_F(PowerCutTest, WhatAScriptLeavesInEachState) {
  FRG_REQUIRE_POWER_CUT();
  for (const ScriptCase& row : kScripts) {
    SCOPED_TRACE(row.name);
    TempDir work;
    const std::string backing = work.Make("backing/");
    fs::create_directories(backing);
    if (*row.before != '\0') WriteText(backing + "f", Pages(row.before));
    PowerCutOptions options;
    options.cut_after = row.cut_after;
    options.ignore_flushes = row.ignore_flushes;
    PowerCutMount mount(backing, work.path(), options);
    ASSERT_TRUE(mount.ok()) << mount.why_not();
    {
      Script script(mount.mount_point());
      for (const Step& step : row.steps) script.Run(step);
    }
    const std::optional<PowerCutOutcome> outcome = mount.Unmount();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->cut, row.cut_after.has_value()) << outcome->log;
    if (row.cut_after) {
      EXPECT_EQ(outcome->operations, *row.cut_after);
    }
    const std::vector<std::string> shapes = ShapesOf(*outcome, "f");
    EXPECT_EQ(shapes[0], row.state0);
    EXPECT_EQ(std::set<std::string>(shapes.begin(), shapes.end()), row.seen)
        << outcome->log;
  }
}

TEST_F(PowerCutTest, EveryRequestAfterTheCutFailsWithEio) {
  FRG_REQUIRE_POWER_CUT();
  const std::string backing = Backing();
  WriteText(backing + "old", "kept");
  PowerCutOptions options;
  options.cut_after = 1;
  PowerCutMount mount(backing, dir_.path(), options);
  ASSERT_TRUE(mount.ok()) << mount.why_not();
  const std::string root = mount.mount_point();
  const int before = ::open((root + "old").c_str(), O_RDONLY);
  ASSERT_GE(before, 0);
  ASSERT_EQ(::mkdir((root + "d").c_str(), 0755), 0);  // request 1: the cut
  char byte = 0;
  EXPECT_EQ(::read(before, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::close(before), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::mkdir((root + "e").c_str(), 0755), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::open((root + "old").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, EIO);
  const std::optional<PowerCutOutcome> outcome = mount.Unmount();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->cut);
  EXPECT_EQ(outcome->operations, 1u);
  EXPECT_GE(outcome->refused, 3u);
  for (const std::string& state : outcome->states) {
    EXPECT_TRUE(fs::is_directory(state + "d"));
    EXPECT_FALSE(PathExists(state + "e"));
    EXPECT_EQ(ReadText(state + "old"), "kept");
  }
}

TEST_F(PowerCutTest, TheLogNumbersEachCountedRequest) {
  FRG_REQUIRE_POWER_CUT();
  PowerCutMount mount(Backing(), dir_.path());
  ASSERT_TRUE(mount.ok()) << mount.why_not();
  const std::string root = mount.mount_point();
  ASSERT_EQ(::mkdir((root + "d").c_str(), 0755), 0);
  const int file = ::open((root + "d/f").c_str(), O_WRONLY | O_CREAT, 0644);
  const int folder = ::open((root + "d").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(file, 0);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(::write(file, "bytes", 5), 5);
  EXPECT_EQ(::fsync(file), 0);
  EXPECT_EQ(::fsync(folder), 0);
  ::close(file);
  ::close(folder);
  EXPECT_EQ(::rename((root + "d/f").c_str(), (root + "d/g").c_str()), 0);
  EXPECT_EQ(::unlink((root + "d/g").c_str()), 0);
  const std::optional<PowerCutOutcome> outcome = mount.Unmount();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->log,
            "1 mkdir /d\n2 create /d/f\n3 write /d/f 5@0\n4 fsync /d/f\n"
            "5 fsyncdir /d\n6 rename /d/f /d/g\n7 unlink /d/g\n");
  EXPECT_FALSE(outcome->cut);
  EXPECT_EQ(outcome->operations, 7u);
  EXPECT_EQ(outcome->flushes, 1u);
  EXPECT_EQ(outcome->folder_flushes, 1u);
}

TEST_F(PowerCutTest, PassesTheProgramsCallsThrough) {
  FRG_REQUIRE_POWER_CUT();
  const std::string backing = Backing();
  WriteText(backing + "x", "x");
  fs::create_symlink("x", backing + "link");
  struct stat backing_x {};
  ASSERT_EQ(::stat((backing + "x").c_str(), &backing_x), 0);
  PowerCutMount mount(backing, dir_.path());
  ASSERT_TRUE(mount.ok()) << mount.why_not();
  const int root = ::open(mount.mount_point().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(root, 0);
  EXPECT_EQ(::openat(root, "link", O_RDONLY | O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
  // A lock on the folder holds off a second one; a lock on a file is taken.
  const int again = ::open(mount.mount_point().c_str(), O_RDONLY);
  EXPECT_EQ(::flock(root, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), -1);
  ::close(again);
  const int x = ::openat(root, "x", O_RDWR | O_NOFOLLOW);
  ASSERT_GE(x, 0);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  EXPECT_EQ(::fcntl(x, F_SETLK, &whole), 0);
  // The backing file's identity, through the descriptor and by name,
  // across a rename.
  EXPECT_EQ(::mkdirat(root, "d", 0755), 0);
  EXPECT_EQ(::renameat(root, "x", root, "d/y"), 0);
  struct stat by_fd {};
  struct stat by_name {};
  EXPECT_EQ(::fstat(x, &by_fd), 0);
  EXPECT_EQ(::fstatat(root, "d/y", &by_name, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(by_fd.st_ino, backing_x.st_ino);
  EXPECT_EQ(by_name.st_ino, backing_x.st_ino);
  EXPECT_EQ(by_name.st_dev, by_fd.st_dev);
  EXPECT_EQ(::unlinkat(root, "link", 0), 0);
  struct statvfs space {};
  EXPECT_EQ(::fstatvfs(root, &space), 0);
  EXPECT_GT(space.f_bsize, 0u);
  ::close(x);
  ::close(root);
  EXPECT_EQ(ReadText(backing + "d/y"), "x");
  EXPECT_FALSE(PathExists(backing + "link"));
  EXPECT_TRUE(mount.Unmount());
}

TEST_F(PowerCutTest, EveryStateIsTheWholeTree) {
  FRG_REQUIRE_POWER_CUT();
  const std::string backing = Backing();
  fs::create_directories(backing + "a/b/empty");
  WriteText(backing + "a/b/old", "old");
  fs::create_symlink("b/old", backing + "a/link");
  PowerCutMount mount(backing, dir_.path());
  ASSERT_TRUE(mount.ok()) << mount.why_not();
  EXPECT_EQ(mount.Run("/bin/sh", {"-c", "echo new >" + mount.mount_point() +
                                            "a/new && sync " +
                                            mount.mount_point() + "a/new"}),
            0);
  const std::optional<PowerCutOutcome> outcome = mount.Unmount();
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->states.size(), 9u);
  for (const std::string& state : outcome->states) {
    EXPECT_EQ(ReadText(state + "a/b/old"), "old");
    EXPECT_TRUE(fs::is_directory(state + "a/b/empty"));
    EXPECT_TRUE(fs::is_symlink(state + "a/link"));
    EXPECT_EQ(fs::read_symlink(state + "a/link"), "b/old");
    EXPECT_EQ(ReadText(state + "a/new"), "new\n");
  }
}

}  // namespace
}  // namespace frg::test
