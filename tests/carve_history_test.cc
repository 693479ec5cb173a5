// The rules of the earlier carves into a destination, by what its carve
// log says of the last one: one case per kind of last carve (none, another
// image, one that ran to its end, one that was killed, one that stopped),
// with and without --resume, and the fingerprint that tells whether the
// last carve was of this image (or, in a log of an earlier version, does
// not: then the log vouches for no file).  Each case writes the log into a
// real destination and asks for the range or the refusal.  Then logs of
// any size: the last block found however far it lies from the end, in
// little memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

// A sanitizer reserves far more address space than the program uses, so a
// limit on it says nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FRG_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FRG_SANITIZED_BUILD 1
#endif
#endif

#include "recovery/carve/carve_history.h"
#include "recovery/carve/image_fingerprint.h"
#include "recovery/carve/carve_refusals.h"
#include "recovery/job/refusal.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

using std::literals::string_view_literals::operator""sv;

// This image: its size and its fingerprint, as the log gives it.
constexpr uint64_t kImageSize = 4u << 20;
constexpr ImageFingerprint kThisImage{kImageSize, 0x77};
// The range that the command line asks for.
constexpr CarveRange kAsked{0x2000, 0x380000, false};

// How the last carve that the log records ended.
// kNoCarve: a log with no carve's block whole (only a start cut short).
enum class Last { kNone, kNoCarve, kCompleted, kKilled, kStopped };

// The last carve's image as its block names it: the image line, and the
// fingerprint line's words (nullptr: the identity line that an earlier
// version wrote in its place).
struct Logged {
  const char* image;
  const char* fingerprint;
};
constexpr Logged kLoggedThis{"/images/disk.img (4194304 bytes)",
                             "0000000000000077 (4194304 bytes)"};
constexpr Logged kLoggedOtherOfTheSameSize{"/images/disk.img (4194304 bytes)",
                                           "0000000000000012 (4194304 bytes)"};
constexpr Logged kLoggedOther{"/images/disk.img (123 bytes)",
                              "0000000000000002 (123 bytes)"};
constexpr Logged kLoggedOlderThis{"/images/disk.img (4194304 bytes)", nullptr};
constexpr Logged kLoggedOlderOther{"/images/disk.img (123 bytes)", nullptr};
constexpr Logged kLoggedMangled{"/images/disk.img (4194304 bytes)",
                                "77 (4194304 bytes)"};
constexpr Logged kLoggedStream{"- (standard input)", "none"};
constexpr Logged kLoggedNothing{nullptr, nullptr};

struct EarlierCase {
  const char* name;
  Last last;
  Logged logged;  // the last carve's image
  bool files;     // the destination holds a carved file
  bool stream;    // this image is a stream, which has no fingerprint
  bool resume;
  const char* refusal;  // nullptr: the carve may start, over `range`
  const char* why;      // the refusal's detail; "@log" is the log's path
  CarveRange range;
  // After the last carve's block, the start of a carve whose opening
  // lines did not all reach the disk (a cut at its start): passed over.
  std::string_view torn_start = {};
  // The stop line's offset as the log (or a hand) wrote it; nullptr for
  // 0x0000000000100000.
  const char* stop_at = nullptr;
};

constexpr CarveRange kResumed{0x100000, 0x300000, true};
// Starts of a carve that a cut left: at its image line; and after it, with
// the rest of its opening lines lost to zeros.
constexpr std::string_view kTornInItsImageLine =
    " \r\n17.12 11:00:00  Starting Carve\r\nIma";
constexpr std::string_view kTornAfterItsImageLine =
    " \r\n17.12 11:00:00  Starting Carve\r\nImage: /images/other.img (123 "
    "bytes)\r\n\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv;
constexpr char kPastTheImage[] =
    "its log's resume point \"0x0000000100000000\" lies at or past the end of "
    "the image (4194304 bytes)";
