// The carve's scan over bytes in memory: one case per shape that a disk
// image holds (a file between other bytes, at the image's end, cut by it,
// broken, inside another file's frame data, frames that follow no file
// header, both generations), each fed whole and in pieces of every awkward
// size; the same runs as a plain model of the rules (reference_carve.h) on
// random images; and the stretches that are zero or cannot be read, the
// limit on runs in hand, a stop and an abandon.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "recovery/carve/carve_scan.h"
#include "recovery/base/frame_scan.h"
#include "tests/fragment_builder.h"
#include "tests/reference_carve.h"

namespace frg::test {
namespace {

using Ended = ReferenceRun;

Ended Carved(uint64_t offset, uint64_t end, uint64_t frames, int32_t generation,
             RunEnd why = RunEnd::kChainEnds) {
  return {CarveKind::kCarved, offset, end, frames, generation, why};
}

Ended Orphan(uint64_t offset, uint64_t end, uint64_t frames, int32_t generation,
             RunEnd why = RunEnd::kChainEnds) {
  return {CarveKind::kOrphan, offset, end, frames, generation, why};
}

// Records what the scan tells, and holds it to its promises: a run grows
// by whole frames only after it started and before it ended.
class Recorder final : public CarveScanReporter {
 public:
  void RunStarted(const CarveRun& run) override {
    EXPECT_EQ(ends_.count(run.id), 0u);
    ends_[run.id] = run.end;
  }
  void RunGrew(const CarveRun& run) override {
    ASSERT_EQ(ends_.count(run.id), 1u);
    EXPECT_GT(run.end, ends_[run.id]);
    ends_[run.id] = run.end;
  }
  void RunEnded(const CarveRun& run, RunEnd why) override {
    ASSERT_EQ(ends_.count(run.id), 1u);
    EXPECT_EQ(run.end, ends_[run.id]);
    ends_.erase(run.id);
    ended.push_back(
        {run.kind, run.offset, run.end, run.frames, run.generation, why});
  }
  void HeaderPassedOver(uint64_t offset) override { passed.push_back(offset); }

  std::vector<Ended> ended;
  std::vector<uint64_t> passed;

 private:
  std::map<uint64_t, uint64_t> ends_;
};

// Feeds `image` to a scan as the carver does, `piece` bytes per read, the
// positions that wait fed again in front of the next read.
class Feeder {
 public:
  Feeder(const Bytes& image, Recorder& recorder)
      : image_(image), scan_(image.size(), recorder) {}

  CarveScan& scan() { return scan_; }

  // Reads on up to `until` (the image's end: the last read).
  void ReadUpTo(uint64_t until, size_t piece, bool last_before_gap = false) {
    while (read_at_ < until) {
      const size_t n = size_t(std::min<uint64_t>(piece, until - read_at_));
      held_.insert(held_.end(), image_.begin() + long(read_at_),
                   image_.begin() + long(read_at_ + n));
      read_at_ += n;
      const bool last =
          read_at_ == image_.size() || (last_before_gap && read_at_ == until);
      Scan(last);
    }
  }
  void SkipUnreadable(uint64_t until) {
    scan_.SkipUnreadable(until);
    held_.clear();
    read_at_ = until;
  }
  void Finish() { scan_.Finish(); }

 private:
  void Scan(bool last) {
    const uint64_t base = scan_.position();
    scan_.Scan(held_.data(), held_.size(), last);
    held_.erase(held_.begin(), held_.begin() + long(scan_.position() - base));
  }

