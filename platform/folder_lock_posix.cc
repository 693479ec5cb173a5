// plat::FolderLock on POSIX systems: flock() on a descriptor of the folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_lock.h"

namespace plat {

FolderLock::~FolderLock() { Release(); }

int FolderLock::Hold(const std::string& path) {
  Release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  handle_ = fd;
  return 0;
}

void FolderLock::Release() {
  if (handle_ != -1) ::close(int(handle_));  // lets the lock go
  handle_ = -1;
}

bool FolderLock::IsHeld(int error) {
  return error == EWOULDBLOCK || error == EAGAIN;
}

}  // namespace plat
