// TreeWalk: one folder's listing at a time; FolderChain: the folders from
// the root down, each opened inside the one above it.
#include "recovery/base/tree_walk.h"

#include "platform/dir_listing.h"
#include "platform/paths.h"

namespace frg {

namespace {

// The relative path of folder `index` ("" for the root).
const std::string& RelativePath(const FolderList& folders, int32_t index) {
  static const std::string kRoot;
  return index == 0 ? kRoot : folders[size_t(index)].path;
}

// The bits a made folder gets: its source folder's, with the owner's
// rights kept so that the copies can go in; all bits when the source
// folder's are not known.
uint32_t MadeFolderMode(uint32_t source_mode) {
  return source_mode == 0 ? 0777u : (source_mode & 0777u) | 0700u;
}

}  // namespace

std::string FolderName(const FolderList& folders, int32_t index) {
  if (index <= 0) return std::string();
  const std::string& path = folders[size_t(index)].path;
  const size_t start =
      RelativePath(folders, folders[size_t(index)].parent).size();
  return path.substr(start, path.size() - start - 1);
}

// ---------------------------------------------------------------------------
// FolderChain

FolderChain::FolderChain(const FolderList& folders, std::string root,
                         bool make_missing)
    : folders_(folders), root_(std::move(root)), make_missing_(make_missing) {}

int FolderChain::Reach(int32_t index, const plat::Folder** folder) {
  const TreeFolder& wanted = folders_[size_t(index)];
  const size_t depth = size_t(wanted.depth);
  if (depth < levels_.size() && levels_[depth].index == index) {
    *folder = &levels_[depth].folder;
    return 0;
  }
  if (index == 0) {
    levels_.resize(1);
    levels_[0].index = -1;
    if (const int error = levels_[0].folder.Open(root_)) return error;
    levels_[0].index = 0;
    *folder = &levels_[0].folder;
    return 0;
  }
  const plat::Folder* parent = nullptr;
  if (const int error = Reach(wanted.parent, &parent)) return error;
  // Deeper levels lay below another folder: they go.
  levels_.resize(depth + 1);
  parent = &levels_[depth - 1].folder;
  Level& level = levels_[depth];
  level.index = -1;
  const std::string name = FolderName(folders_, index);
  const int error =
      make_missing_
          ? level.folder.MakeChild(*parent, name, MadeFolderMode(wanted.mode))
          : level.folder.OpenChild(*parent, name);
  if (error != 0) return error;
  level.index = index;
  *folder = &level.folder;
  return 0;
}

// ---------------------------------------------------------------------------
// TreeWalk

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
  if (skip_ && folder->Identity(&id) == 0 && id == skip_id_) return;
  folders_[size_t(index)].mode = folder->Mode();
  plat::DirListing listing;
  if (const int error = listing.Open(*folder))
    return reporter_.FolderNotSearched(index, error);
  // Copies: the list grows while this folder is listed.
  const std::string relative = RelativePath(folders_, index);
  const int32_t depth = folders_[size_t(index)].depth + 1;
  plat::DirEntry entry;
  while (listing.Next(&entry)) {
    if (entry.kind & plat::kEntryDirectory) {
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
  if (listing.error() != 0) reporter_.FolderNotSearched(index, listing.error());
}

}  // namespace frg