  const Bytes& image_;
  CarveScan scan_;
  Bytes held_;
  uint64_t read_at_ = 0;
};

std::vector<Ended> Carve(const Bytes& image, size_t piece) {
  Recorder recorder;
  Feeder feeder(image, recorder);
  feeder.ReadUpTo(image.size(), piece);
  EXPECT_EQ(feeder.scan().position(), image.size());
  feeder.Finish();
  EXPECT_TRUE(recorder.passed.empty());
  return recorder.ended;
}

// ---------------------------------------------------------------------------
// The shapes

// A short frame whose data are `data`.
Bytes ShortFrameHolding(const Bytes& data) {
  Bytes frame = ShortFrame(0);
  PutWord(frame, kShortDataSizeOffset, uint32_t(data.size()));
  FixCheckWord(frame, 0, kShortCheckOffset);
  return Concat({frame, data});
}

// A short frame header whose data size is above the limit.
Bytes OversizedHeader() {
  Bytes header = ShortFrame(0);
  PutWord(header, kShortDataSizeOffset, MaxFrameData + 1);
  FixCheckWord(header, 0, kShortCheckOffset);
  return header;
}

// The signature with a check that fails, and bytes behind it.
Bytes BadFrameHeader() {
  Bytes header = ShortFrame(20);
  header[kShortCheckOffset] ^= 1;
  return header;
}

struct ShapeCase {
  const char* name;
  Bytes image;
  std::vector<Ended> expected;
};

std::vector<ShapeCase> Shapes() {
  std::vector<ShapeCase> cases;
  const Bytes s10 = ShortFrame(10), s20 = ShortFrame(20), s30 = ShortFrame(30);
  cases.push_back(
      {"FileBetweenOtherBytes",
       Concat({Filler(100), FileHeader(1), s10, s20, s30, Filler(200)}),
       {Carved(100, 100 + 56 + 46 + 56 + 66, 3, 1)}});
  cases.push_back({"FileToTheImagesEnd",
                   Concat({FileHeader(1), s10, ShortFrame(5)}),
                   {Carved(0, 56 + 46 + 41, 2, 1, RunEnd::kImageEnds)}});
  // The last frame is shorter than a frame header's probe: its missing
  // bytes are zeros, which cannot make its check word correct.
  cases.push_back({"LastFrameShorterThanAProbe",
                   Concat({FileHeader(1), ShortFrame(3), ShortFrame(2)}),
                   {Carved(0, 56 + 39 + 38, 2, 1, RunEnd::kImageEnds)}});
  cases.push_back({"ImageEndsInsideAFrame",
                   Concat({FileHeader(1), s10, Slice(ShortFrame(100), 0, 60)}),
                   {Carved(0, 56 + 46, 1, 1)}});
  cases.push_back({"HeaderAloneBeforeOtherBytes",
                   Concat({Filler(7), FileHeader(3), Filler(100)}),
                   {Carved(7, 63, 0, 3)}});
  {
    const Bytes z10 = SizedFrame(40, 10), z20 = SizedFrame(40, 20),
                z5 = SizedFrame(44, 5);
    const uint64_t orphan_at = 56 + 50 + 56 + 100;
    cases.push_back(
        {"BrokenChainLeavesAnOrphanRun",
         Concat({FileHeader(3), z10, BadFrameHeader(), Filler(100), z20, z5,
                 Filler(10)}),
         {Carved(0, 106, 1, 3), Orphan(orphan_at, orphan_at + 60 + 49, 2, 3)}});
  }
  cases.push_back({"NegativeKindTakesTheFirstFramesGeneration",
                   Concat({FileHeader(-1), SizedFrame(48, 10),
                           SizedFrame(36, 5), Filler(60)}),
                   {Carved(0, 56 + 58 + 41, 2, 3)}});
  cases.push_back({"NegativeKindWithoutAFrame",
                   Concat({FileHeader(-1), Filler(60)}),
                   {Carved(0, 56, 0, kFormatUnknown)}});
  cases.push_back({"KindAboveThreeIsSized",
                   Concat({FileHeader(7), SizedFrame(44, 10), Filler(60)}),
                   {Carved(0, 56 + 54, 1, 3)}});
  {
    const Bytes inner = Concat({FileHeader(3), SizedFrame(40, 8)});
    const Bytes outer_frame =
        ShortFrameHolding(Concat({Filler(10), inner, Filler(10)}));
    const uint64_t outer_end = 56 + outer_frame.size() + 40;
    cases.push_back(
        {"FileInsideAnotherFilesFrameData",
         Concat({FileHeader(1), outer_frame, ShortFrame(4), Filler(30)}),
         {Carved(56 + 36 + 10, 56 + 36 + 10 + 104, 1, 3),
          Carved(0, outer_end, 2, 1)}});
  }
  cases.push_back(
      {"SignatureInsideATakenFrameIsNoOrphan",
       Concat({FileHeader(1), ShortFrameHolding(ShortFrame(4)), Filler(50)}),
       {Carved(0, 56 + 36 + 40, 1, 1)}});
  {
    const Bytes frame = ShortFrameHolding(
        Concat({Filler(4), FileHeader(1), ShortFrame(3), Filler(4)}));
    cases.push_back({"FileInsideAnOrphanFrame",
                     Concat({Filler(5), frame, Filler(50)}),
                     {Carved(5 + 36 + 4, 5 + 36 + 4 + 56 + 39, 1, 1),
                      Orphan(5, 5 + frame.size(), 1, 1)}});
  }
  cases.push_back({"OrphanRunsOfBothGenerations",
                   Concat({s10, s20, Filler(8), SizedFrame(40, 10),
                           SizedFrame(44, 3), Filler(50)}),
                   {Orphan(0, 102, 2, 1), Orphan(110, 110 + 50 + 47, 2, 3)}});
  cases.push_back({"OversizedFrameEndsTheChain",
                   Concat({FileHeader(1), ShortFrame(5), OversizedHeader(),
                           Filler(100), ShortFrame(7), Filler(9)}),
                   {Carved(0, 97, 1, 1), Orphan(233, 276, 1, 1)}});
  cases.push_back(
      {"FrameOfTheLimitIsTaken",
       Concat({FileHeader(1), ShortFrame(MaxFrameData)}),
       {Carved(0, 56 + 36 + MaxFrameData, 1, 1, RunEnd::kImageEnds)}});
  return cases;
}

// Made once per test program and handed round by index (gtest copies its
// parameters; an image here is a megabyte).
const std::vector<ShapeCase>& AllShapes() {
  static const std::vector<ShapeCase> cases = Shapes();
  return cases;
}

class CarveShapes : public testing::TestWithParam<size_t> {};

TEST_P(CarveShapes, FoundInEveryPieceSize) {
  const ShapeCase& c = AllShapes()[GetParam()];
  EXPECT_EQ(ReferenceCarve(c.image), c.expected) << "the model";
  for (size_t piece : {size_t(1), size_t(7), size_t(55), size_t(56), size_t(57),
                       size_t(4096), c.image.size()}) {
    // Pieces of a few bytes over a megabyte prove nothing more.
    if (piece < kCarveWindow && c.image.size() > 65536) continue;
    EXPECT_EQ(Carve(c.image, piece), c.expected) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CarveShapes,
                         testing::Range(size_t{0}, AllShapes().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(AllShapes()[info.param].name);
                         });

// Random images of whole and broken files, frames, headers and filler,
// each carved in random pieces, against the plain model.
TEST(CarveScan, SameAsThePlainModelOnRandomImages) {
  std::mt19937_64 rng(20240607);
  auto draw = [&](uint64_t n) { return rng() % n; };
  for (int round = 0; round < 150; ++round) {
    Bytes image;
    const int parts = 1 + int(draw(30));
    for (int i = 0; i < parts; ++i) {
      switch (draw(8)) {
        case 0:
          image = Concat({image, FileHeader(int32_t(draw(5)) - 1)});
          break;
        case 1:
          image = Concat({image, ShortFrame(uint32_t(draw(300)))});
          break;
        case 2:
          image = Concat({image, SizedFrame(uint32_t(36 + 4 * draw(4)),
                                            uint32_t(draw(300)))});
          break;
        case 3:
          image = Concat({image, Filler(draw(120))});
          break;
        case 4:
          image = Concat({image, BadFrameHeader()});
          break;
        case 5:
          image = Concat({image, Bytes(draw(64), 0)});
          break;
        case 6:
          image = Concat({image, OversizedHeader()});
          break;
        default: {
          // A cut: the image or the part ends early.
          const Bytes frame = ShortFrame(uint32_t(draw(200)));
          image = Concat({image, Slice(frame, 0, size_t(draw(frame.size())))});
        }
      }
    }
    const std::vector<Ended> expected = ReferenceCarve(image);
    const size_t piece = 1 + size_t(draw(200));
    ASSERT_EQ(Carve(image, piece), expected)
        << "round " << round << ", pieces of " << piece;
  }
}

// ---------------------------------------------------------------------------
// Stretches that are zero or cannot be read

TEST(CarveScan, UnreadableBytesEndTheRunsInHandAtTheirLastWholeFrame) {
  const Bytes frame = ShortFrame(100);
  const Bytes image =
      Concat({FileHeader(1), frame, frame, frame, frame, Filler(20)});
  // The second frame can be read up to its middle; the fourth is whole.
  const uint64_t gap_at = 56 + 136 + 60;
  const uint64_t gap_to = 56 + 3 * 136;
  Recorder recorder;
  Feeder feeder(image, recorder);
  feeder.ReadUpTo(gap_at, 64, /*last_before_gap=*/true);
  feeder.SkipUnreadable(gap_to);
  feeder.ReadUpTo(image.size(), 64);
  feeder.Finish();
  const std::vector<Ended> expected = {
      Carved(0, 56 + 136, 1, 1, RunEnd::kUnreadable),
      Orphan(gap_to, gap_to + 136, 1, 1)};
  EXPECT_EQ(recorder.ended, expected);
}

TEST(CarveScan, AFrameThatEndsWhereTheUnreadableBytesBeginIsKept) {
  const Bytes image = Concat({FileHeader(1), ShortFrame(100), ShortFrame(9)});
  Recorder recorder;
  Feeder feeder(image, recorder);
  feeder.ReadUpTo(56 + 136, 50, /*last_before_gap=*/true);
  feeder.SkipUnreadable(image.size());
  feeder.Finish();
  const std::vector<Ended> expected = {
      Carved(0, 56 + 136, 1, 1, RunEnd::kUnreadable)};
  EXPECT_EQ(recorder.ended, expected);
}

// A hole's zeros: a chain whose next header would lie there ends; one
// whose frame reaches over them goes on.
TEST(CarveScan, ZerosEndOnlyTheRunsWhoseNextHeaderLiesThere) {
  const Bytes outer = ShortFrameHolding(Bytes(4000, 0));
  const Bytes image = Concat({FileHeader(1), ShortFrame(10), Bytes(3000, 0),
                              FileHeader(1), outer, ShortFrame(2), Filler(30)});
  const uint64_t second = 56 + 46 + 3000;
  Recorder recorder;
  CarveScan scan(image.size(), recorder);
  // As the carver does: the first window of the zeros is read, the rest
  // skipped.
  scan.Scan(image.data(), 56 + 46 + kCarveWindow, false);
  scan.SkipZeros(second);
  scan.Scan(image.data() + second, 56 + 36 + 1000, false);
  scan.SkipZeros(second + 56 + 36 + 4000);
  const uint64_t at = scan.position();
  scan.Scan(image.data() + at, image.size() - at, true);
  scan.Finish();
  const std::vector<Ended> expected = {
      Carved(0, 102, 1, 1),
      Carved(second, second + 56 + outer.size() + 38, 2, 1)};
  EXPECT_EQ(recorder.ended, expected);
}

// ---------------------------------------------------------------------------
// Runs in hand, a stop, an abandon

TEST(CarveScan, AFileHeaderInsideTooManyRunsInHandIsPassedOver) {
  Bytes nest = Concat({FileHeader(1), ShortFrame(1)});
  for (size_t level = 1; level <= kMaxRunsInHand; ++level)
    nest = Concat({FileHeader(1),
                   ShortFrameHolding(Concat({Filler(1), nest, Filler(1)}))});
  Recorder recorder;
  CarveScan scan(nest.size(), recorder);
  scan.Scan(nest.data(), nest.size(), true);
  scan.Finish();
  EXPECT_EQ(recorder.ended.size(), kMaxRunsInHand);
  const uint64_t innermost = kMaxRunsInHand * (56 + 36 + 1);
  EXPECT_EQ(recorder.passed, std::vector<uint64_t>{innermost});
}

TEST(CarveScan, AStopFinishesTheRunsInHandAndStartsNoOther) {
  const Bytes image = Concat({FileHeader(1), ShortFrame(50), ShortFrame(50),
                              Filler(10), FileHeader(1), ShortFrame(5)});
  Recorder recorder;
  CarveScan scan(image.size(), recorder);
  scan.Scan(image.data(), 100, false);
  scan.StopStarting();
  EXPECT_EQ(scan.runs_in_hand(), 1u);
  const uint64_t at = scan.position();
  scan.Scan(image.data() + at, image.size() - at, true);
  scan.Finish();
  const std::vector<Ended> expected = {Carved(0, 56 + 172, 2, 1)};
  EXPECT_EQ(recorder.ended, expected);
}

TEST(CarveScan, AnAbandonDropsTheRunsInHand) {
  const Bytes image = Concat({FileHeader(1), ShortFrame(50), ShortFrame(50)});
  Recorder recorder;
  CarveScan scan(image.size(), recorder);
  scan.Scan(image.data(), 150, false);
  scan.Abandon();
  ASSERT_EQ(recorder.ended.size(), 1u);
  // The first frame was not yet read whole.
  EXPECT_EQ(recorder.ended[0], Carved(0, 56, 0, 1, RunEnd::kDropped));
}

}  // namespace
}  // namespace frg::test
