// CheckSink: the copy sink of a check, which writes nothing.
//
// It takes every byte that a repaired copy would hold and keeps none of
// them, but it reads each source byte that a copy would read, so that a
// check meets exactly the read failures that a repair of the same file
// would meet.  Nothing can fail on its destination side, since there is
// none.
//
// Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_REPAIR_CHECK_SINK_H_
#define FRG_RECOVERY_REPAIR_CHECK_SINK_H_

#include <string>

#include "recovery/base/copy_sink.h"
#include "recovery/base/file_io.h"

namespace frg {

class CheckSink final : public CopySink {
 public:
  // Reads go through `buffer` (of `buffer_size` bytes, lent by the job)
  // from `io`.
  CheckSink(uint8_t* buffer, size_t buffer_size, FileIo& io)
      : buffer_(buffer), buffer_size_(buffer_size), io_(io) {}

  int Begin(uint32_t) override { return 0; }
  plat::IoResult Write(const uint8_t*, size_t size) override {
    return {int64_t(size), 0};
  }
  plat::CopyResult CopyFrom(plat::File& source, uint64_t offset,
                            uint64_t size) override;
  int Commit() override { return 0; }
  const std::string& DestinationPath() const override { return none_; }

 private:
  uint8_t* const buffer_;
  const size_t buffer_size_;
  FileIo& io_;
  const std::string none_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIR_CHECK_SINK_H_