constexpr char kAtTheTop[] =
    "its log's resume point \"0xFFFFFFFFFFFFFFFF\" lies at or past the end of "
    "the image (4194304 bytes)";
constexpr char kNegative[] =
    "its log's resume point \"-0x10\" is not an offset";
constexpr char kNotHex[] = "its log's resume point \"0xZZZZ\" is not an offset";
constexpr char kJunk[] =
    "its log's resume point \"0x0000000000100000 and more\" is not an offset";
constexpr char kPastTheRange[] =
    "its log's resume point \"0x0000000000300000\" lies outside the range "
    "that the carve had";
constexpr char kNoCarve[] = "its log records no carve";
constexpr char kOther[] = "the last carve into it was of another image";
constexpr char kAtItsEnd[] = "the last carve into it ran to its end";
constexpr char kKilled[] =
    "its log does not say where the last carve stopped (it was killed)";
constexpr char kUntold[] =
    "its log does not tell which image the last carve was of (an earlier "
    "version wrote it, or it was edited); carve into another destination";
constexpr char kNamesOther[] =
    "@log names another image: /images/disk.img (123 bytes), fingerprint "
    "0000000000000002; carve into another destination";
constexpr char kNamesAStream[] =
    "@log names another image: - (standard input); carve into another "
    "destination";
constexpr char kOldLogOfOther[] =
    "@log does not tell which image its last carve was of (/images/disk.img "
    "(123 bytes)), so nothing tells which image the files in carved and "
    "orphans are of; carve into another destination, or move those two "
    "folders out of this one first";
constexpr char kOldLog[] =
    "@log does not tell which image its last carve was of (/images/disk.img "
    "(4194304 bytes)), so nothing tells which image the files in carved and "
    "orphans are of; carve into another destination, or move those two "
    "folders out of this one first";
constexpr char kLogMissing[] =
    "@log is missing, so nothing tells which image the files in carved and "
    "orphans are of; carve into another destination, or move those two "
    "folders out of this one first";
constexpr char kLogOfNoCarve[] =
    "@log records no carve, so nothing tells which image the files in "
    "carved and orphans are of; carve into another destination, or move "
    "those two folders out of this one first";

