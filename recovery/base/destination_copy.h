// DestinationCopy: the copy sink that writes a file into a job's
// destination: a repaired copy, or a file that a carve found.
//
// The copy goes to a temporary file ".frg-partial-XXXXXX" beside its
// destination, made (with the destination's missing folders) when the
// first frame is kept, and renamed over the destination name only once
// whole; so a failure or a stop never leaves a broken copy in place of an
// earlier good one, and the temporary file is removed on every way out but
// the rename.  The folder is reached through the caller, one folder inside
// the other (tree_walk.h), so a link in the destination tree is never
// followed; the rename replaces a link at the destination name, it does not
// write through it.  The copy gets its source's permission bits less the
// umask.
//
// Owned by one salvage call on the worker thread.
#ifndef FRG_RECOVERY_BASE_DESTINATION_COPY_H_
#define FRG_RECOVERY_BASE_DESTINATION_COPY_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/folder.h"
#include "recovery/base/copy_sink.h"
#include "recovery/base/file_io.h"

namespace frg {

// The name stem of the temporary copies, and the rule that knows one: the
// stem and six characters of [0-9a-z], as the copy makes it.  While the
// copy is written its temporary file is held by it (see
// plat::File::CreateUniqueIn), so no sweep removes it.
extern const char kPartialStem[];  // ".frg-partial-"
bool IsPartialCopyName(std::string_view name);

class DestinationCopy final : public CopySink {
 public:
  // Opens (or makes) the destination folder: 0 and the folder at *folder,
  // or the system's code.  Called once, when the copy begins.
  using FolderReach = std::function<int(const plat::Folder** folder)>;

  // The copy is `name` inside the folder that `reach` gives; `dest_path`
  // is its full path, as a failure names it.  Its bytes move through
  // `io`; a copy that must go through memory uses `buffer` (of
  // `buffer_size` bytes).
  DestinationCopy(FolderReach reach, std::string name, std::string dest_path,
                  uint8_t* buffer, size_t buffer_size, FileIo& io);
  ~DestinationCopy() override;

  int Begin(uint32_t mode) override;
  plat::IoResult Write(const uint8_t* bytes, size_t size) override;
  plat::CopyResult CopyFrom(plat::File& source, uint64_t offset,
                            uint64_t size) override;
  int Commit() override;
  bool CanTakeBack() const override { return true; }
  int TakeBack(uint64_t size) override;
  const std::string& DestinationPath() const override { return dest_path_; }

 private:
  FolderReach reach_;
  const std::string name_;
  const std::string dest_path_;
  uint8_t* const buffer_;
  const size_t buffer_size_;
  FileIo& io_;
  const plat::Folder* folder_ = nullptr;
  plat::File file_;
  uint64_t size_ = 0;         // the bytes taken so far
  std::string partial_name_;  // the temporary file while it exists
};

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_DESTINATION_COPY_H_
