// plat::Folder: one open folder, the anchor by which the files and folders
// inside it are opened, listed, made, renamed and removed by name.
//
// A tree is reached one folder at a time, each folder opened inside the one
// above it, so no limit of the system on the length of a whole path stops a
// deep tree, and a folder of the tree that has been swapped for a link
// since it was listed is not followed: OpenChild and MakeChild never follow
// a link, and refuse one with the system's code for a link loop.  Only a
// root is opened by its path, as the user named it.
//
// POSIX systems hold a descriptor of the folder; Windows holds the folder's
// full path, which the wide-character API takes in its long form.
//
// A Folder belongs to one thread at a time; it may be moved, not copied.
#ifndef FRG_PLATFORM_FOLDER_H_
#define FRG_PLATFORM_FOLDER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace plat {

class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the existing folder at `path` (links on the way are followed).
  // 0 or the system's code.
  int Open(const std::string& path);
  // Opens the folder `name` inside `parent`, which must not be a link.
  int OpenChild(const Folder& parent, const std::string& name);
  // Opens the folder `name` inside `parent`, made first when it is missing
  // with the permission bits `mode` less the process's umask (ignored on
  // Windows, where a new folder takes its parent's rights).
  // *made, when given, tells whether it was made now.
  int MakeChild(const Folder& parent, const std::string& name, uint32_t mode,
                bool* made = nullptr);
  // Another handle of this open folder, at *copy, which outlives this
  // one's moves and closing.  0 or the system's code.
  int Duplicate(Folder* copy) const;
  // Returns once the folder's entries (the names made, renamed and removed
  // in it) are on stable storage: 0 or the system's code.  On Windows, where
  // a program cannot flush a folder, 0: names there are made durable by the
  // rename itself (RenameIn writes through).
  int Sync() const;

  bool IsOpen() const;
  void Close();

  // The folder's identity, and its permission bits (0 on Windows).
  int Identity(FolderId* id) const;
  uint32_t Mode() const;

 private:
  friend class File;
  friend class DirListing;
  friend class FolderLock;
  friend int RemoveIn(const Folder&, const std::string&);
  friend int RenameIn(const Folder&, const std::string&, const std::string&);
  friend int IdentityIn(const Folder&, const std::string&,
                        std::optional<FileId>*);

  intptr_t handle_ = -1;  // a descriptor on POSIX systems
  std::string path_;      // the full path, ending with "\", on Windows
};

// Removes the file `name` inside `folder`.  0 or the system's code.
int RemoveIn(const Folder& folder, const std::string& name);
// Renames `from` to `to`, both inside `folder`, replacing whatever file
// `to` names (a link there is replaced, not followed).  0 or the code.  On
// Windows the rename writes through: it returns once it is on the disk.
int RenameIn(const Folder& folder, const std::string& from,
             const std::string& to);

// The identity of whatever stands at `name` inside `folder` (a link's own,
// not its target's), as the file system finds the name: where it ignores
// letter case, "A.FRG" finds "a.frg".  0 with *id empty when nothing
// stands there, 0 with the identity, or the system's code.
int IdentityIn(const Folder& folder, const std::string& name,
               std::optional<FileId>* id);

// The system's code by which OpenChild refuses a link.
extern const int kErrorIsLink;
// The system's code for a name that is taken ("file exists").
extern const int kErrorExists;

}  // namespace plat

#endif  // FRG_PLATFORM_FOLDER_H_
