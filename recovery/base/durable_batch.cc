// DurableBatch: parked copies flushed together, renamed, and their folders
// flushed.
#include "recovery/base/durable_batch.h"

#include <algorithm>
#include <utility>

#include "recovery/base/destination_copy.h"

namespace frg {

WholeCopy::~WholeCopy() {
  file.Close();
  if (!partial_name.empty() && folder.IsOpen())
    plat::RemoveIn(folder, partial_name);
}

int WholeCopy::PutInPlace() {
  plat::FileId id;
  const int id_error = placed != nullptr ? file.Identity(&id) : 0;
  file.Close();
  if (id_error != 0) return id_error;
  const int error = PlaceCopy(folder, partial_name, name, id, placed);
  if (error == 0) partial_name.clear();
  return error;
}

DurableBatch::DurableBatch(FileIo& io, bool flushes, size_t capacity)
    : io_(io), flushes_(flushes), capacity_(capacity ? capacity : 1) {}

bool DurableBatch::Full() const {
  return copies_.size() >= capacity_ || bytes_ >= kMostBytes;
}

int DurableBatch::Take(WholeCopy copy) {
  if (!flushes_) return copy.PutInPlace();
  copy.file.StartWriteBack();
  bytes_ += copy.size;
  copies_.push_back(std::move(copy));
  return 0;
}

std::vector<PlacedCopy> DurableBatch::Commit() {
  std::vector<PlacedCopy> placed(copies_.size());
  // The bytes first: every wait after the first finds most of its file
  // written back already.
  for (size_t i = 0; i < copies_.size(); ++i) {
    placed[i].error = io_.SyncData(copies_[i].file);
    placed[i].flushing = placed[i].error != 0;
  }
  for (size_t i = 0; i < copies_.size(); ++i)
    if (placed[i].error == 0) placed[i].error = copies_[i].PutInPlace();
  // Then the names: each folder once, however many copies it took.
  std::vector<plat::FolderId> flushed;
  for (size_t i = 0; i < copies_.size(); ++i) {
    if (placed[i].error != 0) continue;
    plat::FolderId id;
    const bool known = copies_[i].folder.Identity(&id) == 0;
    if (known && std::find(flushed.begin(), flushed.end(), id) != flushed.end())
      continue;
    const int error = copies_[i].folder.Sync();
    if (error == 0) {
      if (known) flushed.push_back(id);
      continue;
    }
    // A folder whose names the disk did not take leaves each copy in it
    // in place, but not durably so: a failure of each.
    placed[i] = {error, true};
    for (size_t j = i + 1; j < copies_.size(); ++j) {
      plat::FolderId other;
      if (known && placed[j].error == 0 &&
          copies_[j].folder.Identity(&other) == 0 && other == id)
        placed[j] = {error, true};
    }
  }
  copies_.clear();
  bytes_ = 0;
  return placed;
}

}  // namespace frg
