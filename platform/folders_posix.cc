// Folders on POSIX systems: stat for the tests, mkdir for creation, and the
// chain of ".." entries for a folder's ancestors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/folders.h"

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

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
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
