// The shared pieces of the carve's tests.
#include "tests/carve_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "recovery/base/fragment_format.h"
#include "recovery/carve/carve_names.h"

namespace frg::test {

// path and dest are already set by their default initialisers, which build on dir, so only the
// folder and the image are made here. A failed forge is recorded as a non-fatal failure, since a
// constructor cannot use gtest's ASSERT macros, and the test goes on.
ForgedImage::ForgedImage(const forge::ImageRecipe& recipe) {
  std::filesystem::create_directory(FsPath(dest));
  std::string error;
  EXPECT_TRUE(forge::ForgeImage(recipe, path, &manifest, &error)) << error;
}

forge::ImageRecipe Recipe(uint64_t seed, uint64_t size, int32_t files,
                          std::vector<forge::PlacementStep> cycle) {
  forge::ImageRecipe recipe;
  recipe.seed = seed;
  recipe.size = size;
  recipe.files = files;
  recipe.cycle = std::move(cycle);
  return recipe;
}

plat::IoResult SecondHalfAhead::ReadAt(plat::File& file, void* buffer,
                                       int64_t count, uint64_t offset) {
  // The deadline is taken afresh on each call, so the limit is 20 seconds for each read, not for
  // the whole carve.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Only reads that start before middle_ wait, so the second half is never held up by its own
  // count. With middle_ at 4 MiB and until_ at 12 MiB, the wait ends once scanned_ gives 8 MiB.
  while (offset < middle_ && middle_ + scanned_() < until_ &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return disk_.ReadAt(file, buffer, count, offset);
}

std::vector<NamedImage> PlacementImages() {
  using forge::Placement;
  return {
      {"EveryPlacement", Recipe(21, 8 << 20, 14)},
      {"FilesInsideOtherFiles", Recipe(22, 6 << 20, 6, {{Placement::kHost}})},
      {"FilesCutInTwo",
       Recipe(23, 6 << 20, 8,
              {{Placement::kCutAtFrame}, {Placement::kCutInFrame}})},
  };
}

Carve CarveWith(const std::string& path, const std::string& dest,
                const CarveControl& control,
                const std::function<void(const CarvedFile&)>& on_file) {
  if (!control.audit) std::filesystem::create_directories(FsPath(dest));
  plat::File file;
  // A stream's size is not asked for: it stays UINT64_MAX, and the size found is taken from the
  // carver after Run.
  uint64_t size = UINT64_MAX;
  if (control.stream) {
    EXPECT_EQ(file.OpenRead(path), 0);
  } else {
    EXPECT_EQ(file.OpenImage(path), 0);
    EXPECT_EQ(file.Size(&size), 0);
  }
  // The carver is given raw pointers into these buffers, so they are declared before it and
  // outlive it.
  std::vector<uint8_t> read(kStreamReadArea), copy(1 << 20);
  Carve carve;
  carve.seen.on_file = on_file;
  CarveInHalves carver(file, size, dest,
                       {read.data(), read.size(), copy.data(), copy.size()},
                       control, carve.seen);
  carve.outcome = carver.Run();
  carve.image_size = carver.image_size();
  carve.met_at = carver.met_at();
  return carve;
}

std::vector<forge::ExpectedRun> Written(const Carve& carve,
                                        const std::string& dest) {
  std::vector<forge::ExpectedRun> runs;
  for (const CarvedFile& file : carve.seen.files) {
    EXPECT_TRUE(file.written) << file.message;
    const Bytes bytes = ReadBytes(dest + NativePath(file.path));
    EXPECT_EQ(bytes.size(), file.size) << file.path;
    const bool orphan = file.kind == CarveKind::kOrphan;
    // The fresh header of an orphan file is not part of the image, so the hash starts after it.
    const size_t skip = orphan ? kFragmentHeaderSize : 0;
    if (orphan && bytes.size() >= skip) {
      EXPECT_TRUE(CheckFragmentHeader(bytes.data())) << file.path;
      EXPECT_EQ(FragmentHeaderKind(bytes.data()), file.generation);
    }
    // A file shorter than its header hashes to 0; without this test the unsigned subtraction would
    // wrap to a huge length.
    const uint64_t hash =
        bytes.size() < skip
            ? 0
            : forge::Fnv1a64(bytes.data() + skip, bytes.size() - skip);
    runs.push_back(
        {orphan, file.offset, file.length, file.frames, file.generation, hash});
  }
  // Files are collected in the order they were reported, so they are sorted by offset to compare
  // with the manifest.
  std::sort(runs.begin(), runs.end(),
            [](const forge::ExpectedRun& a, const forge::ExpectedRun& b) {
              return a.offset < b.offset;
            });
  return runs;
}

std::vector<std::pair<std::string, Bytes>> Contents(const std::string& dest) {
  std::vector<std::pair<std::string, Bytes>> contents;
  for (const std::string& name : ListFilesRecursive(dest)) {
    if (name == "CarveLog.txt") continue;
    Bytes bytes = ReadBytes(dest + name);
    // The length is tested first so that erase cannot run past the end; a shorter orphan file is
    // kept as it is.
    if (name.starts_with(kOrphanFolder) && bytes.size() >= kFragmentHeaderSize)
      bytes.erase(bytes.begin(), bytes.begin() + kFragmentHeaderSize);
    contents.emplace_back(name, std::move(bytes));
  }
  return contents;
}

void ImageCarveTest::SetUp() {
  image_ = std::make_unique<ForgedImage>(GetParam().recipe);
  whole_ = CarveImage(*image_);
  // A fatal failure in SetUp makes gtest skip the test body, so no test compares against an
  // incomplete carve.
  ASSERT_TRUE(whole_.outcome.completed);
  whole_contents_ = Contents(image_->dest);
}

// control is taken by value because its io and stop are pointed at locals of this call.
void ImageCarveTest::StopAndResume(uint64_t stop_at, CarveControl control) {
  SCOPED_TRACE("stopped at " + std::to_string(stop_at));
  const std::string dest = Dest("stopped-" + std::to_string(stop_at));
  std::atomic<int32_t> stop{0};
  StopAtOffset io(stop_at, &stop);
  control.io = &io;
  control.stop = &stop;
  const Carve stopped = CarveWith(image_->path, dest, control);
  EXPECT_FALSE(stopped.outcome.completed);
  EXPECT_LE(stopped.outcome.resume_from, stopped.outcome.bytes_scanned);
  // The resumed carve starts from default controls, without the stopping disk or the stop flag,
  // and writes into the same destination, so both parts together must equal the whole carve.
  CarveControl resumed;
  resumed.from = stopped.outcome.resume_from;
  const Carve rest = CarveWith(image_->path, dest, resumed);
  EXPECT_TRUE(rest.outcome.completed);
  EXPECT_EQ(Contents(dest), whole_contents_);
}

}  // namespace frg::test
