// The salvage of one fragment file: the walk along the chain, the scan in
// windows, the repaired copy's two shapes, and every failure message.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#endif

#include "platform/local_time.h"
#include "recovery/frame_scan.h"
#include "tests/fragment_builder.h"
#include "tests/job_probe.h"
#include "tests/reference_salvage.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// Bytes that hold the signature but whose frame header check fails.
Bytes BadSignature() {
  Bytes b = Concat({Bytes(kFrameSignature, kFrameSignature + 8), Filler(40)});
  return b;
}

struct Outcome {
  std::string message;        // the file's one log message, or ""
  std::optional<Bytes> copy;  // the repaired copy, when one was written
};

class Salvage : public JobFoldersTest {
 protected:
  // Salvages one file named f.frg holding `bytes`, in a fresh destination.
  Outcome Run(const Bytes& bytes) {
    TempDir dest;
    WriteBytes(src() + "f.frg", bytes);
    const std::string log = RunJob(src(), dest.path());
    Outcome out;
    out.message = MessageOf(log);
    if (PathExists(dest.path() + "f.frg"))
      out.copy = ReadBytes(dest.path() + "f.frg");
    EXPECT_EQ(ListFilesRecursive(dest.path()).size(), out.copy ? 2u : 1u)
        << "stray file in the destination";
    return out;
  }

  // The message line of the first file named in a log ("" when none).
  static std::string MessageOf(const std::string& log) {
    for (const std::string& line : SplitCrLfLines(log))
      if (line.rfind("        ", 0) == 0) return line.substr(8);
    return "";
  }
};

TEST_F(Salvage, WorkedExample) {
  // A valid header, three chained frames, 2 KiB without the signature, two
  // sound frames and one signature whose check fails.
  const Bytes prefix = Concat({FileHeader(1), ShortFrame(100, 'a'),
                               ShortFrame(0), ShortFrame(300, 'c')});
  const Bytes f4 = ShortFrame(500, 'd'), f5 = ShortFrame(70, 'e');
  const Bytes file =
      Concat({prefix, Filler(2048), f4, f5, BadSignature(), Filler(100)});
  Outcome out = Run(file);
  EXPECT_EQ(out.message, "RECOVERED 2 blocks, found 3 IdHeader");
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(*out.copy, Concat({prefix, f4, f5}));
}

TEST_F(Salvage, NothingToRepairLeavesNoTrace) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"bare valid header", FileHeader(1)},
      {"chain to the end", Concat({FileHeader(1), ShortFrame(10),
                                   ShortFrame(5000), ShortFrame(20)})},
      {"chain then zero tail",
       Concat({FileHeader(3), SizedFrame(40, 10), Bytes(5000, 0)})},
      {"break with 1024 left",
       Concat({FileHeader(1), ShortFrame(10), Filler(900),
               ShortFrame(1024 - 900 - 36)})},
      {"sized chain, every header size",
       Concat({FileHeader(3), SizedFrame(36, 1), SizedFrame(40, 2),
               SizedFrame(44, 3), SizedFrame(48, 4)})},
  };
  for (const Case& c : cases) {
    Outcome out = Run(c.file);
    EXPECT_EQ(out.message, "") << c.what;
    EXPECT_FALSE(out.copy) << c.what;
  }
}

TEST_F(Salvage, MoreThan1024BytesLeftIsScanned) {
  const Bytes prefix = Concat({FileHeader(1), ShortFrame(10)});
  const Bytes frame = ShortFrame(1025 - 901 - 36);
  Outcome out = Run(Concat({prefix, Filler(901), frame}));
  EXPECT_EQ(out.message, "RECOVERED 1 blocks, found 1 IdHeader");
  ASSERT_TRUE(out.copy);
  // The frame ends exactly at the end of the file: the scan keeps it.
  EXPECT_EQ(*out.copy, Concat({prefix, frame}));
}

