// The platform layer: files, listings, folder tests, time and the held
// thread.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <stdexcept>

#include "tests/test_support.h"

namespace frg::test {
namespace {

TEST(LocalTime, FormatsDayMonthTime) {
  plat::LocalDateTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 27;
  t.hour = 14;
  t.minute = 5;
  t.second = 9;
  EXPECT_EQ(plat::FormatDayMonthTime(t, ':'), "27.12 14:05:09");
  t.day = 1;
  t.month = 2;
  t.hour = 0;
  EXPECT_EQ(plat::FormatDayMonthTime(t, '.'), "01.02 00.05.09");
}

TEST(LocalTime, OleDayCount) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    double expected;
  };
  for (Case c : {Case{1899, 12, 30, 0, 0, 0, 0, 0.0},
                 Case{1899, 12, 31, 12, 0, 0, 0, 1.5},
                 Case{1900, 3, 1, 0, 0, 0, 0, 61.0},
                 Case{2000, 1, 1, 6, 0, 0, 0, 36526.25},
                 Case{2026, 12, 15, 0, 0, 0, 1, 46371.0 + 1.0 / 86400000}}) {
    plat::LocalDateTime t{c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms};
    EXPECT_DOUBLE_EQ(plat::ToOleDate(t), c.expected) << c.y << "-" << c.mo;
  }
}

TEST(Files, ShortReadAndErrors) {
  TempDir tmp;
  WriteText(tmp.Make("f"), "hello");
  plat::File f = plat::File::OpenRead(tmp.path() + "f");
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.SeekToEnd(), 5);
  EXPECT_EQ(f.SeekTo(1), 1);
  char buf[16];
  EXPECT_EQ(f.Read(buf, 16), 4);
  EXPECT_EQ(plat::LastError(), 0);
  EXPECT_EQ(f.ReadAt(buf, 3, 2), 3);
  EXPECT_EQ(std::string(buf, 3), "llo");

  EXPECT_FALSE(plat::File::OpenRead(tmp.path() + "missing").IsOpen());
  EXPECT_EQ(plat::LastError(), ENOENT);
  EXPECT_FALSE(plat::File::OpenRead(tmp.path()).IsOpen());
  EXPECT_FALSE(plat::File::CreateWrite(tmp.path() + "f/x").IsOpen());
  EXPECT_EQ(plat::LastError(), ENOTDIR);
}

TEST(Files, AppendLockKeepsSecondWriterOut) {
  TempDir tmp;
  const std::string path = tmp.path() + "log";
  plat::File first = plat::File::OpenAppendExclusive(path);
  ASSERT_TRUE(first.IsOpen());
  EXPECT_FALSE(plat::File::OpenAppendExclusive(path).IsOpen());
  first.Write("ab", 2);
  first.Close();
  plat::File again = plat::File::OpenAppendExclusive(path);
  ASSERT_TRUE(again.IsOpen());
  again.Write("cd", 2);
  EXPECT_EQ(ReadText(path), "abcd");
}

TEST(Files, UniqueFileAndRename) {
  TempDir tmp;
  std::string made;
  plat::File f = plat::File::CreateUnique(tmp.path(), ".part-", &made);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(made.rfind(tmp.path() + ".part-", 0), 0u);
  f.Write("new", 3);
  f.Close();
  WriteText(tmp.path() + "dest", "old");
  ASSERT_TRUE(plat::RenameReplace(made, tmp.path() + "dest"));
  EXPECT_EQ(ReadText(tmp.path() + "dest"), "new");
  EXPECT_FALSE(PathExists(made));
}

TEST(Folders, ExistsTestsAndCreation) {
  TempDir tmp;
  WriteText(tmp.Make("file"), "x");
  EXPECT_TRUE(plat::FolderExists(tmp.path()));
  EXPECT_FALSE(plat::FolderExists(""));
  EXPECT_FALSE(plat::FolderExists(tmp.path() + "file"));
  EXPECT_TRUE(plat::FileExists(tmp.path() + "file"));
  EXPECT_FALSE(plat::FileExists(tmp.path()));
  EXPECT_FALSE(plat::FileExists(""));

  EXPECT_TRUE(plat::CreateFolders(tmp.path() + "a/b/c/"));
  EXPECT_TRUE(plat::FolderExists(tmp.path() + "a/b/c"));
  EXPECT_TRUE(plat::CreateFolders(tmp.path() + "a/b/c"));
  EXPECT_FALSE(plat::CreateFolders(tmp.path() + "file/sub/"));
}

TEST(Folders, ListingGivesKindBits) {
  TempDir tmp;
  WriteText(tmp.Make("plain.frg"), "x");
  mkdir((tmp.path() + "dir").c_str(), 0755);
  symlink((tmp.path() + "dir").c_str(), (tmp.path() + "dirlink").c_str());
  symlink((tmp.path() + "plain.frg").c_str(), (tmp.path() + "filelink").c_str());
  symlink((tmp.path() + "nowhere").c_str(), (tmp.path() + "dangling").c_str());
  mkfifo((tmp.path() + "fifo.frg").c_str(), 0644);

  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(tmp.path()));
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  const std::map<std::string, uint32_t> expected = {
      {".", plat::kEntryDirectory},   {"..", plat::kEntryDirectory},
      {"plain.frg", 0},               {"dir", plat::kEntryDirectory},
      {"dirlink", plat::kEntrySystem}, {"filelink", 0},
      {"dangling", plat::kEntrySystem}, {"fifo.frg", plat::kEntrySystem},
  };
  EXPECT_EQ(kinds, expected);
  EXPECT_FALSE(plat::DirListing().Open(tmp.path() + "missing/"));
}

TEST(Folders, SameFolderByIdentity) {
  TempDir tmp;
  mkdir((tmp.path() + "a").c_str(), 0755);
  symlink((tmp.path() + "a").c_str(), (tmp.path() + "l").c_str());
  EXPECT_TRUE(plat::SameFolder(tmp.path() + "a", tmp.path() + "l/"));
  EXPECT_FALSE(plat::SameFolder(tmp.path() + "a", tmp.path()));
  EXPECT_FALSE(plat::SameFolder(tmp.path() + "x", tmp.path() + "x"));
}

class Probe : public plat::HeldThread {
 public:
  ~Probe() override { WaitFor(); }
  std::atomic<int> runs{0};
  bool throw_it = false;

 protected:
  void Execute() override {
    ++runs;
    if (throw_it) throw std::runtime_error("ends the thread");
  }
};

TEST(HeldThread, HeldUntilResumedOnce) {
  Probe p;
  EXPECT_FALSE(p.IsEnded());
  p.WaitFor();  // never started: returns at once
  EXPECT_EQ(p.runs, 0);
  ASSERT_TRUE(p.Resume());
  EXPECT_FALSE(p.Resume());
  p.WaitFor();
  EXPECT_TRUE(p.IsEnded());
  EXPECT_EQ(p.runs, 1);
}

TEST(HeldThread, ExceptionEndsTheThreadQuietly) {
  Probe p;
  p.throw_it = true;
  ASSERT_TRUE(p.Resume());
  p.WaitFor();
  EXPECT_TRUE(p.IsEnded());
}

}  // namespace
}  // namespace frg::test
