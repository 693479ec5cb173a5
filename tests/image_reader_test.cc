// The reads of an image on their own, without a scan: one case per kind
// of damage that a rescue read meets (a bad sector, a bad stretch across a
// page's end, an image shorter than its size said).  Every byte that can
// be read comes back once, in order and as it is in the file, and only the
// sectors that cannot be read are told as unreadable.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "recovery/carve/image_reader.h"
#include "tests/faulty_file_io.h"
#include "tests/test_support.h"

namespace frg::test {
namespace {

struct Stretch {
  uint64_t offset;
  uint64_t length;
  int error;
  bool operator==(const Stretch&) const = default;
};

struct ReaderCase {
  const char* name;
  uint64_t file_size;  // the bytes in the file
  uint64_t told_size;  // the image's size that the reader is given
  uint64_t bad_from;   // a bad stretch of the medium; empty: none
  uint64_t bad_to;
  std::vector<Stretch> unreadable;
};

constexpr uint64_t kSize = uint64_t{64} * 1024;

// clang-format off
const ReaderCase kCases[] = {
    {"Whole", kSize, kSize, 0, 0, {}},
    {"OneBadSector", kSize, kSize, 10000, 10001, {{9728, 512, EIO}}},
    {"BadSectorsAcrossAPage", kSize, kSize, 12000, 12400, {{11776, 512, EIO}, {12288, 512, EIO}}},
    {"ShorterThanItsSize", 60000, kSize, 0, 0, {{60000, kSize - 60000, 0}}},
};
// clang-format on

class ImageReads : public testing::TestWithParam<ReaderCase> {};

TEST_P(ImageReads, GiveEveryReadableByteOnceAndOnlyTheBadSectorsAsUnreadable) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  Bytes bytes(c.file_size);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  WriteBytes(dir.path() + "disk.img", bytes);
  plat::File image;
  ASSERT_EQ(image.OpenImage(dir.path() + "disk.img"), 0);
  FaultyFileIo io;
  if (c.bad_to > c.bad_from)
    io.FailReadsAt(c.bad_from, c.bad_to - c.bad_from, EIO);
  std::vector<uint8_t> area(kCarveReadSize);
  ImageReader reader(image, io, c.told_size, 0, area.data(), area.size());

  uint64_t at = 0;
  std::vector<Stretch> unreadable;
  bool last_seen = false;
  while (at < c.told_size) {
    // One step of the reads: a read, and when it failed, all of its pieces.
    do {
      const ImagePiece piece = reader.Next();
      ASSERT_EQ(piece.offset, at) << "pieces follow one another";
      at += piece.length;
      if (piece.kind == ImagePiece::Kind::kUnreadable) {
        unreadable.push_back({piece.offset, piece.length, piece.error});
        continue;
      }
      ASSERT_EQ(piece.kind, ImagePiece::Kind::kBytes);
      ASSERT_LE(at, c.file_size);
      EXPECT_EQ(Bytes(area.begin(), area.begin() + piece.length),
                Bytes(bytes.begin() + piece.offset, bytes.begin() + at))
          << "at " << piece.offset;
      last_seen = last_seen || piece.last;
    } while (reader.Retrying());
  }
  EXPECT_EQ(at, c.told_size);
  EXPECT_EQ(unreadable, c.unreadable);
  EXPECT_TRUE(last_seen) << "the image's end or a cut is told to the scan";
}

INSTANTIATE_TEST_SUITE_P(Carve, ImageReads, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace frg::test
