// The folder list's entries, the drives, and the current folder of each
// drive, on the system's own listing and the per-drive current folders
// that it keeps in the process's environment ("=C:").
#include "ui/win32/folder_entries.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/win32_path.h"

namespace frg::win32 {

namespace {

constexpr int kIndentPerLevel = 2;  // spaces before an entry, per level

// The subfolders of `folder` by name, letter case ignored; hidden and
// system folders and the "." and ".." entries left out.
std::vector<std::wstring> SubfolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  std::wstring pattern = folder;
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                   FindExSearchLimitToDirectories, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const DWORD attributes = found.dwFileAttributes;
    const std::wstring name = found.cFileName;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
        name == L"." || name == L"..")
      continue;
    names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) {
              return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) ==
                     CSTR_LESS_THAN;
            });
  return names;
}

std::wstring Indented(const std::wstring& label, int depth) {
  return std::wstring(size_t(depth) * kIndentPerLevel, L' ') + label;
}

// The name of the drive variable that keeps the current folder of the
// drive `root` ("=C:"), or "" for a root that is no drive letter.
std::wstring DriveVariable(const std::wstring& root) {
  if (root.size() < 2 || root[1] != L':') return L"";
  return std::wstring(L"=") + wchar_t(std::towupper(root[0])) + L':';
}

}  // namespace

std::wstring FolderForm(const std::wstring& folder) {
  std::wstring full = folder;
  std::replace(full.begin(), full.end(), L'/', L'\\');
  const DWORD size = GetFullPathNameW(full.c_str(), 0, nullptr, nullptr);
  if (size > 0) {
    std::wstring buffer(size, L'\0');
    const DWORD length =
        GetFullPathNameW(full.c_str(), size, buffer.data(), nullptr);
    if (length > 0 && length < size) full.assign(buffer.data(), length);
  }
  const size_t root = plat::win32::RootLength(full);
  while (full.size() > root && full.back() == L'\\') full.pop_back();
  if (full.size() == root && root == 2 && full[1] == L':') full += L'\\';
  return full;
}

std::wstring RootOf(const std::wstring& folder) {
  return folder.substr(0, plat::win32::RootLength(folder));
}

std::vector<FolderEntry> FolderEntries(const std::wstring& open_folder) {
  std::vector<FolderEntry> entries;
  const std::wstring root = RootOf(open_folder);
  entries.push_back({root, root, true});
  // The folders on the way down, each one part longer than the last.
  size_t from = root.size();
  int depth = 0;
  while (from < open_folder.size()) {
    size_t end = open_folder.find(L'\\', from);
    if (end == std::wstring::npos) end = open_folder.size();
    ++depth;
    entries.push_back({open_folder.substr(0, end),
                       Indented(open_folder.substr(from, end - from), depth),
                       true});
    from = end + 1;
  }
  std::wstring parent = open_folder;
  if (parent.back() != L'\\') parent += L'\\';
  for (const std::wstring& name : SubfolderNames(open_folder))
    entries.push_back({parent + name, Indented(name, depth + 1), false});
  return entries;
}

std::vector<std::wstring> DriveRoots() {
  std::vector<std::wstring> roots;
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter)
    if (drives & (DWORD{1} << letter))
      roots.push_back(std::wstring(1, wchar_t(L'A' + letter)) + L":\\");
  return roots;
}

bool EnterFolder(const std::wstring& folder) {
  if (!SetCurrentDirectoryW(folder.c_str())) return false;
  const std::wstring variable = DriveVariable(RootOf(folder));
  if (!variable.empty())
    SetEnvironmentVariableW(variable.c_str(), folder.c_str());
  return true;
}

std::wstring DriveCurrentFolder(const std::wstring& root) {
  const std::wstring variable = DriveVariable(root);
  if (variable.empty()) return root;
  wchar_t value[MAX_PATH + 1];
  const DWORD length =
      GetEnvironmentVariableW(variable.c_str(), value, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return root;
  return FolderForm(value);
}

std::wstring CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, buffer.data());
  buffer.resize(length < size ? length : 0);
  return FolderForm(buffer);
}

}  // namespace frg::win32
