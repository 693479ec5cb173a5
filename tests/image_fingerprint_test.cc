// The fingerprint of a disk image: a table of pairs of images, each made
// from one image by one change (a copy elsewhere, a byte changed at a
// sample's place or between them, a size that differs), and whether the two
// must have one fingerprint; the samples of an image with bad sectors,
// read again; what a terabyte costs; a block device against its file; and
// the fingerprint's words in the log, read back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "recovery/base/file_io.h"
#include "recovery/carve/image_fingerprint.h"
#include "tests/carve_fixture.h"
#include "tests/faulty_file_io.h"
#include "tests/test_mounts.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

// Bytes that differ from place to place, so that a sample moved by a byte
// would read others.
Bytes ImageBytes(uint64_t size) {
  Bytes bytes(size);
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (uint8_t& byte : bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    byte = uint8_t(state >> 56);
  }
  return bytes;
}

ImageFingerprint FingerprintOf(const std::string& path,
                               FileIo& io = FileIo::Real()) {
  plat::File image;
  uint64_t size = 0;
  EXPECT_EQ(image.OpenImage(path), 0) << path;
  EXPECT_EQ(image.Size(&size), 0);
  return FingerprintImage(image, io, size);
}

// An image of 8 MiB and a little more (its last sample starts off the
// samples' grid), and of a size that the samples cover whole.
constexpr uint64_t kLarge = (uint64_t{8} << 20) + 1234;
constexpr uint64_t kSmall = 100000;

// What turns the first image into the second.
enum class Change {
  kCopyElsewhere,   // the same bytes, another path and file number
  kFirstSample,     // one byte inside the first sample
  kMiddleSample,    // one byte inside the 33rd sample
  kLastSample,      // the image's last byte
  kBetweenSamples,  // one byte that no sample reads
  kOneMoreByte,     // a zero byte appended
  kLastPageCut,     // the last 4 KiB cut off
};

struct PairCase {
  const char* name;
  uint64_t size;
  Change change;
  bool same;  // the two have one fingerprint
};

// clang-format off
const PairCase kPairs[] = {
    {"ACopyElsewhere", kLarge, Change::kCopyElsewhere, true},
    {"AByteOfTheFirstSample", kLarge, Change::kFirstSample, false},
    {"AByteOfAMiddleSample", kLarge, Change::kMiddleSample, false},
    {"TheLastByte", kLarge, Change::kLastSample, false},
    {"AByteBetweenTheSamples", kLarge, Change::kBetweenSamples, true},
    {"OneMoreByte", kLarge, Change::kOneMoreByte, false},
    {"TheLastPageCut", kLarge, Change::kLastPageCut, false},
    {"ASmallImagesCopy", kSmall, Change::kCopyElsewhere, true},
    {"AnyByteOfASmallImage", kSmall, Change::kBetweenSamples, false},
    {"OneMoreByteOfASmallImage", kSmall, Change::kOneMoreByte, false},
};
// clang-format on

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

// The image `bytes` changed as `change` says.
Bytes Changed(Bytes bytes, Change change) {
  const std::vector<FingerprintSample> samples =
      FingerprintSamples(bytes.size());
  switch (change) {
    case Change::kCopyElsewhere:
      break;
    case Change::kFirstSample:
      bytes[100] ^= 1;
      break;
    case Change::kMiddleSample:
      bytes[samples[32].offset + 7] ^= 0x80;
      break;
    case Change::kLastSample:
      bytes.back() ^= 1;
      break;
    case Change::kBetweenSamples:
      // Past the second sample's end; in a small image every byte is in a
      // sample, and so is this one.
      bytes[std::min<uint64_t>(samples[1].offset + samples[1].length + 10,
                               bytes.size() / 2)] ^= 1;
      break;
    case Change::kOneMoreByte:
      bytes.push_back(0);
      break;
    case Change::kLastPageCut:
      bytes.resize(bytes.size() - 4096);
      break;
  }
  return bytes;
}

class FingerprintPairs : public testing::TestWithParam<PairCase> {};

TEST_P(FingerprintPairs, AreOneOnlyWhenTheSamplesAndTheSizeAre) {
  const PairCase& c = GetParam();
  TempDir dir;
  const Bytes bytes = ImageBytes(c.size);
  WriteBytes(dir.path() + "first.img", bytes);
  WriteBytes(dir.path() + "second.img", Changed(bytes, c.change));
  const ImageFingerprint first = FingerprintOf(dir.path() + "first.img");
  const ImageFingerprint second = FingerprintOf(dir.path() + "second.img");
  EXPECT_EQ(first == second, c.same)
      << FingerprintText(first) << " " << FingerprintText(second);
  EXPECT_EQ(first.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Image, FingerprintPairs, testing::ValuesIn(kPairs),
                         [](const testing::TestParamInfo<PairCase>& info) {
                           return std::string(info.param.name);
                         });

// The samples lie in the image, the first at its start and the last at its
// end, in order, each a page that starts on the pages' grid but the last.
TEST(ImageFingerprint, SamplesSpanTheImageFromItsFirstByteToItsLast) {
  for (const uint64_t size :
       {kLarge, uint64_t{64} * 4096 + 1, uint64_t{1} << 40}) {
    SCOPED_TRACE(size);
    const std::vector<FingerprintSample> samples = FingerprintSamples(size);
    ASSERT_EQ(samples.size(), size_t(kFingerprintSamples));
    EXPECT_EQ(samples.front().offset, 0u);
    EXPECT_EQ(samples.back().offset + samples.back().length, size);
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(samples[i].length, kFingerprintSampleSize);
      if (i + 1 < samples.size()) {
        EXPECT_EQ(samples[i].offset % kFingerprintSampleSize, 0u);
        EXPECT_LT(samples[i].offset, samples[i + 1].offset);
      }
    }
  }
}

