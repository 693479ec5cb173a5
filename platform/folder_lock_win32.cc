// plat::FolderLock on Windows: a mutex named after the folder's volume
// serial number and file index, in the namespace that every session sees.
// The name exists while a holder keeps its handle open, so whoever creates
// it first holds the folder.
#include <windows.h>

#include <cstdio>

#include "platform/folder_lock.h"
#include "platform/paths.h"
#include "platform/win32_path.h"

namespace plat {

FolderLock::~FolderLock() { Release(); }

int FolderLock::Hold(const std::string& path) {
  Release();
  const std::vector<FolderId> ancestry = FolderAncestry(path);
  if (ancestry.empty()) return ERROR_PATH_NOT_FOUND;
  wchar_t name[96];
  std::swprintf(name, 96, L"Global\\frg-recover-%016llx-%016llx",
                static_cast<unsigned long long>(ancestry.front().volume),
                static_cast<unsigned long long>(ancestry.front().file));
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return int(::GetLastError());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return ERROR_ALREADY_EXISTS;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
  return 0;
}

void FolderLock::Release() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

bool FolderLock::IsHeld(int error) { return error == ERROR_ALREADY_EXISTS; }

}  // namespace plat
