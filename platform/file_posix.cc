// plat::File on POSIX systems, through file descriptors.  errno becomes the
// returned error value here and nowhere else.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/wakeup.h"

namespace plat {

namespace {

// The largest request handed to the system at once.
constexpr int64_t kMaxRequest = int64_t{1} << 30;

#ifdef __linux__
// cachestat(2), one number on every architecture; older headers lack it.
constexpr long kCachestat = 451;
#endif

// openat() with EINTR retried; the descriptor, or -errno.
int OpenFd(int dir_fd, const std::string& path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::openat(dir_fd, path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? fd : -errno;
}

// Opens what `flags` say without following a link at the end of `path` and
// without waiting for a FIFO's other end, and keeps the descriptor only for
// a regular file; for anything else the system's code for a link loop (a
// link), or for an invalid argument.  Blocking is turned on again after.
// True when `st`, the file at `path`, belongs to another user in a folder
// that everyone may write into and only owners may remove from (the
// sticky /tmp, say), where that user may have made it to read what is
// written into it.
bool OthersInSharedFolder(const std::string& path, const struct stat& st) {
  if (st.st_uid == ::geteuid()) return false;
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "."
                             : cut == 0               ? "/"
                                                      : path.substr(0, cut);
  struct stat in;
  return ::stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISVTX) != 0 &&
         (in.st_mode & S_IWOTH) != 0 && in.st_uid != st.st_uid;
}

int OpenRegularNoFollow(const std::string& path, int flags, mode_t mode) {
  const int fd = OpenFd(AT_FDCWD, path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  else if (st.st_nlink > 1)  // another name: another file of someone's
    error = EMLINK;
  else if (OthersInSharedFolder(path, st))
    error = EACCES;
  if (error != 0) {
    ::close(fd);
    return -error;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Takes `fd` (or the negated code of its failed open), opened for reading
// with O_NONBLOCK so that a FIFO that slipped in does not hang the open,
// when it is a regular file or, with `devices`, a block device, and readies
// it: blocking on again, and the system told of a forward read where one
// request does not take it all.  0 with its status in *st, or the system's
// code ("is a directory" for a folder, "invalid argument" for any other
// kind) with the descriptor closed.
int PrepareForReading(int fd, bool devices, struct stat* st) {
  if (fd < 0) return -fd;
  int error = 0;
  if (::fstat(fd, st) != 0)
    error = errno;
  else if (S_ISDIR(st->st_mode))
    error = EISDIR;
  else if (!S_ISREG(st->st_mode) && !(devices && S_ISBLK(st->st_mode)))
    error = EINVAL;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  // Of the flags that F_SETFL changes only O_NONBLOCK was set.
  ::fcntl(fd, F_SETFL, 0);
  if (!S_ISREG(st->st_mode) || uint64_t(st->st_size) > File::kSequentialFrom)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

// True when `name` inside the folder `dir_fd` is, without following a
// link, the file whose status is `st`.
bool NamesFile(int dir_fd, const std::string& name, const struct stat& st) {
  struct stat named;
  return ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == st.st_dev && named.st_ino == st.st_ino;
}

// 0 when `name` inside the folder `dir_fd` is a regular file, its status
// then in *st; else the system's code ("is a directory" for a folder, a
// link loop for a link, "invalid argument" for any other kind).
int RegularFileAt(int dir_fd, const std::string& name, struct stat* st) {
  if (::fstatat(dir_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (S_ISREG(st->st_mode)) return 0;
  if (S_ISDIR(st->st_mode)) return EISDIR;
  return S_ISLNK(st->st_mode) ? ELOOP : EINVAL;
}

// Removes `name` inside the folder `dir_fd`, open at `fd`, while it holds
// the file's lock, when it is a regular file that no writer holds.  0 or
// the system's code.
int RemoveWhileLocked(int fd, int dir_fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;  // a writer has it
  // The name may have gone to another file since it was opened.
  if (!NamesFile(dir_fd, name, st)) return ENOENT;
  return ::unlinkat(dir_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

// Holds the new file open at `fd` as its writer: an exclusive lock, had
// before a byte is written and kept until the file is closed.  A remover
// (File::RemoveUnheldIn) that got the lock first removes the file while
// it holds it: then the lock is not had, or once had the name no longer
// names the file.  True when the lock is had on the file under its name;
// true as well where the file system has no locks, since nothing can then
// hold it.
bool HoldAsWriter(int fd, int dir_fd, const std::string& name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR;
  struct stat st;
  return ::fstat(fd, &st) == 0 && NamesFile(dir_fd, name, st);
}

// Errors of a copy inside the system that come from the destination's side.
bool IsWriteError(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT ||
         error == EROFS || error == EPERM;
}

// Errors by which the system says it cannot copy between these two files.
bool IsUnsupportedCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS ||
         error == EOPNOTSUPP || error == ETXTBSY;
}

}  // namespace

void File::Close() {
  if (handle_ >= 0) ::close(int(handle_));
  handle_ = -1;
  size_at_open_ = -1;
}

int File::OpenRead(const std::string& path) {
  return OpenReadIn(Folder(), path);
}

int File::OpenReadIn(const Folder& folder, const std::string& name) {
  Close();
  // The kind of file is judged on the open descriptor, so nothing that took
  // the file's place after the walk listed it is read as one.
  const int dir_fd = folder.IsOpen() ? int(folder.handle_) : AT_FDCWD;
  const int fd = OpenFd(dir_fd, name, O_RDONLY | O_NONBLOCK);
  struct stat st;
  if (const int error = PrepareForReading(fd, /*devices=*/false, &st))
    return error;
  handle_ = fd;
  mode_ = uint32_t(st.st_mode & 0777);
  size_at_open_ = int64_t(st.st_size);
  return 0;
}

int File::OpenImage(const std::string& path) {
  Close();
  // Links are followed (a disk is often named by one).
  const int fd = OpenFd(AT_FDCWD, path, O_RDONLY | O_NONBLOCK);
  struct stat st;
  if (const int error = PrepareForReading(fd, /*devices=*/true, &st))
    return error;
  handle_ = fd;
  mode_ = uint32_t(st.st_mode & 0777);
  return 0;
}

int File::CreateWrite(const std::string& path) {
  Close();
  // Emptied only once it is known to be a regular file.
  const int fd = OpenRegularNoFollow(path, O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return -fd;
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  handle_ = fd;
  return 0;
}

int File::CreateNewIn(const Folder& folder, const std::string& name,
                      uint32_t mode) {
  Close();
  // The system takes the process's umask off `mode`, as for any new file,
  // without this thread touching the umask that every thread shares.
  const int dir_fd = int(folder.handle_);
  const int fd =
      OpenFd(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL, mode_t(mode & 0777));
  if (fd < 0) return -fd;
  if (!HoldAsWriter(fd, dir_fd, name)) {
    ::close(fd);
    return EEXIST;  // no longer this writer's name: another one is tried
  }
  handle_ = fd;
  return 0;
}

bool File::IsExistsError(int error) { return error == EEXIST; }

int File::RemoveUnheldIn(const Folder& folder, const std::string& name) {
  // Only what looks like a regular file is opened, and it is judged again
  // on the open descriptor; no link is followed, no FIFO waited on.
  const int dir_fd = int(folder.handle_);
  struct stat named;
  if (const int error = RegularFileAt(dir_fd, name, &named)) return error;
  const int fd =
      OpenFd(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -fd;
  const int error = RemoveWhileLocked(fd, dir_fd, name);
  ::close(fd);  // lets the lock go
  return error;
}

bool File::IsHeldByWriter(int error) {
  return error == EWOULDBLOCK || error == EAGAIN;
}

int File::OpenAppendExclusive(const std::string& path) {
  Close();
  int fd = OpenRegularNoFollow(path, O_RDWR | O_CREAT | O_APPEND, 0666);
  if (fd == -EACCES)  // a log that may be written but not read
    fd = OpenRegularNoFollow(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return -fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  handle_ = fd;
  return 0;
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

bool StandardInputIsFolder() {
  struct stat st;
  return ::fstat(STDIN_FILENO, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A pipe holds 64 KiB unless asked for more, and each read of it returns
// at most what it holds, so a stream of a disk image through one costs
// many small reads and as many wakeups of its writer.  Asks for
// kStreamPipeSize, or the largest smaller power of two that the system
// allows (an ordinary user may not go past /proc/sys/fs/pipe-max-size; a
// pipe that holds more than the new size refuses it), never less than the
// pipe has.  Only a hint: a refusal leaves the pipe as it was.
void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int had = ::fcntl(fd, F_GETPIPE_SZ);
  for (int size = File::kStreamPipeSize; size > had; size /= 2)
    if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
#else
  (void)fd;
#endif
}

}  // namespace

int File::OpenStandardInput() {
  Close();
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return errno;
  WidenPipe(fd);
  handle_ = fd;
  mode_ = 0644;
  return 0;
}

// With a wakeup the stream is polled beside it, so that a raise ends the
// wait for bytes that do not come; a raise wins over bytes that are there.
IoResult File::ReadNext(void* buffer, int64_t count, Wakeup* wake) {
  if (wake != nullptr && wake->IsOpen()) {
    pollfd waits[2] = {{int(handle_), POLLIN, 0},
                       {int(wake->wait_handle_), POLLIN, 0}};
    while (true) {
      const int ready = ::poll(waits, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return {0, errno};
      if (waits[1].revents != 0 && wake->Take()) return {0, kErrorWoken};
      if (waits[0].revents != 0) break;
    }
  }
  ssize_t got;
  do {
    got = ::read(int(handle_), buffer, size_t(std::min(count, kMaxRequest)));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {0, errno};
  return {int64_t(got), 0};
}

uint32_t File::SectorSize() const {
#ifdef BLKSSZGET
  struct stat st;
  int size = 0;
  if (::fstat(int(handle_), &st) == 0 && S_ISBLK(st.st_mode) &&
      ::ioctl(int(handle_), BLKSSZGET, &size) == 0 && size > 0)
    return uint32_t(size);
#endif
  return 512;
}

IoResult File::ReadSectorsAt(void* buffer, int64_t count, uint64_t offset) {
#ifdef O_DIRECT
  struct stat st;
  if (::fstat(int(handle_), &st) != 0 || !S_ISBLK(st.st_mode))
    return ReadAt(buffer, count, offset);
  // The same device again, read directly: a descriptor of its own, since
  // direct reads are a property of the open file.
  const std::string self = "/proc/self/fd/" + std::to_string(handle_);
  const int fd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) return ReadAt(buffer, count, offset);
  File direct;
  direct.handle_ = fd;
  return direct.ReadAt(buffer, count, offset);
#else
  return ReadAt(buffer, count, offset);
#endif
}

int File::Size(uint64_t* size) const {
  struct stat st;
  if (::fstat(int(handle_), &st) != 0) return errno;
  if (!S_ISBLK(st.st_mode)) {
    *size = uint64_t(st.st_size);
    return 0;
  }
#ifdef BLKGETSIZE64
  uint64_t bytes = 0;
  if (::ioctl(int(handle_), BLKGETSIZE64, &bytes) == 0) {
    *size = bytes;
    return 0;
  }
#endif
  // A device's end is where a seek to its end lands; reads are positioned,
  // so the file position that this moves is not used.
  const off_t end = ::lseek(int(handle_), 0, SEEK_END);
  if (end < 0) return errno;
  *size = uint64_t(end);
  return 0;
}

int File::Identity(FileId* id) const {
  struct stat st;
  if (::fstat(int(handle_), &st) != 0) return errno;
  *id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return 0;
}

void File::StartWriteBack() {
#if defined(__linux__)
  ::sync_file_range(int(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

int File::SyncData() { return ::fdatasync(int(handle_)) == 0 ? 0 : errno; }

int File::Truncate(uint64_t size) {
  if (::ftruncate(int(handle_), off_t(size)) != 0) return errno;
  if (::lseek(int(handle_), off_t(size), SEEK_SET) < 0) return errno;
  return 0;
}

IoResult File::ReadAt(void* buffer, int64_t count, uint64_t offset) {
  char* out = static_cast<char*>(buffer);
  IoResult result;
  while (result.count < count) {
    const ssize_t n =
        ::pread(int(handle_), out + result.count,
                size_t(std::min(count - result.count, kMaxRequest)),
                off_t(offset + uint64_t(result.count)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {result.count, errno};
    if (n == 0) break;  // the end of the file
    result.count += n;
  }
  return result;
}

IoResult File::Write(const void* buffer, int64_t count) {
  const char* in = static_cast<const char*>(buffer);
  IoResult result;
  while (result.count < count) {
    const ssize_t n =
        ::write(int(handle_), in + result.count,
                size_t(std::min(count - result.count, kMaxRequest)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {result.count, errno};
    if (n == 0) return {result.count, EIO};
    result.count += n;
  }
  return result;
}

CopyResult File::CopyRangeInSystem(File& source, uint64_t offset, int64_t count,
                                   bool* unsupported) {
  *unsupported = false;
  CopyResult result;
  while (result.count < count) {
    loff_t from = loff_t(offset + uint64_t(result.count));
    const ssize_t n = ::copy_file_range(
        int(source.handle_), &from, int(handle_), nullptr,
        size_t(std::min(count - result.count, kMaxRequest)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && result.count == 0 && IsUnsupportedCopy(errno)) {
      // Not between these two files: nothing moved.
      *unsupported = true;
      return {};
    }
    if (n < 0) return {result.count, errno, !IsWriteError(errno)};
    if (n == 0) return {result.count, 0, true};  // the source ended early
    result.count += n;
  }
  return result;
}

void File::ReadAhead(uint64_t offset, uint64_t length) {
  if (handle_ >= 0 && length > 0)
    ::posix_fadvise(int(handle_), off_t(offset), off_t(length),
                    POSIX_FADV_WILLNEED);
}

bool File::InCache(uint64_t offset) {
#ifdef __linux__
  // The system tells how many of a range's pages it holds (Linux 6.5 on),
  // without reading any.
  static std::atomic<bool> no_cachestat{false};
  if (!no_cachestat.load(std::memory_order_relaxed)) {
    struct {
      uint64_t offset, length;
    } range = {offset, 1};
    struct {
      uint64_t cached, dirty, writeback, evicted, recently_evicted;
    } stat = {};
    if (::syscall(kCachestat, int(handle_), &range, &stat, 0) == 0)
      return stat.cached > 0;
    if (errno == ENOSYS) no_cachestat.store(true, std::memory_order_relaxed);
  }
#endif
#ifdef RWF_NOWAIT
  // A read that may not wait: it fails with EAGAIN where the disk would be
  // needed (and starts the system's read-ahead there, in this thread).
  char byte;
  struct iovec one = {&byte, 1};
  return ::preadv2(int(handle_), &one, 1, off_t(offset), RWF_NOWAIT) >= 0;
#else
  (void)offset;
  return false;
#endif
}

bool File::FindHole(uint64_t offset, uint64_t size, uint64_t* hole_start,
                    uint64_t* hole_end) {
#if defined(SEEK_HOLE) && defined(SEEK_DATA)
  struct stat st;
  if (offset >= size || ::fstat(int(handle_), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // The file's own end counts as a hole; the file position that the seeks
  // move is not used, every read being positioned.
  const off_t hole = ::lseek(int(handle_), off_t(offset), SEEK_HOLE);
  if (hole < 0) return false;
  *hole_start = std::min(uint64_t(hole), size);
  *hole_end = size;
  if (*hole_start == size) return true;
  const off_t data = ::lseek(int(handle_), hole, SEEK_DATA);
  if (data >= 0) {
    *hole_end = std::min(uint64_t(data), size);
  } else if (errno != ENXIO) {
    return false;  // ENXIO: no data behind the hole
  }
  return true;
#else
  (void)offset;
  (void)size;
  (void)hole_start;
  (void)hole_end;
  return false;
#endif
}

int RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameReplace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

size_t OpenFilesLeft() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return SIZE_MAX / 2;
  // The open descriptors: listed by the system where it lists them (less
  // the listing's own), else found one by one below the limit.
  size_t open = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds))
      if (entry->d_name[0] != '.') ++open;
    ::closedir(fds);
    open = open > 0 ? open - 1 : 0;
  } else {
    const int top = int(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < top; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) ++open;
  }
  return limit.rlim_cur > open ? size_t(limit.rlim_cur - open) : 0;
}

}  // namespace plat
