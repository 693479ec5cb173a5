// DurableBatch: parked copies flushed together, renamed, and their folders
// flushed.
#include "recovery/base/durable_batch.h"

#include <algorithm>
#include <utility>

#include "recovery/base/destination_copy.h"

namespace frg {

// Parked copies move from open_ to sealed_ in Seal, which starts their flushes, and leave through
// PlaceSealed, which waits for those flushes, renames the copies and syncs their folders.
// PlaceSealed must run before Seal, whose swap would otherwise return unplaced copies to the open
// half. A WholeCopy destroyed with partial_name still set removes its temporary file, so emptying
// the half discards the copies that failed.
WholeCopy::~WholeCopy() {
  file.Close();
  if (!partial_name.empty() && folder.IsOpen())
    plat::RemoveIn(folder, partial_name);
}

int WholeCopy::PutInPlace() {
  plat::FileId id;
  // Read while the file is still open; on failure nothing is renamed and partial_name stays set
  // for the destructor.
  const int id_error = placed != nullptr ? file.Identity(&id) : 0;
  file.Close();
  if (id_error != 0) return id_error;
  const int error = PlaceCopy(folder, partial_name, name, path, id, placed);
  if (error == 0) partial_name.clear();
  return error;
}

DurableBatch::DurableBatch(FileIo& io, bool flushes, size_t capacity)
    : io_(io), flushes_(flushes), capacity_(capacity) {}

bool DurableBatch::Full() const {
  return open_.size() >= capacity_ || bytes_ >= kMostBytes;
}

int DurableBatch::Take(WholeCopy copy) {
  if (!flushes_) return copy.PutInPlace();
  bytes_ += copy.size;
  open_.push_back(std::move(copy));
  return 0;
}

std::vector<PlacedCopy> DurableBatch::Rotate() {
  std::vector<PlacedCopy> placed = PlaceSealed();
  Seal();
  return placed;
}

std::vector<PlacedCopy> DurableBatch::Commit() {
  std::vector<PlacedCopy> placed = PlaceSealed();
  Seal();
  // Seal has just moved the open half here, so its results follow the older half's.
  const std::vector<PlacedCopy> open = PlaceSealed();
  placed.insert(placed.end(), open.begin(), open.end());
  return placed;
}

void DurableBatch::Seal() {
  std::swap(sealed_, open_);
  bytes_ = 0;
  if (sealed_.empty()) return;
  std::vector<plat::File*> files(sealed_.size());
  // sealed_ keeps its elements until PlaceSealed has finished the flushes, so these pointers stay
  // valid.
  for (size_t i = 0; i < sealed_.size(); ++i) files[i] = &sealed_[i].file;
  io_.StartFlushes(sealed_flushes_, files);
}

std::vector<PlacedCopy> DurableBatch::PlaceSealed() {
  std::vector<WholeCopy>& copies = sealed_;
  std::vector<PlacedCopy> placed(copies.size());
  if (copies.empty()) return placed;
  std::vector<int> errors(copies.size(), 0);
  io_.FinishFlushes(sealed_flushes_, errors);
  for (size_t i = 0; i < copies.size(); ++i)
    placed[i] = {errors[i], errors[i] != 0};
  for (size_t i = 0; i < copies.size(); ++i)
    if (placed[i].error == 0) placed[i].error = copies[i].PutInPlace();
  // Then the names: each folder once, however many copies it took.
  std::vector<plat::FolderId> flushed;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (placed[i].error != 0) continue;
    plat::FolderId id;
    const bool known = copies[i].folder.Identity(&id) == 0;
    if (known && std::find(flushed.begin(), flushed.end(), id) != flushed.end())
      continue;
    const int error = copies[i].folder.Sync();
    if (error == 0) {
      if (known) flushed.push_back(id);
      continue;
    }
    // A folder whose names the disk did not take leaves each copy in it
    // in place, but not durably so: a failure of each.
    placed[i] = {error, true};
    // With copies 0, 1 and 2 in one folder, a failed sync at 0 marks 1 and 2 as well, and the
    // outer loop then skips them instead of syncing again.
    for (size_t j = i + 1; j < copies.size(); ++j) {
      plat::FolderId other;
      if (known && placed[j].error == 0 &&
          copies[j].folder.Identity(&other) == 0 && other == id)
        placed[j] = {error, true};
    }
  }
  copies.clear();
  return placed;
}

}  // namespace frg
