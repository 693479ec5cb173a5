// The platform layer: files, listings, folder tests, time and the held
// thread.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/test_support.h"

namespace frg::test {
namespace {

// The system's codes for the failures below.
#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNotAFolderOnTheWay = ERROR_PATH_NOT_FOUND;
constexpr int kHeldByAnotherWriter = ERROR_SHARING_VIOLATION;
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kNotAFolderOnTheWay = ENOTDIR;
constexpr int kHeldByAnotherWriter = EWOULDBLOCK;
#endif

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
  EXPECT_EQ(plat::LastError(), kNoSuchFile);
  EXPECT_FALSE(plat::File::OpenRead(tmp.path()).IsOpen());
  EXPECT_NE(plat::LastError(), 0);
  EXPECT_FALSE(
      plat::File::CreateWrite(tmp.path() + NativePath("f/x")).IsOpen());
  EXPECT_EQ(plat::LastError(), kNotAFolderOnTheWay);
}

TEST(Files, AppendLockKeepsSecondWriterOut) {
  TempDir tmp;
  const std::string path = tmp.path() + "log";
  plat::File first = plat::File::OpenAppendExclusive(path);
  ASSERT_TRUE(first.IsOpen());
  EXPECT_FALSE(plat::File::OpenAppendExclusive(path).IsOpen());
  EXPECT_EQ(plat::LastError(), kHeldByAnotherWriter);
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

#ifndef _WIN32
TEST(Folders, ListingGivesKindBits) {
  TempDir tmp;
  WriteText(tmp.Make("plain.frg"), "x");
  mkdir((tmp.path() + "dir").c_str(), 0755);
  symlink((tmp.path() + "dir").c_str(), (tmp.path() + "dirlink").c_str());
  symlink((tmp.path() + "plain.frg").c_str(),
          (tmp.path() + "filelink").c_str());
  symlink((tmp.path() + "nowhere").c_str(), (tmp.path() + "dangling").c_str());
  mkfifo((tmp.path() + "fifo.frg").c_str(), 0644);

  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(tmp.path()));
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  const std::map<std::string, uint32_t> expected = {
      {".", plat::kEntryDirectory},
      {"..", plat::kEntryDirectory},
      {"plain.frg", 0},
      {"dir", plat::kEntryDirectory},
      {"dirlink", plat::kEntrySystem},
      {"filelink", 0},
      {"dangling", plat::kEntrySystem},
      {"fifo.frg", plat::kEntrySystem},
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
#endif  // !_WIN32

#ifdef _WIN32
TEST(Folders, ListingGivesAttributeBits) {
  // The walk's bits are the system's own attributes: directory 0x10 and
  // system 0x04; hidden and read-only do not show.
  TempDir tmp;
  struct Case {
    const char* name;
    bool folder;
    DWORD attributes;
    uint32_t kind;
  };
  const Case cases[] = {
      {"plain.frg", false, 0, 0},
      {"hidden.frg", false, FILE_ATTRIBUTE_HIDDEN, 0},
      {"readonly.frg", false, FILE_ATTRIBUTE_READONLY, 0},
      {"system.frg", false, FILE_ATTRIBUTE_SYSTEM, plat::kEntrySystem},
      {"dir", true, 0, plat::kEntryDirectory},
      {"hiddendir", true, FILE_ATTRIBUTE_HIDDEN, plat::kEntryDirectory},
      {"systemdir", true, FILE_ATTRIBUTE_SYSTEM,
       plat::kEntryDirectory | plat::kEntrySystem},
  };
  std::map<std::string, uint32_t> expected = {{".", plat::kEntryDirectory},
                                              {"..", plat::kEntryDirectory}};
  for (const Case& c : cases) {
    const std::string path = tmp.path() + c.name;
    if (c.folder) {
      ASSERT_TRUE(plat::CreateFolders(path));
    } else {
      WriteText(path, "x");
    }
    if (c.attributes != 0) AddAttributes(path, c.attributes);
    expected[c.name] = c.kind;
  }
  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(tmp.path()));
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  EXPECT_EQ(plat::LastError(), 0);
  EXPECT_EQ(kinds, expected);
  EXPECT_FALSE(plat::DirListing().Open(tmp.path() + "missing\\"));
}

TEST(Folders, FolderLinkIsListedAsASystemEntry) {
  TempDir tmp;
  ASSERT_TRUE(plat::CreateFolders(tmp.path() + "target"));
  if (!MakeFolderLink(tmp.path() + "link", tmp.path() + "target"))
    GTEST_SKIP() << "this system makes neither junctions nor directory "
                    "symbolic links";
  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(tmp.path()));
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds["target"], uint32_t{plat::kEntryDirectory});
  EXPECT_EQ(kinds["link"], uint32_t{plat::kEntrySystem});
}

