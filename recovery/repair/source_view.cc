// SourceView: forward reads of one source file in big requests, with the
// system reading ahead of them.
#include "recovery/repair/source_view.h"

#include <algorithm>
#include <cstring>

namespace frg {

namespace {

// The system is kept reading between kReadAheadLow and kReadAheadHigh bytes
// ahead of the scan, in requests of the difference: far enough that a cold
// disk stays busy while the scan and the copy use what came in before,
// near enough that what was read is still in the cache when it is used.
constexpr uint64_t kReadAheadLow = 16u << 20;
constexpr uint64_t kReadAheadHigh = 32u << 20;

}  // namespace

SourceView::SourceView(plat::File& file, FileIo& io, uint64_t file_size,
                       uint8_t* buffer, size_t capacity, Chunks chunks)
    : file_(file),
      io_(io),
      file_size_(file_size),
      buffer_(buffer),
      capacity_(capacity),
      chunks_(chunks),
      chunk_(chunks.min) {}

// Keeps what is already held from `offset` on, then reads one chunk, or as
// much more as the fetch needs, with one read request.
ViewBytes SourceView::Refill(uint64_t offset, size_t need) {
  size_t kept = 0;
  const bool follows = offset >= start_ && offset <= start_ + length_;
  if (follows) {
    kept = size_t(start_ + length_ - offset);
    std::memmove(buffer_, buffer_ + (offset - start_), kept);
  } else if (const ViewBytes guessed = FromGuesses(offset, need);
             guessed.data != nullptr) {
    return guessed;
  }
  chunk_ = follows ? std::min(chunk_ * 2, chunks_.max) : chunks_.min;
  start_ = offset;
  length_ = kept;
  if (follows || hint_jumps_) ReadAheadOf(offset);
  const uint64_t rest = file_size_ > offset ? file_size_ - offset : 0;
  // A rest that one chunk holds is read whole: one request, where reading
  // frame by frame would ask once for each (a small file, a file's end).
  size_t fill = std::max(need, kept + chunk_);
  if (rest <= chunks_.max) fill = std::max(fill, size_t(rest));
  const size_t want =
      size_t(std::min<uint64_t>(std::min(capacity_, fill), rest)) - kept;
  if (want > 0) {
    const plat::IoResult got =
        io_.ReadAt(file_, buffer_ + kept, int64_t(want), offset + kept);
    length_ += size_t(got.count);
    // Bytes read beyond the need that failed fail nothing yet: they are
    // asked for again when they are needed.
    if (!got.ok() && length_ < need) return {nullptr, 0, got.error};
  }
  if (length_ < need) return {nullptr, 0, 0};  // the file shrank
  if (!follows) GuessAfter(offset, need);
  return {buffer_, length_, 0};
}

ViewBytes SourceView::FromGuesses(uint64_t offset, size_t need) {
  if (guess_next_ >= guess_count_) return {};
  const plat::CachedPiece& guess = guesses_[guess_next_];
  if (guess.offset != offset || guess.got < need) {
    guess_count_ = 0;
    return {};
  }
  ++guess_next_;
  last_jump_ = offset;
  return {guess.buffer, guess.got, 0};
}

// A guess is read as much as a read after a jump would read.  Where the
// first one is not in the cache (a cold file read frame by frame), the
// next few jumps guess nothing, so that the requests for bytes not there
// cost little.
void SourceView::GuessAfter(uint64_t offset, size_t need) {
  const uint64_t stride = offset > last_jump_ ? offset - last_jump_ : 0;
  const bool again = stride != 0 && stride == stride_;
  last_jump_ = offset;
  stride_ = stride;
  guess_count_ = 0;
  guess_next_ = 0;
  const size_t size = std::max(need, chunks_.min);
  if (!again || size > kGuessBytes || stride < size) return;
  if (guess_pause_ > 0) {
    --guess_pause_;
    return;
  }
  size_t count = 0;
  for (uint64_t at = offset + stride;
       count < kGuesses && at < file_size_ && file_size_ - at >= size;
       at += stride) {
    guesses_[count] = {at, guess_bytes_[count], uint32_t(size), 0};
    ++count;
  }
  if (count == 0) return;
  io_.ReadCachedPieces(file_, std::span(guesses_, count));
  guess_count_ = count;
  if (guesses_[0].got < size) guess_pause_ = kGuesses;
}

void SourceView::ReadAheadOf(uint64_t offset) {
  if (asked_until_ >= file_size_) return;
  // A rest that one read takes needs no hint.
  if (offset >= file_size_ || file_size_ - offset <= chunks_.max) {
    asked_until_ = file_size_;
    return;
  }
  if (asked_until_ < offset) asked_until_ = offset;
  if (asked_until_ - offset >= kReadAheadLow) return;
  const uint64_t until = std::min(offset + kReadAheadHigh, file_size_);
  // Bytes in the cache already need no hint (which would cost a walk over
  // their pages).  The system's workers take the hint where they can, and
  // this thread goes on scanning meanwhile.
  const uint64_t length = until - asked_until_;
  if (!file_.InCache(asked_until_) &&
      !file_.ReadAheadInBackground(asked_until_, length))
    file_.ReadAhead(asked_until_, length);
  asked_until_ = until;
}

}  // namespace frg
