// The salvage of one fragment file, called directly: the walk along the
// chain, the scan in windows, the repaired copy's two shapes, what each
// file comes to, and every failure message; then whole jobs: the
// destination's folders and the untouched source.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/local_time.h"
#include "recovery/base/frame_scan.h"
#include "recovery/base/destination_copy.h"
#include "tests/faulty_file_io.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/reference_salvage.h"
#include "tests/carve_fixture.h"
#include "tests/salvage_support.h"
#include "tests/test_mounts.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// Every pair of an item of `items` and a path, for tables run on both.
template <typename Items, typename Paths>
auto Cross(const Items& items, const Paths& paths) {
  using Item = std::decay_t<decltype(*std::begin(items))>;
  using Path = std::decay_t<decltype(*std::begin(paths))>;
  std::vector<std::pair<Item, Path>> pairs;
  for (const auto& item : items)
    for (const auto& path : paths) pairs.emplace_back(item, path);
  return pairs;
}

// Bytes that hold the signature but whose frame header check fails.
Bytes BadSignature() {
  return Concat({Bytes(kFrameSignature, kFrameSignature + 8), Filler(40)});
}

// A short frame whose data is `data`.
Bytes ShortFrameHolding(const Bytes& data) {
  Bytes frame = ShortFrame(0);
  PutWord(frame, 16, uint32_t(data.size()));
  FixCheckWord(frame, 0, 32);
  return Concat({frame, data});
}

// ---------------------------------------------------------------------------
// Files that get a repaired copy.

struct CopyCase {
  std::string name;
  Bytes file;
  std::string message;
  // The whole copy; with a fresh header (fresh_kind != 0) the bytes after it.
  Bytes copy;
  int32_t fresh_kind = 0;
};

std::vector<CopyCase> CopyCases() {
  std::vector<CopyCase> cases;
  {
    // A valid header, three chained frames, 2 KiB without the signature,
    // two sound frames and one signature whose check fails.
    const Bytes prefix = Concat({FileHeader(1), ShortFrame(100, 'a'),
                                 ShortFrame(0), ShortFrame(300, 'c')});
    const Bytes f4 = ShortFrame(500, 'd'), f5 = ShortFrame(70, 'e');
    cases.push_back(
        {"WorkedExample",
         Concat({prefix, Filler(2048), f4, f5, BadSignature(), Filler(100)}),
         "RECOVERED 2 blocks, found 3 IdHeader", Concat({prefix, f4, f5})});
  }
  {
    // 1025 bytes behind the break: scanned; the frame ends exactly at the
    // end of the file and the scan keeps it.
    const Bytes prefix = Concat({FileHeader(1), ShortFrame(10)});
    const Bytes frame = ShortFrame(1025 - 901 - 36);
    cases.push_back(
        {"MoreThan1024BytesLeftIsScanned", Concat({prefix, Filler(901), frame}),
         "RECOVERED 1 blocks, found 1 IdHeader", Concat({prefix, frame})});
  }
  {
    // The chain's last frame ends exactly at the end of the file: the walk
    // leaves it out of the prefix, and the scan, just past its header,
    // finds a frame inside its data.
    const Bytes prefix = Concat({FileHeader(1), ShortFrame(10)});
    const Bytes inner = ShortFrame(50, 'q');
    const Bytes last =
        ShortFrameHolding(Concat({Filler(1100), inner, Filler(20)}));
    cases.push_back(
        {"FrameEndingAtTheEndOfTheFileIsLeftToTheScan", Concat({prefix, last}),
         "RECOVERED 1 blocks, found 1 IdHeader", Concat({prefix, inner})});
  }
  {
    // No valid file header: a fresh one, and the scan starts at offset 0,
    // so a frame at offset 20 inside the destroyed header is found.
    const Bytes f1 = ShortFrame(700, 'p'), f2 = ShortFrame(800, 'q');
    cases.push_back({"InvalidHeaderGetsAFreshOneAndScanStartsAtZero",
                     Concat({Filler(20), f1, f2, Filler(200)}),
                     "RECOVERED 2 blocks, found 2 IdHeader", Concat({f1, f2}),
                     1});
  }
  {
    // No usable file header; the first passing header is short but holds
    // 36 at offset 8, so the whole file is read as sized: HeaderSize 36
    // and the DataSize at offset 24.
    Bytes first = ShortFrame(0, 'x', 36);
    PutWord(first, 24, 100);
    FixCheckWord(first, 0, 32);
    first = Concat({first, Filler(100, 'r')});
    const Bytes second = SizedFrame(44, 900);
    cases.push_back({"ShortHeaderWith36AtOffset8SettlesSized",
                     Concat({Filler(56), first, second, Filler(300)}),
                     "RECOVERED 2 blocks, found 2 IdHeader",
                     Concat({first, second}), 3});
  }
  {
    // Kind 7 is sized: a later header that classifies short is still read
    // with HeaderSize from offset 8 and DataSize from offset 24.
    Bytes odd = ShortFrame(0, 'x', 44);
    PutWord(odd, 24, 0);
    FixCheckWord(odd, 0, 32);
    const Bytes sized = SizedFrame(48, 600);
    const Bytes prefix = Concat({FileHeader(7), SizedFrame(40, 20)});
    cases.push_back(
        {"SettledKindMeasuresLaterHeaders",
         Concat({prefix, Filler(1500), odd, Filler(8), sized, Filler(100)}),
         "RECOVERED 2 blocks, found 2 IdHeader",
         Concat({prefix, odd, Filler(8), sized})});
  }
  {
    // Under sized headers a short-classified header with 0 at offset 8
    // would measure 0 bytes: it counts as found and is passed over.
    const Bytes zero = ShortFrame(64);
    const Bytes sized = SizedFrame(36, 300);
    const Bytes prefix = Concat({FileHeader(3), SizedFrame(40, 20)});
    cases.push_back({"ImpossibleHeaderLengthUnderSizedIsPassedOver",
                     Concat({prefix, Filler(1500), zero, sized, Filler(100)}),
                     "RECOVERED 1 blocks, found 2 IdHeader",
                     Concat({prefix, sized})});
  }
  {
    // MaxFrameData is accepted; one byte more is refused and the search
    // goes on just past that header, where a frame waits inside its data.
    const Bytes max_frame = ShortFrame(MaxFrameData, 'm');
    Bytes over = ShortFrame(0);
    PutWord(over, 16, MaxFrameData + 1);
    FixCheckWord(over, 0, 32);
    const Bytes inner = ShortFrame(50);
    const Bytes prefix = Concat({FileHeader(1), ShortFrame(10)});
    cases.push_back(
        {"DataSizeLimit",
         Concat({prefix, Filler(2000), max_frame, over, inner, Filler(1200)}),
         "RECOVERED 2 blocks, found 3 IdHeader",
         Concat({prefix, max_frame, inner})});
  }
  {
    // The walk's frame claims more than the file holds; the scan starts
    // just past its header and finds what follows.
    Bytes runaway = ShortFrame(0);
    PutWord(runaway, 16, 900000);
    FixCheckWord(runaway, 0, 32);
    const Bytes next = ShortFrame(2000);
    const Bytes prefix = Concat({FileHeader(1), ShortFrame(5)});
    cases.push_back({"FrameRunningPastTheEndIsPassedOver",
                     Concat({prefix, runaway, next, Filler(100)}),
                     "RECOVERED 1 blocks, found 1 IdHeader",
                     Concat({prefix, next})});
  }
  // Window boundaries, counted from where the scan starts (56, just behind
  // a valid header whose first frame header is broken).
  for (const auto& [name, at] : std::vector<std::pair<std::string, size_t>>{
           {"LastCandidateOfTheFirstWindow", 4095},
           {"StraddlesTheFirstWindowsEnd", 4140},
           {"FirstCandidateOfTheSecondWindow", 4096}}) {
    const Bytes frame = ShortFrame(100);
    cases.push_back({name,
                     Concat({FileHeader(1), Filler(at), frame, Filler(500)}),
                     "RECOVERED 1 blocks, found 1 IdHeader",
                     Concat({FileHeader(1), frame})});
  }
  return cases;
}

