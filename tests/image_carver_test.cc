// The carve of whole disk images, forged by the sample maker, whose
// manifest is the expected answer: one case per way that files lie in an
// image (every placement, both generations, frames of a few bytes and of
// the size limit, files cut in two, a file inside another's frame data,
// an image that ends inside a frame, zero and random filler), then a read
// error in the middle of an image, read faults that the rescue reads get
// past, a disk that fills up, an image past 4 GiB, and the carve job on its
// thread with its log.  Each carved
// file must be the image's bytes, each orphan file a valid fresh header
// of its generation with the run's bytes behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "recovery/carve/carve_job.h"
#include "recovery/base/fragment_format.h"
#include "recovery/carve/image_carver.h"
#include "recovery/carve/image_fingerprint.h"
#include "tests/carve_fixture.h"
#include "tests/faulty_file_io.h"
#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg {
namespace forge {
void PrintTo(const ExpectedRun& run, std::ostream* out) {
  *out << (run.orphan ? "orphan" : "carved") << " at " << run.offset
       << " length " << run.length << " frames " << run.frames << " generation "
       << run.generation;
}
}  // namespace forge

namespace test {
namespace {

using forge::ExpectedRun;
using forge::ImageManifest;
using forge::ImageRecipe;
using forge::Placement;
using forge::PlacementStep;

// The bytes [offset, offset + length) of a file.
Bytes BytesAt(const std::string& path, uint64_t offset, uint64_t length) {
  plat::File file;
  EXPECT_EQ(file.OpenImage(path), 0);
  Bytes bytes(length);
  EXPECT_EQ(file.ReadAt(bytes.data(), int64_t(length), offset).count,
            int64_t(length));
  return bytes;
}

const ExpectedRun* RunAt(const std::vector<ExpectedRun>& runs, bool orphan,
                         uint64_t from, uint64_t to) {
  for (const ExpectedRun& run : runs) {
    if (run.orphan == orphan && run.offset >= from && run.offset < to)
      return &run;
  }
  return nullptr;
}

// What each placement promises, read from the "placed" lines alone: an
// intact file comes back whole, byte for byte; a cut file's first piece is
// carved and its second is an orphan run; the image's end cuts its last
// file short.
void CheckPlacements(const ForgedImage& image,
                     const std::vector<ExpectedRun>& found) {
  for (const forge::PlacedPiece& piece : image.manifest.placed) {
    const uint64_t end = piece.offset + piece.length;
    const ExpectedRun* carved =
        RunAt(found, false, piece.offset, piece.offset + 1);
    const bool intact =
        piece.damage == forge::Damage::kNone &&
        (piece.how == "whole" || piece.how == "host" || piece.how == "inside");
    if (intact) {
      ASSERT_NE(carved, nullptr) << piece.how << " at " << piece.offset;
      EXPECT_EQ(carved->length, piece.file_size);
      EXPECT_EQ(
          carved->hash,
          forge::Fnv1a64(BytesAt(image.path, piece.offset, piece.length).data(),
                         piece.length));
    } else if (piece.how == "first-piece" || piece.how == "cut-by-end") {
      ASSERT_NE(carved, nullptr) << piece.how << " at " << piece.offset;
      EXPECT_LT(carved->length, piece.file_size);
    } else if (piece.how == "second-piece") {
      EXPECT_NE(RunAt(found, true, piece.offset, end), nullptr)
          << "no orphan run in the second piece at " << piece.offset;
    }
  }
}

struct ImageCase {
  const char* name;
  ImageRecipe recipe;
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

std::vector<ImageCase> ImageCases() {
  std::vector<ImageCase> cases;
  cases.push_back({"EveryPlacementBothGenerations", Recipe(1, 12 << 20, 18)});
  {
    ImageRecipe r = Recipe(2, 8 << 20, 12);
    r.kind = kFormatShort;
    r.frame_data = {0, 64};
    r.filler = forge::FillerKind::kRandom;
    cases.push_back({"ShortFramesOfAFewBytesInRandomFiller", r});
  }
  {
    ImageRecipe r = Recipe(3, 48 << 20, 6);
    r.kind = kFormatSized;
    r.frame_data = {100000, MaxFrameData};
    r.filler = forge::FillerKind::kZero;
    cases.push_back({"SizedFramesUpToTheLimitBetweenHoles", r});
  }
  cases.push_back({"FilesCutInTwo", Recipe(4, 8 << 20, 8,
                                           {{Placement::kCutAtFrame},
                                            {Placement::kCutInFrame}})});
  cases.push_back({"FilesInsideOtherFilesFrames",
                   Recipe(5, 8 << 20, 6, {{Placement::kHost}})});
  {
    ImageRecipe r = Recipe(6, 4 << 20, 3, {{Placement::kWhole}});
    r.end_in_frame = true;
    cases.push_back({"ImageEndsInsideAFrame", r});
  }
  return cases;
}

class ImageCarve : public testing::TestWithParam<ImageCase> {};

TEST_P(ImageCarve, FindsWhatTheManifestLists) {
  const ForgedImage image(GetParam().recipe);
  const Carve carve = CarveImage(image);
  EXPECT_TRUE(carve.outcome.completed);
  EXPECT_EQ(carve.outcome.bytes_scanned, image.manifest.size);
  EXPECT_EQ(carve.outcome.failed, 0u);
  EXPECT_TRUE(carve.seen.unreadable.empty());
  const std::vector<ExpectedRun> found = Written(carve, image.dest);
  EXPECT_EQ(found, image.manifest.runs);
  CheckPlacements(image, found);
  // No temporary file stays behind.
  for (const std::string& name : ListFilesRecursive(image.dest))
    EXPECT_EQ(name.find(".frg-partial-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Images, ImageCarve, testing::ValuesIn(ImageCases()),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                           return info.param.name;
                         });

// The longest run of a manifest.
std::vector<ExpectedRun>::const_iterator LargestRun(
    const std::vector<ExpectedRun>& runs) {
  return std::max_element(runs.begin(), runs.end(),
                          [](const ExpectedRun& a, const ExpectedRun& b) {
                            return a.length < b.length;
                          });
}

// A byte that cannot be read in the middle of a large carved file: the read
// is made again in smaller pieces, and only the sector that holds the byte
// is lost and reported; the file ends at its last frame before the sector,
// its frames behind it come back as an orphan run, and every run that does
// not reach the sector is as the manifest says.
TEST(ImageCarve, AReadErrorLosesOnlyItsSectorAndTheScanGoesOn) {
  ImageRecipe recipe = Recipe(7, 16 << 20, 8, {{Placement::kWhole}});
  recipe.max_file_size = 2 << 20;
  const ForgedImage image(recipe);
  const std::vector<ExpectedRun>& runs = image.manifest.runs;
  const auto large = LargestRun(runs);
  ASSERT_GE(large->length, 4 * kReadAlign);
  const uint64_t bad = large->offset + large->length / 2;
  const uint64_t sector = bad / 512 * 512;
  const uint64_t skipped_to = sector + 512;
  FaultyFileIo io;
  io.FailReadsAt(bad, 1, EIO);

  const Carve carve = CarveImage(image, io);
  EXPECT_TRUE(carve.outcome.completed);
  EXPECT_EQ(carve.outcome.bytes_unreadable, 512u);
  const std::vector<Unreadable> skipped = {{sector, 512, EIO}};
  EXPECT_EQ(carve.seen.unreadable, skipped);
  const std::vector<ExpectedRun> found = Written(carve, image.dest);
  for (const ExpectedRun& run : runs) {
    if (run.offset + run.length <= sector || run.offset >= skipped_to) {
      EXPECT_NE(std::find(found.begin(), found.end(), run), found.end())
          << "lost: at " << run.offset;
    }
  }
  const ExpectedRun* cut =
      RunAt(found, large->orphan, large->offset, large->offset + 1);
  ASSERT_NE(cut, nullptr);
  EXPECT_LE(cut->offset + cut->length, sector);
  EXPECT_LT(cut->frames, large->frames);
  const ExpectedRun* rest =
      RunAt(found, true, skipped_to, large->offset + large->length);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->offset + rest->length, large->offset + large->length);
}

// Read faults that the rescue reads get past: a read that fails once and
// reads when asked again, and pages that fail through the system's cache
// while their sectors read past it.  The scan gets every byte, and so must
// the copy of the file that holds them: the carve is the whole carve, and
// nothing is told as unreadable.
struct PassingFault {
  const char* name;
  StretchFault fault;
};

void PrintTo(const PassingFault& c, std::ostream* out) { *out << c.name; }

class FaultsGotPast : public testing::TestWithParam<PassingFault> {};

TEST_P(FaultsGotPast, TheCarveKeepsEveryFileWhole) {
  ImageRecipe recipe = Recipe(13, 16 << 20, 8, {{Placement::kWhole}});
  recipe.max_file_size = 2 << 20;
  const ForgedImage image(recipe);
  const std::vector<ExpectedRun>& runs = image.manifest.runs;
  const auto large = LargestRun(runs);
  ASSERT_GE(large->length, 4 * kReadAlign);
  FaultyFileIo io;
  io.FailReadsAt(large->offset + large->length / 2, kRetryPiece, EIO,
                 GetParam().fault);

  const Carve carve = CarveImage(image, io);
  EXPECT_GT(io.ReadsFailed(), 0) << "the fault was never met";
  EXPECT_TRUE(carve.outcome.completed);
  EXPECT_EQ(carve.outcome.failed, 0u);
  EXPECT_EQ(carve.outcome.bytes_unreadable, 0u);
  EXPECT_TRUE(carve.seen.unreadable.empty());
  for (const CarvedFile& file : carve.seen.files)
    EXPECT_TRUE(file.written) << file.message;
  EXPECT_EQ(Written(carve, image.dest), runs);
}

const PassingFault kPassingFaults[] = {
    {"AReadThatFailsOnce", StretchFault::kFirstRead},
    {"PagesThatFailWhileTheirSectorsRead", StretchFault::kCachedReads},
};

INSTANTIATE_TEST_SUITE_P(ImageCarve, FaultsGotPast,
                         testing::ValuesIn(kPassingFaults),
                         [](const testing::TestParamInfo<PassingFault>& info) {
                           return std::string(info.param.name);
                         });

// A read error just before a hole of a sparse image: the sector before the
// hole is lost, and the scan goes on behind the hole without reading it (a
// bad stretch there is never met).
TEST(ImageCarve, AReadErrorBeforeAHoleLosesItsSectorAndSkipsTheHole) {
  ImageRecipe recipe = Recipe(12, 32 << 20, 4, {{Placement::kWhole}});
  recipe.filler = forge::FillerKind::kZero;
  const ForgedImage image(recipe);
  plat::File file;
  ASSERT_EQ(file.OpenImage(image.path), 0);
  uint64_t hole = 0, hole_end = 0;
  const forge::PlacedPiece& first = image.manifest.placed.front();
  if (!file.FindHole(first.offset + first.length, image.manifest.size, &hole,
                     &hole_end) ||
      hole_end - hole < (1 << 20))
    GTEST_SKIP() << "no hole of the kind this test needs here";
  const uint64_t bad = hole - 1;
  FaultyFileIo io;
  io.FailReadsAt(bad, 1, EIO);
  io.FailReadsAt(hole, hole_end - hole, EIO);
  const Carve carve = CarveImage(image, io);
  EXPECT_TRUE(carve.outcome.completed);
  EXPECT_EQ(carve.outcome.bytes_scanned, image.manifest.size);
  const std::vector<Unreadable> skipped = {{bad / 512 * 512, 512, EIO}};
  EXPECT_EQ(carve.seen.unreadable, skipped);
  EXPECT_EQ(Written(carve, image.dest).size(), image.manifest.runs.size());
}

// A disk that fills up part way: the files that cannot be written whole
// fail with the system's code, no temporary file stays, and the scan goes
// on to the end of the image.
TEST(ImageCarve, AFullDiskFailsTheFilesAndLeavesNoTemporaryFile) {
  const ForgedImage image(Recipe(9, 8 << 20, 10));
  FaultyFileIo io;
  io.FailWritesAfter(100000, ENOSPC);
  const Carve carve = CarveImage(image, io);
  EXPECT_TRUE(carve.outcome.completed);
  EXPECT_EQ(carve.outcome.bytes_scanned, image.manifest.size);
  EXPECT_GT(carve.outcome.failed, 0u);
  EXPECT_EQ(carve.outcome.carved + carve.outcome.orphans + carve.outcome.failed,
            image.manifest.runs.size());
  for (const CarvedFile& file : carve.seen.files) {
    if (file.written) continue;
    EXPECT_TRUE(file.has_error);
    EXPECT_EQ(file.error, ENOSPC);
    EXPECT_EQ(file.message, "Error(" + std::to_string(ENOSPC) + ") writing " +
                                image.dest + NativePath(file.path) +
                                " - NOT CARVED");
    EXPECT_FALSE(PathExists(image.dest + NativePath(file.path)));
  }
  for (const std::string& name : ListFilesRecursive(image.dest))
    EXPECT_EQ(name.find(".frg-partial-"), std::string::npos) << name;
}

// ---------------------------------------------------------------------------
// The carve job on its thread: the log, the leftovers of a killed run, a
// stop.

// Runs `job` (its image and destination set) on its thread to its end:
// the count its owner reads ends at the bytes examined.
void RunJobOn(CarveJob& job, bool stop_first, CarveJobOutcome* outcome) {
  EXPECT_EQ(job.OpenImage(), 0);
  EXPECT_EQ(job.HoldDestination(), 0);
  if (stop_first) job.RequestStop();
  EXPECT_EQ(job.Start(), 0);
  job.WaitFor();
  *outcome = job.GetOutcome();
  EXPECT_EQ(job.GetTakenUpBytes(), outcome->carve.bytes_scanned);
  EXPECT_EQ(job.GetCarvedCount(), outcome->carve.carved);
}

std::vector<std::string> RunJob(const ForgedImage& image, bool stop_first,
                                CarveJobOutcome* outcome) {
  CarveJob job;
  job.SetJob(image.path, image.dest);
  RunJobOn(job, stop_first, outcome);
  return SplitCrLfLines(ReadText(image.dest + "CarveLog.txt"));
}

TEST(CarveJob, LogsEveryFileAndRemovesWhatAKilledRunLeft) {
  const ForgedImage image(Recipe(10, 4 << 20, 6));
  std::filesystem::create_directories(FsPath(image.dest + "carved"));
  std::filesystem::create_directories(FsPath(image.dest + "orphans"));
  WriteText(image.dest + NativePath("carved/.frg-partial-abc123"), "x");
  WriteText(image.dest + NativePath("orphans/.frg-partial-def456"), "y");
  CarveJobOutcome outcome;
  const std::vector<std::string> lines = RunJob(image, false, &outcome);
  EXPECT_TRUE(outcome.Clean());
  EXPECT_EQ(outcome.partials_removed, 2);
  const size_t files = image.manifest.runs.size();
  ASSERT_EQ(lines.size(), 9 + files);
  EXPECT_EQ(lines[2], "Image: " + image.path + " (" +
                          std::to_string(image.manifest.size) + " bytes)");
  plat::File file;
  ASSERT_EQ(file.OpenImage(image.path), 0);
  EXPECT_EQ(lines[3], "Image fingerprint: " +
                          FingerprintText(FingerprintImage(
                              file, FileIo::Real(), image.manifest.size)));
  EXPECT_EQ(
      lines[5],
      "  Removed 2 partial files left by an earlier run that did not end");
  EXPECT_EQ(lines[6], "  Scanning the image for fragment files ...");
  for (size_t i = 7; i < 7 + files; ++i)
    EXPECT_TRUE(lines[i].starts_with("    Carved carved/") ||
                lines[i].starts_with("    Orphan orphans/"))
        << lines[i];
  EXPECT_EQ(lines.back(), "Carve completed");
  for (const std::string& name : ListFilesRecursive(image.dest))
    EXPECT_EQ(name.find(".frg-partial-"), std::string::npos) << name;
}

// On one thread or two, the count that the owner reads ends at the bytes
// examined, every byte of the image: also where the halves meet at the
// middle, which the first half reaches only once the second is done.
TEST(CarveJob, OneThreadOrTwoCountEveryByte) {
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ForgedImage image(Recipe(10, 4 << 20, 6));
    // Two threads: held from the carve's start on (the fingerprint's reads
    // come first).
    std::atomic<bool> carving{false};
    CarveJob* job_of_io = nullptr;
    SecondHalfAhead io(image.manifest.size / 2, image.manifest.size, [&] {
      return carving.load() && threads == 2 ? job_of_io->GetTakenUpBytes()
                                            : UINT64_MAX / 2;
    });
    CarveJob job(io);
    job_of_io = &job;
    job.SetJob(image.path, image.dest);
    job.SetThreads(threads);
    ASSERT_EQ(job.OpenImage(), 0);
    ASSERT_EQ(job.HoldDestination(), 0);
    carving.store(true);
    ASSERT_EQ(job.Start(), 0);
    job.WaitFor();
    const CarveJobOutcome outcome = job.GetOutcome();
    EXPECT_TRUE(outcome.carve.completed);
    EXPECT_EQ(outcome.carve.bytes_scanned, image.manifest.size);
    EXPECT_EQ(job.GetTakenUpBytes(), outcome.carve.bytes_scanned);
  }
}

TEST(CarveJob, AStopBeforeTheFirstReadWritesNoFile) {
  const ForgedImage image(Recipe(11, 4 << 20, 6));
  CarveJobOutcome outcome;
  const std::vector<std::string> lines = RunJob(image, true, &outcome);
  EXPECT_FALSE(outcome.completed);
  EXPECT_FALSE(outcome.Clean());
  EXPECT_EQ(outcome.carve.bytes_scanned, 0u);
  EXPECT_EQ(ListFilesRecursive(image.dest),
            std::vector<std::string>{"CarveLog.txt"});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "  Found 0 carved files and 0 orphan runs in 0 of " +
                std::to_string(image.manifest.size) + " bytes");
  EXPECT_EQ(lines.back(), "  Carve stopped: resume from 0x0000000000000000");
}

#ifndef _WIN32
// Offsets past 4 GiB in a sparse image, whose holes are not read: files
// on both sides of the 4 GiB mark and across it.
TEST(ImageCarve, AnImagePastFourGiB) {
  ImageRecipe recipe = Recipe(8, (uint64_t{4} << 30) + (24 << 20), 8);
  recipe.first_offset = (uint64_t{4} << 30) - (8 << 20);
  recipe.filler = forge::FillerKind::kZero;
  recipe.max_file_size = 512 << 10;
  const ForgedImage image(recipe);
  ASSERT_GT(image.manifest.runs.back().offset, uint64_t{4} << 30);
  const Carve carve = CarveImage(image);
  EXPECT_TRUE(carve.outcome.completed);
  EXPECT_EQ(carve.outcome.bytes_scanned, image.manifest.size);
  const std::vector<ExpectedRun> found = Written(carve, image.dest);
  EXPECT_EQ(found, image.manifest.runs);
  CheckPlacements(image, found);
}
#endif

}  // namespace
}  // namespace test
}  // namespace frg
