// The sweep: a walk of the places that takes temporary files only, then
// their removal, each inside its folder and only while no writer holds it.
#include "recovery/job/partial_sweep.h"

#include "platform/file.h"
#include "platform/folder.h"
#include "recovery/base/destination_copy.h"
#include "recovery/base/tree_walk.h"

namespace frg {

namespace {

// The sweep goes on whatever it meets: a folder it cannot list holds
// nothing it could remove.
class QuietReporter final : public TreeWalkReporter {
 public:
  void FileFound(int32_t) override {}
  void FolderNotSearched(int32_t, int) override {}
  bool StopRequested() override { return false; }
};

}  // namespace

int32_t SweepPartials(const std::string& dest_root,
                      std::span<const SweepPlace> places,
                      const plat::FolderId* never_enter) {
  FolderList folders{{dest_root, -1, 0, 0}};
  FileList partials;
  FolderChain chain(folders, dest_root, /*make_missing=*/false);
  QuietReporter reporter;
  TreeWalk walk(folders, partials, chain, IsPartialCopyName, reporter);
  if (never_enter != nullptr) walk.SkipFolder(*never_enter);
  for (const SweepPlace& place : places) {
    size_t index = 0;
    if (*place.folder != '\0') {
      index = folders.size();
      folders.push_back(
          {std::string(place.folder) + plat::kPathSeparator, 0, 1, 0});
    }
    // The walk appends the folders it finds: a whole tree is listed to its
    // last one.
    const size_t end = place.whole_tree ? SIZE_MAX : index + 1;
    for (size_t i = index; i < folders.size() && i < end; ++i)
      walk.ListFolder(int32_t(i));
  }
  int32_t removed = 0;
  for (const TreeFile& partial : partials) {
    const plat::Folder* folder = nullptr;
    if (chain.Reach(partial.folder, &folder) == 0 &&
        plat::File::RemoveUnheldIn(*folder, partial.name) == 0)
      ++removed;
  }
  return removed;
}

}  // namespace frg