// The cases are made once per test program and handed round by index:
// gtest copies its parameters, and some of these files are megabytes.
const std::vector<CopyCase>& AllCopyCases() {
  static const std::vector<CopyCase> cases = CopyCases();
  return cases;
}

// Each case on both paths: the kept runs written by the salvage's thread,
// or copied by the copy thread behind the scan.
class SalvageCopy
    : public testing::TestWithParam<std::tuple<size_t, SalvagePath>> {};

TEST_P(SalvageCopy, KeepsTheFramesItShould) {
  const CopyCase& c = AllCopyCases()[std::get<0>(GetParam())];
  const SalvageRun run = SalvageBytes(c.file, std::get<1>(GetParam()));
  EXPECT_EQ(run.outcome.message, c.message);
  EXPECT_EQ(run.outcome.result, SalvageResult::kRepaired);
  ASSERT_TRUE(run.copy);
  EXPECT_EQ(run.in_dest, std::vector<std::string>{"f.frg"});
  EXPECT_EQ(run.outcome.kept_bytes, run.copy->size());
  EXPECT_EQ(run.outcome.fresh_header, c.fresh_kind != 0);
  EXPECT_EQ(run.outcome.file_size, c.file.size());
  EXPECT_EQ(c.message, "RECOVERED " + std::to_string(run.outcome.kept_frames) +
                           " blocks, found " +
                           std::to_string(run.outcome.found_signatures) +
                           " IdHeader");
  if (c.fresh_kind == 0) {
    EXPECT_EQ(*run.copy, c.copy);
    return;
  }
  ASSERT_GE(run.copy->size(), 56u);
  EXPECT_TRUE(CheckFragmentHeader(run.copy->data()));
  EXPECT_EQ(FragmentHeaderKind(run.copy->data()), c.fresh_kind);
  EXPECT_EQ(Slice(*run.copy, 56, run.copy->size() - 56), c.copy);
}

std::string PathSuffix(SalvagePath path) {
  return path == SalvagePath::kOneThread ? "" : "_CopyBehind";
}

INSTANTIATE_TEST_SUITE_P(
    Files, SalvageCopy,
    testing::Combine(testing::Range(size_t{0}, AllCopyCases().size()),
                     testing::ValuesIn(kBothPaths)),
    [](const testing::TestParamInfo<std::tuple<size_t, SalvagePath>>& info) {
      return AllCopyCases()[std::get<0>(info.param)].name +
             PathSuffix(std::get<1>(info.param));
    });

TEST(Salvage, FreshHeaderCarriesTheTimeOfTheSalvage) {
  const double before = plat::ToOleDate(plat::NowLocal());
  const SalvageRun run =
      SalvageBytes(Concat({Filler(56), ShortFrame(2000), Filler(10)}));
  const double after = plat::ToOleDate(plat::NowLocal());
  ASSERT_TRUE(run.copy);
  const double created = DecodeFragmentHeader(run.copy->data()).Created;
  EXPECT_GE(created, before - 1e-9);
  EXPECT_LE(created, after + 1e-9);
}

