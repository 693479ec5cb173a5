// SourceView: the salvage's window on one source file, read forward in few
// large requests into a buffer that the job lends, with the system asked to
// read ahead of it where the reads follow one another (a scan through
// damaged bytes reads them all), or, when told to, after every jump too (a
// walk along a chain reads a header every frame), by the system's own
// workers where it has them; never for bytes that are in the system's
// cache already.  Jumps of one length (a chain of frames of
// one size) are taken as the way on: the bytes at the next jumps' ends are
// read from the cache together, in one request, and fetches there are
// served from them.
//
// A fetched range stays valid until the next fetch that does not fit in
// what the buffer holds.  Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_REPAIR_SOURCE_VIEW_H_
#define FRG_RECOVERY_REPAIR_SOURCE_VIEW_H_

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "recovery/base/file_io.h"

namespace frg {

// The bytes that a fetch gives: `held` bytes from `data` on, or no data and
// the system's code (0 when the file ended early: it shrank under the job).
struct ViewBytes {
  const uint8_t* data = nullptr;
  size_t held = 0;
  int error = 0;
};

class SourceView {
 public:
  struct Chunks {
    size_t min;  // the first read after a jump past what is held
    size_t max;  // reads that follow one another double up to this
  };

  // `file` and `buffer` (of `capacity` bytes) must outlive the view;
  // `file_size` is the size taken at open.  So a scan through damaged bytes
  // reads in large requests whose bytes are still in the processor's cache
  // when they are searched, and a scan that jumps from frame to frame reads
  // little more than the frame headers.
  SourceView(plat::File& file, FileIo& io, uint64_t file_size, uint8_t* buffer,
             size_t capacity, Chunks chunks);

  // True when [offset, offset + need) is already held.
  bool Holds(uint64_t offset, size_t need) const {
    return offset >= start_ && offset + need <= start_ + length_;
  }

  // Whether a read after a jump asks the system to read ahead as well.
  void HintJumps(bool hint) { hint_jumps_ = hint; }

  // At least `need` bytes from `offset` on (need <= capacity,
  // offset + need <= file size).
  ViewBytes Fetch(uint64_t offset, size_t need) {
    if (Holds(offset, need))
      return {buffer_ + (offset - start_), size_t(start_ + length_ - offset),
              0};
    return Refill(offset, need);
  }

 private:
  // Reads what a fetch of bytes not held needs.
  ViewBytes Refill(uint64_t offset, size_t need);
  // Keeps the system reading the file ahead of `offset`.
  void ReadAheadOf(uint64_t offset);
  // A fetch after a jump, served from the guessed bytes when it asks for
  // the next of them; no data when it does not (and the guesses go).
  ViewBytes FromGuesses(uint64_t offset, size_t need);
  // After a read at `offset`, the end of a jump as long as the one before:
  // reads the bytes at the ends of the next kGuesses such jumps from the
  // cache.
  void GuessAfter(uint64_t offset, size_t need);

  static constexpr size_t kGuesses = 32;
  static constexpr size_t kGuessBytes = 64;

  plat::File& file_;
  FileIo& io_;
  const uint64_t file_size_;
  uint8_t* const buffer_;
  const size_t capacity_;
  const Chunks chunks_;
  size_t chunk_;
  uint64_t start_ = 0;        // file offset of buffer_[0]
  size_t length_ = 0;         // bytes held
  uint64_t asked_until_ = 0;  // the system was asked to read up to here
  bool hint_jumps_ = true;
  uint64_t last_jump_ = 0;  // where the last fetch after a jump was
  uint64_t stride_ = 0;     // and how far it was from the one before it
  plat::CachedPiece guesses_[kGuesses];
  uint8_t guess_bytes_[kGuesses][kGuessBytes];
  size_t guess_count_ = 0;
  size_t guess_next_ = 0;   // the next guess that a fetch may take
  size_t guess_pause_ = 0;  // jumps to wait before guessing again
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_SOURCE_VIEW_H_
