// plat::FolderLock on Windows: mutexes named after the volume serial
// numbers and file indexes of the folder and of the folders above it, in
// the namespace that every session sees.  A name exists while a holder
// keeps a handle of it open, and goes with the last one (and with the
// process that had it).
//
// The holder of a folder makes two kinds of mark:
//   - "frg-recover-<id>" for the folder itself, which it must be the first
//     to make: a second holder of the folder finds it there;
//   - "frg-recover-below-<id>" for every folder above it, up to the root of
//     its volume, which other holders below the same folders make as well.
// Then it looks for the marks of others: a "below" mark on its own folder
// (a held folder lies inside it), or a "held" mark on a folder above it (it
// lies inside a held folder).  Marks are made before others' are looked
// for, so of two runs that start at the same instant, one inside the
// other's folder, at least one sees the other; both may then be refused,
// which writes nothing, and a second try goes ahead.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/folder_lock.h"
#include "platform/paths.h"

namespace plat {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The name of a mark of `kind` ("" for a held folder, "below-") on the
// folder `id`.
std::wstring MarkName(const wchar_t* kind, const FolderId& id) {
  wchar_t name[112];
  std::swprintf(name, 112, L"Global\\frg-recover-%ls%016llx-%016llx", kind,
                static_cast<unsigned long long>(id.volume),
                static_cast<unsigned long long>(id.file));
  return name;
}

// Makes the mark `name`, or opens it where another holder made it (then
// *existed is true): its handle, or -1 with the system's code in *error.
intptr_t MakeMark(const std::wstring& name, bool* existed, int* error) {
  HANDLE mark = ::CreateMutexW(nullptr, FALSE, name.c_str());
  *error = mark == nullptr ? int(::GetLastError()) : 0;
  *existed = mark != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS;
  return mark == nullptr ? -1 : reinterpret_cast<intptr_t>(mark);
}

// True when some holder keeps the mark `name` (one that this process may
// not open exists all the same).
bool MarkExists(const std::wstring& name) {
  HANDLE mark = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (mark == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  ::CloseHandle(mark);
  return true;
}

// True when another holder's folder lies inside the folder whose ancestry
// is `ancestry`, or holds it.
bool OthersMarksFound(const std::vector<FolderId>& ancestry) {
  if (MarkExists(MarkName(L"below-", ancestry.front()))) return true;
  for (size_t i = 1; i < ancestry.size(); ++i)
    if (MarkExists(MarkName(L"", ancestry[i]))) return true;
  return false;
}

}  // namespace

FolderLock::~FolderLock() { Release(); }

int FolderLock::Hold(const std::string& path) {
  Release();
  const std::vector<FolderId> ancestry = FolderAncestry(path);
  if (ancestry.empty()) return ERROR_PATH_NOT_FOUND;
  bool existed = false;
  int error = 0;
  handle_ = MakeMark(MarkName(L"", ancestry.front()), &existed, &error);
  if (error == 0 && existed) error = ERROR_ALREADY_EXISTS;
  // A folder above whose mark cannot be made is passed over.
  for (size_t i = 1; error == 0 && i < ancestry.size(); ++i) {
    int mark_error = 0;
    const intptr_t mark =
        MakeMark(MarkName(L"below-", ancestry[i]), &existed, &mark_error);
    if (mark != -1) above_.push_back(mark);
  }
  if (error == 0 && OthersMarksFound(ancestry)) error = ERROR_ALREADY_EXISTS;
  if (error != 0) Release();
  return error;
}

void FolderLock::Release() {
  for (const intptr_t mark : above_) ::CloseHandle(AsHandle(mark));
  above_.clear();
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

bool FolderLock::IsHeld(int error) { return error == ERROR_ALREADY_EXISTS; }

}  // namespace plat
