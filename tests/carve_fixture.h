// What the tests of the carve share: a forged image with an empty
// destination beside it, a reporter that keeps what it is told, a carve
// run on the test's thread with the controls a test gives, and what a
// carve wrote read back in the manifest's terms.
#ifndef FRG_TESTS_CARVE_FIXTURE_H_
#define FRG_TESTS_CARVE_FIXTURE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "recovery/base/file_io.h"
#include "recovery/carve/carve_halves.h"
#include "recovery/carve/image_carver.h"
#include <gtest/gtest.h>

#include "tests/test_support.h"
#include "tools/forge.h"

namespace frg::test {

struct Unreadable {
  uint64_t offset, length;
  int error;
  bool operator==(const Unreadable&) const = default;
};

class Collector final : public CarveReporter {
 public:
  void FileCarved(const CarvedFile& file) override {
    files.push_back(file);
    if (on_file) on_file(file);
  }
  void Unreadable(uint64_t offset, uint64_t length, int error) override {
    unreadable.push_back({offset, length, error});
  }
  void HeaderPassedOver(uint64_t offset) override { passed.push_back(offset); }

  std::vector<CarvedFile> files;
  std::vector<test::Unreadable> unreadable;
  std::vector<uint64_t> passed;
  std::function<void(const CarvedFile&)> on_file;  // a test's, if any
};

// The real disk, request by request: a base for a disk that changes one
// kind of request and passes the others on.
class PassingFileIo : public FileIo {
 public:
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    return Real().ReadAt(file, buffer, count, offset);
  }
  plat::IoResult Write(plat::File& file, const void* buffer,
                       int64_t count) override {
    return Real().Write(file, buffer, count);
  }
  plat::CopyResult CopyRange(plat::File& to, plat::File& from, uint64_t offset,
                             int64_t count, uint8_t* buffer,
                             size_t buffer_size) override {
    return Real().CopyRange(to, from, offset, count, buffer, buffer_size);
  }
};

// A disk that raises a stop request once a read reaches `at`.
class StopAtOffset final : public PassingFileIo {
 public:
  StopAtOffset(uint64_t at, std::atomic<int32_t>* stop)
      : at_(at), stop_(stop) {}
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override {
    if (offset + uint64_t(count) > at_) stop_->store(1);
    return Real().ReadAt(file, buffer, count, offset);
  }

 private:
  const uint64_t at_;
  std::atomic<int32_t>* const stop_;
};

// A disk that holds back the reads before `middle` until the count of
// bytes examined that `scanned` gives shows a carve's second half past
// `until` (holes included, which are not read): the second half is then
// well ahead when the first reaches the middle, and the halves meet
// wherever both stand quiet.  (A safety net of seconds keeps a second
// half that stops short from hanging the test; the halves then simply do
// not meet.)
class SecondHalfAhead final : public PassingFileIo {
 public:
  SecondHalfAhead(uint64_t middle, uint64_t until,
                  std::function<uint64_t()> scanned, FileIo& disk = Real())
      : middle_(middle),
        until_(until),
        scanned_(std::move(scanned)),
        disk_(disk) {}
  plat::IoResult ReadAt(plat::File& file, void* buffer, int64_t count,
                        uint64_t offset) override;
  plat::IoResult ReadSectorsAt(plat::File& file, void* buffer, int64_t count,
                               uint64_t offset) override {
    return disk_.ReadSectorsAt(file, buffer, count, offset);
  }

 private:
  const uint64_t middle_, until_;
  const std::function<uint64_t()> scanned_;
  FileIo& disk_;
};

// A forged image in a test folder, with an empty destination beside it.
struct ForgedImage {
  TempDir dir;
  std::string path = dir.path() + "image.bin";
  std::string dest = dir.path() + NativePath("dest/");
  forge::ImageManifest manifest;

  explicit ForgedImage(const forge::ImageRecipe& recipe);
};

forge::ImageRecipe Recipe(uint64_t seed, uint64_t size, int32_t files,
                          std::vector<forge::PlacementStep> cycle = {});

// A forged image with a name for a test's parameter.
struct NamedImage {
  const char* name;
  forge::ImageRecipe recipe;
};
inline void PrintTo(const NamedImage& image, std::ostream* out) {
  *out << image.name;
}
// Images that hold runs in every way they lie: files of every placement,
// files inside other files, files cut in two (orphan runs of both
// generations in each).
std::vector<NamedImage> PlacementImages();

struct Carve {
  CarveOutcome outcome;
  Collector seen;
  uint64_t image_size = 0;  // a stream's, once read
  uint64_t met_at = 0;      // where two halves met (control.middle)
};

// Carves the image at `path` into `dest` (made if missing, unless the
// carve is an audit) as `control` says, in two halves where it gives a
// middle; a stream's image is read forward from a file opened for
// reading.  `on_file`, when given, hears each file carved as it is told.
Carve CarveWith(
    const std::string& path, const std::string& dest,
    const CarveControl& control,
    const std::function<void(const CarvedFile&)>& on_file = nullptr);
inline Carve CarveImage(const ForgedImage& image, FileIo& io = FileIo::Real()) {
  CarveControl control;
  control.io = &io;
  return CarveWith(image.path, image.dest, control);
}

// What a carve wrote, as the manifest lists it, in offset order: each file
// read back, an orphan file's fresh header checked and left out of the
// hash.
std::vector<forge::ExpectedRun> Written(const Carve& carve,
                                        const std::string& dest);

// What a destination holds, file by file: its path below the destination
// and its bytes, an orphan file's without its fresh header (which holds
// the time it was made).
std::vector<std::pair<std::string, Bytes>> Contents(const std::string& dest);

// A test of one of the images of a table: the image, carved whole once
// on one thread, and destinations of the test's own beside it.
class ImageCarveTest : public testing::TestWithParam<NamedImage> {
 protected:
  void SetUp() override;
  std::string Dest(const std::string& name) const {
    return image_->dir.path() + NativePath(name + "/");
  }
  // Carves as `control` says (its io and stop are the test's) into a
  // destination of its own until the carve reads `stop_at`, then resumes
  // it where it says: the destination must hold what the whole carve
  // wrote.
  void StopAndResume(uint64_t stop_at, CarveControl control);

  std::unique_ptr<ForgedImage> image_;
  Carve whole_;
  std::vector<std::pair<std::string, Bytes>> whole_contents_;
};

}  // namespace frg::test

#endif  // FRG_TESTS_CARVE_FIXTURE_H_
