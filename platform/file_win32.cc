// plat::File on Windows, through handles with 64-bit positions.
// GetLastError() becomes the returned error value here and nowhere else.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/wakeup.h"
#include "platform/win32_path.h"

namespace plat {

namespace {

using win32::SystemPath;

// The largest request handed to ReadFile or WriteFile at once.
constexpr int64_t kMaxRequest = 1 << 30;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// CreateFileW; the handle, or the system's code in *error.
intptr_t OpenHandle(const std::string& path, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags, int* error) {
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), access, share,
                                nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = int(::GetLastError());
    return -1;
  }
  *error = 0;
  return reinterpret_cast<intptr_t>(handle);
}

// Opens `path` for writing, shared for reading only, as `disposition`
// says; the handle, or -1 with the system's code in *error.
intptr_t OpenForWriting(const std::string& path, DWORD disposition,
                        int* error) {
  return OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ, disposition,
                    FILE_ATTRIBUTE_NORMAL, error);
}

// Opens `path` as `access` and `disposition` say without following a link
// (a reparse point) at its end, and keeps the handle only for a disk file;
// for a link the system's code for a name it cannot resolve, for anything
// else that is not a disk file the code for an invalid parameter.
intptr_t OpenRegularNoFollow(const std::string& path, DWORD access,
                             DWORD disposition, int* error) {
  const intptr_t handle =
      OpenHandle(path, access, FILE_SHARE_READ, disposition,
                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, error);
  if (handle == -1) return -1;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(AsHandle(handle), &info))
    *error = int(::GetLastError());
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    *error = kErrorIsLink;
  else if (::GetFileType(AsHandle(handle)) != FILE_TYPE_DISK)
    *error = ERROR_INVALID_PARAMETER;
  else if (info.nNumberOfLinks > 1)  // another name: another file of someone's
    *error = ERROR_TOO_MANY_LINKS;
  if (*error == 0) return handle;
  ::CloseHandle(AsHandle(handle));
  return -1;
}

}  // namespace

void File::Close() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
  size_at_open_ = -1;
}

int File::OpenRead(const std::string& path) {
  return OpenReadIn(Folder(), path);
}

int File::OpenReadIn(const Folder& folder, const std::string& name) {
  Close();
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused by CreateFileW
  // itself (access denied); anything else that is not a disk file (a pipe,
  // a device) is refused once open.  The scan reads forward.
  const std::string path = folder.IsOpen() ? folder.path_ + name : name;
  int error = 0;
  const intptr_t handle = OpenHandle(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &error);
  if (handle == -1) return error;
  if (::GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) {
    ::CloseHandle(AsHandle(handle));
    return ERROR_INVALID_PARAMETER;
  }
  handle_ = handle;
  return 0;
}

int File::OpenImage(const std::string& path) {
  // A regular disk file only: a disk or a volume (\\.\PhysicalDrive0,
  // \\.\C:) is refused as OpenRead refuses it, since reading one needs
  // requests of the sector size that this program does not make.
  Close();
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0)
    return ERROR_INVALID_PARAMETER;
  int error = 0;
  const intptr_t handle = OpenHandle(
      path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &error);
  if (handle == -1) return error;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(AsHandle(handle)) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(AsHandle(handle), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(AsHandle(handle));
    return ERROR_INVALID_PARAMETER;
  }
  handle_ = handle;
  return 0;
}

int File::CreateWrite(const std::string& path) {
  Close();
  int error = 0;
  const intptr_t handle =
      OpenRegularNoFollow(path, GENERIC_WRITE, OPEN_ALWAYS, &error);
  if (handle == -1) return error;
  // Emptied only once it is known to be a regular file.
  if (!::SetEndOfFile(AsHandle(handle))) {
    error = int(::GetLastError());
    ::CloseHandle(AsHandle(handle));
    return error;
  }
  handle_ = handle;
  return 0;
}

int File::CreateNewIn(const Folder& folder, const std::string& name, uint32_t) {
  Close();
  // Shared for reading only, never for deletion: while this writer has the
  // file open nobody removes it (RemoveUnheldIn's open fails with a sharing
  // violation), from the moment it is made.  It is closed before it is
  // renamed into place.
  int error = 0;
  handle_ = OpenForWriting(folder.path_ + name, CREATE_NEW, &error);
  return error;
}

