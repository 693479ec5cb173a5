// CheckSink: reads what a copy would read, keeps nothing.
#include "recovery/repair/check_sink.h"

#include <algorithm>

namespace frg {

plat::CopyResult CheckSink::CopyFrom(plat::File& source, uint64_t offset,
                                     uint64_t size) {
  plat::CopyResult result;
  while (uint64_t(result.count) < size) {
    const int64_t want = int64_t(std::min<uint64_t>(
        size - uint64_t(result.count), uint64_t(buffer_size_)));
    const plat::IoResult got =
        io_.ReadAt(source, buffer_, want, offset + uint64_t(result.count));
    result.count += got.count;
    // A failed read, or the source ended before the range did.
    if (got.count < want) return {result.count, got.error, true};
  }
  return result;
}

}  // namespace frg
