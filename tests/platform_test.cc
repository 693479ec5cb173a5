// The platform layer: files and their copies, listings, folder tests and
// identities, full paths, error texts, time and the held thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/cores.h"
#include "platform/dir_listing.h"
#include "platform/folder.h"
#include "platform/folder_lock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/held_thread.h"
#include "platform/local_time.h"
#include "platform/name_fold.h"
#include "platform/system_error.h"

#include "tests/test_mounts.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// The system's codes for the failures below.
#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNotAFolderOnTheWay = ERROR_PATH_NOT_FOUND;
constexpr int kHeldByAnotherWriter = ERROR_SHARING_VIOLATION;
constexpr int kNoSpace = ERROR_DISK_FULL;
constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kNotAFolderOnTheWay = ENOTDIR;
constexpr int kHeldByAnotherWriter = EWOULDBLOCK;
constexpr int kNoSpace = ENOSPC;
constexpr int kNoSuchFolder = ENOENT;

// How many of the first `size` bytes' pages of a file are in the system's
// cache, asked without reading any of them.
size_t PagesInCache(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 0;
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size + page - 1) / page);
  size_t count = 0;
  if (::mincore(map, size, in.data()) == 0)
    for (unsigned char p : in) count += p & 1;
  ::munmap(map, size);
  return count;
}

// Drops a file's pages from the system's cache; false where they stay (a
// file system in memory) or cannot be told.
bool DropFromCache(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  return PagesInCache(path, size) == 0;
}
#endif

TEST(NameFold, LettersInUpperCaseOtherBytesKept) {
  struct Case {
    const char* name;
    const char* folded;
  };
  const Case cases[] = {
      {"", ""},
      {"a.frg", "A.FRG"},
      {"Sub/x.FRG", "SUB/X.FRG"},
      {".frg-partial-0az9", ".FRG-PARTIAL-0AZ9"},
      {"\xc3\xa9t\xc3\xa9.frg", "\xc3\x89T\xc3\x89.FRG"},  // été
      {"\xce\xb1\xce\xb2", "\xce\x91\xce\x92"},            // Greek alpha, beta
      {"\xd0\xb4", "\xd0\x94"},                            // Cyrillic de
      {"\xe6\x97\xa5", "\xe6\x97\xa5"},                    // no case
      // Bytes that are no well-formed UTF-8 stay, the letters round them
      // fold: a lone continuation byte, a cut sequence, an overlong '/'.
      {"a\x80"
       "b",
       "A\x80"
       "B"},
      {"x\xc3", "X\xc3"},
      {"\xc0\xafz", "\xc0\xafZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::FoldedName(c.name), c.folded);
  }
}

#ifdef __linux__
// A thread held to one processor has no other to hand work to, however
// idle the machine is.
TEST(Cores, AThreadHeldToOneProcessorHasNoneSpare) {
  EXPECT_GE(plat::UsableCores(), 1);
  bool spare = true;
  int usable = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    usable = plat::UsableCores();
    spare = plat::SpareCore();
  }).join();
  EXPECT_EQ(usable, 1);
  EXPECT_FALSE(spare);
}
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

TEST(LocalTime, Iso8601InUtc) {
  // clang-format off
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1797428541, "2026-12-16T13:42:21Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
  };
  // clang-format on
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(plat::Iso8601Utc(seconds), text) << seconds;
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
  plat::File f;
  ASSERT_EQ(f.OpenRead(tmp.path() + "f"), 0);
  uint64_t size = 0;
  EXPECT_EQ(f.Size(&size), 0);
  EXPECT_EQ(size, 5u);
  char buf[16];
  const plat::IoResult tail = f.ReadAt(buf, 16, 1);
  EXPECT_EQ(tail.count, 4);
  EXPECT_EQ(tail.error, 0);  // short at the end: no error of the system
  EXPECT_EQ(f.ReadAt(buf, 3, 2).count, 3);
  EXPECT_EQ(std::string(buf, 3), "llo");

  plat::File other;
  EXPECT_EQ(other.OpenRead(tmp.path() + "missing"), kNoSuchFile);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_NE(other.OpenRead(tmp.path()), 0);  // a folder is no source
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(other.CreateWrite(tmp.path() + NativePath("f/x")),
            kNotAFolderOnTheWay);
}

// Pieces read from the cache together: within the file, across its end,
// past it, and (where the system can drop a file's pages) bytes that are
// not in the cache, which are never waited for.
TEST(Files, CachedPiecesReadWhatTheCacheHolds) {
  TempDir tmp;
  Bytes bytes(20000);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 13 + i / 256);
  WriteBytes(tmp.path() + "f", bytes);
  plat::File f;
  ASSERT_EQ(f.OpenRead(tmp.path() + "f"), 0);
  struct Case {
    uint64_t offset;
    uint32_t size;
    uint32_t got;
  };
  const Case cases[] = {
      {0, 48, 48}, {12345, 64, 64}, {19990, 48, 10}, {25000, 48, 0}};
  uint8_t out[std::size(cases)][64] = {};
  plat::CachedPiece pieces[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i)
    pieces[i] = {cases[i].offset, out[i], cases[i].size, 7};
  f.ReadCachedPieces(pieces);
#ifdef _WIN32
  for (const plat::CachedPiece& piece : pieces) EXPECT_EQ(piece.got, 0u);