// ---------------------------------------------------------------------------
// Files that get no copy and no line: intact, or broken with nothing kept.

struct NoCopyCase {
  std::string name;
  Bytes file;
  SalvageResult result;
};

void PrintTo(const NoCopyCase& c, std::ostream* out) { *out << c.name; }

std::vector<NoCopyCase> NoCopyCases() {
  const SalvageResult intact = SalvageResult::kIntact;
  const SalvageResult nothing = SalvageResult::kNothingKept;
  Bytes signature_at_the_end =
      Concat({FileHeader(1), Filler(3000), ShortFrame(0)});
  signature_at_the_end.resize(signature_at_the_end.size() - 36 + 47);
  return {
      {"BareValidHeader", FileHeader(1), intact},
      {"ChainToTheEnd",
       Concat(
           {FileHeader(1), ShortFrame(10), ShortFrame(5000), ShortFrame(20)}),
       intact},
      {"ChainThenZeroTail",
       Concat({FileHeader(3), SizedFrame(40, 10), Bytes(5000, 0)}), intact},
      {"ChainThenShortZeroTail",
       Concat({FileHeader(1), ShortFrame(10), Bytes(30, 0)}), intact},
      {"SizedChainEveryHeaderSize",
       Concat({FileHeader(3), SizedFrame(36, 1), SizedFrame(40, 2),
               SizedFrame(44, 3), SizedFrame(48, 4)}),
       intact},
      {"FrameEndingAtTheEndOfTheFile",
       Concat({FileHeader(1), ShortFrame(10), ShortFrame(3000)}), intact},
      {"BreakWith1024Left",
       Concat({FileHeader(1), ShortFrame(10), Filler(900),
               ShortFrame(1024 - 900 - 36)}),
       nothing},
      {"SignatureInTheLast48Bytes", signature_at_the_end, nothing},
      {"BrokenChainWithoutSignatures",
       Concat({FileHeader(1), ShortFrame(10), Filler(5000)}), nothing},
      {"ShortGarbageTail", Concat({FileHeader(1), ShortFrame(10), Filler(30)}),
       nothing},
      {"InvalidHeaderWithoutSignatures", Filler(5000), nothing},
      {"OnlyBadSignatures",
       Concat({FileHeader(1), Filler(2000), BadSignature(), Filler(100)}),
       nothing},
      // The chain's last frame is 48 bytes or shorter: judged with the
      // bytes that the file holds.
      {"LastShortFrameOf40Bytes",
       Concat({FileHeader(1), ShortFrame(100), ShortFrame(4)}), intact},
      {"LastShortFrameOf36Bytes",
       Concat({FileHeader(1), ShortFrame(100), ShortFrame(0)}), intact},
      {"LastSizedFrameOf48Bytes",
       Concat({FileHeader(3), SizedFrame(40, 100), SizedFrame(40, 8)}), intact},
      {"LastShortFrameThenZeroBytes",
       Concat({FileHeader(1), ShortFrame(100), ShortFrame(2), Bytes(4, 0)}),
       intact},
      {"LastShortFrameCutShort",
       Concat({FileHeader(1), ShortFrame(100), Slice(ShortFrame(10), 0, 40)}),
       nothing},
      {"LastShortFrameWithABadCheckWord",
       [] {
         Bytes file = Concat({FileHeader(1), ShortFrame(100), ShortFrame(4)});
         file[file.size() - 10] ^= 1;  // in the check word at offset 32
         return file;
       }(),
       nothing},
  };
}

class SalvageNoCopy
    : public testing::TestWithParam<std::tuple<NoCopyCase, SalvagePath>> {};

