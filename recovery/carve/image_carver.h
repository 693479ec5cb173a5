// ImageCarver: the carve of one disk image into a destination folder.
//
// It reads the image once from start to end through a FileIo, in large
// sequential reads with the system asked to read ahead, and hands the
// bytes to a CarveScan (carve_scan.h).  Each run that the scan finds
// becomes a file: a carved run "carved/<offset>.FRG", the image's own
// bytes unchanged; an orphan run "orphans/<offset>.FRG", a freshly built
// file header of the run's generation followed by the run's frames.  The
// offset is the run's image offset in 16 upper-case hexadecimal digits, so
// the names sort in image order.  Each file is written through a
// DestinationCopy (repaired_copy.h): a temporary file renamed into place once
// whole, in folders reached one inside the other without following a
// link; its bytes are copied from the image inside the system where it
// can, following the scan.  A re-run replaces the files of an earlier one.
//
// A read that fails is made again in smaller pieces, a page and then a
// sector at a time (past the system's cache where a device needs it), so
// that only the sectors that cannot be read are lost, and the scan goes on
// behind them, as a rescue tool must; holes of a sparse image file are not
// read at all (they hold zeros).
// Like the salvage of one file, the carver tells a CarveReporter what
// became of each file and of each stretch it could not read, and goes on.
//
// The owner may ask it to stop (the runs in hand are finished, no new one
// starts) or to drop the runs in hand and end at once; it looks between
// reads.  The image is only read.
//
// One thread at a time: the carve job's worker thread.  The owner's thread
// reads only the progress counter it lends.
#ifndef FRG_RECOVERY_CARVE_IMAGE_CARVER_H_
#define FRG_RECOVERY_CARVE_IMAGE_CARVER_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder.h"
#include "recovery/carve/carve_scan.h"
#include "recovery/base/file_io.h"
#include "recovery/base/destination_copy.h"
#include "recovery/job/destination_names.h"

namespace frg {

// An image offset in 16 upper-case hexadecimal digits, as the names of the
// files and the log give it.
std::string OffsetDigits(uint64_t offset);

// The name of a run's file inside its folder ("00000001000A0000.FRG"),
// and its path below the destination, with "/" between the two.
std::string CarvedFileName(uint64_t offset);
std::string CarvedFilePath(CarveKind kind, uint64_t offset);

// What the carver reads and copies with: the image's reads go to
// `read_area` (kCarveReadSize and the bytes that wait in front), a copy
// that must go through memory uses `copy_area`.
struct CarveBuffers {
  uint8_t* read_area = nullptr;
  size_t read_size = 0;
  uint8_t* copy_area = nullptr;
  size_t copy_size = 0;
};

// How much the carver reads at a time: small enough that the bytes are
// still in the processor's cache when they are searched (a read of 1 MiB
// cost more than four of 256 KiB); the system reads ahead of it by hints.
// Reads end on multiples of kReadAlign of the image where they can.
constexpr size_t kCarveReadSize = size_t{256} << 10;
constexpr uint64_t kReadAlign = uint64_t{64} * 1024;
// A failed read is made again in pieces of this size, and a piece that
// fails a sector at a time.
constexpr uint64_t kRetryPiece = 4096;

// What became of one run.
struct CarvedFile {
  CarveKind kind = CarveKind::kCarved;
  uint64_t offset = 0;
  uint64_t length = 0;  // bytes of the image that it holds
  uint64_t frames = 0;
  int32_t generation = kFormatUnknown;
  std::string path;   // below the destination: "carved/....FRG"
  uint64_t size = 0;  // the file's size: `length`, or 56 more for an orphan
  bool written = false;
  bool has_error = false;  // a failure: the system's code in `error`
  int error = 0;
  std::string message;  // the log line, without its indent
};

class CarveReporter {
 public:
  virtual ~CarveReporter() = default;
  // One run became a file, or failed to.
  virtual void FileCarved(const CarvedFile& file) = 0;
  // [offset, offset + length) of the image could not be read; `error` is
  // the system's code (0: the image ended before its size said).
  virtual void Unreadable(uint64_t offset, uint64_t length, int error) = 0;
  // A file header that was not carved: too many runs were in hand.
  virtual void HeaderPassedOver(uint64_t offset) = 0;
};

// What a carve came to.
struct CarveOutcome {
  uint64_t image_size = 0;
  uint64_t bytes_scanned = 0;  // examined, holes included
  uint64_t bytes_unreadable = 0;
  uint64_t carved = 0;   // carved files written (an audit: found)
  uint64_t orphans = 0;  // orphan files written (found)
  uint64_t failed = 0;   // runs whose file could not be written
  uint64_t passed_over = 0;
  bool completed = false;  // the whole image (or range) was examined
  int dest_error = 0;      // the destination could not be opened
  // Where a carve that did not come to its end may go on from (--resume):
  // the last offset at which no run was in hand and every offset before
  // it had been examined; from there a carve leaves what a whole carve
  // leaves.
  uint64_t resume_from = 0;
};

// What the owner lends the carve besides the buffers: the disk that the
// bytes move through, its requests, and where the progress goes.
struct CarveControl {
  FileIo* io = &FileIo::Real();
  // Raised (above 0): start no new run, end once the runs in hand end.
  const std::atomic<int32_t>* stop = nullptr;
  // Set: drop the runs in hand (no file, no report) and end at once.
  const std::atomic<bool>* abandon = nullptr;
  // Bytes examined so far.
  std::atomic<uint64_t>* scanned = nullptr;
  // The part of the image whose offsets may start a file or an orphan run
  // (a run that starts there is followed to its end, past `to` if need
  // be); nothing before `from` is read.
  uint64_t from = 0;
  uint64_t to = UINT64_MAX;
  // An audit: the same scan and the same runs, and no file is written.
  bool audit = false;
  // The image is a stream (standard input): read forward once, its size
  // not known until its end, the bytes of each run written from memory as
  // they pass.  The read area must hold kStreamReadArea bytes.
  bool stream = false;
};

// The read area of a stream's carve: the bytes not yet scanned, which stay
// kMaxFrameLength ahead of the scan until the stream ends, and a read.
constexpr size_t kStreamLag = kMaxFrameLength + 4096;
constexpr size_t kStreamReadArea = kStreamLag + kCarveReadSize + 4096;

class ImageCarver final : private CarveScanReporter {
 public:
  // `image` is open for reading (plat::File::OpenImage) with `image_size`
  // bytes; `dest_root` is the destination folder (ending with the
  // separator).  All of them outlive the carver.
  ImageCarver(plat::File& image, uint64_t image_size, std::string dest_root,
              const CarveBuffers& buffers, const CarveControl& control,
              CarveReporter& reporter);
  ~ImageCarver() override;

