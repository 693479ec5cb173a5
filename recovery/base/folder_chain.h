// FolderChain: the folders of a tree's list (tree_lists.h) opened one
// inside the other, from the root down, so no limit on the length of a
// whole path stops a deep tree and no folder of the tree that is a link is
// followed.  The walk reaches the source tree's folders through one; the
// destination tree of a job is reached by the source tree's list through a
// chain of its own that makes the folders it lacks, with the source
// folders' permission bits.
//
// A chain keeps every folder on the way open, so that the next folder of
// the list costs one open.  Where the system runs out of open files the
// chain closes the folders above the one it needs and opens them again by
// name (one inside the other, as ever) when it needs them; a lean chain
// (SetLean) keeps only the folder last reached.  A low limit on open files then
// costs time, not folders.
//
// One thread at a time.
#ifndef FRG_RECOVERY_BASE_FOLDER_CHAIN_H_
#define FRG_RECOVERY_BASE_FOLDER_CHAIN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder.h"
#include "recovery/base/tree_lists.h"

namespace frg {

// The open folders of a list from the root down to the folder last
// reached: one for each level, so that folders reached in the list's order
// open each folder once.
class FolderChain {
 public:
  // With `make_missing`, folders that do not exist yet are made, with
  // their source folder's permission bits (owner's rights added) less the
  // umask; with `flush_made` as well, a folder made is on stable storage
  // (its name in the folder above it) before it is reached.
  FolderChain(const FolderList& folders, std::string root, bool make_missing,
              bool flush_made = false);

  // Folder `index` of the list, open, at *folder.  0 or the system's code
  // (of the first folder on the way that could not be opened or made).
  int Reach(int32_t index, const plat::Folder** folder);

  // Closes the open folders but the one last reached; true when any was
  // open.  What was reached stays valid.
  bool CloseOthers();
  // With `lean`, every Reach closes the folders but the one it reached.
  void SetLean(bool lean);

 private:
  struct Level {
    int32_t index = -1;
    plat::Folder folder;
  };

  const FolderList& folders_;
  const std::string root_;
  const bool make_missing_;
  const bool flush_made_;
  bool lean_ = false;
  size_t reached_ = 0;  // the level last reached
  std::vector<Level> levels_;

  int Open(int32_t index, const plat::Folder** folder);
  // Closes levels [0, end) but `keep`.  True when any was open.
  bool Close(size_t end, size_t keep);
};

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_FOLDER_CHAIN_H_
