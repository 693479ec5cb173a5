// The lists of a folder tree as its walk builds them (tree_walk.h): the
// folders, item 0 the root and each other folder relative to it, and the
// files that the walk's rule took, each with the index of its folder.
//
// Plain values; one thread at a time.
#ifndef FRG_RECOVERY_BASE_TREE_LISTS_H_
#define FRG_RECOVERY_BASE_TREE_LISTS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace frg {

// A folder of the tree.  `path` is relative to the root and ends with the
// separator; item 0's path is the root itself as it was named.
struct TreeFolder {
  std::string path;
  int32_t parent = -1;  // index of the folder that holds it; -1 for the root
  int32_t depth = 0;    // 0 for the root
  uint32_t mode = 0;    // permission bits, once listed; 0 before
};
// A file that the walk's rule took: its name in folder `folder`, and its
// size as the listing found it.
struct TreeFile {
  std::string name;
  int32_t folder = 0;
  uint64_t size = 0;
};
using FolderList = std::vector<TreeFolder>;
using FileList = std::vector<TreeFile>;

// The path of folder `index` relative to the root: "" for the root.
const std::string& RelativeFolderPath(const FolderList& folders, int32_t index);
// The name of folder `index` inside the folder that holds it.
std::string FolderName(const FolderList& folders, int32_t index);

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_TREE_LISTS_H_