#else
  if (pieces[0].got == 0) GTEST_SKIP() << "no reads from the cache here";
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].offset);
    ASSERT_EQ(pieces[i].got, cases[i].got);
    EXPECT_TRUE(std::equal(out[i], out[i] + cases[i].got,
                           bytes.begin() + long(cases[i].offset)));
  }
  EXPECT_TRUE(f.InCache(12345));
  if (!DropFromCache(tmp.path() + "f", bytes.size())) return;
  EXPECT_FALSE(f.InCache(0));
  // Each asking may start the system reading: the pages go again.
  ASSERT_TRUE(DropFromCache(tmp.path() + "f", bytes.size()));
  out[0][0] = uint8_t(~bytes[0]);
  f.ReadCachedPieces(std::span(pieces, 1));
  EXPECT_EQ(pieces[0].got, 0u);
  EXPECT_EQ(out[0][0], uint8_t(~bytes[0]));
#endif
}

// A read-ahead hint that the system's workers take brings the bytes into
// the cache while the caller goes on.
TEST(Files, ReadAheadInBackgroundFillsTheCache) {
  TempDir tmp;
  const Bytes bytes(1u << 20, 0x5a);
  WriteBytes(tmp.path() + "f", bytes);
  plat::File f;
  ASSERT_EQ(f.OpenRead(tmp.path() + "f"), 0);
#ifdef _WIN32
  EXPECT_FALSE(f.ReadAheadInBackground(0, bytes.size()));
#else
  if (!DropFromCache(tmp.path() + "f", bytes.size()))
    GTEST_SKIP() << "the file's pages stay in the cache here";
  if (!f.ReadAheadInBackground(0, bytes.size()))
    GTEST_SKIP() << "no workers of the system take hints here";
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (PagesInCache(tmp.path() + "f", bytes.size()) < bytes.size() / 4096 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(PagesInCache(tmp.path() + "f", bytes.size()), bytes.size() / 4096);
#endif
}

TEST(Files, AppendLockKeepsSecondWriterOut) {
  TempDir tmp;
  const std::string path = tmp.path() + "log";
  plat::File first;
  ASSERT_EQ(first.OpenAppendExclusive(path), 0);
  plat::File second;
  EXPECT_EQ(second.OpenAppendExclusive(path), kHeldByAnotherWriter);
  EXPECT_FALSE(second.IsOpen());
  first.Write("ab", 2);
  first.Close();
  plat::File again;
  ASSERT_EQ(again.OpenAppendExclusive(path), 0);
  again.Write("cd", 2);
  EXPECT_EQ(ReadText(path), "abcd");
}

TEST(Files, UniqueFileAndRenameInAFolder) {
  TempDir tmp;
  plat::Folder folder;
  ASSERT_EQ(folder.Open(tmp.path()), 0);
  std::string made;
  plat::File f;
  ASSERT_EQ(f.CreateUniqueIn(folder, ".part-", 0644, &made), 0);
  EXPECT_EQ(made.rfind(".part-", 0), 0u);
  plat::File second;
  std::string made_too;
  ASSERT_EQ(second.CreateUniqueIn(folder, ".part-", 0644, &made_too), 0);
  EXPECT_NE(made, made_too);
  EXPECT_EQ(f.Write("new", 3).count, 3);
  f.Close();
  WriteText(tmp.path() + "dest", "old");
  ASSERT_EQ(plat::RenameIn(folder, made, "dest"), 0);
  EXPECT_EQ(ReadText(tmp.path() + "dest"), "new");
  EXPECT_FALSE(PathExists(tmp.path() + made));
  EXPECT_EQ(plat::RemoveIn(folder, made), kNoSuchFile);
  EXPECT_EQ(plat::RemoveIn(folder, "dest"), 0);
  EXPECT_FALSE(PathExists(tmp.path() + "dest"));
}

// A file of 16 MiB that holds 4 KiB at its start and 4 KiB at 12 MiB, the
// rest left to the file system as holes where it keeps them.
void MakeSparseFile(const std::string& path) {
  const std::vector<char> data(4096, 'x');
#ifdef _WIN32
  HANDLE file =
      CreateFileW(FsPath(path).wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got,
                  nullptr);
  for (const LONGLONG at : {LONGLONG{0}, LONGLONG{12} << 20}) {
    LARGE_INTEGER to{};
    to.QuadPart = at;
    SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
    WriteFile(file, data.data(), DWORD(data.size()), &got, nullptr);
  }
  LARGE_INTEGER end{};
  end.QuadPart = LONGLONG{16} << 20;
  SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
#else
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), 0), 4096);
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), 12 << 20), 4096);
  ASSERT_EQ(ftruncate(fd, 16 << 20), 0);
  close(fd);
#endif
}

TEST(Files, FindHoleTellsWhereASparseFileHoldsNoData) {
  TempDir tmp;
  const std::string path = tmp.path() + "sparse.img";
  MakeSparseFile(path);
  plat::File file;
  ASSERT_EQ(file.OpenImage(path), 0);
  const uint64_t size = 16 << 20;
  uint64_t start = 0, end = 0;
  if (!file.FindHole(0, size, &start, &end) || start == size)
    GTEST_SKIP() << "the file system here keeps no holes";
  // The hole between the two stretches, within the file system's units.
  EXPECT_GE(start, 4096u);
  EXPECT_LE(start, 1u << 20);
  EXPECT_GT(end, 11u << 20);
  EXPECT_LE(end, 12u << 20);
  // Behind the second stretch, a hole to the end.
  ASSERT_TRUE(file.FindHole(12 << 20, size, &start, &end));
  EXPECT_GE(start, (12u << 20) + 4096);
  EXPECT_LE(start, 13u << 20);
  EXPECT_EQ(end, size);
  // From inside a hole: it starts where it was asked.
  ASSERT_TRUE(file.FindHole(2 << 20, size, &start, &end));
  EXPECT_EQ(start, 2u << 20);
  EXPECT_LE(end, 12u << 20);
}

