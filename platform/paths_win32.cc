// Folders on Windows: attributes for the tests, CreateDirectoryW for
// creation, and volume serial numbers with file indexes for identity.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/paths.h"
#include "platform/win32_path.h"

namespace plat {

// Tests, creates and identifies folders and files through the wide-character Windows calls. Simple
// tests read only the attributes of a path, whereas identity needs an open handle, from which the
// volume serial number and the file index are taken. Ancestry combines both ideas: a folder is
// opened, its final path is asked for, and each parent of that path is opened in turn. Results are
// returned directly, as flags, kinds or system error codes, and no state is kept between calls.
const char kPathSeparator = '\\';
const bool kNamesIgnoreCase = true;

namespace {

using win32::ForSystem;
using win32::Narrow;
using win32::RootLength;
using win32::ScopedHandle;
using win32::SystemPath;
using win32::Wide;

// An empty path is answered without a system call, so the thread's last error is then not set;
// FolderError tests for it first for that reason.
DWORD AttributesOf(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(SystemPath(path).c_str());
}

// An existing folder, opened only to read its attributes.
HANDLE OpenFolder(const std::wstring& system_path) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Without
  // FILE_FLAG_OPEN_REPARSE_POINT a junction leads to its target, so the identity read later is the
  // target's.
  return ::CreateFileW(system_path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// The identity of an open folder.
bool IdentityOf(HANDLE folder, FolderId* id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  id->volume = info.dwVolumeSerialNumber;
  // The cast widens the high half before the shift, since shifting a 32-bit value by 32 is
  // undefined. High 1 and low 2 give 0x100000002.
  id->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// The path by which the system itself knows an open folder, with every
// junction and link on the way resolved ("\\?\C:\Data").
std::wstring FinalPath(HANDLE folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        folder, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return std::wstring();
    // On success the length leaves out the terminator and is below the buffer size; for a short
    // buffer it is the size needed, so the loop grows the buffer and asks again.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

// The folder above `path` ("\\?\C:\Data" -> "\\?\C:\"); empty at a root.
std::wstring Parent(const std::wstring& path) {
  // Each non-empty result is shorter than its input, which ends the climb in FolderAncestry. With
  // "\\?\C:\Data\Sub" the cut is at 11, giving "\\?\C:\Data"; the next cut, at 6, falls inside the
  // root, which is kept whole with its backslash.
  const size_t root = RootLength(path);
  if (path.size() <= root) return std::wstring();
  size_t end = path.size();
  if (path[end - 1] == L'\\') --end;
  const size_t cut = path.rfind(L'\\', end - 1);
  if (cut == std::wstring::npos || cut < root) return path.substr(0, root);
  return path.substr(0, std::max(cut, root));
}

}  // namespace

bool FolderExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int FolderError(const std::string& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return int(::GetLastError());
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : ERROR_DIRECTORY;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int CreateFolders(const std::string& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // Create each missing folder on the way down, from below the volume.
  const size_t root = RootLength(wide);
  // Running to wide.size() inclusive also creates a last folder with no backslash after it. For
  // "C:\a\b" with a root of 3, pos 4 creates "C:\a" and pos 6 the whole path.
  for (size_t pos = root + 1; pos <= wide.size(); ++pos) {
    if (pos != wide.size() && wide[pos] != L'\\') continue;
    // Doubled and trailing backslashes end no new name.
    if (wide[pos - 1] == L'\\') continue;
    const std::wstring part = ForSystem(wide.substr(0, pos));
    if (::CreateDirectoryW(part.c_str(), nullptr)) continue;
    // Saved before the attribute query, which can overwrite it. A failed creation is accepted
    // whenever a folder stands there, whatever the error was; a file in the way is reported as
    // ERROR_DIRECTORY.
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return int(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
  }
  // A path with nothing below its root creates nothing in the loop, so this test decides its
  // result.
  return FolderExists(path) ? 0 : ERROR_DIRECTORY;
}

// The chain begins with the folder itself and goes upwards. It is empty when the folder cannot be
// opened, and ends early at a parent that cannot be.
std::vector<FolderId> FolderAncestry(const std::string& path) {
  std::vector<FolderId> chain;
  if (path.empty()) return chain;
  std::wstring real;
  {
    ScopedHandle folder(OpenFolder(SystemPath(path)));
    FolderId id;
    if (!folder.IsValid() || !IdentityOf(folder.get(), &id)) return chain;
    chain.push_back(id);
    real = FinalPath(folder.get());
  }
  // Up the folder's real path, one folder at a time, to the volume's root.
  for (std::wstring up = Parent(real); !up.empty(); up = Parent(up)) {
    ScopedHandle folder(OpenFolder(up));
    FolderId id;
    if (!folder.IsValid() || !IdentityOf(folder.get(), &id)) break;
    chain.push_back(id);
  }
  return chain;
}

FolderPlace PlaceOf(const std::string& path) {
  // The ancestry follows the folder's final path, in which junctions and
  // mounted folders are resolved already.
  FolderPlace place;
  place.ancestry = FolderAncestry(path);
  return place;
}

PathKind KindAt(const std::string& path) {
  if (path.empty()) return PathKind::kMissing;
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? PathKind::kMissing
               : PathKind::kOther;
  }
  // Tested before the directory bit because a junction carries both and would otherwise count as a
  // plain folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kDevice;
  return PathKind::kFile;
}

bool MayWriteIn(const std::string&) { return true; }

WriteTarget WriteTargetAt(const std::string& path) {
  WriteTarget target;
  target.kind = KindAt(path);
  // KindAt returns no error code, so the query is repeated to obtain one; if it now succeeds, the
  // error keeps its initial value.
  if (target.kind == PathKind::kOther &&
      ::GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES)
    target.error = int(::GetLastError());
  if (target.kind != PathKind::kFile) return target;
  ScopedHandle file(::CreateFileW(
      SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  // The count of hard links: 2 for a file reachable under two names. It keeps its initial value
  // when the file cannot be opened or queried.
  if (file.IsValid() && ::GetFileInformationByHandle(file.get(), &info))
    target.names = info.nNumberOfLinks;
  return target;
}

bool SameFolder(const std::string& a, const std::string& b) {
  // Both handles stay open until the comparison is done, so neither index can pass to another
  // folder in between. An empty path matches nothing, not even another empty one.
  ScopedHandle fa(a.empty() ? INVALID_HANDLE_VALUE : OpenFolder(SystemPath(a)));
  ScopedHandle fb(b.empty() ? INVALID_HANDLE_VALUE : OpenFolder(SystemPath(b)));
  FolderId ia, ib;
  return fa.IsValid() && fb.IsValid() && IdentityOf(fa.get(), &ia) &&
         IdentityOf(fb.get(), &ib) && ia == ib;
}

// Links are followed, and folders are not excluded: two paths to one folder also compare equal.
bool SameFile(const std::string& a, const std::string& b) {
  auto open = [](const std::string& path) {
    return path.empty()
               ? INVALID_HANDLE_VALUE
               : ::CreateFileW(
                     SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
  };
  ScopedHandle fa(open(a)), fb(open(b));
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return fa.IsValid() && fb.IsValid() &&
         ::GetFileInformationByHandle(fa.get(), &ia) &&
         ::GetFileInformationByHandle(fb.get(), &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string FullPath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring full = win32::FullPathOf(Wide(path));
  // When no full path can be formed, the caller gets its own text back unchanged.
  return full.empty() ? path : Narrow(full, CP_UTF8);
}

}  // namespace plat
