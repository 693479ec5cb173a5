// Helpers shared by the test suites.
#include "tests/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace frg::test {

namespace {

// Gives the path as UTF-8 bytes on each platform, where path.string() on Windows would use the
// code page. FsPath is the way back.
std::string EnginePath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// Removes a folder and all it holds through the wide API, with `folder` in
// the "\\?\" form: the C library's removal stops at MAX_PATH, and tests
// make deeper trees.  Folder links are removed, not followed; read-only
// entries are made writable first.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // Following ".." would carry the removal into the parent folder.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // Taken from the listing before the reset below, so the tests for folder and link still see
      // the entry's own attributes.
      const DWORD attributes = data.dwFileAttributes;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // On a link this removes the link itself and leaves its target's contents alone.
        RemoveDirectoryW(path.c_str());
      } else {
        RemoveTree(path);
      }
    } while (FindNextFileW(search, &data));
    // The open search holds the folder, so it is closed before the folder is removed.
    FindClose(search);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
}
#else
// Removes everything inside the open folder `fd`, one folder inside the
// other, so trees deeper than the system's path limit go too.  Folders
// made unreadable or unwritable by a test are opened up first; links are
// removed, not followed.
void RemoveInside(int fd) {
  // From here the stream owns fd, and closedir closes it. Only when fdopendir fails must fd be
  // closed by hand, so a caller never closes the descriptor it passes in.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  std::vector<std::string> folders;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW a link to a folder does not count as a folder, so it is unlinked
    // like a file.
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      folders.push_back(name);
    else
      unlinkat(dirfd(dir), name.c_str(), 0);
  }
  // Folders wait until the listing is finished. One descriptor for each level stays open during
  // the descent.
  for (const std::string& name : folders) {
    // An entry that cannot be opened up is left; the removal tells.
    (void)!fchmodat(dirfd(dir), name.c_str(), 0700, 0);
    const int inner =
        openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (inner >= 0) RemoveInside(inner);
    // Removes only an empty folder, so it comes after the recursion. If something inside could not
    // be removed, the folders above it stay as well.
    unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
  }
  closedir(dir);
}
#endif

}  // namespace

std::filesystem::path FsPath(const std::string& path) {
  // The char8_t string makes the path class read the bytes as UTF-8, on Windows too.
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string NativePath(const std::string& relative) {
  std::string native = relative;
  std::replace(native.begin(), native.end(), '/', plat::kPathSeparator);
  return native;
}

TempDir::TempDir() : TempDir(EnginePath(fs::temp_directory_path())) {}

TempDir::TempDir(const std::string& parent) {
#ifdef _WIN32
  // The first fresh name that create_directory makes anew.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate =
        FsPath(parent) / ("frg-test-" + std::to_string(random()));
    // create_directory returns false when the folder already exists, and the loop then tries
    // another name. Other errors throw.
    if (fs::create_directory(candidate)) path_ = EnginePath(candidate);
  }
  if (path_.empty())
    throw std::runtime_error("cannot create a temporary folder");
#else
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy with its own null at
  // the end.
  std::string pattern = (FsPath(parent) / "frg-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder");
  path_ = buffer.data();
#endif
  // Callers append a relative name straight to the path and rely on this separator.
  path_ += plat::kPathSeparator;
}

TempDir::~TempDir() {
#ifdef _WIN32
  // RemoveTree adds its own backslash, and the system does not tidy up doubled separators in a
  // "\\?\" path, so the last one is cut off.
  const std::string folder = path_.substr(0, path_.size() - 1);
  RemoveTree(L"\\\\?\\" + FsPath(folder).wstring());
#else
  // A test may have taken away the folder's own permissions, without which it could be neither
  // opened nor emptied.
  chmod(path_.c_str(), 0700);
  const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  // RemoveInside closes fd.
  if (fd >= 0) RemoveInside(fd);
  rmdir(path_.c_str());
#endif
}

