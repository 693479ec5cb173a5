// Folders on POSIX systems: stat for the tests, mkdir for creation, and the
// chain of ".." entries for a folder's ancestors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/paths.h"

namespace plat {

const char kPathSeparator = '/';
const bool kNamesIgnoreCase = false;

namespace {

// Opens a folder to find its way up, with no right to read it needed where
// the system allows that.
#ifdef O_PATH
constexpr int kFolderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A file descriptor closed when the object goes.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A bound on the folders above one folder, against a file system that
// shows no root.
constexpr size_t kMaxAncestors = 1 << 16;

}  // namespace

bool FolderExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FolderError(const std::string& path) {
  struct stat st;
  if (path.empty()) return ENOENT;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 &&
         !S_ISDIR(st.st_mode);
}

int CreateFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  // Create each missing folder on the way down, from the root.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (part.back() == '/') continue;
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return FolderExists(path) ? 0 : ENOTDIR;
}

std::vector<FolderId> FolderAncestry(const std::string& path) {
  std::vector<FolderId> chain;
  if (path.empty()) return chain;
  // Up by "..": each step reaches the folder that really holds the last
  // one, whatever links the path went through; the root is its own "..".
  ScopedFd folder(::open(path.c_str(), kFolderOpenFlags));
  while (folder.get() >= 0 && chain.size() < kMaxAncestors) {
    struct stat st;
    if (::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
    const FolderId id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    if (!chain.empty() && chain.back() == id) break;
    chain.push_back(id);
    folder.Reset(::openat(folder.get(), "..", kFolderOpenFlags));
  }
  return chain;
}

namespace {

// A field of the mount table with its octal escapes ("\040" for a space)
// turned back into bytes.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](size_t k) {
      return k < field.size() && field[k] >= '0' && field[k] <= '7';
    };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                  (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// True when `path` is `mount_point` or lies below it.
bool UnderMountPoint(const std::string& path, const std::string& mount_point) {
  if (mount_point == "/") return true;
  return path.compare(0, mount_point.size(), mount_point) == 0 &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

// The file system that holds the folder at the resolved path `real`, and
// the folder's path inside it, from the mount that covers it last in the
// mount table (Linux; elsewhere nothing).
void FindVolume(const std::string& real, FolderPlace* place) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line, best_point;
  bool found = false;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    point = Unescaped(point);
    if (!UnderMountPoint(real, point)) continue;
    // The longest mount point wins; of equal ones the later, mounted on top.
    if (found && point.size() < best_point.size()) continue;
    found = true;
    best_point = point;
    root = Unescaped(root);
    const std::string rest = point == "/" ? real : real.substr(point.size());
    std::string inner = root == "/" ? rest : root + rest;
    if (inner.empty()) inner = "/";
    place->volume = device;
    place->inner_path = inner;
  }
}

}  // namespace

FolderPlace PlaceOf(const std::string& path) {
  FolderPlace place;
  place.ancestry = FolderAncestry(path);
  if (place.ancestry.empty()) return place;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return place;  // past the system's path limit, say
  FindVolume(real, &place);
  std::free(real);
  return place;
}

PathKind KindAt(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  if (S_ISFIFO(st.st_mode)) return PathKind::kFifo;
  if (S_ISSOCK(st.st_mode)) return PathKind::kSocket;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return PathKind::kDevice;
  return PathKind::kOther;
}

bool MayWriteIn(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

WriteTarget WriteTargetAt(const std::string& path) {
  WriteTarget target;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    target.kind = errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
    if (errno != ENOENT) target.error = errno;
    return target;
  }
  target.kind = KindAt(path);
  if (target.kind != PathKind::kFile) return target;
  target.names = uint32_t(st.st_nlink);
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "."
                             : cut == 0               ? "/"
                                                      : path.substr(0, cut);
  struct stat in;
  target.others_in_shared_folder =
      st.st_uid != ::geteuid() && ::stat(folder.c_str(), &in) == 0 &&
      (in.st_mode & S_ISVTX) != 0 && (in.st_mode & S_IWOTH) != 0 &&
      in.st_uid != st.st_uid;
  return target;
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  std::string full;
  if (path.front() != '/') {
    std::vector<char> cwd(PATH_MAX);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return path;
      cwd.resize(cwd.size() * 2);
    }
    full = cwd.data();
  }
  // The parts of `path`, without "." and empty ones, each after a "/".
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (full.empty() || full.back() != '/') full += '/';
      full += part;
    }
    start = end + 1;
  }
  if (full.empty()) full = "/";
  // A path that ended with a separator keeps it.
  if (path.back() == '/' && full.back() != '/') full += '/';
  return full;
}

}  // namespace plat
