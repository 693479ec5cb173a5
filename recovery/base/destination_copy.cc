// DestinationCopy: a temporary file in the destination, renamed into place
// once whole.
#include "recovery/base/destination_copy.h"

#include <algorithm>
#include <utility>

#include "platform/file.h"

namespace frg {

const char kPartialStem[] = ".frg-partial-";

bool IsPartialCopyName(std::string_view name) {
  // The stem and the six characters that plat::File::CreateUniqueIn puts
  // after it, and nothing else: a name of the user's own that merely
  // starts like one is not this program's.
  constexpr size_t kStemSize = sizeof kPartialStem - 1;
  constexpr size_t kSuffixSize = plat::File::kUniqueSuffixSize;
  if (name.size() != kStemSize + kSuffixSize) return false;
  if (name.substr(0, kStemSize) != kPartialStem) return false;
  return std::all_of(name.begin() + kStemSize, name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

DestinationCopy::DestinationCopy(FolderReach reach, std::string name,
                                 std::string dest_path, uint8_t* buffer,
                                 size_t buffer_size, FileIo& io)
    : reach_(std::move(reach)),
      name_(std::move(name)),
      dest_path_(std::move(dest_path)),
      buffer_(buffer),
      buffer_size_(buffer_size),
      io_(io) {}

DestinationCopy::~DestinationCopy() {
  file_.Close();
  if (!partial_name_.empty()) plat::RemoveIn(*folder_, partial_name_);
}

int DestinationCopy::Begin(uint32_t mode) {
  // A folder that cannot be made tells why (a read-only disk, no right to
  // write there), not that the file then could not be created in it.
  if (const int error = reach_(&folder_)) return error;
  return file_.CreateUniqueIn(*folder_, kPartialStem, mode, &partial_name_);
}

plat::IoResult DestinationCopy::Write(const uint8_t* bytes, size_t size) {
  const plat::IoResult put = io_.Write(file_, bytes, int64_t(size));
  size_ += uint64_t(put.count);
  return put;
}

plat::CopyResult DestinationCopy::CopyFrom(plat::File& source, uint64_t offset,
                                           uint64_t size) {
  const plat::CopyResult copied = io_.CopyRange(
      file_, source, offset, int64_t(size), buffer_, buffer_size_);
  size_ += uint64_t(copied.count);
  return copied;
}

int DestinationCopy::TakeBack(uint64_t size) {
  size_ -= std::min(size, size_);
  return file_.Truncate(size_);
}

int DestinationCopy::Commit() {
  file_.Close();
  const int error = plat::RenameIn(*folder_, partial_name_, name_);
  if (error == 0) partial_name_.clear();
  return error;
}

}  // namespace frg
