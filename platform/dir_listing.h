// plat::DirListing: the entries of one folder, in the order in which the
// system returns them, with the kind bits that the tree walk reads.
//
// One listing is open at a time per object and is closed when the object
// goes.  One thread at a time.
#ifndef FRG_PLATFORM_DIR_LISTING_H_
#define FRG_PLATFORM_DIR_LISTING_H_

#include <cstdint>
#include <string>

namespace plat {

class Folder;

// Kind bits of a directory entry, as the walk reads them.
enum EntryKind : uint32_t {
  kEntrySystem = 0x04,       // not a regular file and not a folder to walk
  kEntryVolumeLabel = 0x08,  // kept for the walk's rule; never set here
  kEntryDirectory = 0x10,    // a real folder (not a link to one)
};

struct DirEntry {
  std::string name;   // the name as the system gives it, unchanged
  uint32_t kind = 0;  // EntryKind bits; 0 for a regular file
  uint64_t size = 0;  // where the listing gives it (Windows); see FileSize
};

class DirListing {
 public:
  DirListing() = default;
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // Starts listing the open `folder`.  0, also for an empty folder, or the
  // system's code when the folder cannot be listed.
  int Open(const Folder& folder);
  // The same for the folder at `path` (which ends with kPathSeparator).
  int Open(const std::string& path);
  // Fetches the next entry.  False at the end of the listing and when a
  // fetch failed; error() tells which.
  bool Next(DirEntry* entry);
  // The size in bytes of the plain file `entry` that Next() gave (of the
  // file a link leads to), or 0 when it cannot be had.
  uint64_t FileSize(const DirEntry& entry) const;
  // 0 at the end of the listing; the system's code when the last fetch
  // failed part way.
  int error() const { return error_; }
  void Close();

 private:
  void* dir_ = nullptr;
  int error_ = 0;
};

}  // namespace plat

#endif  // FRG_PLATFORM_DIR_LISTING_H_
