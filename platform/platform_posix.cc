// The platform layer on POSIX systems: files through file descriptors,
// folder listings through readdir, the local clock through localtime_r.
// errno is turned into LastError() here and nowhere else.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/platform.h"

namespace plat {

const char kPathSeparator = '/';
const bool kNamesIgnoreCase = false;

namespace {

thread_local int t_last_error = 0;

// Records the outcome of one request: 0 on success, errno on failure.
template <typename T>
T Outcome(T result, bool failed) {
  t_last_error = failed ? errno : 0;
  return result;
}

int OpenFd(const std::string& path, int flags, mode_t mode = 0644) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return Outcome(fd, fd < 0);
}

}  // namespace

int LastError() { return t_last_error; }
void SetLastError(int code) { t_last_error = code; }

// ---------------------------------------------------------------------------
// File

void File::Close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

File File::OpenRead(const std::string& path) {
  // O_NONBLOCK keeps a FIFO that slipped in from hanging the open; it has
  // no effect on regular files.
  int fd = OpenFd(path, O_RDONLY | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      t_last_error = EISDIR;
      return File();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return File(fd);
}

File File::CreateWrite(const std::string& path) {
  return File(OpenFd(path, O_WRONLY | O_CREAT | O_TRUNC));
}

File File::CreateUnique(const std::string& folder, const std::string& stem,
                        std::string* created_path) {
  std::string pattern = folder + stem + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  Outcome(fd, fd < 0);
  if (fd < 0) return File();
  ::fchmod(
      fd, 0644 & ~[] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  *created_path = name.data();
  t_last_error = 0;
  return File(fd);
}

File File::OpenAppendExclusive(const std::string& path) {
  int fd = OpenFd(path, O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return File();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    t_last_error = errno;
    ::close(fd);
    return File();
  }
  return File(fd, /*faultable=*/false);
}

namespace {

// Repeats `request(done)` (a read of the bytes from `done` on) until
// `count` bytes came, the file ended or a request failed.
template <typename Request>
int64_t ReadAll(int64_t count, Request request) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = request(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Outcome<int64_t>(-1, true);
    if (n == 0) break;
    done += n;
  }
  return Outcome(done, false);
}

}  // namespace

int64_t File::Read(void* buffer, int64_t count) {
  if (faultable_ && fault::ReadRefused(count)) return -1;
  char* out = static_cast<char*>(buffer);
  return ReadAll(count, [&](int64_t done) {
    return ::read(handle_, out + done, size_t(count - done));
  });
}

int64_t File::ReadAt(void* buffer, int64_t count, uint64_t offset) {
  if (faultable_ && fault::ReadRefused(count)) return -1;
  char* out = static_cast<char*>(buffer);
  return ReadAll(count, [&](int64_t done) {
    return ::pread(handle_, out + done, size_t(count - done),
                   off_t(offset + uint64_t(done)));
  });
}

int64_t File::Write(const void* buffer, int64_t count) {
  int fault = 0;
  const int64_t admitted =
      faultable_ ? fault::Admit(fault::Op::kWrite, count, &fault) : count;
  const char* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < admitted) {
    ssize_t n = ::write(handle_, in + done, size_t(admitted - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return done > 0 ? Outcome(done, true) : Outcome<int64_t>(-1, true);
    if (n == 0) break;
    done += n;
  }
  if (admitted < count) {
    t_last_error = fault;
    return done > 0 ? done : -1;
  }
  return Outcome(done, false);
}

namespace {

// Errors of an in-kernel copy that come from the destination's side.
bool IsWriteError(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT ||
         error == EROFS || error == EPERM;
}

}  // namespace

int64_t File::CopyRangeFrom(File& source, uint64_t offset, int64_t count,
                            bool* read_failed) {
  *read_failed = false;
  if (source.faultable_ && fault::ReadRefused(count)) {
    *read_failed = true;
    return 0;
  }
  int fault = 0;
  const int64_t allowed =
      faultable_ ? fault::Admit(fault::Op::kWrite, count, &fault) : count;
  int64_t done = 0;
  bool in_kernel = true;
  std::vector<char> buffer;
  while (done < allowed) {
    const size_t want = size_t(std::min<int64_t>(allowed - done, 1 << 30));
    ssize_t n = -1;
    if (in_kernel) {
      loff_t from = loff_t(offset + uint64_t(done));
      n = ::copy_file_range(source.handle_, &from, handle_, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                    errno == EOPNOTSUPP || errno == ETXTBSY)) {
        in_kernel = false;  // not here: copy through this process instead
        continue;
      }
    } else {
      // Through memory, in chunks of at most 1 MiB.
      buffer.resize(size_t(std::min<int64_t>(allowed - done, 1 << 20)));
      const int64_t got = source.ReadAt(
          buffer.data(),
          std::min<int64_t>(int64_t(buffer.size()), allowed - done),
          offset + uint64_t(done));
      if (got <= 0) {
        *read_failed = true;
        return done;
      }
      const int64_t put = Write(buffer.data(), got);
      if (put > 0) done += put;
      if (put != got) return done;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      t_last_error = errno;
      *read_failed = !IsWriteError(errno);
      return done;
    }
    if (n == 0) {  // the source ended early
      t_last_error = 0;
      *read_failed = true;
      return done;
    }
    done += n;
  }
  if (allowed < count) {
    t_last_error = fault;
    return done;
  }
  t_last_error = 0;
  return done;
}

int64_t File::SeekTo(uint64_t offset) {
  off_t r = ::lseek(handle_, off_t(offset), SEEK_SET);
  return Outcome<int64_t>(r, r < 0);
}

int64_t File::SeekToEnd() {
  off_t r = ::lseek(handle_, 0, SEEK_END);
  return Outcome<int64_t>(r, r < 0);
}

bool RemoveFile(const std::string& path) {
  int r = ::unlink(path.c_str());
  return Outcome(r == 0, r != 0);
}

bool RenameReplace(const std::string& from, const std::string& to) {
  int r = ::rename(from.c_str(), to.c_str());
  return Outcome(r == 0, r != 0);
}

// ---------------------------------------------------------------------------
// Folders

DirListing::~DirListing() { Close(); }

bool DirListing::Open(const std::string& folder) {
  Close();
  DIR* dir = ::opendir(folder.c_str());
  Outcome(dir, dir == nullptr);
  if (dir == nullptr) return false;
  dir_ = dir;
  folder_ = folder;
  return true;
}

void DirListing::Close() {
  if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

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

bool DirListing::Next(DirEntry* entry) {
  if (dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  errno = 0;
  struct dirent* d = ::readdir(dir);
  if (d == nullptr) {
    t_last_error = errno;
    return false;
  }
  entry->name = d->d_name;
  entry->kind = KindOf(::dirfd(dir), d->d_name, d->d_type);
  t_last_error = 0;
  return true;
}

bool FolderExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  // Create each missing folder on the way down, from the root.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (part.empty() || part.back() == '/') continue;
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      t_last_error = errno;
      return false;
    }
  }
  bool exists = FolderExists(path);
  t_last_error = exists ? 0 : ENOTDIR;
  return exists;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// ---------------------------------------------------------------------------
// Local time

LocalDateTime NowLocal() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  struct tm local;
  ::localtime_r(&seconds, &local);
  LocalDateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  t.millisecond = int(ts.tv_nsec / 1000000);
  return t;
}

char TimeSeparator() { return ':'; }

}  // namespace plat
