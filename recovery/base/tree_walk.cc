// TreeWalk: one folder's listing at a time.
#include "recovery/base/tree_walk.h"

#include "platform/dir_listing.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace frg {

// Turns one folder into new items of the two shared lists. Each ListFolder call reaches its folder
// by index through the chain and appends what it finds, so a caller that counts the index up until
// the folder list stops growing covers the tree. A failure goes to the reporter and ends only that
// folder's listing.
TreeWalk::TreeWalk(FolderList& folders, FileList& files, FolderChain& chain,
                   NameRule rule, TreeWalkReporter& reporter)
    : folders_(folders),
      files_(files),
      chain_(chain),
      rule_(rule),
      reporter_(reporter) {}

void TreeWalk::SkipFolder(const plat::FolderId& id) {
  skip_ = true;
  skip_id_ = id;
}

void TreeWalk::ListFolder(int32_t index) {
  const plat::Folder* folder = nullptr;
  if (const int error = chain_.Reach(index, &folder))
    return reporter_.FolderNotSearched(index, error);
  plat::FolderId id;
  // A folder whose identity cannot be read is listed, not skipped.
  if (skip_ && folder->Identity(&id) == 0 && id == skip_id_) return;
  folders_[size_t(index)].mode = folder->Mode();
  plat::DirListing listing;
  int error = listing.Open(*folder);
  // Out of open files: the chain's other folders make room.
  if (error != 0 && plat::IsOutOfHandles(error) && chain_.CloseOthers())
    error = listing.Open(*folder);
  if (error != 0) return reporter_.FolderNotSearched(index, error);
  // Copies: the list grows while this folder is listed.
  const std::string relative = RelativeFolderPath(folders_, index);
  const int32_t depth = folders_[size_t(index)].depth + 1;
  plat::DirEntry entry;
  while (listing.Next(&entry)) {
    if (entry.kind & plat::kEntryDirectory) {
      // With "/" as separator, "b" found in "a/" is queued as "a/b/", one level deeper.
      if (entry.name != "." && entry.name != "..")
        folders_.push_back(
            {relative + entry.name + plat::kPathSeparator, index, depth, 0});
    } else if (!(entry.kind & (plat::kEntrySystem | plat::kEntryVolumeLabel)) &&
               rule_(entry.name)) {
      files_.push_back({entry.name, index, listing.FileSize(entry)});
      reporter_.FileFound(int32_t(files_.size() - 1));
    }
    if (reporter_.StopRequested()) return;
  }
  // Next gives false at the end and on a failure alike; error() tells them apart.
  if (listing.error() != 0) reporter_.FolderNotSearched(index, listing.error());
}

}  // namespace frg
