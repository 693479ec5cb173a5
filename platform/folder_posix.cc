// plat::Folder on POSIX systems: a descriptor of the folder, and the *at()
// calls relative to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder.h"

namespace plat {

const int kErrorIsLink = ELOOP;
const int kErrorExists = EEXIST;

namespace {

constexpr int kReadable = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#ifdef O_PATH
// A folder that may be passed through but not read is still an anchor.
constexpr int kPassable = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kPassable = kReadable;
#endif

// openat() with EINTR retried, readable when the folder allows it; the
// descriptor, or -errno.
int OpenFolderAt(int dir_fd, const char* name, int extra) {
  for (int flags : {kReadable | extra, kPassable | extra}) {
    int fd;
    do {
      fd = ::openat(dir_fd, name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EACCES) break;
  }
  return -errno;
}

}  // namespace

Folder::~Folder() { Close(); }

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool Folder::IsOpen() const { return handle_ >= 0; }

void Folder::Close() {
  if (handle_ >= 0) ::close(int(handle_));
  handle_ = -1;
}

int Folder::Open(const std::string& path) {
  Close();
  const int fd = OpenFolderAt(AT_FDCWD, path.c_str(), 0);
  if (fd < 0) return -fd;
  handle_ = fd;
  return 0;
}

int Folder::OpenChild(const Folder& parent, const std::string& name) {
  Close();
  if (!parent.IsOpen()) return EBADF;
  // A link opened with O_NOFOLLOW and O_DIRECTORY fails with ELOOP or
  // ENOTDIR, depending on the system; both mean a link here.
  const int fd = OpenFolderAt(int(parent.handle_), name.c_str(), O_NOFOLLOW);
  if (fd >= 0) {
    handle_ = fd;
    return 0;
  }
  struct stat st;
  if (-fd == ENOTDIR &&
      ::fstatat(int(parent.handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
          0 &&
      S_ISLNK(st.st_mode))
    return ELOOP;
  return -fd;
}

int Folder::MakeChild(const Folder& parent, const std::string& name,
                      uint32_t mode, bool* made) {
  if (made != nullptr) *made = false;
  const int error = OpenChild(parent, name);
  if (error != ENOENT) return error;
  if (::mkdirat(int(parent.handle_), name.c_str(), mode_t(mode)) == 0) {
    if (made != nullptr) *made = true;
  } else if (errno != EEXIST) {
    return errno;
  }
  return OpenChild(parent, name);
}

int Folder::Duplicate(Folder* copy) const {
  copy->Close();
  const int fd = ::fcntl(int(handle_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  copy->handle_ = fd;
  return 0;
}

int Folder::Sync() const {
  // A file system that cannot flush a folder (EINVAL) keeps its names as
  // it keeps them: there is nothing more to ask of it.
  if (::fsync(int(handle_)) == 0 || errno == EINVAL) return 0;
  return errno;
}

int Folder::Identity(FolderId* id) const {
  struct stat st;
  if (::fstat(int(handle_), &st) != 0) return errno;
  *id = FolderId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return 0;
}

uint32_t Folder::Mode() const {
  struct stat st;
  if (::fstat(int(handle_), &st) != 0) return 0;
  return uint32_t(st.st_mode & 07777);
}

int RemoveIn(const Folder& folder, const std::string& name) {
  return ::unlinkat(int(folder.handle_), name.c_str(), 0) == 0 ? 0 : errno;
}

int RenameIn(const Folder& folder, const std::string& from,
             const std::string& to) {
  const int fd = int(folder.handle_);
  return ::renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
}

int IdentityIn(const Folder& folder, const std::string& name,
               std::optional<FileId>* id) {
  id->reset();
  struct stat st;
  if (::fstatat(int(folder.handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
      0)
    return errno == ENOENT ? 0 : errno;
  *id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return 0;
}

}  // namespace plat
