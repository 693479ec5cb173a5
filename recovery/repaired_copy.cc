// RepairedCopy: a temporary file in the destination, renamed into place
// once whole.
#include "recovery/repaired_copy.h"

#include <utility>

#include "platform/folders.h"

namespace frg {

namespace {

// Name stem of the temporary copy in the destination folder.
constexpr char kPartialStem[] = ".frg-partial-";

}  // namespace

RepairedCopy::RepairedCopy(std::string dest_folder, std::string dest_path,
                           uint8_t* buffer, size_t buffer_size)
    : dest_folder_(std::move(dest_folder)),
      dest_path_(std::move(dest_path)),
      buffer_(buffer),
      buffer_size_(buffer_size) {}

RepairedCopy::~RepairedCopy() {
  file_.Close();
  if (!partial_path_.empty()) plat::RemoveFile(partial_path_);
}

int RepairedCopy::Begin() {
  int error = file_.CreateUnique(dest_folder_, kPartialStem, &partial_path_);
  if (error == 0) return 0;
  // The destination's folder may be missing: make it with its parents
  // (whatever comes of that) and try once more.
  plat::CreateFolders(dest_folder_);
  return file_.CreateUnique(dest_folder_, kPartialStem, &partial_path_);
}

plat::IoResult RepairedCopy::Write(const uint8_t* bytes, size_t size) {
  return file_.Write(bytes, int64_t(size));
}

plat::CopyResult RepairedCopy::CopyFrom(plat::File& source, uint64_t offset,
                                        uint64_t size) {
  return file_.CopyRangeFrom(source, offset, int64_t(size), buffer_,
                             buffer_size_);
}

int RepairedCopy::Commit() {
  file_.Close();
  const int error = plat::RenameReplace(partial_path_, dest_path_);
  if (error == 0) partial_path_.clear();
  return error;
}

}  // namespace frg
