// The reads of an image on their own, without a scan: one case per kind
// of damage that a rescue read meets (a bad sector, a bad stretch across a
// page's end, an image shorter than its size said, a sparse image cut short
// while it is read).  Every byte that can be read comes back once, in order
// and as it is in the file (a hole as zeros), and only the sectors that
// cannot be read are told as unreadable.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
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
  // The file holds bytes only before data_end (0: all of it): the rest is
  // a hole, to its end.
  uint64_t data_end = 0;
  // The file is cut to this size at the first read (0: never), as by
  // another program while the carve runs.
  uint64_t cut_to = 0;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

constexpr uint64_t kSize = uint64_t{64} * 1024;
constexpr uint64_t kMiB = uint64_t{1} << 20;

// clang-format off
const ReaderCase kCases[] = {
    {"Whole", kSize, kSize, 0, 0, {}},
    {"OneBadSector", kSize, kSize, 10000, 10001, {{9728, 512, EIO}}},
    {"BadSectorsAcrossAPage", kSize, kSize, 12000, 12400, {{11776, 512, EIO}, {12288, 512, EIO}}},
    {"ShorterThanItsSize", 60000, kSize, 0, 0, {{60000, kSize - 60000, 0}}},
    // The hole that ran to the file's end is no longer the file's: the
    // reads meet the end where it now lies.
    {"SparseAndCutShortWhileRead", 8 * kMiB, 8 * kMiB, 0, 0, {{3 * kMiB, 5 * kMiB, 0}}, kSize, 3 * kMiB},
    {"SparseAndCutInsideItsData", 8 * kMiB, 8 * kMiB, 0, 0, {{kSize / 2, 8 * kMiB - kSize / 2, 0}}, kSize, kSize / 2},
};
// clang-format on

// The disk with its faults, and the file cut short at the first read.
class CutAtFirstRead final : public FileIo {
 public:
  CutAtFirstRead(FaultyFileIo& faults, std::string path, uint64_t cut_to)
      : faults_(faults), path_(std::move(path)), cut_to_(cut_to) {}
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    Cut();
    return faults_.ReadAt(file, buffer, count, offset);
  }
  plat::IoResult ReadSectorsAt(plat::File& file, void* buffer, int64_t count,
                               uint64_t offset) override {
    Cut();
    return faults_.ReadSectorsAt(file, buffer, count, offset);
  }
  plat::IoResult Write(plat::File& file, const void* buffer,
                       int64_t count) override {
    return faults_.Write(file, buffer, count);
  }
  plat::CopyResult CopyRange(plat::File& to, plat::File& from, uint64_t offset,
                             int64_t count, uint8_t* buffer,
                             size_t buffer_size) override {
    return faults_.CopyRange(to, from, offset, count, buffer, buffer_size);
  }

 private:
  void Cut() {
    if (cut_to_ == 0) return;
    std::filesystem::resize_file(FsPath(path_), cut_to_);
    cut_to_ = 0;
  }
  FaultyFileIo& faults_;
  const std::string path_;
  uint64_t cut_to_;
};

class ImageReads : public testing::TestWithParam<ReaderCase> {};

TEST_P(ImageReads, GiveEveryReadableByteOnceAndOnlyTheBadSectorsAsUnreadable) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.path() + "disk.img";
  const uint64_t data_end = c.data_end != 0 ? c.data_end : c.file_size;
  Bytes bytes(c.file_size);
  for (size_t i = 0; i < data_end; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  WriteBytes(path, Bytes(bytes.begin(), bytes.begin() + int64_t(data_end)));
  std::filesystem::resize_file(FsPath(path), c.file_size);
  const uint64_t readable = c.cut_to != 0 ? c.cut_to : c.file_size;
  plat::File image;
  ASSERT_EQ(image.OpenImage(path), 0);
  FaultyFileIo faults;
  if (c.bad_to > c.bad_from)
    faults.FailReadsAt(c.bad_from, c.bad_to - c.bad_from, EIO);
  CutAtFirstRead io(faults, path, c.cut_to);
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
      ASSERT_LE(at, readable) << "nothing past the file's end is given";
      if (piece.kind == ImagePiece::Kind::kHole) {
        EXPECT_GE(piece.offset, data_end) << "a hole holds no data";
        continue;
      }
      ASSERT_EQ(piece.kind, ImagePiece::Kind::kBytes);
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