bool File::IsExistsError(int error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

int File::RemoveUnheldIn(const Folder& folder, const std::string& name) {
  // Opened for deletion, which a writer's share mode refuses while it has
  // the file open; a link (a reparse point) is opened itself and refused,
  // a folder is refused by the open (no backup semantics).  The file goes
  // when the handle is closed.
  int error = 0;
  const intptr_t handle = OpenHandle(
      folder.path_ + name, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, &error);
  if (handle == -1) return error;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_DISPOSITION_INFO gone{TRUE};
  if (!::GetFileInformationByHandle(AsHandle(handle), &info))
    error = int(::GetLastError());
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    error = kErrorIsLink;
  else if (::GetFileType(AsHandle(handle)) != FILE_TYPE_DISK ||
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    error = ERROR_INVALID_PARAMETER;
  else if (!::SetFileInformationByHandle(AsHandle(handle), FileDispositionInfo,
                                         &gone, sizeof gone))
    error = int(::GetLastError());
  ::CloseHandle(AsHandle(handle));
  return error;
}

bool File::IsHeldByWriter(int error) {
  return error == ERROR_SHARING_VIOLATION;
}

int File::OpenAppendExclusive(const std::string& path) {
  Close();
  // Write access shared with nobody: a second writer's open fails with a
  // sharing violation while this one holds the file.  Append access alone
  // (no FILE_WRITE_DATA) makes every write go to the end of the file,
  // whatever a positioned read did to the file pointer.
  constexpr DWORD kAppend = FILE_GENERIC_WRITE & ~DWORD{FILE_WRITE_DATA};
  int error = 0;
  intptr_t handle =
      OpenRegularNoFollow(path, GENERIC_READ | kAppend, OPEN_ALWAYS, &error);
  if (handle == -1 && error == ERROR_ACCESS_DENIED)
    handle = OpenRegularNoFollow(path, kAppend, OPEN_ALWAYS, &error);
  if (handle == -1) return error;
  handle_ = handle;
  return 0;
}

bool StandardInputIsTerminal() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  return input != nullptr && input != INVALID_HANDLE_VALUE &&
         ::GetFileType(input) == FILE_TYPE_CHAR;
}

bool StandardInputIsFolder() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  return input != nullptr && input != INVALID_HANDLE_VALUE &&
         ::GetFileType(input) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(input, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int File::OpenStandardInput() {
  Close();
  HANDLE own = INVALID_HANDLE_VALUE;
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(),
                         &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return int(::GetLastError());
  handle_ = reinterpret_cast<intptr_t>(own);
  mode_ = 0644;
  return 0;
}

// An anonymous pipe cannot be waited on beside an event: with a wakeup,
// the pipe is asked every few milliseconds whether bytes have come, and the
// wakeup is waited on in between.  A pipe whose writer has gone is the
// stream's end.
IoResult File::ReadNext(void* buffer, int64_t count, Wakeup* wake) {
  constexpr DWORD kPipeAskEvery = 10;  // milliseconds
  const HANDLE stream = AsHandle(handle_);
  if (wake != nullptr && wake->IsOpen() &&
      ::GetFileType(stream) == FILE_TYPE_PIPE) {
    while (true) {
      DWORD there = 0;
      if (!::PeekNamedPipe(stream, nullptr, 0, nullptr, &there, nullptr)) {
        const DWORD error = ::GetLastError();
        return {0, error == ERROR_BROKEN_PIPE ? 0 : int(error)};
      }
      if (there > 0) break;
      if (::WaitForSingleObject(AsHandle(wake->wait_handle_), kPipeAskEvery) ==
          WAIT_OBJECT_0)
        return {0, kErrorWoken};
    }
  }
  DWORD got = 0;
  if (!::ReadFile(stream, buffer, DWORD(std::min<int64_t>(count, 1 << 30)),
                  &got, nullptr)) {
    const DWORD error = ::GetLastError();
    return {0, error == ERROR_BROKEN_PIPE ? 0 : int(error)};
  }
  return {int64_t(got), 0};
}

// An image on Windows is a regular file, read through the system's cache.
uint32_t File::SectorSize() const { return 512; }

IoResult File::ReadSectorsAt(void* buffer, int64_t count, uint64_t offset) {
  return ReadAt(buffer, count, offset);
}

int File::Size(uint64_t* size) const {
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(AsHandle(handle_), &value)) return int(::GetLastError());
  *size = uint64_t(value.QuadPart);
  return 0;
}

int File::Identity(FileId* id) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(AsHandle(handle_), &info))
    return int(::GetLastError());
  *id = FileId{info.dwVolumeSerialNumber,
               uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
  return 0;
}

