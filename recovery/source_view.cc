// SourceView: forward reads of one source file in big requests, with the
// system reading ahead of them.
#include "recovery/source_view.h"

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

SourceView::SourceView(plat::File& file, Disk& disk, uint64_t file_size,
                       uint8_t* buffer, size_t capacity, Chunks chunks)
    : file_(file),
      disk_(disk),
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
        disk_.ReadAt(file_, buffer_ + kept, int64_t(want), offset + kept);
    length_ += size_t(got.count);
    // Bytes read beyond the need that failed fail nothing yet: they are
    // asked for again when they are needed.
    if (!got.ok() && length_ < need) return {nullptr, 0, got.error};
  }
  if (length_ < need) return {nullptr, 0, 0};  // the file shrank
  return {buffer_, length_, 0};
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
  // Bytes in the cache already need no hint (which would cost the system a
  // walk over their pages).
  if (!file_.InCache(asked_until_))
    file_.ReadAhead(asked_until_, until - asked_until_);
  asked_until_ = until;
}

}  // namespace frg
