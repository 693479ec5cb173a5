// RepairedCopy: the copy sink that writes a repaired file into the
// destination tree.
//
// The copy goes to a temporary file ".frg-partial-XXXXXX" beside its
// destination, made (with the destination's missing folders, when the
// first try fails) when the first frame is kept, and renamed over the
// destination name only once whole; so a failure or a stop never leaves a
// broken copy in place of an earlier good one, and the temporary file is
// removed on every way out but the rename.
//
// Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_REPAIRED_COPY_H_
#define FRG_RECOVERY_REPAIRED_COPY_H_

#include <string>

#include "recovery/copy_sink.h"

namespace frg {

class RepairedCopy final : public CopySink {
 public:
  // `dest_folder` ends with the separator and holds `dest_path`; a copy
  // that must go through memory uses `buffer` (of `buffer_size` bytes).
  RepairedCopy(std::string dest_folder, std::string dest_path, uint8_t* buffer,
               size_t buffer_size);
  ~RepairedCopy() override;

  int Begin() override;
  plat::IoResult Write(const uint8_t* bytes, size_t size) override;
  plat::CopyResult CopyFrom(plat::File& source, uint64_t offset,
                            uint64_t size) override;
  int Commit() override;
  const std::string& DestinationPath() const override { return dest_path_; }

 private:
  const std::string dest_folder_;
  const std::string dest_path_;
  uint8_t* const buffer_;
  const size_t buffer_size_;
  plat::File file_;
  std::string partial_path_;  // the temporary file while it exists
};

}  // namespace frg

#endif  // FRG_RECOVERY_REPAIRED_COPY_H_
