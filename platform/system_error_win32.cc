// The system's text for a GetLastError() code, in UTF-8.
#include <windows.h>

#include "platform/system_error.h"
#include "platform/win32_path.h"

namespace plat {

std::string ErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length)
                                                    : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end with a full stop and a line break.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' ||
                           wide.back() == L' ' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return "error " + std::to_string(code);
  return win32::Narrow(wide, CP_UTF8);
}

const int kErrorInUse = ERROR_BUSY;
const int kErrorWoken = ERROR_OPERATION_ABORTED;

bool IsNothingThere(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_DIRECTORY;
}

bool IsOutOfHandles(int code) { return code == ERROR_TOO_MANY_OPEN_FILES; }

}  // namespace plat
