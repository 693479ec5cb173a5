// Folders: the separator that ends every folder path, the tests for an
// existing folder or file, folder creation, and a folder's identity, by
// which two names of one folder, and a folder inside another, are told
// whatever links or "." and ".." lead there.
//
// Paths are 8-bit strings: passed to the system unchanged on POSIX
// systems; UTF-8 on Windows, turned into the system's UTF-16 at this edge.
//
// Any thread.
#ifndef FRG_PLATFORM_PATHS_H_
#define FRG_PLATFORM_PATHS_H_

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The folder separator that ends every folder path the engine builds.
extern const char kPathSeparator;

// File names on this system ignore letter case (true on Windows only).
extern const bool kNamesIgnoreCase;

// True only for an existing folder (false for "", a file, a missing path).
bool FolderExists(const std::string& path);
// Why `path` names no folder that can be used: 0 for an existing folder,
// else the system's code (no such file, not a folder, a name too long, no
// right to pass a folder on the way, ...).
int FolderError(const std::string& path);
// True only for an existing file that is not a folder.
bool FileExists(const std::string& path);
// Creates `path` and every missing parent folder.  0 when the folder
// exists afterwards, else the system's code.
int CreateFolders(const std::string& path);

// What tells one folder from every other: device and inode on POSIX
// systems, volume serial number and file index on Windows.  Ordered, so
// that a set of them can be kept.
struct FolderId {
  uint64_t volume = 0;
  uint64_t file = 0;
  auto operator<=>(const FolderId&) const = default;
};
// A file is told from every other the same way: whatever names reach it (a
// hard link, a name that differs only in letter case where the file system
// ignores it), it has one identity.
using FileId = FolderId;

// The identities of the existing folder `path` and of every folder above
// it, up to the root of the file system tree, `path` first: the folders
// that really hold it, whatever links the path passed through.  As many as
// could be read; empty when `path` is no folder that can be reached.
std::vector<FolderId> FolderAncestry(const std::string& path);

// Where a folder really lies: its ancestry, and where the system can tell
// it, the file system that holds it with the folder's path inside that
// file system.  A folder reached through a bind mount lies where it was
// mounted from, which its ancestry by ".." does not show (on Linux the
// mount table tells; elsewhere `volume` stays empty and the ancestry
// alone judges).
struct FolderPlace {
  std::vector<FolderId> ancestry;  // the folder first; empty: unreachable
  std::string volume;              // the file system, or ""
  std::string inner_path;          // "/a/b" inside it
};
FolderPlace PlaceOf(const std::string& path);
// True when both places are one folder.
bool SamePlace(const FolderPlace& a, const FolderPlace& b);
// True when `inner` lies somewhere below `outer` (not when they are one).
bool PlaceBelow(const FolderPlace& inner, const FolderPlace& outer);

// What a path names, without following a link at its end.
enum class PathKind {
  kMissing,  // nothing by that name
  kFile,     // a regular file
  kFolder,
  kLink,  // a symbolic link (on Windows any reparse point)
  kFifo,
  kSocket,
  kDevice,
  kOther,  // anything else, or what could not be looked at
};
PathKind KindAt(const std::string& path);
// "a symbolic link", "a FIFO", ... for messages.
const char* DescribeKind(PathKind kind);

// What stands at `path` for a run that would append to it or replace its
// content, without following a link at its end: its kind, how many names
// the file has (hard links: a second name is another file of someone's
// that the run would write), and whether it belongs to another user in a
// folder that everyone may write into but only owners may remove from (a
// sticky folder such as /tmp, where another user may have made the file
// to read what is written into it).  Windows has no such folders.
struct WriteTarget {
  PathKind kind = PathKind::kMissing;
  int error = 0;  // kOther: the system's code when it could not be looked at
  uint32_t names = 0;
  bool others_in_shared_folder = false;
};
WriteTarget WriteTargetAt(const std::string& path);

// True when this process may make and remove files in the existing folder
// `path` (its effective user's rights on POSIX systems; always on Windows,
// where a failed write says why).
bool MayWriteIn(const std::string& path);

// True when both paths name the same existing folder.
bool SameFolder(const std::string& a, const std::string& b);
// True when both paths name the same existing file (two names of one file
// included).
bool SameFile(const std::string& a, const std::string& b);

// `path` as a full path: a relative path is taken from the current folder.
// Links are not resolved.  On POSIX systems "." parts and doubled
// separators are dropped; ".." parts stay, since a link before them
// decides where they lead.  On Windows the system makes the path full.
// `path` itself when that cannot be done.
std::string FullPath(const std::string& path);

}  // namespace plat

#endif  // FRG_PLATFORM_PATHS_H_
