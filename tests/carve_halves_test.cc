// The carve in two halves, held against the carve on one thread of the
// same image: with the middle placed inside a frame header, inside a file
// nested in another, inside an orphan run, on a run's edge and at the
// middle of the image, and with grids of meeting points fine and coarse,
// the files, the orphan runs, what the reporter is told and in what order,
// and the counts are those of one thread.  So are a range, an audit, a
// stop resumed, unreadable sectors on either side, and a second half that
// may hold only a few findings; a stream is carved on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "recovery/base/fragment_format.h"
#include "recovery/carve/carve_halves.h"
#include "tests/carve_fixture.h"
#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg::test {
namespace {

using forge::ExpectedRun;
using forge::Placement;

// The images of every placement, and one whose files lie between
// stretches of zeros (holes of a sparse file, where the file system has
// them).
std::vector<NamedImage> HalvesImages() {
  std::vector<NamedImage> images = PlacementImages();
  forge::ImageRecipe zeros = Recipe(24, 12 << 20, 6, {{Placement::kWhole}});
  zeros.filler = forge::FillerKind::kZero;
  images.push_back({"ZerosBetweenFiles", zeros});
  return images;
}

// Everything a carve told, in order, and its counts.
std::vector<std::string> Told(const Carve& carve) {
  std::vector<std::string> lines;
  for (const CarvedFile& file : carve.seen.files)
    lines.push_back(file.message + " @" + std::to_string(file.offset) + "+" +
                    std::to_string(file.length) + " g" +
                    std::to_string(file.generation));
  for (const Unreadable& stretch : carve.seen.unreadable)
    lines.push_back("unreadable " + std::to_string(stretch.offset) + "+" +
                    std::to_string(stretch.length) + " e" +
                    std::to_string(stretch.error));
  for (const uint64_t offset : carve.seen.passed)
    lines.push_back("passed over " + std::to_string(offset));
  const CarveOutcome& o = carve.outcome;
  lines.push_back("carved " + std::to_string(o.carved) + " orphans " +
                  std::to_string(o.orphans) + " failed " +
                  std::to_string(o.failed) + " passed " +
                  std::to_string(o.passed_over) + " scanned " +
                  std::to_string(o.bytes_scanned) + " unreadable " +
                  std::to_string(o.bytes_unreadable) + " completed " +
                  std::to_string(o.completed));
  return lines;
}

// Middles worth splitting at: the image's middle, and for the first run of
// each kind, inside its first frame header, inside its data, on its end,
// and at a file nested in another (inside its header and a byte before).
std::vector<uint64_t> Middles(const forge::ImageManifest& manifest) {
  std::vector<uint64_t> middles = {manifest.size / 2};
  bool carved = false, orphan = false, nested = false;
  for (const ExpectedRun& run : manifest.runs) {
    const uint64_t first_frame =
        run.offset + (run.orphan ? 0 : kFragmentHeaderSize);
    if (run.length > 8192 && !(run.orphan ? orphan : carved)) {
      (run.orphan ? orphan : carved) = true;
      middles.push_back(first_frame + 20);
      middles.push_back(run.offset + run.length / 2);
      middles.push_back(run.offset + run.length);
    }
    for (const ExpectedRun& outer : manifest.runs) {
      if (!nested && &outer != &run && outer.offset < run.offset &&
          run.offset < outer.offset + outer.length) {
        nested = true;
        middles.push_back(run.offset - 1);
        middles.push_back(run.offset + 30);
      }
    }
  }
  return middles;
}

// A disk with bad sectors, the same whichever thread reads: a read that
// reaches one gives the bytes before it and fails.
class BadSectors final : public PassingFileIo {
 public:
  explicit BadSectors(std::vector<uint64_t> sectors)
      : sectors_(std::move(sectors)) {}
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    for (const uint64_t sector : sectors_) {
      if (sector + 512 > offset && sector < offset + uint64_t(count)) {
        if (sector <= offset) return {0, EIO};
        const plat::IoResult got =
            Real().ReadAt(file, buffer, int64_t(sector - offset), offset);
        return got.count < int64_t(sector - offset)
                   ? got
                   : plat::IoResult{got.count, EIO};
      }
    }
    return Real().ReadAt(file, buffer, count, offset);
  }
  plat::IoResult ReadSectorsAt(plat::File& file, void* buffer, int64_t count,
                               uint64_t offset) override {
    return ReadAt(file, buffer, count, offset);
  }

 private:
  const std::vector<uint64_t> sectors_;
};