TEST_F(Salvage, FrameEndingAtTheEndOfTheFileEndsTheWalk) {
  // The last frame ends exactly at the end: the walk leaves it out of the
  // prefix and the scan, starting just past its header, finds nothing.
  const Bytes last = ShortFrame(3000);
  Outcome out = Run(Concat({FileHeader(1), ShortFrame(10), last}));
  EXPECT_EQ(out.message, "");
}

TEST_F(Salvage, TooSmallFiles) {
  for (size_t size : {0u, 1u, 55u}) {
    Outcome out = Run(Bytes(size, 'I'));
    EXPECT_EQ(out.message,
              "File size(" + std::to_string(size) + ") too smal - NO RECOVERY");
    EXPECT_FALSE(out.copy);
  }
}

TEST_F(Salvage, InvalidHeaderGetsAFreshOneAndScanStartsAtZero) {
  // A frame starts inside the destroyed header area, at offset 20.
  const Bytes f1 = ShortFrame(700, 'p'), f2 = ShortFrame(800, 'q');
  Bytes file = Concat({Filler(20), f1, f2, Filler(200)});
  const double before = plat::ToOleDate(plat::NowLocal());
  Outcome out = Run(file);
  EXPECT_EQ(out.message, "RECOVERED 2 blocks, found 2 IdHeader");
  ASSERT_TRUE(out.copy);
  ASSERT_EQ(out.copy->size(), 56 + f1.size() + f2.size());
  EXPECT_TRUE(CheckFragmentHeader(out.copy->data()));
  EXPECT_EQ(FragmentHeaderKind(out.copy->data()), 1);
  EXPECT_GE(DecodeFragmentHeader(out.copy->data()).Created, before - 1e-9);
  EXPECT_EQ(Slice(*out.copy, 56, out.copy->size() - 56), Concat({f1, f2}));
}

TEST_F(Salvage, ShortHeaderWith36AtOffset8SettlesSized) {
  // No usable file header; the first passing header is short but holds 36
  // at offset 8, so the whole file is read as sized: HeaderSize 36 and the
  // DataSize at offset 24.
  Bytes first = ShortFrame(0, 'x', 36);
  PutWord(first, 24, 100);
  FixCheckWord(first, 0, 32);
  first = Concat({first, Filler(100, 'r')});
  const Bytes second = SizedFrame(44, 900);
  Outcome out = Run(Concat({Filler(56), first, second, Filler(300)}));
  EXPECT_EQ(out.message, "RECOVERED 2 blocks, found 2 IdHeader");
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(FragmentHeaderKind(out.copy->data()), 3);
  EXPECT_EQ(Slice(*out.copy, 56, out.copy->size() - 56),
            Concat({first, second}));
}

TEST_F(Salvage, SettledKindMeasuresLaterHeaders) {
  // Kind 7 is sized: a later header that classifies short is still read
  // with HeaderSize from offset 8 and DataSize from offset 24.
  Bytes odd = ShortFrame(0, 'x', 44);  // passes as short, 44 at offset 8
  PutWord(odd, 24, 0);
  FixCheckWord(odd, 0, 32);
  const Bytes sized = SizedFrame(48, 600);
  const Bytes prefix = Concat({FileHeader(7), SizedFrame(40, 20)});
  Outcome out =
      Run(Concat({prefix, Filler(1500), odd, Filler(8), sized, Filler(100)}));
  EXPECT_EQ(out.message, "RECOVERED 2 blocks, found 2 IdHeader");
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(*out.copy, Concat({prefix, odd, Filler(8), sized}));
}

TEST_F(Salvage, ImpossibleHeaderLengthUnderSizedIsPassedOver) {
  // Under sized headers a short-classified header with 0 at offset 8 would
  // measure 0 bytes: it counts as found and is passed over.
  const Bytes zero = ShortFrame(64);
  const Bytes sized = SizedFrame(36, 300);
  const Bytes prefix = Concat({FileHeader(3), SizedFrame(40, 20)});
  Outcome out = Run(Concat({prefix, Filler(1500), zero, sized, Filler(100)}));
  EXPECT_EQ(out.message, "RECOVERED 1 blocks, found 2 IdHeader");
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(*out.copy, Concat({prefix, sized}));
}