TEST(Files, IdentityByNameAndOfTheOpenFile) {
  // The open file's identity is the one that its name gives once it is
  // renamed into place, and the one that a second name of it gives; an
  // earlier file at the name, a link and nothing at all give others.
  TempDir tmp;
  plat::Folder folder;
  ASSERT_EQ(folder.Open(tmp.path()), 0);
  WriteText(tmp.path() + "copy", "an earlier copy");
  std::string made;
  plat::File f;
  ASSERT_EQ(f.CreateUniqueIn(folder, ".part-", 0644, &made), 0);
  plat::FileId open_id;
  ASSERT_EQ(f.Identity(&open_id), 0);
  f.Close();
  std::optional<plat::FileId> earlier, placed, second_name, missing;
  ASSERT_EQ(plat::IdentityIn(folder, "copy", &earlier), 0);
  ASSERT_EQ(plat::RenameIn(folder, made, "copy"), 0);
  ASSERT_EQ(plat::IdentityIn(folder, "copy", &placed), 0);
  std::filesystem::create_hard_link(FsPath(tmp.path() + "copy"),
                                    FsPath(tmp.path() + "second name"));
  ASSERT_EQ(plat::IdentityIn(folder, "second name", &second_name), 0);
  missing = open_id;
  EXPECT_EQ(plat::IdentityIn(folder, "missing", &missing), 0);
  ASSERT_TRUE(earlier);
  EXPECT_NE(*earlier, open_id);
  EXPECT_EQ(placed, open_id);
  EXPECT_EQ(second_name, open_id);
  EXPECT_FALSE(missing);
#ifdef _WIN32
  // The system's names ignore letter case.
  std::optional<plat::FileId> upper;
  ASSERT_EQ(plat::IdentityIn(folder, "COPY", &upper), 0);
  EXPECT_EQ(upper, open_id);
#else
  // A link is known by its own identity, not by its target's.
  ASSERT_EQ(symlink("copy", (tmp.path() + "link").c_str()), 0);
  std::optional<plat::FileId> link;
  ASSERT_EQ(plat::IdentityIn(folder, "link", &link), 0);
  ASSERT_TRUE(link);
  EXPECT_NE(*link, open_id);
#endif
}

TEST(Files, AUniqueFileIsHeldByItsWriterUntilItIsClosed) {
  // The temporary copy of a running job is not a killed run's leftover:
  // the remover leaves it while its writer has it open.
  TempDir tmp;
  plat::Folder folder;
  ASSERT_EQ(folder.Open(tmp.path()), 0);
  plat::File writer;
  std::string made;
  ASSERT_EQ(writer.CreateUniqueIn(folder, ".part-", 0644, &made), 0);
  const int error = plat::File::RemoveUnheldIn(folder, made);
  EXPECT_TRUE(plat::File::IsHeldByWriter(error)) << error;
  EXPECT_EQ(writer.Write("abc", 3).count, 3);
  writer.Close();
  EXPECT_EQ(ReadText(tmp.path() + made), "abc");
  EXPECT_EQ(plat::File::RemoveUnheldIn(folder, made), 0);
  EXPECT_FALSE(PathExists(tmp.path() + made));
  EXPECT_EQ(plat::File::RemoveUnheldIn(folder, made), kNoSuchFile);
}

#ifndef _WIN32
TEST(Files, UniqueFileTakesTheGivenModeLessTheUmask) {
  // The source's bits less the umask, as cp gives them; the umask is left
  // alone.
  TempDir tmp;
  plat::Folder folder;
  ASSERT_EQ(folder.Open(tmp.path()), 0);
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0755}}) {
    const mode_t before = umask(027);
    std::string made;
    plat::File f;
    const int error = f.CreateUniqueIn(folder, ".part-", mode, &made);
    const mode_t during = umask(before);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(during, mode_t{027});
    struct stat st;
    ASSERT_EQ(stat((tmp.path() + made).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode & ~mode_t{027}) << std::oct << mode;
  }
}

TEST(Files, WritersNeitherFollowLinksNorWaitOnFifos) {
  // The report (CreateWrite) and the log (OpenAppendExclusive) at a path
  // that holds a link, a FIFO, a folder or another name of a file (a hard
  // link): refused, the target untouched, and no open waits for the FIFO's
  // other end.
  TempDir tmp;
  WriteText(tmp.path() + "target", "keep me");
  ASSERT_EQ(
      symlink((tmp.path() + "target").c_str(), (tmp.path() + "link").c_str()),
      0);
  ASSERT_EQ(
      link((tmp.path() + "target").c_str(), (tmp.path() + "hard").c_str()), 0);
  mkfifo((tmp.path() + "fifo").c_str(), 0644);
  plat::CreateFolders(tmp.path() + "folder");
  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"link", ELOOP}, Case{"fifo", EINVAL},
                        Case{"folder", EISDIR}, Case{"hard", EMLINK}}) {
    plat::File report, log;
    const int report_error = report.CreateWrite(tmp.path() + c.name);
    // A FIFO without a reader may already fail the open for writing.
    if (std::string(c.name) == "fifo" && report_error == ENXIO) {
      EXPECT_FALSE(report.IsOpen());
    } else {
      EXPECT_EQ(report_error, c.error) << c.name;
    }
    EXPECT_EQ(log.OpenAppendExclusive(tmp.path() + c.name), c.error) << c.name;
    EXPECT_FALSE(report.IsOpen() || log.IsOpen()) << c.name;
  }
  EXPECT_EQ(ReadText(tmp.path() + "target"), "keep me");
}

