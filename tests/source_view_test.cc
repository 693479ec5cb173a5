// The salvage's read-ahead view: ranges across chunk boundaries, fetches
// larger than a chunk, a file that shrank under it, and jumps of one length
// read ahead from the cache.
#include "recovery/repair/source_view.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace frg::test {
namespace {

class SourceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_.resize(10000);
    for (size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = uint8_t(i * 7 + i / 251);
    WriteBytes(tmp_.path() + "f", bytes_);
    ASSERT_EQ(file_.OpenRead(tmp_.path() + "f"), 0);
  }
  void ExpectBytes(const uint8_t* got, uint64_t offset, size_t size) {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Bytes(got, got + size),
              Bytes(bytes_.begin() + long(offset),
                    bytes_.begin() + long(offset + size)));
  }
  TempDir tmp_;
  Bytes bytes_;
  plat::File file_;
  Bytes buffer_ = Bytes(4096);
  static constexpr SourceView::Chunks kChunks{500, 2000};
};

TEST_F(SourceViewTest, ForwardFetchesAcrossChunks) {
  SourceView view(file_, FileIo::Real(), bytes_.size(), buffer_.data(),
                  buffer_.size(), kChunks);
  struct Case {
    uint64_t offset;
    size_t need;
  };
  // Within a chunk, straddling a chunk's end, larger than a chunk, up to
  // the last byte, and a jump forward past what is held.
  for (Case c : {Case{0, 48}, Case{900, 200}, Case{1000, 3000}, Case{3990, 48},
                 Case{7000, 100}, Case{9952, 48}}) {
    const ViewBytes got = view.Fetch(c.offset, c.need);
    ExpectBytes(got.data, c.offset, c.need);
    EXPECT_GE(got.held, c.need);
    EXPECT_LE(c.offset + got.held, bytes_.size());
    EXPECT_TRUE(view.Holds(c.offset, c.need));
  }
}

TEST_F(SourceViewTest, ShrunkFileFailsTheFetch) {
  SourceView view(file_, FileIo::Real(), bytes_.size(), buffer_.data(),
                  buffer_.size(), kChunks);
  ASSERT_NE(view.Fetch(0, 100).data, nullptr);
  ResizeFile(tmp_.path() + "f", 5000);
  const ViewBytes got = view.Fetch(4990, 100);
  EXPECT_EQ(got.data, nullptr);
  EXPECT_EQ(got.error, 0);  // short, not an error of the system
}

// The real disk, counting the reads that go to the system one by one.
class CountingFileIo final : public FileIo {
 public:
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    ++reads;
    return FileIo::Real().ReadAt(file, buffer, count, offset);
  }
  plat::IoResult Write(plat::File& file, const void* buffer,
                       int64_t count) override {
    return FileIo::Real().Write(file, buffer, count);
  }
  plat::CopyResult CopyRange(plat::File& to, plat::File& from, uint64_t offset,
                             int64_t count, uint8_t* buffer,
                             size_t buffer_size) override {
    return FileIo::Real().CopyRange(to, from, offset, count, buffer,
                                    buffer_size);
  }
  void ReadCachedPieces(plat::File& file,
                        std::span<plat::CachedPiece> pieces) override {
    FileIo::Real().ReadCachedPieces(file, pieces);
  }
  int reads = 0;
};

// Fetches after jumps, as a walk from frame header to frame header makes
// them: runs of one length, a length that changes, a fetch larger than a
// header at a jump's end and one that is no jump's end.  Each gets the
// file's own bytes, however the view came by them; a long run of one
// length goes to the system in few reads where it can read from its
// cache.
TEST_F(SourceViewTest, JumpsOfOneLengthGetTheFilesBytes) {
  bytes_.resize(300000);
  for (size_t i = 0; i < bytes_.size(); ++i)
    bytes_[i] = uint8_t(i * 7 + i / 251);
  WriteBytes(tmp_.path() + "g", bytes_);
  plat::File file;
  ASSERT_EQ(file.OpenRead(tmp_.path() + "g"), 0);
  CountingFileIo disk;
  SourceView view(file, disk, bytes_.size(), buffer_.data(), buffer_.size(),
                  SourceView::Chunks{48, 2000});
  struct Fetch {
    uint64_t offset;
    size_t need;
  };
  std::vector<Fetch> fetches;
  for (uint64_t at = 0; at < 200000; at += 1000) fetches.push_back({at, 48});
  const size_t one_length = fetches.size();
  for (uint64_t at = 200000; at < 230000; at += 1500)
    fetches.push_back({at, 48});
  fetches.push_back({230000 + 1500, 3000});  // a window where a header was
  for (uint64_t at = 240000; at < 250000; at += 1000)
    fetches.push_back({at, 48});
  fetches.push_back({250000 + 999, 48});  // one short of the next jump's end
  for (uint64_t at = 252000; at + 48 <= bytes_.size(); at += 1000)
    fetches.push_back({at, 48});
  for (size_t i = 0; i < fetches.size(); ++i) {
    SCOPED_TRACE(fetches[i].offset);
    const ViewBytes got = view.Fetch(fetches[i].offset, fetches[i].need);
    ExpectBytes(got.data, fetches[i].offset, fetches[i].need);
    EXPECT_GE(got.held, fetches[i].need);
    EXPECT_LE(fetches[i].offset + got.held, bytes_.size());
    if (i + 1 == one_length) {
      uint8_t probe[48];
      plat::CachedPiece piece{0, probe, 48, 0};
      file.ReadCachedPieces(std::span(&piece, 1));
      // Where the system reads from its cache: one read for each batch of
      // guesses and the two that find the length.
      if (piece.got == 48) {
        EXPECT_LE(disk.reads, 12);
      }
    }
  }
}

}  // namespace
}  // namespace frg::test
