// plat::DirListing on Windows, through FindFirstFileExW and FindNextFileW.
#include <windows.h>

#include <memory>

#include "platform/dir_listing.h"
#include "platform/folder.h"
#include "platform/win32_path.h"

namespace plat {

namespace {

// The reparse tags of links (junctions, symbolic links) carry this bit.
constexpr DWORD kNameSurrogateTagBit = 0x20000000;

// An open search: FindFirstFileExW hands over the first entry together
// with the handle, so it waits here until the first Next().
struct Search {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool first_pending = true;
};

// The kind bits as the walk reads them: the system's directory, system and
// volume-label attributes.  A folder that is a link (a junction or a
// symbolic link: its reparse tag names another place) is passed over like
// a system entry, so the walk does not follow it; Wine shows a host's
// folder link as a reparse point without a tag.
uint32_t KindOf(const WIN32_FIND_DATAW& data) {
  const DWORD attributes = data.dwFileAttributes;
  const bool folder_link =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (data.dwReserved0 == 0 || (data.dwReserved0 & kNameSurrogateTagBit));
  if (folder_link) return kEntrySystem;
  return attributes & (kEntryDirectory | kEntrySystem | kEntryVolumeLabel);
}

}  // namespace

DirListing::~DirListing() { Close(); }

int DirListing::Open(const Folder& folder) {
  if (!folder.IsOpen()) return error_ = ERROR_INVALID_HANDLE;
  return Open(folder.path_);
}

uint64_t DirListing::FileSize(const DirEntry& entry) const {
  return entry.size;
}

int DirListing::Open(const std::string& folder) {
  Close();
  error_ = 0;
  auto search = std::make_unique<Search>();
  // Every kind of entry is listed (hidden, system, folders); the basic
  // level leaves out the short names, which the walk does not use.
  search->handle = ::FindFirstFileExW(
      win32::SystemPath(folder + "*").c_str(), FindExInfoBasic, &search->data,
      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search->handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder without a single entry (a drive's empty root) lists nothing.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return 0;
    return error_ = int(error);
  }
  dir_ = search.release();
  return 0;
}

void DirListing::Close() {
  Search* search = static_cast<Search*>(dir_);
  if (search != nullptr) {
    ::FindClose(search->handle);
    delete search;
  }
  dir_ = nullptr;
}

bool DirListing::Next(DirEntry* entry) {
  Search* search = static_cast<Search*>(dir_);
  if (search == nullptr) return false;
  if (!search->first_pending &&
      !::FindNextFileW(search->handle, &search->data)) {
    const DWORD error = ::GetLastError();
    error_ = error == ERROR_NO_MORE_FILES ? 0 : int(error);
    return false;
  }
  search->first_pending = false;
  entry->name = win32::Narrow(search->data.cFileName, CP_UTF8);
  entry->kind = KindOf(search->data);
  entry->size =
      uint64_t(search->data.nFileSizeHigh) << 32 | search->data.nFileSizeLow;
  return true;
}

}  // namespace plat
