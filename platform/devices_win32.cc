// Devices under folders on Windows: a disk image is a regular file there
// (File::OpenImage takes no disk or volume), so no folder lies on one; a
// folder may lie on a virtual disk attached from the image file, which the
// system's storage dependencies tell.
#include <windows.h>
// After windows.h.
#include <initguid.h>
#include <virtdisk.h>

#include <memory>
#include <vector>

#include "platform/devices.h"
#include "platform/paths.h"
#include "platform/win32_path.h"

namespace plat {

const char kImageKindsTaken[] =
    "a regular file (a disk is imaged to a file first)";

ImageKind ImageKindAt(const std::string& path) {
  if (path.empty()) return ImageKind::kMissing;
  // A disk or a volume by its device name (\\.\PhysicalDrive0, \\.\C:).
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
    return ImageKind::kOther;
  const DWORD attributes =
      ::GetFileAttributesW(win32::SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? ImageKind::kMissing
               : ImageKind::kOther;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ImageKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return ImageKind::kOther;
  return ImageKind::kFile;
}

std::string FolderHoldingFile(const std::string& path) {
  // The folder part of the full path; a link to a file is rare here and
  // is judged where it stands.
  const std::wstring full = win32::FullPathOf(win32::Wide(path));
  const size_t cut = full.find_last_of(L"\\/");
  if (full.empty() || cut == std::wstring::npos) return std::string();
  return win32::Narrow(full.substr(0, cut + 1), CP_UTF8);
}

bool FolderLiesOnDevice(const std::string&, const std::string&, std::string*) {
  return false;
}

bool FolderLiesOnImageFile(const std::string& image, const std::string& folder,
                           std::string* how) {
  // The volume that holds the folder, and the files of the virtual disks
  // under it, the nearest first.
  wchar_t volume[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(win32::SystemPath(folder).c_str(), volume,
                            MAX_PATH))
    return false;
  win32::ScopedHandle root(::CreateFileW(
      volume, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!root.IsValid()) return false;
  std::vector<unsigned char> buffer(64 * 1024);
  auto* info = reinterpret_cast<STORAGE_DEPENDENCY_INFO*>(buffer.data());
  info->Version = STORAGE_DEPENDENCY_INFO_VERSION_2;
  ULONG used = 0;
  if (::GetStorageDependencyInformation(
          root.get(), GET_STORAGE_DEPENDENCY_FLAG_HOST_VOLUMES,
          ULONG(buffer.size()), info, &used) != ERROR_SUCCESS)
    return false;
  for (ULONG i = 0; i < info->NumberEntries; ++i) {
    const STORAGE_DEPENDENCY_INFO_TYPE_2& entry = info->Version2Entries[i];
    if (entry.HostVolumeName == nullptr ||
        entry.DependentVolumeRelativePath == nullptr)
      continue;
    const std::wstring file =
        std::wstring(entry.HostVolumeName) + entry.DependentVolumeRelativePath;
    const std::string backing = win32::Narrow(file, CP_UTF8);
    if (SameFile(backing, image)) {
      *how = "the file system of " + folder +
             " is on a virtual disk whose file is the image";
      return true;
    }
  }
  return false;
}

}  // namespace plat
