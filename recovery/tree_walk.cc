// ScanDirectory: lists one folder of the source tree, appending its
// subfolders to FDirList (the walk's queue) and its fragment files to
// FFileList.  Reads the tree only; logs nothing.
#include <string_view>

#include "platform/platform.h"
#include "recovery/work_thread.h"

namespace frg {

namespace {

// The name's extension (from its last "." on) upper-cased by ASCII rules
// equals ".FRG".
bool HasFragmentExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  static constexpr char kUpper[] = ".FRG";
  for (size_t i = 0; i < 4; ++i) {
    char c = name[dot + i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != kUpper[i]) return false;
  }
  return true;
}

}  // namespace

void TWorkThread::ScanDirectory(int32_t dir_index) {
  // 1. The folder to list; every folder path ends with the separator.
  const std::string rel = (*FDirList)[size_t(dir_index)];
  plat::DirListing listing;
  // 2. A folder that cannot be listed adds nothing.
  if (!listing.Open(FullDirPath(dir_index))) return;
  // 3. Every entry in the system's order; the listing closes on return.
  plat::DirEntry entry;
  while (listing.Next(&entry)) {
    if (entry.kind & plat::kEntryDirectory) {
      if (entry.name != "." && entry.name != "..") {
        FDirList->push_back((dir_index == 0 ? std::string() : rel) +
                            entry.name + plat::kPathSeparator);
      }
    } else if (!(entry.kind & (plat::kEntrySystem | plat::kEntryVolumeLabel)) &&
               HasFragmentExtension(entry.name)) {
      FFileList->emplace_back(entry.name, dir_index);
      FFoundCount.fetch_add(1);
    }
    if (StopRequested()) return;
  }
}

}  // namespace frg
