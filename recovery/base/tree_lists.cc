// The paths and names of a tree's folders.
#include "recovery/base/tree_lists.h"

namespace frg {

const std::string& RelativeFolderPath(const FolderList& folders,
                                      int32_t index) {
  // Static, so the reference returned for the root outlives the call.
  static const std::string kRoot;
  return index == 0 ? kRoot : folders[size_t(index)].path;
}

std::string FolderName(const FolderList& folders, int32_t index) {
  if (index <= 0) return std::string();
  const std::string& path = folders[size_t(index)].path;
  // The parent's path is a prefix of this one: for "a/b/" under "a/", start is 2 and the length 4
  // - 2 - 1 = 1 leaves "b" without its separator.
  const size_t start =
      RelativeFolderPath(folders, folders[size_t(index)].parent).size();
  return path.substr(start, path.size() - start - 1);
}

}  // namespace frg