// clang-format off
const EarlierCase kCases[] = {
    {"NoLog", Last::kNone, kLoggedNothing, false, false, false, nullptr, "", kAsked},
    {"NoLogResumed", Last::kNone, kLoggedNothing, false, false, true, kMsgNothingToResume, kNoCarve, {}},
    {"FilesWithNoLog", Last::kNone, kLoggedNothing, true, false, false, kMsgUnknownImageFiles, kLogMissing, {}},
    {"FilesWithALogOfNoCarve", Last::kNoCarve, kLoggedNothing, true, false, false, kMsgUnknownImageFiles, kLogOfNoCarve, {}},
    {"ALogOfNoCarveResumed", Last::kNoCarve, kLoggedNothing, true, false, true, kMsgNothingToResume, kNoCarve, {}},
    {"AnotherImage", Last::kStopped, kLoggedOther, true, false, false, kMsgAnotherImage, kNamesOther, {}},
    {"AnotherImageWithNoFilesLeft", Last::kStopped, kLoggedOther, false, false, false, nullptr, "", kAsked},
    {"AnotherImageOfTheSameSize", Last::kStopped, kLoggedOtherOfTheSameSize, false, false, true, kMsgNothingToResume, kOther, {}},
    {"AnotherImageResumed", Last::kStopped, kLoggedOther, true, false, true, kMsgNothingToResume, kOther, {}},
    {"AnotherImageFromAnOlderLog", Last::kCompleted, kLoggedOlderOther, true, false, false, kMsgUnknownImageFiles, kOldLogOfOther, {}},
    {"AnOlderLogVouchesForNoFiles", Last::kStopped, kLoggedOlderThis, true, false, false, kMsgUnknownImageFiles, kOldLog, {}},
    {"AnOlderLogWithNoFilesLeft", Last::kStopped, kLoggedOlderThis, false, false, false, nullptr, "", kAsked},
    {"AMangledFingerprintVouchesForNoFiles", Last::kStopped, kLoggedMangled, true, false, false, kMsgUnknownImageFiles, kOldLog, {}},
    {"AMangledFingerprintResumed", Last::kStopped, kLoggedMangled, true, false, true, kMsgNothingToResume, kUntold, {}},
    {"AStreamIsNeverTheSame", Last::kStopped, kLoggedThis, false, true, true, kMsgNothingToResume, kOther, {}},
    {"AStreamBeside", Last::kStopped, kLoggedThis, true, true, false, kMsgAnotherImage, "@log names another image: /images/disk.img (4194304 bytes), fingerprint 0000000000000077; carve into another destination", {}},
    {"AStreamsFiles", Last::kCompleted, kLoggedStream, true, false, false, kMsgAnotherImage, kNamesAStream, {}},
    {"AStreamsCarveResumed", Last::kStopped, kLoggedStream, true, false, true, kMsgNothingToResume, kOther, {}},
    {"Completed", Last::kCompleted, kLoggedThis, true, false, false, nullptr, "", kAsked},
    {"CompletedResumed", Last::kCompleted, kLoggedThis, true, false, true, kMsgNothingToResume, kAtItsEnd, {}},
    {"KilledResumed", Last::kKilled, kLoggedThis, true, false, true, kMsgNothingToResume, kKilled, {}},
    {"Stopped", Last::kStopped, kLoggedThis, true, false, false, nullptr, "", kAsked},
    {"StoppedResumed", Last::kStopped, kLoggedThis, true, false, true, nullptr, "", kResumed},
    {"StoppedResumedFromAnOlderLog", Last::kStopped, kLoggedOlderThis, true, false, true, kMsgNothingToResume, kUntold, {}},
    {"StoppedThenATornStart", Last::kStopped, kLoggedThis, true, false, false, nullptr, "", kAsked, kTornInItsImageLine},
    {"StoppedThenATornStartResumed", Last::kStopped, kLoggedThis, true, false, true, nullptr, "", kResumed, kTornInItsImageLine},
    {"AnotherImageThenATornStart", Last::kStopped, kLoggedOther, true, false, false, kMsgAnotherImage, kNamesOther, {}, kTornInItsImageLine},
    {"StoppedThenAStartCutAfterItsImageLine", Last::kStopped, kLoggedThis, true, false, false, nullptr, "", kAsked, kTornAfterItsImageLine},
    {"StoppedThenAStartCutAfterItsImageLineResumed", Last::kStopped, kLoggedThis, true, false, true, nullptr, "", kResumed, kTornAfterItsImageLine},
    {"ResumePointPastTheImage", Last::kStopped, kLoggedThis, true, false, true, kMsgNothingToResume, kPastTheImage, {}, {}, "0x0000000100000000"},
    {"ResumePointAtTheTop", Last::kStopped, kLoggedThis, true, false, true, kMsgNothingToResume, kAtTheTop, {}, {}, "0xFFFFFFFFFFFFFFFF"},
    {"ResumePointNegative", Last::kStopped, kLoggedThis, true, false, true, kMsgNothingToResume, kNegative, {}, {}, "-0x10"},
    {"ResumePointNotHexadecimal", Last::kStopped, kLoggedThis, true, false, true, kMsgNothingToResume, kNotHex, {}, {}, "0xZZZZ"},
    {"ResumePointWithJunkAfterIt", Last::kStopped, kLoggedThis, true, false, true, kMsgNothingToResume, kJunk, {}, {}, "0x0000000000100000 and more"},
    {"ResumePointPastTheRange", Last::kStopped, kLoggedThis, true, false, true, kMsgNothingToResume, kPastTheRange, {}, {}, "0x0000000000300000"},
    {"ResumePointInLowerCase", Last::kStopped, kLoggedThis, true, false, true, nullptr, "", {0x1abc00, 0x300000, true}, {}, "0x00000000001abc00"},
};
// clang-format on

