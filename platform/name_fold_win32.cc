// Folded names on Windows: the system's invariant upper-case mapping, the
// one its file systems' case tables follow.  A name that is not
// well-formed UTF-8 has its ASCII letters folded alone.
#include <windows.h>

#include "platform/name_fold.h"
#include "platform/win32_path.h"

namespace plat {
namespace {

std::string FoldAscii(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return folded;
}

}  // namespace

std::string FoldedName(std::string_view name) {
  if (name.empty()) return {};
  const int wide_size = ::MultiByteToWideChar(
      CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
  if (wide_size <= 0) return FoldAscii(name);
  std::wstring wide(size_t(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                        int(name.size()), wide.data(), wide_size);
  std::wstring upper(wide.size(), L'\0');
  const int mapped = ::LCMapStringEx(
      LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), int(wide.size()),
      upper.data(), int(upper.size()), nullptr, nullptr, 0);
  if (mapped <= 0) return FoldAscii(name);
  upper.resize(size_t(mapped));
  return win32::Narrow(upper, CP_UTF8);
}

}  // namespace plat
