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
// The lists are tree_lists.h; the walk opens its folders through a
// FolderChain (folder_chain.h).
//
// One thread at a time.
#ifndef FRG_RECOVERY_BASE_TREE_WALK_H_
#define FRG_RECOVERY_BASE_TREE_WALK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"
#include "recovery/base/folder_chain.h"
#include "recovery/base/tree_lists.h"

namespace frg {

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
