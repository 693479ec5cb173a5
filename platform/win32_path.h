// Helpers of the Windows code only (the platform's implementation files and
// the Win32 window): text between the engine's UTF-8 and the system's
// UTF-16, paths in the form that the wide-character API takes, and a handle
// closed when it goes.
#ifndef FRG_PLATFORM_WIN32_PATH_H_
#define FRG_PLATFORM_WIN32_PATH_H_

#include <windows.h>

#include <string>

namespace plat::win32 {

std::wstring Wide(const std::string& utf8);
// UTF-16 in `code_page`.  For the ANSI code page a character that it lacks
// becomes the code page's default character ("?"), not a look-alike.
std::string Narrow(const std::wstring& wide, UINT code_page);

// The length of "X:\", "X:", "\\server\share\" and their prefixed forms at
// the start of `path`: the part that names a volume, not a folder.
size_t RootLength(const std::wstring& path);

// `path` made full by the system (".", ".." and doubled separators
// resolved, a relative path taken from the current folder); empty when the
// system cannot.
std::wstring FullPathOf(const std::wstring& path);

// A path with "\" between its parts, in the form the wide-character API
// takes: one too long for the classic limit is made full and given the
// "\\?\" prefix ("\\?\UNC\" for a share), so that trees deeper than
// MAX_PATH are walked and repaired too.
std::wstring ForSystem(std::wstring path);
std::wstring SystemPath(const std::string& path);

// A handle closed when the object goes.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (IsValid()) ::CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool IsValid() const {
    return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace plat::win32

#endif  // FRG_PLATFORM_WIN32_PATH_H_
