// plat::FolderLock on POSIX systems: flock() on a descriptor of the folder,
// exclusive, and on a descriptor of every folder above it, shared.
//
// The two kinds of lock meet in one folder whenever two held folders lie
// one inside the other: the outer one is locked exclusively by its holder
// and shared by the holder of the inner one, so whichever comes second
// fails, at once and without a window between two runs that start
// together.  Folders side by side share only the folders above them, and
// shared locks do not exclude each other.  The locks go with the
// descriptors, when the holder releases them or its process ends.
//
// The folders above are found by "..", one step at a time from the open
// folder, as the system resolves it: the folders that really hold it
// (links on the given path resolved, a mounted folder's mount point and
// the folders above that), up to the root, which is its own "..".  This is
// the folder's real path walked up, without the limit on a path's length
// and without a window in which a renamed folder makes a path and the
// folder disagree.  A folder reached through a bind mount is seen where it
// is mounted, not where it was mounted from.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_lock.h"

namespace plat {

namespace {

constexpr int kReadable = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#ifdef O_PATH
// A folder that may be passed through but not read: no lock on it, but the
// walk goes on above it.
constexpr int kPassable = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kPassable = kReadable;
#endif

// A bound on the folders above one folder, against a file system that
// shows no root.
constexpr size_t kMaxAbove = 4096;

// openat() with EINTR retried; the descriptor, or -errno.
int OpenAt(int dir_fd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : -errno;
}

// The folder that holds the folder open at `fd`, readable where it may be
// read; the descriptor, or -errno.
int OpenFolderAbove(int fd) {
  const int up = OpenAt(fd, "..", kReadable);
  return up == -EACCES ? OpenAt(fd, "..", kPassable) : up;
}

// Locks `fd` as `how` says (LOCK_EX, LOCK_SH) without waiting: 0 or the
// system's code.
int LockNow(int fd, int how) {
  while (::flock(fd, how | LOCK_NB) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks shared every folder above the folder open at `fd`, up to the root,
// each descriptor kept in *above.  0, or the code by which a folder above
// is held exclusively (a holder whose folder holds this one).  A folder
// that cannot be opened or locked for another reason is passed over.
int LockFoldersAbove(int fd, std::vector<intptr_t>* above) {
  struct stat below;
  if (::fstat(fd, &below) != 0) return 0;
  for (int from = fd; above->size() < kMaxAbove;) {
    const int up = OpenFolderAbove(from);
    struct stat st;
    if (up < 0) return 0;
    if (::fstat(up, &st) != 0 || SameFolder(st, below)) {  // the root
      ::close(up);
      return 0;
    }
    above->push_back(up);
    const int error = LockNow(up, LOCK_SH);
    if (FolderLock::IsHeld(error)) return error;
    below = st;
    from = up;
  }
  return 0;
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

int FolderLock::Hold(const std::string& path) {
  Release();
  const int fd = OpenAt(AT_FDCWD, path.c_str(), kReadable);
  if (fd < 0) return -fd;
  handle_ = fd;
  int error = LockNow(fd, LOCK_EX);
  if (error == 0) error = LockFoldersAbove(fd, &above_);
  if (error != 0) Release();
  return error;
}

void FolderLock::Release() {
  // Closing a descriptor lets its lock go.
  for (const intptr_t fd : above_) ::close(int(fd));
  above_.clear();
  if (handle_ != -1) ::close(int(handle_));
  handle_ = -1;
}

bool FolderLock::IsHeld(int error) {
  return error == EWOULDBLOCK || error == EAGAIN;
}

}  // namespace plat
