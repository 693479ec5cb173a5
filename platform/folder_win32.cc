// plat::Folder on Windows: the folder's full path, taken by the
// wide-character API in its long form, with links (junctions and symbolic
// links: reparse points) refused below a root.
#include <windows.h>

#include "platform/folder.h"
#include "platform/win32_path.h"

namespace plat {

// "The name of the file cannot be resolved by the system."
const int kErrorIsLink = ERROR_CANT_RESOLVE_FILENAME;
const int kErrorExists = ERROR_FILE_EXISTS;

namespace {

using win32::ScopedHandle;
using win32::SystemPath;

// 0 when `path` (without a final separator) is an existing folder that is
// no link, else the code: a file in a folder's place is ERROR_DIRECTORY.
int CheckFolder(const std::string& path, bool link_allowed) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return int(::GetLastError());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  if (!link_allowed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return kErrorIsLink;
  return 0;
}

}  // namespace

Folder::~Folder() { Close(); }

Folder::Folder(Folder&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
  other.path_.clear();
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

bool Folder::IsOpen() const { return !path_.empty(); }

void Folder::Close() { path_.clear(); }

int Folder::Open(const std::string& path) {
  Close();
  std::string full = FullPath(path);
  if (full.empty()) return ERROR_PATH_NOT_FOUND;
  if (const int error = CheckFolder(full, true)) return error;
  if (full.back() != '\\' && full.back() != '/') full += '\\';
  path_ = full;
  return 0;
}

int Folder::OpenChild(const Folder& parent, const std::string& name) {
  Close();
  if (!parent.IsOpen()) return ERROR_INVALID_HANDLE;
  const std::string path = parent.path_ + name;
  if (const int error = CheckFolder(path, false)) return error;
  path_ = path + "\\";
  return 0;
}

int Folder::Duplicate(Folder* copy) const {
  copy->Close();
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  copy->path_ = path_;
  return 0;
}

int Folder::Sync() const { return 0; }

int Folder::MakeChild(const Folder& parent, const std::string& name, uint32_t,
                      bool* made) {
  if (made != nullptr) *made = false;
  const int error = OpenChild(parent, name);
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    return error;
  if (::CreateDirectoryW(SystemPath(parent.path_ + name).c_str(), nullptr)) {
    if (made != nullptr) *made = true;
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    return int(::GetLastError());
  }
  return OpenChild(parent, name);
}

int Folder::Identity(FolderId* id) const {
  ScopedHandle folder(::CreateFileW(
      SystemPath(path_).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder.IsValid() || !::GetFileInformationByHandle(folder.get(), &info))
    return int(::GetLastError());
  id->volume = info.dwVolumeSerialNumber;
  id->file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return 0;
}

uint32_t Folder::Mode() const { return 0; }

int RemoveIn(const Folder& folder, const std::string& name) {
  return ::DeleteFileW(SystemPath(folder.path_ + name).c_str())
             ? 0
             : int(::GetLastError());
}

int RenameIn(const Folder& folder, const std::string& from,
             const std::string& to) {
  return ::MoveFileExW(SystemPath(folder.path_ + from).c_str(),
                       SystemPath(folder.path_ + to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : int(::GetLastError());
}

int IdentityIn(const Folder& folder, const std::string& name,
               std::optional<FileId>* id) {
  // Only the attributes are asked for, which no other opener's share mode
  // refuses; a reparse point is opened itself, not followed.
  id->reset();
  ScopedHandle entry(::CreateFileW(
      SystemPath(folder.path_ + name).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!entry.IsValid() || !::GetFileInformationByHandle(entry.get(), &info)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : int(error);
  }
  *id = FileId{info.dwVolumeSerialNumber,
               uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return 0;
}

}  // namespace plat
