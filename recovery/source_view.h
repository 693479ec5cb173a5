// SourceView: a large read-ahead buffer over one source file, read forward
// with few big read requests, through which the salvage's walk and scan see
// the file.  A fetched range stays valid until the next fetch that does not
// fit in what the buffer holds.
//
// Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_SOURCE_VIEW_H_
#define FRG_RECOVERY_SOURCE_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace frg {

class SourceView {
 public:
  // `file` must outlive the view; `file_size` is the size taken at open.
  // The view holds up to `capacity` bytes.  A read request fetches a chunk
  // (or more when a fetch needs more): `min_chunk` after a jump past what
  // is held, doubling up to `max_chunk` while the reads follow one another.
  // So a scan through damaged bytes reads in large requests whose bytes are
  // still in the processor's cache when they are searched, and a scan that
  // jumps from frame to frame reads little more than the frame headers.
  SourceView(plat::File& file, uint64_t file_size, size_t capacity,
             size_t min_chunk, size_t max_chunk);

  // True when [offset, offset + need) is already held.
  bool Holds(uint64_t offset, size_t need) const;

  // The bytes from `offset` on, at least `need` of them (need <= capacity,
  // offset + need <= file size); *held is set to how many follow in the
  // buffer.  nullptr when a read fails or comes back short (the file
  // shrank); plat::LastError() then tells why.
  const uint8_t* Fetch(uint64_t offset, size_t need, size_t* held);

 private:
  plat::File& file_;
  const uint64_t file_size_;
  const size_t capacity_;
  const size_t min_chunk_;
  const size_t max_chunk_;
  size_t chunk_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t start_ = 0;  // file offset of buffer_[0]
  size_t length_ = 0;   // bytes held
};

}  // namespace frg

#endif  // FRG_RECOVERY_SOURCE_VIEW_H_
