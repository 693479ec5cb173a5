// The carve's other ways of running, each held against a whole carve of
// the same forged image (files nested in others, files cut in two, orphan
// runs of both generations): an audit reports the same files and writes
// nothing; two ranges that meet carve every file of the whole, and besides
// only the orphan tails of files begun before the second; a carve stopped
// at any point and resumed from where it said leaves what the whole
// leaves; and a stream read forward in pieces of any size gives what the
// file gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "recovery/base/file_io.h"
#include "recovery/carve/image_carver.h"
#include "tests/carve_fixture.h"
#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg::test {
namespace {

using forge::ExpectedRun;
using forge::Placement;

// A pipe that hands over at most `piece` bytes at a time.
class PiecesOfAStream final : public PassingFileIo {
 public:
  explicit PiecesOfAStream(int64_t piece) : piece_(piece) {}
  plat::IoResult ReadNext(plat::File& file, void* buffer, int64_t count,
                          plat::Wakeup* wake) override {
    return Real().ReadNext(file, buffer, std::min(count, piece_), wake);
  }

 private:
  const int64_t piece_;
};

// What the reporter was told of each file, without the destination's path.
std::vector<std::string> Told(const Carve& carve) {
  std::vector<std::string> lines;
  for (const CarvedFile& file : carve.seen.files)
    lines.push_back(file.message + " @" + std::to_string(file.offset) + "+" +
                    std::to_string(file.length) + " g" +
                    std::to_string(file.generation));
  return lines;
}

// Offsets worth cutting at: inside a carved file, inside an orphan run,
// at a file nested in another (and a byte before it), and the middle.
std::vector<uint64_t> CutPoints(const forge::ImageManifest& manifest) {
  std::vector<uint64_t> cuts = {manifest.size / 2};
  const ExpectedRun* carved = nullptr;
  const ExpectedRun* orphan = nullptr;
  for (const ExpectedRun& run : manifest.runs) {
    if (!run.orphan && carved == nullptr && run.length > 8192) carved = &run;
    if (run.orphan && orphan == nullptr && run.length > 512) orphan = &run;
    for (const ExpectedRun& outer : manifest.runs) {
      if (&outer != &run && outer.offset < run.offset &&
          run.offset < outer.offset + outer.length && cuts.size() < 4) {
        cuts.push_back(run.offset);
        cuts.push_back(run.offset - 1);
      }
    }
  }
  if (carved != nullptr) cuts.push_back(carved->offset + carved->length / 2);
  if (orphan != nullptr) cuts.push_back(orphan->offset + orphan->length / 2);
  return cuts;
}

class CarveModes : public ImageCarveTest {
 protected:
  void SetUp() override {
    ImageCarveTest::SetUp();
    ASSERT_EQ(Written(whole_, image_->dest), image_->manifest.runs);
  }
};

TEST_P(CarveModes, AnAuditReportsWhatTheCarveWritesAndWritesNothing) {
  CarveControl control;
  control.audit = true;
  const std::string dest = Dest("audit");
  const Carve audit = CarveWith(image_->path, dest, control);
  EXPECT_TRUE(audit.outcome.completed);
  EXPECT_EQ(Told(audit), Told(whole_));
  EXPECT_EQ(audit.outcome.carved, whole_.outcome.carved);
  EXPECT_EQ(audit.outcome.orphans, whole_.outcome.orphans);
  EXPECT_EQ(audit.outcome.bytes_scanned, image_->manifest.size);
  EXPECT_FALSE(PathExists(dest));
}

TEST_P(CarveModes, RangesThatMeetCarveEveryFileOfTheWhole) {
  const std::map<std::string, Bytes> whole(whole_contents_.begin(),
                                           whole_contents_.end());
  for (const uint64_t cut : CutPoints(image_->manifest)) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    CarveControl first, second;
    first.to = cut;
    second.from = cut;
    const std::string dest = Dest("range-" + std::to_string(cut));
    const Carve before = CarveWith(image_->path, dest, first);
    const Carve after = CarveWith(image_->path, dest, second);
    EXPECT_TRUE(before.outcome.completed);
    EXPECT_TRUE(after.outcome.completed);
    EXPECT_EQ(after.outcome.bytes_scanned, image_->manifest.size - cut);
    for (const CarvedFile& file : before.seen.files)
      EXPECT_LT(file.offset, cut);
    for (const CarvedFile& file : after.seen.files) EXPECT_GE(file.offset, cut);
    // Every file of the whole, byte for byte.
    std::map<std::string, Bytes> both;
    for (auto& [name, bytes] : Contents(dest)) both[name] = bytes;
    for (const auto& [name, bytes] : whole) {
      ASSERT_TRUE(both.count(name)) << name;
      EXPECT_EQ(both[name], bytes) << name;
    }
    // Besides them only orphan tails: runs behind the cut inside a file of
    // the whole that began before it.
    for (const CarvedFile& file : after.seen.files) {
      if (whole.count(NativePath(file.path))) continue;
      EXPECT_EQ(file.kind, CarveKind::kOrphan) << file.path;
      const bool in_a_file_across_the_cut = std::any_of(
          image_->manifest.runs.begin(), image_->manifest.runs.end(),
          [&](const ExpectedRun& run) {
            return run.offset < cut && file.offset < run.offset + run.length;
          });
      EXPECT_TRUE(in_a_file_across_the_cut) << file.path;
    }
  }
}

TEST_P(CarveModes, AStoppedCarveResumedLeavesWhatTheWholeLeaves) {
  const uint64_t size = image_->manifest.size;
  std::vector<uint64_t> stops = {1, size / 10, size / 2, size - size / 10};
  for (const uint64_t cut : CutPoints(image_->manifest)) stops.push_back(cut);
  for (const uint64_t stop_at : stops) StopAndResume(stop_at, CarveControl{});
}

TEST_P(CarveModes, AStreamGivesWhatTheFileGives) {
  for (const int64_t piece :
       {int64_t{1000}, int64_t{65536 + 7}, int64_t{kStreamReadArea}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    PiecesOfAStream io(piece);
    CarveControl control;
    control.io = &io;
    control.stream = true;
    const std::string dest = Dest("stream-" + std::to_string(piece));
    const Carve stream = CarveWith(image_->path, dest, control);
    EXPECT_TRUE(stream.outcome.completed);
    EXPECT_EQ(stream.image_size, image_->manifest.size);
    EXPECT_EQ(stream.outcome.bytes_scanned, image_->manifest.size);
    EXPECT_EQ(Told(stream), Told(whole_));
    EXPECT_EQ(Contents(dest), whole_contents_);
  }
  // A range of a stream: the bytes before it are read and passed over.
  const uint64_t from = image_->manifest.size / 3;
  const uint64_t to = 2 * from;
  CarveControl file_range, stream_range;
  file_range.from = stream_range.from = from;
  file_range.to = stream_range.to = to;
  stream_range.stream = true;
  const Carve by_file = CarveWith(image_->path, Dest("file-range"), file_range);
  const Carve by_stream =
      CarveWith(image_->path, Dest("stream-range"), stream_range);
  EXPECT_EQ(Told(by_stream), Told(by_file));
  EXPECT_EQ(Contents(Dest("stream-range")), Contents(Dest("file-range")));
}

INSTANTIATE_TEST_SUITE_P(Images, CarveModes,
                         testing::ValuesIn(PlacementImages()),
                         [](const testing::TestParamInfo<NamedImage>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace frg::test