  CarveOutcome Run();

  // The size of a stream once it is known (the bytes it held).
  uint64_t image_size() const { return image_size_; }

 private:
  struct OpenFile;

  // The read loop and its steps.
  void RunOverStream();
  bool FillFromStream(size_t* held, bool* ended);
  void ScanStream(size_t* held, bool ended);
  void WriteRunsUpTo(uint64_t position);
  bool WriteFromStream(OpenFile& file, uint64_t end);
  bool StopHeard();
  void ReadOn();
  bool RangeDone() const;
  // Where the reads begin: the start of the range.
  uint64_t read_start() const { return std::min(control_.from, image_size_); }
  void NoteWhereItStands();
  void ScanRead(uint64_t count, bool last);
  void ReadFailed(uint64_t count, uint64_t want, int error);
  void ReadAgainNarrowly(uint64_t end);
  uint64_t ReadSectors(uint64_t end);
  void SkipSector(uint64_t to, int error);
  void SkipHole();
  void FindNextHole();
  void KeepReadingAhead();
  void NoteUnreadable(uint64_t from, uint64_t to, int error);
  void ReportUnreadable();

  // CarveScanReporter: runs become files.
  void RunStarted(const CarveRun& run) override;
  void RunGrew(const CarveRun& run) override;
  void RunEnded(const CarveRun& run, RunEnd why) override;
  void HeaderPassedOver(uint64_t offset) override;

  OpenFile* Find(uint64_t id);
  void BeginFile(OpenFile& file);
  bool CopyUpTo(OpenFile& file, uint64_t end);
  bool CopyFromStream(OpenFile& file, uint64_t end);
  int ReachFolder(CarveKind kind, const plat::Folder** folder);
  void Finish(OpenFile& file, RunEnd why);
  void Fail(OpenFile& file, const std::string& what, int error);

  plat::File& image_;
  uint64_t image_size_;
  const std::string dest_root_;
  const CarveBuffers buffers_;
  const CarveControl control_;
  CarveReporter& reporter_;
  CarveScan scan_;
  CarveOutcome outcome_;
  // The last offset where no run was in hand while runs could start.
  uint64_t clean_point_ = 0;

  // The bytes from the scan's position on that wait for the next read.
  size_t held_ = 0;
  uint64_t read_at_ = 0;  // the next image offset to read
  // A stream: the image offset of the read area's first byte.
  uint64_t window_start_ = 0;
  // The next hole worth skipping, [hole_start_, hole_end_); empty when
  // there is none before hole_start_ (where to look again).
  uint64_t hole_start_ = 0;
  uint64_t hole_end_ = 0;
  uint64_t asked_until_ = 0;  // the system was asked to read up to here
  // Unreadable bytes not yet reported, merged while they follow one
  // another.
  uint64_t unreadable_from_ = 0;
  uint64_t unreadable_to_ = 0;
  int unreadable_error_ = 0;

  // A sector read past the system's cache lands at sector_buffer_, aligned
  // for it inside sector_storage_.
  std::unique_ptr<uint8_t[]> sector_storage_;
  uint8_t* sector_buffer_ = nullptr;
  uint32_t sector_size_ = 512;

  plat::Folder root_;
  plat::Folder folders_[2];  // carved/, orphans/; made when first needed
  std::vector<std::unique_ptr<OpenFile>> open_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_IMAGE_CARVER_H_
