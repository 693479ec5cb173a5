// The reads of an image: large reads, holes, reads made again in pieces
// after a failure, the system's read-ahead; and the reads of a stream.
#include "recovery/carve/image_reader.h"

#include <algorithm>
#include <cstring>

namespace frg {

namespace {

// A sector read past the system's cache: its buffer's size (the largest
// sector taken) and alignment.
constexpr uint32_t kSectorBufferSize = 65536;
constexpr uintptr_t kSectorAlign = 4096;
// Holes shorter than this are read like any bytes.
constexpr uint64_t kMinHole = 1u << 20;
// Holes asked for at once before the reads go on without looking further.
constexpr int kHoleLookups = 64;
// The system is kept reading up to kReadAheadSpan ahead of the reads,
// asked again every kReadAheadStep.
constexpr uint64_t kReadAheadSpan = 48u << 20;
constexpr uint64_t kReadAheadStep = 16u << 20;

uint64_t AlignDown(uint64_t value, uint64_t alignment) {
  return value - value % alignment;
}

}  // namespace

// ---------------------------------------------------------------------------
// An image that may be read anywhere

// The holes are first looked for at the first read (an empty hole at the
// start says where to look).
ImageReader::ImageReader(plat::File& image, FileIo& io, uint64_t image_size,
                         uint64_t from, uint8_t* into, size_t room)
    : image_(image),
      io_(io),
      image_size_(image_size),
      into_(into),
      room_(room),
      read_at_(std::min(from, image_size)),
      hole_start_(read_at_),
      hole_end_(read_at_),
      sector_storage_(new uint8_t[kSectorBufferSize + kSectorAlign]) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(sector_storage_.get());
  sector_buffer_ =
      sector_storage_.get() + (kSectorAlign - at % kSectorAlign) % kSectorAlign;
  sector_size_ =
      std::clamp<uint32_t>(image_.SectorSize(), 512, kSectorBufferSize);
}

// A failed read goes on a page and a sector at a time before the large
// reads go on; the reads stop at the next hole worth skipping.
ImagePiece ImageReader::Next() {
  if (ended_early_) {
    ended_early_ = false;
    return TakeUnreadable(image_size_ - read_at_, 0);
  }
  if (read_at_ < sector_end_) return ReadSector();
  if (read_at_ < retry_end_) return ReadPage();
  // The reads made again may have passed the start of the next hole.
  if (read_at_ > hole_start_) FindNextHole();
  while (read_at_ == hole_start_ && read_at_ < image_size_) {
    if (hole_end_ > hole_start_) return TakeHole();
    FindNextHole();
  }
  return ReadOn();
}

// One read of the image up to the next hole worth skipping, ending on a
// multiple of the read's size where it can (else of kReadAlign): so two
// readers that start at different offsets read the same pieces from the
// first such multiple on.
ImagePiece ImageReader::ReadOn() {
  const uint64_t limit = std::min(image_size_, hole_start_);
  uint64_t want = std::min<uint64_t>(room_, limit - read_at_);
  if (read_at_ + want < limit) {
    const uint64_t whole = AlignDown(read_at_ + want, room_);
    const uint64_t aligned = AlignDown(read_at_ + want, kReadAlign);
    if (whole > read_at_)
      want = whole - read_at_;
    else if (aligned > read_at_)
      want = aligned - read_at_;
  }
  KeepReadingAhead();
  const plat::IoResult got = io_.ReadAt(image_, into_, int64_t(want), read_at_);
  if (got.count != int64_t(want))
    return ReadFailed(uint64_t(got.count), want, got.error);
  return TakeBytes(want, read_at_ + want == image_size_, true);
}

// The bytes before the failure are given; the rest of the read is made
// again in smaller pieces, so that only the sectors that fail are lost.
// An image that ended before its size said: the rest of it cannot be read.
ImagePiece ImageReader::ReadFailed(uint64_t count, uint64_t want, int error) {
  if (error == 0) {
    ended_early_ = true;
    return TakeBytes(count, true, false);
  }
  retry_end_ = read_at_ + want;
  // A sector that failed in part failed whole.
  return TakeBytes(AlignDown(read_at_ + count, sector_size_) - read_at_, false,
                   false);
}

// Reads the next page of a failed read; a page that fails is read a
// sector at a time.
ImagePiece ImageReader::ReadPage() {
  const uint64_t page_end =
      std::min(retry_end_, AlignDown(read_at_, kRetryPiece) + kRetryPiece);
  const uint64_t want = page_end - read_at_;
  const plat::IoResult got = io_.ReadAt(image_, into_, int64_t(want), read_at_);
  if (got.count == int64_t(want))
    return TakeBytes(want, read_at_ + want == image_size_, true);
  if (got.error == 0) {
    retry_end_ = 0;
    ended_early_ = true;
    return TakeBytes(uint64_t(got.count), true, false);
  }
  sector_end_ = page_end;
  return TakeBytes(
      AlignDown(read_at_ + uint64_t(got.count), sector_size_) - read_at_, false,
      false);
}

