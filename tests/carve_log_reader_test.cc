// Reading a carve's log back: a table of logs (one kind of last block in
// each: stopped, completed, cut at its start (before any line, before its
// last opening line, with zeros where a cut lost its fingerprint), a
// stream's, lines that look like a start line or are longer than any a
// carve writes, zeros where a cut left them), each read a chunk at a time
// in chunks of several sizes,
// down to one byte, so that every line and every start line also lies
// across a chunk's edge; each must give what the plain model of
// reference_carve_log.h gives, and what the case says.  Then a log that
// fails to read part way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "recovery/carve/carve_log_reader.h"
#include "recovery/carve/image_fingerprint.h"
#include "tests/reference_carve_log.h"

namespace frg::test {
namespace {

// The opening lines of a carve of /images/disk.img, and of another image.
constexpr char kBlock[] =
    " \r\n17.12 10:00:00  Starting Carve\r\n"
    "Image: /images/disk.img (4194304 bytes)\r\n"
    "Image fingerprint: 0000000000000077 (4194304 bytes)\r\n"
    "Range: 0x0000000000000000 to 0x0000000000300000\r\n"
    "Destination path: /srv/out/\r\n"
    "  Scanning the image for fragment files ...\r\n"
    "    Carved carved/0000000000002710.FRG: 13 frames, 307200 bytes\r\n";
constexpr char kOlderBlock[] =
    " \r\n01.02 03:04:05  Starting Carve\r\n"
    "Image: /images/old.img (9 bytes)\r\n"
    "Image fingerprint: 0000000000000009 (9 bytes)\r\n"
    "Destination path: /srv/out/\r\n"
    "Carve completed\r\n";
constexpr char kStop[] = "  Carve stopped: resume from 0x0000000000100000\r\n";
constexpr char kTornStart[] = " \r\n17.12 11:00:00  Starting Carve\r\nIma";

struct LogCase {
  const char* name;
  std::string log;
  // What the last carve must be: its image (nullptr: none recorded), and
  // its stop's offset as written (nullptr: it did not stop).
  const char* image;
  const char* resume;
  bool completed = false;
  bool fingerprint = true;  // its fingerprint was read
  size_t longest_line = LogReading().longest_line;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

const LogCase kLogs[] = {
    {"Empty", "", nullptr, nullptr},
    {"NoCarve", "just some words\r\n", nullptr, nullptr},
    {"Stopped", std::string(kOlderBlock) + kBlock + kStop,
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"Completed", std::string(kBlock) + "Carve completed\r\n",
     "/images/disk.img (4194304 bytes)", nullptr, true},
    {"TheLastOfTwo", std::string(kBlock) + kStop + kOlderBlock,
     "/images/old.img (9 bytes)", nullptr, true},
    {"ATornStartIsPassedOver", std::string(kBlock) + kStop + kTornStart,
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"AStartCutBeforeItsDestinationLine",
     std::string(kBlock) + kStop +
         " \r\n17.12 11:00:00  Starting Carve\r\nImage: /images/disk.img "
         "(4194304 bytes)\r\n" +
         std::string(300, '\0'),
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"AStartWhoseFingerprintACutLeftAsZeros",
     std::string(kBlock) + kStop +
         " \r\n17.12 11:00:00  Starting Carve\r\nImage: /images/disk.img "
         "(4194304 bytes)\r\n" +
         std::string(53, '\0') + "\r\nDestination path: /srv/out/\r\n",
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"TornStartsAllTheWayDown",
     std::string(kTornStart) + "\r\n" + kTornStart + "\r\n" + kTornStart,
     nullptr, nullptr},
    {"APathThatHoldsTheStartWords",
     std::string(kBlock) +
         "Destination path: /srv/17.12 10:00:00  Starting Carve/\r\n"
         "Image: /x/  Starting Carve (7 bytes)\r\n" +
         kStop,
     "/x/  Starting Carve (7 bytes)", "0x0000000000100000"},
    {"LinesWithoutCr",
     "\n17.12 10:00:00  Starting Carve\nImage: /a.img (5 bytes)\n"
     "Image fingerprint: 0000000000000005 (5 bytes)\nDestination path: /o/\n"
     "  Carve stopped: resume from 0x0000000000000002\n",
     "/a.img (5 bytes)", "0x0000000000000002"},
    {"NoLineEndAtTheEnd",
     std::string(kBlock) + "  Carve stopped: resume from 0x0000000000100000",
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"ZerosWhereACutLeftThem",
     std::string(kBlock) + kStop + std::string(5000, '\0'),
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"ZerosInTheMiddle",
     std::string(kBlock) + std::string(3000, '\0') + "\r\n" + kStop,
     "/images/disk.img (4194304 bytes)", "0x0000000000100000"},
    {"AStartLineWithAnotherTimeSeparator",
     std::string(kOlderBlock) +
         " \r\n17.12 10.00.00  Starting Carve\r\nImage: /b.img (6 bytes)\r\n"
         "Destination path: /o/\r\n",
     "/b.img (6 bytes)", nullptr, false, false},
    {"NotAStartLine",
     std::string(kOlderBlock) +
         " \r\n17.12 10:00:0  Starting Carve\r\nImage: /b.img (6 bytes)\r\n"
         "Carve completed\r\n",
     "/b.img (6 bytes)", nullptr, true},
    {"AStreamsCarve",
     " \r\n17.12 10:00:00  Starting Carve\r\nImage: - (standard "
     "input)\r\nImage fingerprint: none\r\nDestination path: /o/\r\n"
     "Carve completed\r\n",
     "- (standard input)", nullptr, true, false},
    {"AnEarlierVersionsIdentity",
     " \r\n17.12 10:00:00  Starting Carve\r\nImage: /c.img (8 bytes)\r\n"
     "Image identity: 2049:77\r\nDestination path: /o/\r\n" +
         std::string(kStop),
     "/c.img (8 bytes)", "0x0000000000100000", false, false},
    {"ALineLongerThanAnyTaken",
     std::string(kOlderBlock) +
         " \r\n17.12 10:00:00  Starting Carve\r\nImage: /" +
         std::string(200, 'x') + " (1 bytes)\r\nDestination path: /o/\r\n" +
         kStop,
     "/images/old.img (9 bytes)", nullptr, true, true, 100},
};

class LogReads : public testing::TestWithParam<LogCase> {};

TEST_P(LogReads, FindTheLastCarveInChunksOfAnySize) {
  const LogCase& c = GetParam();
  const std::optional<LastCarve> model =
      ReferenceLastCarve(c.log, c.longest_line);
  ASSERT_EQ(model.has_value(), c.image != nullptr);
  if (model) {
    EXPECT_EQ(model->image, c.image);
    EXPECT_EQ(model->stopped, c.resume != nullptr);
    EXPECT_EQ(model->resume_text, c.resume != nullptr ? c.resume : "");
    EXPECT_EQ(model->completed, c.completed);
    EXPECT_EQ(model->fingerprint.has_value(), c.fingerprint);
  }
  for (const size_t chunk : {size_t{1}, size_t{2}, size_t{5}, size_t{31},
                             size_t{4096}, LogReading().chunk}) {
    SCOPED_TRACE(chunk);
    LogBytesInMemory bytes(c.log);
    const CarveLogRecord record = ReadLastCarve(bytes, {chunk, c.longest_line});
    EXPECT_TRUE(record.read);
    EXPECT_EQ(record.last, model);
  }
}

INSTANTIATE_TEST_SUITE_P(CarveLog, LogReads, testing::ValuesIn(kLogs),
                         [](const testing::TestParamInfo<LogCase>& info) {
                           return std::string(info.param.name);
                         });

// A log of which the first `good` reads are whole and every later one
// fails.
class FailingLog final : public LogBytes {
 public:
  FailingLog(const std::string& text, int good) : text_(text), good_(good) {}
  uint64_t Size() const override { return text_.size(); }
  plat::IoResult ReadAt(uint64_t offset, char* into, size_t count) override {
    if (good_-- <= 0) return {0, EIO};
    return {int64_t(text_.copy(into, count, size_t(offset))), 0};
  }

 private:
  const std::string text_;
  int good_;
};

// A read that fails, at any step of the backwards search or of the
// block's, is told as one, never as a log that records no carve or an
// earlier carve.
TEST(CarveLogRead, AFailedReadIsToldAsOne) {
  const std::string log = std::string(kOlderBlock) + kBlock + kStop;
  for (int good = 0;; ++good) {
    SCOPED_TRACE(good);
    FailingLog bytes(log, good);
    const CarveLogRecord record = ReadLastCarve(bytes, {16, 1000});
    if (record.read) {
      ASSERT_TRUE(record.last.has_value());
      EXPECT_EQ(record.last->resume_text, "0x0000000000100000");
      EXPECT_GT(good, 10);  // the search and the block took many reads
      break;
    }
    EXPECT_EQ(record.error, EIO);
    EXPECT_FALSE(record.last.has_value());
  }
}

}  // namespace
}  // namespace frg::test
