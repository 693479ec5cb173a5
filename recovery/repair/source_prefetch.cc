// SourcePrefetch: files opened ahead of their turn.
#include "recovery/repair/source_prefetch.h"

namespace frg {

void SourcePrefetch::Add(int32_t index, const plat::Folder& folder,
                         const std::string& name) {
  // Advanced even when the open below fails, so PrefetchAfter does not try this index again.
  next_ = index + 1;
  plat::File file;
  if (file.OpenReadIn(folder, name) != 0) return;
  file.ReadAhead(0, kBeginning);
  open_.emplace_back(index, std::move(file));
}

plat::File SourcePrefetch::Take(int32_t index) {
  while (!open_.empty() && open_.front().first < index) open_.pop_front();
  // A gap left by a failed open: with 5 and 7 held, Take(6) drops 5 and keeps 7.
  if (open_.empty() || open_.front().first != index) return plat::File();
  plat::File file = std::move(open_.front().second);
  open_.pop_front();
  return file;
}

}  // namespace frg