class CarveHalves : public ImageCarveTest {
 protected:
  // Carves as `control` says, on one thread and in halves split at
  // `middle`, each into a destination of its own: both must leave and tell
  // the same.  True when the halves met.
  // The first half waits until the second has read up to `until` (by
  // default the range's end).
  bool SameInHalves(CarveControl control, uint64_t middle, uint64_t grid,
                    const std::string& name, uint64_t until = UINT64_MAX) {
    const Carve one = CarveWith(image_->path, Dest(name + "-one"), control);
    std::atomic<uint64_t> scanned{0};
    SecondHalfAhead ahead(
        middle, std::min({until, control.to, image_->manifest.size}),
        [&] { return scanned.load(); }, *control.io);
    control.io = &ahead;
    control.scanned = &scanned;
    control.middle = middle;
    control.meet_grid = grid;
    const Carve two = CarveWith(image_->path, Dest(name + "-two"), control);
    EXPECT_EQ(Told(two), Told(one));
    if (!control.audit) {
      EXPECT_EQ(Contents(Dest(name + "-two")), Contents(Dest(name + "-one")));
    }
    EXPECT_EQ(two.outcome.resume_from, one.outcome.resume_from);
    return two.met_at != 0;
  }
};

TEST_P(CarveHalves, EveryMiddleLeavesWhatOneThreadLeaves) {
  for (const uint64_t middle : Middles(image_->manifest)) {
    for (const uint64_t grid : {uint64_t{512}, uint64_t{1} << 20}) {
      SCOPED_TRACE("middle " + std::to_string(middle) + ", grid " +
                   std::to_string(grid));
      std::atomic<uint64_t> scanned{0};
      SecondHalfAhead io(middle, image_->manifest.size,
                         [&] { return scanned.load(); });
      CarveControl control;
      control.io = &io;
      control.scanned = &scanned;
      control.middle = middle;
      control.meet_grid = grid;
      const std::string dest =
          Dest("m" + std::to_string(middle) + "-" + std::to_string(grid));
      const Carve two = CarveWith(image_->path, dest, control);
      EXPECT_EQ(Told(two), Told(whole_));
      EXPECT_EQ(Contents(dest), whole_contents_);
      // Files lie apart in these images: a fine grid has a point where
      // both halves stand quiet.
      if (grid == 512) {
        EXPECT_GE(two.met_at, middle);
      }
    }
  }
}

// The same without holding either half back: they meet or not as the
// threads run, and leave the same.
TEST_P(CarveHalves, AsTheThreadsRunTheyLeaveWhatOneThreadLeaves) {
  for (const uint64_t middle : Middles(image_->manifest)) {
    SCOPED_TRACE("middle " + std::to_string(middle));
    CarveControl control;
    control.middle = middle;
    control.meet_grid = 4096;
    const std::string dest = Dest("r" + std::to_string(middle));
    const Carve two = CarveWith(image_->path, dest, control);
    EXPECT_EQ(Told(two), Told(whole_));
    EXPECT_EQ(Contents(dest), whole_contents_);
  }
}

// A stop that comes once the second half has scanned to the end and the
// halves have met finds nothing left to do: the carve is whole, as one
// thread's is when the stop comes after its scan, and says so (no resume
// point at the image's end, which a resume would refuse).
TEST_P(CarveHalves, AStopAfterTheHalvesMetAndScannedAllLeavesAWholeCarve) {
  const uint64_t size = image_->manifest.size;
  std::atomic<int32_t> stop{0};
  std::atomic<uint64_t> scanned{0};
  SecondHalfAhead ahead(size / 3, size, [&] { return scanned.load(); });
  CarveControl control;
  control.io = &ahead;
  control.scanned = &scanned;
  control.stop = &stop;
  control.middle = size / 3;
  control.meet_grid = 4096;
  // The second half tells its findings only once the halves have met.
  const std::thread::id test_thread = std::this_thread::get_id();
  const std::string dest = Dest("late-stop");
  const Carve two =
      CarveWith(image_->path, dest, control, [&](const CarvedFile&) {
        if (std::this_thread::get_id() != test_thread) stop = 1;
      });
  ASSERT_NE(two.met_at, 0u);
  ASSERT_EQ(stop.load(), 1);
  EXPECT_TRUE(two.outcome.completed);
  EXPECT_EQ(Told(two), Told(whole_));
  EXPECT_EQ(Contents(dest), whole_contents_);
}

// A disk that notes, at each read, how many more files the process may
// open: the fewest seen.
class OpenFilesSeen final : public PassingFileIo {
 public:
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    const size_t left = plat::OpenFilesLeft();
    size_t seen = fewest_.load();
    while (left < seen && !fewest_.compare_exchange_weak(seen, left)) {
    }
    return Real().ReadAt(file, buffer, count, offset);
  }
  size_t fewest() const { return fewest_.load(); }

 private:
  std::atomic<size_t> fewest_{SIZE_MAX};
};

