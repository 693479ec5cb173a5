// FolderChain: the folders from the root down, each opened (or made)
// inside the one above it.
#include "recovery/base/folder_chain.h"

#include <algorithm>

#include "platform/system_error.h"

namespace frg {

namespace {

// The bits a made folder gets: its source folder's, with the owner's
// rights kept so that the copies can go in; all bits when the source
// folder's are not known.
uint32_t MadeFolderMode(uint32_t source_mode) {
  return source_mode == 0 ? 0777u : (source_mode & 0777u) | 0700u;
}

}  // namespace

FolderChain::FolderChain(const FolderList& folders, std::string root,
                         bool make_missing, bool flush_made)
    : folders_(folders),
      root_(std::move(root)),
      make_missing_(make_missing),
      flush_made_(flush_made) {}

int FolderChain::Reach(int32_t index, const plat::Folder** folder) {
  const int error = Open(index, folder);
  if (error == 0 && lean_) CloseOthers();
  return error;
}

bool FolderChain::Close(size_t end, size_t keep) {
  bool closed = false;
  for (size_t depth = 0; depth < std::min(end, levels_.size()); ++depth) {
    Level& level = levels_[depth];
    if (depth == keep || level.index < 0) continue;
    level.index = -1;
    level.folder.Close();
    closed = true;
  }
  return closed;
}

bool FolderChain::CloseOthers() { return Close(levels_.size(), reached_); }

void FolderChain::SetLean(bool lean) {
  lean_ = lean;
  if (lean_) CloseOthers();
}

int FolderChain::Open(int32_t index, const plat::Folder** folder) {
  const TreeFolder& wanted = folders_[size_t(index)];
  const size_t depth = size_t(wanted.depth);
  if (depth < levels_.size() && levels_[depth].index == index) {
    reached_ = depth;
    *folder = &levels_[depth].folder;
    return 0;
  }
  if (index == 0) {
    levels_.resize(1);
    levels_[0].index = -1;
    if (const int error = levels_[0].folder.Open(root_)) return error;
    levels_[0].index = 0;
    reached_ = 0;
    *folder = &levels_[0].folder;
    return 0;
  }
  const plat::Folder* parent = nullptr;
  if (const int error = Open(wanted.parent, &parent)) return error;
  // Deeper levels lay below another folder: they go.
  levels_.resize(depth + 1);
  parent = &levels_[depth - 1].folder;
  Level& level = levels_[depth];
  level.index = -1;
  const std::string name = FolderName(folders_, index);
  bool made = false;
  const auto open = [&] {
    return make_missing_
               ? level.folder.MakeChild(*parent, name,
                                        MadeFolderMode(wanted.mode), &made)
               : level.folder.OpenChild(*parent, name);
  };
  int error = open();
  // Out of open files: the folders above the parent make room.
  if (error != 0 && plat::IsOutOfHandles(error) && Close(depth - 1, depth - 1))
    error = open();
  if (error == 0 && made && flush_made_) error = parent->Sync();
  if (error != 0) return error;
  level.index = index;
  reached_ = depth;
  *folder = &level.folder;
  return 0;
}

}  // namespace frg
