// The rules of the earlier carves into a destination, by what its carve
// log says of the last one: one case per kind of last carve (none, another
// image, one that ran to its end, one that was killed, one that stopped),
// with and without --resume, and the image's identity that tells whether
// the last carve was of this image.  Each case writes the log into a real
// destination and asks for the range or the refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "recovery/carve/carve_history.h"
#include "recovery/carve/carve_refusals.h"
#include "recovery/job/refusal.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// This image: its size and its identity.
constexpr uint64_t kImageSize = 4u << 20;
constexpr char kIdentity[] = "2049:77";
// The range that the command line asks for.
constexpr CarveRange kAsked{0x2000, 0x380000, false};

// How the last carve that the log records ended.
enum class Last { kNone, kCompleted, kKilled, kStopped };

struct EarlierCase {
  const char* name;
  Last last;
  uint64_t logged_size;         // the last carve's image: its size
  const char* logged_identity;  // and identity; nullptr: a log without it
  bool files;                   // the destination holds a carved file
  const char* identity;         // this image's ("": a stream)
  bool resume;
  const char* refusal;  // nullptr: the carve may start, over `range`
  const char* why;      // the refusal's detail; "@log" is the log's path
  CarveRange range;
  // After the last carve's block, the start of a carve whose opening
  // lines did not reach the disk (a cut at its start): passed over.
  bool torn_start = false;
  // The stop line's offset as the log (or a hand) wrote it; nullptr for
  // 0x0000000000100000.
  const char* stop_at = nullptr;
};

constexpr CarveRange kResumed{0x100000, 0x300000, true};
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
constexpr char kNamesOther[] =
    "@log names another image: /images/disk.img (123 bytes), identity 1:2; "
    "carve into another destination";
constexpr char kNamesOtherOld[] =
    "@log names another image: /images/disk.img (123 bytes); carve into "
    "another destination";

// clang-format off
const EarlierCase kCases[] = {
    {"NoLog", Last::kNone, 0, nullptr, false, kIdentity, false, nullptr, "", kAsked},
    {"NoLogResumed", Last::kNone, 0, nullptr, false, kIdentity, true, kMsgNothingToResume, kNoCarve, {}},
    {"AnotherImage", Last::kStopped, 123, "1:2", true, kIdentity, false, kMsgAnotherImage, kNamesOther, {}},
    {"AnotherImageFromAnOlderLog", Last::kCompleted, 123, nullptr, true, kIdentity, false, kMsgAnotherImage, kNamesOtherOld, {}},
    {"AnotherImageWithNoFilesLeft", Last::kStopped, 123, "1:2", false, kIdentity, false, nullptr, "", kAsked},
    {"AnotherImageOfTheSameSize", Last::kStopped, kImageSize, "1:2", false, kIdentity, true, kMsgNothingToResume, kOther, {}},
    {"AnotherImageResumed", Last::kStopped, 123, "1:2", true, kIdentity, true, kMsgNothingToResume, kOther, {}},
    {"AStreamIsNeverTheSame", Last::kStopped, kImageSize, kIdentity, false, "", true, kMsgNothingToResume, kOther, {}},
    {"Completed", Last::kCompleted, kImageSize, kIdentity, true, kIdentity, false, nullptr, "", kAsked},
    {"CompletedResumed", Last::kCompleted, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kAtItsEnd, {}},
    {"KilledResumed", Last::kKilled, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kKilled, {}},
    {"Stopped", Last::kStopped, kImageSize, kIdentity, true, kIdentity, false, nullptr, "", kAsked},
    {"StoppedResumed", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, nullptr, "", kResumed},
    {"StoppedResumedFromAnOlderLog", Last::kStopped, kImageSize, nullptr, true, kIdentity, true, nullptr, "", kResumed},
    {"StoppedThenATornStart", Last::kStopped, kImageSize, kIdentity, true, kIdentity, false, nullptr, "", kAsked, true},
    {"StoppedThenATornStartResumed", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, nullptr, "", kResumed, true},
    {"AnotherImageThenATornStart", Last::kStopped, 123, "1:2", true, kIdentity, false, kMsgAnotherImage, kNamesOther, {}, true},
    {"ResumePointPastTheImage", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kPastTheImage, {}, false, "0x0000000100000000"},
    {"ResumePointAtTheTop", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kAtTheTop, {}, false, "0xFFFFFFFFFFFFFFFF"},
    {"ResumePointNegative", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kNegative, {}, false, "-0x10"},
    {"ResumePointNotHexadecimal", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kNotHex, {}, false, "0xZZZZ"},
    {"ResumePointWithJunkAfterIt", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kJunk, {}, false, "0x0000000000100000 and more"},
    {"ResumePointPastTheRange", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, kMsgNothingToResume, kPastTheRange, {}, false, "0x0000000000300000"},
    {"ResumePointInLowerCase", Last::kStopped, kImageSize, kIdentity, true, kIdentity, true, nullptr, "", {0x1abc00, 0x300000, true}, false, "0x00000000001abc00"},
};
// clang-format on

// The log of a carve of the image /images/disk.img as the carve job writes
// it: an earlier block of another carve, then the last carve's block.
std::string LogOf(const EarlierCase& c, const std::string& dest) {
  std::string log =
      " \r\n01.02 03:04:05  Starting Carve\r\nImage: /images/old.img (9 "
      "bytes)\r\nImage identity: 9:9\r\nCarve completed\r\n";
  log += " \r\n17.12 10:00:00  Starting Carve\r\nImage: /images/disk.img (" +
         std::to_string(c.logged_size) + " bytes)\r\n";
  if (c.logged_identity != nullptr)
    log += "Image identity: " + std::string(c.logged_identity) + "\r\n";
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
  if (c.torn_start) log += " \r\n17.12 11:00:00  Starting Carve\r\nIma";
  return log;
}

std::string Expand(const std::string& text, const std::string& log) {
  std::string out = text;
  if (const size_t at = out.find("@log"); at != std::string::npos)
    out.replace(at, 4, log);
  return out;
}

class EarlierCarves : public testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierCarves, GiveTheRangeOrTheRefusal) {
  const EarlierCase& c = GetParam();
  TempDir dest;
  const std::string log = dest.path() + "CarveLog.txt";
  if (c.last != Last::kNone) WriteText(log, LogOf(c, dest.path()));
  if (c.files)
    WriteText(dest.Make(NativePath("carved/0000000000000000.FRG")), "x");

  const CarveStart start =
      JudgeEarlierCarves(dest.path(), kImageSize, c.identity, kAsked, c.resume);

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

}  // namespace
}  // namespace frg::test