TEST_P(SalvageNoCopy, LeavesNoTrace) {
  const NoCopyCase& c = std::get<0>(GetParam());
  const SalvageRun run = SalvageBytes(c.file, std::get<1>(GetParam()));
  EXPECT_EQ(run.outcome.result, c.result);
  EXPECT_EQ(run.outcome.message, "");
  EXPECT_EQ(run.outcome.kept_frames, 0);
  EXPECT_FALSE(run.copy);
  EXPECT_TRUE(run.in_dest.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SalvageNoCopy,
    testing::Combine(testing::ValuesIn(NoCopyCases()),
                     testing::ValuesIn(kBothPaths)),
    [](const testing::TestParamInfo<std::tuple<NoCopyCase, SalvagePath>>&
           info) {
      return std::get<0>(info.param).name + PathSuffix(std::get<1>(info.param));
    });

// ---------------------------------------------------------------------------
// Failures: one NO RECOVERY line each.

TEST(Salvage, TooSmallFiles) {
  for (size_t size : {0u, 1u, 55u}) {
    const SalvageRun run = SalvageBytes(Bytes(size, 'I'));
    EXPECT_EQ(run.outcome.message,
              "File size(" + std::to_string(size) + ") too smal - NO RECOVERY");
    EXPECT_EQ(run.outcome.result, SalvageResult::kFailed);
    EXPECT_FALSE(run.outcome.has_error);
    EXPECT_FALSE(run.copy);
  }
}

TEST(Salvage, SourceThatCannotBeOpened) {
#ifdef _WIN32
  constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
#else
  constexpr int kNoSuchFile = ENOENT;
#endif
  TempDir tmp;
  const SalvageRun run = SalvageInto(tmp.path() + "gone.frg",
                                     tmp.path() + NativePath("dst/"), "x.frg");
  EXPECT_EQ(run.outcome.message, "Error(" + std::to_string(kNoSuchFile) +
                                     ") open file - NO RECOVERY");
  EXPECT_TRUE(run.outcome.has_error);
  EXPECT_EQ(run.outcome.error, kNoSuchFile);
}

#ifndef _WIN32
TEST(Salvage, SourceThatIsNoRegularFileOnceOpened) {
  // A FIFO under a fragment file's name: refused on the open descriptor,
  // without hanging.
  TempDir tmp;
  ASSERT_EQ(mkfifo((tmp.path() + "pipe.frg").c_str(), 0644), 0);
  const SalvageRun run =
      SalvageInto(tmp.path() + "pipe.frg", tmp.path() + "dst/", "pipe.frg");
  EXPECT_EQ(run.outcome.message,
            "Error(" + std::to_string(EINVAL) + ") open file - NO RECOVERY");
}
#endif

TEST(Salvage, CreateFailureNamesTheDestination) {
  // A file stands where the destination folder would be made.
#ifdef _WIN32
  constexpr int kNotAFolder = ERROR_DIRECTORY;
#else
  constexpr int kNotAFolder = ENOTDIR;
#endif
  TempDir tmp;
  WriteBytes(tmp.Make("x.frg"), Concat({Filler(56), ShortFrame(2000)}));
  WriteText(tmp.Make(NativePath("dst/A")), "in the way");
  const std::string folder = tmp.path() + NativePath("dst/A/");
  const SalvageRun run = SalvageInto(tmp.path() + "x.frg", folder, "x.frg");
  EXPECT_EQ(run.outcome.message, "Error(" + std::to_string(kNotAFolder) +
                                     ") for create destination file " + folder +
                                     "x.frg - NO RECOVERY");
  EXPECT_EQ(ReadText(tmp.path() + NativePath("dst/A")), "in the way");
}

TEST(Salvage, NoMemoryIsOneLineAndTheCopyIsGone) {
  // A sink that runs out of memory once the copy has begun.
  class StarvedCopy final : public CopySink {
   public:
    int Begin(uint32_t) override { return 0; }
    plat::IoResult Write(const uint8_t*, size_t) override {
      throw std::bad_alloc();
    }
    plat::CopyResult CopyFrom(plat::File&, uint64_t, uint64_t) override {
      throw std::bad_alloc();
    }
    int Commit() override { return 0; }
    const std::string& DestinationPath() const override { return path_; }

   private:
    std::string path_ = "nowhere";
  };
  TempDir tmp;
  WriteBytes(tmp.Make("x.frg"), Concat({Filler(56), ShortFrame(2000)}));
  std::vector<uint8_t> memory(kWorkBufferSize);
  StarvedCopy copy;
  SalvageSource source;
  ASSERT_EQ(source.file.OpenRead(tmp.path() + "x.frg"), 0);
  const SalvageOutcome outcome =
      SalvageFile(std::move(source), copy,
                  SalvageEnv(WorkBuffer{memory.data(), memory.size()}));
  EXPECT_EQ(outcome.message, "Error(No memory) for operation - NO RECOVERY");
  EXPECT_EQ(outcome.result, SalvageResult::kFailed);
}

TEST(Salvage, BytesCopiedAheadAndNotKeptNeverFailTheFile) {
  // Behind a large frame the salvage copies the rest of the file on trust
  // and gives back what it does not keep; here the 30 bytes behind the
  // frame, which the scan never reads.  A failure while copying them
  // ahead, of the source or of the destination, is none of the file's.
  const Bytes frame = ShortFrame(100000);
  const Bytes file = Concat({Filler(56), frame, Filler(30)});
  for (const bool reads : {true, false}) {
    const char* name = reads ? "read error" : "disk full";
    FaultyFileIo io;
    if (reads)
      io.FailReadsAt(56 + frame.size() + 10, 1, 5);  // behind the frame
    else
      io.FailWritesAfter(56 + frame.size(), 28);  // header and frame fit
    TempDir source, dest;
    WriteBytes(source.path() + "f.frg", file);
    const SalvageRun run =
        SalvageInto(source.path() + "f.frg", dest.path(), "f.frg", io);
    EXPECT_EQ(run.outcome.message, "RECOVERED 1 blocks, found 1 IdHeader")
        << name;
    ASSERT_TRUE(run.copy) << name;
    EXPECT_EQ(Slice(*run.copy, 56, run.copy->size() - 56), frame) << name;
  }
}

TEST(Salvage, AFailedCopySaysNothingOfItIsOnTheDisk) {
  // A copy whose write fails part way is removed: the outcome (and the
  // report made of it) keeps no frame and no byte of it, whatever reached
  // the disk before the failure; an earlier run's copy stays as it was.
  const Bytes file = Concat({Filler(56), ShortFrame(3000, 'a'),
                             ShortFrame(3000, 'b'), ShortFrame(3000, 'c')});
  struct Case {
    const char* what;
    int64_t budget;  // the bytes written before the disk is full
  };
  const Case cases[] = {
      {"nothing written", 0},
      {"the header written", 56},
      {"the header and a frame written", 56 + 3036},
      {"all but the last byte written", int64_t(56 + 3 * 3036 - 1)},
  };
  for (const auto& [c, path] : Cross(cases, kBothPaths)) {
    SCOPED_TRACE(std::string(c.what) + ", " + PathName(path));
    FaultyFileIo io;
    io.FailWritesAfter(c.budget, 28);
    TempDir source, dest;
    WriteBytes(source.path() + "f.frg", file);
    WriteText(dest.path() + "f.frg", "an earlier run's copy");
    const SalvageRun run =
        SalvageInto(source.path() + "f.frg", dest.path(), "f.frg", io, path);
    EXPECT_EQ(run.outcome.result, SalvageResult::kFailed);
    EXPECT_EQ(run.outcome.error, 28);
    EXPECT_EQ(run.outcome.kept_frames, 0);
    EXPECT_EQ(run.outcome.kept_bytes, 0u);
    EXPECT_FALSE(run.outcome.fresh_header);
    EXPECT_EQ(run.in_dest, std::vector<std::string>{"f.frg"});
    EXPECT_EQ(ReadText(dest.path() + "f.frg"), "an earlier run's copy");
  }
}

TEST(Salvage, DroppedAtTheOwnersRequest) {
  // Asked to drop the file: no copy, no line, no temporary file.
  const Bytes files[] = {
      Concat({Filler(56), ShortFrame(2000), ShortFrame(3000)}),
      Concat({FileHeader(1), ShortFrame(10), Filler(3000), ShortFrame(10)})};
  for (const auto& [file, path] : Cross(files, kBothPaths)) {
    SCOPED_TRACE(PathName(path));
    TempDir source, dest;
    WriteBytes(source.path() + "f.frg", file);
    std::vector<uint8_t> memory(kWorkBufferSize);
    const WorkBuffer buffer{memory.data(), memory.size()};
    SalvageOutcome outcome;
    const std::atomic<bool> abandon{true};
    {
      plat::Folder folder;
      ASSERT_EQ(folder.Open(dest.path()), 0);
      DestinationCopy copy(
          [&](const plat::Folder** reached) {
            *reached = &folder;
            return 0;
          },
          "f.frg", dest.path() + "f.frg", buffer.copy_area(),
          buffer.copy_size(), FileIo::Real());
      SalvageSource opened;
      ASSERT_EQ(opened.file.OpenRead(source.path() + "f.frg"), 0);
      SalvageEnv env(buffer, FileIo::Real(), &abandon);
      env.copy_behind = CopyThreadFor(path);
      outcome = SalvageFile(std::move(opened), copy, env);
    }
    EXPECT_EQ(outcome.result, SalvageResult::kAbandoned);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(ListFilesRecursive(dest.path()).empty());
  }
}

// ---------------------------------------------------------------------------
// The copy thread behind the scan: failures end the file as on one thread.

// About 3 MiB of 200-byte frames behind a destroyed header, with a gap
// after every 50th, so that the copy thread gets runs cut at gaps and at
// the copy's MiB boundaries, and the view moves many times.  *copy_size
// gets the size of its repaired copy.
Bytes SmallFramesWithGaps(int64_t* copy_size = nullptr) {
  Bytes file = Filler(56);
  int64_t kept = 56;
  for (int i = 0; file.size() < (3u << 20); ++i) {
    const Bytes frame = ShortFrame(200, uint8_t('a' + i % 26));
    file.insert(file.end(), frame.begin(), frame.end());
    kept += int64_t(frame.size());
    if (i % 50 == 49) {
      const Bytes gap = Filler(100 + size_t(i % 7));
      file.insert(file.end(), gap.begin(), gap.end());
    }
  }
  if (copy_size != nullptr) *copy_size = kept;
  return file;
}

void ExpectSameOutcome(const SalvageRun& one, const SalvageRun& behind) {
  EXPECT_EQ(behind.outcome.result, one.outcome.result);
  EXPECT_EQ(behind.outcome.message, one.outcome.message);
  EXPECT_EQ(behind.outcome.has_error, one.outcome.has_error);
  EXPECT_EQ(behind.outcome.error, one.outcome.error);
  EXPECT_EQ(behind.outcome.kept_frames, one.outcome.kept_frames);
  EXPECT_EQ(behind.outcome.found_signatures, one.outcome.found_signatures);
  EXPECT_EQ(behind.outcome.kept_bytes, one.outcome.kept_bytes);
  EXPECT_EQ(behind.outcome.fresh_header, one.outcome.fresh_header);
  EXPECT_EQ(behind.in_dest, one.in_dest);
  ASSERT_EQ(bool(behind.copy), bool(one.copy));
  if (!one.copy) return;
  // A fresh header carries the time of its salvage.
  const size_t from = one.outcome.fresh_header ? 56 : 0;
  ASSERT_EQ(behind.copy->size(), one.copy->size());
  EXPECT_TRUE(Slice(*behind.copy, from, one.copy->size() - from) ==
              Slice(*one.copy, from, one.copy->size() - from));
}

TEST(SalvageCopyBehind, FailuresEndTheFileAsOnOneThread) {
  // The disk fills at a byte of the copy, or a stretch of the source
  // cannot be read: the copy thread's failure is told where one thread
  // would have met it, so the line, the numbers of the report and what is
  // left on the disk are those of one thread.
  int64_t copy_size = 0;
  const Bytes file = SmallFramesWithGaps(&copy_size);
  struct Case {
    const char* what;
    std::function<void(FaultyFileIo&)> arrange;
  };
  const Case cases[] = {
      {"nothing fails", [](FaultyFileIo&) {}},
      {"disk full at once",
       [](FaultyFileIo& io) { io.FailWritesAfter(0, 28); }},
      {"disk full in the first run",
       [](FaultyFileIo& io) { io.FailWritesAfter(5000, 28); }},
      {"disk full at a MiB of the copy",
       [](FaultyFileIo& io) { io.FailWritesAfter(1 << 20, 28); }},
      {"disk full past a view's move",
       [](FaultyFileIo& io) { io.FailWritesAfter(300000, 28); }},
      {"disk full late",
       [](FaultyFileIo& io) { io.FailWritesAfter(2900000, 28); }},
      {"disk full at the last byte",
       [&](FaultyFileIo& io) { io.FailWritesAfter(copy_size - 1, 28); }},
      {"a bad stretch of the source",
       [](FaultyFileIo& io) { io.FailReadsAt(1500000, 10, 5); }},
      {"disk full, then a bad stretch further on",
       [](FaultyFileIo& io) {
         io.FailWritesAfter(300000, 28);
         io.FailReadsAt(1500000, 10, 5);
       }},
      {"a bad stretch just behind the bytes that fill the disk",
       [](FaultyFileIo& io) {
         io.FailWritesAfter(290000, 28);
         io.FailReadsAt(300000, 10, 5);
       }},
      {"a bad stretch before the bytes that fill the disk",
       [](FaultyFileIo& io) {
         io.FailReadsAt(400000, 10, 5);
         io.FailWritesAfter(1000000, 28);
       }},
      {"a bad stretch read again",
       [](FaultyFileIo& io) {
         io.FailReadsAt(700000, 10, 5, StretchFault::kFirstRead);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SalvageRun runs[2];
    for (const SalvagePath path : kBothPaths) {
      FaultyFileIo io;
      c.arrange(io);
      TempDir source, dest;
      WriteBytes(source.path() + "f.frg", file);
      runs[int(path)] =
          SalvageInto(source.path() + "f.frg", dest.path(), "f.frg", io, path);
    }
    ExpectSameOutcome(runs[0], runs[1]);
  }
}

// A disk whose Nth copy request fails, or during which the owner drops
// the file: the copy thread's requests, where one thread makes none for
// small frames.
class NthCopyFails final : public PassingFileIo {
 public:
  enum class Fault { kDiskFull, kSourceUnreadable, kDropped };
  NthCopyFails(int nth, Fault fault) : nth_(nth), fault_(fault) {}

  plat::CopyResult CopyRange(plat::File& to, plat::File& from, uint64_t offset,
                             int64_t count, uint8_t* buffer,
                             size_t buffer_size) override {
    if (++requests_ == nth_) {
      if (fault_ == Fault::kDiskFull) return {0, 28, false};
      if (fault_ == Fault::kSourceUnreadable) return {0, 5, true};
      drop.store(true);
    }
    return Real().CopyRange(to, from, offset, count, buffer, buffer_size);
  }

  std::atomic<bool> drop{false};

 private:
  const int nth_;
  const Fault fault_;
  std::atomic<int> requests_{0};
};

TEST(SalvageCopyBehind, RequestThatFailsEndsTheFile) {
#ifdef _WIN32
  // Windows copies through memory only: the copy thread takes its first
  // run there and the worker writes the rest itself, so the later
  // requests never come.
  GTEST_SKIP() << "no copy inside the system here";
#endif
  const Bytes file = SmallFramesWithGaps();
  struct Case {
    const char* what;
    NthCopyFails::Fault fault;
    SalvageResult result;
    std::string message;
  };
  const Case cases[] = {
      {"the disk is full", NthCopyFails::Fault::kDiskFull,
       SalvageResult::kFailed,
       "Error(28) writing fragment header part - NO RECOVERY"},
      {"the source cannot be read", NthCopyFails::Fault::kSourceUnreadable,
       SalvageResult::kFailed, "Error(5) read srcfile part - NO RECOVERY"},
      {"the owner drops the file", NthCopyFails::Fault::kDropped,
       SalvageResult::kAbandoned, ""},
  };
  for (const Case& c : cases) {
    for (const int nth : {1, 3, 40}) {
      SCOPED_TRACE(std::string(c.what) + ", request " + std::to_string(nth));
      NthCopyFails io(nth, c.fault);
      TempDir source, dest;
      WriteBytes(source.path() + "f.frg", file);
      const SalvageRun run =
          SalvageInto(source.path() + "f.frg", dest.path(), "f.frg", io,
                      SalvagePath::kCopyBehind, &io.drop);
      EXPECT_EQ(run.outcome.result, c.result);
      EXPECT_EQ(run.outcome.message, c.message);
      if (c.result == SalvageResult::kFailed) {
        EXPECT_EQ(run.outcome.kept_frames, 0);
      }
      EXPECT_TRUE(run.in_dest.empty());
    }
  }
}

#ifndef _WIN32
TEST(Salvage, WriteFailurePartWayKeepsTheEarlierCopy) {
  // The process's file size limit, which root feels too, makes the copy's
  // writes fail part way with EFBIG.
  TempDir tmp;
  const Bytes big = Concat({Filler(56), ShortFrame(MaxFrameData),
                            ShortFrame(MaxFrameData), Filler(100)});
  WriteBytes(tmp.Make("f.frg"), big);
  WriteText(tmp.Make("dst/f.frg"), "earlier good copy");
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1500000;
  setrlimit(RLIMIT_FSIZE, &limit);
  const SalvageRun run =
      SalvageInto(tmp.path() + "f.frg", tmp.path() + "dst/", "f.frg");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(run.outcome.message,
            "Error(27) writing fragment header part - NO RECOVERY");
  EXPECT_EQ(ReadText(tmp.path() + "dst/f.frg"), "earlier good copy");
  EXPECT_EQ(run.in_dest, std::vector<std::string>{"f.frg"});
}
#endif  // !_WIN32

#ifndef _WIN32
TEST(Salvage, SourceFromTheDiskIsCopiedAsTheScanPasses) {
  // 40 MiB of frames behind a damaged header, put out of the page cache
  // first, so that the copy follows the scan in bounded requests; the copy
  // is the same as one made in a single request.
  TempDir tmp;
  Bytes file = Filler(56);
  Bytes frames;
  for (int i = 0; frames.size() < (40u << 20); ++i) {
    const Bytes frame = ShortFrame(65000, uint8_t('a' + i % 20));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  file.insert(file.end(), frames.begin(), frames.end());
  const std::string path = tmp.Make("cold.frg");
  WriteBytes(path, file);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
  const SalvageRun run = SalvageInto(path, tmp.path() + "dst/", "cold.frg");
  EXPECT_EQ(run.outcome.result, SalvageResult::kRepaired);
  ASSERT_TRUE(run.copy);
  ASSERT_EQ(run.copy->size(), 56 + frames.size());
  EXPECT_TRUE(Slice(*run.copy, 56, frames.size()) == frames);
}
#endif

// ---------------------------------------------------------------------------
// Compared with the plain model of the salvage.

// A file of random pieces: headers valid or not, frames of both
// generations with sound or broken check words and fitting or runaway
// sizes, garbage, runs of "I" and torn signatures.
Bytes RandomDamagedFile(std::mt19937& rng) {
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  Bytes file;
  switch (pick(4)) {
    case 0:
      file = FileHeader(int32_t(pick(5)) - 1);
      break;
    case 1:
      file = FileHeader(pick(2) ? 1 : 3);
      file[pick(56)] ^= 1;
      break;
    default:
      file = FileHeader(pick(2) ? 1 : 3);
  }
  const size_t target = 56 + pick(3) * 4000 + pick(300000);
  while (file.size() < target) {
    Bytes piece;
    switch (pick(9)) {
      case 0:
      case 1:
        piece = ShortFrame(pick(3) ? pick(5000) : pick(70000));
        break;
      case 2:
      case 3:
        piece = SizedFrame(36 + 4 * pick(4), pick(5000));
        break;
      case 4:
        piece = Filler(pick(3000), uint8_t('a' + pick(20)));
        break;
      case 5:
        piece = Filler(pick(600), 'I');
        break;
      case 6:
        piece = Bytes{'I', 'D', 'H', 'E', 'A', 'D', 'E'};
        break;
      case 7: {
        piece = pick(2) ? ShortFrame(pick(900)) : SizedFrame(48, pick(900));
        PutWord(piece, pick(2) ? 16 : 24,
                pick(2) ? MaxFrameData + 1 : 0x7fffffff);
        if (pick(2)) FixCheckWord(piece, 0, 32);
        break;
      }
      default: {
        piece = ShortFrame(pick(2000));
        piece[8 + pick(28)] ^= uint8_t(1 + pick(255));
      }
    }
    file.insert(file.end(), piece.begin(), piece.end());
  }
  if (pick(3) == 0)
    file.resize(file.size() - pick(std::min<size_t>(file.size(), 3000)));
  return file;
}

TEST(Salvage, SameAsThePlainModelOnRandomDamage) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 120; ++i) {
    const Bytes file = RandomDamagedFile(rng);
    const ReferenceResult want = ReferenceSalvage(file);
    for (const SalvagePath path : kBothPaths) {
      const SalvageRun run = SalvageBytes(file, path);
      const std::string name =
          "file " + std::to_string(i) + ", " + PathName(path);
      EXPECT_EQ(run.outcome.message, want.message) << name;
      ASSERT_EQ(bool(run.copy), want.copy_written) << name;
      if (!want.copy_written) continue;
      Bytes copy = *run.copy;
      EXPECT_EQ(run.outcome.kept_bytes, copy.size()) << name;
      if (want.fresh_header) {
        ASSERT_GE(copy.size(), 56u);
        EXPECT_TRUE(CheckFragmentHeader(copy.data())) << name;
        EXPECT_EQ(FragmentHeaderKind(copy.data()), want.fresh_kind) << name;
        copy.erase(copy.begin(), copy.begin() + 56);
      }
      EXPECT_TRUE(copy == want.copy_tail) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// Whole jobs.

using SalvageJob = JobFoldersTest;

TEST_F(SalvageJob, SourceVanishedBeforeItsTurn) {
  WriteBytes(src() + "a.frg", Concat({FileHeader(1), Filler(3000)}));
  JobProbe job;
  job.after_scan = [&](int32_t) { plat::RemoveFile(src() + "a.frg"); };
  ASSERT_EQ(job.SetJob(src(), dst()), 0);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_EQ(job.GetProcessedCount(), 1);
  EXPECT_EQ(MessageOf(ReadText(job.GetLogFileName())),
            "Error(2) open file - NO RECOVERY");
  EXPECT_EQ(job.GetOutcome().failed, 1);
}

TEST_F(SalvageJob, DestinationFoldersAreMadeAndOldCopiesReplaced) {
  const Bytes frame = ShortFrame(2000);
  const Bytes damaged = Concat({Filler(56), frame, Filler(100)});
  WriteBytes(tmp_.Make("src/A/B/x.frg"), damaged);
  WriteText(tmp_.Make("dst/old.frg"), "earlier copy");
  WriteBytes(src() + "old.frg", damaged);
  RunJob(src(), dst());
  EXPECT_EQ(ReadBytes(dst() + NativePath("A/B/x.frg")).size(),
            56 + frame.size());
  EXPECT_EQ(ReadBytes(dst() + "old.frg").size(), 56 + frame.size());
}

TEST_F(SalvageJob, SourceTreeIsNeverChanged) {
  WriteBytes(tmp_.Make("src/a.frg"), Concat({Filler(56), ShortFrame(3000)}));
  WriteBytes(tmp_.Make("src/X/b.frg"), Concat({FileHeader(1), ShortFrame(10),
                                               Filler(2000), ShortFrame(100)}));
  WriteText(tmp_.Make("src/X/small.frg"), "x");
  struct Snapshot {
    Bytes bytes;
    std::filesystem::file_time_type mtime;
  };
  auto snapshot = [&] {
    std::vector<Snapshot> all;
    for (const std::string& f : ListFilesRecursive(src())) {
      all.push_back({ReadBytes(src() + f),
                     std::filesystem::last_write_time(FsPath(src() + f))});
    }
    return all;
  };
  const auto before = snapshot();
  RunJob(src(), dst());
  const auto after = snapshot();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].bytes, after[i].bytes);
    EXPECT_TRUE(before[i].mtime == after[i].mtime);
  }
  EXPECT_EQ(ListFilesRecursive(dst()),
            (std::vector<std::string>{"RecoveryLog.txt", NativePath("X/b.frg"),
                                      "a.frg"}));
}

#ifndef _WIN32
TEST_F(SalvageJob, CopiesKeepTheSourcesPermissionBits) {
  // A private archive stays private: a 0600 file in a 0700 folder gets a
  // 0600 copy in a 0700 folder (less the umask, as cp makes them); a
  // read-only folder's copy stays writable by its owner.
  const Bytes damaged = Concat({Filler(56), ShortFrame(2000)});
  WriteBytes(tmp_.Make("src/private/a.frg"), damaged);
  WriteBytes(tmp_.Make("src/shared/b.frg"), damaged);
  WriteBytes(tmp_.Make("src/shared/ro/c.frg"), damaged);
  chmod((src() + "private/a.frg").c_str(), 0600);
  chmod((src() + "private").c_str(), 0700);
  chmod((src() + "shared/b.frg").c_str(), 0664);
  chmod((src() + "shared").c_str(), 0775);
  chmod((src() + "shared/ro").c_str(), 0555);
  const mode_t before = umask(022);
  RunJob(src(), dst());
  umask(before);
  chmod((src() + "shared/ro").c_str(), 0755);
  auto mode_of = [&](const std::string& relative) {
    struct stat st;
    EXPECT_EQ(stat((dst() + relative).c_str(), &st), 0) << relative;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of("private"), mode_t{0700});
  EXPECT_EQ(mode_of("private/a.frg"), mode_t{0600});
  EXPECT_EQ(mode_of("shared"), mode_t{0755});
  EXPECT_EQ(mode_of("shared/b.frg"), mode_t{0644});
  EXPECT_EQ(mode_of("shared/ro"), mode_t{0755});
  EXPECT_EQ(ReadBytes(dst() + "shared/ro/c.frg").size(), 56u + 36 + 2000);
}

TEST_F(SalvageJob, TreeDeeperThanThePathLimitIsRepairedAndLogged) {
  // 20 levels of 250-byte folder names: past PATH_MAX on both sides.  The
  // file is found, repaired into the same depth and logged with its full
  // path, like any other.
  const Bytes damaged = Concat({Filler(56), ShortFrame(2000), ShortFrame(30)});
  const std::string rel = MakeDeepTree(src(), 20, 250, damaged);
  ASSERT_GT(dst().size() + rel.size(), size_t(PATH_MAX));
  const std::vector<std::string> lines = SplitCrLfLines(RunJob(src(), dst()));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], "  Found 1 fragments in 21 directories");
  EXPECT_EQ(lines[6], "    Path: " + src() + rel.substr(0, rel.size() - 8));
  EXPECT_EQ(lines[7], "      File: deep.frg");
  EXPECT_EQ(lines[8], "        RECOVERED 2 blocks, found 2 IdHeader");
  const std::optional<Bytes> copy = ReadBytesDeep(dst() + rel);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->size(), damaged.size());
}

