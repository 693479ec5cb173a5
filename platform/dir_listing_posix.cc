// plat::DirListing on POSIX systems, through opendir and readdir.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include "platform/dir_listing.h"
#include "platform/folder.h"

namespace plat {

namespace {

// Kind bits of one entry: a real folder is a directory; a regular file, or
// a link to one, is a plain file; everything else (a link to a folder, a
// dangling link, a FIFO, a socket, a device) is passed over like a system
// entry, so the walk neither follows folder links nor opens a FIFO.
uint32_t KindOf(int dir_fd, const char* name, unsigned char type) {
  if (type == DT_DIR) return kEntryDirectory;
  if (type == DT_REG) return 0;
  struct stat st;
  if (type == DT_UNKNOWN) {
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return kEntrySystem;
    if (S_ISDIR(st.st_mode)) return kEntryDirectory;
    if (S_ISREG(st.st_mode)) return 0;
    if (!S_ISLNK(st.st_mode)) return kEntrySystem;
  } else if (type != DT_LNK) {
    return kEntrySystem;
  }
  if (::fstatat(dir_fd, name, &st, 0) != 0) return kEntrySystem;
  return S_ISREG(st.st_mode) ? 0u : uint32_t{kEntrySystem};
}

}  // namespace

DirListing::~DirListing() { Close(); }

int DirListing::Open(const Folder& folder) {
  Close();
  error_ = 0;
  // The listing reads through a descriptor of its own, made from the
  // folder's; a folder that may be passed but not read is refused here.
  const int fd =
      ::openat(int(folder.handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error_ = errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    error_ = errno;
    ::close(fd);
    return error_;
  }
  dir_ = dir;
  return 0;
}

int DirListing::Open(const std::string& path) {
  Folder folder;
  if (const int error = folder.Open(path)) return error_ = error;
  return Open(folder);
}

uint64_t DirListing::FileSize(const DirEntry& entry) const {
  struct stat st;
  if (dir_ == nullptr || ::fstatat(::dirfd(static_cast<DIR*>(dir_)),
                                   entry.name.c_str(), &st, 0) != 0)
    return 0;
  return uint64_t(st.st_size);
}

void DirListing::Close() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

bool DirListing::Next(DirEntry* entry) {
  if (dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  errno = 0;
  const struct dirent* d = ::readdir(dir);
  if (d == nullptr) {
    error_ = errno;  // 0 at the end of the listing
    return false;
  }
  entry->name = d->d_name;
  entry->kind = KindOf(::dirfd(dir), d->d_name, d->d_type);
  return true;
}

}  // namespace plat