TEST(Files, OpenReadRefusesWhatIsNoRegularFile) {
  TempDir tmp;
  const std::string fifo = tmp.path() + "pipe.frg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  plat::File f;
  EXPECT_EQ(f.OpenRead(fifo), EINVAL);  // without hanging on the open
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.OpenRead(tmp.path()), EISDIR);
}
#endif

#ifdef __linux__
// A pipe taken as the standard input stream holds the stream's size (root
// may always ask for it; another user gets what the system allows, never
// less than before), and what was written into it before still comes.
TEST(Files, StandardInputPipeIsWidenedForTheStream) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int before = ::fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_EQ(::write(ends[1], "held", 4), 4);
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  plat::File stream;
  const int opened = stream.OpenStandardInput();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_EQ(opened, 0);
  const int after = ::fcntl(ends[1], F_GETPIPE_SZ);
  if (::geteuid() == 0)
    EXPECT_EQ(after, plat::File::kStreamPipeSize);
  else
    EXPECT_GE(after, before);
  ::close(ends[1]);
  char buf[8];
  const plat::IoResult got = stream.ReadNext(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(got.count)), "held");
  EXPECT_EQ(stream.ReadNext(buf, sizeof buf).count, 0);  // the writer went
  ::close(ends[0]);
}
#endif

// ---------------------------------------------------------------------------
// Copies of a range: inside the system and through memory, each to its
// end, from a source that ends early, and into a destination that fails.

enum class CopyWay { kInSystem, kThroughMemory };
enum class CopyCase { kWhole, kSourceEndsEarly, kWriteFails };

class CopyRangeTest
    : public testing::TestWithParam<std::tuple<CopyWay, CopyCase>> {};

TEST_P(CopyRangeTest, CopiesOrTellsWhichSideFailed) {
  const auto [way, what] = GetParam();
  TempDir tmp;
  Bytes source_bytes(3 << 20);
  for (size_t i = 0; i < source_bytes.size(); ++i)
    source_bytes[i] = uint8_t(i * 131 + i / 4099);
  WriteBytes(tmp.path() + "src", source_bytes);
  plat::File source, dest;
  ASSERT_EQ(source.OpenRead(tmp.path() + "src"), 0);
  ASSERT_EQ(dest.CreateWrite(tmp.path() + "dst"), 0);
  ASSERT_EQ(dest.Write("head", 4).count, 4);

  const uint64_t offset = 1000;
  const int64_t count = what == CopyCase::kSourceEndsEarly
                            ? int64_t(source_bytes.size())
                            : 2500000;
  // The process's file size limit, which root feels too, fails the writes
  // past 1 MiB.
#ifdef _WIN32
  if (what == CopyCase::kWriteFails)
    GTEST_SKIP() << "no file size limit for a process on Windows";
#else
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  if (what == CopyCase::kWriteFails) {
    struct rlimit limit = old_limit;
    limit.rlim_cur = (1 << 20) + 4;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
#endif
  Bytes buffer(256 << 10);
  plat::CopyResult result;
  if (way == CopyWay::kInSystem) {
    bool unsupported = false;
    result = dest.CopyRangeInSystem(source, offset, count, &unsupported);
    if (unsupported) GTEST_SKIP() << "no copy inside this system";
  } else {
    result = dest.CopyRangeThroughMemory(source, offset, count, buffer.data(),
                                         buffer.size());
  }
  dest.Close();
#ifndef _WIN32
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
#endif
  const Bytes copied = ReadBytes(tmp.path() + "dst");
  ASSERT_GE(copied.size(), 4u);
  const Bytes expected(source_bytes.begin() + long(offset),
                       source_bytes.begin() + long(offset + result.count));
  EXPECT_EQ(Bytes(copied.begin() + 4, copied.end()), expected);
  switch (what) {
    case CopyCase::kWhole:
      EXPECT_EQ(result.count, count);
      EXPECT_EQ(result.error, 0);
      break;
    case CopyCase::kSourceEndsEarly:
      EXPECT_LE(result.count, int64_t(source_bytes.size() - offset));
      EXPECT_TRUE(result.source_side);
      EXPECT_EQ(result.error, 0);
      break;
    case CopyCase::kWriteFails:
      EXPECT_LE(result.count, 1 << 20);
      EXPECT_FALSE(result.source_side);
      EXPECT_EQ(result.error, EFBIG);
      break;
  }
}

std::string CopyCaseName(
    const testing::TestParamInfo<std::tuple<CopyWay, CopyCase>>& info) {
  const CopyWay way = std::get<0>(info.param);
  const CopyCase what = std::get<1>(info.param);
  return std::string(way == CopyWay::kInSystem ? "InSystem" : "ThroughMemory") +
         (what == CopyCase::kWhole             ? "Whole"
          : what == CopyCase::kSourceEndsEarly ? "SourceEndsEarly"
                                               : "WriteFails");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CopyRangeTest,
    testing::Combine(
        testing::Values(CopyWay::kInSystem, CopyWay::kThroughMemory),
        testing::Values(CopyCase::kWhole, CopyCase::kSourceEndsEarly,
                        CopyCase::kWriteFails)),
    CopyCaseName);

TEST(CopyRange, SourceThatCannotBeReadIsTheSourcesSide) {
  // A source opened for writing only: every read of it fails.
  TempDir tmp;
  plat::File source, dest;
  ASSERT_EQ(source.CreateWrite(tmp.path() + "src"), 0);
  ASSERT_EQ(source.Write(Bytes(100000, 'x').data(), 100000).count, 100000);
  ASSERT_EQ(dest.CreateWrite(tmp.path() + "dst"), 0);
  Bytes buffer(4096);
  const plat::CopyResult result =
      dest.CopyRangeFrom(source, 0, 100000, buffer.data(), buffer.size());
  EXPECT_TRUE(result.source_side);
  EXPECT_NE(result.error, 0);
  EXPECT_EQ(result.count, 0);
}

#ifndef _WIN32
TEST(CopyRange, AnotherFileSystemGetsTheSameBytes) {
  // A destination on another file system (a memory file system here)
  // cannot take a copy inside the system; the copy goes through memory
  // and must equal the source's bytes all the same.
  TempDir tmp;
  const std::string other = "/dev/shm/";
  struct stat a, b;
  if (stat(other.c_str(), &b) != 0 || stat(tmp.path().c_str(), &a) != 0 ||
      a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at " << other;
  Bytes bytes(5 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i ^ (i >> 9));
  WriteBytes(tmp.path() + "src", bytes);
  const std::string far = other + "frg-copy-test-" + std::to_string(getpid());
  plat::File source, near_copy, far_copy;
  ASSERT_EQ(source.OpenRead(tmp.path() + "src"), 0);
  ASSERT_EQ(near_copy.CreateWrite(tmp.path() + "near"), 0);
  ASSERT_EQ(far_copy.CreateWrite(far), 0);
  Bytes buffer(256 << 10);
  for (plat::File* dest : {&near_copy, &far_copy}) {
    // Two ranges, so the second one finds the way already chosen.
    EXPECT_EQ(
        dest->CopyRangeFrom(source, 7, 3 << 20, buffer.data(), buffer.size())
            .count,
        3 << 20);
    EXPECT_EQ(dest->CopyRangeFrom(source, 4 << 20, 1 << 20, buffer.data(),
                                  buffer.size())
                  .count,
              1 << 20);
    dest->Close();
  }
  const Bytes far_bytes = ReadBytes(far);
  plat::RemoveFile(far);
  EXPECT_EQ(far_bytes, ReadBytes(tmp.path() + "near"));
  Bytes expected(bytes.begin() + 7, bytes.begin() + 7 + (3 << 20));
  expected.insert(expected.end(), bytes.begin() + (4 << 20), bytes.end());
  EXPECT_EQ(far_bytes, expected);
}
#endif

// ---------------------------------------------------------------------------
// Folders

TEST(Folders, ExistsTestsAndCreation) {
  TempDir tmp;
  WriteText(tmp.Make("file"), "x");
  EXPECT_TRUE(plat::FolderExists(tmp.path()));
  EXPECT_FALSE(plat::FolderExists(""));
  EXPECT_FALSE(plat::FolderExists(tmp.path() + "file"));
  EXPECT_TRUE(plat::FileExists(tmp.path() + "file"));
  EXPECT_FALSE(plat::FileExists(tmp.path()));
  EXPECT_FALSE(plat::FileExists(""));

  EXPECT_EQ(plat::CreateFolders(tmp.path() + NativePath("a/b/c/")), 0);
  EXPECT_TRUE(plat::FolderExists(tmp.path() + NativePath("a/b/c")));
  EXPECT_EQ(plat::CreateFolders(tmp.path() + NativePath("a/b/c")), 0);
  EXPECT_NE(plat::CreateFolders(tmp.path() + NativePath("file/sub/")), 0);
}

TEST(Folders, ListingOfAnEmptyFolderIsNoError) {
  TempDir tmp;
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "empty"), 0);
  plat::DirListing listing;
  ASSERT_EQ(listing.Open(tmp.path() + NativePath("empty/")), 0);
  plat::DirEntry e;
  while (listing.Next(&e)) EXPECT_TRUE(e.name == "." || e.name == "..");
  EXPECT_EQ(listing.error(), 0);
  EXPECT_EQ(plat::DirListing().Open(tmp.path() + NativePath("missing/")),
            kNoSuchFolder);
}