// The log of a carve as the carve job writes it: an earlier block of
// another carve, then the last carve's block.
std::string LogOf(const EarlierCase& c, const std::string& dest) {
  if (c.last == Last::kNoCarve)
    return " \r\n17.12 11:00:00  Starting Carve\r\nIma";
  std::string log =
      " \r\n01.02 03:04:05  Starting Carve\r\nImage: /images/old.img (9 "
      "bytes)\r\nImage fingerprint: 0000000000000009 (9 bytes)\r\n"
      "Carve completed\r\n";
  log += " \r\n17.12 10:00:00  Starting Carve\r\nImage: " +
         std::string(c.logged.image) + "\r\n";
  if (c.logged.fingerprint != nullptr)
    log += "Image fingerprint: " + std::string(c.logged.fingerprint) + "\r\n";
  else
    log += "Image identity: 2049:77\r\n";
  log += "Range: 0x0000000000000000 to 0x0000000000300000\r\n";
  log += "Destination path: " + dest + "\r\n";
  log += "  Scanning the image for fragment files ...\r\n";
  if (c.last == Last::kCompleted)
    log +=
        "  Found 1 carved files and 0 orphan runs in 9 of 9 bytes\r\n"
        "Carve completed\r\n";
  if (c.last == Last::kStopped)
    log += std::string("  Carve stopped: resume from ") +
           (c.stop_at != nullptr ? c.stop_at : "0x0000000000100000") + "\r\n";
  log += c.torn_start;
  return log;
}

std::string Expand(const std::string& text, const std::string& log) {
  std::string out = text;
  if (const size_t at = out.find("@log"); at != std::string::npos)
    out.replace(at, 4, log);
  return out;
}

void PrintTo(const EarlierCase& c, std::ostream* out) { *out << c.name; }

class EarlierCarves : public testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierCarves, GiveTheRangeOrTheRefusal) {
  const EarlierCase& c = GetParam();
  TempDir dest;
  const std::string log = dest.path() + "CarveLog.txt";
  if (c.last != Last::kNone) WriteText(log, LogOf(c, dest.path()));
  if (c.files)
    WriteText(dest.Make(NativePath("carved/0000000000000000.FRG")), "x");

  const CarveStart start = JudgeEarlierCarves(
      dest.path(), c.stream ? std::nullopt : std::optional(kThisImage), kAsked,
      c.resume);

  if (c.refusal == nullptr) {
    EXPECT_FALSE(start.refusal.refused()) << start.refusal.text;
    EXPECT_EQ(start.range.from, c.range.from);
    EXPECT_EQ(start.range.to, c.range.to);
    EXPECT_EQ(start.range.resumed, c.range.resumed);
    return;
  }
  EXPECT_EQ(start.refusal.text, c.refusal);
  EXPECT_EQ(start.refusal.at_fault, AtFault::kDestination);
  EXPECT_EQ(start.refusal.path, dest.path());
  EXPECT_EQ(start.refusal.detail, Expand(c.why, log));
}

INSTANTIATE_TEST_SUITE_P(Carve, EarlierCarves, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EarlierCase>& info) {
                           return std::string(info.param.name);
                         });