void File::StartWriteBack() {}

int File::SyncData() {
  return ::FlushFileBuffers(AsHandle(handle_)) ? 0 : int(::GetLastError());
}

int File::Truncate(uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = LONGLONG(size);
  if (!::SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(AsHandle(handle_)))
    return int(::GetLastError());
  return 0;
}

IoResult File::ReadAt(void* buffer, int64_t count, uint64_t offset) {
  // A positioned read moves the file pointer of a synchronous handle; the
  // source's reads are all positioned, so nothing relies on it.
  char* out = static_cast<char*>(buffer);
  IoResult result;
  while (result.count < count) {
    const uint64_t at = offset + uint64_t(result.count);
    OVERLAPPED position{};
    position.Offset = DWORD(at);
    position.OffsetHigh = DWORD(at >> 32);
    DWORD got = 0;
    const DWORD want = DWORD(std::min(count - result.count, kMaxRequest));
    if (!::ReadFile(AsHandle(handle_), out + result.count, want, &got,
                    &position)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_HANDLE_EOF) break;
      return {result.count, int(failure)};
    }
    if (got == 0) break;
    result.count += got;
  }
  return result;
}

IoResult File::Write(const void* buffer, int64_t count) {
  const char* in = static_cast<const char*>(buffer);
  IoResult result;
  while (result.count < count) {
    DWORD put = 0;
    const DWORD want = DWORD(std::min(count - result.count, kMaxRequest));
    if (!::WriteFile(AsHandle(handle_), in + result.count, want, &put, nullptr))
      return {result.count, int(::GetLastError())};
    if (put == 0) return {result.count, ERROR_WRITE_FAULT};
    result.count += put;
  }
  return result;
}

CopyResult File::CopyRangeInSystem(File&, uint64_t, int64_t,
                                   bool* unsupported) {
  // Windows has no request that copies a range between two open files.
  *unsupported = true;
  return {};
}

void File::ReadAhead(uint64_t, uint64_t) {
  // The source is opened with FILE_FLAG_SEQUENTIAL_SCAN, which makes the
  // system read ahead of a forward scan by itself.
}

bool File::InCache(uint64_t) {
  // Not asked on Windows; the copy goes through memory there anyway.
  return false;
}

// The file system's allocated ranges from `offset` on: the first gap
// between them (or after the last) is the hole.  A device, or a file system
// that keeps no such ranges, refuses the request: the file is read whole.
bool File::FindHole(uint64_t offset, uint64_t size, uint64_t* hole_start,
                    uint64_t* hole_end) {
  if (offset >= size) return false;
  FILE_ALLOCATED_RANGE_BUFFER ranges[64];
  uint64_t at = offset;
  while (at < size) {
    FILE_ALLOCATED_RANGE_BUFFER query{};
    query.FileOffset.QuadPart = LONGLONG(at);
    query.Length.QuadPart = LONGLONG(size - at);
    DWORD got = 0;
    const bool whole =
        ::DeviceIoControl(AsHandle(handle_), FSCTL_QUERY_ALLOCATED_RANGES,
                          &query, sizeof query, ranges, sizeof ranges, &got,
                          nullptr) != 0;
    if (!whole && ::GetLastError() != ERROR_MORE_DATA) return false;
    const size_t count = got / sizeof ranges[0];
    for (size_t i = 0; i < count; ++i) {
      const uint64_t start = uint64_t(ranges[i].FileOffset.QuadPart);
      const uint64_t end = start + uint64_t(ranges[i].Length.QuadPart);
      if (start > at) {
        *hole_start = at;
        *hole_end = std::min(start, size);
        return true;
      }
      at = std::max(at, end);
    }
    // Every range told was data: more of them to ask for, or the rest of
    // the file is a hole (its end counts as one).
    if (whole || count == 0) break;
  }
  *hole_start = std::min(at, size);
  *hole_end = size;
  return true;
}

int RemoveFile(const std::string& path) {
  return ::DeleteFileW(SystemPath(path).c_str()) ? 0 : int(::GetLastError());
}

int RenameReplace(const std::string& from, const std::string& to) {
  return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING)
             ? 0
             : int(::GetLastError());
}

// Windows sets no limit on a process's open files that a job could meet.
size_t OpenFilesLeft() { return SIZE_MAX / 2; }

}  // namespace plat