// A FileIo that counts the bytes asked of it.
class CountingFileIo final : public PassingFileIo {
 public:
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    asked += uint64_t(count);
    return PassingFileIo::ReadAt(file, buffer, count, offset);
  }
  uint64_t asked = 0;
};

// An image costs its samples and no more, whatever its size: a terabyte
// (sparse, where the system makes it so) as much as 8 MiB.
TEST(ImageFingerprint, ATerabyteCostsAFewHundredKibibytes) {
  std::vector<uint64_t> sizes = {kLarge};
#ifndef _WIN32
  sizes.push_back(uint64_t{1} << 40);
#endif
  for (const uint64_t size : sizes) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string path = dir.path() + "huge.img";
    WriteBytes(path, ImageBytes(kLarge));
    ResizeFile(path, size);
    CountingFileIo io;
    const ImageFingerprint fingerprint = FingerprintOf(path, io);
    EXPECT_EQ(fingerprint.size, size);
    EXPECT_EQ(io.asked, kFingerprintSamples * kFingerprintSampleSize);
  }
}

// Bad sectors in the samples: the image keeps one fingerprint from one
// reading to the next, not that of the image read whole; bad sectors that
// no sample reaches change nothing.
TEST(ImageFingerprint, BadSectorsGiveOneFingerprintEveryTime) {
  TempDir dir;
  const std::string path = dir.path() + "disk.img";
  WriteBytes(path, ImageBytes(kLarge));
  const ImageFingerprint whole = FingerprintOf(path);
  const std::vector<FingerprintSample> samples = FingerprintSamples(kLarge);

  FaultyFileIo bad;
  bad.FailReadsAt(samples[5].offset + 1024, 512, EIO);
  bad.FailReadsAt(samples.back().offset, 512, EIO);
  const ImageFingerprint first = FingerprintOf(path, bad);
  EXPECT_EQ(FingerprintOf(path, bad), first);
  EXPECT_NE(first, whole);
  EXPECT_EQ(first.size, kLarge);

  FaultyFileIo elsewhere;
  elsewhere.FailReadsAt(samples[5].offset + kFingerprintSampleSize, 512, EIO);
  EXPECT_EQ(FingerprintOf(path, elsewhere), whole);
}

#ifdef __linux__
// A block device gives the fingerprint of the file it shows (here a loop
// device of an image file, as root).
TEST(ImageFingerprint, ABlockDeviceGivesItsBytesFingerprint) {
  TempDir dir;
  const std::string path = dir.path() + "disk.img";
  WriteBytes(path, ImageBytes(uint64_t{8} << 20));
  LoopDevice loop(path);
  if (!loop.ok()) GTEST_SKIP() << loop.why_not();
  EXPECT_EQ(FingerprintOf(loop.path()), FingerprintOf(path));
}
#endif

// The words in the log, and what is read back from them.
TEST(ImageFingerprint, ItsWordsAreReadBackAsWritten) {
  const ImageFingerprint fingerprint{4294967296u, 0x9F3A5C0012D4E6B7u};
  EXPECT_EQ(FingerprintText(fingerprint),
            "9F3A5C0012D4E6B7 (4294967296 bytes)");
  struct Words {
    const char* text;
    bool read;
  };
  const Words cases[] = {
      {"9F3A5C0012D4E6B7 (4294967296 bytes)", true},
      {"9f3a5c0012d4e6b7 (4294967296 bytes)", true},
      {"9F3A5C0012D4E6B7 (4294967297 bytes)", false},  // read, not this one
      {"9F3A5C0012D4E6B (4294967296 bytes)", false},
      {"9F3A5C0012D4E6B7  (4294967296 bytes)", false},
      {"9F3A5C0012D4E6B7 (-4294967296 bytes)", false},
      {"9F3A5C0012D4E6B7 (4294967296 bytes) ", false},
      {"9F3A5C0012D4E6B7 (18446744073709551616 bytes)", false},
      {"9F3A5C0012D4E6G7 (4294967296 bytes)", false},
      {"9F3A5C0012D4E6B7 ( bytes)", false},
      {"none", false},
      {"2049:1835021", false},
      {"", false},
  };
  for (const Words& c : cases) {
    SCOPED_TRACE(c.text);
    ImageFingerprint read;
    const bool parsed = ParseFingerprint(c.text, &read);
    EXPECT_EQ(parsed && read == fingerprint, c.read);
  }
  ImageFingerprint largest;
  EXPECT_TRUE(ParseFingerprint("0000000000000000 (18446744073709551615 bytes)",
                               &largest));
  EXPECT_EQ(largest.size, UINT64_MAX);
}

}  // namespace
}  // namespace frg::test