std::string TempDir::Make(const std::string& relative) const {
  std::string full = path_ + relative;
  // Makes the folders above the last separator, not the file: "a/b.txt" makes "a", while "a/b/"
  // makes "b" too.
  fs::create_directories(FsPath(full).parent_path());
  return full;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // Binary mode keeps Windows from turning "\n" into "\r\n". A failed open leaves the stream in a
  // failed state, so the check after the write catches that as well.
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

Bytes ReadBytes(const std::string& path) {
  // A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
  // ReadText inherits this.
  std::ifstream in(FsPath(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // Looks at a link itself, so a link whose target is gone still exists. An error gives false, not
  // an exception.
  return fs::exists(fs::symlink_status(FsPath(path), ignored));
}

void ResizeFile(const std::string& path, uint64_t size) {
  fs::resize_file(FsPath(path), size);
}

// Only "\r\n" ends a line; a lone "\n" stays inside it. "a\r\nb" and "a\r\nb\r\n" both give "a"
// and "b", as no empty line is added after a final break, while an empty line between two breaks
// is kept.
std::vector<std::string> SplitCrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A '#' in the shape stands for exactly one digit and any other character for itself: "12:05" fits
// "##:##", "1:05" does not.
bool FitsShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> ListFilesRecursive(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ignored;
  const fs::path top = FsPath(root);
  // A root that cannot be opened gives the end iterator, and so an empty list. Links to folders
  // are not entered.
  for (auto it = fs::recursive_directory_iterator(top, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_directory(ignored))
      files.push_back(EnginePath(fs::relative(it->path(), top)));
  }
  // The order of a directory walk is unspecified; sorting lets tests compare with a fixed list.
  std::sort(files.begin(), files.end());
  return files;
}

std::string ProgramPath(const std::string& compiled_in) {
#ifdef _WIN32
  // A path that starts with '/' comes from a build on a Unix system, whose root Wine shows as
  // drive Z: by default.
  if (compiled_in.rfind('/', 0) == 0) return "Z:" + NativePath(compiled_in);
#endif
  return compiled_in;
}

bool RunningUnderWine() {
#ifdef _WIN32
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

#ifdef _WIN32

void AddAttributes(const std::string& path, uint32_t attributes) {
  const std::wstring name = FsPath(path).wstring();
  const DWORD now = GetFileAttributesW(name.c_str());
  // The new attributes are added to those the file has, which would otherwise be lost.
  if (now == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(name.c_str(), now | attributes))
    throw std::runtime_error("cannot set the attributes of " + path);
}

namespace {

// The reparse data of a junction (a mount point): the target in the
// system's "\??\" form, and an empty name to print.
struct MountPointReparse {
  // The tag, data_length and reserved form a header of 8 bytes that data_length does not count.
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  WORD data_length = 0;
  WORD reserved = 0;
  // Offsets and lengths are in bytes, not characters. Offsets count from the start of names, and
  // lengths leave out the null.
  WORD target_offset = 0;
  WORD target_length = 0;
  WORD print_offset = 0;
  WORD print_length = 0;
  wchar_t names[1024] = {};
};

bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  const std::wstring system_target = L"\\??\\" + target;
  MountPointReparse data;
  // The 2 leaves room for the null after the target and the one for the empty print name. Both are
  // already there, as names starts out zeroed.
  if (system_target.size() + 2 > std::size(data.names)) return false;
  std::copy(system_target.begin(), system_target.end(), data.names);
  // For the target C:\t the system form has 8 characters, so target_length is 16, print_offset 18
  // and data_length 8 + 18 + 2 = 28. The call below then sends 8 + 28 = 36 bytes.
  data.target_length = WORD(system_target.size() * sizeof(wchar_t));
  data.print_offset = WORD(data.target_length + sizeof(wchar_t));
  // Four offsets and lengths, the target, its null, the empty print name.
  data.data_length = WORD(8 + data.print_offset + sizeof(wchar_t));
  // The junction starts as an empty folder. If the name is already taken this fails, and what is
  // there stays untouched.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Windows opens a folder only with the backup flag; the other flag opens the link itself and not
  // what it points to.
  HANDLE handle = CreateFileW(
      link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD returned = 0;
  const bool made = handle != INVALID_HANDLE_VALUE &&
                    DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &data,
                                    DWORD(8 + data.data_length), nullptr, 0,
                                    &returned, nullptr);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  // Frees the name again, so that MakeFolderLink can try a symbolic link there.
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

}  // namespace

bool MakeFolderLink(const std::string& link, const std::string& target) {
  std::wstring wide_link = FsPath(link).wstring();
  std::wstring wide_target = FsPath(target).wstring();
  for (std::wstring* name : {&wide_link, &wide_target}) {
    std::replace(name->begin(), name->end(), L'/', L'\\');
    while (name->size() > 3 && name->back() == L'\\') name->pop_back();
  }
  // A junction comes first because it needs no special privilege, unlike a symbolic link on many
  // systems.
  if (!MakeJunction(wide_link, wide_target))
    CreateSymbolicLinkW(wide_link.c_str(), wide_target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY |
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Some systems report success without making the link: look at it.
  const DWORD attributes = GetFileAttributesW(wide_link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

#endif  // _WIN32

}  // namespace frg::test

#include "tests/job_probe.h"

namespace frg::test {

#ifndef _WIN32
std::string MakeDeepTree(const std::string& folder, int levels,
                         size_t name_length, const Bytes& bytes) {
  const std::string part(name_length, 'd');
  std::string relative;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // Each folder is made and opened relative to the one above, so no call sees a path near the
  // system's limit, and only the current folder stays open. Errors need no check here: a failed
  // open leaves fd at -1, the later calls fail too, and the throw below reports it. With 3 levels
  // and a name length of 2 the result is "dd/dd/dd/deep.frg".
  for (int level = 0; level < levels; ++level) {
    mkdirat(fd, part.c_str(), 0755);
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    relative += part + "/";
  }
  const int file = openat(fd, "deep.frg", O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (file < 0 || write(file, bytes.data(), bytes.size()) !=
                      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write deep.frg");
  close(file);
  close(fd);
  return relative + "deep.frg";
}

std::optional<Bytes> ReadBytesDeep(const std::string& path) {
  // Walks the path one part at a time, for paths too long for a single open. The path must not be
  // empty.
  int fd = open(path.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY);
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    // For the last part end is npos, and substr cuts the oversized count to the rest of the
    // string.
    const std::string part = path.substr(start, end - start);
    if (end == std::string::npos) {
      const int file = openat(fd, part.c_str(), O_RDONLY);
      close(fd);
      if (file < 0) return std::nullopt;
      Bytes bytes;
      uint8_t block[65536];
      ssize_t got;
      while ((got = read(file, block, sizeof block)) > 0)
        bytes.insert(bytes.end(), block, block + got);
      close(file);
      return bytes;
    }
    // Empty parts come from the leading '/' or from doubled ones and are skipped.
    if (!part.empty()) {
      const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      if (next < 0) return std::nullopt;
      fd = next;
    }
    start = end + 1;
  }
}
#endif

std::string MessageOf(const std::string& log) {
  // Returns the first line indented by at least eight spaces, without those eight, or "" when
  // there is none.
  for (const std::string& line : SplitCrLfLines(log))
    if (line.rfind("        ", 0) == 0) return line.substr(8);
  return "";
}

std::string RunJob(const std::string& source, const std::string& dest) {
  JobProbe job;
  // As the programs do: the destination held first.
  if (job.SetJob(source, dest) != 0 || job.HoldDestination() != 0)
    return std::string();
  job.StartRecovery();
  job.WaitFor();
  // Read after WaitFor has returned. An empty result can mean a refused job or a log that could
  // not be opened.
  return ReadText(job.GetLogFileName());
}

}  // namespace frg::test
