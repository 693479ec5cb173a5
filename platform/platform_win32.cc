// The platform layer on Windows, on the Win32 API: files through handles
// with 64-bit positions, folder listings through FindFirstFileExW, the
// local clock through GetLocalTime.  GetLastError() is turned into
// LastError() here and nowhere else.
//
// Only the wide-character API is used, so every name that the volume holds
// can be opened, whatever the ANSI code page.  The engine's paths are UTF-8;
// they become UTF-16 at this edge ("/" becomes "\"), and a path too long
// for the system's classic limit is made full and given the "\\?\" prefix,
// so that trees deeper than MAX_PATH are walked and repaired too.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace plat {

const char kPathSeparator = '\\';
const bool kNamesIgnoreCase = true;

namespace {

thread_local int t_last_error = 0;

// The largest request handed to ReadFile or WriteFile at once.
constexpr int64_t kMaxRequest = 1 << 30;
// A folder's path must stay below MAX_PATH - 12 without the prefix (room
// for an 8.3 name); files and listings share that threshold.
constexpr size_t kClassicPathLimit = MAX_PATH - 12;
// The reparse tags of links (junctions, symbolic links) carry this bit.
constexpr DWORD kNameSurrogateTagBit = 0x20000000;

// Records the outcome of one request: 0 on success, GetLastError() on
// failure.  Must follow the failing request directly.
template <typename T>
T Outcome(T result, bool failed) {
  t_last_error = failed ? int(::GetLastError()) : 0;
  return result;
}

// A handle closed when the object goes, for handles that never become a
// File.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (IsValid()) ::CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// ---------------------------------------------------------------------------
// Text and paths at the edge

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = int(utf8.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(size_t(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// UTF-16 in `code_page`.  For the ANSI code page a character that it lacks
// becomes the code page's default character ("?"), not a look-alike, so
// the text never names a file that is not there.
std::string Narrow(const std::wstring& wide, UINT code_page) {
  if (wide.empty()) return std::string();
  const int size = int(wide.size());
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = ::WideCharToMultiByte(code_page, flags, wide.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  std::string text(size_t(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(),
                        length, nullptr, nullptr);
  return text;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The length of "X:\", "X:", "\\server\share\" and their prefixed forms at
// the start of `path`: the part that names a volume, not a folder.
size_t RootLength(const std::wstring& path) {
  auto after_share = [&](size_t from) {
    const size_t server_end = path.find(L'\\', from);
    if (server_end == std::wstring::npos) return path.size();
    const size_t share_end = path.find(L'\\', server_end + 1);
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
  };
  if (StartsWith(path, L"\\\\?\\UNC\\")) return after_share(8);
  size_t start = 0;
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
    start = 4;
  } else if (StartsWith(path, L"\\\\")) {
    return after_share(2);
  }
  if (path.size() >= start + 2 && path[start + 1] == L':') {
    const bool slash = path.size() > start + 2 && path[start + 2] == L'\\';
    return start + (slash ? 3 : 2);
  }
  return start == 0 && !path.empty() && path[0] == L'\\' ? 1 : start;
}

// A path with "\" between its parts, in the form the wide-character API
// takes: one too long for the classic limit is made full (GetFullPathNameW
// resolves "." and ".." and doubled separators, which the prefix would take
// literally) and given the "\\?\" prefix, "\\?\UNC\" for a share.
std::wstring ForSystem(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.size() < kClassicPathLimit || StartsWith(path, L"\\\\?\\") ||
      StartsWith(path, L"\\\\.\\"))
    return path;
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD length =
      ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (length == 0 || length >= need) return path;
  full.resize(length);
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring SystemPath(const std::string& path) {
  return ForSystem(Wide(path));
}

intptr_t OpenHandle(const std::string& path, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  const std::wstring name = SystemPath(path);
  HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr,
                                disposition, flags, nullptr);
  Outcome(0, handle == INVALID_HANDLE_VALUE);
  return handle == INVALID_HANDLE_VALUE ? -1
                                        : reinterpret_cast<intptr_t>(handle);
}

// Six characters of a name that no earlier call of this process gave.
std::string UniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  LARGE_INTEGER ticks;
  ::QueryPerformanceCounter(&ticks);
  uint64_t mix = (uint64_t(::GetCurrentProcessId()) << 32) ^
                 uint64_t(ticks.QuadPart) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 6; ++i, mix /= 36) suffix += kDigits[mix % 36];
  return suffix;
}

// Reads up to `count` bytes at `offset`; short only at the end of the
// file.  -1 with *error on failure.  A positioned read moves the file
// pointer of a synchronous handle: callers that keep a position put it
// back.
int64_t ReadAtOffset(HANDLE handle, char* out, int64_t count, uint64_t offset,
                     DWORD* error) {
  *error = 0;
  int64_t done = 0;
  while (done < count) {
    const uint64_t at = offset + uint64_t(done);
    OVERLAPPED position{};
    position.Offset = DWORD(at);
    position.OffsetHigh = DWORD(at >> 32);
    DWORD got = 0;
    const DWORD want = DWORD(std::min(count - done, kMaxRequest));
    if (!::ReadFile(handle, out + done, want, &got, &position)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_HANDLE_EOF) break;
      *error = failure;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Writes `count` bytes at the current position; returns how many were
// written, with *error set when that is fewer.
int64_t WriteAll(HANDLE handle, const char* in, int64_t count, DWORD* error) {
  *error = 0;
  int64_t done = 0;
  while (done < count) {
    DWORD put = 0;
    const DWORD want = DWORD(std::min(count - done, kMaxRequest));
    if (!::WriteFile(handle, in + done, want, &put, nullptr)) {
      *error = ::GetLastError();
      break;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}

// The file pointer of `handle`, put back where it was when the object goes.
class KeptPosition {
 public:
  explicit KeptPosition(HANDLE handle) : handle_(handle) {
    kept_ = ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position_,
                               FILE_CURRENT) != 0;
  }
  ~KeptPosition() {
    if (kept_) ::SetFilePointerEx(handle_, position_, nullptr, FILE_BEGIN);
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;
  bool kept() const { return kept_; }

 private:
  HANDLE handle_;
  LARGE_INTEGER position_{};
  bool kept_;
};

}  // namespace

int LastError() { return t_last_error; }
void SetLastError(int code) { t_last_error = code; }

std::string LogText(const std::string& line) {
  return Narrow(Wide(line), CP_ACP);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], CP_UTF8));
  ::LocalFree(wide);
  return arguments;
}

// ---------------------------------------------------------------------------
// File

void File::Close() {
  if (IsOpen()) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

File File::OpenRead(const std::string& path) {
  // A folder is refused by CreateFileW itself (access denied) without
  // FILE_FLAG_BACKUP_SEMANTICS.
  return File(OpenHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN));
}

File File::CreateWrite(const std::string& path) {
  return File(OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
}

File File::CreateUnique(const std::string& folder, const std::string& stem,
                        std::string* created_path) {
  // CREATE_NEW fails on a name that exists; another name is tried then.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + stem + UniqueSuffix();
    const intptr_t handle =
        OpenHandle(name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    if (handle != -1) {
      *created_path = name;
      return File(handle);
    }
    if (t_last_error != ERROR_FILE_EXISTS &&
        t_last_error != ERROR_ALREADY_EXISTS)
      break;
  }
  return File();
}

File File::OpenAppendExclusive(const std::string& path) {
  // Write access shared with nobody: a second writer's open fails with a
  // sharing violation while this one holds the file.
  File file(OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS),
            /*faultable=*/false);
  if (file.IsOpen() && file.SeekToEnd() < 0) file.Close();
  return file;
}

int64_t File::Read(void* buffer, int64_t count) {
  if (faultable_ && fault::ReadRefused(count)) return -1;
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    DWORD got = 0;
    const DWORD want = DWORD(std::min(count - done, kMaxRequest));
    if (!::ReadFile(AsHandle(handle_), out + done, want, &got, nullptr))
      return Outcome<int64_t>(-1, true);
    if (got == 0) break;
    done += got;
  }
  return Outcome(done, false);
}

int64_t File::ReadAt(void* buffer, int64_t count, uint64_t offset) {
  if (faultable_ && fault::ReadRefused(count)) return -1;
  const KeptPosition position(AsHandle(handle_));
  if (!position.kept()) return Outcome<int64_t>(-1, true);
  DWORD error = 0;
  const int64_t done = ReadAtOffset(
      AsHandle(handle_), static_cast<char*>(buffer), count, offset, &error);
  t_last_error = int(error);
  return done;
}

int64_t File::Write(const void* buffer, int64_t count) {
  int fault = 0;
  const int64_t admitted =
      faultable_ ? fault::Admit(fault::Op::kWrite, count, &fault) : count;
  DWORD error = 0;
  const int64_t done = WriteAll(
      AsHandle(handle_), static_cast<const char*>(buffer), admitted, &error);
  if (error != 0) {
    t_last_error = int(error);
    return done > 0 ? done : -1;
  }
  if (admitted < count) {
    t_last_error = fault;
    return done > 0 ? done : -1;
  }
  t_last_error = 0;
  return done;
}

int64_t File::CopyRangeFrom(File& source, uint64_t offset, int64_t count,
                            bool* read_failed) {
  // Windows copies a range between two files only through memory: read a
  // chunk of at most 1 MiB at its offset, append it, and so on.  The fault
  // seam counts the whole range once, as one read and one write.
  *read_failed = false;
  if (source.faultable_ && fault::ReadRefused(count)) {
    *read_failed = true;
    return 0;
  }
  int fault = 0;
  const int64_t allowed =
      faultable_ ? fault::Admit(fault::Op::kWrite, count, &fault) : count;
  const int64_t chunk = std::min<int64_t>(allowed, int64_t{1} << 20);
  std::unique_ptr<char[]> buffer(new char[size_t(std::max<int64_t>(chunk, 1))]);
  const KeptPosition source_position(AsHandle(source.handle_));
  int64_t done = 0;
  while (done < allowed) {
    DWORD error = 0;
    const int64_t got = ReadAtOffset(AsHandle(source.handle_), buffer.get(),
                                     std::min(chunk, allowed - done),
                                     offset + uint64_t(done), &error);
    if (got <= 0) {  // a failed read, or the source ended early
      t_last_error = int(error);
      *read_failed = true;
      return done;
    }
    const int64_t put = WriteAll(AsHandle(handle_), buffer.get(), got, &error);
    done += put;
    if (put != got) {
      t_last_error = int(error);
      return done;
    }
  }
  t_last_error = allowed < count ? fault : 0;
  return done;
}

int64_t File::SeekTo(uint64_t offset) {
  LARGE_INTEGER distance, position{};
  distance.QuadPart = LONGLONG(offset);
  const BOOL ok =
      ::SetFilePointerEx(AsHandle(handle_), distance, &position, FILE_BEGIN);
  return Outcome<int64_t>(ok ? position.QuadPart : -1, !ok);
}

int64_t File::SeekToEnd() {
  LARGE_INTEGER position{};
  const BOOL ok = ::SetFilePointerEx(AsHandle(handle_), LARGE_INTEGER{},
                                     &position, FILE_END);
  return Outcome<int64_t>(ok ? position.QuadPart : -1, !ok);
}

bool RemoveFile(const std::string& path) {
  const BOOL ok = ::DeleteFileW(SystemPath(path).c_str());
  return Outcome(ok != 0, !ok);
}

bool RenameReplace(const std::string& from, const std::string& to) {
  const BOOL ok =
      ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING);
  return Outcome(ok != 0, !ok);
}

// ---------------------------------------------------------------------------
// Folders

namespace {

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

DWORD AttributesOf(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return ::GetFileAttributesW(SystemPath(path).c_str());
}

// The volume and file index of an existing folder.
bool FolderIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  if (path.empty()) return false;
  ScopedHandle folder(::CreateFileW(
      SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return folder.IsValid() && ::GetFileInformationByHandle(folder.get(), info) &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

DirListing::~DirListing() { Close(); }

bool DirListing::Open(const std::string& folder) {
  Close();
  auto search = std::make_unique<Search>();
  // Every kind of entry is listed (hidden, system, folders); the basic
  // level leaves out the short names, which the walk does not use.
  search->handle = ::FindFirstFileExW(
      SystemPath(folder + "*").c_str(), FindExInfoBasic, &search->data,
      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search->handle == INVALID_HANDLE_VALUE) return Outcome(false, true);
  dir_ = search.release();
  folder_ = folder;
  t_last_error = 0;
  return true;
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
    t_last_error = error == ERROR_NO_MORE_FILES ? 0 : int(error);
    return false;
  }
  search->first_pending = false;
  entry->name = Narrow(search->data.cFileName, CP_UTF8);
  entry->kind = KindOf(search->data);
  t_last_error = 0;
  return true;
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // Create each missing folder on the way down, from below the volume.
  const size_t root = RootLength(wide);
  for (size_t pos = root + 1; pos <= wide.size(); ++pos) {
    if (pos != wide.size() && wide[pos] != L'\\') continue;
    if (wide[pos - 1] == L'\\') continue;
    const std::wstring part = ForSystem(wide.substr(0, pos));
    if (::CreateDirectoryW(part.c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(part.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      t_last_error =
          int(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
      return false;
    }
  }
  const bool exists = FolderExists(path);
  t_last_error = exists ? 0 : ERROR_DIRECTORY;
  return exists;
}

bool SameFolder(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  return FolderIdentity(a, &ia) && FolderIdentity(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

// ---------------------------------------------------------------------------
// Local time

LocalDateTime NowLocal() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  LocalDateTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.millisecond = now.wMilliseconds;
  return t;
}

char TimeSeparator() {
  // One printable ASCII character (the count includes the closing null);
  // anything else falls back to the common ":".
  wchar_t text[8] = {};
  const int length =
      ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, text, 8);
  if (length == 2 && text[0] > L' ' && text[0] < 0x7f) return char(text[0]);
  return ':';
}

}  // namespace plat