// A log that cannot be read (here a folder at its name) vouches for no
// file and gives no resume point, and the refusal says why, with the
// system's error.
TEST(EarlierCarvesOfAnUnreadableLog, AreRefusedWithTheSystemsError) {
  TempDir dest;
  const std::string log = dest.path() + "CarveLog.txt";
  std::filesystem::create_directory(FsPath(log));
  WriteText(dest.Make(NativePath("carved/0000000000000000.FRG")), "x");
  const CarveStart carve = JudgeEarlierCarves(dest.path(), kThisImage, kAsked,
                                              /*resume=*/false);
  EXPECT_EQ(carve.refusal.text, kMsgUnknownImageFiles);
  EXPECT_TRUE(carve.refusal.detail.starts_with(log + " cannot be read ("))
      << carve.refusal.detail;
  EXPECT_TRUE(carve.refusal.detail.ends_with(
      "), so nothing tells which image the files in carved and orphans are "
      "of; carve into another destination, or move those two folders out of "
      "this one first"))
      << carve.refusal.detail;
  const CarveStart resume =
      JudgeEarlierCarves(dest.path(), kThisImage, {}, /*resume=*/true);
  EXPECT_EQ(resume.refusal.text, kMsgNothingToResume);
  EXPECT_TRUE(resume.refusal.detail.starts_with("its log cannot be read ("))
      << resume.refusal.detail;
}

// ---------------------------------------------------------------------------
// A log of any size: the last carve's block is found however far back its
// first line lies.

// The opening lines of a carve of this image that goes on from 1 MiB.
std::string OpeningLines(const std::string& dest) {
  return " \r\n17.12 10:00:00  Starting Carve\r\nImage: /images/disk.img (" +
         std::to_string(kImageSize) +
         " bytes)\r\nImage fingerprint: " + FingerprintText(kThisImage) +
         "\r\nDestination path: " + dest +
         "\r\n  Scanning the image for fragment files ...\r\n";
}
constexpr char kStopLine[] =
    "  Carve stopped: resume from 0x0000000000100000\r\n";

// A stopped carve of 280,000 files: its block alone is larger than a
// read from the log's end that stops at a fixed size (16 MiB).
TEST(CarveLogOfAnySize, TheLastBlockIsFoundBehindManyMegabytesOfLines) {
  TempDir dest;
  std::string log = OpeningLines(dest.path());
  char line[80];
  for (unsigned long long offset = 0; offset < 280000ull * 4096;
       offset += 4096) {
    std::snprintf(line, sizeof line,
                  "    Carved carved/%016llX.FRG: 12 frames, 133972 bytes\r\n",
                  offset);
    log += line;
  }
  log += kStopLine;
  ASSERT_GT(log.size(), size_t{16} << 20);
  WriteText(dest.path() + "CarveLog.txt", log);
  WriteText(dest.Make(NativePath("carved/0000000000000000.FRG")), "x");

  const CarveStart start =
      JudgeEarlierCarves(dest.path(), kThisImage, {}, true);
  EXPECT_FALSE(start.refusal.refused()) << start.refusal.detail;
  EXPECT_EQ(start.range.from, 0x100000u);
  EXPECT_TRUE(start.range.resumed);
  EXPECT_FALSE(JudgeEarlierCarves(dest.path(), kThisImage, kAsked, false)
                   .refusal.refused());
}

#if defined(__linux__) && !defined(FRG_SANITIZED_BUILD)
// The last block holds 400 MiB of zeros (what a cut can leave of lines
// never flushed): read with the address space held to 64 MiB more than
// the test had, the resume point is still found.
void ResumeInLittleMemory(const std::string& dest) {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) std::_Exit(3);
  const rlim_t most =
      rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
  const rlimit limit{most, most};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
  const CarveStart start = JudgeEarlierCarves(dest, kThisImage, {}, true);
  std::_Exit(start.range.resumed && start.range.from == 0x100000 ? 0 : 1);
}

TEST(CarveLogOfAnySize, HundredsOfMegabytesAreReadInLittleMemory) {
  TempDir dest;
  const std::string log = dest.path() + "CarveLog.txt";
  const std::string opening = OpeningLines(dest.path());
  WriteText(log, opening);
  ResizeFile(log, opening.size() + (uint64_t{400} << 20));
  std::ofstream(log, std::ios::binary | std::ios::app) << "\r\n" << kStopLine;
  EXPECT_EXIT(ResumeInLittleMemory(dest.path()), testing::ExitedWithCode(0),
              "");
}
#endif

}  // namespace
}  // namespace frg::test
