// Text and paths at the Windows edge of the platform layer.
#include "platform/win32_path.h"

#include <algorithm>

namespace plat::win32 {

namespace {

// A folder's path must stay below MAX_PATH - 12 without the prefix (room
// for an 8.3 name); files and listings share that threshold.
constexpr size_t kClassicPathLimit = MAX_PATH - 12;

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

// The first call measures and the second fills. The size is passed explicitly, so no closing null
// is counted in the result.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = int(utf8.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(size_t(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& wide, UINT code_page) {
  if (wide.empty()) return std::string();
  const int size = int(wide.size());
  // For CP_UTF8 the system accepts no best-fit flag and would fail the call, hence 0 there.
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = ::WideCharToMultiByte(code_page, flags, wide.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  std::string text(size_t(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(code_page, flags, wide.data(), size, text.data(),
                        length, nullptr, nullptr);
  return text;
}

// "C:\a" gives 3, "C:a" gives 2, "\\srv\share\a" gives 12 and a relative "a" gives 0.
size_t RootLength(const std::wstring& path) {
  auto after_share = [&](size_t from) {
    const size_t server_end = path.find(L'\\', from);
    if (server_end == std::wstring::npos) return path.size();
    const size_t share_end = path.find(L'\\', server_end + 1);
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
  };
  // Tested before "\\?\", which this form also starts with, as that one is before plain "\\".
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

// Returns an empty string on failure. The measuring call counts the closing null, the filling call
// does not, so success means length < need.
std::wstring FullPathOf(const std::wstring& path) {
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return std::wstring();
  std::wstring full(need, L'\0');
  const DWORD length =
      ::GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  // A length of need or more means the buffer was too small after all, for instance because the
  // current folder changed between the calls.
  if (length == 0 || length >= need) return std::wstring();
  full.resize(length);
  return full;
}

// The limit is 260 - 12 = 248 UTF-16 units: 247 pass unchanged, 248 get the prefix.
std::wstring ForSystem(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.size() < kClassicPathLimit || StartsWith(path, L"\\\\?\\") ||
      StartsWith(path, L"\\\\.\\"))
    return path;
  // Made full first: the prefix would take "." and ".." and doubled
  // separators literally.
  const std::wstring full = FullPathOf(path);
  if (full.empty()) return path;
  // "\\srv\share\a" loses its two leading separators and becomes "\\?\UNC\srv\share\a".
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring SystemPath(const std::string& path) {
  return ForSystem(Wide(path));
}

}  // namespace plat::win32
