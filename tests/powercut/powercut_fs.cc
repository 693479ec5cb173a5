// The power-cut file system: its state (the count, the cut, the log, the
// summary) and its FUSE operations, each a pass-through to the backing
// folder that tells the durable model what changed.
#include "tests/powercut/powercut_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "tests/powercut/state_dump.h"

namespace frg::powercut {

namespace {

// A file that the program opened: the backing descriptor, and whether
// each write through it is durable at once (O_SYNC, O_DSYNC).
struct OpenFile {
  int fd;
  bool sync;
};

PowerCutFs& Fs() {
  return *static_cast<PowerCutFs*>(fuse_get_context()->private_data);
}

// The open file of a request, carried in the handle itself (the
// descriptor and the sync flag), so that a file still open when the mount
// goes holds nothing that must be freed.
OpenFile File(const fuse_file_info* fi) {
  return {int(fi->fh >> 1), (fi->fh & 1) != 0};
}

// The path relative to the backing folder ("." for the root).
const char* Rel(const char* path) { return path[1] == '\0' ? "." : path + 1; }

// Background requests (releases) the kernel may have waiting for the file
// system at once; more than a test's program holds open.
constexpr unsigned kMostInBackground = 4096;

// The counted requests that FUSE's library answers with the attributes of
// what they made or changed: a getattr follows them within the request.
constexpr char kAnswersWithAttributes[] =
    " mknod mkdir symlink link create chmod chown truncate utimens ";

int Result(int status) { return status == 0 ? 0 : -errno; }

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()))) > 0)
    bytes.append(buffer, size_t(n));
  return bytes;
}

// A reader of the bytes behind `fd`, which the program may have opened
// for writing only: the file is opened again for reading.
Reader ReaderOf(int fd) {
  return [fd] {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int readable = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0) return std::string();
    std::string bytes = ReadAll(readable);
    ::close(readable);
    return bytes;
  };
}

uint64_t InodeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? uint64_t(st.st_ino) : 0;
}

// The number of the regular file at `path` when it has one name only (so
// that a rename over it or an unlink ends it), else nothing.
std::optional<uint64_t> LastNameOf(const char* path) {
  struct stat st {};
  if (::fstatat(Fs().root(), Rel(path), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || st.st_nlink != 1)
    return std::nullopt;
  return uint64_t(st.st_ino);
}

// Flags of a backing open: the kernel has done the lookup, the creation
// check and the end of an appending write already.
int BackingFlags(int flags) {
  return (flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_APPEND | O_DIRECT)) |
         O_CLOEXEC;
}

int Opened(int fd, fuse_file_info* fi) {
  if (fd < 0) return -errno;
  fi->fh = uint64_t(fd) << 1 | ((fi->flags & O_DSYNC) != 0 ? 1 : 0);
  return 0;
}

// A flush of the file behind `fd`, unless flushes are taken out.
void Flush(int fd) {
  if (!Fs().options().ignore_flushes) Fs().model().Flushed(InodeOf(fd));
}

int Getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (!Fs().Powered("getattr", path)) return -EIO;
  if (fi != nullptr) return Result(::fstat(File(fi).fd, st));
  return Result(::fstatat(Fs().root(), Rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int Readlink(const char* path, char* buffer, size_t size) {
  if (!Fs().Powered("readlink", path)) return -EIO;
  const ssize_t n = ::readlinkat(Fs().root(), Rel(path), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

int Mknod(const char* path, mode_t mode, dev_t device) {
  if (!Fs().Powered("mknod", path)) return -EIO;
  int status = ::mknodat(Fs().root(), Rel(path), mode, device);
  const int result = Result(status);
  struct stat st {};
  if (status == 0 && S_ISREG(mode) &&
      ::fstatat(Fs().root(), Rel(path), &st, AT_SYMLINK_NOFOLLOW) == 0)
    Fs().model().Created(st.st_ino);
  Fs().Counted("mknod", path);
  return result;
}

int Mkdir(const char* path, mode_t mode) {
  if (!Fs().Powered("mkdir", path)) return -EIO;
  const int result = Result(::mkdirat(Fs().root(), Rel(path), mode));
  Fs().Counted("mkdir", path);
  return result;
}

int Unlink(const char* path) {
  if (!Fs().Powered("unlink", path)) return -EIO;
  const std::optional<uint64_t> last = LastNameOf(path);
  const int result = Result(::unlinkat(Fs().root(), Rel(path), 0));
  if (result == 0 && last) Fs().model().Forget(*last);
  Fs().Counted("unlink", path);
  return result;
}

int Rmdir(const char* path) {
  if (!Fs().Powered("rmdir", path)) return -EIO;
  const int result = Result(::unlinkat(Fs().root(), Rel(path), AT_REMOVEDIR));
  Fs().Counted("rmdir", path);
  return result;
}

int Symlink(const char* target, const char* path) {
  if (!Fs().Powered("symlink", path)) return -EIO;
  const int result = Result(::symlinkat(target, Fs().root(), Rel(path)));
  Fs().Counted("symlink", path);
  return result;
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (!Fs().Powered("rename", from)) return -EIO;
  const std::optional<uint64_t> moved = LastNameOf(from);
  const std::optional<uint64_t> replaced = LastNameOf(to);
  const int result =
      Result(::renameat2(Fs().root(), Rel(from), Fs().root(), Rel(to), flags));
  if (result == 0 && replaced && replaced != moved &&
      (flags & RENAME_EXCHANGE) == 0)
    Fs().model().Forget(*replaced);
  Fs().Counted("rename", from, (std::string(" ") + to).c_str());
  return result;
}

int Link(const char* from, const char* to) {
  if (!Fs().Powered("link", to)) return -EIO;
  const int result =
      Result(::linkat(Fs().root(), Rel(from), Fs().root(), Rel(to), 0));
  Fs().Counted("link", to);
  return result;
}

int Chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (!Fs().Powered("chmod", path)) return -EIO;
  const int result =
      Result(fi != nullptr ? ::fchmod(File(fi).fd, mode)
                           : ::fchmodat(Fs().root(), Rel(path), mode, 0));
  Fs().Counted("chmod", path);
  return result;
}

int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (!Fs().Powered("chown", path)) return -EIO;
  const int result =
      Result(fi != nullptr ? ::fchown(File(fi).fd, uid, gid)
                           : ::fchownat(Fs().root(), Rel(path), uid, gid,
                                        AT_SYMLINK_NOFOLLOW));
  Fs().Counted("chown", path);
  return result;
}

int TruncateFd(int fd, off_t size) {
  const uint64_t inode = InodeOf(fd);
  Fs().model().Track(inode, ReaderOf(fd));
  const int result = Result(::ftruncate(fd, size));
  if (result == 0) Fs().model().Truncated(inode, uint64_t(size));
  return result;
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (!Fs().Powered("truncate", path)) return -EIO;
  int result;
  if (fi != nullptr) {
    result = TruncateFd(File(fi).fd, size);
  } else {
    const int fd =
        ::openat(Fs().root(), Rel(path), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    result = fd < 0 ? -errno : TruncateFd(fd, size);
    if (fd >= 0) ::close(fd);
  }
  Fs().Counted("truncate", path, (" " + std::to_string(size)).c_str());
  return result;
}

int Open(const char* path, fuse_file_info* fi) {
  if (!Fs().Powered("open", path)) return -EIO;
  // The kernel truncates with a request of its own before the open (the
  // file system does not take O_TRUNC at the open, see Init).
  return Opened(::openat(Fs().root(), Rel(path), BackingFlags(fi->flags)), fi);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (!Fs().Powered("create", path)) return -EIO;
  struct stat st {};
  const bool existed =
      ::fstatat(Fs().root(), Rel(path), &st, AT_SYMLINK_NOFOLLOW) == 0;
  const int result = Opened(
      ::openat(Fs().root(), Rel(path), BackingFlags(fi->flags) | O_CREAT, mode),
      fi);
  if (result == 0 && !existed) Fs().model().Created(InodeOf(File(fi).fd));
  Fs().Counted("create", path);
  return result;
}

int Read(const char* path, char* buffer, size_t size, off_t offset,
         fuse_file_info* fi) {
  if (!Fs().Powered("read", path)) return -EIO;
  const ssize_t n = ::pread(File(fi).fd, buffer, size, offset);
  return n < 0 ? -errno : int(n);
}

int Write(const char* path, const char* bytes, size_t size, off_t offset,
          fuse_file_info* fi) {
  if (!Fs().Powered("write", path)) return -EIO;
  const OpenFile& file = File(fi);
  const uint64_t inode = InodeOf(file.fd);
  Fs().model().Track(inode, ReaderOf(file.fd));
  const ssize_t n = ::pwrite(file.fd, bytes, size, offset);
  const int result = n < 0 ? -errno : int(n);
  if (n > 0) Fs().model().Written(inode, uint64_t(offset), {bytes, size_t(n)});
  if (n > 0 && file.sync) Flush(file.fd);
  Fs().Counted(
      "write", path,
      (" " + std::to_string(size) + "@" + std::to_string(offset)).c_str());
  return result;
}

int Statfs(const char* path, struct statvfs* st) {
  if (!Fs().Powered("statfs", path)) return -EIO;
  return Result(::fstatvfs(Fs().root(), st));
}

int FlushAtClose(const char* path, fuse_file_info*) {
  return Fs().Powered("flush", path) ? 0 : -EIO;
}

int Release(const char* path, fuse_file_info* fi) {
  ::close(File(fi).fd);
  return Fs().Powered("release", path) ? 0 : -EIO;
}

int Fsync(const char* path, int datasync, fuse_file_info* fi) {
  if (!Fs().Powered("fsync", path)) return -EIO;
  Fs().CountFlush(false);
  Flush(File(fi).fd);
  Fs().Counted(datasync != 0 ? "fdatasync" : "fsync", path,
               Fs().options().ignore_flushes ? " (ignored)" : "");
  return 0;
}

// A folder that the program opened carries only the backing descriptor in
// its handle, as a file does: the kernel drops the releases still queued
// when the mount goes, and a descriptor is given back when the process
// ends, where anything allocated would be lost.
int Opendir(const char* path, fuse_file_info* fi) {
  if (!Fs().Powered("opendir", path)) return -EIO;
  const int fd = ::openat(Fs().root(), Rel(path),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = uint64_t(fd);
  return 0;
}

struct CloseListing {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The whole listing in one request, through a descriptor of its own (so
// that it starts at the first entry), closed before the answer.
int Readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t,
            fuse_file_info* fi, fuse_readdir_flags) {
  if (!Fs().Powered("readdir", path)) return -EIO;
  const int fd = ::openat(int(fi->fh), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  std::unique_ptr<DIR, CloseListing> dir(::fdopendir(fd));
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = mode_t(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0) break;
  }
  return 0;
}

int Releasedir(const char* path, fuse_file_info* fi) {
  ::close(int(fi->fh));
  return Fs().Powered("releasedir", path) ? 0 : -EIO;
}

int Fsyncdir(const char* path, int, fuse_file_info*) {
  if (!Fs().Powered("fsyncdir", path)) return -EIO;
  Fs().CountFlush(true);
  Fs().Counted("fsyncdir", path);
  return 0;
}

int Utimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  if (!Fs().Powered("utimens", path)) return -EIO;
  const int result =
      Result(fi != nullptr ? ::futimens(File(fi).fd, times)
                           : ::utimensat(Fs().root(), Rel(path), times,
                                         AT_SYMLINK_NOFOLLOW));
  Fs().Counted("utimens", path);
  return result;
}

// The kernel's caches kept out of the way: attributes and names asked for
// each time, the backing inode numbers shown (fstat identities), no hidden
// names for unlinked open files (whose requests come without a path), writes
// sent as they come (no write-back cache, which would bunch and delay them),
// O_TRUNC as a truncate of its own.
void* Init(fuse_conn_info* conn, fuse_config* config) {
  config->use_ino = 1;
  config->hard_remove = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->kernel_cache = 0;
  config->direct_io = 0;
  conn->want &= ~(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_ATOMIC_O_TRUNC);
  // The kernel sends releases in the background, this many at once and
  // the rest after them: with room for all, a later request is answered
  // after every release queued before it (tests/power_cut.h unmounts only
  // then, as the kernel drops the releases still queued at the unmount).
  conn->max_background = kMostInBackground;
  return fuse_get_context()->private_data;
}

}  // namespace

PowerCutFs::PowerCutFs(Options options)
    : options_(std::move(options)), model_(options_.page) {}

PowerCutFs::~PowerCutFs() {
  if (root_ >= 0) ::close(root_);
  if (log_ != nullptr) std::fclose(log_);
}

bool PowerCutFs::Start(std::string* error) {
  root_ = ::open(options_.backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_ < 0) {
    *error = options_.backing + ": " + std::strerror(errno);
    return false;
  }
  std::error_code made;
  std::filesystem::create_directories(options_.states, made);
  if (made || !std::filesystem::is_empty(options_.states, made)) {
    *error = options_.states + ": not an empty folder";
    return false;
  }
  if (!options_.log.empty() &&
      (log_ = std::fopen(options_.log.c_str(), "w")) == nullptr) {
    *error = options_.log + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PowerCutFs::Powered(const char* kind, const char* path) {
  if (!cut_) return true;
  const bool completes = completing_ && std::strcmp(kind, "getattr") == 0;
  completing_ = false;
  if (completes) return true;
  ++refused_;
  Log(std::string("- ") + kind + " " + (path ? path : "(unlinked)") + " EIO");
  return false;
}

void PowerCutFs::Counted(const char* kind, const char* path, const char* note) {
  ++operations_;
  Log(std::to_string(operations_) + " " + kind + " " +
      (path ? path : "(unlinked)") + note);
  if (options_.cut_after && operations_ == *options_.cut_after) {
    Cut();
    completing_ = std::string(kAnswersWithAttributes)
                      .find(std::string(" ") + kind + " ") != std::string::npos;
  }
}

void PowerCutFs::Cut() {
  Log("cut after " + std::to_string(operations_));
  cut_ = true;
  WriteStatesNow();
}

void PowerCutFs::WriteStatesNow() {
  dumped_ = true;
  pending_at_dump_ = model_.pending();
  dump_error_ = WriteStates(options_.backing, options_.states,
                            options_.random_states, options_.seed, model_);
}

std::string PowerCutFs::Finish() {
  if (!dumped_) WriteStatesNow();
  std::ofstream summary(options_.states + "/summary.txt");
  summary << "operations " << operations_ << "\ncut " << (cut_ ? 1 : 0)
          << "\nrefused " << refused_ << "\nflushes " << flushes_
          << "\nfolder_flushes " << folder_flushes_ << "\npending "
          << pending_at_dump_ << "\nstates " << options_.random_states << "\n";
  if (!summary.flush() && dump_error_.empty())
    dump_error_ = options_.states + "/summary.txt: not written";
  return dump_error_;
}

void PowerCutFs::Log(const std::string& line) {
  if (log_ == nullptr) return;
  std::fprintf(log_, "%s\n", line.c_str());
  std::fflush(log_);
}

fuse_operations PowerCutFs::Operations() {
  fuse_operations ops{};
  ops.getattr = Getattr;
  ops.readlink = Readlink;
  ops.mknod = Mknod;
  ops.mkdir = Mkdir;
  ops.unlink = Unlink;
  ops.rmdir = Rmdir;
  ops.symlink = Symlink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = Chmod;
  ops.chown = Chown;
  ops.truncate = Truncate;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = Statfs;
  ops.flush = FlushAtClose;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.opendir = Opendir;
  ops.readdir = Readdir;
  ops.releasedir = Releasedir;
  ops.fsyncdir = Fsyncdir;
  ops.init = Init;
  ops.create = Create;
  ops.utimens = Utimens;
  return ops;
}

}  // namespace frg::powercut