TEST(Folders, AncestryFollowsTheRealFolders) {
  TempDir tmp;
  ASSERT_EQ(plat::CreateFolders(tmp.path() + NativePath("a/b/c")), 0);
  const auto chain = plat::FolderAncestry(tmp.path() + NativePath("a/b/c"));
  const auto a = plat::FolderAncestry(tmp.path() + "a");
  const auto b = plat::FolderAncestry(tmp.path() + NativePath("a/b/"));
  ASSERT_GE(chain.size(), 4u);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(chain[1], b[0]);
  EXPECT_EQ(chain[2], a[0]);
  // The same folders whatever the path, up to the root.
  EXPECT_EQ(plat::FolderAncestry(tmp.path() + NativePath("a/b/../b/c/.")),
            chain);
  EXPECT_EQ(std::vector<plat::FolderId>(chain.begin() + 2, chain.end()), a);
  EXPECT_TRUE(plat::FolderAncestry(tmp.path() + "missing").empty());
  WriteText(tmp.path() + "file", "x");
  EXPECT_TRUE(plat::FolderAncestry(tmp.path() + "file").empty());
}

TEST(Folders, FullPathFromTheCurrentFolder) {
  TempDir tmp;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(FsPath(tmp.path()));
  // The current folder as the system gives it, then the relative path.
  const std::u8string cwd = std::filesystem::current_path().u8string();
  const std::string here(cwd.begin(), cwd.end());
  const std::string from_here = plat::FullPath("sub");
  const std::string dotted = plat::FullPath(NativePath("./sub/"));
  const std::string absolute = plat::FullPath(tmp.path() + "x");
  std::filesystem::current_path(before);
  EXPECT_EQ(from_here, here + NativePath("/sub"));
  EXPECT_EQ(dotted, here + NativePath("/sub/"));
  EXPECT_EQ(absolute, tmp.path() + "x");
}