TEST(Folders, SameFolderByIdentityUnderOtherNames) {
  TempDir tmp;
  const std::string a = tmp.path() + "a long folder name";
  ASSERT_TRUE(plat::CreateFolders(a));
  ASSERT_TRUE(plat::CreateFolders(tmp.path() + "b"));
  std::wstring short_name(1024, L'\0');
  short_name.resize(
      GetShortPathNameW(FsPath(a).wstring().c_str(), short_name.data(), 1024));
  ASSERT_FALSE(short_name.empty());
  const std::filesystem::path short_path(short_name);
  const std::u8string short_text = short_path.u8string();
  std::string upper = a;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& other :
       {upper + "\\", tmp.path() + "b\\..\\a long folder name\\.",
        std::string(short_text.begin(), short_text.end()), a + "/"}) {
    EXPECT_TRUE(plat::SameFolder(a, other)) << other;
  }
  EXPECT_FALSE(plat::SameFolder(a, tmp.path() + "b"));
  EXPECT_FALSE(plat::SameFolder(tmp.path() + "x", tmp.path() + "x"));
  WriteText(tmp.path() + "file", "x");
  EXPECT_FALSE(plat::SameFolder(tmp.path() + "file", tmp.path() + "file"));
}

TEST(Folders, PathsPastTheClassicLimit) {
  // Folders, files, listings and renames more than MAX_PATH characters
  // deep, named with either separator and with a ".." on the way.
  TempDir tmp;
  std::string deep = tmp.path();
  while (deep.size() < 2 * MAX_PATH) deep += std::string(60, 'd') + "\\";
  ASSERT_TRUE(plat::CreateFolders(deep));
  EXPECT_TRUE(plat::FolderExists(deep));
  plat::File out = plat::File::CreateWrite(deep + "x.frg");
  ASSERT_TRUE(out.IsOpen()) << plat::LastError();
  EXPECT_EQ(out.Write("deep", 4), 4);
  out.Close();
  EXPECT_TRUE(plat::FileExists(deep + "x.frg"));
  const std::string detour = deep + "..\\" + std::string(60, 'd') + "/";
  ASSERT_TRUE(plat::RenameReplace(detour + "x.frg", deep + "y.frg"));
  plat::File in = plat::File::OpenRead(deep + "y.frg");
  ASSERT_TRUE(in.IsOpen()) << plat::LastError();
  char buf[8];
  EXPECT_EQ(in.ReadAt(buf, 8, 1), 3);
  EXPECT_EQ(std::string(buf, 3), "eep");
  in.Close();
  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(deep));
  std::vector<std::string> names;
  plat::DirEntry e;
  while (listing.Next(&e)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "y.frg"}));
  EXPECT_TRUE(plat::RemoveFile(deep + "y.frg"));
}

TEST(Folders, CreatesBelowADriveRoot) {
  // The volume part of a path (the drive, a "\\?\" prefix) is not created.
  TempDir tmp;
  const std::string prefixed = "\\\\?\\" + tmp.path() + "p\\q\\";
  EXPECT_TRUE(plat::CreateFolders(prefixed));
  EXPECT_TRUE(plat::FolderExists(tmp.path() + "p\\q"));
  EXPECT_TRUE(plat::CreateFolders(tmp.path().substr(0, 3)));
}

TEST(Files, NamesOutsideTheAnsiCodePage) {
  // UTF-8 names reach the system whole, whatever the code page holds.
  TempDir tmp;
  const std::string name = tmp.path() + "\xCE\xA9\xE6\x97\xA5\xE2\x82\xAC.frg";
  WriteText(name, "omega");
  plat::File f = plat::File::OpenRead(name);
  ASSERT_TRUE(f.IsOpen()) << plat::LastError();
  EXPECT_EQ(f.SeekToEnd(), 5);
  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(tmp.path()));
  std::vector<std::string> names;
  plat::DirEntry e;
  while (listing.Next(&e)) names.push_back(e.name);
  const std::string own = name.substr(tmp.path().size());
  EXPECT_NE(std::find(names.begin(), names.end(), own), names.end());
}

#endif  // _WIN32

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