TEST_F(SalvageJob, LinkInTheDestinationTreeIsNotFollowed) {
  // dst/A is a link to a folder elsewhere (a hostile shared io): the copy
  // of A/x.frg is refused with the system's code for a link, and nothing
  // is written where the link leads.
  TempDir elsewhere;
  WriteBytes(tmp_.Make("src/A/x.frg"), Concat({Filler(56), ShortFrame(2000)}));
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (dst() + "A").c_str()), 0);
  const std::string log = RunJob(src(), dst());
  EXPECT_EQ(MessageOf(log), "Error(" + std::to_string(ELOOP) +
                                ") for create destination file " + dst() +
                                "A/x.frg - NO RECOVERY");
  EXPECT_TRUE(ListFilesRecursive(elsewhere.path()).empty());
}

TEST_F(SalvageJob, FolderThatCannotBeMadeGivesItsOwnCode) {
  // A read-only destination: the copy in a subfolder reports why the
  // folder could not be made (30, read-only file system), not the
  // "no such file" of the file's creation in it.
  const std::string mnt = tmp_.path() + "ro/";
  TestMount read_only("frg-test", mnt, "tmpfs", MS_RDONLY, "size=1m");
  if (!read_only.ok()) GTEST_SKIP() << read_only.why_not();
  WriteBytes(tmp_.Make("src/sub/x.frg"),
             Concat({Filler(56), ShortFrame(2000)}));
  JobProbe job;
  ASSERT_EQ(job.SetJob(src(), mnt), 0);
  ASSERT_EQ(job.StartRecovery(), 0);
  job.WaitFor();
  const RepairOutcome outcome = job.GetOutcome();
  EXPECT_EQ(outcome.errors, (std::map<int, int32_t>{{EROFS, 1}}));
}
#endif  // !_WIN32

}  // namespace
}  // namespace frg::test