// Reads the sector at read_at_ past the system's cache; one that fails is
// unreadable.
ImagePiece ImageReader::ReadSector() {
  const uint64_t sector =
      std::min<uint64_t>(sector_size_, sector_end_ - read_at_);
  const plat::IoResult got =
      io_.ReadSectorsAt(image_, sector_buffer_, int64_t(sector), read_at_);
  if (got.count != int64_t(sector)) return TakeUnreadable(sector, got.error);
  std::memcpy(into_, sector_buffer_, size_t(sector));
  return TakeBytes(sector, read_at_ + sector == image_size_, true);
}

// The next `length` bytes of the image as a piece of `kind`; the reads go
// on behind them.
ImagePiece ImageReader::Take(ImagePiece::Kind kind, uint64_t length) {
  ImagePiece piece;
  piece.kind = kind;
  piece.offset = read_at_;
  piece.length = length;
  read_at_ += length;
  return piece;
}

ImagePiece ImageReader::TakeBytes(uint64_t count, bool last, bool whole) {
  ImagePiece piece = Take(ImagePiece::Kind::kBytes, count);
  piece.last = last;
  piece.whole = whole;
  return piece;
}

ImagePiece ImageReader::TakeUnreadable(uint64_t length, int error) {
  ImagePiece piece = Take(ImagePiece::Kind::kUnreadable, length);
  piece.error = error;
  return piece;
}

// The hole at the reads' position; the next is looked for behind it.  The
// system counts a file's end as a hole, so a file cut short since the hole
// was found (by another program, while the carve runs) would pass for
// zeros to the end of its old size: a hole that the file no longer reaches
// past is read instead, and the reads meet the file's end where it now
// lies.
ImagePiece ImageReader::TakeHole() {
  if (uint64_t file_size = 0;
      image_.Size(&file_size) != 0 || file_size < hole_end_) {
    hole_start_ = hole_end_ = image_size_;
    return ReadOn();
  }
  const ImagePiece hole =
      Take(ImagePiece::Kind::kHole, hole_end_ - hole_start_);
  FindNextHole();
  return hole;
}

void ImageReader::FindNextHole() {
  hole_start_ = hole_end_ = image_size_;
  uint64_t from = read_at_;
  for (int i = 0; i < kHoleLookups && from < image_size_; ++i) {
    uint64_t start = 0, end = 0;
    if (!image_.FindHole(from, image_size_, &start, &end) ||
        start >= image_size_)
      return;
    if (end - start >= kMinHole) {
      hole_start_ = start;
      hole_end_ = end;
      return;
    }
    from = end;
  }
  // Many small holes: read on, and look again from there.
  hole_start_ = hole_end_ = std::min(from, image_size_);
}

// Bytes that the system holds already (an image read a moment ago) need
// no asking: the last byte of the stretch tells.
void ImageReader::KeepReadingAhead() {
  if (asked_until_ >= read_at_ + kReadAheadSpan - kReadAheadStep) return;
  const uint64_t from = std::max(asked_until_, read_at_);
  const uint64_t to = std::min(image_size_, read_at_ + kReadAheadSpan);
  if (to > from && !image_.InCache(to - 1)) image_.ReadAhead(from, to - from);
  asked_until_ = to;
}

// ---------------------------------------------------------------------------
// A stream, read forward once

StreamReader::StreamReader(plat::File& stream, FileIo& io, uint64_t from,
                           uint8_t* area, size_t size, plat::Wakeup* wake)
    : stream_(stream),
      io_(io),
      from_(from),
      area_(area),
      size_(size),
      wake_(wake) {}

// The scan stays kStreamLag behind the bytes read (so that no frame is
// judged before the bytes that it needs are there) until the stream ends,
// and scans once the area is full, so that the bytes kept for it move once
// for each read area of the stream, however little each read gives.
// Bytes before the range's start are dropped as they come.  A wait that
// was woken reads nothing: the carver hears the request between reads.
StreamFill StreamReader::Fill() {
  StreamFill fill;
  const plat::IoResult got =
      io_.ReadNext(stream_, area_ + held_, int64_t(size_ - held_), wake_);
  if (got.error == plat::kErrorWoken) return fill;
  if (!got.ok()) {
    fill.failed = true;
    fill.failed_at = start_ + held_ + uint64_t(got.count);
    fill.error = got.error;
  }
  held_ += size_t(got.count);
  fill.ended = got.count == 0 || !got.ok();
  const uint64_t start = std::min(from_, UINT64_MAX - 1);
  if (start_ < start) {
    const size_t drop = size_t(std::min<uint64_t>(held_, start - start_));
    std::memmove(area_, area_ + drop, held_ - drop);
    held_ -= drop;
    start_ += drop;
    if (start_ < start && !fill.ended) return fill;
  }
  fill.ready = fill.ended || held_ == size_;
  return fill;
}

void StreamReader::PassTo(uint64_t offset) {
  const size_t passed = size_t(offset - start_);
  std::memmove(area_, area_ + passed, held_ - passed);
  held_ -= passed;
  start_ = offset;
}

}  // namespace frg
