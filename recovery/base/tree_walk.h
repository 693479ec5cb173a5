// TreeWalk: the breadth-first walk of a folder tree, on its own.
//
// The walk lists one folder after another.  The folder list is its queue:
// item 0 is the root, and every subfolder that a listing finds is appended
// at the end, so the folders are listed level by level and the depth of the
// tree costs no stack.  The files whose names the walk's rule takes (the
// fragment files of a source tree, say) go to the file list with the index
// of their folder.  Folders that are links, and entries that are neither
// plain files nor folders, are passed over.  The walk only reads: it opens
// no file.
//
// Like the salvage of one file, the walk tells a reporter what it found
// and what it could not list, and asks it after every entry whether to go
// on; it knows nothing of threads, logs or jobs, so it can be called and
// tested on its own.
//
// FolderChain opens the folders of such a list one inside the other, from
// the root down, so no limit on the length of a whole path stops a deep
// tree and no folder of the tree that is a link is followed.  The
// destination tree of a job is reached by the source tree's list through a
// chain of its own that makes the folders it lacks.
//
// One thread at a time.
#ifndef FRG_RECOVERY_BASE_TREE_WALK_H_
#define FRG_RECOVERY_BASE_TREE_WALK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"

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

// The name of folder `index` inside the folder that holds it.
std::string FolderName(const FolderList& folders, int32_t index);

// The open folders of a list from the root down to the folder last
// reached: one for each level, so that folders reached in the list's order
// open each folder once.
class FolderChain {
 public:
  // With `make_missing`, folders that do not exist yet are made, with
  // their source folder's permission bits (owner's rights added) less the
  // umask.
  FolderChain(const FolderList& folders, std::string root, bool make_missing);

  // Folder `index` of the list, open, at *folder.  0 or the system's code
  // (of the first folder on the way that could not be opened or made).
  int Reach(int32_t index, const plat::Folder** folder);

 private:
  struct Level {
    int32_t index = -1;
    plat::Folder folder;
  };

  const FolderList& folders_;
  const std::string root_;
  const bool make_missing_;
  std::vector<Level> levels_;
};

class TreeWalkReporter {
 public:
  virtual ~TreeWalkReporter() = default;
  // File `file_index` of the file list was found.
  virtual void FileFound(int32_t file_index) = 0;
  // Folder `folder_index` could not be listed, or its listing failed part
  // way (what it gave until then stays).
  virtual void FolderNotSearched(int32_t folder_index, int error) = 0;
  // Asked after every entry: true ends the folder's listing there.
  virtual bool StopRequested() = 0;
};

// The rule by which the walk takes a file, by its name.
using NameRule = bool (*)(std::string_view name);

class TreeWalk {
 public:
  // `folders` holds the root (item 0) and gets the folders found; `files`
  // gets the files that `rule` takes.  All of them must outlive the walk.
  TreeWalk(FolderList& folders, FileList& files, FolderChain& chain,
           NameRule rule, TreeWalkReporter& reporter);

  // A folder that the walk never enters, by its identity (the destination
  // of a job, wherever it is mounted).
  void SkipFolder(const plat::FolderId& id);

  // Lists folder `index`: its subfolders join the folder list, the files
  // that the rule takes join the file list.
  void ListFolder(int32_t index);

 private:
  FolderList& folders_;
  FileList& files_;
  FolderChain& chain_;
  const NameRule rule_;
  TreeWalkReporter& reporter_;
  bool skip_ = false;
  plat::FolderId skip_id_;
};

}  // namespace frg

#endif  // FRG_RECOVERY_BASE_TREE_WALK_H_