TEST(SystemError, CodeAndText) {
  EXPECT_EQ(plat::ErrorCodeAndText(kNoSpace).rfind(
                std::to_string(kNoSpace) + ": ", 0),
            0u);
  EXPECT_GT(plat::ErrorText(kNoSpace).size(), 3u);
  EXPECT_EQ(plat::ErrorText(kNoSuchFile).find('\n'), std::string::npos);
}

#ifndef _WIN32
TEST(Folders, ListingGivesKindBits) {
  TempDir tmp;
  WriteText(tmp.Make("plain.frg"), "x");
  mkdir((tmp.path() + "dir").c_str(), 0755);
  EXPECT_EQ(
      symlink((tmp.path() + "dir").c_str(), (tmp.path() + "dirlink").c_str()),
      0);
  EXPECT_EQ(symlink((tmp.path() + "plain.frg").c_str(),
                    (tmp.path() + "filelink").c_str()),
            0);
  EXPECT_EQ(symlink((tmp.path() + "nowhere").c_str(),
                    (tmp.path() + "dangling").c_str()),
            0);
  mkfifo((tmp.path() + "fifo.frg").c_str(), 0644);

  plat::DirListing listing;
  ASSERT_EQ(listing.Open(tmp.path()), 0);
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  EXPECT_EQ(listing.error(), 0);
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
}

TEST(Folders, ChildFoldersAreNeverLinks) {
  // Below a root, a folder is opened inside the one above it, and a link
  // (to a folder or to nothing) is refused where a folder was expected;
  // MakeChild makes a missing folder with the bits it is given.
  TempDir tmp, elsewhere;
  mkdir((tmp.path() + "real").c_str(), 0755);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (tmp.path() + "link").c_str()),
            0);
  ASSERT_EQ(symlink((tmp.path() + "nowhere").c_str(),
                    (tmp.path() + "dangling").c_str()),
            0);
  WriteText(tmp.path() + "file", "x");
  plat::Folder root;
  ASSERT_EQ(root.Open(tmp.path()), 0);
  struct Case {
    const char* name;
    int open_error;
    int make_error;
  };
  for (const Case& c :
       {Case{"real", 0, 0}, Case{"link", ELOOP, ELOOP},
        Case{"dangling", ELOOP, ELOOP}, Case{"file", ENOTDIR, ENOTDIR},
        Case{"missing", ENOENT, 0}}) {
    plat::Folder opened, made;
    EXPECT_EQ(opened.OpenChild(root, c.name), c.open_error) << c.name;
    EXPECT_EQ(made.MakeChild(root, c.name, 0750), c.make_error) << c.name;
  }
  struct stat st;
  const mode_t before = umask(022);
  plat::Folder fresh;
  ASSERT_EQ(fresh.MakeChild(root, "fresh", 0750), 0);
  umask(before);
  ASSERT_EQ(stat((tmp.path() + "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, mode_t{0750});
  EXPECT_EQ(fresh.Mode(), 0750u);
  EXPECT_TRUE(ListFilesRecursive(elsewhere.path()).empty());
}

TEST(Folders, KindsOfPaths) {
  TempDir tmp;
  WriteText(tmp.path() + "file", "x");
  mkdir((tmp.path() + "dir").c_str(), 0755);
  ASSERT_EQ(
      symlink((tmp.path() + "file").c_str(), (tmp.path() + "link").c_str()), 0);
  mkfifo((tmp.path() + "fifo").c_str(), 0644);
  const std::map<std::string, plat::PathKind> expected = {
      {"file", plat::PathKind::kFile},
      {"dir", plat::PathKind::kFolder},
      {"link", plat::PathKind::kLink},
      {"fifo", plat::PathKind::kFifo},
      {"none", plat::PathKind::kMissing}};
  for (const auto& [name, kind] : expected)
    EXPECT_EQ(plat::KindAt(tmp.path() + name), kind) << name;
  EXPECT_EQ(plat::KindAt("/dev/null"), plat::PathKind::kDevice);
}

TEST(Folders, SameFolderByIdentity) {
  TempDir tmp;
  mkdir((tmp.path() + "a").c_str(), 0755);
  EXPECT_EQ(symlink((tmp.path() + "a").c_str(), (tmp.path() + "l").c_str()), 0);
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
      ASSERT_EQ(plat::CreateFolders(path), 0);
    } else {
      WriteText(path, "x");
    }
    if (c.attributes != 0) AddAttributes(path, c.attributes);
    expected[c.name] = c.kind;
  }
  plat::DirListing listing;
  ASSERT_EQ(listing.Open(tmp.path()), 0);
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  EXPECT_EQ(listing.error(), 0);
  EXPECT_EQ(kinds, expected);
}

TEST(Folders, FolderLinkIsListedAsASystemEntry) {
  TempDir tmp;
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "target"), 0);
  if (!MakeFolderLink(tmp.path() + "link", tmp.path() + "target"))
    GTEST_SKIP() << "this system makes neither junctions nor directory "
                    "symbolic links";
  plat::DirListing listing;
  ASSERT_EQ(listing.Open(tmp.path()), 0);
  std::map<std::string, uint32_t> kinds;
  plat::DirEntry e;
  while (listing.Next(&e)) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds["target"], uint32_t{plat::kEntryDirectory});
  EXPECT_EQ(kinds["link"], uint32_t{plat::kEntrySystem});
}

