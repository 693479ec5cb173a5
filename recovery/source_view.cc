// SourceView: forward reads of one source file in big requests.
#include "recovery/source_view.h"

#include <algorithm>
#include <cstring>

namespace frg {

SourceView::SourceView(plat::File& file, uint64_t file_size, size_t capacity,
                       size_t min_chunk, size_t max_chunk)
    : file_(file),
      file_size_(file_size),
      capacity_(capacity),
      min_chunk_(min_chunk),
      max_chunk_(max_chunk),
      chunk_(min_chunk),
      buffer_(new uint8_t[capacity]) {}

bool SourceView::Holds(uint64_t offset, size_t need) const {
  return offset >= start_ && offset + need <= start_ + length_;
}

const uint8_t* SourceView::Fetch(uint64_t offset, size_t need, size_t* held) {
  if (!Holds(offset, need)) {
    // Keep what is already held from `offset` on, then read one chunk, or
    // as much more as the fetch needs, with one read request.
    size_t kept = 0;
    const bool follows = offset >= start_ && offset <= start_ + length_;
    if (follows) {
      kept = size_t(start_ + length_ - offset);
      std::memmove(buffer_.get(), buffer_.get() + (offset - start_), kept);
    }
    chunk_ = follows ? std::min(chunk_ * 2, max_chunk_) : min_chunk_;
    start_ = offset;
    length_ = kept;
    const uint64_t rest = file_size_ > offset ? file_size_ - offset : 0;
    const size_t fill = std::max(need, kept + chunk_);
    const size_t want =
        size_t(std::min<uint64_t>(std::min(capacity_, fill), rest)) - kept;
    const int64_t got = want == 0 ? 0
                                  : file_.ReadAt(buffer_.get() + kept,
                                                 int64_t(want), offset + kept);
    if (got > 0) length_ += size_t(got);
    if (got != int64_t(want) || length_ < need) return nullptr;
  }
  *held = size_t(start_ + length_ - offset);
  return buffer_.get() + (offset - start_);
}

}  // namespace frg
