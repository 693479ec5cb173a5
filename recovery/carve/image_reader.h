// ImageReader and StreamReader: the reads of a disk image for its carve,
// which give the carve the image's bytes in order, or tell it of a stretch
// that holds nothing to read (a hole of a sparse image file) or that could
// not be read.  They know nothing of the scan or of files: the carver
// (image_carver.h) hands what they read to the scan and reports what they
// could not read.
//
// ImageReader reads an image that may be read anywhere (a file or a
// disk), from the start of the carve's range to its end, in large reads
// with the system asked to read ahead of them.  A read that fails is made
// again in smaller pieces, a page and then a sector at a time (past the
// system's cache where a device needs it), so that only the sectors that
// cannot be read are lost, as a rescue tool must; holes of a sparse image
// file are not read at all (they hold zeros).  StreamReader reads a stream
// (standard input) forward once, its size not known until its end; a wait
// for bytes that do not come ends when the carve's owner asks it to stop.
//
// Both read into an area that the carver lends and are owned by the
// carver, on the carve job's worker thread.
#ifndef FRG_RECOVERY_CARVE_IMAGE_READER_H_
#define FRG_RECOVERY_CARVE_IMAGE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file.h"
#include "platform/wakeup.h"
#include "recovery/base/file_io.h"
#include "recovery/carve/carve_scan.h"

namespace frg {

// How much the carver reads at a time: small enough that the bytes are
// still in the processor's cache when they are searched (a read of 1 MiB
// cost more than four of 256 KiB); the system reads ahead of it by hints.
// Reads end on multiples of kCarveReadSize of the image where they can
// (else of kReadAlign).
constexpr size_t kCarveReadSize = size_t{256} << 10;
constexpr uint64_t kReadAlign = uint64_t{64} * 1024;
// A failed read is made again in pieces of this size, and a piece that
// fails a sector at a time.
constexpr uint64_t kRetryPiece = 4096;

// The read area of a stream's carve: the bytes not yet scanned, which stay
// kMaxFrameLength ahead of the scan until the stream ends, and a read.
constexpr size_t kStreamLag = kMaxFrameLength + 4096;
constexpr size_t kStreamReadArea = kStreamLag + kCarveReadSize + 4096;

// One step of the reads: [offset, offset + length) of the image.
struct ImagePiece {
  enum class Kind {
    kBytes,       // read: the bytes are at the start of the read area
    kHole,        // a hole of the image file: zeros, not read
    kUnreadable,  // could not be read
  };
  Kind kind = Kind::kBytes;
  uint64_t offset = 0;
  uint64_t length = 0;
  // kBytes: the image ends right behind them, or a stretch that could not
  // be read begins there.
  bool last = false;
  // kBytes: a read that gave all it asked for, not the part of one that
  // failed behind it.
  bool whole = false;
  int error = 0;  // kUnreadable: the system's code (0: the image ended)
};

class ImageReader {
 public:
  // Reads `image` (of `image_size` bytes) through `io` from `from` on into
  // `into`, at most `room` bytes at a time.  All of them outlive the
  // reader.
  ImageReader(plat::File& image, FileIo& io, uint64_t image_size, uint64_t from,
              uint8_t* into, size_t room);

  // The next piece of the image from where the reads stand; called while
  // the image has bytes left.  A read that fails gives several pieces (the
  // bytes before the failure, then its pages and sectors read again, up to
  // the end of what it asked for): Retrying() is true until the last of
  // them has been given.
  ImagePiece Next();
  bool Retrying() const {
    return ended_early_ || read_at_ < sector_end_ || read_at_ < retry_end_;
  }

 private:
  ImagePiece ReadOn();
  ImagePiece ReadFailed(uint64_t count, uint64_t want, int error);
  ImagePiece ReadPage();
  ImagePiece ReadSector();
  ImagePiece Take(ImagePiece::Kind kind, uint64_t length);
  ImagePiece TakeBytes(uint64_t count, bool last, bool whole);
  ImagePiece TakeUnreadable(uint64_t length, int error);
  ImagePiece TakeHole();
  void FindNextHole();
  void KeepReadingAhead();

  plat::File& image_;
  FileIo& io_;
  const uint64_t image_size_;
  uint8_t* const into_;
  const size_t room_;
  uint64_t read_at_;  // the next image offset to read
  // A failed read is read again up to retry_end_ a page at a time, and the
  // page up to sector_end_ a sector at a time.
  uint64_t retry_end_ = 0;
  uint64_t sector_end_ = 0;
  // The image ended before its size said: the rest of it is unreadable.
  bool ended_early_ = false;
  // The next hole worth skipping, [hole_start_, hole_end_); empty when
  // there is none before hole_start_ (where to look again).
  uint64_t hole_start_;
  uint64_t hole_end_;
  uint64_t asked_until_ = 0;  // the system was asked to read up to here
  // A sector read past the system's cache lands at sector_buffer_, aligned
  // for it inside sector_storage_.
  std::unique_ptr<uint8_t[]> sector_storage_;
  uint8_t* sector_buffer_ = nullptr;
  uint32_t sector_size_ = 512;
};

// What one read of a stream came to: nothing at all when the wait for
// its bytes was woken.
struct StreamFill {
  bool ready = false;  // the read area is full (or the stream ended)
  bool ended = false;  // the stream ended (or could be read no further)
  // The read failed at `failed_at` with the system's code `error`.
  bool failed = false;
  uint64_t failed_at = 0;
  int error = 0;
};

class StreamReader {
 public:
  // Reads `stream` through `io` into `area` (of `size` bytes, at least
  // kStreamReadArea); bytes before `from` are read and passed over.  A
  // raise of `wake` (when given) ends a wait for the stream's bytes.  All
  // of them outlive the reader.
  StreamReader(plat::File& stream, FileIo& io, uint64_t from, uint8_t* area,
               size_t size, plat::Wakeup* wake = nullptr);

  // Reads more of the stream behind the bytes held: what one read gives.
  StreamFill Fill();
  // The bytes read from the stream so far, those passed over included.
  uint64_t bytes_read() const { return start_ + held_; }
  // The bytes held: held() of them, the stream's from start() on.
  const uint8_t* data() const { return area_; }
  size_t held() const { return held_; }
  uint64_t start() const { return start_; }
  // The held byte at the stream's `offset` (start() <= offset, within what
  // is held).
  const uint8_t* BytesAt(uint64_t offset) const {
    return area_ + (offset - start_);
  }
  // Lets go of the bytes before `offset` (which is within what is held).
  void PassTo(uint64_t offset);

 private:
  plat::File& stream_;
  FileIo& io_;
  const uint64_t from_;
  uint8_t* const area_;
  const size_t size_;
  plat::Wakeup* const wake_;
  size_t held_ = 0;
  uint64_t start_ = 0;  // the stream offset of area_[0]
};

}  // namespace frg

#endif  // FRG_RECOVERY_CARVE_IMAGE_READER_H_
