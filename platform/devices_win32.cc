// Devices under folders on Windows: a disk image is a regular file there
// (File::OpenImage takes no disk or volume), so no folder lies on one.
#include <windows.h>

#include "platform/devices.h"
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

}  // namespace plat
