// What the folder dialog's two browsing controls show, apart from the
// controls themselves: the entries of the folder list (the drive root,
// each folder on the way down to the open folder, and the open folder's
// subfolders), the drives of the drive list, and each drive's current
// folder, which the system keeps per drive and per process.
//
// Paths are the system's UTF-16, full, with "\" between their parts.  A
// folder is written without a trailing "\" except a root ("C:\",
// "\\server\share\").
//
// Threads: any; the drive's current folders belong to the process.
#ifndef FRG_UI_WIN32_FOLDER_ENTRIES_H_
#define FRG_UI_WIN32_FOLDER_ENTRIES_H_

#include <string>
#include <vector>

namespace frg::win32 {

struct FolderEntry {
  std::wstring path;   // the folder, in the form given above
  std::wstring label;  // its text in the list, indented by its depth
  bool on_the_way;     // the root, a folder above the open one, or it
};

// `folder` in the form given above: full, "\" between its parts, no
// trailing "\" except at a root.
std::wstring FolderForm(const std::wstring& folder);

// The root of `folder` ("C:\"), or "" when it has none.
std::wstring RootOf(const std::wstring& folder);

// The entries of the folder list standing at the existing `open_folder`:
// the root first, down to the open folder, then its subfolders by name,
// leaving out hidden and system folders.  The open folder is the last
// entry with on_the_way set.
std::vector<FolderEntry> FolderEntries(const std::wstring& open_folder);

// The roots of the system's drives, "A:\" to "Z:\", in order.
std::vector<std::wstring> DriveRoots();

// Makes `folder` the process's current folder and the current folder of
// its drive.  False, and nothing changes, when it cannot be entered.
bool EnterFolder(const std::wstring& folder);

// The current folder of the drive with the root `root`: the folder last
// entered on it in this process, else its root.
std::wstring DriveCurrentFolder(const std::wstring& root);

// The process's current folder, in the form given above.
std::wstring CurrentFolder();

}  // namespace frg::win32

#endif  // FRG_UI_WIN32_FOLDER_ENTRIES_H_