TEST_F(Salvage, DataSizeLimit) {
  // MaxFrameData is accepted; one byte more is refused and the search goes
  // on just past that header, where a frame waits inside its data.
  const Bytes max_frame = ShortFrame(MaxFrameData, 'm');
  Bytes over = ShortFrame(0);
  PutWord(over, 16, MaxFrameData + 1);
  FixCheckWord(over, 0, 32);
  const Bytes inner = ShortFrame(50);
  const Bytes prefix = Concat({FileHeader(1), ShortFrame(10)});
  Outcome out =
      Run(Concat({prefix, Filler(2000), max_frame, over, inner, Filler(1200)}));
  EXPECT_EQ(out.message, "RECOVERED 2 blocks, found 3 IdHeader");
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(*out.copy, Concat({prefix, max_frame, inner}));
}

TEST_F(Salvage, WindowBoundaries) {
  // Positions are counted from where the scan starts (56, just behind a
  // valid header whose first frame header is broken).
  struct Case {
    const char* what;
    size_t at;     // where the frame's signature begins
    size_t after;  // bytes behind the frame
    bool kept;
  };
  const Case cases[] = {
      {"last candidate of the first window", 4095, 500, true},
      {"straddles the first window's end", 4140, 500, true},
      {"first candidate of the second window", 4096, 500, true},
      {"inside the last 48 bytes of the file", 3000, 0, false},
  };
  for (const Case& c : cases) {
    const Bytes frame = ShortFrame(c.after == 0 ? 0 : 100);
    Bytes file = Concat({FileHeader(1), Filler(c.at), frame, Filler(c.after)});
    if (c.after == 0) file.resize(file.size() - 36 + 47);  // 47 bytes left
    Outcome out = Run(file);
    if (c.kept) {
      EXPECT_EQ(out.message, "RECOVERED 1 blocks, found 1 IdHeader") << c.what;
      ASSERT_TRUE(out.copy) << c.what;
      EXPECT_EQ(*out.copy, Concat({FileHeader(1), frame})) << c.what;
    } else {
      EXPECT_EQ(out.message, "") << c.what;
    }
  }
}

TEST_F(Salvage, FrameRunningPastTheEndIsPassedOver) {
  // The walk's frame claims more than the file holds; the scan starts just
  // past its header and finds what follows.
  Bytes runaway = ShortFrame(0);
  PutWord(runaway, 16, 900000);
  FixCheckWord(runaway, 0, 32);
  const Bytes next = ShortFrame(2000);
  const Bytes prefix = Concat({FileHeader(1), ShortFrame(5)});
  Outcome out = Run(Concat({prefix, runaway, next, Filler(100)}));
  EXPECT_EQ(out.message, "RECOVERED 1 blocks, found 1 IdHeader");
  ASSERT_TRUE(out.copy);
  EXPECT_EQ(*out.copy, Concat({prefix, next}));
}

TEST_F(Salvage, SourceVanishedBeforeItsTurn) {
  WriteBytes(src() + "a.frg", Concat({FileHeader(1), Filler(3000)}));
  JobProbe job;
  job.after_scan = [&](int32_t) { plat::RemoveFile(src() + "a.frg"); };
  ASSERT_EQ(job.SetJob(src(), dst()), 1);
  job.StartRecovery();
  job.WaitFor();
  EXPECT_EQ(job.GetProcessedCount(), 1);
  EXPECT_EQ(MessageOf(ReadText(job.GetLogFileName())),
            "Error(2) open file - NO RECOVERY");
}

TEST_F(Salvage, DestinationFoldersAreMadeAndOldCopiesReplaced) {
  const Bytes frame = ShortFrame(2000);
  const Bytes damaged = Concat({Filler(56), frame, Filler(100)});
  WriteBytes(tmp_.Make("src/A/B/x.frg"), damaged);
  WriteText(tmp_.Make("dst/old.frg"), "earlier copy");
  WriteBytes(src() + "old.frg", damaged);
  RunJob(src(), dst());
  EXPECT_EQ(ReadBytes(dst() + "A/B/x.frg").size(), 56 + frame.size());
  EXPECT_EQ(ReadBytes(dst() + "old.frg").size(), 56 + frame.size());
}

