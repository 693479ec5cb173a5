// DestinationCopy: a temporary file in the destination, renamed into place
// once whole.
#include "recovery/base/destination_copy.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <utility>

#include "platform/file.h"
#include "platform/name_fold.h"
#include "recovery/base/durable_batch.h"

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
                                 size_t buffer_size, FileIo& io,
                                 PlacedFiles* placed)
    : reach_(std::move(reach)),
      name_(std::move(name)),
      dest_path_(std::move(dest_path)),
      buffer_(buffer),
      buffer_size_(buffer_size),
      io_(io),
      placed_(placed) {}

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
  // A scratch destination's copy (no flushes) is put in place at once.
  // Without open files to spare (a low limit on them) the copy does not
  // wait in the batch either: it is made durable and put in place now,
  // alone, which costs time but no file.
  WholeCopy whole;
  if (batch_ == nullptr || !batch_->flushes() || batch_->capacity() == 0 ||
      folder_->Duplicate(&whole.folder) != 0)
    return PutInPlaceNow();
  whole.name = name_;
  whole.path = dest_path_;
  whole.placed = placed_;
  whole.size = size_;
  whole.file = std::move(file_);
  whole.partial_name = std::move(partial_name_);
  partial_name_.clear();  // the temporary file is the whole copy's now
  return batch_->Take(std::move(whole));
}

int DestinationCopy::PutInPlaceNow() {
  const bool flush = batch_ != nullptr && batch_->flushes();
  if (flush)
    if (const int error = file_.SyncData()) return error;
  plat::FileId id;
  const int id_error = placed_ != nullptr ? file_.Identity(&id) : 0;
  file_.Close();
  if (id_error != 0) return id_error;
  if (const int error =
          PlaceCopy(*folder_, partial_name_, name_, dest_path_, id, placed_))
    return error;
  partial_name_.clear();
  return flush ? folder_->Sync() : 0;
}

namespace {

size_t HashOf(std::string_view text) {
  return std::hash<std::string_view>()(text);
}

}  // namespace

bool PlacedFiles::HoldsOtherSpelling(const std::string& path) const {
  const auto found = spellings_.find(HashOf(plat::FoldedName(path)));
  return found != spellings_.end() && found->second != HashOf(path);
}

void PlacedFiles::Add(const plat::FileId& id, const std::string& path) {
  const auto [at, added] = ids_.insert(id);
  try {
    spellings_.emplace(HashOf(plat::FoldedName(path)), HashOf(path));
  } catch (...) {
    if (added) ids_.erase(at);
    throw;
  }
}

void PlacedFiles::Remove(const plat::FileId& id, const std::string& path) {
  ids_.erase(id);
  const auto found = spellings_.find(HashOf(plat::FoldedName(path)));
  if (found != spellings_.end() && found->second == HashOf(path))
    spellings_.erase(found);
}

namespace {

// True when `folder` ignores letter case in names: the name of the copy's
// temporary file, which is in lower case, is found in upper case too.  A
// folder that cannot be asked is taken to ignore it.
bool FolderIgnoresCase(const plat::Folder& folder,
                       const std::string& partial_name) {
  std::optional<plat::FileId> there;
  return plat::IdentityIn(folder, plat::FoldedName(partial_name), &there) !=
             0 ||
         there.has_value();
}

// The system's "file exists" code when `name` reaches a file that this run
// put in place; an earlier run's copy there is replaced.  A name that
// cannot be looked at is not renamed over either.
int RefuseThisRunsFile(const plat::Folder& folder,
                       const std::string& partial_name, const std::string& name,
                       const std::string& path, const PlacedFiles& placed) {
  std::optional<plat::FileId> there;
  if (const int error = plat::IdentityIn(folder, name, &there)) return error;
  if (there && placed.Holds(*there)) return plat::kErrorExists;
  // Another spelling of a name that this run put in place (asked only
  // then, and only where something stands at the name).
  if (there && placed.HoldsOtherSpelling(path) &&
      FolderIgnoresCase(folder, partial_name))
    return plat::kErrorExists;
  return 0;
}

// A file system that numbers a file by the place of its name (FAT and exFAT
// on Windows) gives the copy another identity once renamed: that one is
// noted too.  The copy is in place already, so a failure here is no
// failure of the copy.
void NoteIdentityInPlace(const plat::Folder& folder, const std::string& name,
                         const plat::FileId& before, PlacedFiles& placed) {
  std::optional<plat::FileId> there;
  if (plat::IdentityIn(folder, name, &there) != 0 || !there || *there == before)
    return;
  try {
    placed.AddIdentity(*there);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

int PlaceCopy(const plat::Folder& folder, const std::string& partial_name,
              const std::string& name, const std::string& path,
              const plat::FileId& id, PlacedFiles* placed) {
  if (placed == nullptr) return plat::RenameIn(folder, partial_name, name);
  // The rename keeps the file's identity (but see NoteIdentityInPlace).
  if (const int error =
          RefuseThisRunsFile(folder, partial_name, name, path, *placed))
    return error;
  // Noted before the rename: a copy that cannot be noted is not placed.
  try {
    placed->Add(id, path);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (const int error = plat::RenameIn(folder, partial_name, name)) {
    placed->Remove(id, path);
    return error;
  }
  NoteIdentityInPlace(folder, name, id, *placed);
  return 0;
}

}  // namespace frg