// Two halves hold no more files open than one thread at any read: the
// second half opens nothing before the halves meet, and is handed the
// first half's destination there (under a low limit on open files, a
// carve that one thread makes whole must be whole on two).
TEST_P(CarveHalves, TwoHalvesHoldNoMoreOpenFilesThanOneThread) {
#ifdef _WIN32
  GTEST_SKIP() << "the open files are counted on POSIX systems";
#else
  const uint64_t size = image_->manifest.size;
  OpenFilesSeen one_disk;
  CarveControl one;
  one.io = &one_disk;
  CarveWith(image_->path, Dest("files-one"), one);

  OpenFilesSeen two_disk;
  std::atomic<uint64_t> scanned{0};
  SecondHalfAhead ahead(
      size / 3, size, [&] { return scanned.load(); }, two_disk);
  CarveControl two;
  two.io = &ahead;
  two.scanned = &scanned;
  two.middle = size / 3;
  two.meet_grid = 4096;
  const Carve halves = CarveWith(image_->path, Dest("files-two"), two);
  ASSERT_NE(halves.met_at, 0u);
  EXPECT_GE(two_disk.fewest(), one_disk.fewest());
#endif
}

TEST_P(CarveHalves, ARangeAnAuditAndAFewHeldFindingsAreAsOneThread) {
  const uint64_t size = image_->manifest.size;
  CarveControl range;
  range.from = size / 5 + 3;
  range.to = size - size / 5;
  // (Where holes fill the range behind the middle, neither half stands on
  // a grid point there, and the first goes on alone.)
  SameInHalves(range, size / 2 + 100, 4096, "range");

  CarveControl audit;
  audit.audit = true;
  EXPECT_TRUE(SameInHalves(audit, size / 3, 4096, "audit"));

  // The second half waits with two findings: the first goes on alone.
  CarveControl few;
  few.most_held = 2;
  SameInHalves(few, size / 2, 4096, "few", size / 2);

  // A stream is read forward once, on one thread.
  CarveControl stream;
  stream.stream = true;
  EXPECT_FALSE(SameInHalves(stream, size / 2, 4096, "stream"));
}

TEST_P(CarveHalves, UnreadableSectorsOnEitherSideAreToldAsOneThreadTellsThem) {
  const uint64_t size = image_->manifest.size;
  const uint64_t middle = size / 2 / 512 * 512;
  const std::vector<std::vector<uint64_t>> layouts = {
      {size / 4 / 512 * 512},
      {middle + 8192, middle + 8192 + 512, middle + 65536},
      {middle - 512, middle},
  };
  for (size_t i = 0; i < layouts.size(); ++i) {
    SCOPED_TRACE("layout " + std::to_string(i));
    BadSectors io(layouts[i]);
    CarveControl control;
    control.io = &io;
    EXPECT_TRUE(SameInHalves(control, middle, 4096, "bad" + std::to_string(i)));
  }
}

TEST_P(CarveHalves, AStoppedCarveInHalvesResumedLeavesWhatTheWholeLeaves) {
  const uint64_t size = image_->manifest.size;
  CarveControl control;
  control.middle = size / 2;
  control.meet_grid = 4096;
  for (const uint64_t stop_at : {size / 10, size / 2 + 4096, size - size / 8})
    StopAndResume(stop_at, control);
}

INSTANTIATE_TEST_SUITE_P(Images, CarveHalves, testing::ValuesIn(HalvesImages()),
                         [](const testing::TestParamInfo<NamedImage>& info) {
                           return std::string(info.param.name);
                         });

// Where the job splits: the middle of the range on a read's boundary, and
// no split where the range is too small to be worth a thread.
TEST(CarveHalvesMiddle, TheRangesMiddleOnAReadBoundary) {
  const uint64_t gib = uint64_t{1} << 30;
  struct Case {
    uint64_t from, to, size, middle;
  } const cases[] = {
      {0, UINT64_MAX, 4 * gib, 2 * gib},
      {gib, 3 * gib, 4 * gib, 2 * gib},
      {0, UINT64_MAX, kLeastRangeInHalves - 1, 0},
      {4 * gib - kLeastRangeInHalves / 2, UINT64_MAX, 4 * gib, 0},
      {100, 100 + 2 * kLeastRangeInHalves, 8 * gib,
       (100 + kLeastRangeInHalves) / kCarveReadSize * kCarveReadSize},
      {5 * gib, UINT64_MAX, 4 * gib, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MiddleOfRange(c.from, c.to, c.size), c.middle)
        << c.from << " " << c.to << " " << c.size;
}

}  // namespace
}  // namespace frg::test