TEST(Folders, SameFolderByIdentityUnderOtherNames) {
  TempDir tmp;
  const std::string a = tmp.path() + "a long folder name";
  ASSERT_EQ(plat::CreateFolders(a), 0);
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "b"), 0);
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
  ASSERT_EQ(plat::CreateFolders(deep), 0);
  EXPECT_TRUE(plat::FolderExists(deep));
  plat::File out;
  ASSERT_EQ(out.CreateWrite(deep + "x.frg"), 0);
  EXPECT_EQ(out.Write("deep", 4).count, 4);
  out.Close();
  EXPECT_TRUE(plat::FileExists(deep + "x.frg"));
  const std::string detour = deep + "..\\" + std::string(60, 'd') + "/";
  ASSERT_EQ(plat::RenameReplace(detour + "x.frg", deep + "y.frg"), 0);
  plat::File in;
  ASSERT_EQ(in.OpenRead(deep + "y.frg"), 0);
  char buf[8];
  EXPECT_EQ(in.ReadAt(buf, 8, 1).count, 3);
  EXPECT_EQ(std::string(buf, 3), "eep");
  in.Close();
  plat::DirListing listing;
  ASSERT_EQ(listing.Open(deep), 0);
  std::vector<std::string> names;
  plat::DirEntry e;
  while (listing.Next(&e)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "y.frg"}));
  EXPECT_EQ(plat::RemoveFile(deep + "y.frg"), 0);
}

TEST(Folders, CreatesBelowADriveRoot) {
  // The volume part of a path (the drive, a "\\?\" prefix) is not created.
  TempDir tmp;
  const std::string prefixed = "\\\\?\\" + tmp.path() + "p\\q\\";
  EXPECT_EQ(plat::CreateFolders(prefixed), 0);
  EXPECT_TRUE(plat::FolderExists(tmp.path() + "p\\q"));
  EXPECT_EQ(plat::CreateFolders(tmp.path().substr(0, 3)), 0);
}

TEST(Files, NamesOutsideTheAnsiCodePage) {
  // UTF-8 names reach the system whole, whatever the code page holds.
  TempDir tmp;
  const std::string name = tmp.path() + "\xCE\xA9\xE6\x97\xA5\xE2\x82\xAC.frg";
  WriteText(name, "omega");
  plat::File f;
  ASSERT_EQ(f.OpenRead(name), 0);
  uint64_t size = 0;
  EXPECT_EQ(f.Size(&size), 0);
  EXPECT_EQ(size, 5u);
  plat::DirListing listing;
  ASSERT_EQ(listing.Open(tmp.path()), 0);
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
  void ThreadMain() override {
    ++runs;
    if (throw_it) throw std::runtime_error("ends the thread");
  }
};

TEST(FolderLock, OneHolderAtATime) {
  TempDir tmp;
  {
    plat::FolderLock first, second;
    ASSERT_EQ(first.Hold(tmp.path()), 0);
    EXPECT_TRUE(first.holding());
    EXPECT_TRUE(plat::FolderLock::IsHeld(second.Hold(tmp.path())));
    EXPECT_FALSE(second.holding());
    first.Release();
    EXPECT_EQ(second.Hold(tmp.path()), 0);
  }
  plat::FolderLock after;
  EXPECT_EQ(after.Hold(tmp.path()), 0);  // let go with its holder
  EXPECT_TRUE(ListFilesRecursive(tmp.path()).empty());  // nothing written
}

// A second holder asks for a folder while another holds "top/d/": the
// folder under another name, a folder inside it or around it (all held),
// or a folder beside it (free).  Paths below the test's folder.
struct NestCase {
  const char* name;
  const char* path;
  bool held;
};

// clang-format off
const NestCase kNestCases[] = {
    {"the folder itself",             "top/d/",            true},
    {"the folder by way of ..",       "top/beside/../d/",  true},
    {"a folder inside it",            "top/d/in/",         true},
    {"a folder deep inside it",       "top/d/in/deeper/",  true},
    {"the folder above it",           "top/",              true},
    {"a folder further up",           "",                  true},
    {"a folder beside it",            "top/beside/",       false},
    {"a folder inside one beside it", "top/beside/x/",     false},
    {"a folder named like it, more",  "top/d-more/",       false},
#ifndef _WIN32
    {"a link to it",                  "link-to-d/",        true},
    {"a link to a folder inside it",  "link-to-in/",       true},
    {"a folder inside it by a link",  "link-to-d/in/",     true},
    {"a link to the folder above it", "link-to-top/",      true},
    {"a link to a folder beside it",  "link-to-beside/",   false},
#endif
};
// clang-format on

// The root of the file system tree that holds `path`: "/", or a drive's
// "C:\" ("" for any other kind of Windows path).
std::string RootOf(const std::string& path) {
#ifdef _WIN32
  return path.size() > 2 && path[1] == ':' ? path.substr(0, 3) : "";
#else
  (void)path;
  return "/";
#endif
}