TEST_F(Salvage, CreateFailureNamesTheDestination) {
  // A file stands where the destination folder would be made.
#ifdef _WIN32
  constexpr int kNotAFolder = ERROR_PATH_NOT_FOUND;
#else
  constexpr int kNotAFolder = ENOTDIR;
#endif
  WriteBytes(tmp_.Make("src/A/x.frg"), Concat({Filler(56), ShortFrame(2000)}));
  WriteText(dst() + "A", "in the way");
  const std::string log = RunJob(src(), dst());
  EXPECT_EQ(MessageOf(log), "Error(" + std::to_string(kNotAFolder) +
                                ") for create destination file " + dst() +
                                NativePath("A/x.frg") + " - NO RECOVERY");
  EXPECT_EQ(ReadText(dst() + "A"), "in the way");
}

#ifndef _WIN32
TEST_F(Salvage, WriteFailurePartWayKeepsTheEarlierCopy) {
  // The process's file size limit, which root feels too, makes the copy's
  // writes fail part way with EFBIG.
  const Bytes big = Concat({Filler(56), ShortFrame(MaxFrameData),
                            ShortFrame(MaxFrameData), Filler(100)});
  WriteBytes(src() + "f.frg", big);
  WriteText(dst() + "f.frg", "earlier good copy");
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 1500000;
  setrlimit(RLIMIT_FSIZE, &limit);
  const std::string log = RunJob(src(), dst());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(MessageOf(log),
            "Error(27) writing fragment header part - NO RECOVERY");
  EXPECT_EQ(ReadText(dst() + "f.frg"), "earlier good copy");
  EXPECT_EQ(ListFilesRecursive(dst()),
            (std::vector<std::string>{"RecoveryLog.txt", "f.frg"}));
}
#endif  // !_WIN32

TEST_F(Salvage, SourceTreeIsNeverChanged) {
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

TEST_F(Salvage, SameAsThePlainModelOnRandomDamage) {
  std::mt19937 rng(20261215);
  std::vector<Bytes> files;
  for (int i = 0; i < 120; ++i) {
    files.push_back(RandomDamagedFile(rng));
    WriteBytes(src() + "r" + std::to_string(i) + ".frg", files.back());
  }
  JobProbe job;
  std::vector<std::string> messages;
  ASSERT_EQ(job.SetJob(src(), dst()), 1);
  job.StartRecovery();
  job.WaitFor();
  const auto lines = SplitCrLfLines(ReadText(job.GetLogFileName()));
  for (size_t j = 0; j < job.Files().size(); ++j) {
    const std::string name = job.Files()[j].first;
    const int index = std::stoi(name.substr(1));
    const ReferenceResult want = ReferenceSalvage(files[size_t(index)]);
    // The message follows the file's File line, when it has one.
    std::string got_message;
    for (size_t l = 0; l + 1 < lines.size(); ++l)
      if (lines[l] == "      File: " + name)
        got_message = lines[l + 1].substr(8);
    EXPECT_EQ(got_message, want.message) << name;
    const std::string out = dst() + name;
    ASSERT_EQ(PathExists(out), want.copy_written) << name;
    if (!want.copy_written) continue;
    Bytes copy = ReadBytes(out);
    if (want.fresh_header) {
      ASSERT_GE(copy.size(), 56u);
      EXPECT_TRUE(CheckFragmentHeader(copy.data())) << name;
      EXPECT_EQ(FragmentHeaderKind(copy.data()), want.fresh_kind) << name;
      copy.erase(copy.begin(), copy.begin() + 56);
    }
    EXPECT_TRUE(copy == want.copy_tail) << name;
  }
}

}  // namespace
}  // namespace frg::test
