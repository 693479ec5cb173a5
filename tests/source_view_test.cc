// The salvage's read-ahead view: ranges across chunk boundaries, fetches
// larger than a chunk, and a file that shrank under it.
#include "recovery/source_view.h"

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
  SourceView view(file_, Disk::Real(), bytes_.size(), buffer_.data(), buffer_.size(),
                  kChunks);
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
  SourceView view(file_, Disk::Real(), bytes_.size(), buffer_.data(), buffer_.size(),
                  kChunks);
  ASSERT_NE(view.Fetch(0, 100).data, nullptr);
  ResizeFile(tmp_.path() + "f", 5000);
  const ViewBytes got = view.Fetch(4990, 100);
  EXPECT_EQ(got.data, nullptr);
  EXPECT_EQ(got.error, 0);  // short, not an error of the system
}

}  // namespace
}  // namespace frg::test