TEST(FolderLock, NoHolderInsideOrAroundAHeldFolder) {
  TempDir tmp;
  for (const char* folder : {"top/d/in/deeper", "top/beside/x", "top/d-more"})
    ASSERT_EQ(plat::CreateFolders(tmp.path() + NativePath(folder)), 0);
#ifndef _WIN32
  const std::pair<const char*, const char*> links[] = {
      {"link-to-d", "top/d"},
      {"link-to-in", "top/d/in"},
      {"link-to-top", "top"},
      {"link-to-beside", "top/beside"}};
  for (const auto& [link, target] : links)
    ASSERT_EQ(
        symlink((tmp.path() + target).c_str(), (tmp.path() + link).c_str()), 0);
#endif
  plat::FolderLock holder;
  ASSERT_EQ(holder.Hold(tmp.path() + NativePath("top/d/")), 0);
  std::vector<std::unique_ptr<plat::FolderLock>> refused;
  for (const NestCase& c : kNestCases) {
    SCOPED_TRACE(c.name);
    auto lock = std::make_unique<plat::FolderLock>();
    const int error = lock->Hold(tmp.path() + NativePath(c.path));
    if (c.held) {
      EXPECT_TRUE(plat::FolderLock::IsHeld(error)) << error;
      EXPECT_FALSE(lock->holding());
      refused.push_back(std::move(lock));
    } else {
      EXPECT_EQ(error, 0);
    }
  }
  // The root holds every folder.
  if (const std::string root = RootOf(tmp.path()); !root.empty()) {
    plat::FolderLock at_root;
    EXPECT_TRUE(plat::FolderLock::IsHeld(at_root.Hold(root)));
  }
  // Let go, every folder may be held, while the holds that were refused
  // still exist: they kept nothing.
  holder.Release();
  for (const NestCase& c : kNestCases) {
    plat::FolderLock lock;
    EXPECT_EQ(lock.Hold(tmp.path() + NativePath(c.path)), 0) << c.name;
  }
}

#ifdef __linux__
TEST(FolderLock, MountedFoldersAreJudgedByTheFoldersThatHoldThem) {
  // A file system mounted inside the tree, and a folder bind-mounted at a
  // second place: the mount point is a folder like another, and both
  // places of one folder are that folder.
  TempDir tmp;
  for (const char* folder : {"top/d/in", "mnt", "bind"})
    ASSERT_EQ(plat::CreateFolders(tmp.path() + folder), 0);
  TestMount disk("frg-test", tmp.path() + "mnt", "tmpfs", 0, "size=1m");
  if (!disk.ok()) GTEST_SKIP() << disk.why_not();
  ASSERT_EQ(plat::CreateFolders(tmp.path() + "mnt/in"), 0);
  TestMount bind(tmp.path() + "top/d", tmp.path() + "bind", nullptr, MS_BIND,
                 "");
  ASSERT_TRUE(bind.ok()) << bind.why_not();
  struct Case {
    const char* first;
    const char* second;
    bool held;
  };
  // clang-format off
  const Case cases[] = {
      {"mnt/",     "mnt/in/", true},   // inside a held mount point
      {"mnt/in/",  "mnt/",    true},   // the mount point around it
      {"mnt/",     "",        true},   // the folder that holds the mount
      {"",         "mnt/in/", true},   // across the mount, from above
      {"mnt/",     "top/",    false},
      {"top/d/",   "bind/",   true},   // one folder at two places
      {"top/d/",   "bind/in/", true},  // inside it at its other place
      {"bind/in/", "top/d/",  true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    plat::FolderLock first, second;
    ASSERT_EQ(first.Hold(tmp.path() + c.first), 0);
    const int error = second.Hold(tmp.path() + c.second);
    if (c.held)
      EXPECT_TRUE(plat::FolderLock::IsHeld(error)) << error;
    else
      EXPECT_EQ(error, 0);
  }
}
#endif

TEST(HeldThread, HeldUntilResumedOnce) {
  Probe p;
  EXPECT_FALSE(p.IsEnded());
  p.WaitFor();  // never started: returns at once
  EXPECT_EQ(p.runs, 0);
  ASSERT_EQ(p.Resume(), 0);
  EXPECT_NE(p.Resume(), 0);
  p.WaitFor();
  EXPECT_TRUE(p.IsEnded());
  EXPECT_EQ(p.runs, 1);
}

TEST(HeldThread, MadeAndNeverResumedEndsWithoutRunning) {
  Probe p;
  ASSERT_EQ(p.Create(), 0);
  EXPECT_EQ(p.Create(), 0);  // made once
  EXPECT_FALSE(p.IsEnded());
  p.WaitFor();
  EXPECT_TRUE(p.IsEnded());
  EXPECT_EQ(p.runs, 0);
  EXPECT_NE(p.Resume(), 0);  // too late: it has ended
  Probe q;
  ASSERT_EQ(q.Create(), 0);
  ASSERT_EQ(q.Resume(), 0);
  q.WaitFor();
  EXPECT_EQ(q.runs, 1);
}

TEST(HeldThread, WaitForEndIsWokenByTheEnd) {
  // A thread that runs until it is let go: a short wait ends by its time,
  // with the thread still running; a long one ends when the thread does,
  // long before its time.
  class Gate : public plat::HeldThread {
   public:
    ~Gate() override { WaitFor(); }
    std::atomic<bool> go{false};

   protected:
    void ThreadMain() override {
      while (!go.load()) std::this_thread::yield();
    }
  } gate;
  EXPECT_FALSE(gate.WaitForEnd(std::chrono::milliseconds(1)));  // not started
  ASSERT_EQ(gate.Resume(), 0);
  EXPECT_FALSE(gate.WaitForEnd(std::chrono::milliseconds(20)));
  EXPECT_FALSE(gate.WaitForEnd(std::chrono::milliseconds::zero()));
  const auto start = std::chrono::steady_clock::now();
  gate.go = true;
  EXPECT_TRUE(gate.WaitForEnd(std::chrono::minutes(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
  EXPECT_TRUE(gate.WaitForEnd(std::chrono::milliseconds::zero()));
}

TEST(HeldThread, ExceptionEndsTheThreadQuietly) {
  Probe p;
  p.throw_it = true;
  ASSERT_EQ(p.Resume(), 0);
  p.WaitFor();
  EXPECT_TRUE(p.IsEnded());
}

}  // namespace
}  // namespace frg::test
